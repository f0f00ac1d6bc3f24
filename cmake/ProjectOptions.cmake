# Build settings shared by every target of the project.

# Compiler cache: juce_core stamps __DATE__/__TIME__, which ccache must be told to ignore.
find_program(SPINBRAKE_CCACHE ccache)
if(SPINBRAKE_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
    set(CMAKE_C_COMPILER_LAUNCHER   "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros;${SPINBRAKE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=time_macros;${SPINBRAKE_CCACHE}")
endif()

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

option(SPINBRAKE_WARNINGS_AS_ERRORS "Treat warnings in the project's own sources as errors" OFF)

set(SPINBRAKE_WARNING_FLAGS
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wsign-compare
    -Wunused-parameter -Wuninitialized -Wunreachable-code -Wcast-align -Wswitch-enum
    -Wredundant-decls -Wstrict-aliasing -Wno-ignored-qualifiers
    -Woverloaded-virtual -Wreorder -Wzero-as-null-pointer-constant -Wnon-virtual-dtor)
if(SPINBRAKE_WARNINGS_AS_ERRORS)
    list(APPEND SPINBRAKE_WARNING_FLAGS -Werror)
endif()

# Warnings for the project's own source files of a target. The framework's module
# sources, compiled into the same targets, keep the framework's own settings.
function(spinbrake_project_warnings target)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE)
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/" at)
        if(at EQUAL 0 AND path MATCHES "\\.(cpp|cc|cxx)$")
            set_property(SOURCE "${source}" APPEND PROPERTY COMPILE_OPTIONS ${SPINBRAKE_WARNING_FLAGS})
        endif()
    endforeach()
endfunction()
