# Release packages for Linux: where `cmake --install` puts the plug-ins and programs
# (the layout of a Debian system, under CMAKE_INSTALL_PREFIX), and the Debian package
# CPack makes from it. package.sh drives it and makes the portable archive from the
# same installed files.
#
# Reproducible builds: when SOURCE_DATE_EPOCH is set at configure time, no build path
# and no build time reach the binaries (see below).
if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    return()
endif()

# The Debian package's name, also the Standalone program's.
string(TOLOWER "${SPINBRAKE_PRODUCT_NAME}" SPINBRAKE_PACKAGE_NAME)

# What package.sh needs to know of this build, for the shell.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE spinbrake_deb_arch
    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/packaging/identity.sh" @ONLY CONTENT [[
SPINBRAKE_PRODUCT_NAME='@SPINBRAKE_PRODUCT_NAME@'
SPINBRAKE_PACKAGE_NAME='@SPINBRAKE_PACKAGE_NAME@'
SPINBRAKE_VERSION='@PROJECT_VERSION@'
SPINBRAKE_DEB_ARCH='@spinbrake_deb_arch@'
SPINBRAKE_MACHINE='@CMAKE_SYSTEM_PROCESSOR@'
SPINBRAKE_JUCE_VERSION='@SPINBRAKE_JUCE_VERSION@'
]])

# ---------------------------------------------------------------------------
# Reproducible builds
# ---------------------------------------------------------------------------
set(SPINBRAKE_SOURCE_DATE_EPOCH "$ENV{SOURCE_DATE_EPOCH}")
if(SPINBRAKE_SOURCE_DATE_EPOCH AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    # Source and build paths (in __FILE__ and debug information) relative to the checkout,
    # and to a framework source tree outside it.
    add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
    if(SPINBRAKE_JUCE_SOURCE)
        add_compile_options("-ffile-prefix-map=${SPINBRAKE_JUCE_SOURCE}/=JUCE/")
    endif()

    # juce_core stamps __DATE__ and __TIME__ (Time::getCompilationDate). The compiler
    # would take them from SOURCE_DATE_EPOCH, but the compiler cache ignores those
    # macros and could hand back an object compiled at another time: so they are given
    # on the command line, which the cache and the build tool both see. juce_core is
    # compiled in the engine library, whose folder is added after this file is read.
    function(spinbrake_pin_framework_build_time)
        string(TIMESTAMP month "%b" UTC)
        string(TIMESTAMP day "%d" UTC)
        string(TIMESTAMP year "%Y" UTC)
        string(TIMESTAMP time "%H:%M:%S" UTC)
        string(REGEX REPLACE "^0" " " day "${day}")   # __DATE__ pads the day with a space
        file(GLOB juce_core_sources "${JUCE_MODULES_DIR}/juce_core/juce_core*.cpp")
        set_source_files_properties(${juce_core_sources} TARGET_DIRECTORY spinbrake-engine PROPERTIES
            COMPILE_DEFINITIONS "__DATE__=\"${month} ${day} ${year}\";__TIME__=\"${time}\""
            COMPILE_OPTIONS "-Wno-builtin-macro-redefined")
    endfunction()
    cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL spinbrake_pin_framework_build_time)
endif()

# ---------------------------------------------------------------------------
# What a musician's system gets. The install rules are made once the whole project is
# read, so that they see every format target (the CLAP one among them, when built).
# ---------------------------------------------------------------------------
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(SPINBRAKE_PACKAGING_DIR "${PROJECT_SOURCE_DIR}/packaging/linux")
set(SPINBRAKE_PACKAGING_OUT "${CMAKE_BINARY_DIR}/packaging")

# The plug-in formats this build makes, as the package's texts name them ("VST3 and
# LV2", or "VST3, LV2 and CLAP" where the CLAP is built). Call it once the format
# targets exist (the functions below run deferred).
function(spinbrake_plugin_format_list out)
    set(formats "VST3 and LV2")
    if(TARGET SPINbrake_CLAP)
        set(formats "VST3, LV2 and CLAP")
    endif()
    set(${out} "${formats}" PARENT_SCOPE)
endfunction()

