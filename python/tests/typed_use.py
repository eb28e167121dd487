"""Calls as a user writes them; mypy checks them against the shipped stubs."""
import pathlib
import pickle

import numpy as np

import zelnor

detector = zelnor.Detector(pathlib.Path(zelnor.shipped_model_path()), padding=(1, 2))
frame = np.zeros((64, 32), np.uint8)
boxes = detector.detect(frame, threshold=-1.0, offset=0.0, threads=2, min_score=10.0, min_height=30.0, border=0.1)
text: str = zelnor.format_result_lines(boxes, 1) + zelnor.format_result_lines(boxes)
names: list[str] = zelnor.result_file_names(["a.jpg", "b.avi"])
padding: tuple[int, int] | None = pickle.loads(pickle.dumps(detector)).padding
paddings: tuple[tuple[int, int], ...] = detector.paddings
path: str = detector.model_path
paths: tuple[str, ...] = detector.model_paths
scales: tuple[float, ...] = detector.score_scales
plain = zelnor.Detector(plain=True)
version: str = zelnor.__version__ + zelnor.RESULT_FILE_NAME
try:
    zelnor.Detector("absent.txt")
except zelnor.ModelError as error:
    reason: str = str(error)
