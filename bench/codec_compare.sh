#!/usr/bin/env bash
# Runs imaging_bench and, on the same photos at the same decoding scale and fitted size, the
# codec alone: djpeg -scale M/8 (the decoding LoadFittedBitmap does) and cjpeg -progressive
# -quality Q on a picture of the fitted size (the encoding SaveResizedJpeg does). Prints one
# table row per photo and box, then the sums and ratios over all photos. Times are CPU time
# (user + system), which a busy machine disturbs less than wall time; the wait for the disk when
# the saved file is synced before its rename is not in them.
# Usage: bench/codec_compare.sh [BUILD_DIR] [extra imaging_bench options...]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
bench="$build/bin/imaging_bench"
[ -x "$bench" ] || { echo "no $bench: build the imaging_bench target first" >&2; exit 1; }
for tool in djpeg cjpeg /usr/bin/convert python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Medians of three repetitions, for bench and codec alike, so that a burst of other work on the
# machine moves the figures less.
"$bench" --benchmark_format=json --benchmark_out="$work/bench.json" --benchmark_out_format=json \
  --benchmark_repetitions=3 --benchmark_report_aggregates_only=true "$@" >/dev/null

python3 - "$work" <<'PY'
import json, os, resource, subprocess, sys, time

work = sys.argv[1]
with open(os.path.join(work, "bench.json")) as f:
    runs = [b for b in json.load(f)["benchmarks"] if b.get("aggregate_name") == "median"]

QUALITY = {"120x120": 70, "800x600": 80}
ms = {}          # (kind, box, photo) -> milliseconds per call
counters = {}    # (box, photo) -> (denominator, width, height)
photo_path = {}  # photo -> its path
for b in runs:
    kind, box, photo = b["run_name"].split("/")[:3]
    ms[(kind, box, photo)] = b["cpu_time"] if b["time_unit"] == "ms" else b["cpu_time"] / 1e6
    if "Denominator" in b:
        counters[(box, photo)] = (int(b["Denominator"]), int(b["FittedWidth"]), int(b["FittedHeight"]))
        photo_path[photo] = b["label"]

def child_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime

def batch(args, min_seconds, min_runs=3):
    """Mean CPU time (user + system) of one run of args in milliseconds, process start included."""
    runs, start = 0, child_cpu()
    while True:
        subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
        runs += 1
        elapsed = child_cpu() - start
        if runs >= min_runs and elapsed >= min_seconds:
            return elapsed * 1000 / runs

def timed(args, min_seconds=0.3):
    return sorted(batch(args, min_seconds) for _ in range(3))[1]

rows, sums = [], {}
for (box, photo), (denom, width, height) in sorted(counters.items(), key=lambda kv: (kv[0][0] != "120x120", kv[0][1])):
    src = photo_path[photo]
    fitted = os.path.join(work, "fitted.ppm")
    subprocess.run(["/usr/bin/convert", src, "-resize", f"{width}x{height}!", fitted], check=True)
    djpeg = timed(["djpeg", "-scale", f"{8 // denom}/8", "-outfile", os.devnull, src])
    cjpeg = timed(["cjpeg", "-progressive", "-quality", str(QUALITY[box]), "-outfile", os.devnull, fitted])
    row = {"box": box, "photo": photo, "scale": f"1/{denom}", "size": f"{width}x{height}",
           "best": ms[("LoadBest", box, photo)], "fast": ms[("LoadFast", box, photo)],
           "save": ms[("Save", box, photo)], "decode": ms[("StageDecode", box, photo)],
           "resize": ms[("StageResize", box, photo)], "encode": ms[("StageEncode", box, photo)],
           "fdecode": ms[("StageDecodeFast", box, photo)], "qresize": ms[("StageQuickResize", box, photo)],
           "djpeg": djpeg, "cjpeg": cjpeg}
    rows.append(row)
    for key in ("best", "fast", "save", "decode", "resize", "encode", "fdecode", "qresize", "djpeg", "cjpeg"):
        sums[(box, key)] = sums.get((box, key), 0) + row[key]

STAGES = ("best", "fast", "save", "decode", "resize", "encode", "fdecode", "qresize", "djpeg", "cjpeg")
cols = ["photo", "box", "scale", "size", *STAGES, "save/codec"]
print("CPU time (user + system) in ms per call. best, fast: LoadFittedBitmap; save: SaveResizedJpeg;")
print("decode, resize, encode: its stages alone; fdecode, qresize: the stages of the fast load;")
print("djpeg, cjpeg: the codec programs, process start included.\n")
print("| " + " | ".join(cols) + " |")
print("|" + "---|" * len(cols))
for r in rows:
    ratio = r["save"] / (r["djpeg"] + r["cjpeg"])
    print(f"| {r['photo']} | {r['box']} | {r['scale']} | {r['size']} | " +
          " | ".join(f"{r[k]:.1f}" for k in STAGES) +
          f" | {ratio:.2f} |")
print()
print("| box | save | djpeg + cjpeg | save / codec | fast | djpeg | fast / djpeg | resize in save | quick resize in fast |")
print("|---|---|---|---|---|---|---|---|---|")
for box in ("120x120", "800x600"):
    s = lambda k: sums[(box, k)]
    codec = s("djpeg") + s("cjpeg")
    print(f"| {box} | {s('save'):.1f} | {codec:.1f} | {s('save') / codec:.2f} | {s('fast'):.1f} | "
          f"{s('djpeg'):.1f} | {s('fast') / s('djpeg'):.2f} | {s('resize') / s('save'):.0%} | "
          f"{s('qresize') / s('fast'):.0%} |")
PY
