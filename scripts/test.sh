#!/bin/sh
# Builds everything and runs every test, in three build folders of this
# checkout:
#   build/       the plain build: every test, then the package checks of
#                test-package.sh on it, then the README's own commands in a
#                throw-away root (test-readme-commands.sh);
#   build-asan/  AddressSanitizer and UndefinedBehaviorSanitizer: the engine,
#                command and workflow tests and the fuzz corpora again (no
#                window: WebKit and GTK are not built with the sanitizers);
#   build-tsan/  ThreadSanitizer: the engine tests that run threads.
# Window tests run on an Xvfb display that this script starts itself. Outside
# the checkout it writes only to /tmp, and it installs nothing but the
# Debian packages of install-deps.sh.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh

jobs=$(nproc)

# The benchmarks are built so that they keep building; the fuzz targets'
# corpora are replayed under the sanitizers only, below.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELLIN_BUILD_BENCH=ON -DMORVELLIN_BUILD_FUZZ=OFF
cmake --build build -j "$jobs"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMORVELLIN_SANITIZE=ON \
  -DMORVELLIN_BUILD_UI=OFF -DMORVELLIN_BUILD_BENCH=OFF -DMORVELLIN_BUILD_FUZZ=ON
cmake --build build-asan -j "$jobs"

# A display of our own, whatever the caller has: Xvfb picks a free number
# and writes it to the file on descriptor 3. -noreset: by default the server
# resets whenever its last client leaves and refuses connections meanwhile;
# short-lived clients (the accessibility bus's launcher sets a root window
# property and leaves) would then fail the next test's start now and then.
# A desktop's server always has clients, so users never meet that reset.
display_file=$(mktemp)
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
[ -s "$display_file" ] || { echo "test.sh: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$display_file")"
unset WAYLAND_DISPLAY

status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
sh scripts/test-package.sh build || status=1
sh scripts/test-readme-commands.sh || status=1
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1

# The engine tests that run threads (the cookie store written from several
# threads, cookie files saved from several threads at once, lookups on two
# threads over the shared curl state, cancels and deadlines) once more under
# ThreadSanitizer, in build-tsan/.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMORVELLIN_BUILD_UI=OFF \
  -DMORVELLIN_BUILD_BENCH=OFF -DMORVELLIN_BUILD_FUZZ=OFF \
  -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
cmake --build build-tsan -j "$jobs" --target http_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" \
  -R '^(CookieStore|CookieTransfer|CookieMerge|Deadline|HttpGet|StuckResolver)' || status=1
exit $status