# The renderer's manual page, made from its --help and --version.
find_program(SPINBRAKE_HELP2MAN help2man)
find_program(SPINBRAKE_GZIP gzip)

function(spinbrake_manual_pages)
    set(pages)
    string(TIMESTAMP SPINBRAKE_MAN_DATE "%B %Y" UTC)
    spinbrake_plugin_format_list(SPINBRAKE_PLUGIN_FORMATS)
    configure_file("${SPINBRAKE_PACKAGING_DIR}/spinbrake.1.in" "${SPINBRAKE_PACKAGING_OUT}/${SPINBRAKE_PACKAGE_NAME}.1" @ONLY)
    list(APPEND pages "${SPINBRAKE_PACKAGE_NAME}.1")
    if(TARGET spinbrake-render)
        if(SPINBRAKE_HELP2MAN)
            add_custom_command(OUTPUT "${SPINBRAKE_PACKAGING_OUT}/spinbrake-render.1"
                COMMAND "${SPINBRAKE_HELP2MAN}" --no-info --section=1
                    "--name=render audio files through the ${SPINBRAKE_PRODUCT_NAME} tape-stop effect"
                    "--output=${SPINBRAKE_PACKAGING_OUT}/spinbrake-render.1"
                    "$<TARGET_FILE:spinbrake-render>"
                DEPENDS spinbrake-render
                VERBATIM)
            list(APPEND pages spinbrake-render.1)
        else()
            message(STATUS "help2man not found: no manual page for spinbrake-render (package.sh installs it)")
        endif()
    endif()

    set(compressed)
    foreach(page IN LISTS pages)
        # gzip -n: no name or time stamp in the compressed file.
        add_custom_command(OUTPUT "${SPINBRAKE_PACKAGING_OUT}/${page}.gz"
            COMMAND "${SPINBRAKE_GZIP}" -9nkf "${SPINBRAKE_PACKAGING_OUT}/${page}"
            DEPENDS "${SPINBRAKE_PACKAGING_OUT}/${page}"
            VERBATIM)
        list(APPEND compressed "${SPINBRAKE_PACKAGING_OUT}/${page}.gz")
    endforeach()
    add_custom_target(spinbrake-manual-pages ALL DEPENDS ${compressed})
    install(FILES ${compressed} DESTINATION share/man/man1)
endfunction()

# The licences of the project and of everything compiled into the binaries, as a
# machine-readable Debian copyright file; the framework's terms follow the version
# actually built with, the bundled code follows what that framework tree contains.
#   Each paragraph carries the licence file's whole text, its copyright notices included,
#   but for a licence every Debian system holds in /usr/share/common-licenses, which
#   is named there instead (Debian's policy; lintian reports a full Apache-2.0 text).
function(spinbrake_license_paragraph out files holder license_name license_file)
    if(license_name STREQUAL "Apache-2.0")
        set(${out} "${${out}}\nFiles: ${files}\nCopyright: ${holder}\nLicense: ${license_name}\n On Debian systems, the complete text of the Apache License, Version 2.0,\n can be found in \"/usr/share/common-licenses/Apache-2.0\".\n" PARENT_SCOPE)
        return()
    endif()
    file(READ "${license_file}" text)
    string(REGEX REPLACE "\r" "" text "${text}")
    string(REGEX REPLACE "^[ \n]+|[ \n]+$" "" text "${text}")
    string(REGEX REPLACE "\n[ \t]*\n" "\n.\n" text "${text}")
    string(REGEX REPLACE "\n" "\n " text "${text}")
    set(${out} "${${out}}\nFiles: ${files}\nCopyright: ${holder}\nLicense: ${license_name}\n ${text}\n" PARENT_SCOPE)
endfunction()

