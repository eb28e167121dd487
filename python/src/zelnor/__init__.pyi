"""Pedestrian detection on NumPy frames (8-bit BGR or grey, as cv2.imread gives)."""
import os
from typing import Final, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

__version__: Final[str]
RESULT_FILE_NAME: Final[str]
box_dtype: Final[np.dtype[np.void]]

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

class ModelError(ValueError):
    """A model file the loader refuses; its text is the loader's reason."""

_State = Union[
    Tuple[int, bytes, str, Optional[Tuple[int, int]]],
    Tuple[int, bytes, str, Tuple[bytes, ...], Optional[Tuple[int, int]]],
]

class Detector:
    """A pedestrian detector: one model, or a set of models that detect together."""

    def __init__(
        self, model_path: Optional[_Path] = None, padding: Optional[Tuple[int, int]] = None, plain: bool = False
    ) -> None: ...
    @property
    def model_path(self) -> str:
        """The file that was loaded: the set file or the model file."""
    @property
    def model_paths(self) -> Tuple[str, ...]:
        """The model files in use, in the set's order."""
    @property
    def score_scales(self) -> Tuple[float, ...]:
        """What each model's scores are multiplied by, in the order of model_paths."""
    @property
    def paddings(self) -> Tuple[Tuple[int, int], ...]:
        """The padding (columns, rows) in cells that detections use with each model."""
    @property
    def padding(self) -> Optional[Tuple[int, int]]:
        """The padding (columns, rows) in cells that detections use with every model; None when they differ."""
    def detect(
        self,
        frame: npt.NDArray[np.uint8],
        threshold: float = 0.0,
        offset: float = 0.0,
        threads: Optional[int] = None,
        min_score: Optional[float] = None,
        min_height: float = 0.0,
        border: float = 0.0,
        refine: bool = False,
        max_memory: Optional[int] = None,
    ) -> npt.NDArray[np.void]:
        """Finds the people in one frame; boxes of dtype box_dtype, highest score first."""
    def __getstate__(self) -> _State: ...
    def __setstate__(self, state: _State) -> None: ...

def shipped_model_path() -> str:
    """Path of the model set Detector() loads when no path is given."""

def result_file_names(inputs: Sequence[str]) -> list[str]:
    """The result file name zelnor-detect gives each of these inputs when they run together."""

def draw_boxes(frame: npt.NDArray[np.uint8], boxes: npt.NDArray[np.void], style: str = "readable",
               frame_number: Optional[int] = None, seconds: float = 0.0) -> npt.NDArray[np.uint8]:
    """Draws boxes into the frame as zelnor-detect --annotate draws its copies and returns the frame."""

def format_result_lines(boxes: npt.NDArray[np.void], frame: Optional[int] = None) -> str:
    """The lines zelnor-detect writes to its result file for these boxes."""
