#!/usr/bin/env python3
"""Writes photos whose colour profile or multi-picture list asks far more work of the libraries
than their size suggests, for measuring what the program does with them.

Usage: make-workbound.py OUTDIR

Files written (each a small picture; the profiles are valid for LittleCMS):
  profile-8x65535.jpg    an RGB JPEG whose profile's D2B1 chains 8 curve sets, every curve
                         the same segmented curve of 65,535 segments (2.1 MB profile, APP2)
  profile-64x65535.jpg   the same with 64 curve sets, the most elements taken
  profile-8x65535.png    the 8-stage profile in a PNG's iCCP chunk
  profile-clut.jpg       an A2B0 lutAtoB whose CLUT declares 255 x 255 x 255 points
  mpf-250xmp.jpg         a JPEG whose MPF list holds 63 entries naming one appended JPEG that
                         carries 250 XMP packets of 64 KB (APP1), each naming a location
Only the Python standard library is used.
"""
import os
import struct
import sys
import zlib

# ---- ICC profiles ------------------------------------------------------------------------------


def s15(value):
    return struct.pack('>i', int(round(value * 65536)))


def xyz(x, y, z):
    return b'XYZ ' + b'\0' * 4 + s15(x) + s15(y) + s15(z)


def curv_gamma(gamma):
    return b'curv' + b'\0' * 4 + struct.pack('>IH', 1, int(gamma * 256)) + b'\0\0'


