#!/usr/bin/env bash
# Files a second through reelsmear-render's batch, where per-file overhead decides everything:
# 200 clips of 0.5 s and 10,000 clips of 0.1 s (48 kHz stereo 16-bit WAV, the default 2 s tail,
# --seed 1 --quiet), with --jobs 1 and --jobs N, against a loop of sox's echo over the same clips
# with the same tail, all in one run so that the ratios hold on a loaded machine. Peak memory is
# the tool's resident set at its largest: the same for both counts when nothing grows with the
# batch. The tool syncs every file it writes; sox syncs none. Outputs go beside the clips, on the
# disk of the temporary folder (TMPDIR). Usage: bench/render-batch.sh [N, default nproc]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${1:-$(nproc)}"
build=build/release
tool="${build}/tools/render/reelsmear-render"
bundle="${build}/REELSMEAR_artefacts/Release/VST3/REELSMEAR.vst3"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT

echo "$(nproc) cores: $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -1); load average $(cut -d' ' -f1-3 /proc/loadavg)"

# Runs a command under GNU time; sets elapsed (seconds) and peakKiB.
measure() {
    /usr/bin/time -f "%e %M" -o "${work}/time" "$@" > /dev/null
    read -r elapsed peakKiB < "${work}/time"
}

rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }

for batch in "200 0.5" "10000 0.1"; do
    read -r count seconds <<< "${batch}"
    clips="${work}/clips"
    rm -rf "${clips}" "${work}"/out-*
    mkdir "${clips}"

    # One process cuts the clips from a stretch of noise: a sox per clip would take minutes.
    sox -n -r 48000 -c 2 -b 16 "${work}/long.wav" synth "$(awk -v n="${count}" -v s="${seconds}" 'BEGIN { print n * s }')" pinknoise vol 0.3
    (cd "${clips}" && sox -q "${work}/long.wav" clip.wav trim 0 "${seconds}" : newfile : restart)
    rm "${work}/long.wav"
    [ "$(ls "${clips}" | wc -l)" -eq "${count}" ] || { echo "render-batch.sh: made the wrong number of clips" >&2; exit 1; }

    echo
    echo "${count} clips of ${seconds} s, 2 s tail:"
    declare -A filesPerSecond=()

    for j in 1 "${jobs}"; do
        mkdir "${work}/out-${j}"
        measure "${tool}" --plugin "${bundle}" "${clips}" --recursive --out-dir "${work}/out-${j}" --jobs "${j}" --seed 1 --quiet
        filesPerSecond[${j}]="$(rate "${count}" "${elapsed}")"
        printf "  reelsmear-render --jobs %-3s %6s files/s  %6.2f s  peak %s MiB\n" "${j}" "${filesPerSecond[${j}]}" "${elapsed}" "$(( peakKiB / 1024 ))"
    done

    mkdir "${work}/out-sox"
    measure sh -c 'for f in "$1"/*.wav; do sox -q "$f" "$2/${f##*/}" echo 0.8 0.88 300 0.4 pad 0 2 || exit 1; done' sh "${clips}" "${work}/out-sox"
    soxRate="$(rate "${count}" "${elapsed}")"
    printf "  sox echo loop              %6s files/s  %6.2f s\n" "${soxRate}" "${elapsed}"
    awk -v a="${filesPerSecond[1]}" -v b="${filesPerSecond[${jobs}]}" -v s="${soxRate}" -v j="${jobs}" \
        'BEGIN { printf "  against sox: --jobs 1 %.2fx, --jobs %s %.2fx\n", a / s, j, b / s }'
done
