"""What every peer script shares: the command line, the gallery's file names and the
decoding scale larkspan-publish picks for a box."""

import argparse
import os
import struct


def parse_arguments(description, extra=None):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--dest", required=True)
    parser.add_argument("--thumb-width", type=int, default=120)
    parser.add_argument("--thumb-height", type=int, default=120)
    parser.add_argument("--thumb-quality", type=int, default=70)
    parser.add_argument("--resize", action="store_true")
    parser.add_argument("--photo-width", type=int, default=800)
    parser.add_argument("--photo-height", type=int, default=600)
    parser.add_argument("--photo-quality", type=int, default=80)
    if extra:
        extra(parser)
    parser.add_argument("photos", nargs="+")
    args = parser.parse_args()
    os.makedirs(os.path.join(args.dest, "thumbs"), exist_ok=True)
    os.makedirs(os.path.join(args.dest, "images"), exist_ok=True)
    return args


def thumb_path(args, number):
    return os.path.join(args.dest, "thumbs", f"{number}.jpeg")


def photo_path(args, number, source):
    if args.resize:
        extension = ".jpeg"
    else:
        extension = os.path.splitext(source)[1].lower()
        extension = ".jpeg" if extension == ".jpg" else extension
    return os.path.join(args.dest, "images", f"{number}{extension}")


def jpeg_size(path):
    """Width and height from the first start-of-frame marker."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
    i = 2
    while i + 9 < len(data):
        if data[i] != 0xFF:
            i += 1
            continue
        marker = data[i + 1]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[i + 5:i + 9])
            return width, height
        i += 2 + struct.unpack(">H", data[i + 2:i + 4])[0]
    raise ValueError(f"no frame header in {path}")


def decode_denominator(width, height, box_width, box_height):
    """1, 2, 4 or 8: halve while the decoded picture is more than twice the box."""
    denominator = 1
    while denominator < 8:
        w = -(-width // denominator)
        h = -(-height // denominator)
        if w <= 2 * box_width and h <= 2 * box_height:
            break
        denominator *= 2
    return denominator
