#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz/ and runs them one after the other, each for
# SECONDS seconds (default 60), seeded from the test pictures and the kept regression inputs.
# A crash leaves its input in build-fuzz/fuzz-artifacts/TARGET/ and fails the script; keep it
# under tests/imaging/regressions/ once fixed. The corpora grow in build-fuzz/fuzz-corpus/ and
# are not committed. Each input may take one picture's memory budget (2 GB, kPictureMemoryBudget
# in src/imaging/PictureLimits.h) plus the sanitizers' margin (shadow memory, quarantine, the
# corpus), and no single allocation may exceed the budget: more counts as a crash, as does an
# input taking more than 30 seconds.
# CI runs them with a fixed seed (LARKSPAN_FUZZ_SEED), so that a run there can be repeated;
# runs elsewhere explore with a new seed each time.
# Usage: fuzz/run-fuzzers.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_load_jpeg fuzz_load_bitmap fuzz_save_jpeg fuzz_exif fuzz_transcode fuzz_photo
    fuzz_location fuzz_load_png fuzz_load_webp fuzz_load_tiff fuzz_load_heif)
fi
dir=${LARKSPAN_FUZZ_BUILD_DIR:-build-fuzz}
fixtures=${LARKSPAN_FIXTURES:-$(cd .. && pwd)/shared/fixtures}
regressions=tests/imaging/regressions
seed_option=()
if [ -n "${LARKSPAN_FUZZ_SEED:-}" ]; then
  seed_option=(-seed="$LARKSPAN_FUZZ_SEED")
elif [ "${CI:-}" = "true" ]; then
  seed_option=(-seed=1)
fi
budget_mb=2048
sanitizer_margin_mb=1024

cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DLARKSPAN_FUZZ=ON -DLARKSPAN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$dir" -j2 --target larkspan_fuzzers

seeds="$dir/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "$seeds/jpeg" "$seeds/bitmap" "$seeds/exif" "$seeds/png" "$seeds/webp" "$seeds/tiff" \
  "$seeds/heif"

# JPEG seeds: every variant, the smaller photos, and photos tagged with Exif orientations in
# both byte orders, so that the orientation code is reached from the start.
cp "$fixtures"/jpeg-variants/*.jpg "$fixtures"/jpeg-variants/*.JPG "$seeds/jpeg/"
find "$fixtures/photos" -name '*.jpg' -size -400k -exec cp {} "$seeds/jpeg/" \;
for orientation in 3 6 8; do
  exiftool -q -Orientation#="$orientation" -o "$seeds/jpeg/tagged-mm-$orientation.jpg" \
    "$fixtures/jpeg-variants/one-pixel.jpg"
  exiftool -q -ExifByteOrder=II -Orientation#="$orientation" \
    -o "$seeds/jpeg/tagged-ii-$orientation.jpg" "$fixtures/jpeg-variants/subsample422.jpg"
done
# Photos with a location in Exif and XMP, for the location remover.
exiftool -q -GPSLatitude=48.85 -GPSLatitudeRef=N -XMP:GPSLongitude="2.29 E" \
  -o "$seeds/jpeg/located.jpg" "$fixtures/jpeg-variants/one-pixel.jpg"
cp "$fixtures"/bitmaps/*.bmp "$seeds/bitmap/"
plugin_fixtures=tests/fixtures/plugin
cp "$plugin_fixtures"/*.png "$seeds/png/"
cp "$plugin_fixtures"/*.webp "$seeds/webp/"
cp "$plugin_fixtures"/*.tif* "$seeds/tiff/"
# HEIC, HEIF and AVIF seeds: the test pictures of tests/fixtures/make-heif.sh, damaged ones too.
cp tests/fixtures/heif/*.heic tests/fixtures/heif/*.heif tests/fixtures/heif/*.avif "$seeds/heif/"
if [ -d "$regressions" ]; then
  find "$regressions" -iname '*.jp*g' -exec cp {} "$seeds/jpeg/" \;
  find "$regressions" -iname '*.bmp' -exec cp {} "$seeds/bitmap/" \;
  find "$regressions" \( -iname '*.heic' -o -iname '*.heif' -o -iname '*.avif' \) \
    -exec cp {} "$seeds/heif/" \;
  find "$regressions" -iname '*.exif' -exec cp {} "$seeds/exif/" \;
  find "$regressions" -iname '*.png' -exec cp {} "$seeds/png/" \;
  find "$regressions" -iname '*.webp' -exec cp {} "$seeds/webp/" \;
  find "$regressions" -iname '*.tif*' -exec cp {} "$seeds/tiff/" \;
fi
# The APP1 payloads of the tagged photos: the Exif header, then the TIFF structure.
for tagged in "$seeds"/jpeg/tagged-*.jpg; do
  { printf 'Exif\0\0'; exiftool -b -Exif "$tagged"; } >"$seeds/exif/$(basename "$tagged" .jpg).exif"
done

declare -A seed_dirs=(
  [fuzz_load_jpeg]="$seeds/jpeg" [fuzz_load_bitmap]="$seeds/bitmap"
  [fuzz_save_jpeg]="$seeds/jpeg $seeds/bitmap" [fuzz_exif]="$seeds/exif"
  [fuzz_transcode]="$seeds/jpeg" [fuzz_photo]="$seeds/jpeg $seeds/bitmap"
  [fuzz_location]="$seeds/jpeg" [fuzz_load_png]="$seeds/png" [fuzz_load_webp]="$seeds/webp"
  [fuzz_load_tiff]="$seeds/tiff" [fuzz_load_heif]="$seeds/heif")
declare -A dicts=(
  [fuzz_load_jpeg]=jpeg.dict [fuzz_load_bitmap]=bmp.dict [fuzz_save_jpeg]=jpeg.dict
  [fuzz_exif]=jpeg.dict [fuzz_transcode]=jpeg.dict [fuzz_photo]=jpeg.dict
  [fuzz_location]=jpeg.dict [fuzz_load_png]=png.dict [fuzz_load_webp]=webp.dict
  [fuzz_load_tiff]=tiff.dict [fuzz_load_heif]=heif.dict)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
# Leaks of system libraries outside our code (the AV1 decoder libheif loads) are listed there.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
failed=()
for target in "${targets[@]}"; do
  corpus="$dir/fuzz-corpus/$target"
  artifacts="$dir/fuzz-artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  log="$dir/fuzz-$target.log"
  echo "== $target: $seconds s"
  # shellcheck disable=SC2086
  if nice -n 19 "$dir/bin/$target" "${seed_option[@]}" -max_total_time="$seconds" -timeout=30 \
    -rss_limit_mb=$((budget_mb + sanitizer_margin_mb)) -malloc_limit_mb="$budget_mb" \
    -max_len=1048576 -print_final_stats=1 -dict="fuzz/${dicts[$target]}" \
    -artifact_prefix="$artifacts/" "$corpus" ${seed_dirs[$target]} >"$log" 2>&1; then
    grep -E "^stat::number_of_executed_units|^stat::peak_rss_mb|Done [0-9]+ runs" "$log" || true
  else
    echo "!! $target failed; the input is in $artifacts/, the report in $log"
    grep -E "ERROR:|SUMMARY|FUZZ CHECK FAILED|Test unit written" "$log" | head -5 || true
    failed+=("$target")
  fi
done
if ((${#failed[@]})); then
  echo "Fuzzers that failed: ${failed[*]}"
  exit 1
fi
