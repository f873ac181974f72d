#!/usr/bin/env bash
# Makes the fuzzers' seeds in OUT from the test pictures: small copies of every JPEG variant
# and photo (at most 160 pixels a side, a few KB, with the sampling, progression, restart
# markers, colour space and Exif, XMP and ICC markers of the original), crops of every kind of
# bitmap, the PNG, WebP, TIFF and HEIF test pictures of tests/fixtures, descriptions for the DC
# decoder's target, stored albums, and the kept regression inputs. A large seed is decoded at every replay and every mutation of it: whole photos held
# the fuzzers to some 20 executions a second.
# OUT/KIND holds the seeds that must decode; OUT/KIND-damaged those that are damaged on purpose.
# The same fixtures give the same bytes on every run: only djpeg, cjpeg, jpegtran, exiftool
# and the cropper below write them, none of which stamps a date.
# Usage: fuzz/make-seeds.sh OUT [FIXTURES]
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C
out=$1
fixtures=${2:-${LARKSPAN_FIXTURES:-$(cd .. && pwd)/shared/fixtures}}
variants=$fixtures/jpeg-variants
regressions=tests/imaging/regressions
side=160
rm -rf "$out"
for kind in jpeg bitmap exif png webp tiff heif album; do mkdir -p "$out/$kind" "$out/$kind-damaged"; done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The header of a JPEG as djpeg reads it. djpeg fails on a file cut short after writing it all.
header_of() {
  djpeg -verbose -outfile /dev/null "$1" 2>&1 || true
}

# The options that make cjpeg write the kind of JPEG a header tells: its sampling factors,
# colour space, progression, arithmetic coding and restart markers. The restart interval is 7
# MCUs whatever the original's, so that a small picture still holds several, across its rows.
encoder_options() {
  local header=$1 sampling
  sampling=$(grep -E '^ +Component [0-9]+: [0-9]hx[0-9]v' <<<"$header" |
    sed -E 's/.*: ([0-9])hx([0-9])v.*/\1x\2/' | paste -sd,)
  echo -n "-quality 75 -sample $sampling"
  grep -q 'components=1' <<<"$header" && echo -n " -grayscale"
  grep -q 'transform 0' <<<"$header" && echo -n " -rgb"
  grep -qE 'Start Of Frame 0xc[2a]' <<<"$header" && echo -n " -progressive"
  grep -qE 'Start Of Frame 0xc[9a]' <<<"$header" && echo -n " -arithmetic"
  grep -q 'Restart Interval' <<<"$header" && echo -n " -restart 7B"
  echo
}

# The markers of Source that a small copy keeps: Exif without the maker notes and the
# thumbnail (tens of KB in camera files), XMP and the ICC profile, in the original byte order.
copy_markers() {
  local source=$1 dest=$2
  exiftool -q -q -overwrite_original -TagsFromFile "$source" -Exif:all -XMP:all -ICC_Profile \
    --MakerNotes --ThumbnailImage --PreviewImage "-ExifByteOrder<ExifByteOrder" "$dest"
}

# A small copy of a JPEG in Dest: the picture decoded at a reduced scale, fitted to the side
# and written again as the same kind of JPEG. CMYK and YCCK, which cjpeg cannot write, and
# pictures with a side under 64 pixels, whose thinness matters, are cropped losslessly instead.
small_jpeg() {
  local source=$1 dest=$2 header width height
  header=$(header_of "$source")
  read -r width height < <(sed -nE 's/.*Start Of Frame.*width=([0-9]+), height=([0-9]+).*/\1 \2/p' \
    <<<"$header")
  if grep -q 'components=4' <<<"$header"; then
    jpegtran -copy all -crop "${side}x$((side * height / width))+0+0" -outfile "$dest" "$source"
  elif ((width < 64 || height < 64)); then
    jpegtran -copy all -crop "$((width < 256 ? width : 256))x$((height < 256 ? height : 256))+0+0" \
      -outfile "$dest" "$source"
  else
    { djpeg -scale 1/4 "$source" 2>/dev/null || true; } | convert - -resize "${side}x${side}" "$work/fitted.pnm"
    # shellcheck disable=SC2046
    cjpeg $(encoder_options "$header") -outfile "$dest" "$work/fitted.pnm"
    if grep -qE 'marker 0xe[12],' <<<"$header"; then copy_markers "$source" "$dest"; fi
  fi
}

