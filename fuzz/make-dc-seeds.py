#!/usr/bin/env python3
"""Writes the seeds of fuzz_dc_decode into OUT/dc (descriptions the DC decoder serves) and
OUT/dc-damaged (tables it must refuse): see fuzz/fuzz_dc_decode.cpp for the fields.

Usage: fuzz/make-dc-seeds.py OUT
"""
import os
import sys

ONE_CODE = bytes([1] + [0] * 15) + b"\x00"  # one 1-bit code, for a difference of 0


def description(colour, side_byte, samplings, restart, tables, scans):
    fields = bytes([1 if colour else 0, side_byte, side_byte])
    for sampling in samplings:
        fields += bytes([sampling, 8])
    fields += restart.to_bytes(2, "big") + tables[0] + tables[1]
    for mask, ss, se, approximation, selectors, data in scans:
        fields += bytes([mask, ss, se, approximation, selectors, len(data)]) + data
    return fields


def ac_scans(components):
    return [(1 << index, 1, 63, 0, 0, b"") for index in range(components)]


def main():
    out = sys.argv[1]
    for kind in ("dc", "dc-damaged"):
        os.makedirs(os.path.join(out, kind), exist_ok=True)
    seeds = {
        # 160 x 160 grey: 400 blocks, a bit each.
        "dc/grey.dc": description(False, 96, [0x11], 0, [ONE_CODE, ONE_CODE],
                                  [(1, 0, 0, 0, 0, bytes(50))] + ac_scans(1)),
        # 64 x 64 grey, a restart marker after each row of 8 blocks.
        "dc/grey-restarts.dc": description(
            False, 0, [0x11], 8, [ONE_CODE, ONE_CODE],
            [(1, 0, 0, 0, 0, b"\x00" + b"".join(bytes([0xFF, 0xD0 + n, 0]) for n in range(7)))]
            + ac_scans(1)),
        # 160 x 160 colour, luma halved across: 200 MCUs of four blocks, DC refined after the AC.
        "dc/colour-422-refined.dc": description(
            True, 96, [0x21, 0x11, 0x11], 0, [ONE_CODE, ONE_CODE],
            [(7, 0, 0, 0x01, 0x00, bytes(100))] + ac_scans(3) + [(7, 0, 0, 0x10, 0, bytes(100))]),
        # Separate DC scans, chroma coded with the second table.
        "dc/colour-separate.dc": description(
            True, 96, [0x11, 0x11, 0x11], 0, [ONE_CODE, ONE_CODE],
            [(1, 0, 0, 0, 0x00, bytes(50)), (2, 0, 0, 0, 0x10, bytes(50)),
             (4, 0, 0, 0, 0x10, bytes(50))] + ac_scans(3)),
        # 200 codes of one bit: a table the decoder must refuse whole.
        "dc-damaged/dc-200-one-bit-codes.dc": description(
            False, 96, [0x11], 0, [bytes([200] + [0] * 15) + bytes(200), ONE_CODE],
            [(1, 0, 0, 0, 0, bytes(50))] + ac_scans(1)),
    }
    for name, fields in seeds.items():
        with open(os.path.join(out, name), "wb") as file:
            file.write(fields)


if __name__ == "__main__":
    main()