function(spinbrake_copyright_file)
    string(TIMESTAMP SPINBRAKE_YEAR "%Y" UTC)
    set(framework "${JUCE_MODULES_DIR}")

    string(REGEX MATCH "^[0-9]+" juce_major "${SPINBRAKE_JUCE_VERSION}")
    if(juce_major GREATER_EQUAL 8)
        set(SPINBRAKE_JUCE_LICENSE "AGPL-3")
        string(CONCAT SPINBRAKE_JUCE_LICENSE_TEXT
            " The framework is dual-licensed under the GNU Affero General Public License,\n"
            " version 3, and the commercial JUCE 8 licence; this build uses it under the\n"
            " AGPLv3. The complete text: https://www.gnu.org/licenses/agpl-3.0.txt")
        string(CONCAT SPINBRAKE_COMBINED_NOTE
            " Built with JUCE ${SPINBRAKE_JUCE_VERSION} (AGPLv3): the binaries are conveyed as a\n"
            " whole under the AGPLv3, as section 13 of the GPLv3 permits.")
    else()
        set(SPINBRAKE_JUCE_LICENSE "GPL-3")
        string(CONCAT SPINBRAKE_JUCE_LICENSE_TEXT
            " The framework is dual-licensed under the GNU General Public License,\n"
            " version 3, and the commercial JUCE licence; this build uses it under the GPLv3.")
        string(CONCAT SPINBRAKE_COMBINED_NOTE
            " Built with JUCE ${SPINBRAKE_JUCE_VERSION} (GPLv3): the binaries are conveyed as a\n"
            " whole under the GPLv3.")
    endif()

    # The plug-in formats' SDKs, inside the framework's tree (the VST3 SDK's licence
    # changed from a choice of Steinberg's or the GPLv3 to MIT between versions).
    set(bundled "")
    file(GLOB vst3_license "${framework}/juce_audio_processors*/format_types/VST3_SDK/LICENSE.txt")
    file(GLOB lv2_license "${framework}/juce_audio_processors*/format_types/LV2_SDK/lv2/COPYING")
    if(NOT vst3_license OR NOT lv2_license)
        message(FATAL_ERROR "No VST3 SDK or LV2 licence under ${framework}: the copyright file cannot name them")
    endif()
    list(GET vst3_license 0 vst3_license)
    list(GET lv2_license 0 lv2_license)
    file(READ "${vst3_license}" vst3_text)
    if(vst3_text MATCHES "MIT License")
        set(vst3_terms "MIT")
    else()
        set(vst3_terms "GPL-3 or Steinberg-VST3")
    endif()
    spinbrake_license_paragraph(bundled "JUCE/modules/*/format_types/VST3_SDK/*" "Steinberg Media Technologies GmbH" "${vst3_terms}" "${vst3_license}")
    spinbrake_license_paragraph(bundled "JUCE/modules/*/format_types/LV2_SDK/lv2/*" "Steve Harris, David Robillard and the LV2 authors" "ISC" "${lv2_license}")

    # What a framework source tree compiles in and a system's framework takes from
    # system libraries (which the package then depends on).
    foreach(entry IN ITEMS
            "juce_core/zip/zlib|README|Jean-loup Gailly and Mark Adler|Zlib"
            "juce_graphics/image_formats/pnglib|LICENSE|the PNG Reference Library Authors|Libpng"
            "juce_graphics/image_formats/jpglib|README|Thomas G. Lane, Guido Vollbeding (Independent JPEG Group)|IJG"
            "juce_graphics/fonts/harfbuzz|COPYING|the HarfBuzz authors|MIT-old"
            "juce_graphics/unicode/sheenbidi|LICENSE|Muhammad Tayyab Akram|Apache-2.0")
        string(REPLACE "|" ";" entry "${entry}")
        list(GET entry 0 dir)
        list(GET entry 1 name)
        list(GET entry 2 holder)
        list(GET entry 3 license)
        if(EXISTS "${framework}/${dir}/${name}")
            spinbrake_license_paragraph(bundled "JUCE/modules/${dir}/*" "${holder}" "${license}" "${framework}/${dir}/${name}")
        endif()
    endforeach()

    # The CLAP wrapper and, inside it, the CLAP headers and helpers (all MIT). The
    # wrapper's folder is the one the CLAP headers' target was read from, two levels
    # up (clap-libs/clap), wherever the build took it from.
    if(TARGET SPINbrake_CLAP)
        set(clap_root "${SPINBRAKE_CLAP_SOURCE}")
        if(TARGET clap-core)
            get_target_property(clap_headers_dir clap-core SOURCE_DIR)
            get_filename_component(clap_root "${clap_headers_dir}/../.." ABSOLUTE)
        endif()
        file(GLOB clap_licenses
            "${clap_root}/LICENSE*"
            "${clap_root}/clap-libs/clap/LICENSE*"
            "${clap_root}/clap-libs/clap-helpers/LICENSE*")
        if(NOT clap_licenses)
            message(WARNING "No licence files found in the CLAP wrapper's folder ${clap_root}: the copyright file names CLAP without its licence text")
        endif()
        foreach(path IN LISTS clap_licenses)
            file(RELATIVE_PATH relative "${clap_root}" "${path}")
            get_filename_component(dir "${relative}" DIRECTORY)
            if(dir)
                set(files "clap-juce-extensions/${dir}/*")
                set(holder "Alexandre Bique")
            else()
                set(files "clap-juce-extensions/*")
                set(holder "Paul Walker and the clap-juce-extensions authors")
            endif()
            spinbrake_license_paragraph(bundled "${files}" "${holder}" "MIT" "${path}")
        endforeach()
    endif()
    # The renderer reads FLAC with libFLAC (and Ogg FLAC with libogg), linked into it
    # statically where the static libraries were found (tools/render).
    if(TARGET spinbrake-render AND SPINBRAKE_FLAC_ARCHIVE AND SPINBRAKE_OGG_ARCHIVE)
        string(APPEND bundled
            "\nFiles: libFLAC/*\n"
            "Copyright: 2000-2009 Josh Coalson\n 2011-2023 Xiph.Org Foundation\n"
            "Comment: libFLAC, compiled into spinbrake-render.\n"
            "License: BSD-3-clause-Xiph\n"
            "\nFiles: libogg/*\n"
            "Copyright: 1994-2020 Xiph.Org Foundation\n"
            "Comment: libogg, compiled into spinbrake-render.\n"
            "License: BSD-3-clause-Xiph\n"
            "\nLicense: BSD-3-clause-Xiph\n"
            " Redistribution and use in source and binary forms, with or without\n"
            " modification, are permitted provided that the following conditions\n"
            " are met:\n"
            " .\n"
            " - Redistributions of source code must retain the above copyright\n"
            " notice, this list of conditions and the following disclaimer.\n"
            " .\n"
            " - Redistributions in binary form must reproduce the above copyright\n"
            " notice, this list of conditions and the following disclaimer in the\n"
            " documentation and/or other materials provided with the distribution.\n"
            " .\n"
            " - Neither the name of the Xiph.org Foundation nor the names of its\n"
            " contributors may be used to endorse or promote products derived from\n"
            " this software without specific prior written permission.\n"
            " .\n"
            " THIS SOFTWARE IS PROVIDED BY THE COPYRIGHT HOLDERS AND CONTRIBUTORS\n"
            " ``AS IS'' AND ANY EXPRESS OR IMPLIED WARRANTIES, INCLUDING, BUT NOT\n"
            " LIMITED TO, THE IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS FOR\n"
            " A PARTICULAR PURPOSE ARE DISCLAIMED.  IN NO EVENT SHALL THE FOUNDATION OR\n"
            " CONTRIBUTORS BE LIABLE FOR ANY DIRECT, INDIRECT, INCIDENTAL, SPECIAL,\n"
            " EXEMPLARY, OR CONSEQUENTIAL DAMAGES (INCLUDING, BUT NOT LIMITED TO,\n"
            " PROCUREMENT OF SUBSTITUTE GOODS OR SERVICES; LOSS OF USE, DATA, OR\n"
            " PROFITS; OR BUSINESS INTERRUPTION) HOWEVER CAUSED AND ON ANY THEORY OF\n"
            " LIABILITY, WHETHER IN CONTRACT, STRICT LIABILITY, OR TORT (INCLUDING\n"
            " NEGLIGENCE OR OTHERWISE) ARISING IN ANY WAY OUT OF THE USE OF THIS\n"
            " SOFTWARE, EVEN IF ADVISED OF THE POSSIBILITY OF SUCH DAMAGE.\n")
    endif()
    set(SPINBRAKE_BUNDLED_PARAGRAPHS "${bundled}")

    configure_file("${SPINBRAKE_PACKAGING_DIR}/copyright.in" "${SPINBRAKE_PACKAGING_OUT}/copyright" @ONLY)
    install(FILES "${SPINBRAKE_PACKAGING_OUT}/copyright" DESTINATION "share/doc/${SPINBRAKE_PACKAGE_NAME}")
