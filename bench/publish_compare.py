#!/usr/bin/python3
"""Publishes the fixture photos with larkspan-publish and makes the same images with the tools
people would script instead (Pillow, vipsthumbnail, ImageMagick), several rounds in turn, each
into a fresh temporary folder. Prints, per work, each one's median wall time, its ratio to
larkspan-publish and its median CPU time (user + system, children included), and the decode
floor: djpeg -scale of every file at the scales larkspan-publish picks, one after another.
With --memory, also the peak memory (largest resident set) of larkspan-publish on one core and
on every core, for the fixture photos and for a gallery of many entries repeating them.
Run through bench/publish_compare.sh, which installs the peers first."""

import argparse
import glob
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "peers"))
import gallery_plan  # noqa: E402

THUMB = (120, 120, 70)
PHOTO = (800, 600, 80)


def box_options(resize):
    options = ["--thumb-width", str(THUMB[0]), "--thumb-height", str(THUMB[1]),
               "--thumb-quality", str(THUMB[2])]
    if resize:
        options += ["--resize", "--photo-width", str(PHOTO[0]), "--photo-height", str(PHOTO[1]),
                    "--photo-quality", str(PHOTO[2])]
    return options


def tools(publisher, cores):
    python = "/usr/bin/python3"
    peer = lambda name: [python, os.path.join(HERE, "peers", name)]  # noqa: E731
    ours = lambda jobs: [publisher, "--yes", "--jobs", str(jobs)]  # noqa: E731
    return [
        ("larkspan-publish", ours(cores)),
        ("larkspan-publish --jobs 1", ours(1)),
        ("Pillow", peer("pillow_gallery.py")),
        (f"Pillow, {cores} processes", peer("pillow_gallery.py") + ["--processes", str(cores)]),
        ("vipsthumbnail", peer("vips_gallery.py")),
        ("ImageMagick convert", peer("magick_gallery.py")),
    ]


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run_once(argv, photos, resize):
    """Wall and CPU seconds of one run into a fresh folder."""
    with tempfile.TemporaryDirectory() as work:
        command = argv + box_options(resize) + ["--dest", os.path.join(work, "gallery")] + photos
        cpu, start = children_cpu(), time.perf_counter()
        # The album each run of ours stores goes with the work, not into the user's data folder.
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                       env=dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data")))
        return time.perf_counter() - start, children_cpu() - cpu


def decodes(photos, resize):
    """(file, denominator) of every JPEG decoding larkspan-publish does for the work."""
    boxes = [THUMB] + ([PHOTO] if resize else [])
    result = []
    for photo in photos:
        width, height = gallery_plan.jpeg_size(photo)
        for box in boxes:
            result.append((photo, gallery_plan.decode_denominator(width, height, box[0], box[1])))
    return result


def decode_floor_once(plan):
    cpu, start = children_cpu(), time.perf_counter()
    for photo, denominator in plan:
        subprocess.run(["djpeg", "-scale", f"1/{denominator}", "-outfile", os.devnull, photo],
                       check=True)
    return time.perf_counter() - start, children_cpu() - cpu


