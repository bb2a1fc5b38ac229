#!/usr/bin/env bash
# Runs a test with a home of its own: HOME and the XDG folders in a fresh scratch folder,
# removed afterwards. What the user installed (~/.vst3 and ~/.lv2 from README command 1, whose
# LV2 bundle lilv would find before the built one) or saved (the live window's settings) never
# reaches a test, and tests running at the same time never see each other's.
set -uo pipefail

home="$(mktemp -d "${TMPDIR:-/tmp}/reelsmear-test-home.XXXXXX")" || exit 1
trap 'rm -rf "${home}"' EXIT

export HOME="${home}"
export XDG_CONFIG_HOME="${home}/.config" XDG_DATA_HOME="${home}/.local/share"
export XDG_CACHE_HOME="${home}/.cache" XDG_STATE_HOME="${home}/.local/state"
mkdir -p "${XDG_CONFIG_HOME}" "${XDG_DATA_HOME}" "${XDG_CACHE_HOME}" "${XDG_STATE_HOME}"

"$@"
