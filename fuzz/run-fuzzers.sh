#!/usr/bin/env bash
# Builds the fuzzers with clang in build-fuzz/ (LARKSPAN_FUZZ_BUILD_DIR) and runs them side by
# side, each for RUNS executions beyond its seeds (default LARKSPAN_FUZZ_RUNS, else 2000).
# The seeds, made by fuzz/make-seeds.sh from the test pictures, are the same on every run; each
# target starts from them alone, in a fresh corpus.
# First every seed that must decode is run once through each target that reads it, which then
# fails on a refusal (LARKSPAN_FUZZ_MUST_DECODE): a target made fast by failing at the header
# fuzzes nothing. Then the fuzzing; the script fails when a target crashes, breaks a promise,
# does not complete its runs within LARKSPAN_FUZZ_MAX_SECONDS (a guard against hangs, default
# 600 a target), or gains no coverage after replaying its seeds.
# A crash leaves its input in build-fuzz/fuzz-artifacts/TARGET/; keep it under
# tests/imaging/regressions/ once fixed. The targets narrow every picture limit to a sixteenth
# (16 megapixels for a JPEG, kFuzzSideDivisor in fuzz/FuzzInput.cpp), so an input may take a
# sixteenth of kPictureMemoryBudget (src/imaging/base/PictureLimits.h): no single allocation may
# exceed it, nor the process the sanitizers' margin (shadow memory, quarantine, the corpus)
# beyond it; either counts as a crash, as does an input taking more than 30 seconds.
# CI runs them with a fixed seed (LARKSPAN_FUZZ_SEED), so that a run there can be repeated;
# runs elsewhere explore with a new seed each time.
# Usage: fuzz/run-fuzzers.sh [RUNS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-${LARKSPAN_FUZZ_RUNS:-2000}}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_load_jpeg fuzz_load_bitmap fuzz_save_jpeg fuzz_exif fuzz_transcode fuzz_photo
    fuzz_location fuzz_load_png fuzz_load_webp fuzz_load_tiff fuzz_load_heif fuzz_dc_decode
    fuzz_jpeg_segments fuzz_heif_boxes fuzz_chunks fuzz_album fuzz_profile_work)
fi
dir=${LARKSPAN_FUZZ_BUILD_DIR:-build-fuzz}
fixtures=${LARKSPAN_FIXTURES:-$(cd .. && pwd)/shared/fixtures}
max_seconds=${LARKSPAN_FUZZ_MAX_SECONDS:-600}
seed_option=()
if [ -n "${LARKSPAN_FUZZ_SEED:-}" ]; then
  seed_option=(-seed="$LARKSPAN_FUZZ_SEED")
elif [ "${CI:-}" = "true" ]; then
  seed_option=(-seed=1)
fi
budget_mb=$((2048 / 16))
sanitizer_margin_mb=512

# A tree configured for fuzzing already (scripts/test.sh's sanitized one) is built as it is.
if ! grep -qs '^LARKSPAN_FUZZ:BOOL=ON' "$dir/CMakeCache.txt"; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DLARKSPAN_FUZZ=ON -DLARKSPAN_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" -j2 --target larkspan_fuzzers

seeds="$dir/fuzz-seeds"
bash fuzz/make-seeds.sh "$seeds" "$fixtures"

# The kinds of seed each target reads; $seeds/KIND-damaged holds those damaged on purpose.
declare -A kinds=(
  [fuzz_load_jpeg]="jpeg" [fuzz_load_bitmap]="bitmap" [fuzz_save_jpeg]="jpeg bitmap"
  [fuzz_exif]="exif" [fuzz_transcode]="jpeg" [fuzz_photo]="jpeg bitmap" [fuzz_location]="jpeg"
  [fuzz_load_png]="png" [fuzz_load_webp]="webp" [fuzz_load_tiff]="tiff" [fuzz_load_heif]="heif"
  [fuzz_dc_decode]="dc" [fuzz_jpeg_segments]="jpeg" [fuzz_heif_boxes]="heif"
  [fuzz_chunks]="png webp tiff" [fuzz_album]="album" [fuzz_profile_work]="icc")
# Seeds that load as pictures but that a target refuses: an Exif block damaged on purpose, and
# the kept fuzzer inputs whose header segments have stray bytes between them (exiftool calls
# them format errors), which location removal refuses rather than edit.
declare -A refuses=(
  [fuzz_location]="jpeg-exif-2.jpg jpeg-exif.jpg jpeg-smallest.jpg jpeg-strip.jpg jpeg-tall.jpg")
declare -A dicts=(
  [fuzz_load_jpeg]=jpeg.dict [fuzz_load_bitmap]=bmp.dict [fuzz_save_jpeg]=jpeg.dict
  [fuzz_exif]=jpeg.dict [fuzz_transcode]=jpeg.dict [fuzz_photo]=jpeg.dict
  [fuzz_location]=jpeg.dict [fuzz_load_png]=png.dict [fuzz_load_webp]=webp.dict
  [fuzz_load_tiff]=tiff.dict [fuzz_load_heif]=heif.dict [fuzz_dc_decode]=dc.dict
  [fuzz_jpeg_segments]=jpeg.dict [fuzz_heif_boxes]=heif.dict
  [fuzz_chunks]="png.dict webp.dict tiff.dict" [fuzz_album]=album.dict
  [fuzz_profile_work]=icc.dict)

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:symbolize=1
# Leaks of system libraries outside our code (the AV1 decoder libheif loads) are listed there.
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
limits=(-timeout=30 -rss_limit_mb=$((budget_mb + sanitizer_margin_mb)) -malloc_limit_mb="$budget_mb")

