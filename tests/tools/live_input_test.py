"""zelnor-detect on live inputs served on this machine: a FIFO fed by a
writer thread and an HTTP stream served by FFmpeg on 127.0.0.1; --max-frames
and a stop by SIGINT that keeps the results written so far."""
import json
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import threading
import time

import cv2
import numpy as np
import pytest

SOURCE_DIR = pathlib.Path(os.environ["ZELNOR_SOURCE_DIR"])
PROGRAM = os.environ["ZELNOR_DETECT"]
SAMPLE = SOURCE_DIR / "samples" / "vtest-frame-490.jpg"


@pytest.fixture(scope="module")
def clip(tmp_path_factory):
    """An MJPG video of the sample moving right, 6 frames."""
    path = tmp_path_factory.mktemp("clip") / "clip.avi"
    frame = cv2.imread(str(SAMPLE))
    writer = cv2.VideoWriter(str(path), cv2.VideoWriter_fourcc(*"MJPG"), 5.0,
                             (frame.shape[1], frame.shape[0]))
    for i in range(6):
        writer.write(np.ascontiguousarray(np.roll(frame, 24 * i, axis=1)))
    writer.release()
    return path


def detect(arguments, output_dir, **popen):
    command = [PROGRAM, "--json", "--quiet", "--threads", "4", "--output", str(output_dir),
               *[str(a) for a in arguments]]
    return subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **popen)


def json_frames(stdout):
    """{frame: [boxes]} of zelnor-detect's JSON lines."""
    frames = {}
    for line in stdout.splitlines():
        d = json.loads(line)
        frames.setdefault(d["frame"], []).append((d["left"], d["top"], d["width"], d["height"],
                                                  d["score"]))
    return frames


@pytest.fixture(scope="module")
def file_results(clip, tmp_path_factory):
    """The boxes of every frame when the clip is read as a file."""
    out = tmp_path_factory.mktemp("file")
    process = detect([clip], out)
    stdout, stderr = process.communicate(timeout=300)
    assert process.returncode == 0, stderr
    return json_frames(stdout), (out / "QORV_PD.txt").read_text()


def feed(fifo, data, pause=0.0, chunk=65536):
    """Writes data into the FIFO from a thread, pausing between chunks."""
    def run():
        try:
            with open(fifo, "wb") as pipe:
                for start in range(0, len(data), chunk):
                    pipe.write(data[start:start + chunk])
                    pipe.flush()
                    time.sleep(pause)
        except BrokenPipeError:
            pass  # the reader stopped first
    thread = threading.Thread(target=run, daemon=True)
    thread.start()
    return thread


def test_fifo_gives_the_boxes_of_the_file(clip, file_results, tmp_path):
    fifo = tmp_path / "live.fifo"
    os.mkfifo(fifo)
    process = detect([fifo], tmp_path)
    writer = feed(fifo, clip.read_bytes())
    stdout, stderr = process.communicate(timeout=300)
    writer.join(timeout=60)
    assert process.returncode == 0, stderr
    assert json_frames(stdout) == file_results[0]
    assert (tmp_path / "QORV_PD.txt").read_text() == file_results[1]


def test_max_frames_stops_files_and_streams(clip, file_results, tmp_path):
    process = detect(["--max-frames", 2, clip], tmp_path)
    stdout, stderr = process.communicate(timeout=300)
    assert process.returncode == 0, stderr
    expected = {frame: boxes for frame, boxes in file_results[0].items() if frame <= 2}
    assert json_frames(stdout) == expected
    lines = (tmp_path / "QORV_PD.txt").read_text().splitlines()
    assert {int(line.split(",")[0]) for line in lines} == set(expected)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


@pytest.mark.skipif(shutil.which("ffmpeg") is None, reason="needs ffmpeg")
def test_http_stream_served_on_loopback(clip, file_results, tmp_path):
    url = f"http://127.0.0.1:{free_port()}/live.mkv"
    # FFmpeg serves the clip's frames unchanged (stream copy) to one client.
    server = subprocess.Popen(["ffmpeg", "-nostdin", "-loglevel", "error", "-re", "-i", str(clip),
                               "-c", "copy", "-f", "matroska", "-listen", "1", url],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 30
        while True:
            process = detect(["--max-frames", 4, url], tmp_path)
            stdout, stderr = process.communicate(timeout=300)
            if process.returncode == 0 or time.monotonic() > deadline:
                break
            time.sleep(0.3)  # the server was not listening yet
        assert process.returncode == 0, stderr
        expected = {frame: boxes for frame, boxes in file_results[0].items() if frame <= 4}
        assert json_frames(stdout) == expected
    finally:
        server.kill()
        server.wait(timeout=60)


def test_sigint_ends_a_live_input_and_keeps_its_results(clip, tmp_path):
    fifo = tmp_path / "live.fifo"
    os.mkfifo(fifo)
    (tmp_path / "QORV_PD.txt").write_text("old results\n")
    process = detect([fifo], tmp_path)
    # A slow writer: the stream is still going when the signal comes.
    writer = feed(fifo, clip.read_bytes(), pause=0.5, chunk=20000)
    first_line = process.stdout.readline()
    assert first_line, process.stderr.read()
    process.send_signal(signal.SIGINT)
    rest = process.stdout.read()  # through the same buffer as the first line
    stderr = process.stderr.read()
    process.wait(timeout=300)
    writer.join(timeout=60)
    assert process.returncode == 0, stderr
    frames = json_frames(first_line + rest)
    lines = (tmp_path / "QORV_PD.txt").read_text().splitlines()
    assert lines and len(lines) == sum(len(boxes) for boxes in frames.values())
    assert {int(line.split(",")[0]) for line in lines} == set(frames)
    assert not [p for p in tmp_path.iterdir() if p.name.startswith(".")], "temporary files left"


def test_camera_that_does_not_exist_is_reported(tmp_path):
    process = detect(["--camera", 63], tmp_path)
    _, stderr = process.communicate(timeout=120)
    assert process.returncode == 1
    assert "camera63" in stderr
    assert not (tmp_path / "QORV_PD.txt").exists()
