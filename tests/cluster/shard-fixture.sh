# Sourced by the cluster tests: a small tree of inputs, the plain batch run that shards must
# equal, and the checks on the shards' outputs and manifests.

tools="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../tools/cluster" && pwd)"

# Settings shared by the reference and the shards; Warp above 0 so that the seed shows.
renderSettings=(--seed 4242 --warp 60 --stretch 80 --feedback 70 --tail 0.25)

fail() { echo "FAIL: $*" >&2; exit 1; }

# Little-endian integers of 2 and 4 bytes, for WAV headers.
le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# A 16-bit 44.1 kHz WAV of noise: any samples do, as long as every run reads the same file.
makeWav() {
    local path="$1" channels="$2" frames="$3"
    local bytes=$((frames * channels * 2))
    mkdir -p "$(dirname "${path}")"
    {
        printf 'RIFF'; le32 $((36 + bytes)); printf 'WAVEfmt '
        le32 16; le16 1; le16 "${channels}"; le32 44100; le32 $((44100 * channels * 2))
        le16 $((channels * 2)); le16 16
        printf 'data'; le32 "${bytes}"
        head -c "${bytes}" /dev/urandom
    } > "${path}"
}

# Twelve files in nested folders, with the same names in different folders (the outputs mirror
# the tree, so they must not clash) and mono beside stereo.
makeTree() {
    local tree="$1" i
    for i in 1 2 3 4; do
        makeWav "${tree}/drums/kit${i}/kick.wav" 1 $((4000 + i * 500))
        makeWav "${tree}/drums/kit${i}/snare.wav" 2 $((3000 + i * 700))
    done
    makeWav "${tree}/pads/warm/long pad.wav" 2 9000
    makeWav "${tree}/pads/kick.wav" 1 2500
    makeWav "${tree}/vox/a/b/c/kick.wav" 2 3500
    makeWav "${tree}/top.wav" 1 6000
}

# Relative paths of the regular files under a folder, sorted, one a line.
listFiles() { (cd "$1" && find . -type f ! -name 'manifest-*.csv' | sed 's|^\./||' | LC_ALL=C sort); }

# The one plain batch run over the whole tree that every split of the work must reproduce.
renderReference() {
    local tool="$1" bundle="$2" tree="$3" out="$4"
    timeout 300 "${tool}" "${tree}" --recursive --out-dir "${out}" --plugin "${bundle}" --quiet \
        "${renderSettings[@]}" || fail "the plain batch run failed"
    [ "$(listFiles "${tree}")" = "$(listFiles "${out}")" ] || fail "the plain batch run did not mirror the tree"
}

# The shards' outputs are the reference's, byte for byte, and nothing else.
checkOutputs() {
    local reference="$1" shards="$2" file
    [ "$(listFiles "${reference}")" = "$(listFiles "${shards}")" ] || {
        diff <(listFiles "${reference}") <(listFiles "${shards}") >&2
        fail "the shards' outputs are not the plain run's files"
    }
    while IFS= read -r file; do
        cmp -s "${reference}/${file}" "${shards}/${file}" || fail "${file} differs from the plain run's"
    done < <(listFiles "${reference}")
}

# The column of a CSV header whose name is NAME, counted from 1. The input path comes before the
# first quoted field (the settings), and the fixture's paths hold no commas or quotes, so a plain
# split reads it.
csvColumn() {
    local header="$1" name="$2"
    awk -F, -v name="${name}" 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == name) { print i; exit } }' "${header}"
}

# Together the shards' manifests list every input of the tree once: no file missed, none twice.
checkManifests() {
    local tree="$1" shards="$2" count="$3" k column listed
    listed="$(mktemp)"
    for k in $(seq 1 "${count}"); do
        local manifest="${shards}/manifest-${k}.csv"
        [ -s "${manifest}" ] || fail "shard ${k} wrote no manifest"
        column="$(csvColumn "${manifest}" input)"
        [ -n "${column}" ] || fail "manifest-${k}.csv has no input column: $(head -n 1 "${manifest}")"
        tail -n +2 "${manifest}" | cut -d, -f"${column}" | sed "s|^\"||; s|\"$||; s|^${tree}/||" >> "${listed}"
    done
    local expected
    expected="$(listFiles "${tree}")"
    [ "$(LC_ALL=C sort "${listed}")" = "${expected}" ] || {
        diff <(echo "${expected}") <(LC_ALL=C sort "${listed}") >&2
        rm -f "${listed}"
        fail "the manifests do not list every input exactly once"
    }
    rm -f "${listed}"
}

# The audit of a data set in docs/libraries.md: the shards' manifests merged into one, a checksum list made
# from it, and `sha256sum -c` over the outputs, which passes as rendered and fails once an
# output is damaged. Manifests name each output by its path below the output folder, so the
# check runs there.
checkDataSet() {
    local out="$1" merged sums victim
    merged="$(dirname "${out}")/manifest.csv"
    sums="$(dirname "${out}")/SHA256SUMS"
    { head -n 1 "${out}/manifest-1.csv"; tail -q -n +2 "${out}"/manifest-*.csv; } > "${merged}"
    "${tools}/manifest-sums.sh" "${merged}" > "${sums}" || fail "no checksums from the merged manifest"
    [ "$(wc -l < "${sums}")" -eq "$(listFiles "${out}" | wc -l)" ] || fail "the checksums do not cover every output"
    (cd "${out}" && sha256sum --check --quiet --strict "${sums}") || fail "the outputs do not match their manifests' checksums"
    victim="${out}/$(listFiles "${out}" | head -n 1)"
    printf 'x' >> "${victim}"
    ! (cd "${out}" && sha256sum --check --quiet --status "${sums}") || fail "sha256sum -c missed a damaged output"
}
