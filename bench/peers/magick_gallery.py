#!/usr/bin/python3
"""The gallery's images made with ImageMagick, as a user would script it: one convert per
image, with -define jpeg:size (reduced-scale decoding) at twice the box, -filter Lanczos
-thumbnail, progressive JPEG; photos copied when --resize is off."""

import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gallery_plan  # noqa: E402


def fitted(source, target, width, height, quality):
    subprocess.run(["convert", "-define", f"jpeg:size={2 * width}x{2 * height}", source,
                    "-filter", "Lanczos", "-thumbnail", f"{width}x{height}", "-quality",
                    str(quality), "-interlace", "JPEG", target], check=True)


def main():
    args = gallery_plan.parse_arguments(__doc__)
    for number, source in enumerate(args.photos, 1):
        fitted(source, gallery_plan.thumb_path(args, number), args.thumb_width,
               args.thumb_height, args.thumb_quality)
        target = gallery_plan.photo_path(args, number, source)
        if args.resize:
            fitted(source, target, args.photo_width, args.photo_height, args.photo_quality)
        else:
            shutil.copyfile(source, target)


if __name__ == "__main__":
    main()
