#!/usr/bin/env bash
# README command 1: builds the plug-in and its tools in Release (tools/build.sh), installs them
# for this user (tools/install-user.sh: the VST3 and LV2 bundles, the factory presets, the live
# program reelsmear and the render tool reelsmear-render with their manual pages and the desktop
# entry), and renders the built-in demo clip through the installed bundle into a WAV file and a
# plot. Run again, it rebuilds what changed and installs over the earlier install.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh
tools/install-user.sh build/release

demoDir="$(pwd)/build/release/demo"
mkdir -p "${demoDir}"
"${HOME}/.local/bin/reelsmear-render" --plugin "${HOME}/.vst3/REELSMEAR.vst3" --quiet --force \
    --demo "${demoDir}/reelsmear-demo.wav" --plot "${demoDir}/reelsmear-demo.png"
echo "Rendered the demo clip through the installed plug-in:"
echo "  ${demoDir}/reelsmear-demo.wav"
echo "  ${demoDir}/reelsmear-demo.png"
