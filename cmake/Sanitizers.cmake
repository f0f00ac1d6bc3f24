# Sanitizer builds apply to everything, framework included, so that the whole
# process is instrumented consistently.
if(SPINBRAKE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
elseif(SPINBRAKE_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(SPINBRAKE_SANITIZE AND NOT SPINBRAKE_SANITIZE STREQUAL "none")
    message(FATAL_ERROR "SPINBRAKE_SANITIZE must be address, thread or none, not '${SPINBRAKE_SANITIZE}'")
endif()

# Fuzzing (tests/fuzz, clang only): everything is built with libFuzzer's coverage
# instrumentation and AddressSanitizer/UndefinedBehaviorSanitizer; only the fuzz
# targets link libFuzzer's driver.
if(SPINBRAKE_BUILD_FUZZERS)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "SPINBRAKE_BUILD_FUZZERS needs clang: configure with CC=clang CXX=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()
