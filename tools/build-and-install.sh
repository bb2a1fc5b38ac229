#!/usr/bin/env bash
# README command 1: installs the build dependencies, builds the plug-in and its tools in Release,
# installs the VST3 and LV2 bundles and the factory presets where a user's hosts look for them,
# installs the live program reelsmear with its desktop entry,
# and renders the built-in demo clip through the installed bundle into a WAV file and a plot.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"

render=build/release/tools/render/reelsmear-render

# The package's own install rules, into a scratch prefix; from there each piece goes where the
# user's VST3 and LV2 hosts look for it.
stage="$(mktemp -d)"
trap 'rm -rf "${stage}"' EXIT
cmake --install build/release --prefix "${stage}" > /dev/null

installBundle() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
    echo "Installed $2"
}

bundle="${HOME}/.vst3/REELSMEAR.vst3"
installBundle "${stage}/lib/vst3/REELSMEAR.vst3" "${bundle}"
installBundle "${stage}/lib/lv2/REELSMEAR.lv2" "${HOME}/.lv2/REELSMEAR.lv2"

# Factory presets, written by the plug-in itself during the build; the user's own presets beside
# them stay.
presetDir="${HOME}/.vst3/presets/Wexla/REELSMEAR"
mkdir -p "${presetDir}"
cp "${stage}/share/vst3/presets/Wexla/REELSMEAR/"*.vstpreset "${presetDir}/"
echo "Installed the factory presets in ${presetDir}"

# The live program for this user: on the PATH that Debian gives ~/.local/bin at login, with a
# desktop entry (pointing at it by its full path, whatever the PATH) and the icon.
install -D -m 755 "${stage}/bin/reelsmear" "${HOME}/.local/bin/reelsmear"
install -D -m 644 "${stage}/share/icons/hicolor/scalable/apps/reelsmear.svg" \
    "${HOME}/.local/share/icons/hicolor/scalable/apps/reelsmear.svg"
mkdir -p "${HOME}/.local/share/applications"
sed "s|^Exec=reelsmear\$|Exec=${HOME}/.local/bin/reelsmear|" "${stage}/share/applications/reelsmear.desktop" \
    > "${HOME}/.local/share/applications/reelsmear.desktop"
echo "Installed ${HOME}/.local/bin/reelsmear and its desktop entry"

demoDir="$(pwd)/build/release/demo"
mkdir -p "${demoDir}"
"${render}" --plugin "${bundle}" --quiet --force \
    --demo "${demoDir}/reelsmear-demo.wav" --plot "${demoDir}/reelsmear-demo.png"
echo "Rendered the demo clip through the installed plug-in:"
echo "  ${demoDir}/reelsmear-demo.wav"
echo "  ${demoDir}/reelsmear-demo.png"
