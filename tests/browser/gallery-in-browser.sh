#!/usr/bin/env bash
# Publishes galleries from the fixture photos with larkspan-publish and checks them in
# headless Chromium through playwright-core, installed on first use into the user's cache
# folder, where every build and clone of the project finds it.
# Outside CI a missing tool skips the test (exit 77); in CI (CI=true) it fails it.
# Usage: gallery-in-browser.sh PUBLISHER FIXTURES_DIR WORK_DIR
set -euo pipefail
publisher=$1
fixtures=$2
work=$3
here=$(cd "$(dirname "$0")" && pwd)

unavailable() {
  if [ "${CI:-}" = "true" ]; then
    echo "FAIL: $* (CI must run the browser test)" >&2
    exit 1
  fi
  echo "SKIP: $*" >&2
  exit 77
}

command -v node >/dev/null && node --version >/dev/null ||
  unavailable "node is missing; scripts/setup.sh installs it"
command -v npm >/dev/null || unavailable "npm is missing; scripts/setup.sh installs it"
[ -x /usr/bin/chromium ] || unavailable "/usr/bin/chromium is missing; scripts/setup.sh installs it"

driver="${XDG_CACHE_HOME:-$HOME/.cache}/larkspan-publisher/browser-driver"
mkdir -p "$driver"
if ! cmp -s "$here/package.json" "$driver/package.json" ||
  [ ! -f "$driver/node_modules/playwright-core/package.json" ]; then
  cp "$here/package.json" "$driver/package.json"
  (cd "$driver" && npm install --no-audit --no-fund --loglevel=error) ||
    unavailable "npm could not install playwright-core"
fi
cp "$here/gallery-check.mjs" "$work/"
# The check script finds playwright-core beside it.
ln -sfn "$driver/node_modules" "$work/node_modules"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The program runs from a folder of its own, whose scheme has a space in its name.
mkdir -p "$tmp/program/schemes" "$tmp/photos"
cp "$publisher" "$tmp/program/"
printf 'body { background-color: rgb(1, 2, 3); color: #eee; }\n' >"$tmp/program/schemes/Sea Blue.css"
# One photo of every kind the program reads: the browser must show each gallery image, whether
# it is the photo's own file or the JPEG made of a kind a browser cannot show.
ours=$here/../fixtures
cp "$fixtures/photos/FreshFlower.jpg" "$fixtures/photos/GreenMeadow.jpg" \
  "$fixtures/photos/Aqua.jpg" "$fixtures/jpeg-variants/UPPERCASE.JPG" \
  "$fixtures/bitmaps/rgb24.bmp" "$ours/heif/plasma.heic" "$ours/heif/plasma.heif" \
  "$ours/heif/plasma.avif" "$ours/plugin/adobe.png" "$ours/plugin/lossy.webp" \
  "$ours/plugin/rgb.tif" "$tmp/photos/"
photos=("$tmp/photos/FreshFlower.jpg" "$tmp/photos/GreenMeadow.jpg" "$tmp/photos/Aqua.jpg"
  "$tmp/photos/UPPERCASE.JPG" "$tmp/photos/rgb24.bmp" "$tmp/photos/plasma.heic"
  "$tmp/photos/plasma.heif" "$tmp/photos/plasma.avif" "$tmp/photos/adobe.png"
  "$tmp/photos/lossy.webp" "$tmp/photos/rgb.tif")

publish=("$tmp/program/larkspan-publish" --yes)
"${publish[@]}" --dest "$tmp/copied" --columns 2 "${photos[@]}" >/dev/null
"${publish[@]}" --dest "$tmp/resized" --resize --photo-width 400 --photo-height 300 \
  --thumb-width 90 --thumb-height 90 "${photos[@]}" >/dev/null

# Copies keep the kinds a browser shows; HEIC, HEIF and TIFF become JPEG photos.
copied=$(cd "$tmp/copied/images" && ls | sort -n | tr '\n' ' ')
expected="1.jpeg 2.jpeg 3.jpeg 4.jpeg 5.bmp 6.jpeg 7.jpeg 8.avif 9.png 10.webp 11.jpeg "
if [ "$copied" != "$expected" ]; then
  echo "FAIL: copied gallery images are '$copied', expected '$expected'" >&2
  exit 1
fi

mkdir -p "$work/screenshots"
node "$work/gallery-check.mjs" "${#photos[@]}" "rgb(1, 2, 3)" "$work/screenshots" \
  "$tmp/copied/index.html" "$tmp/resized/index.html"
