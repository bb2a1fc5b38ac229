#!/usr/bin/env bash
# README command 2: installs the build dependencies, builds everything and runs every test.
# Tests that open windows or load the bundle's editor need a display: Xvfb provides one.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset release
