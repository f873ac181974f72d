#!/usr/bin/env bash
# Runs the built program on a virtual X display, publishes the large fixture photos and
# takes screenshots of the whole screen (main window, open dialog, progress window) with
# ImageMagick's import. Needs xvfb-run, xdotool and imagemagick (scripts/setup.sh installs them).
# Usage: tests/app/progress-screenshot.sh BUILD_DIR FIXTURES_DIR OUT_DIR
set -euo pipefail
if [ -z "${INSIDE_XVFB:-}" ]; then
  export INSIDE_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi
build=$(realpath "$1"); fixtures=$(realpath "$2"); out=$(realpath -m "$3")
mkdir -p "$out"
work=$(mktemp -d); trap 'kill $pid 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/config/Tessaline" "$work/gallery"
printf '[General]\nLastOpenFolder=%s\n' "$fixtures/photos" > "$work/config/Tessaline/Quillmere.conf"

XDG_CONFIG_HOME="$work/config" QT_QPA_PLATFORM=xcb "$build/bin/larkspan-publisher" &
pid=$!
win=$(xdotool search --sync --onlyvisible --name '^Larkspan Publisher$' | head -1)
sleep 1
read -r wx wy < <(xdotool getwindowgeometry --shell "$win" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} END{print x, y}')
click() { xdotool mousemove $((wx + $1)) $((wy + $2)) click 1; sleep "${3:-0.7}"; }
import -window root "$out/x11-main-start.png"

click 384 46  # "Add..."
xdotool type --delay 5 '"Elephants_5640x3172.jpg" "Elephants_3840x2160.jpg" "Blinds.jpg" "RainDrops.jpg" "TwoWings.jpg" "Aqua.jpg" "Garden.jpg" "LadyBird.jpg"'
sleep 0.5
import -window root "$out/x11-open-dialog.png"
xdotool key Return; sleep 1
click 60 110  # the second photo, previewed
import -window root "$out/x11-main-photos.png"

click 95 14    # "Settings" tab
click 104 212  # "Resize": photos are re-encoded, which takes a while
click 290 288  # the destination's text
xdotool type --delay 5 "$work/gallery"
sleep 0.3
import -window root "$out/x11-main-settings.png"
click 381 380 0.3  # "Publish"
import -window root "$out/x11-progress-1.png"
sleep 2
import -window root "$out/x11-progress-2.png"
for _ in $(seq 1 120); do [ -f "$work/gallery/8.html" ] && break; sleep 0.5; done
sleep 1
ls "$work/gallery" "$work/gallery/thumbs" "$work/gallery/images"