# The figure NAME (cov, ft) of libFuzzer's status line that holds WORD (INITED, DONE).
figure() {
  grep -m1 -E "^#[0-9]+[[:space:]]+$2 " "$3" | grep -oE "$1: [0-9]+" | grep -oE '[0-9]+$' || echo 0
}

# Fuzzes TARGET, printing its figures; fails when it breaks one of the rules above.
run_target() {
  local target=$1
  local seed_dirs=() must_decode=() kind seed
  for kind in ${kinds[$target]}; do
    seed_dirs+=("$seeds/$kind" "$seeds/$kind-damaged")
    for seed in "$seeds/$kind"/*; do
      [[ " ${refuses[$target]:-} " == *" $(basename "$seed") "* ]] || must_decode+=("$seed")
    done
  done
  local seed_count seed_bytes artifacts corpus log dict started milliseconds replayed done_runs beyond total_runs
  seed_count=$(find "${seed_dirs[@]}" -type f -size +0 | wc -l)  # libFuzzer passes empty files over
  seed_bytes=$(find "${seed_dirs[@]}" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
  artifacts="$dir/fuzz-artifacts/$target"
  corpus="$dir/fuzz-corpus/$target"
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  log="$dir/fuzz-$target.log"
  # A target of several kinds reads their dictionaries together.
  dict="$dir/fuzz-$target.dict"
  # shellcheck disable=SC2086
  (cd fuzz && cat ${dicts[$target]}) >"$dict"
  echo "== $target: $seed_count seeds ($seed_bytes bytes), $runs runs beyond them"

  if ! LARKSPAN_FUZZ_MUST_DECODE=1 nice -n 19 "$dir/bin/$target" "${limits[@]}" \
    -artifact_prefix="$artifacts/" "${must_decode[@]}" >"$dir/fuzz-$target-seeds.log" 2>&1; then
    echo "!! $target: a seed that must decode did not; the report is in $dir/fuzz-$target-seeds.log"
    grep -E "^Running:|FUZZ CHECK FAILED|ERROR:" "$dir/fuzz-$target-seeds.log" | tail -3 || true
    return 1
  fi

  # libFuzzer counts the replay among its runs: the seeds, an empty input, and a few it runs
  # twice. Whatever is left of the allowance for them is fuzzed too.
  total_runs=$((seed_count + 10 + runs))
  started=$(date +%s%N)
  if ! nice -n 19 "$dir/bin/$target" "${seed_option[@]}" -runs="$total_runs" \
    -max_total_time="$max_seconds" "${limits[@]}" -max_len=65536 -print_final_stats=1 \
    -dict="$dict" -artifact_prefix="$artifacts/" "$corpus" "${seed_dirs[@]}" \
    >"$log" 2>&1; then
    echo "!! $target failed; the input is in $artifacts/, the report in $log"
    grep -E "ERROR:|SUMMARY|FUZZ CHECK FAILED|Test unit written" "$log" | head -5 || true
    return 1
  fi
  milliseconds=$((($(date +%s%N) - started) / 1000000))
  replayed=$(grep -m1 -oE '^#[0-9]+[[:space:]]+INITED' "$log" | grep -oE '[0-9]+' || echo 0)
  done_runs=$(grep -m1 -oE '^Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo 0)
  beyond=$((done_runs - replayed))
  printf '   %d runs beyond the seeds, %d s, %d runs a second (the replay included)\n' \
    "$beyond" $((milliseconds / 1000)) $((done_runs * 1000 / (milliseconds + 1)))
  printf '   coverage after the replay cov %d ft %d, at the end cov %d ft %d; peak RSS %s MB\n' \
    "$(figure cov INITED "$log")" "$(figure ft INITED "$log")" "$(figure cov DONE "$log")" \
    "$(figure ft DONE "$log")" "$(grep -oE 'peak_rss_mb: *[0-9]+' "$log" | grep -oE '[0-9]+$')"
  if ((done_runs < total_runs || beyond < runs)); then
    echo "!! $target completed $beyond of its $runs runs in $max_seconds s; the report is in $log"
    return 1
  elif (($(figure ft DONE "$log") <= $(figure ft INITED "$log"))); then
    echo "!! $target gained no coverage beyond its seeds; the report is in $log"
    return 1
  fi
}

# The targets run side by side, one a core (LARKSPAN_FUZZ_JOBS), each reporting into a file of
# its own; the reports are printed in order once all are done.
side_by_side=${LARKSPAN_FUZZ_JOBS:-$(nproc)}
reports="$dir/fuzz-reports"
rm -rf "$reports"
mkdir -p "$reports"
for target in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= side_by_side)); do wait -n || true; done
  (run_target "$target" >"$reports/$target" 2>&1 || touch "$reports/$target.failed") &
done
wait
failed=()
for target in "${targets[@]}"; do
  cat "$reports/$target"
  [ ! -e "$reports/$target.failed" ] || failed+=("$target")
done
if ((${#failed[@]})); then
  echo "Fuzzers that failed: ${failed[*]}"
  exit 1
fi
