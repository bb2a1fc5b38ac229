#!/bin/sh
# Prepares what help2man reads for PROGRAM's manual page, so that the help and the page never
# disagree: DIR/exit-status.h2m, the EXIT STATUS section as a help2man include file, from the
# "Exit status:" list at the end of PROGRAM's --help ("  STATUS  meaning" a line); and
# DIR/NAME, a stand-in with PROGRAM's own name that help2man runs in its place, which prints the
# help without that list, as help2man would otherwise repeat it inside OPTIONS.
# Usage: manual-page-help.sh PROGRAM DIR
set -eu
program="$1"
dir="$2"
section="${dir}/exit-status.h2m"
standIn="${dir}/$(basename "${program}")"
mkdir -p "${dir}"

{
    echo "[EXIT STATUS]"
    "${program}" --help | sed -n '/^Exit status:$/,$ {
        /^  [0-9]/ { s/^  *\([0-9][0-9]*\(, [0-9][0-9]*\)*\)  *\(.*\)$/.TP\n\1\n\3/; p }
    }'
} > "${section}"

grep -q '^\.TP$' "${section}" || { echo "manual-page-help.sh: no exit statuses in ${program} --help" >&2; exit 1; }

# The stand-in runs PROGRAM with help2man's arguments (--help, --version) and cuts the list.
cat > "${standIn}" <<STANDIN
#!/bin/sh
'${program}' "\$@" | sed '/^Exit status:\$/,\$d'
STANDIN
chmod +x "${standIn}"
