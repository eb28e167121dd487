"""Pedestrian detection on NumPy frames (8-bit BGR or grey, as cv2.imread gives).

    import cv2, zelnor
    detector = zelnor.Detector()          # the model shipped with Zelnor
    boxes = detector.detect(cv2.imread("street.jpg"))
    print(zelnor.format_result_lines(boxes), end="")

The boxes are those zelnor-detect finds for the same frame and options.
"""
from zelnor._zelnor import (RESULT_FILE_NAME, Detector, ModelError, __version__, box_dtype,
                            format_result_lines, result_file_names, shipped_model_path)

__all__ = ["Detector", "ModelError", "RESULT_FILE_NAME", "box_dtype", "format_result_lines",
           "result_file_names", "shipped_model_path", "__version__"]

# Shown, printed and pickled under the package's name rather than the
# compiled module's, which is an implementation detail.
for _name in ("Detector", "ModelError", "format_result_lines", "result_file_names",
              "shipped_model_path"):
    globals()[_name].__module__ = __name__
del _name
