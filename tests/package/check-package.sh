#!/usr/bin/env bash
# Checks the Debian package as a user receives it: its fields, its files where Debian and the
# hosts expect them, lintian's verdict, and that both bundles load and render from an unpacked
# copy. Nothing is installed on the machine.
set -euo pipefail
deb="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

fail() { echo "$*"; exit 1; }

[ "$(dpkg-deb -f "${deb}" Package)" = reelsmear ] || fail "package name"
[ "$(dpkg-deb -f "${deb}" Version)" = 1.0.0 ] || fail "package version"
[ "$(dpkg-deb -f "${deb}" Architecture)" = amd64 ] || fail "package architecture"
depends="$(dpkg-deb -f "${deb}" Depends)"
echo "Depends: ${depends}"
# Computed from the binaries: the C library at least, with a version.
grep -q 'libc6 (>= ' <<< "${depends}" || fail "Depends does not come from the binaries: ${depends}"
# reelsmear links libjack for its headless client; its window loads the same library.
grep -q 'libjack' <<< "${depends}" || fail "Depends names no JACK library: ${depends}"

dpkg-deb -x "${deb}" "${scratch}/root"
root="${scratch}/root"
presets="${root}/usr/share/vst3/presets/Wexla/REELSMEAR"

for file in usr/lib/vst3/REELSMEAR.vst3/Contents/x86_64-linux/REELSMEAR.so \
            usr/lib/lv2/REELSMEAR.lv2/libREELSMEAR.so usr/lib/lv2/REELSMEAR.lv2/manifest.ttl \
            usr/lib/lv2/REELSMEAR.lv2/dsp.ttl usr/lib/lv2/REELSMEAR.lv2/ui.ttl \
            usr/lib/lv2/REELSMEAR.lv2/presets.ttl usr/bin/reelsmear-render \
            usr/share/doc/reelsmear/copyright usr/share/doc/reelsmear/changelog.gz \
            usr/share/man/man1/reelsmear-render.1.gz usr/bin/reelsmear usr/share/man/man1/reelsmear.1.gz \
            usr/share/applications/reelsmear.desktop usr/share/icons/hicolor/scalable/apps/reelsmear.svg; do
    [ -s "${root}/${file}" ] || fail "missing from the package: /${file}"
done

for name in Slapback Default "Wide Warble" "Dub Echo" Runaway; do
    [ -s "${presets}/${name}.vstpreset" ] || fail "missing factory preset: ${name}"
done

[ "$(ls "${presets}" | wc -l)" -eq 5 ] || fail "more than the five factory presets"

lintian --fail-on error "${deb}" || fail "lintian reports errors"

# The same settings through each unpacked bundle, the VST3 one from its factory preset file:
# with Warp 0 the tape runs without random drift, so both renders must match to the bit, the
# plug-in's tail included.
render="${root}/usr/bin/reelsmear-render"
"${render}" --plugin "${root}/usr/lib/vst3/REELSMEAR.vst3" --quiet --demo "${scratch}/vst3.wav" \
    --preset "${presets}/Dub Echo.vstpreset" --warp 0
"${render}" --plugin "${root}/usr/lib/lv2/REELSMEAR.lv2" --quiet --demo "${scratch}/lv2.wav" \
    --warp 0 --stretch 750 --feedback 100
[ "$(stat -c %s "${scratch}/vst3.wav")" -gt 100000 ] || fail "the VST3 render is too short"
cmp "${scratch}/vst3.wav" "${scratch}/lv2.wav" || fail "the VST3 and LV2 renders differ"
"${render}" --plugin "${root}/usr/lib/lv2/REELSMEAR.lv2" --quiet --demo "${scratch}/default.wav" --tail 2 --warp 0
! cmp -s "${scratch}/lv2.wav" "${scratch}/default.wav" || fail "the LV2 render ignored the settings"
"${root}/usr/bin/reelsmear" --version | grep -qx 'reelsmear 1.0.0' || fail "the packaged reelsmear does not run"
echo "package checked: ${deb}"
