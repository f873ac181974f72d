#!/usr/bin/env bash
# Publishes galleries from the fixture photos with larkspan-publish and checks them in
# headless Chromium through playwright-core, installed on first use into the user's cache
# folder, where every build and clone of the project finds it.
# Outside CI a missing tool skips the test (exit 77); in CI (CI=true) it fails it.
# Usage: gallery-in-browser.sh PUBLISHER FIXTURES_DIR WORK_DIR HEIF_ADD_PROPERTY
set -euo pipefail
publisher=$1
fixtures=$2
work=$3
add_property=$4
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
for tool in convert cwebp exiftool heif-enc; do
  command -v "$tool" >/dev/null || unavailable "$tool is missing; scripts/setup.sh installs it"
done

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
# Photos whose files ask to be shown turned or cropped, which browsers differ in doing: a WebP
# with Exif orientation 6 and an AVIF with a clean aperture of its left half. White, with a red
# block at the top left and a blue one at the bottom right, so that a turn or a crop shows.
convert -size 64x48 xc:white -fill red -draw "rectangle 0,0 15,11" -fill blue \
  -draw "rectangle 32,24 63,47" -strip PNG24:"$tmp/marked.png"
cwebp -quiet -lossless "$tmp/marked.png" -o "$tmp/photos/oriented.webp"
exiftool -q -n -overwrite_original -Orientation=6 "$tmp/photos/oriented.webp"
heif-enc -q 90 -o "$tmp/marked.avif" "$tmp/marked.png" >/dev/null
"$add_property" "$tmp/marked.avif" "$tmp/photos/cropped.avif" clap 32 48 -16 0
photos=("$tmp/photos/FreshFlower.jpg" "$tmp/photos/GreenMeadow.jpg" "$tmp/photos/Aqua.jpg"
  "$tmp/photos/UPPERCASE.JPG" "$tmp/photos/rgb24.bmp" "$tmp/photos/plasma.heic"
  "$tmp/photos/plasma.heif" "$tmp/photos/plasma.avif" "$tmp/photos/adobe.png"
  "$tmp/photos/lossy.webp" "$tmp/photos/rgb.tif" "$tmp/photos/oriented.webp"
  "$tmp/photos/cropped.avif")

publish=("$tmp/program/larkspan-publish" --yes)
"${publish[@]}" --dest "$tmp/copied" --columns 2 "${photos[@]}" >/dev/null
"${publish[@]}" --dest "$tmp/resized" --resize --photo-width 400 --photo-height 300 \
  --thumb-width 90 --thumb-height 90 "${photos[@]}" >/dev/null

# Copies keep the kinds a browser shows; HEIC, HEIF and TIFF become JPEG photos, and so do the
# photos whose files ask for a transform.
copied=$(cd "$tmp/copied/images" && ls | sort -n | tr '\n' ' ')
expected="1.jpeg 2.jpeg 3.jpeg 4.jpeg 5.bmp 6.jpeg 7.jpeg 8.avif 9.png 10.webp 11.jpeg 12.jpeg 13.jpeg "
if [ "$copied" != "$expected" ]; then
  echo "FAIL: copied gallery images are '$copied', expected '$expected'" >&2
  exit 1
fi

mkdir -p "$work/screenshots"
node "$work/gallery-check.mjs" "${#photos[@]}" "rgb(1, 2, 3)" "$work/screenshots" \
  "$tmp/copied/index.html" "$tmp/resized/index.html"
