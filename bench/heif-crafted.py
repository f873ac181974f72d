#!/usr/bin/env python3
"""Writes a HEIC whose primary image is a grid of items sharing one coded tile, for measuring
what the program does with hostile grids and metadata. The tile (its hvcC and data) comes from
a HEIC holding one coded image, such as heif-enc makes of a 512 x 512 picture.

Usage: heif-crafted.py TILE.heic OUT.heic ROWS COLUMNS CANVAS_W CANVAS_H TILE_W TILE_H
                       [PRIMARY_W PRIMARY_H [METADATA_ITEMS EXTENTS LENGTH]]
"""
import struct, sys


def box(kind, body):
    return struct.pack('>I4s', len(body) + 8, kind) + body


def full(kind, version, flags, body):
    return box(kind, struct.pack('>I', version << 24 | flags) + body)


def tile_of(path):
    data = open(path, 'rb').read()
    at = data.index(b'hvcC') - 4
    hvcc = data[at:at + struct.unpack('>I', data[at:at + 4])[0]]
    mdat = data.index(b'mdat') - 4
    return hvcc, data[mdat + 8:mdat + struct.unpack('>I', data[mdat:mdat + 4])[0]]


def crafted(hvcc, tile, rows, cols, cw, ch, tw, th, pw, ph, items=0, extents=0, length=0):
    n = rows * cols
    gid = n + 1
    wide = cw > 65535 or ch > 65535
    grid = struct.pack('>BBBB', 0, wide, rows - 1, cols - 1) + struct.pack(
        '>II' if wide else '>HH', cw, ch)

    def meta(at):
        infe = b''.join(full(b'infe', 2, 1, struct.pack('>HH', i, 0) + b'hvc1')
                        for i in range(1, n + 1))
        iloc = b''.join(struct.pack('>HHHHII', i, 0, 0, 1, at, len(tile)) for i in range(1, n + 1))
        ipma = b''.join(struct.pack('>HBBB', i, 2, 0x81, 2) for i in range(1, n + 1))
        iref = box(b'dimg', struct.pack('>HH', gid, n) + b''.join(
            struct.pack('>H', i) for i in range(1, n + 1)))
        infe += full(b'infe', 2, 0, struct.pack('>HH', gid, 0) + b'grid')
        iloc += struct.pack('>HHHHII', gid, 1, 0, 1, 0, len(grid))
        ipma += struct.pack('>HBB', gid, 1, 3)
        for m in range(items):
            mid = gid + 1 + m
            infe += full(b'infe', 2, 0, struct.pack('>HH', mid, 0) + b'Exif')
            iloc += struct.pack('>HHHH', mid, 0, 0, extents) + struct.pack(
                '>II', at + len(tile), length) * extents
            iref += box(b'cdsc', struct.pack('>HHH', mid, 1, gid))
        count = n + 1 + items
        ipco = box(b'ipco', hvcc + full(b'ispe', 0, 0, struct.pack('>II', tw, th)) +
                   full(b'ispe', 0, 0, struct.pack('>II', pw, ph)))
        return full(b'meta', 0, 0,
                    full(b'hdlr', 0, 0, b'\0' * 4 + b'pict' + b'\0' * 13) +
                    full(b'pitm', 0, 0, struct.pack('>H', gid)) + box(b'idat', grid) +
                    full(b'iloc', 1, 0, struct.pack('>HH', 0x4400, count) + iloc) +
                    full(b'iinf', 0, 0, struct.pack('>H', count) + infe) +
                    box(b'iprp', ipco + full(b'ipma', 0, 0, struct.pack('>I', gid) + ipma)) +
                    full(b'iref', 0, 0, iref))

    ftyp = box(b'ftyp', b'heic' + b'\0' * 4 + b'mif1heic')
    at = len(ftyp) + len(meta(0)) + 8
    return ftyp + meta(at) + box(b'mdat', tile + b'x' * length)


if __name__ == '__main__':
    hvcc, tile = tile_of(sys.argv[1])
    numbers = [int(a) for a in sys.argv[3:]]
    if len(numbers) == 6:
        numbers += numbers[2:4]
    open(sys.argv[2], 'wb').write(crafted(hvcc, tile, *numbers))
