#!/usr/bin/env bash
# Runs Debian's LV2 validator on the built bundle's Turtle files and fails on any report that is
# not one of the known ones listed in known-reports.txt (with why each stays).
set -euo pipefail
bundle="$1"
known="$(dirname "$0")/known-reports.txt"

output="$(lv2_validate "${bundle}"/*.ttl 2>&1 || true)"
echo "${output}" | grep -v '^Skipping file'

# One line per report: the message, then subject, predicate and object; blank nodes as "_".
reports="$(echo "${output}" | awk '
    /^(error|warning): / { if (report != "") print report; report = $0; next }
    /^(Found|Skipping)/  { if (report != "") print report; report = ""; next }
    report != "" && NF > 0 { field = $1; if (field ~ /^b[0-9]+$/) field = "_"; report = report "|" field }
    END { if (report != "") print report }')"

unexpected="$(comm -23 <(echo "${reports}" | grep . | sort -u) <(grep -v '^#' "${known}" | grep . | sort -u) || true)"

if [ -n "${unexpected}" ]; then
    echo "lv2_validate reports what is not known to stay:"
    echo "${unexpected}"
    exit 1
fi

if ! echo "${output}" | grep -q '^Found .* among'; then
    echo "lv2_validate did not run to the end"
    exit 1
fi
