# Every option the project has. The named configurations that set them are in
# CMakePresets.json; the modules beside this one act on them.

# The command-line tools use POSIX processes, signals and files: not on Windows.
if(WIN32)
    set(tools_by_default OFF)
else()
    set(tools_by_default ON)
endif()

option(SPINBRAKE_BUILD_PLUGIN       "Build the plug-in; OFF: the engine library alone, with its own tests, benchmark and fuzzer" ON)
option(SPINBRAKE_BUILD_TOOLS        "Build the command-line tools (offline renderer, editor snapshot)" ${tools_by_default})
option(SPINBRAKE_BUILD_TESTS        "Build the test suite"                                  OFF)
option(SPINBRAKE_BUILD_BENCHMARKS   "Build the benchmark programs"                          OFF)
option(SPINBRAKE_BUILD_FUZZERS      "Build the libFuzzer targets (needs clang)"             OFF)
option(SPINBRAKE_LOG_ASSERTIONS     "Keep framework assertions (logged) in optimised builds" OFF)
set(SPINBRAKE_SANITIZE "none" CACHE STRING "Sanitizers to build with: address (with undefined), thread or none")
option(SPINBRAKE_WARNINGS_AS_ERRORS "Treat warnings in the project's own code as errors"    OFF)
option(SPINBRAKE_CONTRACTION_CONTROL "Also build the lock-step tests with floating-point contraction on, expected to fail (where the processor has a fused multiply-add)" OFF)

# Where the framework and the CLAP wrapper come from (cmake/Framework.cmake, cmake/Clap.cmake).
set(SPINBRAKE_JUCE_SOURCE "" CACHE PATH "A JUCE source tree to build with instead of an installed JUCE")
option(SPINBRAKE_FETCH_JUCE "Build with the pinned JUCE source release (fetched when SPINBRAKE_JUCE_SOURCE is not given), never an installed JUCE" OFF)
set(SPINBRAKE_CLAP_SOURCE "" CACHE PATH "The CLAP wrapper for JUCE (clap-juce-extensions) source folder; empty: fetch it when online")
option(SPINBRAKE_FETCH_CLAP "Fetch the CLAP wrapper when SPINBRAKE_CLAP_SOURCE is not given" ON)
# Where GoogleTest comes from (cmake/Testing.cmake): installed, or its source folder
# built with the project, as a cross build needs (Debian: /usr/src/googletest).
set(SPINBRAKE_GOOGLETEST_SOURCE "" CACHE PATH "GoogleTest's source folder, to build it with the tests instead of using an installed GoogleTest")
