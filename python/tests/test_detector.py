"""zelnor.Detector against zelnor-detect, its errors, and its use from threads."""
import concurrent.futures
import pathlib
import subprocess
import sys
import threading

import cv2
import numpy as np
import pytest

import zelnor
from conftest import (SAMPLE, as_tuples, boxes_of, run_zelnor_detect, shifted_frames,
                      shipped_tall_scale, write_video, zelnor_detect_program)

TUNINGS = [
    pytest.param(0.0, 0.0, id="defaults"),
    pytest.param(-20.0, 0.0, id="lower-threshold-finds-more"),
    pytest.param(0.5, 0.0, id="higher-threshold-keeps-surer"),
    pytest.param(0.0, 0.01, id="positive-offset-lenient"),
    pytest.param(0.0, -0.005, id="negative-offset-strict"),
]


@pytest.fixture(scope="module")
def detector():
    return zelnor.Detector()


@pytest.mark.parametrize("threshold, offset", TUNINGS)
def test_image_boxes_equal_zelnor_detect(detector, sample_frame, tmp_path, threshold, offset):
    expected = boxes_of(run_zelnor_detect([SAMPLE], tmp_path, "--threshold", repr(threshold),
                                          "--offset", repr(offset)))
    got = as_tuples(detector.detect(sample_frame, threshold=threshold, offset=offset))
    assert got == expected
    assert got, "the sample shows people at every tuning tested"


def test_video_frames_equal_zelnor_detect(detector, sample_frame, tmp_path):
    video = tmp_path / "moving.avi"
    frames = write_video(video, shifted_frames(sample_frame, 3))
    lines = run_zelnor_detect([video], tmp_path)
    assert {d["kind"] for d in lines} == {"video"}
    for number, frame in enumerate(frames, start=1):
        assert as_tuples(detector.detect(frame)) == boxes_of(lines, number)


def test_result_lines_equal_zelnor_detect_files(detector, sample_frame, tmp_path):
    image_dir, video_dir = tmp_path / "image", tmp_path / "video"
    image_dir.mkdir()
    video_dir.mkdir()
    frames = write_video(tmp_path / "moving.avi", shifted_frames(sample_frame, 2))
    run_zelnor_detect([SAMPLE], image_dir)
    run_zelnor_detect([tmp_path / "moving.avi"], video_dir)
    image_text = zelnor.format_result_lines(detector.detect(sample_frame))
    video_text = "".join(zelnor.format_result_lines(detector.detect(frame), number)
                         for number, frame in enumerate(frames, start=1))
    assert image_text == (image_dir / zelnor.RESULT_FILE_NAME).read_text()
    assert video_text == (video_dir / zelnor.RESULT_FILE_NAME).read_text()


def test_boxes_are_a_structured_array_in_falling_score(detector, sample_frame):
    boxes = detector.detect(sample_frame)
    assert boxes.dtype == zelnor.box_dtype
    assert boxes.dtype.names == ("left", "top", "width", "height", "score")
    assert list(boxes["score"]) == sorted(boxes["score"], reverse=True)
    left, top, width, height, score = boxes[0]
    assert (left, top, width, height, score) == as_tuples(boxes)[0]


def test_thread_count_never_changes_the_boxes(detector, sample_frame):
    expected = as_tuples(detector.detect(sample_frame, threads=1))
    for threads in (2, 7, 64):
        assert as_tuples(detector.detect(sample_frame, threads=threads)) == expected


def test_strided_views_give_the_boxes_of_their_copy(detector, sample_frame):
    views = {
        "mirrored": sample_frame[:, ::-1],
        "every-other-row": sample_frame[::2],
        "crop": sample_frame[100:400, 200:700],
        "fortran-order": np.asfortranarray(sample_frame),
    }
    for name, view in views.items():
        expected = as_tuples(detector.detect(np.ascontiguousarray(view)))
        assert as_tuples(detector.detect(view)) == expected, name
    assert as_tuples(detector.detect(sample_frame[:, ::-1])), "the mirrored sample shows people"


@pytest.mark.parametrize("shape", [(0, 0, 3), (0, 100, 3), (63, 200, 3), (200, 31, 3)],
                         ids=["empty", "no-rows", "lower-than-window", "narrower-than-window"])
