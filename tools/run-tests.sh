#!/usr/bin/env bash
# README command 2: installs the build dependencies, builds everything (tools/build.sh) and runs
# every test. Tests that open windows or load the bundle's editor need a display: Xvfb provides
# one. Each test runs in a home of its own, so what command 1 installed does not change them.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/build.sh
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --preset release
