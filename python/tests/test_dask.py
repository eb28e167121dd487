"""zelnor_dask.py on a LocalCluster of two worker processes: the result files
are those zelnor-detect writes for the same inputs."""
import json
import os
import stat
import subprocess
import sys
import time

import pytest

import zelnor_dask
from conftest import SOURCE_DIR, run_zelnor_detect, shifted_frames, write_video

SCRIPT = SOURCE_DIR / "python" / "zelnor_dask.py"


def run_dask(inputs, output_dir, *options):
    command = [sys.executable, str(SCRIPT), "--workers", "2", "--output", str(output_dir),
               *options, *[str(path) for path in inputs]]
    return subprocess.run(command, capture_output=True, text=True, timeout=300)


def files_of(folder):
    return {path.name: path.read_text() for path in sorted(folder.iterdir())
            if not path.name.startswith(".")}


@pytest.fixture(scope="module")
def videos(sample_frame, tmp_path_factory):
    """An intra-coded (MJPG) and an inter-coded (MPEG-4 part 2) video whose
    frame counts are not multiples of the chunk size, and a second video of
    the first one's name in another folder."""
    folder = tmp_path_factory.mktemp("videos")
    (folder / "other").mkdir()
    frames = shifted_frames(sample_frame, 13, step=16)
    write_video(folder / "street.avi", frames[:11])
    write_video(folder / "other" / "street.avi", frames[5:9])
    write_video(folder / "mpeg4.avi", frames, fourcc="mp4v")
    (folder / "notes.txt").write_text("not a video\n")
    return folder


@pytest.mark.parametrize("seek_option", [[], ["--no-seek"]], ids=["seeking", "reading-forward"])
def test_result_files_equal_zelnor_detect(videos, tmp_path, seek_option):
    inputs = [videos / "street.avi", videos / "mpeg4.avi", videos / "other" / "street.avi",
              videos / "notes.txt"]
    tuning = ["--threshold", "0.5", "--offset", "0.001"]
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    completed_detect = run_zelnor_detect_status(inputs, tmp_path / "detect", *tuning)
    completed = run_dask(inputs, tmp_path / "dask", "--chunk-frames", "4", *tuning, *seek_option)
    assert completed.returncode == completed_detect == 1, completed.stderr
    expected = files_of(tmp_path / "detect")
    assert set(expected) == {"QORV_PD_street.avi.txt", "QORV_PD_mpeg4.avi.txt",
                             "QORV_PD_street.avi_2.txt"}
    assert files_of(tmp_path / "dask") == expected
    assert "notes.txt" in completed.stderr and "frames/s" in completed.stderr


def test_folder_input_and_single_video(videos, tmp_path):
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    folder = videos / "other"
    run_zelnor_detect([folder / "street.avi"], tmp_path / "detect")
    completed = run_dask([folder], tmp_path / "dask", "--quiet")
    assert completed.returncode == 0, completed.stderr
    assert completed.stderr == ""
    assert files_of(tmp_path / "dask") == files_of(tmp_path / "detect")
    assert list(files_of(tmp_path / "dask")) == ["QORV_PD.txt"]


@pytest.mark.parametrize("mask", [0o022, 0o027, 0o000])
def test_result_files_get_the_mode_of_a_plainly_created_file(tmp_path, mask):
    earlier = os.umask(mask)
    try:
        zelnor_dask._write_atomically(str(tmp_path / "QORV_PD.txt"), "1,2,3,4,5\n")
    finally:
        os.umask(earlier)
    assert stat.S_IMODE((tmp_path / "QORV_PD.txt").stat().st_mode) == 0o666 & ~mask
    assert [path.name for path in tmp_path.iterdir()] == ["QORV_PD.txt"]


class FakeJob:
    ranges = [(1, 4), (5, 8), (9, None)]


@pytest.mark.parametrize("results, expected", [
    pytest.param([(4, "a"), (4, "b"), (3, "c")], "abc", id="every-range-read"),
    pytest.param([(4, "a"), (2, "b"), (3, "c")], "ab", id="video-broke-off-inside-a-range"),
    pytest.param([(4, "a"), (4, "b"), (0, "")], "ab", id="container-promised-more-frames"),
    pytest.param([(0, ""), (4, "b"), (3, "c")], None, id="first-frame-unreadable"),
])
def test_gathered_lines_stop_where_reading_stopped(results, expected):
    assert zelnor_dask.gather_lines(FakeJob(), results) == expected


def test_padded_result_files_equal_zelnor_detect_padding(videos, tmp_path):
    inputs = [videos / "street.avi"]
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    run_zelnor_detect(inputs, tmp_path / "detect", "--padding", "2,4", "--threshold", "-5")
    completed = run_dask(inputs, tmp_path / "dask", "--chunk-frames", "4", "--padding", "2,4",
                         "--threshold", "-5")
    assert completed.returncode == 0, completed.stderr
    assert files_of(tmp_path / "dask") == files_of(tmp_path / "detect")
    (tmp_path / "unpadded").mkdir()
    run_zelnor_detect(inputs, tmp_path / "unpadded", "--padding", "0", "--threshold", "-5")
    assert files_of(tmp_path / "unpadded") != files_of(tmp_path / "detect"), \
        "the padding finds another box in these frames"


def test_usage_errors_exit_before_any_worker_starts(tmp_path):
    for options in (["--chunk-frames", "0"], ["--output", str(tmp_path / "absent")],
                    ["--padding", "2,x"], ["--padding", "8,4"]):
        completed = run_dask([tmp_path], tmp_path, *options)
        assert completed.returncode == 2 and "error" in completed.stderr


def run_zelnor_detect_status(inputs, output_dir, *options):
    """Exit status of zelnor-detect (1 when an input could not be read)."""
    try:
        run_zelnor_detect(inputs, output_dir, *options)
    except subprocess.CalledProcessError as error:
        return error.returncode
    return 0


def wait_for_scheduler_address(scheduler_file, seconds=60):
    """The address in the scheduler's file, once the file is complete."""
    deadline = time.monotonic() + seconds
    while True:
        try:
            return json.loads(scheduler_file.read_text())["address"]
        except (OSError, ValueError, KeyError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.2)


def test_separately_started_scheduler_and_worker(videos, tmp_path):
    """The way a real cluster runs: dask-scheduler and dask-worker started on
    their own (here on 127.0.0.1), the script pointed at the scheduler."""
    scheduler_file = tmp_path / "scheduler.json"
    scheduler = subprocess.Popen(
        [sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
         "--port", "0", "--no-dashboard", "--scheduler-file", str(scheduler_file)],
        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    worker = None
    try:
        address = wait_for_scheduler_address(scheduler_file)
        worker = subprocess.Popen(
            [sys.executable, "-m", "distributed.cli.dask_worker", address, "--nthreads", "1",
             "--nworkers", "1", "--no-dashboard", "--local-directory", str(tmp_path / "worker")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        (tmp_path / "detect").mkdir()
        (tmp_path / "dask").mkdir()
        video = videos / "mpeg4.avi"
        run_zelnor_detect([video], tmp_path / "detect")
        command = [sys.executable, str(SCRIPT), "--scheduler", address, "--chunk-frames", "5",
                   "--output", str(tmp_path / "dask"), str(video)]
        completed = subprocess.run(command, capture_output=True, text=True, timeout=300)
        assert completed.returncode == 0, completed.stderr
        assert files_of(tmp_path / "dask") == files_of(tmp_path / "detect")
    finally:
        for process in (worker, scheduler):
            if process is not None:
                process.terminate()
                process.wait(timeout=60)
