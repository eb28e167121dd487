#!/usr/bin/env python3
"""Turns detector-made person labels of a video into training ground truth.

Input: a CSV with the header frame,left,top,width,height,score (one box per
line, 0-based frames). Output: the ground-truth CSV
(source,frame,left,top,width,height,ignore) and the list of fully annotated
frames (source,first_frame,last_frame) for the frames first..last (every --step-th of them).

Boxes scoring at least --person-score are people; boxes scoring at least
--ignore-score but less are uncertain (partly hidden people, loose boxes)
and become ignore regions, which count neither as misses nor as false
positives and are never cut as background; weaker boxes are dropped (at
that level the labels are mostly cones and signs, which should stay
background). The video is named relative to the output folder.
"""
import argparse
import csv
import os
import sys


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("labels", help="CSV frame,left,top,width,height,score")
    parser.add_argument("--video", required=True, help="the video the labels belong to")
    parser.add_argument("--first", type=int, required=True, help="first frame to keep")
    parser.add_argument("--last", type=int, required=True, help="last frame to keep")
    parser.add_argument("--step", type=int, default=1,
                        help="keep every step-th frame from --first on (default 1: all)")
    parser.add_argument("--person-score", type=float, default=0.5)
    parser.add_argument("--ignore-score", type=float, default=0.3)
    parser.add_argument("--output", required=True, help="ground-truth CSV to write")
    parser.add_argument("--frames-output", required=True, help="frame-range CSV to write")
    args = parser.parse_args()
    if args.first < 0 or args.last < args.first:
        sys.exit("make_ground_truth: need 0 <= --first <= --last")
    if args.step < 1:
        sys.exit("make_ground_truth: --step needs at least 1")

    try:
        with open(args.labels, newline="") as source:
            rows = list(csv.DictReader(source))
    except OSError as failure:
        sys.exit(f"make_ground_truth: {args.labels}: {failure.strerror}")
    expected = {"frame", "left", "top", "width", "height", "score"}
    if not rows or not expected.issubset(rows[0].keys()):
        sys.exit(f"make_ground_truth: {args.labels}: expected the header frame,left,top,width,height,score")

    folder = os.path.dirname(os.path.abspath(args.output))
    video = os.path.relpath(os.path.abspath(args.video), folder)
    lines = []
    for number, row in enumerate(rows, start=2):
        try:
            frame = int(row["frame"])
            box = [float(row[k]) for k in ("left", "top", "width", "height")]
            score = float(row["score"])
        except (TypeError, ValueError):
            sys.exit(f"make_ground_truth: {args.labels}:{number}: expected numbers")
        if not args.first <= frame <= args.last or (frame - args.first) % args.step or score < args.ignore_score:
            continue
        ignore = 0 if score >= args.person_score else 1
        lines.append(f"{video},{frame}," + ",".join(f"{v:g}" for v in box) + f",{ignore}\n")

    with open(args.output, "w") as out:
        out.write("source,frame,left,top,width,height,ignore\n")
        out.writelines(lines)
    frames_video = os.path.relpath(os.path.abspath(args.video), os.path.dirname(os.path.abspath(args.frames_output)))
    with open(args.frames_output, "w") as out:
        out.write("source,first_frame,last_frame\n")
        if args.step == 1:
            out.write(f"{frames_video},{args.first},{args.last}\n")
        else:
            for frame in range(args.first, args.last + 1, args.step):
                out.write(f"{frames_video},{frame},{frame}\n")


if __name__ == "__main__":
    main()
