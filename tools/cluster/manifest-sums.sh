#!/usr/bin/env bash
# Turns reelsmear-render manifests (CSV) into a checksum list for `sha256sum -c`: one line per
# output that a record gives a SHA-256 for, the latest record winning where a resumed run or
# several shards recorded the same output again.
#
#   tools/cluster/manifest-sums.sh OUT/manifest-*.csv > SHA256SUMS
#   (cd OUT && sha256sum -c ../SHA256SUMS)
#
# A manifest names each output by its path below the output folder, hence the check from there.
# Columns are found by their names in each file's header (output, output_sha256), so manifests
# of several shards or versions mix; quoted fields (paths with commas, quotes or newlines) are
# read whole, as RFC 4180 has them. A name with a newline or a backslash is written escaped, as
# sha256sum writes it itself: the line starts with a backslash, and they read \n and \\.
set -euo pipefail

if [ $# -eq 0 ]; then
    echo "usage: manifest-sums.sh MANIFEST.csv... > SHA256SUMS" >&2
    exit 2
fi

awk '
    # Splits one CSV line into field[1..n], honouring double quotes; returns n.
    function splitCsv(line, field,    n, i, c, quoted, value) {
        n = 1; value = ""; quoted = 0
        for (i = 1; i <= length(line); ++i) {
            c = substr(line, i, 1)
            if (quoted) {
                if (c == "\"" && substr(line, i + 1, 1) == "\"") { value = value "\""; ++i }
                else if (c == "\"") quoted = 0
                else value = value c
            } else if (c == "\"") quoted = 1
            else if (c == ",") { field[n++] = value; value = "" }
            else value = value c
        }
        field[n] = value
        return n
    }
    # A name as sha256sum -c reads it after a leading backslash: \\ and \n for those characters.
    function escaped(name,    i, c, out) {
        out = ""
        for (i = 1; i <= length(name); ++i) {
            c = substr(name, i, 1)
            out = out (c == "\\" ? "\\\\" : c == "\n" ? "\\n" : c)
        }
        return out
    }
    # A record goes on past its line while a quoted field is open (an odd count of quotes).
    function wholeRecord(line,    more) {
        sub(/\r$/, "", line)
        while (gsub(/"/, "\"", line) % 2 == 1 && (getline more) > 0) {
            sub(/\r$/, "", more)
            line = line "\n" more
        }
        return line
    }
    FNR == 1 {
        outputColumn = hashColumn = 0
        n = splitCsv($0, name)
        for (i = 1; i <= n; ++i) {
            if (name[i] == "output") outputColumn = i
            if (name[i] == "output_sha256") hashColumn = i
        }
        if (! outputColumn || ! hashColumn) {
            print FILENAME ": no output and output_sha256 columns in the header" > "/dev/stderr"
            failed = 1
            nextfile
        }
        next
    }
    {
        splitCsv(wholeRecord($0), field)
        if (field[hashColumn] == "") next
        if (! (field[outputColumn] in hash)) order[++count] = field[outputColumn]
        hash[field[outputColumn]] = field[hashColumn]
    }
    END {
        for (i = 1; i <= count; ++i) {
            path = order[i]
            if (index(path, "\\") || index(path, "\n")) print "\\" hash[path] "  " escaped(path)
            else print hash[path] "  " path
        }
        exit failed
    }
' "$@"
