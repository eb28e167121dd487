"""Pedestrian detection on NumPy frames (8-bit BGR or grey, as cv2.imread gives).

    import cv2, zelnor
    detector = zelnor.Detector()          # the pair of models shipped with Zelnor
    boxes = detector.detect(cv2.imread("street.jpg"))
    print(zelnor.format_result_lines(boxes), end="")

The boxes are those zelnor-detect finds for the same frame and options.

Detector: a loaded model or model set that finds the people in frames
(Detector(plain=True): the first model alone, without padding); ModelError:
a model or set file the loader refuses; box_dtype: the NumPy dtype of the boxes
(left, top, width, height as int32, score as float64); RESULT_FILE_NAME:
"QORV_PD.txt", the result file of one input; format_result_lines: its
lines; result_file_names: the names zelnor-detect gives the result files of
several inputs; shipped_model_path: the model set Detector() loads; draw_boxes:
the boxes drawn into a frame as zelnor-detect --annotate draws them;
__version__: Zelnor's version.
"""
from zelnor._zelnor import (RESULT_FILE_NAME, Detector, ModelError, __version__, box_dtype, draw_boxes,
                            format_result_lines, result_file_names, shipped_model_path)

__all__ = ["Detector", "ModelError", "RESULT_FILE_NAME", "box_dtype", "draw_boxes", "format_result_lines",
           "result_file_names", "shipped_model_path", "__version__"]

# Shown, printed and pickled under the package's name rather than the
# compiled module's, which is an implementation detail.
for _name in ("Detector", "ModelError", "draw_boxes", "format_result_lines", "result_file_names",
              "shipped_model_path"):
    globals()[_name].__module__ = __name__
del _name
