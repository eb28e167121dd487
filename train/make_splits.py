#!/usr/bin/env python3
"""Splits the still-image training sources into training and validation parts.

Writes, into the output folder, ground-truth CSVs (source,frame,left,top,
width,height,ignore) with their lists of fully annotated images
(source,first_frame,last_frame), sources named relative to the output folder:

  inria-crops-train.csv, inria-crops-val.csv   person windows (crops: one person
                                               each, nothing else annotated)
  inria-background-train.csv / -frames.csv     people-free images as empty frames
  inria-background-val.csv / -frames.csv
  inria-val.csv / -frames.csv                  validation crops and background together, each
                                               crop also an ignore region: a window-level test,
                                               where a crop's person is found or missed and only
                                               the background images can hold false positives
  penn-fudan-train.csv / -frames.csv           street photos
  penn-fudan-val.csv / -frames.csv

Every --every-th unit goes to validation (the last of each run of that many):
for the crops the unit is the source photo (all crops cut from one photo and
their mirror images stay together), for the background and Penn-Fudan one image.
"""
import argparse
import csv
import os
import re
import sys

HEADER = "source,frame,left,top,width,height,ignore\n"


def read_boxes(path):
    try:
        with open(path, newline="") as source:
            rows = list(csv.DictReader(source))
    except OSError as failure:
        sys.exit(f"make_splits: {path}: {failure.strerror}")
    expected = {"source", "frame", "left", "top", "width", "height", "ignore"}
    if not rows or not expected.issubset(rows[0].keys()):
        sys.exit(f"make_splits: {path}: expected the header {HEADER.strip()}")
    folder = os.path.dirname(os.path.abspath(path))
    return [(os.path.join(folder, r["source"]), r) for r in rows]


def write_split(output, name, boxes, images):
    """boxes: (absolute image path, row); images: every fully annotated image."""
    def rel(path):
        return os.path.relpath(path, output)
    with open(os.path.join(output, name + ".csv"), "w") as out:
        out.write(HEADER)
        for path, r in boxes:
            out.write(f"{rel(path)},{r['frame']},{r['left']},{r['top']},{r['width']},{r['height']},{r['ignore']}\n")
    with open(os.path.join(output, name + "-frames.csv"), "w") as out:
        out.write("source,first_frame,last_frame\n")
        for path in images:
            out.write(f"{rel(path)},0,0\n")


def images_of(folder):
    if not os.path.isdir(folder):
        sys.exit(f"make_splits: {folder}: not a folder")
    return sorted(os.path.join(folder, f) for f in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, f)))


def every(items, every_th, validation):
    return [x for k, x in enumerate(items) if (k % every_th == every_th - 1) == validation]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("data", help="the folder that holds inria-train/ and penn-fudan/")
    parser.add_argument("--output", required=True, help="folder for the CSVs (created)")
    parser.add_argument("--every", type=int, default=5, help="every n-th unit is validation (default 5)")
    args = parser.parse_args()
    if args.every < 2:
        sys.exit("make_splits: --every needs at least 2")
    output = os.path.abspath(args.output)
    os.makedirs(output, exist_ok=True)

    crops = read_boxes(os.path.join(args.data, "inria-train", "pos.csv"))
    photo = lambda path: re.sub(r"[a-z]*\.[^.]*$", "", os.path.basename(path))
    photos = sorted({photo(p) for p, _ in crops})
    val_photos = set(every(photos, args.every, True))
    crop_parts = {v: [(p, r) for p, r in crops if (photo(p) in val_photos) == v] for v in (False, True)}

    background = images_of(os.path.join(args.data, "inria-train", "neg"))
    background_parts = {v: every(background, args.every, v) for v in (False, True)}

    street = read_boxes(os.path.join(args.data, "penn-fudan", "penn-fudan.csv"))
    street_images = sorted({p for p, _ in street})
    street_parts = {v: set(every(street_images, args.every, v)) for v in (False, True)}

    for v, part in ((False, "train"), (True, "val")):
        crop_boxes = crop_parts[v]
        write_split(output, f"inria-crops-{part}", crop_boxes, sorted({p for p, _ in crop_boxes}))
        write_split(output, f"inria-background-{part}", [], background_parts[v])
        write_split(output, f"penn-fudan-{part}", [(p, r) for p, r in street if p in street_parts[v]],
                    sorted(street_parts[v]))
    whole_crops = [(p, dict(r, left="0", top="0", width="96", height="160", ignore="1"))
                   for p, r in crop_parts[True]]
    write_split(output, "inria-val", crop_parts[True] + whole_crops,
                sorted({p for p, _ in crop_parts[True]}) + background_parts[True])
    # The crops' files list doubles as the crops' frames; drop the duplicate.
    for part in ("train", "val"):
        os.remove(os.path.join(output, f"inria-crops-{part}-frames.csv"))
    print(f"crops: {len(crop_parts[False])} training, {len(crop_parts[True])} validation; "
          f"background: {len(background_parts[False])} / {len(background_parts[True])}; "
          f"Penn-Fudan photos: {len(street_parts[False])} / {len(street_parts[True])}")


if __name__ == "__main__":
    main()
