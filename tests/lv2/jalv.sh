#!/usr/bin/env bash
# Runs the built bundle in Debian's jalv, against a JACK server of the test's own, and checks
# that the plug-in tells the host its parameters' values: right after start, when jalv asks
# for them with patch:Get, and after a preset. The values are read from the messages that
# jalv dumps (-d), with its generic UI (-g): jalv's console front end has no way to show them,
# as its `controls` command prints the first port's value for every patch parameter.
set -euo pipefail

# jalv's generic UI needs a display.
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

bundle="$(cd "$1" && pwd)"
uri="urn:wexla:reelsmear"
scratch="$(mktemp -d)"
# One name for every run: JACK keeps a machine-wide table of eight server entries and reclaims
# the entry of a server that died unregistered only for a server of the same name.
server="reelsmear-test-jalv"
jackPid=""
jalvPid=""

stop() {
    if [ -n "$1" ]; then
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
}

cleanup() {
    stop "${jalvPid}"
    stop "${jackPid}"
    rm -rf "${scratch}"
}
trap cleanup EXIT

fail() { echo "$*"; exit 1; }

export JACK_DEFAULT_SERVER="${server}"
jackd -n "${server}" --no-realtime -d dummy -r 48000 -p 256 > "${scratch}/jackd.log" 2>&1 &
jackPid=$!
jack_wait --wait --timeout 30 > /dev/null 2>&1 || { cat "${scratch}/jackd.log"; fail "the JACK server did not start"; }

# The last value that the plug-in sent for each parameter, one NAME=VALUE line each, by name.
reportedValues() {
    awk '/^## Plugin => UI/ { fromPlugin = 1; next }
         /^## /             { fromPlugin = 0; next }
         fromPlugin && /patch:property/ { property = $2; sub(/^<.*:/, "", property); sub(/>$/, "", property) }
         fromPlugin && /patch:value/    { value = $2; gsub(/"|\^\^.*$/, "", value); last[property] = value }
         END { for (p in last) print p "=" last[p] }' "${scratch}/jalv.log" | sort
}

# expectValues EXPECTED [jalv options]: runs jalv until the plug-in has reported the expected
# values (or jalv has ended, or a generous bound of 30 s has passed), then stops it and compares.
expectValues() {
    local expected="$1"
    shift
    HOME="${scratch}" LV2_PATH="$(dirname "${bundle}")" stdbuf -oL \
        jalv.gtk3 -g -d --jack-name "${server}-jalv" "$@" "${uri}" > "${scratch}/jalv.log" 2>&1 &
    jalvPid=$!
    local giveUp=$((SECONDS + 30))

    while [ "$(reportedValues)" != "${expected}" ] && [ "${SECONDS}" -lt "${giveUp}" ]; do
        kill -0 "${jalvPid}" 2>/dev/null || break
        sleep 0.2
    done

    stop "${jalvPid}"
    jalvPid=""

    if [ "$(reportedValues)" != "${expected}" ]; then
        cat "${scratch}/jalv.log"
        echo "jalv $* was told"; reportedValues; echo "instead of"; echo "${expected}"
        exit 1
    fi

    echo "jalv ${*:-without options} shows: $(reportedValues | tr '\n' ' ')"
}

# The plug-in's defaults, which jalv knows only from what the plug-in tells it.
expectValues "$(printf '%s\n' FEEDBACK=40.0 STRETCH=300.0 WARP=25.0)"
expectValues "$(printf '%s\n' FEEDBACK=100.0 STRETCH=750.0 WARP=20.0)" -p "${uri}:preset:dub-echo"
