#!/usr/bin/env bash
# The same bits on two machines: a fixed set of renders made by the x86-64 render tool through
# the x86-64 VST3 bundle and by the arm64 tool, run by the emulator, through the arm64 bundle must
# be byte for byte the same WAV files (32-bit float, so every bit the engine makes shows); FLAC and
# Ogg Vorbis outputs must decode to the same samples (their encoders take processor-specific
# paths, so the files themselves may differ); and the engine's sine and tanh must give the same
# bits over a sweep of floats that crosses every exponent.
# Usage: check-identity.sh NATIVE-BUILD-DIR ARM64-BUILD-DIR
set -euo pipefail
native="$(cd "$1" && pwd)"
cross="$(cd "$2" && pwd)"
launcher="$(cd "$(dirname "$0")/../.." && pwd)/tools/run-arm64.sh"
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

fail() { echo "check-identity: $*" >&2; exit 1; }

bundleIn() { echo "$1/REELSMEAR_artefacts/Release/VST3/REELSMEAR.vst3"; }
nativeTool=("${native}/tools/render/reelsmear-render" --plugin "$(bundleIn "${native}")")
crossTool=("${launcher}" "${cross}/tools/render/reelsmear-render" --plugin "$(bundleIn "${cross}")")
# Runs one side's render tool: native (x86-64) or cross (arm64, through the emulator).
renderOn() {
    local side="$1"
    shift
    if [ "${side}" = native ]; then "${nativeTool[@]}" "$@"; else "${crossTool[@]}" "$@"; fi
}
digest=("${native}/tests/ReelsmearIdentityDigest")
crossDigest=("${launcher}" "${cross}/tests/ReelsmearIdentityDigest")

# A check that compared two builds for one machine would prove nothing.
file --brief "${native}/tools/render/reelsmear-render" | grep -q ", x86-64," || fail "${native} is no x86-64 build"
file --brief "${cross}/tools/render/reelsmear-render" | grep -q ", ARM aarch64," || fail "${cross} is no arm64 build"

# The inputs: three rates, mono and stereo.
inputs=()
for rate in 44100 48000 96000; do
    for channels in 1 2; do
        input="${scratch}/in/in-${rate}-${channels}ch.wav"
        mkdir -p "${scratch}/in"
        "${digest[@]}" input "${input}" "${rate}" "${channels}"
        inputs+=("${input}")
    done
done

# An echo whose feedback product rounds up to the smallest normal float, where a processor's
# flush-to-zero mode would decide (the engine's record floor now keeps it off the tape).
"${digest[@]}" edge-input "${scratch}/in/edge.wav"

# Ramps over all three parameters, crossing the render from Warp 0 to 100 and Feedback past 100 %.
cat > "${scratch}/ramps.txt" <<'RAMPS'
0     Warp      0
0.15  Warp      100
0.1   Stretch   40
0.5   Stretch   900
0.3   Feedback  20
0.7   Feedback  115
1.2   Warp      10
RAMPS

# A point far past the end, whose time in samples overflows 64 bits: ignored on every machine,
# both as a point and as the end of a ramp.
cat > "${scratch}/past-end.txt" <<'PASTEND'
0.2    Stretch   300
1e300  Stretch   500
PASTEND

# name | settings; each renders all six inputs in one batch, on each machine.
renders=(
    "warp0|--warp 0 --stretch 250 --feedback 60 --bits 32"
    "warp100|--warp 100 --seed 20261213 --stretch 120 --feedback 70 --bits 32"
    "feedback120|--warp 30 --seed 7 --stretch 60 --feedback 120 --bits 32"
    "ramps|--seed 99 --automate ${scratch}/ramps.txt --automate-ramp --bits 32"
    "past-end|--seed 7 --automate ${scratch}/past-end.txt --automate-ramp --bits 32"
    "encoded|--warp 100 --seed 5 --stretch 200 --feedback 120 --bits 32"
    "flac|--warp 100 --seed 5 --stretch 200 --feedback 120 --format flac --bits 24"
    "ogg|--warp 100 --seed 5 --stretch 200 --feedback 120 --format ogg"
)

