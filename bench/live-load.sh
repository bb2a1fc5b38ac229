#!/usr/bin/env bash
# Measures reelsmear --headless in a running JACK graph at periods of 64 and 256 frames: the
# server's DSP load with and without it (the difference is its process callback's share of each
# period) and the xruns the dummy server reports. Each server has a name of its own and is
# stopped by its process id. Usage: bench/live-load.sh [SECONDS per measurement, default 120]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-120}"
build=build/release
app="${build}/tools/live/ReelsmearLive_artefacts/Release/Standalone/reelsmear"
meter="${build}/bench/reelsmear-live-load"

for period in 64 256; do
    export JACK_DEFAULT_SERVER="reelsmear-load-$$-${period}"
    jackd -n "${JACK_DEFAULT_SERVER}" --no-realtime -d dummy -r 48000 -p "${period}" > /dev/null 2>&1 &
    server=$!
    sleep 2
    "${meter}" "$(( seconds / 4 + 1 ))"
    "${app}" --headless --warp 25 --stretch 300 --feedback 40 > /dev/null &
    live=$!
    sleep 2
    "${meter}" "${seconds}"
    kill -TERM "${live}" && wait "${live}"
    kill -TERM "${server}" && wait "${server}" || true
done