def compare(work_name, photos, resize, rounds, cores, publisher):
    entries = tools(publisher, cores)
    walls = {name: [] for name, _ in entries}
    cpus = {name: [] for name, _ in entries}
    floor_walls, floor_cpus = [], []
    plan = decodes(photos, resize)
    for round_number in range(rounds):
        # A different tool starts each round, so that a slow spell of the machine is shared.
        shift = round_number % len(entries)
        for name, argv in entries[shift:] + entries[:shift]:
            wall, cpu = run_once(argv, photos, resize)
            walls[name].append(wall)
            cpus[name].append(cpu)
        wall, cpu = decode_floor_once(plan)
        floor_walls.append(wall)
        floor_cpus.append(cpu)
    ours = statistics.median(walls["larkspan-publish"])
    print(f"\n### {work_name}: {len(photos)} photos, {rounds} rounds\n")
    print("| tool | median wall (s) | wall / larkspan-publish | median CPU (s) |")
    print("|---|---:|---:|---:|")
    for name, _ in entries:
        wall = statistics.median(walls[name])
        print(f"| {name} | {wall:.2f} | {wall / ours:.2f} | {statistics.median(cpus[name]):.2f} |")
    floor = statistics.median(floor_walls)
    print(f"| decode floor: djpeg, {len(plan)} decodings one after another | {floor:.2f} | "
          f"{floor / ours:.2f} | {statistics.median(floor_cpus):.2f} |")
    peers = [statistics.median(walls[name]) for name, _ in entries[2:]]
    print(f"\nlarkspan-publish: {ours / min(peers):.2f} x the fastest peer's wall time, "
          f"{ours / floor:.2f} x the decode floor.")


def peak_memory_kb(argv, photos):
    with tempfile.TemporaryDirectory() as work:
        command = (["/usr/bin/time", "-f", "%M"] + argv + box_options(True) +
                   ["--dest", os.path.join(work, "gallery")] + photos)
        done = subprocess.run(command, check=True, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, text=True,
                              env=dict(os.environ, XDG_DATA_HOME=os.path.join(work, "data")))
        return int(done.stderr.strip().splitlines()[-1])


def memory(photos, cores, publisher, gallery_size):
    many = [photos[i % len(photos)] for i in range(gallery_size)]
    print("\n### Peak memory of larkspan-publish, Resize on (largest resident set)\n")
    print("| gallery | --jobs 1 (MB) | --jobs "
          f"{cores} (MB) | ratio | limit ({cores} + 0.5) |")
    print("|---|---:|---:|---:|---:|")
    for label, entries in ((f"{len(photos)} photos", photos),
                           (f"{len(many)} entries repeating them", many)):
        one = peak_memory_kb([publisher, "--yes", "--jobs", "1"], entries)
        every = peak_memory_kb([publisher, "--yes", "--jobs", str(cores)], entries)
        print(f"| {label} | {one / 1024:.0f} | {every / 1024:.0f} | {every / one:.2f} | "
              f"{cores + 0.5} |")


def machine():
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    versions = []
    for command in (["vipsthumbnail", "--version"], ["convert", "-version"]):
        versions.append(subprocess.run(command, capture_output=True, text=True)
                        .stdout.splitlines()[0])
    import PIL
    versions.append(f"Pillow {PIL.__version__}")
    print(f"Machine: {os.cpu_count()} cores, {model}, {platform.platform()}; "
          f"load average {os.getloadavg()[0]:.2f} at the start.")
    print("Peers: " + "; ".join(versions) + ".")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--memory", action="store_true")
    parser.add_argument("--gallery-size", type=int, default=300)
    parser.add_argument("--photos", default=os.path.join(HERE, "..", "..", "shared", "fixtures",
                                                           "photos"))
    args = parser.parse_args()
    publisher = os.path.abspath(os.path.join(args.build, "bin", "larkspan-publish"))
    if not os.access(publisher, os.X_OK):
        sys.exit(f"no {publisher}: build the larkspan-publish target first")
    photos = sorted(glob.glob(os.path.join(os.path.abspath(args.photos), "*.jpg")))
    if not photos:
        sys.exit(f"no photos in {args.photos}")
    cores = os.cpu_count() or 1
    machine()
    compare("Resize on: thumbnails 120 x 120 at 70, photos 800 x 600 at 80", photos, True,
            args.rounds, cores, publisher)
    compare("Default work: thumbnails and copies", photos, False, args.rounds, cores, publisher)
    if args.memory:
        memory(photos, cores, publisher, args.gallery_size)
    print(f"\nLoad average {os.getloadavg()[0]:.2f} at the end.")


if __name__ == "__main__":
    main()
