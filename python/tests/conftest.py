"""Fixtures shared by the Python tests: the built zelnor-detect, the bundled
sample and small videos made from it."""
import json
import os
import pathlib
import re
import subprocess

import cv2
import numpy as np
import pytest

import zelnor

SOURCE_DIR = pathlib.Path(os.environ.get("ZELNOR_SOURCE_DIR", pathlib.Path(__file__).parents[2]))
SAMPLE = SOURCE_DIR / "samples" / "vtest-frame-490.jpg"
SHIPPED_SET = SOURCE_DIR / "models" / "pedestrian-set.txt"


def shipped_tall_scale():
    """The score scale the shipped set gives its second, 64x128 model."""
    return float(re.search(r"^score-scale (\S+)$", SHIPPED_SET.read_text(), re.M).group(1))


def zelnor_detect_program():
    program = os.environ.get("ZELNOR_DETECT")
    if not program:
        pytest.skip("ZELNOR_DETECT names no zelnor-detect program (ctest sets it)")
    return program


def run_zelnor_detect(inputs, output_dir, *options):
    """Runs zelnor-detect --json and returns its JSON lines as dicts; without
    --model it detects with what zelnor.Detector() loads."""
    if "--model" not in options:
        options = ("--model", zelnor.shipped_model_path(), *options)
    command = [zelnor_detect_program(), "--json", "--quiet", "--output", str(output_dir),
               *options, *[str(path) for path in inputs]]
    completed = subprocess.run(command, capture_output=True, text=True, check=True)
    return [json.loads(line) for line in completed.stdout.splitlines()]


def boxes_of(json_lines, frame=0):
    return [(d["left"], d["top"], d["width"], d["height"], d["score"])
            for d in json_lines if d["frame"] == frame]


def as_tuples(boxes):
    return [(int(b["left"]), int(b["top"]), int(b["width"]), int(b["height"]), float(b["score"]))
            for b in boxes]


@pytest.fixture(scope="session")
def sample_frame():
    frame = cv2.imread(str(SAMPLE))
    assert frame is not None, SAMPLE
    return frame


def write_video(path, frames, fps=5.0, fourcc="MJPG"):
    """A video of the frames (MJPG by default: every frame stands alone);
    returns the frames as they decode."""
    height, width = frames[0].shape[:2]
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*fourcc), fps, (width, height))
    assert writer.isOpened()
    for frame in frames:
        writer.write(frame)
    writer.release()
    capture = cv2.VideoCapture(str(path))
    decoded = []
    while True:
        ok, frame = capture.read()
        if not ok:
            break
        decoded.append(frame)
    assert len(decoded) == len(frames)
    return decoded


def shifted_frames(frame, count, step=24):
    """The frame moved right by step pixels per frame, so each frame's boxes differ."""
    return [np.ascontiguousarray(np.roll(frame, i * step, axis=1)) for i in range(count)]
