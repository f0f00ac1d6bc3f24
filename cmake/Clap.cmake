# The CLAP format, through the CLAP wrapper for JUCE (clap-juce-extensions, MIT), which
# no package registry carries. It comes from one of two places:
#   - a source folder given as -DSPINBRAKE_CLAP_SOURCE=DIR (the wrapper with its two
#     submodules, the CLAP headers and helpers, filled in);
#   - otherwise, on a machine that reaches the wrapper's repository, that repository
#     at the commit pinned in cmake/pins.env, with its submodules.
# Offline and without a folder, everything else is built and one line says how to add
# the CLAP. The wrapper is never copied into the project.

set(clap_skipped "CLAP skipped: give the CLAP wrapper's source folder with -DSPINBRAKE_CLAP_SOURCE=DIR (SPINBRAKE_CLAP_SOURCE=DIR for the scripts) to build it")

set(clap_source "")
if(SPINBRAKE_CLAP_SOURCE)
    get_filename_component(clap_source "${SPINBRAKE_CLAP_SOURCE}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
    if(NOT EXISTS "${clap_source}/cmake/ClapTargetHelpers.cmake" OR NOT EXISTS "${clap_source}/clap-libs/clap/include/clap/clap.h")
        message(FATAL_ERROR "SPINBRAKE_CLAP_SOURCE=${clap_source} is not the CLAP wrapper's source with its submodules (no cmake/ClapTargetHelpers.cmake or clap-libs/clap/include)")
    endif()
elseif(SPINBRAKE_FETCH_CLAP)
    # The commit pinned in cmake/pins.env.
    spinbrake_fetch_pinned(spinbrake_clap "${SPINBRAKE_CLAP_REPOSITORY}" "${SPINBRAKE_CLAP_COMMIT}"
        clap-libs/clap/include/clap/clap.h clap_source)
endif()

if(NOT clap_source)
    set(SPINBRAKE_HAS_CLAP OFF CACHE INTERNAL "Whether this tree builds the CLAP")
    message(STATUS "${clap_skipped}")
    return()
endif()

add_subdirectory("${clap_source}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)

# Parameter events split the block at the exact sample they land on (a resolution of
# one sample), so Start / Stop takes effect on its sample; the host sees each
# parameter in its own units (seconds, off/on).
clap_juce_extensions_plugin(TARGET SPINbrake
    CLAP_ID "${SPINBRAKE_BUNDLE_ID}"
    CLAP_FEATURES audio-effect stereo
    CLAP_MANUAL_URL "${SPINBRAKE_COMPANY_WEBSITE}"
    CLAP_SUPPORT_URL "${SPINBRAKE_COMPANY_WEBSITE}"
    CLAP_PROCESS_EVENTS_RESOLUTION_SAMPLES 1
    CLAP_USE_JUCE_PARAMETER_RANGES ALL)

# The wrapper announces a feature it does not implement (the host's bypass) with an
# assertion on its first block. Builds that log the framework's assertions, to catch
# ours, leave that one to the wrapper's own settings.
if(SPINBRAKE_LOG_ASSERTIONS)
    get_property(wrapper_sources TARGET clap_juce_sources PROPERTY INTERFACE_SOURCES)
    set_source_files_properties(${wrapper_sources} TARGET_DIRECTORY SPINbrake_CLAP
        PROPERTIES COMPILE_OPTIONS -UJUCE_LOG_ASSERTIONS)
endif()

set(SPINBRAKE_HAS_CLAP ON CACHE INTERNAL "Whether this tree builds the CLAP")
message(STATUS "CLAP: the wrapper from ${clap_source}")
