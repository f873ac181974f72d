#!/usr/bin/env bash
# A HEIC thumbnail, ours beside vipsthumbnail's, on the same files: a 4032 x 3024 HEIC (a phone
# camera's size) made by heif-enc from a fixture photo, once without and once with a 320-pixel
# thumbnail embedded in the file. Ours is LoadFittedBitmap into 120 x 120 (heif_bench: best
# quality as the gallery's thumbnails, fast as the preview), which decodes the full primary
# image so that the pixels are exact; vipsthumbnail -s 120x120 writes a JPEG, and its HEIF loader
# takes an embedded thumbnail when it is large enough for the box. Figures are medians over the
# runs of the wall time and of the CPU time (user and system, every thread of the process),
# which a busy machine disturbs less.
# Usage: bench/heif_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
runs=${2:-5}
bench="$build/bin/heif_bench"
[ -x "$bench" ] || { echo "no $bench: build the heif_bench target first" >&2; exit 1; }
for tool in heif-enc vipsthumbnail convert python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done
fixtures=${LARKSPAN_FIXTURES:-$(cd .. && pwd)/shared/fixtures}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert "$fixtures/photos/Elephants_5640x3172.jpg" -resize '4032x3024!' -quality 95 "$work/camera.jpg"
heif-enc -q 50 -o "$work/plain.heic" "$work/camera.jpg"
heif-enc -q 50 -t 320 -o "$work/thumbed.heic" "$work/camera.jpg"
ls -l "$work"/*.heic | awk '{print $5, $9}'

"$bench" --benchmark_repetitions="$runs" --benchmark_report_aggregates_only=true \
  "$work/plain.heic" "$work/thumbed.heic" | grep -E "median|Benchmark"

python3 - "$work" "$runs" <<'PY'
import resource, statistics, subprocess, sys, time
work, runs = sys.argv[1], int(sys.argv[2])

def cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

for name in ("plain.heic", "thumbed.heic"):
    walls, cpus = [], []
    for _ in range(runs):
        start, start_cpu = time.perf_counter(), cpu()
        subprocess.run(["vipsthumbnail", f"{work}/{name}", "-s", "120x120",
                        "-o", f"{work}/vips-%s.jpg[Q=90]"], check=True)
        walls.append((time.perf_counter() - start) * 1000)
        cpus.append((cpu() - start_cpu) * 1000)
    print(f"vipsthumbnail/{name:<14} median wall {statistics.median(walls):8.1f} ms"
          f"   CPU {statistics.median(cpus):8.1f} ms")
PY
