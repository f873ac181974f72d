#!/usr/bin/python3
"""Times a second run of larkspan-publish over photos that have not changed: every image is
fresh and not made again, so the run is what it must do every time, the index page and one
page per photo written (each through the atomic writer), the stylesheet copied and every
image's stamp read.

The photos are small JPEGs (cjpeg from a generated picture), each its own file, made once
into a temporary folder on the file system of --work. A first run makes the gallery; then,
several rounds, the re-run over all the photos and the re-run over one photo are timed in
turn. The time a photo costs is (re-run over N - re-run over 1) / (N - 1), the median over
the rounds, so that starting the process and the index page's fixed part fall out.

Beside them, the floor: the atomic writer alone (a small Python loop: temporary, lock, write,
fsync, rename) replacing the same pages in the same gallery, timed the same way; what is left
above it is the program's own work. With --baseline OTHER_BUILD, the program of that build runs
in turn with ours, round by round, each into its own gallery, so that both are measured under
the same load.
Run through bench/rerun_bench.sh, which installs cjpeg first."""

import argparse
import os
import platform
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

PICTURE = (64, 48)


def write_picture(path):
    """A small gradient as a binary PPM."""
    width, height = PICTURE
    pixels = bytearray()
    for y in range(height):
        for x in range(width):
            pixels += bytes((x * 255 // width, y * 255 // height, (x + y) * 255 // (width + height)))
    with open(path, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))


def make_photos(folder, count):
    ppm = os.path.join(folder, "picture.ppm")
    write_picture(ppm)
    first = os.path.join(folder, "photo-0001.jpg")
    subprocess.run(["cjpeg", "-quality", "85", "-outfile", first, ppm], check=True)
    photos = [first]
    for number in range(2, count + 1):
        photo = os.path.join(folder, f"photo-{number:04d}.jpg")
        shutil.copyfile(first, photo)  # its own file, with its own creation time
        photos.append(photo)
    return photos


def children_cpu():
    """User + system seconds, and user seconds alone, of the finished children."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime, usage.ru_utime


def since(start_cpu, start):
    cpu, user = children_cpu()
    return time.perf_counter() - start, cpu - start_cpu[0], user - start_cpu[1]


def run(publisher, options, gallery, photos):
    """Wall and CPU seconds of one run."""
    command = [publisher, "--yes", "--dest", gallery] + options + photos
    with tempfile.TemporaryFile() as errors:
        cpu, start = children_cpu(), time.perf_counter()
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=errors)
        times = since(cpu, start)
        if done.returncode != 0:
            errors.seek(0)
            sys.exit(f"{publisher} ended with status {done.returncode}:\n"
                     + errors.read().decode(errors="replace")[-2000:])
    return times


# What the atomic writer must do for every page, in a process of its own: a temporary created
# in the gallery folder, locked, written, flushed with fsync and renamed over the page there.
# The bytes are those of the gallery's first photo page.
FLOOR_SCRIPT = """
import fcntl, os, sys
folder, count = sys.argv[1], int(sys.argv[2])
with open(os.path.join(folder, "1.html"), "rb") as f:
    page = f.read()
temporary = os.path.join(folder, ".larkspan-tmp-floor0")
for number in range(1, count + 1):
    handle = os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o666)
    fcntl.flock(handle, fcntl.LOCK_EX)
    os.write(handle, page)
    os.fsync(handle)
    os.rename(temporary, os.path.join(folder, f"{number}.html"))
    os.close(handle)
