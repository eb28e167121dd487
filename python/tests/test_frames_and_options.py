"""What cv2 users hand a Detector: grey frames, pathlib paths, pickled
detectors in other processes, and the frame preparation options of
zelnor-detect."""
import multiprocessing
import pathlib
import pickle

import cv2
import numpy as np
import pytest

import zelnor
from conftest import SAMPLE, SOURCE_DIR, as_tuples, boxes_of, run_zelnor_detect

SINGLE_MODEL = SOURCE_DIR / "models" / "pedestrian.txt"


@pytest.fixture(scope="module")
def detector():
    return zelnor.Detector()


@pytest.mark.parametrize("shape", ["two-dimensional", "one-channel"])
def test_grey_frames_give_the_boxes_zelnor_detect_finds_in_the_grey_file(detector, sample_frame,
                                                                          tmp_path, shape):
    grey = cv2.cvtColor(sample_frame, cv2.COLOR_BGR2GRAY)
    path = tmp_path / "grey.png"
    assert cv2.imwrite(str(path), grey)
    expected = boxes_of(run_zelnor_detect([path], tmp_path))
    frame = grey if shape == "two-dimensional" else grey[:, :, np.newaxis]
    assert as_tuples(detector.detect(frame)) == expected
    assert expected, "the grey sample shows people"
    assert as_tuples(detector.detect(grey[:, ::-1])) == as_tuples(detector.detect(grey[:, ::-1].copy()))


@pytest.mark.parametrize("kind", [pathlib.Path, str, lambda path: str(path).encode()],
                         ids=["pathlib", "str", "bytes"])
def test_model_paths_of_every_kind_load_the_same_model(sample_frame, kind):
    path = pathlib.Path(zelnor.shipped_model_path())
    loaded = zelnor.Detector(kind(path))
    assert loaded.model_path == str(path)
    assert as_tuples(loaded.detect(sample_frame)) == as_tuples(zelnor.Detector().detect(sample_frame))


def test_missing_pathlib_model_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        zelnor.Detector(tmp_path / "absent.txt")


def detect_in_child(pickled_detector, frame):
    return as_tuples(pickled_detector.detect(frame, threshold=0.5, threads=1))


def test_pickled_detector_needs_no_model_file_and_finds_the_same(sample_frame, tmp_path):
    model = tmp_path / "model.txt"
    model.write_bytes(SINGLE_MODEL.read_bytes())
    original = zelnor.Detector(model, padding=(1, 3))
    expected = as_tuples(original.detect(sample_frame, threshold=0.5, threads=1))
    data = pickle.dumps(original)
    model.unlink()  # the copy carries the model itself
    copy = pickle.loads(data)
    assert (copy.model_path, copy.padding) == (str(model), (1, 3))
    assert as_tuples(copy.detect(sample_frame, threshold=0.5, threads=1)) == expected
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        assert pool.starmap(detect_in_child, [(copy, sample_frame)] * 2) == [expected] * 2


def test_model_file_rewritten_after_loading_does_not_change_the_pickled_model(sample_frame, tmp_path):
    model = tmp_path / "model.txt"
    model.write_bytes(SINGLE_MODEL.read_bytes())
    original = zelnor.Detector(model)
    expected = as_tuples(original.detect(sample_frame))
    model.write_text("32 64 3 6 1 0 0 0.1")
    assert as_tuples(pickle.loads(pickle.dumps(original)).detect(sample_frame)) == expected


@pytest.mark.parametrize("state, error", [
    pytest.param((3, b"", "m.txt", (2, 2)), ValueError, id="other-version"),
    pytest.param((2, b"", "m.txt", (2, 2)), ValueError, id="set-version-with-the-fields-of-one"),
    pytest.param((1, b"32 64 3", "m.txt", (2, 2)), zelnor.ModelError, id="broken-model"),
    pytest.param((1, None, "m.txt", (2, 2)), TypeError, id="no-bytes"),
])
def test_foreign_states_are_refused(state, error):
    detector = zelnor.Detector.__new__(zelnor.Detector)
    with pytest.raises(error):
        detector.__setstate__(state)


@pytest.mark.parametrize("options, arguments", [
    pytest.param(["--min-height", "35"], {"min_height": 35}, id="min-height"),
    pytest.param(["--border", "0.25"], {"border": 0.25}, id="border"),
    pytest.param(["--min-height", "40", "--border", "0.1", "--threshold", "-2"],
                 {"min_height": 40, "border": 0.1, "threshold": -2.0}, id="both-and-threshold"),
])
def test_frame_preparation_equals_zelnor_detect(detector, sample_frame, tmp_path, options, arguments):
    expected = boxes_of(run_zelnor_detect([SAMPLE], tmp_path, *options))
    got = as_tuples(detector.detect(sample_frame, **arguments))
    assert got == expected
    assert got != as_tuples(detector.detect(sample_frame, threshold=arguments.get("threshold", 0.0)))


@pytest.mark.parametrize("arguments, words", [
    pytest.param({"min_height": 0.5}, "min_height must be 0", id="min-height-below-a-pixel"),
    pytest.param({"min_height": 2000}, "min_height must be 0", id="min-height-too-large"),
    pytest.param({"min_height": float("nan")}, "min_height must be 0", id="min-height-nan"),
    pytest.param({"border": -0.1}, "border must be a share", id="negative-border"),
    pytest.param({"border": 1.5}, "border must be a share", id="border-beyond-one"),
])
def test_wrong_preparation_raises_value_error(detector, sample_frame, arguments, words):
    with pytest.raises(ValueError, match=words):
        detector.detect(sample_frame, **arguments)
