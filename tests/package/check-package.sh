#!/usr/bin/env bash
# Checks the Debian package as a user receives it: its fields, its files where Debian and the
# hosts expect them, lintian's verdict, and that both bundles load and render from an unpacked
# copy. Nothing is installed on the machine.
# Usage: check-package.sh PACKAGE [DEBIAN-ARCHITECTURE [PROCESSOR]], amd64 and x86_64 by default;
# a package for another processor than this machine's runs its programs through the emulator.
set -euo pipefail
deb="$1"
architecture="${2:-amd64}"
processor="${3:-x86_64}"
run=()
[ "${processor}" = "$(uname -m)" ] || run=("$(dirname "$0")/../../tools/run-arm64.sh")
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

fail() { echo "$*"; exit 1; }

[ "$(dpkg-deb -f "${deb}" Package)" = reelsmear ] || fail "package name"
[ "$(dpkg-deb -f "${deb}" Version)" = 1.0.0 ] || fail "package version"
[ "$(dpkg-deb -f "${deb}" Architecture)" = "${architecture}" ] || fail "package architecture"
depends="$(dpkg-deb -f "${deb}" Depends)"
echo "Depends: ${depends}"
# Computed from the binaries: the C library at least, with a version.
grep -q 'libc6 (>= ' <<< "${depends}" || fail "Depends does not come from the binaries: ${depends}"
# reelsmear links libjack for its headless client; its window loads the same library.
grep -q 'libjack' <<< "${depends}" || fail "Depends names no JACK library: ${depends}"
# reelsmear-render's manifest digests come from nettle.
grep -q 'libnettle' <<< "${depends}" || fail "Depends names no nettle library: ${depends}"

dpkg-deb -x "${deb}" "${scratch}/root"
root="${scratch}/root"
presets="${root}/usr/share/vst3/presets/Wexla/REELSMEAR"

for file in usr/lib/vst3/REELSMEAR.vst3/Contents/${processor}-linux/REELSMEAR.so \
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

lintianStatus=0
lintianReport="$(lintian -I --fail-on error "${deb}")" || lintianStatus=$?
echo "${lintianReport}"
[ "${lintianStatus}" -eq 0 ] || fail "lintian reports errors"

# Built with Debian's hardening flags: lintian, down to its informational tags, finds no
# hardening fault, and each binary carries what the flags leave behind (lintian does not look
# for the stack protector).
! grep -E '^[EWI]: [^ ]+: hardening-' <<< "${lintianReport}" || fail "lintian finds hardening faults"

for binary in usr/bin/reelsmear-render usr/lib/vst3/REELSMEAR.vst3/Contents/${processor}-linux/REELSMEAR.so \
              usr/lib/lv2/REELSMEAR.lv2/libREELSMEAR.so; do
    headers="$(readelf --program-headers --dynamic --wide "${root}/${binary}")"
    symbols="$(readelf --dyn-syms --wide "${root}/${binary}")"
    grep -q GNU_RELRO <<< "${headers}" || fail "/${binary}: no read-only relocations"
    grep -qE 'BIND_NOW|FLAGS_1.*\bNOW\b' <<< "${headers}" || fail "/${binary}: not bound at load time"
    grep -q ' __stack_chk_fail' <<< "${symbols}" || fail "/${binary}: no stack protector"
    grep -qE ' __[a-z_]+_chk(@|$)' <<< "${symbols}" || fail "/${binary}: no fortified calls"
done

# Every binary is built for the package's processor, as file names it.
case "${processor}" in
    x86_64)  machine="x86-64" ;;
    aarch64) machine="ARM aarch64" ;;
    *)       fail "no machine name known for the processor ${processor}" ;;
esac

for binary in usr/bin/reelsmear-render usr/bin/reelsmear usr/lib/lv2/REELSMEAR.lv2/libREELSMEAR.so \
              usr/lib/vst3/REELSMEAR.vst3/Contents/${processor}-linux/REELSMEAR.so; do
    file --brief "${root}/${binary}" | grep -q "ELF 64-bit LSB .*, ${machine}," || fail "/${binary} is not for ${processor}"
done

grep -qE 'FLAGS_1.*\bPIE\b' <<< "$(readelf --dynamic "${root}/usr/bin/reelsmear-render")" \
    || fail "reelsmear-render is not a position-independent executable"

# JUCE's modules are compiled in from Debian's juce-modules-source, whose source package and
# version the package must name (Built-Using takes source packages).
juceSource="$(dpkg-query --showformat='${source:Package} (= ${source:Version})' --show juce-modules-source)"
builtUsing="$(dpkg-deb -f "${deb}" Built-Using)"
[ "${builtUsing}" = "${juceSource}" ] || fail "Built-Using: ${builtUsing}, not ${juceSource}"

