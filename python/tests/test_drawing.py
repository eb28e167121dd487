"""zelnor.draw_boxes draws what zelnor-detect --annotate draws, in both styles."""
import subprocess

import cv2
import numpy as np
import pytest

import zelnor
from conftest import SAMPLE, zelnor_detect_program


def annotated_by_zelnor_detect(tmp_path, *options):
    command = [zelnor_detect_program(), "--quiet", "--annotate", "--threshold", "-5",
               "--model", zelnor.shipped_model_path(), "--output", str(tmp_path), *options, str(SAMPLE)]
    subprocess.run(command, check=True, capture_output=True)
    return cv2.imread(str(tmp_path / f"{SAMPLE.name}.annotated.png"), cv2.IMREAD_COLOR)


@pytest.mark.parametrize("style", ["readable", "dialog"])
def test_draws_as_zelnor_detect_annotates(sample_frame, tmp_path, style):
    expected = annotated_by_zelnor_detect(tmp_path, "--annotate-style", style)
    frame = sample_frame.copy()
    boxes = zelnor.Detector().detect(frame, threshold=-5)
    assert len(boxes) >= 2
    assert zelnor.draw_boxes(frame, boxes, style=style) is frame
    assert np.array_equal(frame, expected)


def test_video_caption_and_styles_differ(sample_frame):
    boxes = zelnor.Detector().detect(sample_frame)
    readable = zelnor.draw_boxes(sample_frame.copy(), boxes, frame_number=3, seconds=0.5)
    dialog = zelnor.draw_boxes(sample_frame.copy(), boxes, style="dialog", frame_number=3, seconds=0.5)
    plain = zelnor.draw_boxes(sample_frame.copy(), boxes)
    assert not np.array_equal(readable, dialog)
    assert not np.array_equal(readable[:60, :120], plain[:60, :120]), "the caption at the top left"


@pytest.mark.parametrize("frame, style, error", [
    pytest.param(np.zeros((40, 30, 3), np.uint8)[:, ::2], "readable", ValueError, id="strided-view"),
    pytest.param(np.zeros((40, 30, 3), np.float32), "readable", TypeError, id="not-uint8"),
    pytest.param(np.zeros((40, 30, 3), np.uint8), "red", ValueError, id="unknown-style"),
    pytest.param(np.zeros((40, 30), np.uint8), "readable", ValueError, id="grey-frame"),
])
def test_refuses_what_it_cannot_draw_into(frame, style, error):
    boxes = np.zeros(1, dtype=zelnor.box_dtype)
    with pytest.raises(error):
        zelnor.draw_boxes(frame, boxes, style=style)


def test_read_only_frame_is_refused():
    frame = np.zeros((40, 30, 3), np.uint8)
    frame.flags.writeable = False
    with pytest.raises(ValueError, match="writable"):
        zelnor.draw_boxes(frame, np.zeros(0, dtype=zelnor.box_dtype))
