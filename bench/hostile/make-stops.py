#!/usr/bin/env python3
"""Crafted inputs of the stops: writes into OUTDIR
  fifo.jpg            a pipe where a photo should be (no writer ever comes)
  sparse-4gb.jpg      a small JPEG followed by a 4 GB sparse trailer: a long copy
  many/               2,000 small JPEG photos, checked before a run
  slow-check/         2,000 JPEG photos cut before their end marker and followed by 4 MB of
                      sparse zeros, which the header check reads whole: a check of seconds
Each file is a case of bench/hostile_inputs.sh; a folder is one case of all its files."""

import os
import subprocess
import sys

PHOTOS = 2000
TRAILER_4GB = 4 << 30
SLOW_TRAILER = 4 << 20


def small_jpeg(path):
    # A grey 64 x 48 picture: ImageMagick when present, else cjpeg from a PPM.
    ppm = path + ".ppm"
    with open(ppm, "wb") as out:
        out.write(b"P6 64 48 255\n" + bytes([128, 128, 128]) * 64 * 48)
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "85", ppm], stdout=out, check=True)
    os.remove(ppm)
    with open(path, "rb") as f:
        return f.read()


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make-stops.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    base = small_jpeg(os.path.join(out, ".base.jpg"))
    os.remove(os.path.join(out, ".base.jpg"))

    fifo = os.path.join(out, "fifo.jpg")
    if not os.path.exists(fifo):
        os.mkfifo(fifo, 0o600)

    with open(os.path.join(out, "sparse-4gb.jpg"), "wb") as f:
        f.write(base)
        f.truncate(len(base) + TRAILER_4GB)

    many = os.path.join(out, "many")
    slow = os.path.join(out, "slow-check")
    os.makedirs(many, exist_ok=True)
    os.makedirs(slow, exist_ok=True)
    cut = base[:-2]  # without its end marker: the check reads to the file's end
    for i in range(PHOTOS):
        with open(os.path.join(many, "%04d.jpg" % i), "wb") as f:
            f.write(base)
        with open(os.path.join(slow, "%04d.jpg" % i), "wb") as f:
            f.write(cut)
            f.truncate(len(cut) + SLOW_TRAILER)


if __name__ == "__main__":
    main()
