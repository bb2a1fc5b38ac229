#!/usr/bin/env bash
# Checks python3-reelsmear as a user receives it: its fields and files, lintian's verdict, the
# hardening of its module, and then the module's own tests against the two packages unpacked
# together, through PYTHONPATH and the home that scratch-home.sh gives: the module finds the
# unpacked bundle beside itself, and the render tool it is compared with finds the same one,
# without any path of the build. Nothing is installed on the machine.
# Usage: check-python-package.sh PYTHON_PACKAGE PLUGIN_PACKAGE
set -euo pipefail
deb="$1"
pluginDeb="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT

fail() { echo "$*"; exit 1; }

[ "$(dpkg-deb -f "${deb}" Package)" = python3-reelsmear ] || fail "package name"
[ "$(dpkg-deb -f "${deb}" Version)" = "$(dpkg-deb -f "${pluginDeb}" Version)" ] || fail "package version"
[ "$(dpkg-deb -f "${deb}" Architecture)" = "$(dpkg-deb -f "${pluginDeb}" Architecture)" ] || fail "package architecture"
depends="$(dpkg-deb -f "${deb}" Depends)"
echo "Depends: ${depends}"
for dependency in 'libc6 (>= ' 'python3 (>= 3.11)' 'python3 (<< 3.12)' 'python3-numpy' "reelsmear (= $(dpkg-deb -f "${deb}" Version))"; do
    grep -qF "${dependency}" <<< "${depends}" || fail "Depends does not name ${dependency}"
done
# The plug-in's package is for hosts and the command line: numpy is never its dependency.
! dpkg-deb -f "${pluginDeb}" Depends | grep -q numpy || fail "the plug-in package depends on numpy"

lintianReport="$(lintian -I --fail-on error,warning "${deb}")" || { echo "${lintianReport}"; fail "lintian reports errors or warnings"; }
echo "${lintianReport}"
! grep -E '^[EWI]: [^ ]+: hardening-' <<< "${lintianReport}" || fail "lintian finds hardening faults"

root="${scratch}/root"
dpkg-deb -x "${pluginDeb}" "${root}"
dpkg-deb -x "${deb}" "${root}"
sitePackages="${root}/usr/lib/python3/dist-packages"
module="$(find "${sitePackages}" -name 'reelsmear.cpython-311-*.so')"
[ -n "${module}" ] || fail "no module for Python 3.11 in /usr/lib/python3/dist-packages"
[ -s "${sitePackages}/reelsmear.pyi" ] || fail "no type stub"
[ -s "${root}/usr/share/doc/python3-reelsmear/copyright" ] || fail "no copyright file"

headers="$(readelf --program-headers --dynamic --wide "${module}")"
grep -q GNU_RELRO <<< "${headers}" || fail "the module has no read-only relocations"
grep -qE 'BIND_NOW|FLAGS_1.*\bNOW\b' <<< "${headers}" || fail "the module is not bound at load time"
# Nothing but the entry point is exported: another JUCE in the process never meets this one's.
exported="$(nm -D --defined-only "${module}" | awk '$2 ~ /[TDBRVW]/ { print $3 }')"
[ "${exported}" = PyInit_reelsmear ] || fail "the module exports more than its entry point: $(head -5 <<< "${exported}")"

# The line a user runs after installing the package; no ~/.vst3 in this home.
[ ! -e "${HOME}/.vst3" ] || fail "the home holds a ~/.vst3"
PYTHONPATH="${sitePackages}" /usr/bin/python3 -c \
    "import reelsmear, numpy as np; print(reelsmear.Effect(seed=1).process(np.zeros(48000, np.float32), 48000).shape)" \
    | grep -qxF "(144000,)" || fail "the unpacked module does not render"
# Read whole before it is searched: grep -q would leave at the first match, and help() then
# fails on the closed pipe.
helpText="$(PYTHONPATH="${sitePackages}" /usr/bin/python3 -c "import reelsmear; help(reelsmear.Effect)")" \
    || fail "help(reelsmear.Effect) failed"
grep -q "reelsmear-render --bits 32" <<< "${helpText}" || fail "help(reelsmear.Effect) does not describe process()"

env -u REELSMEAR_BUILT_BUNDLE PYTHONPATH="${sitePackages}" REELSMEAR_RENDER_TOOL="${root}/usr/bin/reelsmear-render" \
    REELSMEAR_BUILT_LV2_BUNDLE="${root}/usr/lib/lv2/REELSMEAR.lv2" \
    /usr/bin/python3 -m pytest -q -p no:cacheprovider -o faulthandler_timeout=120 "$(dirname "$0")/../python"
