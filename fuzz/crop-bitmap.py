#!/usr/bin/env python3
"""Crops a Windows bitmap file to a small seed for the fuzzers, keeping its kind.

Usage: crop-bitmap.py IN OUT WIDTH HEIGHT

The header, bit fields and palette are kept as they are; only the sizes change. Uncompressed
rows (1 to 32 bits, bottom-up or top-down) are cut to WIDTH pixels and padded to four bytes
again; the first HEIGHT rows of the file are kept. RLE4 and RLE8 rows keep their own codes
(runs, literal groups, offsets), so those are cut to HEIGHT rows only, ended by an
end-of-bitmap code.
"""
import struct
import sys

CORE_HEADER = 12
RLE8, RLE4 = 1, 2


def rle_rows(data, rows, compression):
    """The RLE codes of the first ROWS rows, ended by an end-of-bitmap code."""
    at, row = 0, 0
    while at + 1 < len(data) and row < rows:
        count, code = data[at], data[at + 1]
        at += 2
        if count:
            continue
        if code == 0:  # end of line
            row += 1
        elif code == 1:  # end of bitmap
            break
        elif code == 2:  # offset right and up
            row += data[at + 1]
            at += 2
        else:  # a literal group, padded to two bytes
            at += (code + 1) // 2 if compression == RLE4 else code
            at += at % 2
    return data[:at] + b"\0\1"


def cut_rows(data, width, new_width, rows, bits):
    stride = (width * bits + 31) // 32 * 4
    kept = (new_width * bits + 7) // 8
    new_stride = (kept + 3) // 4 * 4
    out = bytearray()
    for row in range(rows):
        line = data[row * stride : row * stride + kept]
        out += line + bytes(new_stride - len(line))
    return bytes(out)


source = open(sys.argv[1], "rb").read()
new_width, rows = int(sys.argv[3]), int(sys.argv[4])
pixels_at = struct.unpack_from("<I", source, 10)[0]
header_size = struct.unpack_from("<I", source, 14)[0]
if header_size == CORE_HEADER:
    width, height, _, bits = struct.unpack_from("<HHHH", source, 18)
    compression = 0
else:
    width, height, _, bits, compression = struct.unpack_from("<iiHHI", source, 18)
rows = min(rows, abs(height))
head = bytearray(source[:pixels_at])
data = source[pixels_at:]
if compression in (RLE8, RLE4):
    pixels = rle_rows(data, rows, compression)
    new_width = width
else:
    new_width = min(new_width, width)
    pixels = cut_rows(data, width, new_width, rows, bits)
new_height = -rows if height < 0 else rows
if header_size == CORE_HEADER:
    struct.pack_into("<HH", head, 18, new_width, new_height)
else:
    struct.pack_into("<ii", head, 18, new_width, new_height)
    if struct.unpack_from("<I", head, 34)[0]:
        struct.pack_into("<I", head, 34, len(pixels))
struct.pack_into("<I", head, 2, len(head) + len(pixels))
open(sys.argv[2], "wb").write(bytes(head) + pixels)
