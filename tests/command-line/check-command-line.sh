#!/usr/bin/env bash
# The two programs' command lines as a script or a shell user meets them: exit statuses (0 done;
# 1 a file failed or an error while running; 2 a wrong command line or a refused file that it
# names, before any audio), "--" ending the options, on/off options given twice, -h and -q,
# --version from the project's version, and a float input written to FLAC as 24-bit.
# Usage: check-command-line.sh RENDER_TOOL VST3_BUNDLE LV2_BUNDLE LIVE_PROGRAM VERSION
set -uo pipefail
tool="$1" vst3="$2" lv2="$3" live="$4" version="$5"

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
cd "${work}"
failures=0

render() { "${tool}" --plugin "${vst3}" "$@"; }

fault() {
    echo "FAILED: $1"
    [ -z "${2:-}" ] || sed 's/^/    /' <<< "$2"
    failures=$((failures + 1))
}

# expect STATUS TEXT COMMAND...: the command exits with STATUS and says TEXT. A refusal (2) is one
# line (besides the line naming the bundle loaded) and leaves the folder as it was.
expect() {
    local status="$1" text="$2" output actual=0 before
    shift 2
    before="$(find . | sort)"
    output="$("$@" 2>&1 < /dev/null)" || actual=$?
    lastOutput="${output}"

    if [ "${actual}" != "${status}" ] || [[ "${output}" != *"${text}"* ]]; then
        fault "$* exited with ${actual}, not ${status} with '${text}':" "${output}"
    elif [ "${status}" = 2 ]; then
        [ "$(grep -cv '^reelsmear-render: plug-in ' <<< "${output}")" = 1 ] || fault "$*: more than one line" "${output}"
        [ "$(find . | sort)" = "${before}" ] || fault "$*: the folder changed"
    fi
}

# The bit depth that file(1) reads from a FLAC file's header.
flacBits() { file -b "$1" | grep -oE '[0-9]+ bit,' | tr -d ,; }

# Inputs: a 32-bit float WAV (the demo clip), a damaged one, a file that exists, control files.
expect 0 "" render --quiet --demo in.wav --bits 32
cp in.wav ./-take.wav
mkdir sub && cp in.wav sub/in.wav
echo "RIFF? not at all" > junk.wav
echo "keep me" > exists.wav
echo "VST3 but nothing after it" > junk.vstpreset
echo "0.5 Warp lots" > automation.txt

# Everything done: 0.
expect 0 "wrote" render -- -take.wav dash.wav
[ -s dash.wav ] || fault "-- -take.wav dash.wav wrote no dash.wav"
expect 0 "" render --quiet --quiet --force --force in.wav dash.wav
[ -z "${lastOutput}" ] || fault "--quiet given twice is not quiet" "${lastOutput}"
expect 0 "" render -q in.wav short.wav
[ -z "${lastOutput}" ] || fault "-q is not quiet" "${lastOutput}"
expect 0 "" render --skip-existing --skip-existing in.wav --out-dir batch
expect 0 "Exit status:" "${tool}" -h
[[ "${lastOutput}" == *"-h, --help"*"--version"*"prints the version"*"-q, --quiet"*"  2 "* ]] \
    || fault "-h lists no -h, --version, -q or exit status 2" "${lastOutput}"
expect 0 "reelsmear-render ${version}" "${tool}" --version

# After "--", a name is a file, whatever it looks like: no demo is rendered.
expect 1 "no such file" render -- --demo demo.wav
[ ! -e demo.wav ] || fault "-- --demo demo.wav rendered the demo"

