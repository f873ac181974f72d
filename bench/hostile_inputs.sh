#!/usr/bin/env bash
# Publishes every crafted input of bench/hostile/make-*.py with BUILD_DIR's larkspan-publish,
# alone, without and with --resize, and prints per run the status, wall time, peak memory and
# the message it ended with; then runs each again, sends SIGTERM 1 s after the start and prints
# how long the program took to end and whether a temporary was left in the gallery.
#
#   bench/hostile_inputs.sh BUILD_DIR [--only SUBSTRING] [--no-stop-pass]
#
# Each generator writes into a folder of its own: a file there is one case, published alone; a
# folder is one case, its files published together in name order. The promise checked: each
# case refused or published within 5 s and 500 MB, a refusal naming the file; after SIGTERM the
# program ends within 5 s and leaves no temporary.
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [--only SUBSTRING] [--no-stop-pass]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
exec python3 - "$here" "$@" <<'PYTHON'
import glob, os, shutil, signal, subprocess, sys, tempfile, time

here, build = sys.argv[1], sys.argv[2]
rest = sys.argv[3:]
only = rest[rest.index("--only") + 1] if "--only" in rest else ""
stop_pass = "--no-stop-pass" not in rest
program = os.path.join(os.path.abspath(build), "bin", "larkspan-publish")
if not os.access(program, os.X_OK):
    sys.exit("no program at " + program)
TIMEOUT = 60
SIGNAL_AFTER = 1.0
WALL_BOUND, MEMORY_BOUND_MB = 5.0, 500

work = tempfile.mkdtemp(prefix="hostile-")
inputs = os.path.join(work, "inputs")
os.makedirs(inputs)
# Each run gets a data folder of its own: no album of one run reaches another.
os.environ["XDG_DATA_HOME"] = os.path.join(work, "data")

cases = []
for generator in sorted(glob.glob(os.path.join(here, "hostile", "make-*.py"))):
    name = os.path.basename(generator)[len("make-"):-len(".py")]
    out = os.path.join(inputs, name)
    subprocess.run([sys.executable, generator, out], check=True)
    for entry in sorted(os.listdir(out)):
        if entry.startswith("."):
            continue
        path = os.path.join(out, entry)
        files = ([os.path.join(path, f) for f in sorted(os.listdir(path)) if not f.startswith(".")]
                 if os.path.isdir(path) and not os.path.islink(path) else [path])
        label = name + "/" + entry + ("/ (%d)" % len(files) if len(files) > 1 else "")
        if only in label:
            cases.append((label, entry, files))

def command(dest, resize, files):
    return [program, "--dest", dest, "--yes"] + (["--resize"] if resize else []) + files

def last_line(text):
    lines = [l for l in text.splitlines() if l.strip()]
    return lines[-1] if lines else ""

def temporaries(dest):
    found = []
    for root, _, names in os.walk(dest):
        found += [n for n in names if n.startswith(".larkspan-tmp-")]
    return len(found)

def fresh_dest():
    return tempfile.mkdtemp(prefix="gallery-", dir=work)

print("program: %s   load: %s" % (program, open("/proc/loadavg").read().split()[:3]))
print()
print("%-34s %-7s %6s %8s %8s %5s  %s" % ("case", "resize", "status", "wall s", "peak MB",
                                        "ok", "message"))
for label, entry, files in cases:
    for resize in (False, True):
        dest = fresh_dest()
        stats = os.path.join(work, "stats")
        process = subprocess.Popen(["/usr/bin/time", "-f", "%e %M", "-o", stats] +
                                   command(dest, resize, files),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   start_new_session=True)
        try:
            out, err = process.communicate(timeout=TIMEOUT)
            status = str(process.returncode)
            wall, peak_kb = open(stats).read().split()[-2:]
            wall, peak = float(wall), int(peak_kb) / 1024
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            out, err = process.communicate()
            status, wall, peak = "timeout", float(TIMEOUT), float("nan")
        message = last_line(err.decode(errors="replace")) or last_line(out.decode(errors="replace"))
        names = status == "0" or entry in message
        ok = status != "timeout" and wall <= WALL_BOUND and peak <= MEMORY_BOUND_MB and names
        print("%-34s %-7s %6s %8.2f %8.0f %5s  %s" % (label, "yes" if resize else "no", status,
                                                   wall, peak, "yes" if ok else "NO",
                                                   message[:110].replace(work + "/", "")))
        sys.stdout.flush()
        shutil.rmtree(dest, ignore_errors=True)

if stop_pass:
    print()
    print("SIGTERM %.0f s after the start:" % SIGNAL_AFTER)
    print("%-34s %-7s %-9s %8s %6s %10s  %s" % ("case", "resize", "signal", "exit s", "status",
                                             "temporary", "ok"))
    for label, entry, files in cases:
        for resize in (False, True):
            dest = fresh_dest()
            process = subprocess.Popen(command(dest, resize, files), stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL, start_new_session=True)
            try:
                process.wait(timeout=SIGNAL_AFTER)
                sent, took = "ended", 0.0
            except subprocess.TimeoutExpired:
                sent = "sent"
                start = time.monotonic()
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=TIMEOUT)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
                    sent = "killed"
                took = time.monotonic() - start
            left = temporaries(dest)
            ok = sent != "killed" and took <= WALL_BOUND and left == 0
            print("%-34s %-7s %-9s %8.2f %6s %10s  %s" % (label, "yes" if resize else "no", sent,
                                                       took, process.returncode,
                                                       "left" if left else "none",
                                                       "yes" if ok else "NO"))
            sys.stdout.flush()
            shutil.rmtree(dest, ignore_errors=True)

print()
print("load at the end: %s" % open("/proc/loadavg").read().split()[:3])
shutil.rmtree(work, ignore_errors=True)
PYTHON
