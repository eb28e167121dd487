"""zelnor.Detector with model sets: set files beside their models, the
plain detector, pickled sets in other processes, refused sets and paddings."""
import multiprocessing
import pathlib
import pickle
import shutil

import cv2
import numpy as np
import pytest

import zelnor
from conftest import SAMPLE, SOURCE_DIR, as_tuples, boxes_of, run_zelnor_detect, shipped_tall_scale

MODELS = SOURCE_DIR / "models"
SMALL = MODELS / "pedestrian.txt"
TALL = MODELS / "pedestrian-tall.txt"
PAIR = MODELS / "pedestrian-set.txt"
# One tree whose root sends every window to the leaf of value 1: one box of
# score 1 on a grey 32x64 frame without padding.
ONE_TREE = "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 -1e30 0 0 2 0 0 0 -1 1"
GREY_WINDOW = np.full((64, 32, 3), 128, np.uint8)
ONE_BOX = (7, 8, 20, 50)


def write_set(folder, *lines, name="pair.txt"):
    path = pathlib.Path(folder) / name
    path.write_text("\n".join(["zelnor-model-set", *lines]) + "\n")
    return path


def copied_pair(folder):
    """The shipped set and its two models, copied into a folder of their own."""
    folder = pathlib.Path(folder)
    folder.mkdir()
    for name in ("pedestrian-set.txt", "pedestrian.txt", "pedestrian-tall.txt"):
        shutil.copyfile(MODELS / name, folder / name)
    return folder / "pedestrian-set.txt"


@pytest.mark.parametrize("layout, lines, threshold, expected", [
    pytest.param({"m.txt": ONE_TREE}, ["model m.txt"], 0.0, [1.0], id="one-model"),
    pytest.param({"m.txt": ONE_TREE}, ["model m.txt", "score-scale 0.5"], 0.0, [0.5], id="scaled"),
    pytest.param({"m.txt": ONE_TREE}, ["model m.txt", "score-scale 0.5"], 0.75, [], id="scaled-below-threshold"),
    pytest.param({"m.txt": ONE_TREE}, ["model m.txt", "score-scale 2"], 1.5, [2.0], id="scaled-above-threshold"),
    pytest.param({"sub/m.txt": ONE_TREE}, ["# from the set's own folder", "", "model sub/m.txt"], 0.0, [1.0],
                 id="relative-to-the-set"),
    pytest.param({"a.txt": ONE_TREE, "b.txt": ONE_TREE}, ["model a.txt", "score-scale 0.25", "model b.txt",
                                                          "score-scale 0.75"], 0.0, [0.75],
                 id="two-models-one-suppression"),
])
def test_set_file_detects_with_each_models_scores_scaled(tmp_path, monkeypatch, layout, lines, threshold,
                                                         expected):
    for name, text in layout.items():
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_text(text)
    # Loaded from another folder: the models are found beside the set.
    (tmp_path / "elsewhere").mkdir()
    monkeypatch.chdir(tmp_path / "elsewhere")
    detector = zelnor.Detector(write_set(tmp_path, *lines))
    assert detector.model_paths == tuple(str(tmp_path / name) for name in layout)
    assert detector.padding == (0, 0) and detector.paddings == ((0, 0),) * len(layout)
    boxes = as_tuples(detector.detect(GREY_WINDOW, threshold=threshold, threads=1))
    assert boxes == [(*ONE_BOX, score) for score in expected]


def test_shipped_pair_equals_zelnor_detect_with_the_set(sample_frame, tmp_path):
    set_path = copied_pair(tmp_path / "models")
    detector = zelnor.Detector(set_path)
    assert detector.model_path == str(set_path)
    assert detector.model_paths == (str(set_path.with_name("pedestrian.txt")),
                                    str(set_path.with_name("pedestrian-tall.txt")))
    assert detector.score_scales == (1.0, shipped_tall_scale())
    assert detector.padding == (2, 2)
    # Enlarged twice, the sample's people are tall enough for the 64x128 model.
    tall = cv2.resize(sample_frame, None, fx=2, fy=2)
    path = tmp_path / "tall.png"
    assert cv2.imwrite(str(path), tall)
    for threshold in (0.0, -5.0):
        expected = boxes_of(run_zelnor_detect([path], tmp_path, "--model", str(set_path),
                                              "--threshold", repr(threshold)))
        got = as_tuples(detector.detect(tall, threshold=threshold))
        assert got == expected and got
        assert got != as_tuples(zelnor.Detector(SMALL).detect(tall, threshold=threshold)), \
            "the tall model adds or moves boxes"


