#!/usr/bin/env bash
# lv2-metadata.sh BUNDLE
#   Checks the description files of an LV2 bundle as a host reads them:
#   - every author address (foaf:mbox) is a mailto: IRI; a bare address is a
#     relative IRI, which hosts resolve against the bundle's folder;
#   - every preset has a non-empty label;
#   - every parameter marked lv2:toggled has the range atom:Bool, from which hosts
#     take a property's kind (a Float one gets sloped automation).
#   Prints each fault with its file and exits 1 if there is any.
set -euo pipefail
bundle=$1
fail=0
fault() { echo "$1"; fail=1; }

shopt -s nullglob
files=("$bundle"/*.ttl)
[ ${#files[@]} -gt 0 ] || { echo "$bundle: no .ttl files"; exit 1; }

mboxes=0
for file in "${files[@]}"; do
    name=$(basename "$file")
    while read -r iri; do
        mboxes=$((mboxes + 1))
        [[ $iri == mailto:* ]] || fault "$name: author address <$iri> is not a mailto: IRI"
    done < <(grep -o 'foaf:mbox <[^>]*>' "$file" | sed 's/^foaf:mbox <\(.*\)>$/\1/')

    # One paragraph (lines up to an empty line) per subject, as the files are written.
    while IFS= read -r -d '' paragraph; do
        subject=$(head -n 1 <<<"$paragraph")
        if grep -q 'a pset:Preset' <<<"$paragraph"; then
            grep -Eq 'rdfs:label "[^"]+"' <<<"$paragraph" || fault "$name: preset $subject has no label"
        fi
        if grep -q 'lv2:toggled' <<<"$paragraph" && grep -q 'a lv2:Parameter' <<<"$paragraph"; then
            grep -q 'rdfs:range atom:Bool' <<<"$paragraph" || fault "$name: on/off parameter $subject has no atom:Bool range"
        fi
    done < <(awk 'BEGIN { RS = ""; ORS = "\0" } { print }' "$file")
done
[ "$mboxes" -gt 0 ] || fault "$bundle: no author address (foaf:mbox)"

[ $fail -eq 0 ] && echo "$bundle: author address, presets and on/off parameters as hosts expect them"
exit $fail
