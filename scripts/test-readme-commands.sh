#!/bin/sh
# Runs the README's commands as a newcomer would, each as written, on a copy
# of this checkout (its tracked and changed files, no build folder), and
# checks what each leaves:
#   sh scripts/run.sh          builds, then shows the window (Esc ends it);
#   cmake --install build      after it, puts every file under /usr/local;
#   sh scripts/package.sh      builds the .deb and installs it with apt: the
#                              commands, the manual page, the window started
#                              from its menu entry;
#   sudo apt remove morvellin  takes it away again.
# The test command is the one that calls this script.
#
# All of it happens in a throw-away root: an overlay of this machine's root
# in a private mount namespace, entered with chroot, so that the installs
# and removals touch nothing outside it. The namespace has a network of its
# own with no way out (the window's version check and login page cannot
# reach the network) and a process tree of its own, so that nothing started
# here outlives the script. Needs root and $DISPLAY; says so and exits 0
# without root. Stops at the first failed check with a non-zero status.
set -eu

fail() {
  echo "test-readme-commands: FAIL: $*" >&2
  exit 1
}
pass() { echo "test-readme-commands: ok: $*"; }

case "${1:-}" in
"")
  cd "$(dirname "$0")/.."
  if [ "$(id -u)" -ne 0 ]; then
    echo "test-readme-commands: skipped: a throw-away root needs root (CI runs as root)"
    exit 0
  fi
  [ -n "${DISPLAY:-}" ] || fail "no DISPLAY to show the window on"
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  trap 'exit 130' INT TERM HUP
  # The copy: what a clone of this checkout would hold, changes included.
  mkdir "$scratch/checkout"
  git ls-files -z --cached --others --exclude-standard |
    tar --null -T - -cf - | tar -xf - -C "$scratch/checkout"
  unshare --mount --net --pid --fork --mount-proc -- \
    sh "$(pwd -P)/scripts/test-readme-commands.sh" --make-root "$scratch"
  exit $?
  ;;
--make-root)
  # In the private namespaces: the root's layers on a tmpfs of this
  # namespace, the system's file systems and the X display's socket folder
  # bound into it.
  scratch=$2
  mount --make-rprivate /
  mkdir -p "$scratch/layers"
  mount -t tmpfs -o mode=0700 tmpfs "$scratch/layers"
  root="$scratch/layers/root"
  mkdir -p "$scratch/layers/upper" "$scratch/layers/work" "$root"
  mount -t overlay overlay \
    -o "lowerdir=/,upperdir=$scratch/layers/upper,workdir=$scratch/layers/work" "$root" ||
    fail "cannot make an overlay of the root here"
  for fs in proc sys dev tmp/.X11-unix; do
    [ -d "/$fs" ] || continue
    mkdir -p "$root/$fs"
    mount --rbind "/$fs" "$root/$fs"
  done
  mkdir -p "$root/checkout"
  mount --bind "$scratch/checkout" "$root/checkout"
  exec chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    DISPLAY="$DISPLAY" LANG=C.UTF-8 HOME=/root \
    sh /checkout/scripts/test-readme-commands.sh --in-root
  ;;
--in-root) ;;
*)
  echo "usage: sh scripts/test-readme-commands.sh" >&2
  exit 2
  ;;
esac

# --- In the throw-away root, from the copy -------------------------------------

cd /checkout
app_id=org.morvellin.Morvellin
home=/tmp/readme-home
mkdir -p "$home"
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config"

# Each xdotool call is bounded: --sync waits for ever for a window that went.
xdo() { timeout 10 xdotool "$@" 2>/dev/null; }

# Sets main_window to the main window of the process `$1`, waiting for it up
# to `$3` seconds while the process lives, and answers a notice that may
# come first (the version text cannot be read here). `$2` names it.
find_main_window() {
  main_window=""
  deadline=$(($(date +%s) + $3))
  while [ -z "$main_window" ] && [ "$(date +%s)" -lt "$deadline" ]; do
    kill -0 "$1" 2>/dev/null || { cat /tmp/window.log >&2; fail "$2 ended early"; }
    for window in $(xdo search --onlyvisible --pid "$1" || true); do
      name=$(xdo getwindowname "$window") || continue
      case $name in
        Morvellin*) main_window=$window ;;
        *) xdo windowfocus --sync "$window" key Return || true ;;
      esac
    done
    [ -n "$main_window" ] || sleep 0.5
  done
  [ -n "$main_window" ] || fail "$2 showed no main window within $3 s"
}

