#!/usr/bin/env bash
# A Slurm array job: each task renders its own shard of a folder tree into a shared output
# folder and keeps its own manifest there (appends from several machines to one file on NFS are
# unsafe). A rerun of the same array picks up where a killed or failed one stopped.
#
#   sbatch --array=1-N [--wait] render-array.sh TREE OUT [reelsmear-render options, e.g. --seed S]
#
# The array's task ids must run 1..N, as the shard numbers do. REELSMEAR_RENDER names the render
# tool when it is not on the PATH of the nodes (sbatch passes the submitting shell's environment).
#SBATCH --job-name=reelsmear-render
#SBATCH --cpus-per-task=1
set -euo pipefail

if [ $# -lt 2 ] || [ -z "${SLURM_ARRAY_TASK_ID:-}" ] || [ -z "${SLURM_ARRAY_TASK_COUNT:-}" ]; then
    echo "usage: sbatch --array=1-N render-array.sh TREE OUT [reelsmear-render options]" >&2
    exit 2
fi

tree="$1"
out="$2"
shift 2
shard="${SLURM_ARRAY_TASK_ID}"

# The manifest is opened before the tool makes its output folder.
mkdir -p "${out}"

exec "${REELSMEAR_RENDER:-reelsmear-render}" "${tree}" --recursive --out-dir "${out}" \
    --shard "${shard}/${SLURM_ARRAY_TASK_COUNT}" --skip-existing \
    --manifest "${out}/manifest-${shard}.csv" --jobs "${SLURM_CPUS_PER_TASK:-1}" --quiet "$@"
