#!/usr/bin/env bash
# Unpacks Debian's arm64 jackd, with the few arm64 libraries it needs that multiarch cannot put
# beside the build machine's, into one folder: jackd2 cannot be installed for two architectures
# at once, and an arm64 JACK client talks only to an arm64 server. The live tests of the cross
# build run it under the emulator (tests/live/arm64/jackd). Run as root by install-deps.sh.
set -euo pipefail

destination="${1:?usage: unpack-arm64-jackd.sh FOLDER}"
packages=(jackd2:arm64 libsystemd0:arm64 libdbus-1-3:arm64 libcap2:arm64 libgcrypt20:arm64
          liblz4-1:arm64 libgpg-error0:arm64)

# The unpacked jackd must match the arm64 libjack that multiarch installed.
wanted="$(dpkg-query -W -f='${Version}' libjack-jackd2-0:arm64)"
[ "$(cat "${destination}/jackd2.version" 2> /dev/null || true)" = "${wanted}" ] && exit 0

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
echo "${wanted}" > "${destination}/jackd2.version"
