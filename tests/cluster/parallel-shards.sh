#!/usr/bin/env bash
# The GNU parallel recipe of docs/libraries.md on one machine: shards 1..N of a tree, run side by side
# by Debian's parallel into one output folder, equal one plain batch run byte for byte, and
# their manifests together list every input once. Then the same command again finds every
# output finished and renders nothing.
set -euo pipefail
tool="$1"
bundle="$2"
shards=3

source "$(dirname "$0")/shard-fixture.sh"
command -v parallel > /dev/null || fail "GNU parallel is not installed (tools/install-deps.sh installs it)"

scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT
trap 'exit 1' INT TERM
tree="${scratch}/tree"
makeTree "${tree}"
renderReference "${tool}" "${bundle}" "${tree}" "${scratch}/reference"

# As docs/libraries.md shows it, with the built tool and bundle; --will-cite keeps parallel's citation
# notice out of the log. parallel fails when any shard failed; the timeout bounds the whole run.
out="${scratch}/rendered"
runShards() {
    mkdir -p "${out}"
    timeout 300 parallel --will-cite --jobs "$(nproc)" \
        "${tool}" "${tree}" --recursive --out-dir "${out}" --shard {}/${shards} --jobs 1 --skip-existing \
        --manifest "${out}/manifest-{}.csv" --plugin "${bundle}" --quiet "${renderSettings[@]}" \
        ::: $(seq 1 "${shards}")
}
runShards || fail "a shard failed"

checkOutputs "${scratch}/reference" "${out}"
checkManifests "${tree}" "${out}" "${shards}"

# A rerun over finished outputs leaves every one of them as it was.
before="$(cd "${out}" && find . -type f ! -name 'manifest-*.csv' -printf '%p %T@\n' | LC_ALL=C sort)"
runShards || fail "a rerun over finished outputs failed"
after="$(cd "${out}" && find . -type f ! -name 'manifest-*.csv' -printf '%p %T@\n' | LC_ALL=C sort)"
[ "${before}" = "${after}" ] || fail "a rerun with --skip-existing wrote outputs again"
checkOutputs "${scratch}/reference" "${out}"
checkDataSet "${out}"

echo "PASS: ${shards} shards under GNU parallel equal the plain run"
