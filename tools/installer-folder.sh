# Shared by run.sh and package.sh: the one way plug-ins are installed outside a Debian
# package. Both make a folder holding the plug-in bundles with install.sh and a README
# (packaging/linux/), and run.sh then runs that install.sh, so either's --uninstall
# undoes either's install: they keep one list of installed files. Source it after
# tools/deps.sh.

installer_templates="$(cd "$(dirname "${BASH_SOURCE[0]}")/../packaging/linux" && pwd)"

# needed_symbol_version FOLDER NAME: the newest version of the NAME symbol set (GLIBC,
# GLIBCXX) the binaries below FOLDER use, e.g. 2.34: the oldest library they run with.
needed_symbol_version() {
    find "$1" -type f \( -name '*.so' -o -name '*.clap' \) -exec objdump -T {} + |
        grep -o "\b$2_[0-9][0-9.]*" | sed "s/^$2_//" | sort -t. -k1,1n -k2,2n -k3,3n -u | tail -n 1
}

# The shared libraries the binaries below a folder load, one per line (the C library's
# loader left out).
needed_libraries() {
    find "$1" -type f \( -name '*.so' -o -name '*.clap' \) -exec objdump -p {} + |
        sed -n 's/^ *NEEDED *//p' | grep -v '^ld-linux' | sort -u
}

# fill_template IDENTITY TEMPLATE OUTPUT NAME=VALUE...
#   A file of packaging/linux with the build's identity (@PRODUCT@, @VERSION@,
#   @MACHINE@, @PACKAGE@) and each @NAME@ given filled in.
fill_template() {
    local identity=$1 template=$2 output=$3; shift 3
    (
        source "$identity"
        local substitutions=(-e "s|@PRODUCT@|$SPINBRAKE_PRODUCT_NAME|g" -e "s|@VERSION@|$SPINBRAKE_VERSION|g"
                             -e "s|@MACHINE@|$SPINBRAKE_MACHINE|g" -e "s|@PACKAGE@|$SPINBRAKE_PACKAGE_NAME|g")
        local pair
        for pair in "$@"; do
            substitutions+=(-e "s|@${pair%%=*}@|${pair#*=}|g")
        done
        sed "${substitutions[@]}" "$installer_templates/$template" >"$output"
    )
}

# write_install_script IDENTITY FOLDER GLIBC
#   install.sh for the build whose identity.sh is IDENTITY, into FOLDER.
write_install_script() {
    fill_template "$1" install.sh.in "$2/install.sh" "GLIBC=$3"
    chmod 755 "$2/install.sh"
}

# write_installer_folder IDENTITY FOLDER BUNDLE...
#   FOLDER (made anew) with the plug-in bundles, install.sh and the README.
write_installer_folder() {
    local identity=$1 folder=$2; shift 2
    rm -rf "$folder"
    mkdir -p "$folder"
    local bundle
    for bundle in "$@"; do
        cp -a "$bundle" "$folder/"
    done

    local glibc glibcxx libraries formats
    glibc=$(needed_symbol_version "$folder" GLIBC)
    glibcxx=$(needed_symbol_version "$folder" GLIBCXX)
    [ -n "$glibc" ] || { say "Could not read the glibc version the plug-ins in $folder need"; return 1; }
    libraries=$(needed_libraries "$folder" | paste -sd ' ' -)
    formats=""
    for bundle in "$@"; do
        bundle=${bundle##*.}
        formats+="${formats:+ }${bundle^^}"
    done
    write_install_script "$identity" "$folder" "$glibc"
    fill_template "$identity" README.in "$folder/README" "GLIBC=$glibc" "GLIBCXX=$glibcxx" \
        "LIBRARIES=$libraries" "FORMATS=$formats"
}
