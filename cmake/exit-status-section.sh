#!/bin/sh
# Writes the EXIT STATUS section of a manual page, as a help2man include file, from the
# "Exit status:" list at the end of PROGRAM's --help ("  STATUS  meaning" a line), so that the
# help and the manual page never disagree.
# Usage: exit-status-section.sh PROGRAM OUTPUT
set -eu
program="$1"
output="$2"

{
    echo "[EXIT STATUS]"
    "${program}" --help | sed -n '/^Exit status:$/,$ {
        /^  [0-9]/ { s/^  *\([0-9][0-9]*\(, [0-9][0-9]*\)*\)  *\(.*\)$/.TP\n\1\n\3/; p }
    }'
} > "${output}"

grep -q '^\.TP$' "${output}" || { echo "exit-status-section.sh: no exit statuses in ${program} --help" >&2; exit 1; }
