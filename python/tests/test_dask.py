"""zelnor_dask.py on a LocalCluster of two worker processes: the result files
are those zelnor-detect writes for the same inputs."""
import json
import os
import re
import signal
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


def wait_for(condition, seconds=60, what="the cluster"):
    deadline = time.monotonic() + seconds
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise TimeoutError(f"{what} did not come up in {seconds} s")
        time.sleep(0.2)


def read_json(path):
    try:
        return json.loads(path.read_text())
    except (OSError, ValueError):
        return None


class Cluster:
    """dask-scheduler and dask-worker processes started on their own on
    127.0.0.1, the way a real cluster runs. Workers run without a nanny, so
    a killed worker stays dead; `module_path` False starts one whose Python
    cannot import zelnor."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        self.workers = []  # (process, address)
        scheduler_file = folder / "scheduler.json"
        self._start([sys.executable, "-m", "distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                     "--port", "0", "--no-dashboard", "--scheduler-file", str(scheduler_file)],
                    folder / "scheduler.log")
        self.address = wait_for(lambda: (read_json(scheduler_file) or {}).get("address"),
                                what="the scheduler")

    def _start(self, command, log, environment=None):
        # In the test's own folder: python -m puts the working folder on the
        # module path, and the build's folder holds the zelnor module.
        with open(log, "w") as output:
            process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=output,
                                       env=environment, cwd=self.folder)
        self.processes.append(process)
        return process

    def add_worker(self, module_path=True):
        index = len(self.workers)
        environment = dict(os.environ)
        if not module_path:
            environment["PYTHONPATH"] = ""
        log = self.folder / f"worker{index}.log"
        process = self._start(
            [sys.executable, "-m", "distributed.cli.dask_worker", self.address, "--nthreads", "1",
             "--no-nanny", "--no-dashboard", "--host", "127.0.0.1",
             "--local-directory", str(self.folder / f"worker{index}")], log, environment)
        started = re.compile(r"Start worker at:\s+(tcp://\S+)")
        address = wait_for(lambda: (started.search(log.read_text()) or [None, None])[1],
                           what="a worker")
        self.workers.append((process, address))
        return address

    def run_script(self, inputs, output_dir, *options, **popen):
        command = [sys.executable, str(SCRIPT), "--scheduler", self.address,
                   "--output", str(output_dir), *options, *[str(path) for path in inputs]]
        return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                text=True, **popen)

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                process.wait(timeout=60)


@pytest.fixture
def cluster(tmp_path):
    started = Cluster(tmp_path)
    yield started
    started.close()


def finish(process):
    stdout, stderr = process.communicate(timeout=300)
    return process.returncode, stderr


def test_separately_started_scheduler_and_worker(videos, cluster, tmp_path):
    cluster.add_worker()
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    video = videos / "mpeg4.avi"
    run_zelnor_detect([video], tmp_path / "detect")
    status, stderr = finish(cluster.run_script([video], tmp_path / "dask", "--chunk-frames", "5"))
    assert status == 0, stderr
    assert files_of(tmp_path / "dask") == files_of(tmp_path / "detect")


@pytest.fixture(scope="module")
def many_videos(sample_frame, tmp_path_factory):
    """A one-frame video first, then longer ones: the first result file is
    complete long before the last."""
    folder = tmp_path_factory.mktemp("many")
    frames = shifted_frames(sample_frame, 16, step=16)
    paths = [folder / "a-short.avi"]
    write_video(paths[0], frames[:1])
    for index in range(5):
        paths.append(folder / f"b-long{index}.avi")
        write_video(paths[-1], frames[index:index + 11])
    return paths


def test_results_written_per_input_and_a_killed_worker_survived(many_videos, cluster, tmp_path):
    """Two workers; one is killed with SIGKILL once the first input's result
    file is there, while the run goes on: the other worker finishes the
    ranges, and every file is the one zelnor-detect writes."""
    cluster.add_worker()
    cluster.add_worker()
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    run_zelnor_detect(many_videos, tmp_path / "detect")
    run = cluster.run_script(many_videos, tmp_path / "dask", "--chunk-frames", "1")
    first = tmp_path / "dask" / "QORV_PD_a-short.avi.txt"
    wait_for(lambda: first.exists() or run.poll() is not None, seconds=240, what="the first file")
    assert run.poll() is None, "the first input's file appears while the others still run"
    assert len(files_of(tmp_path / "dask")) < len(many_videos)
    victim, address = cluster.workers[0]
    victim.send_signal(signal.SIGKILL)
    victim.wait(timeout=60)
    status, stderr = finish(run)
    assert status == 0, stderr
    assert files_of(tmp_path / "dask") == files_of(tmp_path / "detect")


def test_worker_without_the_module_is_named_and_passed_over(videos, cluster, tmp_path):
    """A worker that cannot import zelnor: its tasks go to the other worker,
    and the message names it; with no other worker, the run ends with exit
    status 1, a short message naming the worker and no traceback."""
    broken = cluster.add_worker(module_path=False)
    (tmp_path / "detect").mkdir()
    (tmp_path / "alone").mkdir()
    (tmp_path / "helped").mkdir()
    video = videos / "street.avi"
    status, stderr = finish(cluster.run_script([video], tmp_path / "alone", "--chunk-frames", "4"))
    assert status == 1
    assert f"no worker can detect in {video} frames 1-4: worker {broken}: " \
           "ModuleNotFoundError: No module named 'zelnor'" in stderr, stderr
    messages = [line for line in stderr.splitlines() if line.strip() and "%|" not in line]
    assert "Traceback" not in stderr and len(messages) <= 4, stderr
    assert files_of(tmp_path / "alone") == {}

    cluster.add_worker()
    run_zelnor_detect([video], tmp_path / "detect")
    status, stderr = finish(cluster.run_script([video], tmp_path / "helped", "--chunk-frames", "4"))
    assert status == 0, stderr
    assert f"worker {broken} cannot run a task" in stderr and "Traceback" not in stderr, stderr
    assert files_of(tmp_path / "helped") == files_of(tmp_path / "detect")


def test_interrupt_keeps_the_files_written_so_far(many_videos, tmp_path):
    """Ctrl-C once the first input's file is there: exit status 130, one
    line saying so, no traceback; the files written stay as they were."""
    (tmp_path / "detect").mkdir()
    (tmp_path / "dask").mkdir()
    run_zelnor_detect(many_videos[:1], tmp_path / "detect")
    command = [sys.executable, str(SCRIPT), "--workers", "2", "--chunk-frames", "1", "--quiet",
               "--output", str(tmp_path / "dask"), *[str(path) for path in many_videos]]
    run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = tmp_path / "dask" / "QORV_PD_a-short.avi.txt"
    wait_for(lambda: first.exists() or run.poll() is not None, seconds=240, what="the first file")
    assert run.poll() is None
    run.send_signal(signal.SIGINT)
    status, stderr = finish(run)
    assert status == 130, stderr
    assert "interrupted" in stderr and "Traceback" not in stderr, stderr
    assert first.read_text() == (tmp_path / "detect" / "QORV_PD.txt").read_text()
