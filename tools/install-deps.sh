#!/usr/bin/env bash
# Installs what building and testing REELSMEAR needs on Debian 12, as root or through sudo.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git patch
    juce-modules-source
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
    libxcursor-dev libxext-dev libxcomposite-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev
    libflac-dev libvorbis-dev libogg-dev libmpg123-dev lame
    libgtest-dev libbenchmark-dev
    clang-14 libclang-rt-14-dev
    xvfb xauth x11-utils fonts-dejavu-core
    lv2-dev liblilv-dev sordi lilv-utils jalv jackd2 dpkg-dev lintian file help2man
    libjack-jackd2-dev
    jq
    parallel slurmd slurmctld slurm-client munge
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    asRoot=()
else
    asRoot=(sudo)
fi

export DEBIAN_FRONTEND=noninteractive
"${asRoot[@]}" apt-get update
"${asRoot[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