def test_frames_too_small_for_the_window_find_nothing(shape):
    # Without padding: with it the window is also scanned over the zeros around them.
    boxes = zelnor.Detector(padding=(0, 0)).detect(np.zeros(shape, np.uint8), threshold=-1e9)
    assert boxes.dtype == zelnor.box_dtype and len(boxes) == 0


@pytest.mark.parametrize("frame, error, words", [
    pytest.param(np.zeros((64, 64, 3), np.float32), TypeError, "dtype uint8", id="float-pixels"),
    pytest.param(np.zeros((64, 64, 3), np.uint16), TypeError, "dtype uint8", id="16-bit-pixels"),
    pytest.param(np.zeros((64, 64, 2), np.uint8), ValueError, "(64, 64, 2)", id="grey-and-alpha"),
    pytest.param(np.zeros((64, 64, 4), np.uint8), ValueError, "(64, 64, 4)", id="bgra-image"),
    pytest.param(np.zeros((2, 64, 64, 3), np.uint8), ValueError, "shape", id="batch-of-frames"),
    pytest.param([[[0, 0, 0]]], TypeError, "NumPy array", id="nested-list"),
    pytest.param(None, TypeError, "NumPy array", id="none"),
])
def test_wrong_frames_raise_clear_errors(detector, frame, error, words):
    with pytest.raises(error) as raised:
        detector.detect(frame)
    assert words in str(raised.value)


@pytest.mark.parametrize("arguments, words", [
    pytest.param({"threshold": float("nan")}, "threshold must be a finite", id="nan-threshold"),
    pytest.param({"threshold": 1e300}, "threshold must be a finite", id="threshold-beyond-float"),
    pytest.param({"offset": float("-inf")}, "offset must be a finite", id="infinite-offset"),
    pytest.param({"threads": 0}, "threads must be from 1", id="no-threads"),
    pytest.param({"threads": 5000}, "threads must be from 1", id="too-many-threads"),
    pytest.param({"min_score": float("nan")}, "min_score must be a number", id="nan-min-score"),
])
def test_wrong_tuning_raises_value_error(detector, sample_frame, arguments, words):
    with pytest.raises(ValueError) as raised:
        detector.detect(sample_frame, **arguments)
    assert words in str(raised.value)


def model_file(folder, text):
    path = pathlib.Path(folder) / "model.txt"
    path.write_text(text)
    return str(path)


@pytest.mark.parametrize("text, reason", [
    pytest.param("32 64 3 6 1 0 0 0.1", "ends early", id="file-ends-early"),
    pytest.param("32 64 three 6 1", "not", id="token-not-a-number"),
    pytest.param("", "ends early", id="empty-file"),
    pytest.param("32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 0", "no trees", id="zero-trees"),
])
def test_refused_models_raise_model_error_with_the_reason(tmp_path, text, reason):
    path = model_file(tmp_path, text)
    with pytest.raises(zelnor.ModelError) as raised:
        zelnor.Detector(path)
    assert path in str(raised.value) and reason in str(raised.value)
    assert isinstance(raised.value, ValueError)


def test_missing_model_raises_file_not_found(tmp_path):
    with pytest.raises(FileNotFoundError):
        zelnor.Detector(str(tmp_path / "absent.txt"))


@pytest.mark.parametrize("path", ["/dev/zero", "."], ids=["endless-device", "folder"])
def test_models_that_are_no_regular_file_are_refused(path):
    with pytest.raises(zelnor.ModelError, match="not a regular file"):
        zelnor.Detector(path)


def test_small_model_file_loads_and_detects(tmp_path):
    # One tree whose root sends every window to the leaf of value 1.
    path = model_file(tmp_path, "32 64 3 6 1 0 0 0.1 0.1 1 1 0 1.0 1 3 1 0 0 0 -1e30 0 0 2 0 0 0 -1 1")
    detector = zelnor.Detector(path, padding=(0, 0))
    assert detector.model_path == path
    boxes = detector.detect(np.full((64, 32, 3), 128, np.uint8), threshold=0.0, threads=1)
    assert as_tuples(boxes) == [(7, 8, 20, 50, 1.0)]
    # A file that declares no run settings runs without padding by default.
    assert as_tuples(zelnor.Detector(path).detect(np.full((64, 32, 3), 128, np.uint8), threshold=0.0,
                                                  threads=1)) == [(7, 8, 20, 50, 1.0)]
    # One that declares a padding of two cells is also scanned over the zeros around the frame.
    with open(path, "a") as declared:
        declared.write("\nzelnor-run-settings\npadding 2 2\n")
    padded = as_tuples(zelnor.Detector(path).detect(np.full((64, 32, 3), 128, np.uint8), threshold=0.0, threads=1))
    assert len(padded) > 1 and min(box[0] for box in padded) < 0


