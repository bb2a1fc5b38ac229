#!/usr/bin/env bash
# Runs an arm64 program on an x86-64 machine through qemu's user-mode emulator; the cross build,
# its tests and the package check run every arm64 program of ours through this one launcher.
#
# The emulator runs in a mount namespace of its own in which /usr/bin shows no gsettings and no
# dconf. JUCE asks them for the desktop's scale factor by forking, and under qemu 7.2 the forked
# child of a multithreaded guest never reaches its exec: it stays behind, orphaned and spinning.
# JUCE forks only when the program exists, so hiding it stops the fork itself.
#
# Every step of the launcher execs the next, so the caller's process id ends up as the
# emulator's: a signal sent to it reaches the program. Inside the namespace the launcher runs
# itself once more, into the branch that starts the emulator: its command line is written once.
set -euo pipefail

if [ "${REELSMEAR_ARM64_HIDDEN_SETTINGS:-}" = 1 ]; then
    exec qemu-aarch64-static -L / "$@"
fi

launcher="$(readlink -f "${BASH_SOURCE[0]}")"

# An overlay on /usr/bin whose upper layer, on a tmpfs private to the namespace, holds
# whiteouts for the two programs; the folder the tmpfs covers is shared and stays empty.
overlay="${TMPDIR:-/tmp}/reelsmear-arm64-overlay"
mkdir -p "${overlay}"

if [ "$(id -u)" -eq 0 ]; then
    namespace=(unshare --mount --propagation private)
else
    namespace=(unshare --map-root-user --mount --propagation private)
fi

export REELSMEAR_ARM64_HIDDEN_SETTINGS=1
exec "${namespace[@]}" bash -c '
    set -e
    mount -t tmpfs reelsmear-arm64 "$1"
    mkdir "$1/upper" "$1/work"
    for program in gsettings dconf; do
        mknod "$1/upper/${program}" c 0 0
    done
    mount -t overlay reelsmear-arm64 -o "lowerdir=/usr/bin,upperdir=$1/upper,workdir=$1/work" /usr/bin
    shift
    exec bash "$@"' hide-settings "${overlay}" "${launcher}" "$@"