endfunction()

# Installed binaries lose their symbols and notes as Debian's own packages do
# (`cmake --install --strip`, or CPACK_STRIP_FILES).
function(spinbrake_strip_on_install)
    set(code "if(CMAKE_INSTALL_DO_STRIP)\n")
    foreach(relative IN LISTS ARGN)
        string(APPEND code
            "  file(GLOB_RECURSE binaries \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${relative}\")\n"
            "  foreach(binary IN LISTS binaries)\n"
            "    execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded --remove-section=.comment --remove-section=.note \"\${binary}\" COMMAND_ERROR_IS_FATAL ANY)\n"
            "  endforeach()\n")
    endforeach()
    string(APPEND code "endif()\n")
    install(CODE "${code}")
endfunction()

function(spinbrake_install_rules)
    set(stripped)

    foreach(format IN ITEMS VST3 LV2)
        string(TOLOWER "${format}" folder)
        get_target_property(bundle SPINbrake_${format} JUCE_PLUGIN_ARTEFACT_FILE)
        # Plug-ins are loaded, not run: no execute bit (as Debian's plug-in packages).
        install(DIRECTORY "${bundle}" DESTINATION "lib/${folder}")
        list(APPEND stripped "lib/${folder}/${SPINBRAKE_PRODUCT_NAME}.${folder}/*.so")
    endforeach()

    # The CLAP: one file on Linux.
    if(TARGET SPINbrake_CLAP)
        install(FILES "$<TARGET_FILE_DIR:SPINbrake_CLAP>/${SPINBRAKE_PRODUCT_NAME}.clap" DESTINATION lib/clap)
        list(APPEND stripped "lib/clap/${SPINBRAKE_PRODUCT_NAME}.clap")
    endif()

    # The Standalone application under the package's name, with its desktop entry and icon.
    install(PROGRAMS "$<TARGET_FILE:SPINbrake_Standalone>" DESTINATION bin RENAME "${SPINBRAKE_PACKAGE_NAME}")
    list(APPEND stripped "bin/${SPINBRAKE_PACKAGE_NAME}")
    configure_file("${SPINBRAKE_PACKAGING_DIR}/spinbrake.desktop.in"
        "${SPINBRAKE_PACKAGING_OUT}/${SPINBRAKE_PACKAGE_NAME}.desktop" @ONLY)
    install(FILES "${SPINBRAKE_PACKAGING_OUT}/${SPINBRAKE_PACKAGE_NAME}.desktop" DESTINATION share/applications)
    foreach(size IN ITEMS 48 128 256)
        install(FILES "${PROJECT_SOURCE_DIR}/resources/icons/spinbrake-${size}.png"
            DESTINATION "share/icons/hicolor/${size}x${size}/apps" RENAME "${SPINBRAKE_PACKAGE_NAME}.png")
    endforeach()

    if(TARGET spinbrake-render)
        install(PROGRAMS "$<TARGET_FILE:spinbrake-render>" DESTINATION bin)
        list(APPEND stripped "bin/spinbrake-render")
    endif()

    spinbrake_strip_on_install(${stripped})
    spinbrake_manual_pages()

    # The changelog of a native package (the version has no Debian revision).
    string(TIMESTAMP SPINBRAKE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
    spinbrake_plugin_format_list(SPINBRAKE_PLUGIN_FORMATS)
    configure_file("${SPINBRAKE_PACKAGING_DIR}/changelog.in" "${SPINBRAKE_PACKAGING_OUT}/changelog" @ONLY)
    add_custom_command(OUTPUT "${SPINBRAKE_PACKAGING_OUT}/changelog.gz"
        COMMAND "${SPINBRAKE_GZIP}" -9nkf "${SPINBRAKE_PACKAGING_OUT}/changelog"
        DEPENDS "${SPINBRAKE_PACKAGING_OUT}/changelog"
        VERBATIM)
    add_custom_target(spinbrake-changelog ALL DEPENDS "${SPINBRAKE_PACKAGING_OUT}/changelog.gz")
    install(FILES "${SPINBRAKE_PACKAGING_OUT}/changelog.gz" DESTINATION "share/doc/${SPINBRAKE_PACKAGE_NAME}")

    spinbrake_copyright_file()

    # A framework source tree compiles its own PNG and JPEG decoders in, which Debian's
    # lintian reports unless the package says why (the file's comment).
    if(EXISTS "${JUCE_MODULES_DIR}/juce_graphics/image_formats/pnglib")
        configure_file("${SPINBRAKE_PACKAGING_DIR}/lintian-overrides.in" "${SPINBRAKE_PACKAGING_OUT}/lintian-overrides" @ONLY)
        install(FILES "${SPINBRAKE_PACKAGING_OUT}/lintian-overrides" DESTINATION share/lintian/overrides
            RENAME "${SPINBRAKE_PACKAGE_NAME}")
    endif()
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL spinbrake_install_rules)

