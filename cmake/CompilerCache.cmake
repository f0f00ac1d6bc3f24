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