for render in "${renders[@]}"; do
    name="${render%%|*}"
    read -ra settings <<< "${render#*|}"
    for side in native cross; do
        out="${scratch}/${side}/${name}"
        mkdir -p "${out}"
        renderOn "${side}" "${inputs[@]}" --out-dir "${out}" --tail 1 --quiet "${settings[@]}" \
            || fail "the ${side} tool failed on ${name}"
    done
done

for side in native cross; do
    mkdir -p "${scratch}/${side}/edge"
    renderOn "${side}" "${scratch}/in/edge.wav" "${scratch}/${side}/edge/edge.wav" --tail 1 --quiet \
        --warp 0 --stretch 10 --feedback 8 --bits 32 || fail "the ${side} tool failed on the edge input"
done

# Debian builds libvorbis with -ffast-math, and for arm64 with GCC's default there, which fuses
# multiply and add: its encoder rounds differently from the x86-64 one, so Ogg files made from the
# same samples decode differently. Without the fused instructions they still would, as measured:
# -ffast-math lets GCC multiply by reciprocals instead of dividing, which it does in places for
# arm64 only (docs/arm64.md, the identity check). The exception holds while the arm64 tool encodes with
# Debian's shared library; a tool that brings an encoder of its own gets the strict comparison.
vorbisLibrary="$(aarch64-linux-gnu-gcc -print-file-name=libvorbis.so)"
vorbisFusedOps="$(aarch64-linux-gnu-objdump -d "$(readlink -f "${vorbisLibrary}")" | grep -cE $'\tf(n?m(add|sub)|ml[as])\t' || true)"
crossUsesDebianVorbis="$(aarch64-linux-gnu-readelf --dynamic "${cross}/tools/render/reelsmear-render" | grep -c 'NEEDED.*\[libvorbisenc\.so' || true)"
knownDifferences=0
compared=0
for nativeFile in "${scratch}"/native/*/*; do
    crossFile="${scratch}/cross/${nativeFile#"${scratch}/native/"}"
    [ -s "${crossFile}" ] || fail "no arm64 render ${crossFile#"${scratch}/cross/"}"
    what="${nativeFile#"${scratch}/native/"}"

    case "${nativeFile}" in
        *.wav)
            cmp --quiet "${nativeFile}" "${crossFile}" || fail "${what}: the WAV files differ" ;;
        *)
            nativeSamples="$("${digest[@]}" decode "${nativeFile}")"
            crossSamples="$("${digest[@]}" decode "${crossFile}")"
            cmp --quiet "${nativeFile}" "${crossFile}" && bytes="the same bytes" || bytes="different bytes"
            if [ "${nativeSamples}" = "${crossSamples}" ]; then
                echo "${what}: the same decoded samples (${nativeSamples}), ${bytes}"
            elif [[ "${what}" == *.ogg ]] && [ "${crossUsesDebianVorbis}" -gt 0 ]; then
                # The samples handed to the encoder are the same (the "encoded" renders, same
                # settings, compared byte for byte above); the arm64 encoder rounds differently.
                echo "${what}: KNOWN DIFFERENCE, not the engine's: decoded samples differ (${nativeSamples} against ${crossSamples}); Debian's arm64 libvorbis encodes with -ffast-math and ${vorbisFusedOps} fused multiply-add instructions"
                knownDifferences=$((knownDifferences + 1))
            else
                fail "${what}: decoded samples differ: ${nativeSamples} against ${crossSamples}"
            fi ;;
    esac
    compared=$((compared + 1))
done

[ "$(find "${scratch}/native" -type f | wc -l)" -eq "$(find "${scratch}/cross" -type f | wc -l)" ] \
    || fail "the two sides rendered different sets of files"
[ "${compared}" -eq $(( ${#renders[@]} * ${#inputs[@]} + 1 )) ] || fail "compared ${compared} renders, not all"
echo "${compared} renders compared: identical on x86-64 and arm64, but for ${knownDifferences} Ogg files of the arm64 encoder's"

# An odd stride of 251 reaches some 17 million floats, every exponent among them.
nativeSweep="$("${digest[@]}" sweep 251)"
crossSweep="$("${crossDigest[@]}" sweep 251)"
echo "x86-64: ${nativeSweep}"
echo "arm64:  ${crossSweep}"
[ "${nativeSweep}" = "${crossSweep}" ] || fail "the engine's sine or tanh differs between the machines"
echo "identical on x86-64 and arm64"
