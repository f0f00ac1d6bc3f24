# Build settings shared by every target of the project, and every option the project
# has. The named configurations that use them are in CMakePresets.json.

# The command-line tools use POSIX processes, signals and files: not on Windows.
if(WIN32)
    set(tools_by_default OFF)
else()
    set(tools_by_default ON)
endif()

option(SPINBRAKE_BUILD_TOOLS        "Build the command-line tools (offline renderer, editor snapshot)" ${tools_by_default})
option(SPINBRAKE_BUILD_TESTS        "Build the test suite"                                  OFF)
option(SPINBRAKE_BUILD_BENCHMARKS   "Build the benchmark program"                           OFF)
option(SPINBRAKE_BUILD_FUZZERS      "Build the libFuzzer targets (needs clang)"             OFF)
option(SPINBRAKE_LOG_ASSERTIONS     "Keep framework assertions (logged) in optimised builds" OFF)
set(SPINBRAKE_SANITIZE "none" CACHE STRING "Sanitizers to build with: address (with undefined), thread or none")

# Compiler cache: juce_core stamps __DATE__/__TIME__, which ccache must be told to ignore,
# and paths are hashed relative to the checkout, so another clone shares the cache. The
# launcher is one program rather than a command line, because a framework source tree
# hands it on to the configure of its own helper tool, which would split a list.
find_program(SPINBRAKE_CCACHE ccache)
if(SPINBRAKE_CCACHE AND CMAKE_HOST_UNIX AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(WRITE "${launcher}"
        "#!/bin/sh\n"
        "export CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR='${PROJECT_SOURCE_DIR}' CCACHE_NOHASHDIR=1\n"
        "exec '${SPINBRAKE_CCACHE}' \"$@\"\n")
    file(CHMOD "${launcher}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CMAKE_C_COMPILER_LAUNCHER   "${launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()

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


if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(SPINBRAKE_WARNING_FLAGS
        -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wsign-compare
        -Wunused-parameter -Wuninitialized -Wunreachable-code -Wcast-align -Wswitch-enum
        -Wredundant-decls -Wstrict-aliasing -Wno-ignored-qualifiers
        -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant -Wnon-virtual-dtor)
    set(warnings_as_errors -Werror)
elseif(MSVC)
    set(SPINBRAKE_WARNING_FLAGS /W4)
    set(warnings_as_errors /WX)
endif()
if(SPINBRAKE_WARNINGS_AS_ERRORS)
    list(APPEND SPINBRAKE_WARNING_FLAGS ${warnings_as_errors})
endif()

# Warnings for the project's own source files of a target. The framework's module
# sources, compiled into the same targets, keep the framework's own settings, also
# when the framework's source tree or generated code lies inside the checkout.
function(spinbrake_project_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE)
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" inProject)
        string(FIND "${path}" "${CMAKE_BINARY_DIR}/" inBuild)
        string(FIND "${path}" "${JUCE_MODULES_DIR}/" inFramework)
        if(inProject EQUAL 0 AND NOT inBuild EQUAL 0 AND NOT inFramework EQUAL 0 AND path MATCHES "\\.(cpp|cc|cxx)$")
            set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${SPINBRAKE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
