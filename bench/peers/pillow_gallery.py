#!/usr/bin/python3
"""The gallery's images made with Pillow, as a user would script it: draft (reduced-scale
JPEG decoding at the scale larkspan-publish picks), thumbnail with LANCZOS, progressive
JPEG; photos copied when --resize is off."""

import os
import shutil
import sys
from multiprocessing import Pool

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gallery_plan  # noqa: E402


def fitted(source, target, box_width, box_height, quality):
    with Image.open(source) as image:
        if image.format == "JPEG":
            d = gallery_plan.decode_denominator(*image.size, box_width, box_height)
            image.draft("RGB", (image.size[0] // d, image.size[1] // d))
        image = image.convert("RGB")
        image.thumbnail((box_width, box_height), Image.LANCZOS, reducing_gap=None)
        image.save(target, "JPEG", quality=quality, progressive=True)


def make_photo(job):
    args, number, source = job
    fitted(source, gallery_plan.thumb_path(args, number), args.thumb_width, args.thumb_height,
           args.thumb_quality)
    target = gallery_plan.photo_path(args, number, source)
    if args.resize:
        fitted(source, target, args.photo_width, args.photo_height, args.photo_quality)
    else:
        shutil.copyfile(source, target)


def main():
    args = gallery_plan.parse_arguments(
        __doc__, lambda p: p.add_argument("--processes", type=int, default=1))
    jobs = [(args, number, source) for number, source in enumerate(args.photos, 1)]
    if args.processes > 1:
        with Pool(args.processes) as pool:
            pool.map(make_photo, jobs, chunksize=1)
    else:
        for job in jobs:
            make_photo(job)


if __name__ == "__main__":
    main()