def test_default_detector_uses_the_shipped_pair(detector):
    assert detector.model_path == zelnor.shipped_model_path()
    shipped = pathlib.Path(detector.model_path)
    assert shipped.name == "pedestrian-set.txt"
    assert detector.model_paths == (str(shipped.with_name("pedestrian.txt")),
                                    str(shipped.with_name("pedestrian-tall.txt")))
    assert detector.score_scales == (1.0, shipped_tall_scale())
    assert (detector.padding, detector.paddings) == ((2, 2), ((2, 2), (2, 2)))


def test_thread_pool_of_detections_equals_one_by_one(sample_frame):
    frames = shifted_frames(sample_frame, 6, step=40)
    tunings = [(0.0, 0.0), (-20.0, 0.0), (0.0, 0.01)]
    jobs = [(i, threshold, offset) for i in range(len(frames)) for threshold, offset in tunings]
    shared = zelnor.Detector()
    expected = {job: as_tuples(shared.detect(frames[job[0]], threshold=job[1], offset=job[2],
                                             threads=1)) for job in jobs}
    own = [zelnor.Detector() for _ in range(3)]

    def run(job_number):
        job = jobs[job_number]
        # Alternate between the shared detector and one of three private ones.
        detector = shared if job_number % 2 else own[job_number % 3]
        boxes = detector.detect(frames[job[0]], threshold=job[1], offset=job[2],
                                threads=1 + job_number % 3)
        return job, as_tuples(boxes)

    with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
        results = list(pool.map(run, list(range(len(jobs))) * 2))
    assert len(results) == 2 * len(jobs)
    for job, boxes in results:
        assert boxes == expected[job], job


def test_a_call_with_other_values_never_waits_for_calls_that_keep_detecting(sample_frame):
    # Four threads keep detecting with one threshold on a shared detector
    # until the main thread's call with another threshold and offset has
    # returned: a call that had to wait until no other call runs would never
    # return (ctest's time limit would end the test).
    shared = zelnor.Detector()
    small = sample_frame[:240, :320]
    expected = as_tuples(zelnor.Detector().detect(small, threshold=-5.0, offset=0.001, threads=1))
    busy_expected = as_tuples(shared.detect(small, threads=1))
    done = threading.Event()
    started = threading.Barrier(5)

    def keep_detecting():
        results = []
        started.wait()
        while not done.is_set():
            results.append(as_tuples(shared.detect(small, threads=1)))
        return results

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        busy = [pool.submit(keep_detecting) for _ in range(4)]
        started.wait()
        try:
            got = as_tuples(shared.detect(small, threshold=-5.0, offset=0.001, threads=1))
        finally:
            done.set()
        busy_results = [result for future in busy for result in future.result()]
    assert got == expected
    assert busy_results and all(result == busy_expected for result in busy_results)


