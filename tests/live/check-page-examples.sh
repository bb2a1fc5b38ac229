#!/usr/bin/env bash
# Every example of `man reelsmear`, as a reader runs it after README command 1: installs for the
# scratch home the test runs in (tools/install-user.sh), reads the examples out of the installed
# page, and runs each against a JACK server with the dummy backend started for it (under the name
# the example gives, if it gives one). Each line runs as a user types it: a program that plays
# (reelsmear, or a line ending in "&") until it has started, every other line to its end with
# status 0; then SIGTERM ends the players, each with status 0. The FILES section names both
# places of the presets.
# Usage: check-page-examples.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
case "${HOME}" in
    /root|/home/*) echo "check-page-examples.sh installs into HOME: run it through tests/scratch-home.sh"; exit 1 ;;
esac

source="$1" build="$2"
startSeconds=60
work="$(mktemp -d)"
servers=()
trap 'for p in "${servers[@]}"; do kill -KILL "${p}" 2> /dev/null; done; rm -rf "${work}"' EXIT
failures=0

fault() {
    echo "FAILED: $1"
    [ -z "${2:-}" ] || sed 's/^/    /' <<< "$2"
    failures=$((failures + 1))
}

output="$("${source}/tools/install-user.sh" "${build}" 2>&1)" || { fault "the install failed" "${output}"; exit 1; }
export PATH="${HOME}/.local/bin:${PATH}" JACK_NO_START_SERVER=1
page="$(zcat "${HOME}/.local/share/man/man1/reelsmear.1.gz")"

# The page's source in one section, with roff's escapes for "-" and "\" undone.
section() { awk -v name="$1" '/^\.SH /{ inside = ($2 == name) } inside' <<< "${page}" | sed -e 's/\\-/-/g' -e 's/\\e/\\/g'; }

files="$(section FILES)"
for presets in "~/.vst3/presets/Wexla/REELSMEAR/" "/usr/share/vst3/presets/Wexla/REELSMEAR/"; do
    [[ "${files}" == *"${presets}"* ]] || fault "FILES does not name ${presets}" "${files}"
done

# Each .nf/.fi block of EXAMPLES into a file of its own, with continued lines joined.
section EXAMPLES | awk -v dir="${work}" '/^\.nf/{ n++; inside = 1; next } /^\.fi/{ inside = 0 } inside{ print > (dir "/example-" n) }'
examples=("${work}"/example-*)
[ -e "${examples[0]}" ] || { fault "no examples found in the page" "${page}"; exit 1; }

serverUp() { JACK_DEFAULT_SERVER="$1" jack_lsp > /dev/null 2>&1; }

startServer() {
    jackd -n "$1" --no-realtime -d dummy -r 48000 -p 256 > "${work}/jackd-$1.log" 2>&1 &
    servers+=($!)

    for ((i = 0; i < startSeconds * 10; i++)); do
        serverUp "$1" && return 0
        sleep 0.1
    done

    fault "jackd -n $1 did not start" "$(cat "${work}/jackd-$1.log")"
    return 1
}

stopServers() {
    for p in "${servers[@]}"; do kill -TERM "${p}" 2> /dev/null; wait "${p}" 2> /dev/null; done
    servers=()
}

# Whether a player has started: the headless client prints its settings once connected, the
# window's JACK client shows its ports.
started() {
    local log="$1" line="$2" server="$3"

    if [[ "${line}" == *--headless* ]]; then
        grep -q '^settings:' "${log}"
    else
        JACK_DEFAULT_SERVER="${server}" jack_lsp 2> /dev/null | grep -q '^REELSMEAR:'
    fi
}

# Starts a player and waits until it has started (and is kept, to be stopped), or has ended.
startPlayer() {
    local line="$1" server="$2" log="${work}/player-${RANDOM}.log" pid
    bash -c "${line}" > "${log}" 2>&1 < /dev/null &
    pid=$!

    for ((i = 0; i < startSeconds * 10; i++)); do
        if started "${log}" "${line}" "${server}"; then
            players+=("${pid}") playerLines+=("${line}") playerLogs+=("${log}")
            return 0
        fi

        kill -0 "${pid}" 2> /dev/null || break
        sleep 0.1
    done

    kill -TERM "${pid}" 2> /dev/null
    wait "${pid}"
    fault "${line}: did not start" "$(cat "${log}")"
}

runExample() {
    local example="$1" server line status players=() playerLines=() playerLogs=()
    # The server the example names, else the default server's stand-in for this run.
    server="$(grep -o 'JACK_DEFAULT_SERVER=[^ ]*' "${example}" | head -n1 | cut -d= -f2)"
    export JACK_DEFAULT_SERVER="${server:-reelsmear-page-$$}"
    startServer "${JACK_DEFAULT_SERVER}" || return

    while IFS= read -r line; do
        [ -n "${line}" ] || continue

        if [[ "${line}" == *"&" ]] || [[ "${line}" =~ ^([A-Z_]+=[^ ]+ )*reelsmear( |$) ]]; then
            startPlayer "${line%&}" "${JACK_DEFAULT_SERVER}"
        elif ! output="$(bash -c "${line}" 2>&1 < /dev/null)"; then
            fault "${line}: failed" "${output}"
        fi
    done < <(sed -e ':join' -e '/\\$/N; s/\\\n//; t join' "${example}")

    for i in "${!players[@]}"; do
        kill -TERM "${players[i]}" 2> /dev/null
        wait "${players[i]}"
        status=$?
        [ "${status}" = 0 ] || fault "${playerLines[i]}: status ${status} after SIGTERM" "$(cat "${playerLogs[i]}")"
    done

    stopServers
}

for example in "${examples[@]}"; do
    echo "example: $(head -n1 "${example}")"
    runExample "${example}"
done

[ "${failures}" = 0 ] || { echo "${failures} checks failed"; exit 1; }
echo "${#examples[@]} examples ran"
