#!/usr/bin/env bash
# Unpacks Debian's arm64 python3.11 and numpy, with the arm64 libraries they and the Python tests
# need that multiarch cannot put beside the build machine's, into one folder: python3:arm64
# cannot be installed beside the amd64 interpreter. The cross build's Python tests run the arm64
# module in it under the emulator (tests/python/arm64-python). Run as root by install-deps.sh.
set -euo pipefail

# The unpacked interpreter must match the arm64 headers that multiarch installed for the build.
exec "$(dirname "$0")/unpack-arm64-packages.sh" "${1:?usage: unpack-arm64-python.sh FOLDER}" libpython3.11-dev:arm64 \
    python3.11-minimal:arm64 libpython3.11-minimal:arm64 libpython3.11-stdlib:arm64 python3-numpy:arm64 \
    python3-cffi-backend:arm64 libsndfile1:arm64 libopus0:arm64 libmp3lame0:arm64 \
    libblas3:arm64 liblapack3:arm64 libgfortran5:arm64 libexpat1:arm64 libffi8:arm64 zlib1g:arm64 \
    libssl3:arm64 libbz2-1.0:arm64 liblzma5:arm64 libsqlite3-0:arm64 libtirpc3:arm64 libnsl2:arm64 \
    libncursesw6:arm64 libtinfo6:arm64 libreadline8:arm64 libdb5.3:arm64 libuuid1:arm64 \
    libgssapi-krb5-2:arm64 libkrb5-3:arm64 libk5crypto3:arm64 libkrb5support0:arm64 libcom-err2:arm64 \
    libkeyutils1:arm64 libcrypt1:arm64
