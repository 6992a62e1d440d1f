#!/bin/sh
# Builds Morvellin's Debian package, build/package/morvellin_VERSION_ARCH.deb,
# and installs it with apt, which brings the runtime packages it depends on.
# With --build-only the package is made but not installed.
set -eu
cd "$(dirname "$0")/.."
install=yes
case "${1:-}" in
  "") ;;
  --build-only) install="" ;;
  *) echo "usage: sh scripts/package.sh [--build-only]" >&2; exit 2 ;;
esac

sh scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$(nproc)" --target installable
rm -rf build/package
(cd build && cpack -G DEB)
deb=$(ls build/package/*.deb)
echo "package.sh: built $deb"
[ -n "$install" ] || exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get install -y "$(pwd -P)/$deb"
echo "package.sh: installed; start Morvellin from the menu, or run morvellin"
