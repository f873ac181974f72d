#!/usr/bin/env python3
"""Writes an AVIF file whose picture data is large, for measuring the memory the location
check of its copy takes (AVIF is copied as it is; HEIC is made into a JPEG).

Usage: make-heif-location.py OUTDIR

File written (sparse, so quick to make and taking no disk space):
  avif-large-mdat.avif   the repository's plasma.avif, its mdat grown to 3 GB of zeros after
                         the coded picture
Only the Python standard library is used.
"""
import os
import struct
import sys

SIZE = 3 << 30


def top_boxes(data):
    """The top-level boxes of an ISO-BMFF file: (type, offset, size)."""
    boxes = []
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack('>I4s', data[at:at + 8])
        if size == 1:
            size = struct.unpack('>Q', data[at + 8:at + 16])[0]
        elif size == 0:
            size = len(data) - at
        boxes.append((kind, at, size))
        at += size
    return boxes


def grown(data, size):
    """The file with its last box, an mdat, declaring size - its offset bytes (32-bit sizes)."""
    kind, at, _ = top_boxes(data)[-1]
    if kind != b'mdat':
        sys.exit('the fixture does not end with its mdat')
    return data[:at] + struct.pack('>I', size - at) + data[at + 4:]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests',
                            'fixtures', 'heif')
    with open(os.path.join(fixtures, 'plasma.avif'), 'rb') as file:
        data = file.read()
    with open(os.path.join(out, 'avif-large-mdat.avif'), 'wb') as file:
        file.write(grown(data, SIZE))
        file.truncate(SIZE)


if __name__ == '__main__':
    main()