"""


def run_floor(folder, count):
    command = [sys.executable, "-c", FLOOR_SCRIPT, folder, str(count)]
    cpu, start = children_cpu(), time.perf_counter()
    subprocess.run(command, check=True)
    return since(cpu, start)


class Floor:
    """The atomic writer alone replacing the pages of galleries of its own, made by the first
    program, timed the same way: N pages against 1."""

    def __init__(self, contender, work, options):
        self.name = "floor: the atomic writer alone, the same pages"
        self.many = os.path.join(work, "floor", "many")
        self.one = os.path.join(work, "floor", "one")
        run(contender.publisher, options, self.many, contender.many[1])
        run(contender.publisher, options, self.one, contender.one[1])
        self.walls = []
        self.cpus = []
        self.users = []

    def timed_round(self, count):
        many = run_floor(self.many, count)
        one = run_floor(self.one, 1)
        self.walls.append((many[0], one[0]))
        self.cpus.append((many[1], one[1]))
        self.users.append((many[2], one[2]))


class Contender:
    def __init__(self, name, publisher, work, photos):
        self.name = name
        self.publisher = publisher
        self.many = (os.path.join(work, name, "many"), photos)
        self.one = (os.path.join(work, name, "one"), photos[:1])
        self.walls = []  # (many, one) per round
        self.cpus = []
        self.users = []

    def first_runs(self, options):
        for gallery, photos in (self.many, self.one):
            run(self.publisher, options, gallery, photos)

    def timed_round(self, options):
        many = run(self.publisher, options, *self.many)
        one = run(self.publisher, options, *self.one)
        self.walls.append((many[0], one[0]))
        self.cpus.append((many[1], one[1]))
        self.users.append((many[2], one[2]))


def syscalls(publisher, options, gallery, photos):
    """The system calls of one run, all threads, counted by strace."""
    with tempfile.NamedTemporaryFile(mode="r") as summary:
        command = (["strace", "-f", "-c", "-o", summary.name, publisher, "--yes", "--dest",
                    gallery] + options + photos)
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for line in summary.read().splitlines():
            fields = line.split()
            if fields and fields[-1] == "total":
                return int(fields[3])
    return 0


def report_syscalls(contenders, options, count):
    print(f"\n### System calls a photo (strace -f -c, re-run over {count} against 1)\n")
    print("| program | system calls a photo |")
    print("|---|---:|")
    for c in contenders:
        many = syscalls(c.publisher, options, *c.many)
        one = syscalls(c.publisher, options, *c.one)
        print(f"| {c.name} | {(many - one) / (count - 1):.1f} |")


def per_photo_ms(pairs, count):
    return statistics.median((many - one) / (count - 1) * 1000 for many, one in pairs)


def report(contenders, floor, count, rounds):
    print(f"\n### Re-run over {count} unchanged photos, {rounds} rounds\n")
    print("| program | median re-run over "
          f"{count} (s) | median re-run over 1 (s) | ms a photo, wall | ms a photo, CPU "
          "| of which user |")
    print("|---|---:|---:|---:|---:|---:|")
    for c in contenders + [floor]:
        many = statistics.median(w[0] for w in c.walls)
        one = statistics.median(w[1] for w in c.walls)
        print(f"| {c.name} | {many:.3f} | {one:.3f} | {per_photo_ms(c.walls, count):.3f} | "
              f"{per_photo_ms(c.cpus, count):.3f} | {per_photo_ms(c.users, count):.3f} |")
    if len(contenders) == 2:
        ours, base = (per_photo_ms(c.walls, count) for c in contenders)
        print(f"\n{contenders[0].name} / {contenders[1].name}, wall time a photo: "
              f"{ours / base:.2f}")


def machine(work):
    model = "unknown processor"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    kind = subprocess.run(["df", "--output=fstype", work], capture_output=True,
                          text=True).stdout.split()[-1]
    print(f"Machine: {os.cpu_count()} cores, {model}, {platform.platform()}; galleries on "
          f"{kind}; load average {os.getloadavg()[0]:.2f} at the start.")


def publisher_of(build):
    path = os.path.abspath(os.path.join(build, "bin", "larkspan-publish"))
    if not os.access(path, os.X_OK):
        sys.exit(f"no {path}: build the larkspan-publish target first")
    return path


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--baseline", help="another build to time in turn with this one")
    parser.add_argument("--photos", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--resize", action="store_true",
                        help="re-encoded photos instead of copies (the photos are fresh either way)")
    parser.add_argument("--jobs", type=int, help="workers (default: every core)")
    parser.add_argument("--syscalls", action="store_true",
                        help="also count each program's system calls a photo (needs strace)")
    parser.add_argument("--work", default=tempfile.gettempdir(),
                        help="where the photos and galleries go (default: the temporary folder)")
    args = parser.parse_args()
    if args.photos < 2:
        sys.exit("--photos must be 2 or more")
    options = ["--resize"] if args.resize else []
    if args.jobs:
        options += ["--jobs", str(args.jobs)]
    contenders_args = [("this build", publisher_of(args.build))]
    if args.baseline:
        contenders_args.append(("baseline", publisher_of(args.baseline)))
    machine(args.work)
    print(f"Photos: {args.photos} JPEGs of {PICTURE[0]} x {PICTURE[1]}, "
          f"{'re-encoded (Resize on)' if args.resize else 'copied (Resize off)'}, all fresh.")
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        # The albums each run stores go with the work, not into the user's data folder.
        os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")
        os.mkdir(os.path.join(work, "photos"))
        photos = make_photos(os.path.join(work, "photos"), args.photos)
        contenders = [Contender(name, path, work, photos) for name, path in contenders_args]
        for c in contenders:
            c.first_runs(options)
        floor = Floor(contenders[0], work, options)
        for round_number in range(args.rounds):
            # The other program goes first every other round, so a slow spell is shared.
            order = contenders if round_number % 2 == 0 else contenders[::-1]
            for c in order:
                c.timed_round(options)
            floor.timed_round(args.photos)
        report(contenders, floor, args.photos, args.rounds)
        if args.syscalls:
            report_syscalls(contenders, options, args.photos)
    print(f"\nLoad average {os.getloadavg()[0]:.2f} at the end.")


if __name__ == "__main__":
    main()