# A wrong command line, or a file it names that is refused, before any audio: 2.
bare=0
bareOutput="$("${tool}" 2>&1 < /dev/null)" || bare=$?
[ "${bare}" = 2 ] && [[ "${bareOutput}" == *"Try --help."* ]] || fault "no arguments exited with ${bare}" "${bareOutput}"
expect 2 "unknown option --shiny" render in.wav out.wav --shiny
expect 2 "--seed is given more than once" render in.wav out.wav --seed 1 --seed 2
expect 2 "--warp expects a number, not 'lots'" render in.wav out.wav --warp lots
expect 2 "--stretch 5 is outside its range" render in.wav out.wav --stretch 5
expect 2 "contradict each other" render in.wav --out-dir outs --skip-existing --force
expect 2 "expected an input and an output file" render in.wav
expect 2 "not a VST3 preset file" render in.wav out.wav --preset junk.vstpreset
expect 2 "cannot read the preset" render in.wav out.wav --preset missing.vstpreset
expect 2 "automation.txt:1: " render in.wav out.wav --automate automation.txt
expect 2 "must end in .csv or .jsonl" render in.wav --out-dir outs --manifest list.txt
expect 2 "would both be rendered into" render in.wav sub/in.wav --out-dir outs
expect 2 "exists.wav exists; add --force" render in.wav exists.wav
expect 2 "batch/in.wav exists; add --force" render in.wav --out-dir batch
expect 2 "cannot write 32-bit float FLAC; use --bits 16 or --bits 24" render in.wav out.flac --bits 32
expect 2 "--seed needs the VST3 bundle" "${tool}" --plugin "${lv2}" in.wav out.wav --seed 7

# A file that fails, or an error while running: 1.
expect 1 "missing.wav: no such file" render missing.wav out.wav
expect 1 "not a valid WAV" render junk.wav out.wav
expect 1 "no such bundle" "${tool}" --plugin nowhere.vst3 in.wav out.wav
expect 1 "1 of 2 files failed" render in.wav junk.wav --out-dir failing

# A float input into FLAC, which holds no float samples: 24-bit, with a note that --quiet silences;
# --bits still decides when given.
expect 0 "note: in.wav: writing 24-bit FLAC" render in.wav float.flac
[ "$(flacBits float.flac)" = "24 bit" ] || fault "float.flac: $(file -b float.flac)"
expect 0 "" render --quiet in.wav quiet.flac
[ -z "${lastOutput}" ] || fault "--quiet did not silence the note" "${lastOutput}"
[ "$(flacBits quiet.flac)" = "24 bit" ] || fault "quiet.flac: $(file -b quiet.flac)"
expect 0 "" render --bits 16 in.wav sixteen.flac
[[ "${lastOutput}" != *"note:"* ]] || fault "--bits 16 gave a note" "${lastOutput}"
[ "$(flacBits sixteen.flac)" = "16 bit" ] || fault "sixteen.flac: $(file -b sixteen.flac)"
expect 0 "note: in.wav: writing 24-bit FLAC" render in.wav --out-dir flacs --format flac
[ "$(flacBits flacs/in.flac)" = "24 bit" ] || fault "flacs/in.flac: $(file -b flacs/in.flac)"

# The live program: its own refusals are 2, a missing server 1.
expect 2 "unknown option '--shiny'" "${live}" --shiny
expect 2 "work with --headless only" "${live}" --warp 5
expect 2 "unexpected argument '--headless'" "${live}" -- --headless
expect 2 "junk.vstpreset" env JACK_DEFAULT_SERVER=reelsmear-none "${live}" --headless --preset junk.vstpreset
# A value out of range, or given twice, is refused by both programs in the same words.
for values in "--warp 500" "--stretch 5" "--feedback -1" "--feedback 1 --feedback 2"; do
    expect 2 "reelsmear-render: ${values%% *} " render in.wav out.wav ${values}
    words="$(grep -v '^reelsmear-render: plug-in ' <<< "${lastOutput}")"
    expect 2 "reelsmear: ${words#reelsmear-render: }" env JACK_DEFAULT_SERVER=reelsmear-none "${live}" --headless ${values}
done
expect 1 "" env JACK_DEFAULT_SERVER=reelsmear-none "${live}" --headless
expect 0 "Exit status:" "${live}" -h
[[ "${lastOutput}" == *"-h, --help"*"  2 "* ]] || fault "reelsmear -h lists no -h or exit status 2" "${lastOutput}"
expect 0 "reelsmear ${version}" "${live}" --version

[ "${failures}" = 0 ] || { echo "${failures} checks failed"; exit 1; }
