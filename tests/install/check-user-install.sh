#!/usr/bin/env bash
# README command 1's install step (tools/install-user.sh) into the scratch home that the test
# runs in: what it installs and where, the PATH line it prints when ~/.local/bin is missing from
# the PATH (and that line's fix), the programs and their manual pages found through that PATH
# entry, the installed render tool finding the installed bundle, every example of its manual
# page run as written, and a second install over the first that keeps the user's own presets.
# Usage: check-user-install.sh SOURCE_DIR BUILD_DIR VERSION
set -uo pipefail
source="$1" build="$2" version="$3"
failures=0

fault() {
    echo "FAILED: $1"
    [ -z "${2:-}" ] || sed 's/^/    /' <<< "$2"
    failures=$((failures + 1))
}

case "${HOME}" in
    /root|/home/*) echo "check-user-install.sh installs into HOME: run it through tests/scratch-home.sh"; exit 1 ;;
esac

bin="${HOME}/.local/bin"
basePath="$(tr ':' '\n' <<< "${PATH}" | grep -vx "${bin}" | paste -sd:)"

# A first install, with ~/.local/bin off the PATH: one line says so, the next fixes it.
output="$(PATH="${basePath}" "${source}/tools/install-user.sh" "${build}" 2>&1)" || fault "the install failed" "${output}"
hint="$(grep -A1 "^${bin} is not on your PATH" <<< "${output}")"
[ "$(wc -l <<< "${hint}")" = 2 ] || fault "no PATH line and its fix" "${output}"
fix="$(tail -n1 <<< "${hint}" | sed 's/^ *//')"
(cd "${HOME}" && PATH="${basePath}" bash -c "${fix}") || fault "the fix line failed: ${fix}"
found="$(env -i HOME="${HOME}" PATH="${basePath}" bash -lc 'command -v reelsmear-render')"
[ "${found}" = "${bin}/reelsmear-render" ] || fault "after the fix line, a login shell finds '${found}'"

for f in .vst3/REELSMEAR.vst3 .lv2/REELSMEAR.lv2/manifest.ttl .vst3/presets/Wexla/REELSMEAR \
         .local/bin/reelsmear .local/bin/reelsmear-render \
         .local/share/man/man1/reelsmear.1.gz .local/share/man/man1/reelsmear-render.1.gz \
         .local/share/applications/reelsmear.desktop .local/share/icons/hicolor/scalable/apps/reelsmear.svg; do
    [ -e "${HOME}/${f}" ] || fault "~/${f} is not installed"
done

# With ~/.local/bin on the PATH, as Debian's login gives it: the programs, their versions and
# their manual pages, each with its EXIT STATUS section and that list not again inside OPTIONS.
export PATH="${bin}:${basePath}"
[ "$(reelsmear-render --version)" = "reelsmear-render ${version}" ] || fault "reelsmear-render --version: $(reelsmear-render --version)"
[ "$(reelsmear --version)" = "reelsmear ${version}" ] || fault "reelsmear --version: $(reelsmear --version)"

for program in reelsmear reelsmear-render; do
    page="$(man -w "${program}" 2>&1)"
    [ "${page}" = "${HOME}/.local/share/man/man1/${program}.1.gz" ] || fault "man -w ${program} finds ${page}"
    text="$(MANWIDTH=100 man -P cat "${program}" 2>&1)"
    exitSection="$(sed -n '/^EXIT STATUS/,/^[A-Z]/p' <<< "${text}")"
    [[ "${exitSection}" == *"0"*"1"*"2"* ]] || fault "man ${program} has no EXIT STATUS section with 0, 1 and 2" "${text}"
    optionsSection="$(sed -n '/^OPTIONS/,/^[A-Z]/p' <<< "${text}")"
    [[ "${optionsSection}" == *"  --"* && "${optionsSection}" != *"Exit status"* ]] \
        || fault "man ${program} has no OPTIONS, or repeats the exit statuses there" "${optionsSection}"
done