# Both manual pages: whatis can read their NAME line, groff has nothing to warn about, and each
# has the sections a reader looks for.
for page in reelsmear-render reelsmear; do
    manPage="${root}/usr/share/man/man1/${page}.1.gz"
    grep -qF ": \"${page} - " <<< "$(lexgrog "${manPage}")" || fail "lexgrog finds no NAME line for ${page} in ${page}.1"
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings --local-file "${manPage}" 2>&1 > /dev/null)"
    [ -z "${warnings}" ] || fail "man --warnings on ${page}.1: ${warnings}"
    headings="$(zcat "${manPage}" | sed -n 's/^\.SH "\{0,1\}\([^"]*\)"\{0,1\}$/\1/p')"
    for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES "EXIT STATUS" FILES ENVIRONMENT; do
        grep -qxF "${section}" <<< "${headings}" || fail "${page}.1 has no ${section} section"
    done
done

# The copyright file lists the shared libraries the binaries link, and the changelog names
# both programs the package installs.
for library in libmpg123 libjack nettle FLAC Vorbis; do
    grep -q "${library}" "${root}/usr/share/doc/reelsmear/copyright" || fail "the copyright file does not name ${library}"
done
zgrep -q 'reelsmear live program' "${root}/usr/share/doc/reelsmear/changelog.gz" || fail "the changelog does not name the live program"

# The copyright file: a stanza for each third-party part compiled into the binaries, and the
# text of every licence it names, there or in /usr/share/common-licenses. The parser prints
# "files PATTERN", "uses LICENCE" and "text LICENCE" lines.
copyright="$(awk '
    /^$/                  { paragraph = ""; field = ""; next }
    paragraph == ""       { paragraph = $1 }
    /^[A-Za-z-]+:/        { field = $1 }
    field == "Files:"     { for (i = ($1 == "Files:" ? 2 : 1); i <= NF; ++i) print "files " $i }
    paragraph == "Files:" && $1 == "License:" { print "uses " $2 }
    paragraph == "License:" && $1 == "License:" { licence = $2 }
    paragraph == "License:" && /^ / { print "text " licence }' "${root}/usr/share/doc/reelsmear/copyright")"

for part in 'usr/share/juce/modules/*' 'usr/share/juce/modules/juce_core/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK/base/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/pslextensions/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/LV2_SDK/lv2/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/LV2_SDK/serd/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/LV2_SDK/sord/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/LV2_SDK/sratom/*' \
            'usr/share/juce/modules/juce_audio_processors/format_types/LV2_SDK/lilv/*'; do
    grep -qxF "files ${part}" <<< "${copyright}" || fail "copyright has no stanza for ${part}"
done

for licence in $(sed -n 's/^uses //p' <<< "${copyright}" | sort -u); do
    grep -qxF "text ${licence}" <<< "${copyright}" || [ -f "/usr/share/common-licenses/${licence}" ] \
        || fail "copyright names the licence ${licence} without its text"
done

# The same settings through each unpacked bundle, the VST3 one from its factory preset file:
# with Warp 0 the tape runs without random drift, so both renders must match to the bit, the
# plug-in's tail included.
render=("${run[@]}" "${root}/usr/bin/reelsmear-render")
"${render[@]}" --plugin "${root}/usr/lib/vst3/REELSMEAR.vst3" --quiet --demo "${scratch}/vst3.wav" \
    --preset "${presets}/Dub Echo.vstpreset" --warp 0
"${render[@]}" --plugin "${root}/usr/lib/lv2/REELSMEAR.lv2" --quiet --demo "${scratch}/lv2.wav" \
    --warp 0 --stretch 750 --feedback 100
[ "$(stat -c %s "${scratch}/vst3.wav")" -gt 100000 ] || fail "the VST3 render is too short"
cmp "${scratch}/vst3.wav" "${scratch}/lv2.wav" || fail "the VST3 and LV2 renders differ"
"${render[@]}" --plugin "${root}/usr/lib/lv2/REELSMEAR.lv2" --quiet --demo "${scratch}/default.wav" --tail 2 --warp 0
! cmp -s "${scratch}/lv2.wav" "${scratch}/default.wav" || fail "the LV2 render ignored the settings"

# The unpacked tool on its own, as on a machine that never saw the build: an empty home and no
# --plugin, so that it has to find the bundle it came with, in ../lib/vst3 beside its bin/, and
# say so on standard error.
mkdir "${scratch}/home"
HOME="${scratch}/home" "${render[@]}" --demo "${scratch}/found.wav" --preset "${presets}/Dub Echo.vstpreset" --warp 0 \
    > "${scratch}/found.out" 2> "${scratch}/found.err" || fail "the tool without --plugin: $(cat "${scratch}/found.err")"
grep -qxF "reelsmear-render: plug-in ${root}/usr/lib/vst3/REELSMEAR.vst3" "${scratch}/found.err" \
    || fail "the tool did not load the unpacked bundle: $(cat "${scratch}/found.err")"
cmp "${scratch}/found.wav" "${scratch}/vst3.wav" || fail "the render without --plugin differs"

# Nothing installed may point into the tree that built it: the package is for other machines.
# The package lies in the build folder.
buildDir="$(cd "$(dirname "${deb}")" && pwd)"
if grep -rlF "${buildDir}" "${root}" || find "${root}" -name '*.gz' -exec zgrep -qF "${buildDir}" {} \; -print | grep .; then
    fail "installed files hold the build folder's path ${buildDir}"
fi
"${run[@]}" "${root}/usr/bin/reelsmear" --version | grep -qx 'reelsmear 1.0.0' || fail "the packaged reelsmear does not run"
echo "package checked: ${deb}"
