# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the files it is about to pack: the Debian
# package's Depends. dpkg-shlibdeps reads them from the binaries, as Debian's own
# packages do; every library package that Debian renamed between the releases the
# package is for gets its other name as an alternative, so that the one package
# installs on all of them. Set at configure time (cmake/Packaging.cmake):
#   CPACK_SPINBRAKE_RENAMED_PACKAGES   "old=new" pairs of package names
#   CPACK_SPINBRAKE_RUNTIME_DEPENDS    what the binaries load at run time without linking it
#                                      (the editor's X11 libraries, which the framework opens itself)

# The ELF files among the staged ones.
file(GLOB_RECURSE staged LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
set(binaries)
foreach(path IN LISTS staged)
    if(NOT IS_SYMLINK "${path}")
        file(READ "${path}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
            list(APPEND binaries "${path}")
        endif()
    endif()
endforeach()

# dpkg-shlibdeps wants a source package's control file to sit beside it.
set(work "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/../shlibdeps")
file(REMOVE_RECURSE "${work}")
file(WRITE "${work}/debian/control" "")
execute_process(COMMAND dpkg-shlibdeps --ignore-missing-info -O ${binaries}
    WORKING_DIRECTORY "${work}"
    OUTPUT_VARIABLE substvars
    ERROR_VARIABLE warnings
    RESULT_VARIABLE failed
    OUTPUT_STRIP_TRAILING_WHITESPACE)
file(REMOVE_RECURSE "${work}")
if(failed OR NOT substvars MATCHES "shlibs:Depends=([^\n]*)")
    message(FATAL_ERROR "dpkg-shlibdeps could not read the package's dependencies: ${warnings}")
endif()
string(REPLACE ", " ";" computed "${CMAKE_MATCH_1}")

set(depends)
foreach(dependency IN LISTS computed)
    string(REGEX MATCH "^([^ ]+)(.*)$" matched "${dependency}")
    set(name "${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    foreach(pair IN LISTS CPACK_SPINBRAKE_RENAMED_PACKAGES)
        string(REPLACE "=" ";" pair "${pair}")
        list(GET pair 0 old)
        list(GET pair 1 new)
        if(name STREQUAL old)
            set(dependency "${old}${version} | ${new}${version}")
        endif()
    endforeach()
    list(APPEND depends "${dependency}")
endforeach()
list(APPEND depends ${CPACK_SPINBRAKE_RUNTIME_DEPENDS})
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Depends: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