@pytest.mark.parametrize("threshold, offset, padding", [
    pytest.param(0.0, 0.0, None, id="defaults"),
    pytest.param(-10.0, 0.0, None, id="low-threshold"),
    pytest.param(0.0, 0.01, (1, 3), id="offset-and-padding"),
])
def test_a_single_model_file_gives_that_models_boxes(sample_frame, tmp_path, threshold, offset, padding):
    single = zelnor.Detector(SMALL, padding=padding)
    assert (single.model_paths, single.score_scales) == ((str(SMALL),), (1.0,))
    as_set = zelnor.Detector(write_set(tmp_path, f"model {SMALL}"), padding=padding)
    options = ["--model", str(SMALL), "--threshold", repr(threshold), "--offset", repr(offset)]
    if padding:
        options += ["--padding", "%d,%d" % padding]
    expected = boxes_of(run_zelnor_detect([SAMPLE], tmp_path, *options))
    got = as_tuples(single.detect(sample_frame, threshold=threshold, offset=offset))
    assert got == expected and got
    assert as_tuples(as_set.detect(sample_frame, threshold=threshold, offset=offset)) == expected


def detect_in_child(pickled_detector, frame):
    return as_tuples(pickled_detector.detect(frame, threshold=-2.0, threads=1))


@pytest.mark.parametrize("padding", [None, (1, 3)], ids=["own-padding", "given-padding"])
def test_pickled_set_detects_alike_in_another_process_without_the_files(sample_frame, tmp_path, padding):
    set_path = copied_pair(tmp_path / "models")
    original = zelnor.Detector(set_path, padding=padding)
    expected = as_tuples(original.detect(sample_frame, threshold=-2.0, threads=1))
    data = pickle.dumps(original)
    shutil.rmtree(set_path.parent)  # the pickle carries the set and both models
    copy = pickle.loads(data)
    assert copy.__getstate__()[0] == 2
    assert (copy.model_path, copy.model_paths, copy.score_scales, copy.paddings) == \
        (original.model_path, original.model_paths, original.score_scales, original.paddings)
    with multiprocessing.get_context("spawn").Pool(2) as pool:
        assert pool.starmap(detect_in_child, [(copy, sample_frame)] * 2) == [expected] * 2
    assert expected


def test_a_single_model_still_pickles_as_state_version_one(sample_frame):
    state = zelnor.Detector(SMALL, padding=(1, 2)).__getstate__()
    assert state == (1, SMALL.read_bytes(), str(SMALL), (1, 2))
    restored = zelnor.Detector.__new__(zelnor.Detector)
    restored.__setstate__(state)
    assert as_tuples(restored.detect(sample_frame)) == as_tuples(zelnor.Detector(SMALL, padding=(1, 2)).detect(
        sample_frame))


@pytest.mark.parametrize("model_path", [None, "set-copy", SMALL], ids=["shipped", "set-file", "model-file"])
def test_plain_detector_is_the_first_model_without_padding(sample_frame, tmp_path, model_path):
    if model_path == "set-copy":
        model_path = copied_pair(tmp_path / "models")
    plain = zelnor.Detector(model_path, plain=True)
    first = pathlib.Path(plain.model_path)
    assert first.name == "pedestrian.txt" and plain.model_paths == (str(first),)
    assert (plain.padding, plain.score_scales) == ((0, 0), (1.0,))
    assert repr(plain) == f"zelnor.Detector({str(first)!r}, padding=(0, 0))"
    reference = zelnor.Detector(SMALL, padding=(0, 0))
    for threshold in (0.0, -5.0):
        got = as_tuples(plain.detect(sample_frame, threshold=threshold))
        assert got == as_tuples(reference.detect(sample_frame, threshold=threshold)) and got
    model_option = [] if model_path is None else ["--model", str(model_path)]
    assert as_tuples(plain.detect(sample_frame)) == boxes_of(run_zelnor_detect(
        [SAMPLE], tmp_path, *model_option, "--plain"))


@pytest.mark.parametrize("padding", [(0, 0), (2, 2)])
def test_plain_detector_refuses_a_padding(padding):
    with pytest.raises(ValueError, match=r"cannot be given with plain=True"):
        zelnor.Detector(plain=True, padding=padding)


