#!/usr/bin/env bash
# README command 1: installs the build dependencies, builds the plug-in in Release and installs
# the bundle where Linux VST3 hosts look for it.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"

vst3Dir="${HOME}/.vst3"
mkdir -p "${vst3Dir}"
rm -rf "${vst3Dir}/REELSMEAR.vst3"
cp -R build/release/REELSMEAR_artefacts/Release/VST3/REELSMEAR.vst3 "${vst3Dir}/"
echo "Installed ${vst3Dir}/REELSMEAR.vst3"
