# Shared by the checks that run in clean Debian systems (tools/check-clean-systems.sh,
# tools/test-on-debian.sh): a system made from Debian's own package sources with
# mmdebstrap, kept as an archive between runs, unpacked into a scratch folder for each
# use and thrown away after it. Source it after tools/deps.sh; needs root.
#
#   image=$(system_image SUITE NAME [PACKAGE...])   the archive, made when needed
#   enter_system "$image" SUITE                     unpacks it into $root, mounts
#   bind_into DIR PATH                              DIR of this machine at PATH in it
#   inside [--as USER] 'COMMAND'                    runs a shell command in it
#   leave_system                                    unmounts, removes $root
#
# The archives live in ~/.cache/spinbrake/roots (SPINBRAKE_CACHE) and are made anew
# when missing, older than a week (Debian's point releases and security updates move
# on) or asked for other packages; what apt downloads inside is kept in
# ~/.cache/spinbrake/apt-SUITE for the next run.

clean_system_cache=${SPINBRAKE_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/spinbrake}
root=""
bound=()   # mount points below $root, in the order they were made

# system_image SUITE NAME [PACKAGE...]: prints the archive's path.
system_image() {
    local suite=$1 name=$2; shift 2
    local packages
    packages=$(printf '%s\n' passwd "$@" | sort -u | paste -sd, -)
    local image
    image=$clean_system_cache/roots/$suite-$name-$(printf '%s' "$packages" | md5sum | cut -c1-8).tar
    mkdir -p "$clean_system_cache/roots"
    if [ ! -f "$image" ] || [ -n "$(find "$image" -mtime +7)" ]; then
        say "Making a $name Debian $suite system with mmdebstrap ..."
        # passwd: useradd, for the ordinary users the checks run as.
        quietly "${image%.tar}.log" mmdebstrap --variant=apt --format=tar --include="$packages" "$suite" "$image.part" || return 1
        rm -f "$clean_system_cache/roots/$suite-$name-"*.tar
        mv "$image.part" "$image"
    fi
    echo "$image"
}

# enter_system IMAGE SUITE
enter_system() {
    local image=$1 suite=$2
    root=$(mktemp -d "${TMPDIR:-/tmp}/spinbrake-$suite.XXXXXX")
    tar -xf "$image" -C "$root"
    mkdir -p "$clean_system_cache/apt-$suite"
    bind_into /proc /proc
    bind_into /sys /sys
    bind_into /dev /dev
    bind_into /dev/pts /dev/pts
    bind_into "$clean_system_cache/apt-$suite" /var/cache/apt/archives
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

bind_into() {
    mkdir -p "$root$2"
    mount --bind "$1" "$root$2"
    bound+=("$root$2")
}

# Mounts are undone before anything is removed, and nothing is removed across a
# mount that could not be undone.
leave_system() {
    [ -n "$root" ] || return 0
    local i
    for ((i = ${#bound[@]} - 1; i >= 0; i--)); do
        if mountpoint -q "${bound[i]}"; then umount -l "${bound[i]}"; fi
    done
    bound=()
    if findmnt -rn -o TARGET | grep -q "^$root/"; then
        say "Still mounted below $root: left in place"
    else
        rm -rf --one-file-system "$root"
    fi
    root=""
}

# inside [--as USER] 'COMMAND': COMMAND in bash, with a clean environment, as root or USER.
inside() {
    local user=root
    if [ "$1" = --as ]; then user=$2; shift 2; fi
    local home
    home=$(chroot "$root" getent passwd "$user" | cut -d: -f6)
    chroot "$root" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin HOME="$home" \
        LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive ${INSIDE_ENV:-} bash -euo pipefail -c "$1"
}