def curv_table(entries):
    body = b'curv' + b'\0' * 4 + struct.pack('>I', entries) + b''.join(
        struct.pack('>H', i * 65535 // max(entries - 1, 1)) for i in range(entries))
    return pad4(body)


def pad4(data):
    return data + b'\0' * (-len(data) % 4)


def segmented_curve(segments):
    """A curf of identity formula segments whose break points all lie above 1, so that the
    library's search from the last segment crosses every one for inputs of 0 to 1."""
    body = b'curf' + b'\0' * 4 + struct.pack('>HH', segments, 0)
    body += b''.join(struct.pack('>f', 1.0 + i) for i in range(segments - 1))
    formula = b'parf' + b'\0' * 4 + struct.pack('>HH', 0, 0) + struct.pack('>ffff', 1, 1, 0, 0)
    return body + formula * segments


def curve_set(channels, curve_offset_in_element, curve_size):
    """A cvst whose channels all point at one curve stored at the given offset."""
    head = b'cvst' + b'\0' * 4 + struct.pack('>HH', channels, channels)
    return head + struct.pack('>II', curve_offset_in_element, curve_size) * channels


def mpet_of_shared_curves(stages, segments, channels=3):
    """A multiProcessElements tag of `stages` curve sets, all sharing one curve set whose curves
    all share one segmented curve: the work grows with stages x channels x segments while the
    bytes stay those of one curve."""
    curve = segmented_curve(segments)
    set_head = 12 + 8 * channels
    element = curve_set(channels, set_head, len(curve)) + curve
    table = 16 + 8 * stages
    head = b'mpet' + b'\0' * 4 + struct.pack('>HHI', channels, channels, stages)
    return head + struct.pack('>II', table, len(element)) * stages + element


def lut_atob_clut(grid, channels=3):
    """An lutAtoB (mAB) whose CLUT declares grid points per input but stores one point."""
    identity = curv_gamma(1.0)
    clut_at = 32
    clut = bytes([grid] * channels + [0] * (16 - channels)) + bytes([1, 0, 0, 0])
    clut += b'\0' * channels  # far fewer bytes than the points declared
    clut = pad4(clut)
    a_at = clut_at + len(clut)
    b_at = a_at + len(identity) * channels
    head = b'mAB ' + b'\0' * 4 + struct.pack('>BBH', channels, channels, 0)
    head += struct.pack('>IIIII', b_at, 0, 0, clut_at, a_at)
    return head + clut + identity * channels + identity * channels


def icc_profile(tags, space=b'RGB ', device_class=b'mntr'):
    """A version 4.3 profile of the tags (signature, data) in order; equal data is stored once
    and its tags linked, as profile writers do."""
    count = len(tags)
    at = 128 + 4 + 12 * count
    stored = {}
    table = b''
    body = b''
    for sig, data in tags:
        if data not in stored:
            stored[data] = at + len(body)
            body += pad4(data)
        table += sig + struct.pack('>II', stored[data], len(data))
    size = at + len(body)
    header = struct.pack('>I', size) + b'lcms' + struct.pack('>I', 0x04300000)
    header += device_class + space + b'XYZ ' + b'\0' * 12 + b'acsp' + b'APPL'
    header += b'\0' * 4 + b'\0' * 8 + b'\0' * 8 + struct.pack('>I', 1)
    header += s15(0.9642) + s15(1.0) + s15(0.8249) + b'lcms' + b'\0' * 16 + b'\0' * 28
    assert len(header) == 128
    return header + struct.pack('>I', count) + table + body


def matrix_shaper_tags(gamma=2.2):
    """Adobe RGB's colorants (D50) and one gamma curve: a profile the library converts from."""
    curve = curv_gamma(gamma)
    return [(b'wtpt', xyz(0.9642, 1.0, 0.8249)),
            (b'rXYZ', xyz(0.6097, 0.3111, 0.0195)),
            (b'gXYZ', xyz(0.2053, 0.6257, 0.0609)),
            (b'bXYZ', xyz(0.1492, 0.0632, 0.7446)),
            (b'rTRC', curve), (b'gTRC', curve), (b'bTRC', curve)]


def segmented_profile(stages, segments):
    return icc_profile(matrix_shaper_tags() + [(b'D2B1', mpet_of_shared_curves(stages, segments))])


def clut_profile(grid):
    return icc_profile(matrix_shaper_tags() + [(b'A2B0', lut_atob_clut(grid))])


# ---- Pictures ----------------------------------------------------------------------------------

# A 16 x 16 baseline JPEG of one mid-grey colour, written by cjpeg (4:2:0, quality 75).
GREY_JPEG = bytes.fromhex(
    'ffd8ffe000104a46494600010100000100010000ffdb004300080606070605080707070909080a0c140d0c0b0b0c'
    '1912130f141d1a1f1e1d1a1c1c20242e2720222c231c1c2837292c30313434341f27393d38323c2e333432ffdb00'
    '43010909090c0b0c180d0d1832211c21323232323232323232323232323232323232323232323232323232323232'
    '3232323232323232323232323232323232323232ffc00011080010001003012200021101031101ffc40014000100'
    '000000000000000000000000000000ffc40014100100000000000000000000000000000000ffc400140101000000'
    '00000000000000000000000000ffc40014110100000000000000000000000000000000ffda000c03010002110311'
    '003f00000fffd9')


def jpeg_segment(marker, payload):
    return struct.pack('>BBH', 0xFF, marker, len(payload) + 2) + payload


def jpeg_with_profile(profile):
    chunk = 65519
    parts = [profile[i:i + chunk] for i in range(0, len(profile), chunk)]
    markers = b''.join(jpeg_segment(0xE2, b'ICC_PROFILE\0' + bytes([i + 1, len(parts)]) + part)
                       for i, part in enumerate(parts))
    return GREY_JPEG[:2] + markers + GREY_JPEG[2:]


def png_chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack(
        '>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def png_with_profile(profile):
    header = png_chunk(b'IHDR', struct.pack('>IIBBBBB', 16, 16, 8, 2, 0, 0, 0))
    rows = b''.join(b'\0' + b'\x80\x80\x80' * 16 for _ in range(16))
    return (b'\x89PNG\r\n\x1a\n' + header +
            png_chunk(b'iCCP', b'hostile\0\0' + zlib.compress(profile)) +
            png_chunk(b'IDAT', zlib.compress(rows)) + png_chunk(b'IEND', b''))


def xmp_packet(index, size=65000):
    """An APP1 XMP payload of about `size` bytes naming a location, filled with keywords so that
    Exiv2 has thousands of properties to parse."""
    head = (b'http://ns.adobe.com/xap/1.0/\0'
            b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?>'
            b'<x:xmpmeta xmlns:x="adobe:ns:meta/"><rdf:RDF '
            b'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">'
            b'<rdf:Description rdf:about="" xmlns:exif="http://ns.adobe.com/exif/1.0/" '
            b'xmlns:dc="http://purl.org/dc/elements/1.1/" '
            b'exif:GPSLatitude="48,51.' + str(index % 1000).encode() + b'N" '
            b'exif:GPSLongitude="2,21.0E"><dc:subject><rdf:Bag>')
    tail = b'</rdf:Bag></dc:subject></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end="w"?>'
    item = b'<rdf:li>k</rdf:li>'
    return head + item * ((size - len(head) - len(tail)) // len(item)) + tail


def mpf_jpeg(entries=63, packets=250):
    """A JPEG whose APP2 MPF list holds `entries` entries, every one after the first naming one
    JPEG appended after the first picture, which carries `packets` XMP packets."""
    appended = GREY_JPEG[:2] + b''.join(jpeg_segment(0xE1, xmp_packet(i))
                                        for i in range(packets)) + GREY_JPEG[2:]
    # MPF: "MPF\0", then a little-endian TIFF header and one directory holding MPEntry.
    count = 3
    ifd_at = 8
    entry_data_at = ifd_at + 2 + 12 * count + 4
    mp_entries = b''
    tiff_len = entry_data_at + 16 * entries
    head_len = 4 + 4 + tiff_len  # APP2 marker and length, "MPF\0", TIFF
    first_len = len(GREY_JPEG) + head_len
    for i in range(entries):
        # Offsets count from the TIFF header, which begins after SOI, the marker's four bytes
        # and "MPF\0".
        offset = 0 if i == 0 else first_len - (2 + 4 + 4)
        size = first_len if i == 0 else len(appended)
        mp_entries += struct.pack('<IIIHH', 0x030000 if i == 0 else 0x010000, size, offset, 0, 0)
    ifd = struct.pack('<H', count)
    ifd += struct.pack('<HHI4s', 0xB000, 7, 4, b'0100')
    ifd += struct.pack('<HHII', 0xB001, 4, 1, entries)
    ifd += struct.pack('<HHII', 0xB002, 7, 16 * entries, entry_data_at)
    ifd += struct.pack('<I', 0)
    tiff = b'II*\0' + struct.pack('<I', ifd_at) + ifd + mp_entries
    assert len(tiff) == tiff_len
    first = GREY_JPEG[:2] + jpeg_segment(0xE2, b'MPF\0' + tiff) + GREY_JPEG[2:]
    assert len(first) == first_len
    return first + appended


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    eight = segmented_profile(8, 65535)
    files = {
        'profile-8x65535.jpg': jpeg_with_profile(eight),
        'profile-64x65535.jpg': jpeg_with_profile(segmented_profile(64, 65535)),
        'profile-8x65535.png': png_with_profile(eight),
        'profile-clut.jpg': jpeg_with_profile(clut_profile(255)),
        'mpf-250xmp.jpg': mpf_jpeg(),
    }
    for name, data in files.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
