#!/usr/bin/env python3
"""Writes small crafted ICC profiles for fuzz_profile_work: every curve and pipeline type the
work counter reads (curv, para, mft1, mft2, mAB, mBA, mpet with cvst, matf and clut elements
over curf, parf and samf), each a valid RGB profile within the bounds, in OUT/icc; and profiles
over the bounds (a long chain, many segments, a huge CLUT) in OUT/icc-damaged.

Usage: make-profiles.py OUT
The profile writer is bench/hostile/make-workbound.py's; only the standard library is used.
"""
import importlib.util
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location(
    'workbound', os.path.join(HERE, '..', 'bench', 'hostile', 'make-workbound.py'))
wb = importlib.util.module_from_spec(spec)
spec.loader.exec_module(wb)


def typed(sig, body):
    return sig + b'\0' * 4 + body


def para(function, *params):
    return wb.pad4(typed(b'para', struct.pack('>HH', function, 0) +
                         b''.join(wb.s15(p) for p in params)))


def identity_matrix():
    return b''.join(wb.s15(1 if i % 4 == 0 else 0) for i in range(9))


def grid_values(points, inputs, outputs, scale):
    return [(i * 97) % (scale + 1) for i in range(points ** inputs * outputs)]


def lut8(points, channels=3):
    body = struct.pack('>BBBB', channels, channels, points, 0) + identity_matrix()
    body += bytes(range(256)) * channels
    body += bytes(grid_values(points, channels, channels, 255))
    body += bytes(range(256)) * channels
    return typed(b'mft1', body)


def lut16(points, entries=2, channels=3):
    body = struct.pack('>BBBB', channels, channels, points, 0) + identity_matrix()
    body += struct.pack('>HH', entries, entries)
    table = b''.join(struct.pack('>H', i * 65535 // (entries - 1)) for i in range(entries))
    body += table * channels
    body += b''.join(struct.pack('>H', v) for v in grid_values(points, channels, channels, 65535))
    body += table * channels
    return typed(b'mft2', body)


def clut(points, channels=3):
    """The CLUT of an lutAtoB or lutBtoA: grid points per input, 8-bit values, whole."""
    head = bytes([points] * channels + [0] * (16 - channels)) + bytes([1, 0, 0, 0])
    return wb.pad4(head + bytes(grid_values(points, channels, channels, 255)))


def lut_ab(sig, points, channels=3):
    """An lutAtoB or lutBtoA with every element: B curves, matrix, M curves, CLUT, A curves."""
    curves = para(0, 1.0) * channels
    matrix = identity_matrix() + b''.join(wb.s15(0) for _ in range(3))
    grid = clut(points, channels)
    at = 32
    offsets = {}
    body = b''
    for name, data in (('B', curves), ('matrix', matrix), ('M', curves), ('clut', grid),
                       ('A', curves)):
        offsets[name] = at + len(body)
        body += data
    head = typed(sig, struct.pack('>BBH', channels, channels, 0))
    head += struct.pack('>IIIII', offsets['B'], offsets['matrix'], offsets['M'], offsets['clut'],
                        offsets['A'])
    return head + body


def segmented_curve():
    """A curf of a gamma formula up to 0.5 and 4 sampled points above."""
    body = typed(b'curf', struct.pack('>HH', 2, 0)) + struct.pack('>f', 0.5)
    body += typed(b'parf', struct.pack('>HH', 0, 0)) + struct.pack('>ffff', 1, 1, 0, 0)
    body += typed(b'samf', struct.pack('>I', 4)) + struct.pack('>ffff', 0.6, 0.7, 0.8, 1.0)
    return body


def element(sig, channels, body):
    return typed(sig, struct.pack('>HH', channels, channels) + body)


def mpet(elements, channels=3):
    table = 16 + 8 * len(elements)
    head = typed(b'mpet', struct.pack('>HHI', channels, channels, len(elements)))
    positions = b''
    body = b''
    for data in elements:
        positions += struct.pack('>II', table + len(body), len(data))
        body += wb.pad4(data)
    return head + positions + body


def curve_set(channels=3):
    curve = segmented_curve()
    head = 12 + 8 * channels
    return element(b'cvst', channels,
                   b''.join(struct.pack('>II', head + i * len(curve), len(curve))
                            for i in range(channels))) + curve * channels


def float_matrix(channels=3):
    values = [1.0 if i % (channels + 1) == 0 else 0.0 for i in range(channels * channels)]
    return element(b'matf', channels, struct.pack('>%df' % (channels * channels + channels),
                                                  *values, *([0.0] * channels)))


def float_clut(points, channels=3):
    grid = bytes([points] * channels + [0] * (16 - channels))
    count = points ** channels * channels
    return element(b'clut', channels,
                   grid + struct.pack('>%df' % count, *[(i % 7) / 7 for i in range(count)]))


def table_curve(entries):
    return wb.curv_table(entries)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    shaper = wb.matrix_shaper_tags()
    profiles = {
        'icc/para.icc': wb.icc_profile(shaper[:4] + [
            (b'rTRC', para(1, 2.2, 1.0, 0.0)), (b'gTRC', para(3, 2.4, 0.95, 0.05, 0.08, 0.04)),
            (b'bTRC', para(4, 2.2, 1.0, 0.0, 0.1, 0.05, 0.0, 0.0))]),
        'icc/tables.icc': wb.icc_profile(shaper[:4] + [
            (b'rTRC', table_curve(16)), (b'gTRC', table_curve(2)), (b'bTRC', para(2, 2.2, 1, 0, 0))]),
        'icc/lut8.icc': wb.icc_profile(shaper + [(b'A2B0', lut8(3)), (b'B2A0', lut8(2))]),
        'icc/lut16.icc': wb.icc_profile(shaper + [(b'A2B0', lut16(3)), (b'B2A0', lut16(2, 4))]),
        'icc/lutab.icc': wb.icc_profile(shaper + [(b'A2B0', lut_ab(b'mAB ', 3)),
                                                  (b'B2A0', lut_ab(b'mBA ', 2))]),
        'icc/mpet.icc': wb.icc_profile(shaper + [
            (b'D2B1', mpet([curve_set(), float_matrix(), float_clut(2)]))]),
        # Over the bounds: 65 elements, 8 stages sharing 64 segments, a CLUT of 255 points.
        'icc-damaged/chain-65.icc': wb.icc_profile(shaper + [(b'D2B1', mpet([float_matrix()] * 65))]),
        'icc-damaged/segments-8x64.icc': wb.segmented_profile(8, 64),
        'icc-damaged/clut-255.icc': wb.clut_profile(255),
    }
    for name, data in profiles.items():
        os.makedirs(os.path.dirname(os.path.join(out, name)), exist_ok=True)
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
