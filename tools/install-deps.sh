#!/usr/bin/env bash
# Installs what building and testing REELSMEAR needs on Debian 12, as root or through sudo.
# With --arch arm64 it also installs what the arm64 cross build and its tests under emulation
# need: the cross toolchain, qemu's user-mode emulator and the arm64 -dev packages beside the
# build machine's (multiarch).
set -euo pipefail

crossArch=""
case "${1:-}" in
    "") ;;
    --arch)
        [ "${2:-}" = arm64 ] || { echo "install-deps.sh: only --arch arm64 is known" >&2; exit 2; }
        crossArch=arm64 ;;
    *)  echo "usage: install-deps.sh [--arch arm64]" >&2; exit 2 ;;
esac

packages=(
    build-essential cmake pkg-config ccache git patch
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev lame nettle-dev
    libgtest-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-utils fonts-dejavu-core
    lv2-dev liblilv-dev sordi lilv-utils jalv jackd2 dpkg-dev lintian file help2man man-db
    libjack-jackd2-dev
    jq
    sox time   # bench/render-batch.sh: the echo loop it compares the render tool with, and peak memory
    gdb   # the server-loss loop test prints the stacks of a client that does not end
    parallel slurmd slurmctld slurm-client munge
    # The Python module, built for Debian's python3, and its tests.
    pybind11-dev python3-dev python3-numpy python3-pytest python3-soundfile
)

# Not libcurl4-openssl-dev:arm64 (it conflicts with the build machine's libcurl4-gnutls-dev, and
# apt would then remove juce-modules-source; the build needs no curl), nor juce-modules-source:arm64
# (the build runs the build machine's juceaide, and it would pull GTK and WebKit).
if [ "${crossArch}" = arm64 ]; then
    packages+=(crossbuild-essential-arm64 qemu-user-static)
    for p in libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev \
             libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev \
             libflac-dev libvorbis-dev libogg-dev libmpg123-dev libgtest-dev libbenchmark-dev \
             lv2-dev liblilv-dev libjack-jackd2-dev nettle-dev libpython3.11-dev; do
        packages+=("${p}:arm64")
    done
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "$(id -u)" -eq 0 ]; then
    asRoot=()
else
    asRoot=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    if [ -n "${crossArch}" ] && ! dpkg --print-foreign-architectures | grep -qx "${crossArch}"; then
        "${asRoot[@]}" dpkg --add-architecture "${crossArch}"
    fi
    "${asRoot[@]}" apt-get update
    "${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ "${crossArch}" = arm64 ]; then
    "${asRoot[@]}" "$(dirname "$0")/unpack-arm64-jackd.sh" /opt/reelsmear/arm64-jackd
    "${asRoot[@]}" "$(dirname "$0")/unpack-arm64-python.sh" /opt/reelsmear/arm64-python
fi
