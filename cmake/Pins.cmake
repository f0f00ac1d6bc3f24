# The pinned versions (cmake/pins.env, which the scripts read too), as CMake variables,
# and how a pinned source is fetched where the machine reaches its repository.
# Included from a toolchain file as well, so it must not need project().
include_guard(GLOBAL)

file(STRINGS "${CMAKE_CURRENT_LIST_DIR}/pins.env" spinbrake_pins REGEX "^[A-Z0-9_]+=")
foreach(pin IN LISTS spinbrake_pins)
    string(REGEX MATCH "^([A-Z0-9_]+)=(.*)$" matched "${pin}")
    set(${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# spinbrake_fetch_pinned(NAME REPOSITORY TAG CHECK_FILE OUT_VAR [SHALLOW])
#   Sets OUT_VAR to the source folder of REPOSITORY at TAG (with its submodules),
#   fetched into the build tree on first use; to "" when the repository cannot be
#   reached (offline), after asking it first so that an offline machine is told at once
#   instead of failing in the middle of a clone. CHECK_FILE, relative to the folder,
#   tells an earlier complete fetch. SHALLOW fetches the tag's tree without its history
#   (a tag, not a bare commit).
function(spinbrake_fetch_pinned name repository tag check_file out_var)
    set(shallow FALSE)
    if("SHALLOW" IN_LIST ARGN)
        set(shallow TRUE)
    endif()
    include(FetchContent)
    set(fetched "${FETCHCONTENT_BASE_DIR}/${name}-src")
    set(reachable 0)
    if(NOT EXISTS "${fetched}/${check_file}")
        find_package(Git QUIET)
        set(reachable 1)
        if(GIT_EXECUTABLE)
            execute_process(COMMAND "${CMAKE_COMMAND}" -E env GIT_TERMINAL_PROMPT=0
                    "${GIT_EXECUTABLE}" ls-remote "${repository}" HEAD
                RESULT_VARIABLE reachable OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
        endif()
    endif()
    if(NOT reachable EQUAL 0)
        set(${out_var} "" PARENT_SCOPE)
        return()
    endif()
    FetchContent_Declare(${name}
        GIT_REPOSITORY "${repository}"
        GIT_TAG        "${tag}"
        GIT_SHALLOW    ${shallow}
        GIT_SUBMODULES_RECURSE ON)
    FetchContent_GetProperties(${name})
    if(NOT ${name}_POPULATED)
        FetchContent_Populate(${name})
    endif()
    set(${out_var} "${${name}_SOURCE_DIR}" PARENT_SCOPE)
endfunction()
