#!/usr/bin/env bash
# Unpacks Debian arm64 packages into one folder, for programs that cannot be installed beside
# the build machine's own and are run under the emulator instead. The first package is taken at
# the version that multiarch installed of MATCH (an arm64 client and its server, or a module and
# its interpreter, must agree); a folder already unpacked at that version is left as it is.
# Run as root by install-deps.sh, through unpack-arm64-jackd.sh and unpack-arm64-python.sh.
set -euo pipefail

destination="${1:?usage: unpack-arm64-packages.sh FOLDER MATCH PACKAGE...}"
match="${2:?usage: unpack-arm64-packages.sh FOLDER MATCH PACKAGE...}"
shift 2
packages=("$@")

wanted="$(dpkg-query -W -f='${Version}' "${match}")"
[ "$(cat "${destination}/unpacked.version" 2> /dev/null || true)" = "${wanted}" ] && exit 0

scratch="$(mktemp -d)"
trap 'rm -rf "${scratch}"' EXIT
# apt fetches as its own user, which must be able to write there.
id _apt > /dev/null 2>&1 && chown _apt "${scratch}"
(cd "${scratch}" && apt-get download "${packages[0]}=${wanted}" "${packages[@]:1}" > /dev/null)

rm -rf "${destination}"
mkdir -p "${destination}"
for deb in "${scratch}"/*.deb; do
    dpkg-deb -x "${deb}" "${destination}"
done
echo "${wanted}" > "${destination}/unpacked.version"
