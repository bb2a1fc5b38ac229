#!/usr/bin/env bash
# README command 1: installs the build dependencies, builds the plug-in and its tools in Release,
# installs the bundle and the factory presets where Linux VST3 hosts look for them, and renders
# the built-in demo clip through the installed bundle into a WAV file and a plot.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"

render=build/release/tools/render/reelsmear-render
vst3Dir="${HOME}/.vst3"
bundle="${vst3Dir}/REELSMEAR.vst3"
mkdir -p "${vst3Dir}"
rm -rf "${bundle}"
cp -R build/release/REELSMEAR_artefacts/Release/VST3/REELSMEAR.vst3 "${vst3Dir}/"
echo "Installed ${bundle}"

# Factory presets, written by the plug-in itself through the render tool.
presetDir="${vst3Dir}/presets/Wexla/REELSMEAR"
mkdir -p "${presetDir}"
while IFS='|' read -r name warp stretch feedback; do
    "${render}" --plugin "${bundle}" --quiet --force --save-preset "${presetDir}/${name}.vstpreset" \
        --warp "${warp}" --stretch "${stretch}" --feedback "${feedback}"
done <<'PRESETS'
Slapback|5|95|10
Default|25|300|40
Wide Warble|100|420|45
Dub Echo|20|750|100
Runaway|35|380|120
PRESETS
echo "Installed the factory presets in ${presetDir}"

demoDir="$(pwd)/build/release/demo"
mkdir -p "${demoDir}"
"${render}" --plugin "${bundle}" --quiet --force \
    --demo "${demoDir}/reelsmear-demo.wav" --plot "${demoDir}/reelsmear-demo.png"
echo "Rendered the demo clip through the installed plug-in:"
echo "  ${demoDir}/reelsmear-demo.wav"
echo "  ${demoDir}/reelsmear-demo.png"
