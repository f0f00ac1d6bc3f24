# The framework, from one of three places:
#   - an installed JUCE: Debian's package (the default), or any other that
#     CMAKE_PREFIX_PATH points at (a configured prefix is found before the system's);
#   - a JUCE source tree, given as -DSPINBRAKE_JUCE_SOURCE=DIR and built with the
#     project, as the framework's own documentation describes;
#   - with -DSPINBRAKE_FETCH_JUCE=ON and no folder, the source release pinned in
#     cmake/pins.env, fetched where the machine reaches its repository. The release
#     packages are built so (package preset): a source tree compiles its own image and
#     compression codecs in, where a distribution's JUCE links the system's, whose
#     library names differ between distributions and releases.
# Either way the framework's headers are system headers here, so that the project's
# warnings (and -Werror) apply to its own code and not to the framework's.

if(NOT SPINBRAKE_JUCE_SOURCE AND SPINBRAKE_FETCH_JUCE)
    spinbrake_fetch_pinned(spinbrake_juce "${SPINBRAKE_JUCE_REPOSITORY}" "${SPINBRAKE_JUCE_RELEASE}"
        modules/juce_core/juce_core.h SPINBRAKE_JUCE_SOURCE SHALLOW)
    if(NOT SPINBRAKE_JUCE_SOURCE)
        # One line, unwrapped, that ./package.sh shows as it stands.
        message(NOTICE "JUCE source needed: this build uses JUCE ${SPINBRAKE_JUCE_RELEASE}'s source, whose repository "
            "cannot be reached from here; unpack that release and give its folder with SPINBRAKE_JUCE_SOURCE=DIR "
            "(-DSPINBRAKE_JUCE_SOURCE=DIR for CMake).")
        message(FATAL_ERROR "No JUCE source (see above)")
    endif()
endif()

if(SPINBRAKE_JUCE_SOURCE)
    get_filename_component(SPINBRAKE_JUCE_SOURCE "${SPINBRAKE_JUCE_SOURCE}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${SPINBRAKE_JUCE_SOURCE}/modules/juce_core/juce_core.h")
        message(FATAL_ERROR "SPINBRAKE_JUCE_SOURCE=${SPINBRAKE_JUCE_SOURCE} is not a JUCE source tree (no modules/juce_core)")
    endif()
    # Without the plug-in, the modules are all that is needed: the framework's helper
    # tool (several minutes to build) is then not built at all.
    if(NOT SPINBRAKE_BUILD_PLUGIN)
        set(JUCE_MODULES_ONLY ON)
    endif()
    add_subdirectory("${SPINBRAKE_JUCE_SOURCE}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    get_directory_property(SPINBRAKE_JUCE_VERSION DIRECTORY "${SPINBRAKE_JUCE_SOURCE}" DEFINITION JUCE_VERSION)
    set(where "the source tree ${SPINBRAKE_JUCE_SOURCE}")
else()
    find_package(JUCE CONFIG REQUIRED)
    set(SPINBRAKE_JUCE_VERSION "${JUCE_VERSION}")
    set(where "${JUCE_DIR}")
endif()

set(SPINBRAKE_JUCE_VERSION "${SPINBRAKE_JUCE_VERSION}" CACHE INTERNAL "The JUCE version this tree builds with")
message(STATUS "Building with JUCE ${SPINBRAKE_JUCE_VERSION} from ${where}")

# GCC and clang ignore a directory given with -I when it is also a system directory.
include_directories(SYSTEM "${JUCE_MODULES_DIR}")
