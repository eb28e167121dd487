"""The Python guide's example (docs/python.md) is the file python/examples/detect_video.py and runs."""
import re
import subprocess
import sys

import cv2

import zelnor
from conftest import SOURCE_DIR, shifted_frames, write_video

EXAMPLE = SOURCE_DIR / "python" / "examples" / "detect_video.py"


def test_python_guide_shows_the_example_file():
    guide = (SOURCE_DIR / "docs" / "python.md").read_text()
    blocks = re.findall(r"```python\n(.*?)```", guide, re.S)
    assert EXAMPLE.read_text() in blocks


def test_example_draws_every_frame(sample_frame, tmp_path):
    video = tmp_path / "moving.avi"
    frames = write_video(video, shifted_frames(sample_frame, 3))
    detector = zelnor.Detector()
    expected = [f"frame {n}: {len(detector.detect(frame))} people"
                for n, frame in enumerate(frames, start=1)]
    target = tmp_path / "detected.avi"
    completed = subprocess.run([sys.executable, str(EXAMPLE), str(video), str(target)],
                               capture_output=True, text=True, check=True)
    assert completed.stdout.splitlines() == expected
    drawn = cv2.VideoCapture(str(target))
    assert int(drawn.get(cv2.CAP_PROP_FRAME_COUNT)) == 3
