#!/bin/sh
# Checks what Morvellin installs, from a finished plain build (build/ unless
# given): the desktop entry and the metainfo through their validators, an
# install into a scratch DESTDIR against the expected file list, the .deb that
# cpack makes (its fields, its files, no build path inside, lintian). It
# installs nothing on this machine: scripts/test-readme-commands.sh installs
# the package, in a throw-away root. Called by test.sh; stops at the first
# failed check with a non-zero status.
set -eu
cd "$(dirname "$0")/.."
source_dir=$(pwd -P)
build=$(cd "${1:-build}" && pwd -P)

app_id=org.morvellin.Morvellin
package=morvellin
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
trap 'exit 130' INT TERM HUP

fail() {
  echo "test-package: FAIL: $*" >&2
  exit 1
}
pass() { echo "test-package: ok: $*"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || fail "no project version in $build/CMakeCache.txt"

# --- The desktop data --------------------------------------------------------

desktop-file-validate "data/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "data/$app_id.metainfo.xml" || fail "appstreamcli validate"
pass "desktop entry and metainfo validate"

# Every place that names the version agrees with the project's.
newest_release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "data/$app_id.metainfo.xml" | head -n 1)
[ "$newest_release" = "$version" ] || fail "metainfo's newest release is '$newest_release', not $version"
changelog_version=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' packaging/changelog)
[ "$changelog_version" = "$version" ] || fail "changelog's top entry is '$changelog_version', not $version"
pass "metainfo and changelog name version $version"

# --- An install into a scratch folder ----------------------------------------

expected="$scratch/expected.txt"
cat >"$expected" <<EOF
usr/bin/morvellin
usr/bin/morvellin-lookup
usr/share/applications/$app_id.desktop
usr/share/doc/$package/changelog.gz
usr/share/doc/$package/copyright
usr/share/icons/hicolor/128x128/apps/$app_id.png
usr/share/icons/hicolor/16x16/apps/$app_id.png
usr/share/icons/hicolor/24x24/apps/$app_id.png
usr/share/icons/hicolor/256x256/apps/$app_id.png
usr/share/icons/hicolor/32x32/apps/$app_id.png
usr/share/icons/hicolor/48x48/apps/$app_id.png
usr/share/icons/hicolor/64x64/apps/$app_id.png
usr/share/icons/hicolor/scalable/apps/$app_id.svg
usr/share/man/man1/morvellin-lookup.1.gz
usr/share/man/man1/morvellin.1.gz
usr/share/metainfo/$app_id.metainfo.xml
EOF

stage="$scratch/stage"
DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null || fail "cmake --install"
(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/staged.txt"
LC_ALL=C sort -o "$expected" "$expected"
diff -u "$expected" "$scratch/staged.txt" || fail "the installed files differ from the list above (- expected, + installed)"

for png in "$stage"/usr/share/icons/hicolor/*x*/apps/$app_id.png; do
  size=$(basename "$(dirname "$(dirname "$png")")")  # 16x16
  file -b "$png" | grep -q "^PNG image data, ${size%x*} x ${size#*x}," ||
    fail "$png is not a ${size} PNG: $(file -b "$png")"
done
for page in "$stage"/usr/share/man/man1/*.1.gz; do
  gzip -t "$page" || fail "$page is not gzip data"
  # Every warning groff gives about the page's markup is a fault.
  problems=$(zcat "$page" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings=w -l - 2>&1 >/dev/null)
  [ -z "$problems" ] || fail "$(basename "$page"): $problems"
done
for program in morvellin morvellin-lookup; do
  said=$("$stage/usr/bin/$program" --version) || fail "$program --version failed"
  [ "$said" = "$program $version" ] || fail "$program --version says '$said'"
done
pass "DESTDIR install holds the expected files; icons, manual pages and --version are right"

# --- The Debian package --------------------------------------------------------

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >"$scratch/cpack.log" 2>&1) || { cat "$scratch/cpack.log" >&2; fail "cpack -G DEB"; }
deb="$build/package/${package}_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "cpack made no $deb"

[ "$(dpkg-deb -f "$deb" Package)" = "$package" ] || fail "the package is not named $package"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
runtimes="libwebkit2gtk-4\\.1-0 libgtkmm-3\\.0-1 libcurl[34] fonts-noto-cjk"
# PCRE2 serves only the tests' reference matcher: no program links it, and
# the package does not depend on it.
for program in morvellin morvellin-lookup; do
  if readelf -d "$stage/usr/bin/$program" | grep -q 'libpcre2-8\.so'; then
    fail "$program links PCRE2, which only the tests need"
  fi
done
case "$depends" in *libpcre2*) fail "Depends names PCRE2, which no program links: $depends" ;; esac
set -f  # the names are patterns for grep, not for the shell
for runtime in $runtimes; do
  echo "$depends" | tr ',' '\n' | grep -Eq "^ *$runtime" || fail "Depends names no $runtime: $depends"
done
set +f
for field in Maintainer Section Homepage Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the package has no $field"
done

unpacked="$scratch/unpacked"
dpkg-deb -x "$deb" "$unpacked"
(cd "$unpacked" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$scratch/packaged.txt"
diff -u "$expected" "$scratch/packaged.txt" || fail "the package's files differ from the list above (- expected, + packaged)"
for path in "$build" "$source_dir"; do
  leaks=$(grep -rlaF "$path" "$unpacked" || true)
  [ -z "$leaks" ] || fail "files in the package name $path: $leaks"
done
pass "the .deb has its fields, Depends ($depends) and files, and names no build path"

lintian_status=0
lintian --fail-on error "$deb" >"$scratch/lintian.txt" 2>&1 || lintian_status=$?
grep -v '^running with root privileges' "$scratch/lintian.txt" || true
[ "$lintian_status" -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
pass "lintian reports no error"

echo "test-package: every check passed"
