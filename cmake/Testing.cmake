# How a test program joins the suite: its sources with the test kit's main, the kit
# and GoogleTest, the project's warnings, and every test it holds registered with
# CTest, where a framework assertion or a leaked object counts as a failure.
if(SPINBRAKE_GOOGLETEST_SOURCE)
    # Built with the project's compiler: a cross build has no GoogleTest of its own.
    set(INSTALL_GTEST OFF)
    set(BUILD_GMOCK OFF)
    add_subdirectory("${SPINBRAKE_GOOGLETEST_SOURCE}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(SPINBRAKE_TEST_FAILURE_PATTERN "JUCE Assertion failure|Leaked objects detected")

# spinbrake_register_tests(TARGET [TIMEOUT seconds] [LABELS ...] [ENVIRONMENT ...])
#   Registers the tests of a GoogleTest program built some other way. Every test is
#   labelled with its program's name too, so that a test preset can pick programs (the
#   sanitizer presets run the programs that check what they are for).
function(spinbrake_register_tests target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS;ENVIRONMENT")
    spinbrake_project_warnings(${target})

    set(labels ${target} ${arg_LABELS})
    set(properties FAIL_REGULAR_EXPRESSION "${SPINBRAKE_TEST_FAILURE_PATTERN}" LABELS "${labels}")
    if(arg_TIMEOUT)
        list(APPEND properties TIMEOUT ${arg_TIMEOUT})
    endif()
    if(arg_ENVIRONMENT)
        list(APPEND properties ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()

    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# spinbrake_add_test_program(NAME SOURCES ... [LIBRARIES ...] [ENGINE] [WINDOW] [TIMEOUT s] [LABELS ...])
#   ENGINE: the tests need the engine library alone (the engine's part of the kit,
#           GoogleTest's own main); otherwise they get the whole kit, on the plug-in.
#   WINDOW: the tests open real windows, so they run under a virtual X server.
function(spinbrake_add_test_program name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "ENGINE;WINDOW" "TIMEOUT" "SOURCES;LIBRARIES;LABELS")

    if(arg_ENGINE)
        add_executable(${name} ${arg_SOURCES})
        target_link_libraries(${name} PRIVATE spinbrake-engine-test-kit GTest::gtest_main ${arg_LIBRARIES})
    else()
        add_executable(${name} ${arg_SOURCES} "${PROJECT_SOURCE_DIR}/tests/kit/TestMain.cpp")
        target_link_libraries(${name} PRIVATE spinbrake-test-kit GTest::gtest ${arg_LIBRARIES})
    endif()

    if(arg_WINDOW)
        find_package(X11 REQUIRED)
        find_program(SPINBRAKE_XVFB_RUN xvfb-run REQUIRED)
        target_link_libraries(${name} PRIVATE X11::X11)
        set_target_properties(${name} PROPERTIES CROSSCOMPILING_EMULATOR "${SPINBRAKE_XVFB_RUN};-a")
    endif()

    set(forwarded)
    if(arg_TIMEOUT)
        list(APPEND forwarded TIMEOUT ${arg_TIMEOUT})
    endif()
    if(arg_LABELS)
        list(APPEND forwarded LABELS ${arg_LABELS})
    endif()
    spinbrake_register_tests(${name} ${forwarded})
endfunction()
