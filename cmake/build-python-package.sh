#!/usr/bin/env bash
# Builds the python3-reelsmear package from the module's install rules: the module for Debian's
# python3 in /usr/lib/python3/dist-packages with its type stub, and the copyright file and
# changelog that every Debian package carries. Its library dependencies come from dpkg-shlibdeps,
# as for the plug-in's package; numpy and the interpreter it was built for, and the plug-in package
# whose bundle it hosts, are named here. The plug-in package itself never depends on numpy.
# Usage: build-python-package.sh BUILD_DIR SOURCE_DIR VERSION ARCHITECTURE BUILT_USING CHANGELOG_GZ OUTPUT.deb
set -euo pipefail
buildDir="$1" sourceDir="$2" version="$3" architecture="$4" builtUsing="$5" changelog="$6" output="$7"
package=python3-reelsmear

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
root="${work}/root"

cmake --install "${buildDir}" --component python --prefix "${root}/usr" --strip > /dev/null
docDir="${root}/usr/share/doc/${package}"
install -D -m 644 "${sourceDir}/cmake/debian/copyright" "${docDir}/copyright"
install -m 644 "${changelog}" "${docDir}/changelog.gz"
find "${root}" -type d -exec chmod 755 {} +

# dpkg-shlibdeps reads the package's name from a source tree's control file.
mkdir -p "${work}/source/debian"
printf 'Source: reelsmear\n\nPackage: %s\nArchitecture: any\n' "${package}" > "${work}/source/debian/control"
module="$(find "${root}/usr/lib/python3/dist-packages" -name 'reelsmear.*.so')"
# For another architecture (a cross build), among that architecture's libraries.
export DEB_HOST_ARCH="${architecture}"
DEB_HOST_MULTIARCH="$(dpkg-architecture --host-arch "${architecture}" --query DEB_HOST_MULTIARCH 2> /dev/null)"
export DEB_HOST_MULTIARCH
shlibs="$(cd "${work}/source" && dpkg-shlibdeps -O -e"${module}" 2> /dev/null | sed -n 's/^shlibs:Depends=//p')"
[ -n "${shlibs}" ] || { echo "dpkg-shlibdeps found no library dependencies of ${module}"; exit 1; }

mkdir -p "${root}/DEBIAN"
cat > "${root}/DEBIAN/control" <<CONTROL
Package: ${package}
Source: reelsmear
Version: ${version}
Architecture: ${architecture}
Maintainer: Wexla <packages@wexla.example>
Installed-Size: $(du -sk --exclude=DEBIAN "${root}" | cut -f1)
Depends: ${shlibs}, python3 (>= 3.11), python3 (<< 3.12), python3-numpy, reelsmear (= ${version})
Built-Using: ${builtUsing}
Section: python
Priority: optional
Description: REELSMEAR tape delay for numpy arrays in Python
 The Python module reelsmear hosts the REELSMEAR tape delay plug-in (the
 VST3 bundle of the reelsmear package) in process: numpy arrays in and out,
 seeded, giving exactly the samples that reelsmear-render writes for the
 same input, settings and seed. It releases the GIL while it renders, so
 that a thread pool augments many clips at once, and works in the
 processes of a forking data loader.
CONTROL

(cd "${root}" && find usr -type f -exec md5sum {} + | sort -k2) > "${root}/DEBIAN/md5sums"
chmod 644 "${root}/DEBIAN/control" "${root}/DEBIAN/md5sums"
dpkg-deb --root-owner-group -Zxz --build "${root}" "${output}" > /dev/null
echo "Built ${output}"
