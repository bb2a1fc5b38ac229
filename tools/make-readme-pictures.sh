#!/usr/bin/env bash
# Redraws the pictures that README.md shows, with the render tool on the built bundle: the plot
# of the demo clip at the default settings, a Stretch slide automated over it, and the plug-in's
# editor (under Xvfb, as it needs a display). Run after README command 1 has built everything.
set -euo pipefail
cd "$(dirname "$0")/.."

render=build/release/tools/render/reelsmear-render
bundle=build/release/REELSMEAR_artefacts/Release/VST3/REELSMEAR.vst3
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

mkdir -p docs
"${render}" --plugin "${bundle}" --quiet --force --demo "${scratch}/demo.wav" --plot docs/demo-plot.png
"${render}" --plugin "${bundle}" --quiet --force --demo "${scratch}/slide.wav" --tail 3 \
    --automate docs/stretch-slide.txt --automate-ramp --plot docs/stretch-slide.png
xvfb-run -a -s "-screen 0 1280x1024x24" \
    "${render}" --plugin "${bundle}" --quiet --force --snapshot docs/editor-snapshot.png
echo "Wrote docs/demo-plot.png, docs/stretch-slide.png and docs/editor-snapshot.png"
