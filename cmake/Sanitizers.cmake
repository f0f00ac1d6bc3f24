# Sanitizer builds apply to everything, framework included, so that the whole
# process is instrumented consistently.
if(SPINBRAKE_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)

    # The framework's FLAC reader scales decoded samples with a left shift of negative
    # values: undefined before C++20, an arithmetic shift on every compiler we build
    # with. That one check is left out of that one module; everything else keeps it.
    function(spinbrake_framework_sanitizer_exceptions)
        set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_formats/juce_audio_formats.cpp"
            DIRECTORY "${PROJECT_SOURCE_DIR}"
            PROPERTIES COMPILE_OPTIONS "-fno-sanitize=shift-base")
    endfunction()
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL spinbrake_framework_sanitizer_exceptions)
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