# The installed tool finds the installed bundle by itself.
demo="$(mktemp -d)"
output="$(reelsmear-render --demo "${demo}/demo.wav" 2>&1)" || fault "the installed render tool failed" "${output}"
grep -qx "reelsmear-render: plug-in ${HOME}/.vst3/REELSMEAR.vst3" <<< "${output}" \
    || fault "the installed render tool did not load the installed bundle" "${output}"
rm -rf "${demo}"

# Every example of man reelsmear-render, read from the page's source as man shows it, runs as
# typed after this install, each in a fresh folder of stand-ins for the files the examples name.
manualExamples() { # H2M: the text of each .nf/.fi block of its EXAMPLES, NUL-separated
    sed -n '/^\[EXAMPLES\]$/,/^\[[A-Z ]*\]$/p' "$1" \
        | awk '/^\.nf$/ { text = ""; inside = 1; next } /^\.fi$/ { printf "%s%c", text, 0; inside = 0; next }
               inside { text = text $0 "\n" }' \
        | sed -e 's/\\-/-/g' -e 's/\\e/\\/g'
}
page="${source}/cmake/man/reelsmear-render.h2m"
standIns="$(mktemp -d)"
(cd "${standIns}" && mkdir -p library/live \
    && sox -n -r 48000 -c 2 -b 16 guitar.wav synth 0.4 pluck 220 gain -6 \
    && sox -n -r 44100 -c 1 -b 24 vocal.aiff synth 0.4 sine 330 \
    && sox -n -r 48000 -c 2 -b 24 take.flac synth 0.4 sine 440 \
    && sox -n -r 48000 -c 1 -b 16 library/one.wav synth 0.3 sine 220 \
    && sox -n -r 44100 -c 2 -b 24 library/live/two.flac synth 0.3 sine 660) || fault "sox made no stand-in files"
ran=0
while IFS= read -r -d '' example; do
    ran=$((ran + 1))
    folder="$(mktemp -d)"
    cp -r "${standIns}/." "${folder}"
    output="$(cd "${folder}" && bash -eo pipefail -c "${example}" 2>&1 < /dev/null)" \
        || fault "man reelsmear-render's example ${ran} failed after the install:"$'\n'"${example}" "${output}"
    rm -rf "${folder}"
done < <(manualExamples "${page}")
[ "${ran}" -gt 0 ] && [ "${ran}" = "$(sed -n '/^\[EXAMPLES\]$/,/^\[[A-Z ]*\]$/p' "${page}" | grep -cx '\.nf')" ] \
    || fault "read ${ran} examples from ${page}"
rm -rf "${standIns}"

# The installed Python module, for Debian's python3, finds the installed bundle by itself.
if grep -q '"python"' "${build}/python/cmake_install.cmake" 2> /dev/null; then
    shape="$(cd "${HOME}" && env -u PYTHONPATH /usr/bin/python3 -c \
        "import reelsmear, numpy as np; print(reelsmear.Effect(seed=1).process(np.zeros(48000, np.float32), 48000).shape)" 2>&1)"
    [ "${shape}" = "(144000,)" ] || fault "the installed Python module did not render" "${shape}"
    [ -e "$(/usr/bin/python3 -m site --user-site)/reelsmear.pyi" ] || fault "the Python module's type stub is not installed"
fi

# Again, over the first install: the bundles are replaced whole, the user's own preset stays,
# and no PATH line now.
echo "mine" > "${HOME}/.vst3/presets/Wexla/REELSMEAR/Mine.vstpreset"
echo "stale" > "${HOME}/.lv2/REELSMEAR.lv2/stale.ttl"
output="$("${source}/tools/install-user.sh" "${build}" 2>&1)" || fault "the second install failed" "${output}"
[[ "${output}" != *"not on your PATH"* ]] || fault "a PATH line with ~/.local/bin on the PATH" "${output}"
[ ! -e "${HOME}/.lv2/REELSMEAR.lv2/stale.ttl" ] || fault "the second install left the old bundle's files"
[ "$(cat "${HOME}/.vst3/presets/Wexla/REELSMEAR/Mine.vstpreset")" = mine ] || fault "the user's own preset is gone"

[ "${failures}" = 0 ] || { echo "${failures} checks failed"; exit 1; }