def test_min_score_keeps_exactly_the_boxes_scoring_at_least_it(detector, sample_frame, tmp_path):
    every = as_tuples(detector.detect(sample_frame, threshold=-5.0))
    scores = sorted({box[4] for box in every})
    assert len(scores) > 2
    for min_score in (scores[0], scores[len(scores) // 2], scores[-1], scores[-1] + 1.0):
        kept = as_tuples(detector.detect(sample_frame, threshold=-5.0, min_score=min_score))
        assert kept == [box for box in every if box[4] >= min_score]
        assert kept == boxes_of(run_zelnor_detect([SAMPLE], tmp_path, "--threshold", "-5",
                                                  "--min-score", repr(min_score)))


def test_version_is_the_one_of_zelnor_detect():
    completed = subprocess.run([zelnor_detect_program(), "--version"], capture_output=True,
                               text=True, check=True)
    assert completed.stdout == f"zelnor-detect {zelnor.__version__}\n"


def test_detection_out_of_memory_raises_memory_error_and_the_detector_goes_on(sample_frame):
    # In a child whose address space is capped below what a 6000x6000 frame
    # needs; the same detector then detects the sample as before.
    code = """
import resource, sys
import cv2, numpy as np, zelnor
detector = zelnor.Detector()
expected = zelnor.format_result_lines(detector.detect(cv2.imread(sys.argv[1])))
huge = np.full((6000, 6000, 3), 128, np.uint8)
resource.setrlimit(resource.RLIMIT_AS, (1200 << 20, resource.RLIM_INFINITY))
try:
    detector.detect(huge, threads=2)
    print("no error")
except MemoryError as error:
    print("MemoryError:", error)
resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
print(zelnor.format_result_lines(detector.detect(cv2.imread(sys.argv[1]))) == expected)
"""
    completed = subprocess.run([sys.executable, "-c", code, str(SAMPLE)], capture_output=True,
                               text=True, timeout=300)
    assert completed.stdout.splitlines() == ["MemoryError: Unable to allocate memory", "True"], \
        completed.stdout + completed.stderr


@pytest.mark.parametrize("padding", [(1, 2), (2, 4), (7, 15)], ids=["1,2", "2,4", "most"])
def test_padded_boxes_equal_zelnor_detect_padding(sample_frame, tmp_path, padding):
    # One person of the sample cut at the head and the feet, enlarged so
    # that they are taller than the frame: only the padding reaches them.
    crop = np.ascontiguousarray(sample_frame[273:353, 593:673].repeat(2, axis=0).repeat(2, axis=1))
    path = tmp_path / "tall.png"
    assert cv2.imwrite(str(path), crop)
    padded = zelnor.Detector(padding=padding)
    expected = boxes_of(run_zelnor_detect([path], tmp_path, "--padding", "%d,%d" % padding))
    got = as_tuples(padded.detect(crop))
    assert got == expected
    assert got, "found through the padding"
    assert not zelnor.Detector(padding=(0, 0)).detect(crop).size, "out of reach without it"


@pytest.mark.parametrize("padding, reason", [((8, 4), "more than the model's window takes"),
                                             ((2, 16), "more than the model's window takes"),
                                             ((-1, 0), "negative cell count")])
def test_padding_beyond_the_window_raises_value_error(padding, reason):
    with pytest.raises(ValueError, match=reason):
        zelnor.Detector(padding=padding)


def test_refined_boxes_equal_zelnor_detect_refine(detector, sample_frame, tmp_path):
    expected = boxes_of(run_zelnor_detect([SAMPLE], tmp_path, "--refine", "--threshold", "-10"))
    refined = detector.detect(sample_frame, threshold=-10.0, refine=True)
    plain = detector.detect(sample_frame, threshold=-10.0)
    assert as_tuples(refined) == expected
    assert list(refined["score"]) == list(plain["score"])
    assert as_tuples(refined) != as_tuples(plain), "some box of the sample is refined"
    assert as_tuples(detector.detect(sample_frame, threshold=-10.0, refine=False)) == as_tuples(plain)


def test_a_frame_over_max_memory_raises_memory_error_with_both_sizes(detector, sample_frame):
    with pytest.raises(MemoryError, match=r"needs about \d+ MiB, more than the memory limit of 1 MiB"):
        detector.detect(sample_frame, max_memory=1 << 20)
    assert len(detector.detect(sample_frame, max_memory=0)) == len(detector.detect(sample_frame))
    with pytest.raises(ValueError, match="max_memory"):
        detector.detect(sample_frame, max_memory=-1)


def test_a_broadcast_frame_too_large_to_copy_raises_memory_error():
    # A broadcast view takes no memory; its contiguous copy would need 3 EiB.
    # In a child, so that a crash shows up as a failure of this test alone.
    code = """
import numpy as np, zelnor
frame = np.broadcast_to(np.zeros((1, 1, 3), np.uint8), (1 << 30, 1 << 30, 3))
try:
    zelnor.Detector().detect(frame, threads=1)
    print("no error")
except MemoryError as error:
    print("MemoryError:", error)
"""
    completed = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert completed.returncode == 0, completed.stderr
    assert completed.stdout.startswith("MemoryError: no memory for a contiguous copy of the frame"), \
        completed.stdout + completed.stderr
