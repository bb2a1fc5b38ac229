#!/usr/bin/env bash
# Unpacks Debian's arm64 jackd, with the few arm64 libraries it needs that multiarch cannot put
# beside the build machine's, into one folder: jackd2 cannot be installed for two architectures
# at once, and an arm64 JACK client talks only to an arm64 server. The live tests of the cross
# build run it under the emulator (tests/live/arm64/jackd). Run as root by install-deps.sh.
set -euo pipefail

# The unpacked jackd must match the arm64 libjack that multiarch installed.
exec "$(dirname "$0")/unpack-arm64-packages.sh" "${1:?usage: unpack-arm64-jackd.sh FOLDER}" libjack-jackd2-0:arm64 \
    jackd2:arm64 libsystemd0:arm64 libdbus-1-3:arm64 libcap2:arm64 libgcrypt20:arm64 \
    liblz4-1:arm64 libgpg-error0:arm64
