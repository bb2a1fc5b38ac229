#!/usr/bin/env bash
# The build step of README commands 1 and 2: installs the build dependencies and builds the
# plug-in, its tools and its tests in Release (build/release).
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh
cmake --preset release
cmake --build --preset release --parallel "$(nproc)"
