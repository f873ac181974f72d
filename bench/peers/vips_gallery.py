#!/usr/bin/python3
"""The gallery's images made with libvips' vipsthumbnail, as a user would script it: one
call per box over all photos (shrink-on-load decoding, lanczos3, progressive JPEG without
metadata); photos copied when --resize is off."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gallery_plan  # noqa: E402


def thumbnails(inputs, folder, width, height, quality):
    subprocess.run(["vipsthumbnail", "--size", f"{width}x{height}", "-o",
                    os.path.join(folder, f"%s.jpeg[Q={quality},interlace,strip]")] + inputs,
                   check=True)


def main():
    args = gallery_plan.parse_arguments(__doc__)
    with tempfile.TemporaryDirectory() as work:
        # Numbered links, so that the outputs come out under their gallery names.
        inputs = []
        for number, source in enumerate(args.photos, 1):
            link = os.path.join(work, f"{number}{os.path.splitext(source)[1]}")
            os.symlink(os.path.abspath(source), link)
            inputs.append(link)
        thumbnails(inputs, os.path.join(args.dest, "thumbs"), args.thumb_width,
                   args.thumb_height, args.thumb_quality)
        if args.resize:
            thumbnails(inputs, os.path.join(args.dest, "images"), args.photo_width,
                       args.photo_height, args.photo_quality)
    if not args.resize:
        for number, source in enumerate(args.photos, 1):
            shutil.copyfile(source, gallery_plan.photo_path(args, number, source))


if __name__ == "__main__":
    main()
