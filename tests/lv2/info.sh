#!/usr/bin/env bash
# Loads the built bundle with Debian's lv2info under the plug-in's URI and checks what an LV2
# host learns from it: name, author, bundle, presets and ports.
set -euo pipefail
bundle="$(cd "$1" && pwd)"
uri="urn:wexla:reelsmear"
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

# Only the bundle's own folder is searched, so no installed copy can answer for the URI.
info="$(HOME="${scratch}" LV2_PATH="$(dirname "${bundle}")" lv2info "${uri}")"
echo "${info}"

expected=(
    "Name:              REELSMEAR"
    "Class:             Plugin"
    "Author:            Wexla"
    "Has latency:       yes, reported by port 6"
    "Bundle:            file://${bundle}/"
    "Binary:            file://${bundle}/libREELSMEAR.so"
    "Class:  http://lv2plug.in/ns/extensions/ui#X11UI"
    "Symbol:      audio_in_1" "Symbol:      audio_in_2" "Symbol:      audio_out_1" "Symbol:      audio_out_2"
    "Designation: http://lv2plug.in/ns/lv2core#enabled"
)

for line in "${expected[@]}"; do
    grep -qF -- "${line}" <<< "${info}" || { echo "lv2info does not say: ${line}"; exit 1; }
done

# The five factory presets, and no other (a nameless one would show as an empty line).
presets="$(sed -n '/^\tPresets:/,/^$/p' <<< "${info}" | sed '1d;/^$/d;s/^[[:space:]]*//' | sort)"
factory="$(printf '%s\n' "Default" "Dub Echo" "Runaway" "Slapback" "Wide Warble")"

if [ "${presets}" != "${factory}" ]; then
    echo "lv2info lists the presets"; echo "${presets}"; echo "instead of"; echo "${factory}"
    exit 1
fi

ports="$(grep -c $'^\tPort [0-9]*:$' <<< "${info}")"
[ "${ports}" -eq 9 ] || { echo "lv2info lists ${ports} ports, not 9"; exit 1; }
