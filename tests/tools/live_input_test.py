"""zelnor-detect on live inputs served on this machine: a FIFO fed by a
writer thread and an HTTP stream served by FFmpeg on 127.0.0.1; --max-frames
and a stop by SIGINT that keeps the results written so far."""
import functools
import http.server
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


def run_detect(arguments, output_dir, stdin):
    """zelnor-detect run to its end with standard input from bytes or a file."""
    command = [PROGRAM, "--json", "--quiet", "--threads", "4", "--output", str(output_dir),
               *[str(a) for a in arguments]]
    if isinstance(stdin, bytes):
        completed = subprocess.run(command, input=stdin, capture_output=True, timeout=300)
    else:
        with open(stdin, "rb") as source:
            completed = subprocess.run(command, stdin=source, capture_output=True, timeout=300)
    return completed.returncode, completed.stdout.decode(), completed.stderr.decode()


@pytest.fixture(scope="module")
def sample_result(tmp_path_factory):
    """The result file of the sample image read as a file."""
    out = tmp_path_factory.mktemp("sample")
    process = detect([SAMPLE], out)
    _, stderr = process.communicate(timeout=300)
    assert process.returncode == 0, stderr
    return (out / "QORV_PD.txt").read_text()


def test_standard_input_is_read_as_a_file_would_be(clip, file_results, sample_result, tmp_path):
    for stdin in (clip.read_bytes(), clip):
        status, stdout, stderr = run_detect(["-"], tmp_path, stdin)
        assert status == 0, stderr
        assert json_frames(stdout) == file_results[0]
        assert (tmp_path / "QORV_PD.txt").read_text() == file_results[1]
    for stdin in (SAMPLE.read_bytes(), SAMPLE):
        status, _, stderr = run_detect(["-"], tmp_path, stdin)
        assert status == 0, stderr
        assert (tmp_path / "QORV_PD.txt").read_text() == sample_result
    status, _, stderr = run_detect(["-"], tmp_path, b"4 16 2048\n0.5 0.25\n")
    assert status == 1
    assert "cannot read -: neither an image nor a video; skipped" in stderr


def assert_results_so_far(stdout, folder, expected=None):
    """Some frames came, all in the result file; those before the last (which
    may have been cut) with the expected boxes."""
    frames = json_frames(stdout)
    assert frames
    if expected is not None:
        assert all(boxes == expected[frame] for frame, boxes in frames.items() if frame < max(frames))
    lines = (folder / "QORV_PD.txt").read_text().splitlines()
    assert len(lines) == sum(len(boxes) for boxes in frames.values())
    assert not [p for p in folder.iterdir() if p.name.startswith(".")], "temporary files left"


def test_a_stalled_fifo_is_reported_and_keeps_its_results(clip, file_results, tmp_path):
    fifo = tmp_path / "live.fifo"
    os.mkfifo(fifo)
    data = clip.read_bytes()

    def write_half_and_hold():
        try:
            with open(fifo, "wb") as pipe:
                pipe.write(data[:len(data) // 2])
                pipe.flush()
                time.sleep(8)  # the writer lives on but sends nothing
        except BrokenPipeError:
            pass
    writer = threading.Thread(target=write_half_and_hold, daemon=True)
    process = detect(["--stall-timeout", "1", fifo], tmp_path)
    writer.start()
    stdout, stderr = process.communicate(timeout=120)
    assert process.returncode == 1, stderr
    assert f"{fifo} stalled: no frame for 1 s (--stall-timeout); its results so far are kept" in stderr
    assert_results_so_far(stdout, tmp_path, file_results[0])
    writer.join(timeout=60)


class StallingHandler(http.server.BaseHTTPRequestHandler):
    """Serves the first three quarters of a file, then holds the connection
    open, as a sender that stopped sending."""
    data = b""
    release = threading.Event()

    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "video/x-msvideo")
        self.end_headers()
        self.wfile.write(self.data[:len(self.data) * 3 // 4])
        self.wfile.flush()
        self.release.wait(timeout=30)

    def log_message(self, *args):
        pass


def test_a_stalled_stream_is_reported_and_keeps_its_results(tmp_path):
    # Long enough that the decoder's probing is done before the sender stops.
    frame = cv2.resize(cv2.imread(str(SAMPLE)), (384, 288))
    writer = cv2.VideoWriter(str(tmp_path / "long.avi"), cv2.VideoWriter_fourcc(*"MJPG"), 10.0, (384, 288))
    for i in range(40):
        writer.write(np.ascontiguousarray(np.roll(frame, 8 * i, axis=1)))
    writer.release()
    StallingHandler.data = (tmp_path / "long.avi").read_bytes()
    (tmp_path / "long.avi").unlink()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), StallingHandler)
    serving = threading.Thread(target=server.serve_forever, daemon=True)
    serving.start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/live.avi"
        process = detect(["--stall-timeout", "2", url], tmp_path)
        stdout, stderr = process.communicate(timeout=120)
        assert process.returncode == 1, stderr
        assert f"{url} stalled: no frame for 2 s (--stall-timeout); its results so far are kept" in stderr
        assert_results_so_far(stdout, tmp_path)
    finally:
        StallingHandler.release.set()
        server.shutdown()
        server.server_close()


@pytest.fixture
def image_server(tmp_path):
    """An HTTP server on 127.0.0.1 serving the sample as sample.jpg and as sample."""
    folder = tmp_path / "served"
    folder.mkdir()
    shutil.copy(SAMPLE, folder / "sample.jpg")
    shutil.copy(SAMPLE, folder / "sample")
    handler = functools.partial(QuietFileHandler, directory=str(folder))
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


class QuietFileHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def test_an_image_address_is_read_as_the_image(image_server, sample_result, tmp_path):
    for address in (f"{image_server}/sample.jpg", f"{image_server}/sample.jpg?size=full"):
        status, stdout, stderr = run_detect([address], tmp_path, b"")
        assert status == 0, stderr
        assert (tmp_path / "QORV_PD.txt").read_text() == sample_result
        assert all(json.loads(line)["kind"] == "image" for line in stdout.splitlines())
    # Without the extension the one frame it gives is refused, not scored as a video frame.
    (tmp_path / "QORV_PD.txt").write_text("old results\n")
    status, _, stderr = run_detect([f"{image_server}/sample"], tmp_path, b"")
    assert status == 1
    assert "it gave one frame and ended, most likely a still image" in stderr
    assert (tmp_path / "QORV_PD.txt").read_text() == "old results\n"


def test_results_so_far_are_in_place_while_a_stream_runs(clip, file_results, tmp_path):
    fifo = tmp_path / "live.fifo"
    os.mkfifo(fifo)
    process = detect(["--update-every", "0.1", fifo], tmp_path)
    writer = feed(fifo, clip.read_bytes(), pause=0.5, chunk=20000)
    seen_while_running = ""
    while process.poll() is None:
        result = tmp_path / "QORV_PD.txt"
        if result.exists() and result.read_text():
            seen_while_running = result.read_text()
            break
        time.sleep(0.02)
    stdout, stderr = process.communicate(timeout=300)
    writer.join(timeout=60)
    assert process.returncode == 0, stderr
    assert seen_while_running, "no results appeared before the end"
    assert file_results[1].startswith(seen_while_running)
    assert (tmp_path / "QORV_PD.txt").read_text() == file_results[1]
