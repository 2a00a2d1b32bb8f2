#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Takes the README's screenshots under a private Xvfb: the changer window, the
# four settings pages and the screen saver, into docs/screenshots/.
#   scripts/screenshots.sh [BUILD_DIR]      (default: build)
# Needs xvfb, xdotool and imagemagick (scripts/install-deps.sh --test). Uses
# a throw-away home, settings and wallpaper folder: nothing of the user's is
# touched. Run as root (with unshare and chroot), it runs in a private mount
# namespace whose root holds the system's folders, an empty /tmp and a home
# /home/robin, so the pictures show a plain machine and a user's paths, not
# the build machine's; nothing of it outlives the run. Otherwise a temporary
# folder stands in for the home.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

# Builds the private root and runs this script again inside it.
enter_clean_root() {
  local new=/tmp/root
  # A /tmp of this namespace's own: the host's is left as it was.
  mount -t tmpfs tmpfs /tmp
  mkdir "$new"
  mount -t tmpfs tmpfs "$new"
  local d
  for d in /bin /sbin /lib /lib32 /lib64 /libx32 /usr /etc /opt /var /srv /boot /root /mnt \
    /media /dev /proc /sys /run; do
    if [ -L "$d" ]; then
      cp -P "$d" "$new$d"
    elif [ -d "$d" ]; then
      mkdir -p "$new$d"
      mount --rbind "$d" "$new$d"
    fi
  done
  mkdir -p "$new/tmp" "$new/home/robin" "$new$root"
  chmod 1777 "$new/tmp"
  mount --rbind "$root" "$new$root"
  exec chroot "$new" env QUORVEL_SHOTS_HOME=/home/robin bash "$root/scripts/screenshots.sh" "$@"
}
if [ -z "${QUORVEL_SHOTS_HOME:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null &&
  [ "${QUORVEL_SHOTS_NS:-}" != 1 ]; then
  exec unshare --mount --propagation private env QUORVEL_SHOTS_NS=1 bash "$0" "$@"
fi
if [ "${QUORVEL_SHOTS_NS:-}" = 1 ] && [ -z "${QUORVEL_SHOTS_HOME:-}" ]; then
  enter_clean_root "$@"
fi
build=${1:-build}
bin=$root/$build/bin
out=$root/docs/screenshots
for p in quorvel quorset quorvsrv; do
  [ -x "$bin/$p" ] || { echo "screenshots: $bin/$p is not built" >&2; exit 2; }
done
samples=$root/$build/data/samples
ls "$samples"/*.jpg >/dev/null 2>&1 || { echo "screenshots: no sample pictures in $samples" >&2; exit 2; }
mkdir -p "$out"

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The server takes a free display number itself and writes it to fd 3.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do grep -q . "$work/display" && break; sleep 0.1; done
n=$(tr -dc 0-9 <"$work/display")
[ -n "$n" ] || { echo "screenshots: Xvfb did not start" >&2; exit 2; }
export DISPLAY=":$n"

# A sealed session: no desktop named, no session bus, everything in $work.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION WAYLAND_DISPLAY KDE_FULL_SESSION SWAYSOCK \
  HYPRLAND_INSTANCE_SIGNATURE
if [ -n "${QUORVEL_SHOTS_HOME:-}" ]; then
  export HOME=$QUORVEL_SHOTS_HOME
else
  echo "screenshots: not run as root: the home is a temporary folder" >&2
  export HOME=$work/home
fi
pictures=$HOME/Pictures/Wallpapers
export XDG_CONFIG_HOME=$HOME/.config XDG_CACHE_HOME=$HOME/.cache
export XDG_RUNTIME_DIR=$work/runtime QUORVEL_CONFIG_DIR=$HOME/.config/quorvel
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$QUORVEL_CONFIG_DIR" "$pictures"
chmod 700 "$XDG_RUNTIME_DIR"
cp "$samples"/*.jpg "$pictures/"
cat >"$QUORVEL_CONFIG_DIR/registry.reg" <<REG
REGEDIT4

[HKEY_CURRENT_USER\\Software\\Dravenik\\Quorvel]
"WallpaperFolder"="$pictures"
"Interval"=dword:0000000f
"ScreenSaverInterval"=dword:0000000a
"StretchWallpaper"="FitToScreen"
"StretchScreenSaver"="FitToScreen"
"ExitOnChange"="No"
"DisableScreenSaver"="Yes"
REG

# Waits for a visible window of that exact name and prints its id.
window() {
  local id=""
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "screenshots: no window '$1'" >&2
  return 1
}
shot() { sleep 0.7; import -window "$1" "$out/$2.png"; echo "docs/screenshots/$2.png"; }

# The changer once its start is over: a start by hand changes the wallpaper
# within seconds and prepares the next one, and the status then shows what
# comes next instead of "Initializing...".
"$bin/quorvel" >"$work/quorvel.log" 2>&1 &
changer=$!
pids+=($changer)
id=$(window Quorvel)
for _ in $(seq 600); do
  [ -e "$pictures/QUORVEL.BMP" ] && [ -e "$pictures/NEXTPIC.BMP" ] && break
  sleep 0.1
done
[ -e "$pictures/NEXTPIC.BMP" ] || { echo "screenshots: the changer made no change" >&2; exit 2; }
sleep 2
shot "$id" changer
kill "$changer" 2>/dev/null || true
wait "$changer" 2>/dev/null || true

# The settings dialog: one page per start switch, then the third page.
for arg in /SETTINGS /SCREENSAVER /QWPSUPPORT; do
  "$bin/quorset" "$arg" >"$work/quorset.log" 2>&1 &
  settings=$!
  pids+=($settings)
  id=$(window "Quorvel Extensions")
  case $arg in
    /SETTINGS) shot "$id" settings-wallpaper ;;
    /SCREENSAVER)
      shot "$id" settings-screensaver
      xdotool windowactivate --sync "$id" 2>/dev/null || xdotool windowfocus --sync "$id"
      xdotool key --window "$id" ctrl+Tab
      shot "$id" settings-stretching ;;
    /QWPSUPPORT) shot "$id" settings-qwp ;;
  esac
  kill "$settings" 2>/dev/null || true
  wait "$settings" 2>/dev/null || true
done

# The screen saver: full screen, so the whole screen is the picture.
"$bin/quorvsrv" /S >"$work/quorvsrv.log" 2>&1 &
saver=$!
pids+=($saver)
sleep 3
import -window root "$out/saver.png"
echo "docs/screenshots/saver.png"
kill "$saver" 2>/dev/null || true
