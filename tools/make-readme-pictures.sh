#!/usr/bin/env bash
# Redraws the pictures that docs/render.md and docs/live.md show, with the render tool on the built
# bundle: the plot of the demo clip at the default settings, a Stretch slide automated over it, and
# the plug-in's editor (under Xvfb, as it needs a display), and the live program's window playing
# through a dummy JACK server of its own. Run after README command 1 has built everything.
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

# The window as a first run shows it: a home of its own, so no saved knobs or device apply.
live=build/release/tools/live/ReelsmearLive_artefacts/Release/Standalone/reelsmear
export JACK_DEFAULT_SERVER="reelsmear-pictures-$$"
jackd -n "${JACK_DEFAULT_SERVER}" --no-realtime -d dummy -r 48000 -p 256 > /dev/null 2>&1 &
server=$!
sleep 2
mkdir -p "${scratch}/home"
HOME="${scratch}/home" xvfb-run -a -s "-screen 0 1280x1024x24" "${live}" --snapshot docs/live-window.png
kill -TERM "${server}"
wait "${server}" || true
echo "Wrote docs/demo-plot.png, docs/stretch-slide.png, docs/editor-snapshot.png and docs/live-window.png"
