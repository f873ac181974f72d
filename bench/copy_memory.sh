#!/usr/bin/env bash
# Peak memory of publishing one photo copied unchanged (no --resize) whose file is far larger
# than its picture: a 1600x1200 JPEG followed by a sparse trailer (a motion photo's video, say),
# with its location kept and removed, beside the same photo without the trailer. The copy goes
# through in blocks, so the peak is the thumbnail's and the program's, whatever the file's size.
# Usage: bench/copy_memory.sh [BUILD_DIR] [--trailer-gb N (default 4)] [--work FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

build=build
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build=$1; shift; fi
trailer_gb=4
work=""
while [ $# -gt 0 ]; do
  case $1 in
    --trailer-gb) trailer_gb=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    *) echo "Unknown option $1" >&2; exit 2 ;;
  esac
done
program="$PWD/$build/bin/larkspan-publish"
[ -x "$program" ] || { echo "No $program: build first" >&2; exit 1; }
for tool in convert exiftool /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "Missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
if [ -z "$work" ]; then work=$(mktemp -d); trap 'rm -rf "$work"' EXIT; fi
mkdir -p "$work"

photo="$work/plain.jpg"
fixtures=${LARKSPAN_FIXTURES:-$(cd .. && pwd)/shared/fixtures}
convert "$fixtures/photos/Dune.jpg" -resize '1600x1200!' -quality 90 "$photo"
exiftool -q -overwrite_original -GPSLatitude=48.8583 -GPSLatitudeRef=N -GPSLongitude=2.2945 \
  -GPSLongitudeRef=E "$photo"
large="$work/large.jpg"
cp "$photo" "$large"
truncate -s "+${trailer_gb}G" "$large"

echo "Load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-28s %14s %14s %10s\n' "Case" "File (MB)" "Peak RSS (MB)" "Wall (s)"
run() {  # name, photo, options...
  local name=$1 source=$2
  shift 2
  local dest="$work/gallery"
  rm -rf "$dest"
  /usr/bin/time -f '%M %e' -o "$work/time" "$program" --dest "$dest" --yes --jobs 1 "$@" \
    "$source" >/dev/null
  read -r kb wall <"$work/time"
  local copy
  copy=$(ls "$dest"/images/*)
  printf '%-28s %14d %14d %10s\n' "$name" $(($(stat -c %s "$copy") >> 20)) $((kb >> 10)) "$wall"
}
run "photo alone, kept" "$photo"
run "photo alone, removed" "$photo" --strip-location
run "with ${trailer_gb} GB trailer, kept" "$large"
run "with ${trailer_gb} GB trailer, removed" "$large" --strip-location
rm -rf "$work/gallery"
echo "Load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
