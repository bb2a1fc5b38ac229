#!/usr/bin/env bash
# The arm64 build in one command, on an x86-64 Debian 12 machine: installs the cross toolchain,
# qemu's emulator and the arm64 libraries, cross-builds the bundles, the render tool, the live
# program, the tests and the benchmark for 64-bit Arm into build/arm64, and makes the package
# build/arm64/reelsmear_1.0.0_arm64.deb. Programs that the build runs go through the emulator.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh --arch arm64
cmake --preset arm64
cmake --build --preset arm64 --parallel "$(nproc)"
cmake --build --preset arm64 --target package
echo "built: build/arm64/reelsmear_1.0.0_arm64.deb"