# ---------------------------------------------------------------------------
# The Debian package, made once the whole project is read: what it says and carries
# depends on whether the CLAP is built.
# ---------------------------------------------------------------------------
set(SPINBRAKE_PACKAGE_TIMES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/PackageTimes.cmake")
set(SPINBRAKE_PACKAGE_DEPENDS_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake")

function(spinbrake_debian_package)
    # With the CLAP, a shared object one folder below /usr/lib: CPack adds maintainer
    # scripts that run ldconfig for it (harmless; lintian notes it).
    spinbrake_plugin_format_list(formats)

    set(CPACK_GENERATOR DEB)
    set(CPACK_PACKAGE_NAME "${SPINBRAKE_PACKAGE_NAME}")
    set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
    set(CPACK_PACKAGE_VENDOR "${SPINBRAKE_COMPANY_NAME}")
    set(CPACK_PACKAGE_CONTACT "${SPINBRAKE_COMPANY_NAME} <${SPINBRAKE_COMPANY_EMAIL}>")
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo tape-stop and turntable-brake audio effect")
    # The summary is the package description's first line; this is the rest.
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "Engage Start / Stop and the playing audio slows down, pitch and speed falling\n"
        "together, to a halt in silence. Release it and the audio spins back up and\n"
        "hands over to the live input. Stop and restart times are automatable.\n"
        ".\n"
        "This package holds the effect as ${formats} plug-ins for audio\n"
        "workstations, a standalone application that runs it on a sound card's\n"
        "input, and spinbrake-render, which renders audio files through it offline.")
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SPINBRAKE_PRODUCT_PAGE}")
    # The dependencies are read from the binaries by dpkg-shlibdeps (PackageDepends.cmake),
    # with an alternative for each library package renamed in Debian 13 (the 64-bit
    # time_t transition), so that one package installs on Debian 12 and 13 alike.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_SPINBRAKE_RENAMED_PACKAGES "libasound2=libasound2t64")
    # The framework opens the X11 libraries itself when a window opens, so no binary
    # names them: the editor and the Standalone need them all the same.
    set(CPACK_SPINBRAKE_RUNTIME_DEPENDS libx11-6 libxext6 libxcursor1 libxinerama1 libxrandr2 libxrender1)
    set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
    # xz's multi-threaded encoder writes the same bytes for any number of threads from two
    # up (the single-threaded one other bytes): a fixed count keeps the package the same
    # on every machine.
    set(CPACK_THREADS 2)
    set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
    set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
    # The installed files carry the time of the build; the package's carry SOURCE_DATE_EPOCH.
    set(CPACK_PRE_BUILD_SCRIPTS "${SPINBRAKE_PACKAGE_TIMES_SCRIPT}" "${SPINBRAKE_PACKAGE_DEPENDS_SCRIPT}")
    include(CPack)
endfunction()

cmake_language(DEFER DIRECTORY "${PROJECT_SOURCE_DIR}" CALL spinbrake_debian_package)
