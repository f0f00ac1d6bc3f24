#!/usr/bin/env bash
# Checks that every C++ source is formatted as .clang-format says, with the formatter
# version the sources are formatted with (other versions break lines differently).
#
#   tools/check-format.sh          list the files that differ, and fail if any does
#   tools/check-format.sh --fix    format them in place
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tools/deps.sh

fix=false
case "${1:-}" in
    --fix) fix=true ;;
    "") ;;
    -h|--help) sed -n '2,6s/^# \{0,1\}//p' "$0"; exit 0 ;;
    *) say "unknown option '$1' (try --help)"; exit 2 ;;
esac

ensure_packages "${SPINBRAKE_FORMAT_PACKAGES[@]}"
formatter=clang-format-$llvm

# The project's own sources, tracked or new (and not ignored), that exist: never the
# build tree or unpacked third-party sources beside them.
sources=()
while IFS= read -r file; do
    [ -f "$file" ] && sources+=("$file")
done < <(git ls-files --cached --others --exclude-standard -- '*.h' '*.cpp' | sort -u)
[ ${#sources[@]} -gt 0 ] || { say "No C++ sources found (is this a git checkout?)"; exit 1; }

if $fix; then
    "$formatter" -i -- "${sources[@]}"
    say "Formatted ${#sources[@]} files with $("$formatter" --version)"
    exit 0
fi

differing=()
for file in "${sources[@]}"; do
    if ! "$formatter" --dry-run --Werror -- "$file" >/dev/null 2>&1; then
        differing+=("$file")
    fi
done

if [ ${#differing[@]} -gt 0 ]; then
    say "Not formatted as .clang-format says (${#differing[@]} of ${#sources[@]} files):"
    printf '  %s\n' "${differing[@]}" >&2
    say "The first differences:"
    { "$formatter" --dry-run -- "${differing[@]}" 2>&1 || true; } | head -n 40 >&2
    say "Run tools/check-format.sh --fix to format them."
    exit 1
fi
say "Formatting: all ${#sources[@]} C++ sources as .clang-format says"
