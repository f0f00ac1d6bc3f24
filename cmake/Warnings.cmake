# The warning set for the project's own sources (errors with SPINBRAKE_WARNINGS_AS_ERRORS),
# applied per source file so that the framework's and the CLAP wrapper's code, compiled
# into the same targets, keep their own settings.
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