# Closes main_window with Esc; the process `$1` must then end by itself,
# with status 0. `$2` names it.
close_main_window() {
  xdo windowfocus --sync "$main_window" key Escape || true
  for _ in $(seq 100); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.2
  done
  kill -0 "$1" 2>/dev/null && fail "$2 did not end within 20 s of Esc"
  status=0
  wait "$1" || status=$?
  [ "$status" -eq 0 ] || { cat /tmp/window.log >&2; fail "$2 ended with status $status"; }
}

# The run command: it builds into build/ and starts the window.
# The wait covers the build; a build that fails ends the command early.
sh scripts/run.sh >/tmp/window.log 2>&1 &
run_pid=$!
find_main_window "$run_pid" "sh scripts/run.sh" 1800
close_main_window "$run_pid" "sh scripts/run.sh"
pass "sh scripts/run.sh builds and shows the window, and Esc ends it"

# cmake --install after the run command, to its default prefix.
cmake --install build >/tmp/install.log 2>&1 || { cat /tmp/install.log >&2; fail "cmake --install build"; }
for file in bin/morvellin bin/morvellin-lookup share/man/man1/morvellin-lookup.1.gz \
  share/man/man1/morvellin.1.gz share/applications/$app_id.desktop \
  share/icons/hicolor/48x48/apps/$app_id.png share/metainfo/$app_id.metainfo.xml; do
  [ -f "/usr/local/$file" ] || fail "cmake --install build put no /usr/local/$file"
done
/usr/local/bin/morvellin-lookup --version >/dev/null || fail "/usr/local/bin/morvellin-lookup --version"
# Out of the way again, so that the package's files are the ones found next.
xargs rm -f <build/install_manifest.txt
pass "cmake --install build after the run command installs every file under /usr/local"

# The package command: the .deb, installed with apt.
sh scripts/package.sh >/tmp/package.log 2>&1 || { cat /tmp/package.log >&2; fail "sh scripts/package.sh"; }
[ "$(command -v morvellin-lookup)" = /usr/bin/morvellin-lookup ] || fail "morvellin-lookup is not /usr/bin/morvellin-lookup on the PATH"
morvellin-lookup --help | grep -q -- '--cookies' || fail "the installed morvellin-lookup --help"
[ "$(man -w morvellin-lookup)" = /usr/share/man/man1/morvellin-lookup.1.gz ] || fail "man -w morvellin-lookup: $(man -w morvellin-lookup 2>&1)"
MANPAGER=cat MANWIDTH=80 man morvellin-lookup 2>/dev/null | grep -q '^EXIT STATUS' || fail "man morvellin-lookup shows no EXIT STATUS"
pass "sh scripts/package.sh installs: morvellin-lookup on the PATH, --help, man -w"

# The window as the menu entry starts it. The entry's Icon must be an
# installed icon and its StartupWMClass the window's class, or desktops show
# no icon for the running window.
entry=/usr/share/applications/$app_id.desktop
entry_key() { sed -n "s/^$1=//p" "$entry" | head -n 1; }
exec_line=$(entry_key Exec)
icon=$(entry_key Icon)
wm_class=$(entry_key StartupWMClass)
[ -f "/usr/share/icons/hicolor/48x48/apps/$icon.png" ] || fail "the entry's icon $icon is not installed"
command -v "${exec_line%% *}" >/dev/null || fail "the entry's Exec '$exec_line' is not on the PATH"
sh -c "exec $exec_line" >/tmp/window.log 2>&1 &
window_pid=$!
find_main_window "$window_pid" "the installed morvellin" 90
xdo search --onlyvisible --class "^$wm_class\$" | grep -qx "$main_window" ||
  fail "the window's class is not the entry's StartupWMClass $wm_class"
close_main_window "$window_pid" "the installed morvellin"
pass "the menu entry's command shows the window, of class $wm_class, and Esc ends it"

# And the package goes as the README says.
apt remove -y morvellin >/tmp/remove.log 2>&1 || { cat /tmp/remove.log >&2; fail "apt remove morvellin"; }
for file in /usr/bin/morvellin /usr/bin/morvellin-lookup "$entry"; do
  [ ! -e "$file" ] || fail "apt remove morvellin left $file"
done
pass "apt remove morvellin takes it away"

echo "test-readme-commands: every check passed"
