#!/usr/bin/env bash
# The install step of README command 1: from a built tree (default build/release), installs for
# this user (HOME) the VST3 and LV2 bundles and the factory presets where the user's hosts look
# for them, and the live program reelsmear and the render tool reelsmear-render in ~/.local/bin,
# with their manual pages, the desktop entry and its icon. Run again, it installs over what an
# earlier run installed; the user's own presets stay.
set -euo pipefail
buildDir="$(realpath "${1:-$(dirname "$0")/../build/release}")"

# The package's own install rules, into a scratch prefix; from there each piece goes where the
# user's VST3 and LV2 hosts look for it.
stage="$(mktemp -d)"
trap 'rm -rf "${stage}"' EXIT
cmake --install "${buildDir}" --prefix "${stage}" > /dev/null

installBundle() {
    mkdir -p "$(dirname "$2")"
    rm -rf "$2"
    cp -R "$1" "$2"
    echo "Installed $2"
}

installBundle "${stage}/lib/vst3/REELSMEAR.vst3" "${HOME}/.vst3/REELSMEAR.vst3"
installBundle "${stage}/lib/lv2/REELSMEAR.lv2" "${HOME}/.lv2/REELSMEAR.lv2"

# Factory presets, written by the plug-in itself during the build; the user's own presets beside
# them stay.
presetDir="${HOME}/.vst3/presets/Wexla/REELSMEAR"
mkdir -p "${presetDir}"
cp "${stage}/share/vst3/presets/Wexla/REELSMEAR/"*.vstpreset "${presetDir}/"
echo "Installed the factory presets in ${presetDir}"

# The programs, on the PATH that Debian gives ~/.local/bin at login (when it exists then); their
# manual pages in ~/.local/share/man, which man finds through that PATH entry.
binDir="${HOME}/.local/bin"
manDir="${HOME}/.local/share/man/man1"
for program in reelsmear reelsmear-render; do
    install -D -m 755 "${stage}/bin/${program}" "${binDir}/${program}"
    install -D -m 644 "${stage}/share/man/man1/${program}.1.gz" "${manDir}/${program}.1.gz"
done
echo "Installed ${binDir}/reelsmear and ${binDir}/reelsmear-render, and their manual pages in ${manDir}"

# The live program's desktop entry (pointing at it by its full path, whatever the PATH) and icon.
install -D -m 644 "${stage}/share/icons/hicolor/scalable/apps/reelsmear.svg" \
    "${HOME}/.local/share/icons/hicolor/scalable/apps/reelsmear.svg"
mkdir -p "${HOME}/.local/share/applications"
sed "s|^Exec=reelsmear\$|Exec=${binDir}/reelsmear|" "${stage}/share/applications/reelsmear.desktop" \
    > "${HOME}/.local/share/applications/reelsmear.desktop"
echo "Installed the desktop entry of reelsmear in ${HOME}/.local/share/applications"

# The Python module, for Debian's own python3 (whatever python3 comes first on the PATH), in
# this user's site folder, where that interpreter imports it from without any PYTHONPATH; it finds
# the bundle in ~/.vst3. A build without the module (a machine without pybind11) skips it.
if grep -q '"python"' "${buildDir}/python/cmake_install.cmake" 2> /dev/null; then
    cmake --install "${buildDir}" --component python --prefix "${stage}" > /dev/null
    siteDir="$(/usr/bin/python3 -m site --user-site)"
    mkdir -p "${siteDir}"
    rm -f "${siteDir}"/reelsmear.cpython-*.so
    install -m 644 "${stage}"/lib/python3/dist-packages/reelsmear.* "${siteDir}/"
    echo "Installed the Python module reelsmear for /usr/bin/python3 in ${siteDir}"
fi

# Debian's ~/.profile puts ~/.local/bin on the PATH at login only if it existed then, and root's
# never does.
case ":${PATH}:" in
    *":${binDir}:"*) ;;
    *) echo "${binDir} is not on your PATH; this line puts it there, from your next login on and in this shell:"
       echo "  echo 'export PATH=\"\$HOME/.local/bin:\$PATH\"' >> ~/.profile && export PATH=\"\$HOME/.local/bin:\$PATH\"" ;;
esac
