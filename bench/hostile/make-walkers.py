#!/usr/bin/env python3
"""Writes PNG, WebP and TIFF files whose chunks or pages once slipped past the walks over them,
for measuring what the program does with them.

Usage: make-walkers.py OUTDIR

Files written (the large ones sparse, or generated a block at a time):
  png-chunks-ztxt.png   a 16 x 16 PNG whose IDAT follows 100,000 empty chunks and then 1,000
                        zTXt chunks, each inflating to 1 MB
  png-chunks-idat.png   a 16 x 16 PNG whose IDAT, behind 100,000 empty chunks, inflates to 1 GB
  png-fctl.png          a 16 x 16 PNG with one fcTL declaring 2147483647 x 2147483647 before an
                        IDAT inflating to 1 GB
  webp-trailer.webp     the repository's 136-byte lossy WebP fixture followed by a sparse 1 GB
  tiff-page2.tif        a 1 x 1 TIFF whose strip declares 256 MB (sparse zeros), its second
                        page declaring 16384 x 16384
Only the Python standard library is used.
"""
import os
import struct
import sys
import zlib

GIGABYTE = 1 << 30


def chunk(kind, data):
    return (struct.pack('>I', len(data)) + kind + data +
            struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))


def ihdr(side):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 2, 0, 0, 0))


def rows(side):
    return (b'\0' + b'\x80' * 3 * side) * side


def idat_inflating_to(size, side):
    """An IDAT whose stream holds the picture's rows and then zeros up to size bytes."""
    deflater = zlib.compressobj(9)
    parts = [deflater.compress(rows(side))]
    block = bytes(1 << 20)
    for _ in range(size >> 20):
        parts.append(deflater.compress(block))
    parts.append(deflater.flush())
    return chunk(b'IDAT', b''.join(parts))


def empty_chunks(count):
    return chunk(b'roOm', b'') * count


def write(path, data, sparse_size=0):
    with open(path, 'wb') as out:
        out.write(data)
        if sparse_size > len(data):
            out.truncate(sparse_size)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    signature = b'\x89PNG\r\n\x1a\n'
    end = chunk(b'IEND', b'')
    text = b'Comment\0\0' + zlib.compress(b'a' * (1 << 20), 9)
    write(os.path.join(out, 'png-chunks-ztxt.png'),
          signature + ihdr(16) + empty_chunks(100000) + chunk(b'zTXt', text) * 1000 +
          chunk(b'IDAT', zlib.compress(rows(16))) + end)
    bomb = idat_inflating_to(GIGABYTE, 16)
    write(os.path.join(out, 'png-chunks-idat.png'),
          signature + ihdr(16) + empty_chunks(100000) + bomb + end)
    frame = struct.pack('>IIIIIHHBB', 0, 0x7fffffff, 0x7fffffff, 0, 0, 1, 1, 0, 0)
    write(os.path.join(out, 'png-fctl.png'),
          signature + ihdr(16) + chunk(b'acTL', struct.pack('>II', 1, 0)) +
          chunk(b'fcTL', frame) + bomb + end)
    fixture = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'tests',
                           'fixtures', 'plugin', 'lossy.webp')
    with open(fixture, 'rb') as source:
        webp = source.read()
    write(os.path.join(out, 'webp-trailer.webp'), webp, len(webp) + GIGABYTE)

    def directory(side, strip_at, strip_bytes, following):
        entries = [(256, side), (257, side), (258, 8), (259, 1), (262, 1), (273, strip_at),
                   (277, 1), (278, side), (279, strip_bytes)]
        data = struct.pack('<H', len(entries))
        for tag, value in entries:
            data += struct.pack('<HHII', tag, 4, 1, value)
        return data + struct.pack('<I', following)

    first = directory(1, 0, 0, 0)
    second_at = 8 + len(first)
    strip_at = second_at + len(first)
    tiff = (b'II*\0' + struct.pack('<I', 8) + directory(1, strip_at, GIGABYTE >> 2, second_at) +
            directory(16384, strip_at, 1, 0))
    write(os.path.join(out, 'tiff-page2.tif'), tiff, strip_at + (GIGABYTE >> 2))


if __name__ == '__main__':
    main()