for source in "$variants"/*.jpg "$variants"/*.JPG "$fixtures"/photos/*.jpg; do
  name=$(basename "$source")
  case $name in
    one-pixel.jpg) cp "$source" "$out/jpeg/" ;;
    # Damaged on purpose: headers only, no bytes, not a JPEG.
    header-only.jpg | empty.jpg | not-a-jpeg.jpg) cp "$source" "$out/jpeg-damaged/" ;;
    # Cut short like the original: the decoder warns and gives what it has.
    truncated-*)
      small_jpeg "$source" "$work/whole.jpg"
      head -c $(($(stat -c %s "$work/whole.jpg") * 2 / 3)) "$work/whole.jpg" >"$out/jpeg/$name"
      ;;
    *) small_jpeg "$source" "$out/jpeg/$name" ;;
  esac
done
cp "$variants/picture.gif" "$out/jpeg-damaged/"

# An ICC profile, which no fixture holds.
djpeg -scale 1/4 "$variants/subsample444.jpg" >"$work/colour.ppm"
cjpeg -quality 75 -icc tests/fixtures/heif/display-p3.icc -outfile "$out/jpeg/icc-profile.jpg" \
  "$work/colour.ppm"
# Progressive pictures whose blocks are single pixels at 1/8 in a 10 x 10 box, which their
# last byte picks: the preview's own DC decoder, with refined DC scans and restart intervals.
convert "$work/colour.ppm" -resize '200x150!' "$work/dc.ppm"
printf '0,1,2: 0-0, 0, 1;\n0: 1-63, 0, 0;\n1: 1-63, 0, 0;\n2: 1-63, 0, 0;\n0,1,2: 0-0, 1, 0;\n' \
  >"$work/dc-scans.txt"
cjpeg -quality 75 -sample 2x1 -scans "$work/dc-scans.txt" -restart 2B -outfile "$work/dc.jpg" \
  "$work/dc.ppm"
{ cat "$work/dc.jpg"; printf '\002'; } >"$out/jpeg/dc-scans-422.jpg"
cjpeg -quality 75 -grayscale -progressive -restart 1 -outfile "$work/dc.jpg" "$work/dc.ppm"
{ cat "$work/dc.jpg"; printf '\002'; } >"$out/jpeg/dc-scans-grey.jpg"
# Exif orientations 3, 6 and 8 in both byte orders, so that turning is reached from the start.
for orientation in 3 6 8; do
  exiftool -q -Orientation#="$orientation" -o "$out/jpeg/tagged-mm-$orientation.jpg" \
    "$variants/one-pixel.jpg"
  exiftool -q -ExifByteOrder=II -Orientation#="$orientation" \
    -o "$out/jpeg/tagged-ii-$orientation.jpg" "$out/jpeg/subsample422.jpg"
done
# A location in Exif and XMP, for the location remover.
exiftool -q -GPSLatitude=48.85 -GPSLatitudeRef=N -XMP:GPSLongitude="2.29 E" \
  -o "$out/jpeg/located.jpg" "$variants/one-pixel.jpg"
# The APP1 payloads of the tagged pictures: the Exif header, then the TIFF structure.
for tagged in "$out"/jpeg/tagged-*.jpg; do
  { printf 'Exif\0\0'; exiftool -b -Exif "$tagged"; } >"$out/exif/$(basename "$tagged" .jpg).exif"
done

# Every kind of bitmap, cropped to 41 x 16: rows padded to four bytes, bits left over in a byte.
for source in "$fixtures"/bitmaps/*.bmp; do
  python3 fuzz/crop-bitmap.py "$source" "$out/bitmap/$(basename "$source")" 41 16
done

cp tests/fixtures/plugin/*.png "$out/png/"
cp tests/fixtures/plugin/*.webp "$out/webp/"
cp tests/fixtures/plugin/*.tif* "$out/tiff/"
# From tests/fixtures/make-heif.sh: sizes beyond the limits, a cut and an empty file, and a
# JPEG under a HEIC name.
for source in tests/fixtures/heif/*.heic tests/fixtures/heif/*.heif tests/fixtures/heif/*.avif; do
  case $(basename "$source") in
    huge.* | long.* | canvas.* | truncated.* | empty.* | jpeg-inside.*) cp "$source" "$out/heif-damaged/" ;;
    *) cp "$source" "$out/heif/" ;;
  esac
done

# Descriptions of progressive JPEGs for the DC decoder's own target.
python3 fuzz/make-dc-seeds.py "$out"

# Stored albums as the program writes them: every setting, none, and one that is no JSON.
cat >"$out/album/every-setting.json" <<'EOF'
{
    "destination": "/srv/www/album",
    "photos": [
        "/home/u/photos/a.jpg",
        "/home/u/photos/b.heic"
    ],
    "published": "2026-01-01T10:20:30Z",
    "settings": {
        "columns": 4,
        "photo-height": 600,
        "photo-quality": 80,
        "photo-width": 800,
        "resize": true,
        "scheme": "Dark",
        "strip-location": false,
        "thumb-height": 120,
        "thumb-quality": 70,
        "thumb-width": 120
    },
    "version": 1
}
EOF
printf '{"destination": "/a", "photos": [], "settings": {}, "published": "2026-01-01T00:00:00Z"}' \
  >"$out/album/no-setting.json"
printf '{"destination": "/a", "photos": ["/p.jpg"' >"$out/album-damaged/cut-short.json"

# The kept inputs, by the outcome their names give (tests/imaging/regressions/README.md).
for source in "$regressions"/*; do
  name=$(basename "$source")
  case ${name##*.} in
    jpg) kind=jpeg ;;
    bmp) kind=bitmap ;;
    exif) kind=exif ;;
    heic | heif | avif) kind=heif ;;
    png | webp) kind=${name##*.} ;;
    tif | tiff) kind=tiff ;;
    *) continue ;;
  esac
  case $name in
    *smallest* | *strip* | *tall* | *exif*) cp "$source" "$out/$kind/" ;;
    *) cp "$source" "$out/$kind-damaged/" ;;
  esac
done

# Colour profiles for fuzz_profile_work: small ones of the machine's collections (matrix and
# curves, grey, para curves, a CMYK one of lut16 tables) and crafted ones of every curve and
# pipeline type its walk reads, with some over its bounds in icc-damaged.
mkdir -p "$out/icc" "$out/icc-damaged"
cp /usr/share/color/icc/sRGB.icc /usr/share/color/icc/compatibleWithAdobeRGB1998.icc \
  /usr/share/color/icc/Gray.icc /usr/share/color/icc/ghostscript/ps_cmyk.icc \
  tests/fixtures/heif/display-p3.icc "$out/icc/"
python3 fuzz/make-profiles.py "$out"
