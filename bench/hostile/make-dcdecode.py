#!/usr/bin/env python3
"""Writes progressive JPEG files whose DC Huffman table is malformed into OUTDIR, for the
preview's own DC decoder: each must be refused (the library then reports the table) without a
write past the decoder's code lookup.

Usage: bench/hostile/make-dcdecode.py OUTDIR
"""
import os
import struct
import sys

SIDE = 160  # 20 x 20 blocks: one pixel each at 1/8, the scale of a small preview


def segment(marker, body):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body


def huffman_table(length_counts, symbol=0):
    """A table's bytes after its class and number: 16 counts, then one symbol a code."""
    counts = [0] * 16
    for length, count in length_counts:
        counts[length - 1] = count
    return bytes(counts) + bytes([symbol]) * sum(counts)


def progressive_grey(dc_table):
    """A grey progressive JPEG: a DC scan coded with dc_table, then the AC scan; each scan's
    data is a 0 bit a block, which a one-code table reads as no difference."""
    blocks = (SIDE // 8) ** 2
    no_data = bytes((blocks + 7) // 8)
    frame = struct.pack(">BHHB", 8, SIDE, SIDE, 1) + b"\x01\x11\x00"
    return (b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([8]) * 64) + segment(0xC2, frame)
            + segment(0xC4, b"\x00" + dc_table) + segment(0xC4, b"\x10" + huffman_table([(1, 1)]))
            + segment(0xDA, b"\x01\x01\x00\x00\x00\x00") + no_data
            + segment(0xDA, b"\x01\x01\x00\x01\x3f\x00") + no_data + b"\xff\xd9")


FILES = {
    # 200 codes of one bit: the first two fill the lookup, the others would go past its end.
    "dc-200-one-bit-codes.jpg": huffman_table([(1, 200)]),
    "dc-nine-bit-codes-beyond-their-length.jpg": huffman_table([(7, 127), (8, 1), (9, 3)]),
    "dc-16-bit-code-beyond-its-length.jpg":
        huffman_table([(length, 1) for length in range(1, 16)] + [(16, 3)]),
    "dc-symbol-16.jpg": huffman_table([(1, 1)], 16),
}


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, table in FILES.items():
        with open(os.path.join(out, name), "wb") as file:
            file.write(progressive_grey(table))


if __name__ == "__main__":
    main()
