#!/usr/bin/env bash
# The Slurm recipe of docs/libraries.md on a single-node cluster that the test starts and stops itself:
# tools/cluster/render-array.sh submitted with sbatch --array=1-N --wait renders a tree in N
# shards into one folder; the outputs equal one plain batch run byte for byte, and the shards'
# manifests together list every input once.
set -euo pipefail
tool="$1"
bundle="$2"
shards=3
here="$(cd "$(dirname "$0")" && pwd)"
jobScript="${here}/../../tools/cluster/render-array.sh"

source "${here}/shard-fixture.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "SKIPPED: the single-node Slurm cluster needs root (munged runs as the munge user, slurmd as root)"
    exit 77
fi
for program in munged munge unmunge slurmctld slurmd sbatch sinfo squeue scancel setpriv; do
    command -v "${program}" > /dev/null || fail "${program} is missing (tools/install-deps.sh installs it)"
done
id munge > /dev/null 2>&1 || fail "there is no munge user (Debian's munge package adds it)"

source "${here}/single-node-slurm.sh"
scratch="$(mktemp -d)"
cleanup() {
    stopSlurm
    rm -rf "${scratch}"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

tree="${scratch}/tree"
makeTree "${tree}"
renderReference "${tool}" "${bundle}" "${tree}" "${scratch}/reference"

startSlurm "${scratch}"

# As docs/libraries.md shows it, with the built tool and bundle. --wait makes sbatch return when the
# whole array has ended, with a failure if any task failed.
out="${scratch}/rendered"
mkdir -p "${scratch}/logs"
REELSMEAR_RENDER="${tool}" timeout 300 sbatch --array=1-${shards} --wait --output="${scratch}/logs/%A_%a.out" \
    "${jobScript}" "${tree}" "${out}" --plugin "${bundle}" "${renderSettings[@]}" || {
    cat "${scratch}"/logs/*.out >&2 2> /dev/null || true
    showSlurmLogs
    fail "the array job failed or did not end in time"
}

checkOutputs "${scratch}/reference" "${out}"
checkManifests "${tree}" "${out}" "${shards}"
checkDataSet "${out}"
echo "PASS: a ${shards}-task Slurm array equals the plain run"
