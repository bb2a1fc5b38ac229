#!/usr/bin/env bash
# The two programs' command lines as a script or a shell user meets them: exit statuses (0 done;
# 1 a file failed or an error while running; 2 a wrong command line or a refused file that it
# names, before any audio), "--" ending the options, on/off options given twice, -h and -q,
# --version from the project's version; formats: a 32-bit input written to FLAC or AIFF as 24-bit
# and a 32-bit integer one to WAV as float, each with its note, --quality only for Ogg, and float
# WAV files and streams that sox reads without a warning; a batch's notes and manifest numbers as
# a single render's; the settings line alike through either bundle.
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
expect 0 "reelsmear-render: note: in.wav: writing 24-bit FLAC" render in.wav --out-dir flacs --format flac
[ "$(flacBits flacs/in.flac)" = "24 bit" ] || fault "flacs/in.flac: $(file -b flacs/in.flac)"

# A 32-bit integer input: written as float where the format holds it, else as 24-bit, and the
# note says so without calling the input float.
sox -n -r 48000 -c 2 -b 32 -e signed-integer int32.wav synth 0.3 sine 440 gain -6
for c in "int32.wav float.wav:writing 32-bit float WAV: the tool writes 32-bit samples only as float" \
         "int32.wav int24.aiff:writing 24-bit AIFF: the tool writes 32-bit samples only as float" \
         "int32.wav int24.flac:writing 24-bit FLAC: the tool writes 32-bit samples only as float"; do
    files="${c%%:*}"
    expect 0 "reelsmear-render: note: int32.wav: ${c#*:}" render ${files}
    [[ "${lastOutput}" != *"holds no 32-bit float"* ]] || fault "${files}: an integer input called float" "${lastOutput}"
done
[ "$(soxi -e float.wav)" = "Floating Point PCM" ] || fault "float.wav: $(soxi -e float.wav)"
[ "$(soxi -b int24.aiff)" = 24 ] || fault "int24.aiff: $(soxi -b int24.aiff) bits"
expect 0 "note: standard input: writing 32-bit float WAV stream" sh -c "'${tool}' --plugin '${vst3}' - - < int32.wav > int32-stream.wav"
expect 2 "cannot write 32-bit float AIFF; use --bits 16 or --bits 24" render in.wav out.aiff --bits 32

# --quality sizes Ogg Vorbis alone: refused for any other output, single or batch, before any audio.
expect 2 "--quality is for Ogg Vorbis outputs, and this run writes out.wav" render in.wav out.wav --quality 6
expect 2 "--quality is for Ogg Vorbis outputs, and this run writes a WAV stream" render in.wav - --quality 6
expect 2 "--quality is for Ogg Vorbis outputs, and this run writes demo.flac" render --demo demo.flac --quality 6
expect 2 "--quality is for Ogg Vorbis outputs" render in.wav --out-dir qualities --quality 6
expect 2 "--quality is for Ogg Vorbis outputs" render in.wav --out-dir qualities --format flac --quality 6
expect 0 "" render -q in.wav --out-dir qualities --format ogg --quality 2
[ -s qualities/in.ogg ] || fault "--format ogg --quality 2 wrote no qualities/in.ogg"

# Float WAV files and streams: an 18-byte format chunk with cbSize 0, which sox reads without a
# warning. The stream from a file has its sizes; one from standard input ends "to the end".
fmtField() { # FILE OFFSET-IN-CHUNK BYTES: a field of the first format chunk, little-endian
    local at
    at="$(grep -obUaP 'fmt ' "$1" | head -n 1 | cut -d: -f1)"
    od -An -tu"$3" -j $((at + $2)) -N "$3" "$1" | tr -d ' '
}
render -q in.wav - > stream.wav
for f in in.wav dash.wav stream.wav; do
    [ "$(fmtField "${f}" 4 4)" = 18 ] && [ "$(fmtField "${f}" 24 2)" = 0 ] \
        || fault "${f}: a float format chunk of $(fmtField "${f}" 4 4) bytes, cbSize $(fmtField "${f}" 24 2)"
    warnings="$(sox --i "${f}" 2>&1 >/dev/null)"
    [ -z "${warnings}" ] || fault "sox --i ${f} warned" "${warnings}"
done
warnings="$(render -q - - < in.wav | sox -t wav - -n 2>&1 >/dev/null)"
[[ "${warnings}" != *"fmt chunk"* ]] || fault "sox on a stream from standard input warned of its format chunk" "${warnings}"

# A batch's manifest gives numbers as written ("-9.28", not "-9.279999999999999"), in both forms.
# A 1 kHz sine at 48 kHz peaks on a sample: -9.28 dBFS, which JUCE would write as -9.279999999999999.
sox -n -r 48000 -c 1 sine.wav synth 0.3 sine 1000 gain -9.28
expect 0 "" render -q in.wav sine.wav --out-dir listed --manifest listed.csv
expect 0 "" render -q in.wav sine.wav --out-dir listed-json --manifest listed.jsonl
peaks="$(cut -d, -f9 listed.csv | tail -n +2; grep -oE '"peak_dbfs": [^,]*' listed.jsonl | cut -d' ' -f2)"
[ "$(head -n 1 listed.csv | cut -d, -f9)" = peak_dbfs ] || fault "listed.csv: no peak_dbfs in column 9" "$(head -n 1 listed.csv)"
[ "$(grep -cE '^-[0-9]+\.[0-9]{1,2}$' <<< "${peaks}")" = 4 ] && [[ "${peaks}" == *"-9.28"* ]] || fault "peaks not to two places" "${peaks}"

# The settings line reads the same through the VST3 and the LV2 bundle.
settingsOf() { "${tool}" --plugin "$1" --demo "$2" --warp 25 --stretch 420 --feedback 45 2> /dev/null | grep '^Warp' | sed 's/, seed .*//'; }
vst3Settings="$(settingsOf "${vst3}" vst3-demo.wav)"
lv2Settings="$(settingsOf "${lv2}" lv2-demo.wav)"
[ "${vst3Settings}" = "Warp 25.0 %, Stretch 420 ms, Feedback 45.0 %" ] && [ "${lv2Settings}" = "${vst3Settings}" ] \
    || fault "the settings differ by bundle" "VST3: ${vst3Settings}"$'\n'"LV2:  ${lv2Settings}"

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
