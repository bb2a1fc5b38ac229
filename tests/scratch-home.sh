#!/usr/bin/env bash
# Runs a test with a home of its own: HOME and the XDG folders in a fresh scratch folder,
# removed afterwards. What the user installed (~/.vst3 and ~/.lv2 from README command 1, whose
# LV2 bundle lilv would find before the built one) or saved (the live window's settings) never
# reaches a test, and tests running at the same time never see each other's.
#
# Where a mount namespace can be had (as root, or as root of a user namespace), the
# test also gets a /dev/shm of its own. JACK keeps every server's sockets, its table of servers
# and one metadata database per user there; a JACK program killed while it creates that
# database leaves a half-made file behind, and every JACK server and client started after it
# then waits 100 s for it. A killed server is what the server-loss tests do on purpose, and a
# machine's earlier runs may have left the same: neither may reach another test.
set -uo pipefail

if [ "${1:-}" = "--in-private-shm" ]; then
    shift
    mount -t tmpfs -o mode=1777 reelsmear-test-shm /dev/shm 2> /dev/null && export REELSMEAR_TEST_PRIVATE_SHM=1
    exec "$@"
fi

home="$(mktemp -d "${TMPDIR:-/tmp}/reelsmear-test-home.XXXXXX")" || exit 1
trap 'rm -rf "${home}"' EXIT

export HOME="${home}"
export XDG_CONFIG_HOME="${home}/.config" XDG_DATA_HOME="${home}/.local/share"
export XDG_CACHE_HOME="${home}/.cache" XDG_STATE_HOME="${home}/.local/state"
mkdir -p "${XDG_CONFIG_HOME}" "${XDG_DATA_HOME}" "${XDG_CACHE_HOME}" "${XDG_STATE_HOME}"

namespace=()
if unshare --mount --propagation private true 2> /dev/null; then
    namespace=(unshare --mount --propagation private)
elif unshare --map-root-user --mount --propagation private true 2> /dev/null; then
    namespace=(unshare --map-root-user --mount --propagation private)
fi

if [ "${#namespace[@]}" -gt 0 ]; then
    "${namespace[@]}" "$0" --in-private-shm "$@"
else
    "$@"
fi