@pytest.mark.parametrize("lines, reason", [
    pytest.param([], "it names no model", id="no-model"),
    pytest.param(["score-scale 0.8", "model m.txt"], "score-scale comes after the model it scales",
                 id="scale-before-model"),
    pytest.param(["model m.txt", "score-scale 0"], "score-scale needs a finite number above 0", id="zero-scale"),
    pytest.param(["model m.txt", "score-scale nan"], "score-scale needs a finite number above 0", id="nan-scale"),
    pytest.param(["model m.txt", "score-scale 1", "score-scale 2"], "already has a score-scale",
                 id="two-scales"),
    pytest.param(["model m.txt", "weight 2"], "neither \"model PATH\" nor \"score-scale S\"", id="unknown-line"),
    pytest.param(["model"], "model needs the path of a model file", id="model-without-path"),
    pytest.param(["model m.txt"] * 9, "a set holds at most 8 models", id="too-many-models"),
    pytest.param(["model m.txt", "model absent.txt"], "absent.txt\" refused: it cannot be opened",
                 id="missing-model"),
    pytest.param(["model broken.txt"], "broken.txt\" refused: the file ends early", id="broken-model"),
    pytest.param(["model empty.txt"], "empty.txt\" refused: item 16 (tree count)", id="model-without-trees"),
    pytest.param(["model ."], "refused: it is a folder, not a regular file", id="folder-as-model"),
])
def test_malformed_sets_raise_model_error_with_the_reason(tmp_path, lines, reason):
    (tmp_path / "m.txt").write_text(ONE_TREE)
    (tmp_path / "broken.txt").write_text("32 64 3 6 1 0 0 0.1")
    (tmp_path / "empty.txt").write_text("32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 0")
    set_path = write_set(tmp_path, *lines)
    with pytest.raises(zelnor.ModelError) as raised:
        zelnor.Detector(set_path)
    assert str(raised.value).startswith(f"model set \"{set_path}\" refused: "), str(raised.value)
    assert reason in str(raised.value)
    assert isinstance(raised.value, ValueError)


@pytest.mark.parametrize("state, error", [
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", (ONE_TREE.encode(),), None), None, id="sound"),
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", (), None), zelnor.ModelError, id="too-few"),
    pytest.param((2, b"zelnor-model-set\n", "s.txt", (), None), zelnor.ModelError, id="set-names-none"),
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", (b"32 64",), None), zelnor.ModelError,
                 id="broken-model"),
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", ("text",), None), TypeError, id="no-bytes"),
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", None, None), TypeError, id="no-tuple"),
    pytest.param((2, b"zelnor-model-set\nmodel a.txt\n", "s.txt", None), ValueError, id="short"),
])
def test_set_states_are_checked(state, error):
    detector = zelnor.Detector.__new__(zelnor.Detector)
    if error is None:
        detector.__setstate__(state)
        assert detector.model_paths == ("a.txt",)
        assert as_tuples(detector.detect(GREY_WINDOW, threads=1)) == [(*ONE_BOX, 1.0)]
        return
    with pytest.raises(error):
        detector.__setstate__(state)


@pytest.mark.parametrize("model_path, padding, refused", [
    pytest.param(PAIR, (8, 4), "pedestrian.txt\": padding 8,4 is more than the model's window takes "
                 "(at most 7,15 cells)", id="beyond-32x64-in-the-set"),
    pytest.param(PAIR, (7, 16), "pedestrian.txt\": padding 7,16 is more than", id="too-many-rows"),
    pytest.param(PAIR, (-1, 0), "padding -1,0 has a negative cell count", id="negative"),
    pytest.param(TALL, (8, 4), None, id="fits-64x128-alone"),
    pytest.param(PAIR, (7, 15), None, id="fits-both"),
])
def test_a_given_padding_must_fit_every_models_window(model_path, padding, refused):
    if refused:
        with pytest.raises(ValueError) as raised:
            zelnor.Detector(model_path, padding=padding)
        assert refused in str(raised.value)
        return
    detector = zelnor.Detector(model_path, padding=padding)
    assert detector.padding == padding and set(detector.paddings) == {padding}


def test_padding_is_none_when_the_models_own_differ(tmp_path):
    (tmp_path / "m.txt").write_text(ONE_TREE)
    detector = zelnor.Detector(write_set(tmp_path, "model m.txt", f"model {SMALL}"))
    assert detector.padding is None and detector.paddings == ((0, 0), (2, 2))
    assert zelnor.Detector(detector.model_path, padding=(1, 1)).padding == (1, 1)
