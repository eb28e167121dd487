"""Runs zelnor over many videos on a Dask cluster.

Each video is cut into ranges of frames; Dask's distributed scheduler hands
the ranges to its workers, which detect with the zelnor module; the client
gathers the lines and writes one result file per video, the file
zelnor-detect writes for the same inputs, threshold, offset and padding
(same name, same lines, same order).

    python3 zelnor_dask.py [--scheduler tcp://HOST:8786 | --workers N]
                           [--chunk-frames N] [--task-threads N] [--model FILE]
                           [--threshold T] [--offset O] [--padding CX,CY]
                           [--output DIR] [--quiet]
                           VIDEO_OR_FOLDER...

Without --scheduler a LocalCluster of --workers processes runs on this
machine (listening on 127.0.0.1 only). The workers import zelnor and this
module, so both must be importable there (the same PYTHONPATH or the
installed package).
"""
import argparse
import math
import os
import sys
import tempfile
import time

import cv2

import zelnor

# One detector per worker process, model and padding, loaded on the first task.
_DETECTORS = {}


def _detector(model_path, padding):
    """padding None: the model's own, as zelnor-detect without --padding."""
    key = (model_path, None if padding is None else tuple(padding))
    detector = _DETECTORS.get(key)
    if detector is None:
        detector = _DETECTORS[key] = zelnor.Detector(model_path, padding=key[1])
    return detector


def _as_bgr(frame):
    """The frame as 8-bit BGR, as zelnor-detect converts grey or BGRA video frames."""
    if frame.ndim == 2:
        return cv2.cvtColor(frame, cv2.COLOR_GRAY2BGR)
    if frame.shape[2] == 4:
        return cv2.cvtColor(frame, cv2.COLOR_BGRA2BGR)
    return frame


def _skip_to(capture, first, seek):
    """Positions the capture before frame `first` (numbered from 1). With seek,
    OpenCV seeks by frame number (it decodes forward from the key frame before);
    otherwise the frames before are grabbed one by one, which costs their decoding
    but relies on nothing in the container."""
    if first <= 1:
        return True
    if seek:
        return capture.set(cv2.CAP_PROP_POS_FRAMES, first - 1) and \
            int(capture.get(cv2.CAP_PROP_POS_FRAMES)) == first - 1
    for _ in range(first - 1):
        if not capture.grab():
            return False
    return True


def detect_frame_range(path, first, last, model_path, threshold, offset, threads, seek, padding=None):
    """Detects on frames first..last (numbered from 1; last None: to the end) of
    a video. Returns (frames read, result lines); fewer frames than asked means
    the video ended (or broke off) inside the range."""
    capture = cv2.VideoCapture(path, cv2.CAP_FFMPEG)
    if not capture.isOpened() or not _skip_to(capture, first, seek):
        return 0, ""
    detector = _detector(model_path, padding)
    lines = []
    number = first
    while last is None or number <= last:
        # As zelnor-detect reads a video: grab, then retrieve; stop at the first failure.
        if not capture.grab():
            break
        ok, frame = capture.retrieve()
        if not ok or frame is None or frame.size == 0:
            break
        boxes = detector.detect(_as_bgr(frame), threshold=threshold, offset=offset,
                                threads=threads)
        lines.append(zelnor.format_result_lines(boxes, number))
        number += 1
    return number - first, "".join(lines)


def detect_still_image(path, model_path, threshold, offset, threads, padding=None):
    """The result lines of a still image (zelnor-detect reads an input as an
    image first)."""
    image = cv2.imread(path, cv2.IMREAD_COLOR)
    boxes = _detector(model_path, padding).detect(image, threshold=threshold, offset=offset,
                                         threads=threads)
    return 1, zelnor.format_result_lines(boxes)


def expand_inputs(arguments):
    """Files as given; a folder gives its regular files in name order."""
    inputs = []
    for argument in arguments:
        if os.path.isdir(argument):
            inputs.extend(os.path.join(argument, name) for name in sorted(os.listdir(argument))
                          if os.path.isfile(os.path.join(argument, name)))
        else:
            inputs.append(argument)
    return inputs


class Job:
    """One input: how it reads, its frame ranges, and where its lines go."""

    def __init__(self, path, result_path, chunk_frames):
        self.path = path
        self.result_path = result_path
        self.kind = None  # "image", "video" or None (unreadable)
        self.ranges = []
        self.frame_total = 0
        if os.path.isfile(path) and cv2.imread(path, cv2.IMREAD_COLOR) is not None:
            self.kind = "image"
            self.ranges = [(1, 1)]
            self.frame_total = 1
            return
        capture = cv2.VideoCapture(path, cv2.CAP_FFMPEG)
        if not os.path.isfile(path) or not capture.isOpened():
            return
        self.kind = "video"
        reported = max(0, int(capture.get(cv2.CAP_PROP_FRAME_COUNT)))
        self.frame_total = reported
        count = max(1, math.ceil(reported / chunk_frames))
        for index in range(count):
            first = 1 + index * chunk_frames
            # The last range runs to the end, whatever the container reported.
            last = None if index == count - 1 else first + chunk_frames - 1
            self.ranges.append((first, last))


def _write_atomically(path, text):
    """Writes the whole file next to its place and renames it over the old one,
    so a failed or interrupted run leaves the previous file as it was."""
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(prefix=".zelnor-dask-", dir=folder)
    try:
        with os.fdopen(handle, "w") as file:
            file.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


class Progress:
    """Frames done, share and frames per second on standard error, at most once a second."""

    def __init__(self, total, enabled):
        self.total, self.enabled = total, enabled
        self.done = 0
        self.start = self.shown = time.monotonic()

    def add(self, frames):
        self.done += frames
        now = time.monotonic()
        if self.enabled and (now - self.shown >= 1.0 or self.done >= self.total):
            self.shown = now
            share = f" ({100.0 * self.done / self.total:.1f}%)" if self.total else ""
            print(f"zelnor-dask: {self.done}/{self.total} frames{share}, "
                  f"{self.rate():.1f} frames/s", file=sys.stderr, flush=True)

    def rate(self):
        elapsed = time.monotonic() - self.start
        return self.done / elapsed if elapsed > 0 else 0.0


def gather_lines(job, results):
    """The result file text of a job from its ranges' (frames, lines), or None
    when its first frame could not be read. Ranges after one that stopped short
    are dropped: zelnor-detect stops reading a video at its first failed frame."""
    text = []
    for (first, last), (frames, lines) in zip(job.ranges, results):
        if first == 1 and frames == 0:
            return None
        text.append(lines)
        if last is None or frames < last - first + 1:
            break
    return "".join(text)


def run(client, inputs, options):
    """Submits every range, writes every result file; returns the exit status
    (0 when every input was done, 1 otherwise), the frames done and the frames
    per second."""
    from distributed import as_completed

    # The tasks by their module's name (not __main__), so that workers import
    # this module and keep their detectors between tasks.
    import zelnor_dask as tasks

    # Named as zelnor-detect names them, after the inputs as given; the
    # workers get absolute paths.
    names = zelnor.result_file_names(inputs)
    jobs = [Job(os.path.abspath(path), os.path.join(options.output, name), options.chunk_frames)
            for path, name in zip(inputs, names)]
    status = 0
    futures = {}
    for job in jobs:
        if job.kind is None:
            print(f"zelnor-dask: cannot read {job.path}: neither an image nor a video; skipped",
                  file=sys.stderr)
            status = 1
            continue
        for index, (first, last) in enumerate(job.ranges):
            if job.kind == "image":
                future = client.submit(tasks.detect_still_image, job.path, options.model,
                                       options.threshold, options.offset, options.task_threads,
                                       options.padding, pure=False)
            else:
                future = client.submit(tasks.detect_frame_range, job.path, first, last, options.model,
                                       options.threshold, options.offset, options.task_threads,
                                       not options.no_seek, options.padding, pure=False)
            futures[future] = (job, index)
    results = {id(job): [None] * len(job.ranges) for job in jobs}
    progress = Progress(sum(job.frame_total for job in jobs if job.kind), not options.quiet)
    for future in as_completed(list(futures)):
        job, index = futures[future]
        frames, lines = future.result()
        results[id(job)][index] = (frames, lines)
        progress.add(frames)
    for job in jobs:
        if job.kind is None:
            continue
        text = gather_lines(job, results[id(job)])
        if text is None:
            print(f"zelnor-dask: cannot read {job.path}: no frame could be read; skipped",
                  file=sys.stderr)
            status = 1
            continue
        _write_atomically(job.result_path, text)
        if not options.quiet:
            print(f"zelnor-dask: {job.path}: {text.count(chr(10))} boxes -> {job.result_path}",
                  file=sys.stderr)
    return status, progress.done, progress.rate()


def _cell_padding(text):
    """--padding CX,CY or C (both), whole numbers from 0 to 1000, as zelnor-detect reads it."""
    parts = text.split(",")
    if len(parts) == 1:
        parts = parts * 2
    if len(parts) != 2 or not all(part.isdigit() and int(part) <= 1000 for part in parts):
        raise argparse.ArgumentTypeError(
            f"needs cells as CX,CY or C (whole numbers from 0 to 1000), not \"{text}\"")
    return int(parts[0]), int(parts[1])


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="zelnor_dask.py",
        description="Detects people in many videos on a Dask cluster; writes the result "
                    "files zelnor-detect writes for the same inputs.")
    parser.add_argument("inputs", nargs="+", metavar="VIDEO_OR_FOLDER")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, for example tcp://10.0.0.5:8786")
    where.add_argument("--workers", type=int, default=2,
                       help="worker processes of the local cluster (default 2)")
    parser.add_argument("--chunk-frames", type=int, default=100,
                        help="frames per task (default 100)")
    parser.add_argument("--task-threads", type=int, default=1,
                        help="threads of each detection (default 1)")
    parser.add_argument("--model", default=None, help="model file (default: the shipped model)")
    parser.add_argument("--threshold", type=float, default=0.0)
    parser.add_argument("--offset", type=float, default=0.0)
    parser.add_argument("--padding", type=_cell_padding, default=None, metavar="CX,CY",
                        help="cells of zeros around every pyramid level, as zelnor-detect --padding "
                             "(default: what the model file declares, 2,2 for the shipped models; "
                             "0 for none)")
    parser.add_argument("--output", default=".", help="folder of the result files")
    parser.add_argument("--no-seek", action="store_true",
                        help="reach a range's first frame by reading every frame before it "
                             "(for containers whose seeking is not frame-exact)")
    parser.add_argument("--quiet", action="store_true", help="no progress on standard error")
    options = parser.parse_args(argv)
    if options.workers < 1 or options.chunk_frames < 1 or options.task_threads < 1:
        parser.error("--workers, --chunk-frames and --task-threads need a positive number")
    if not os.path.isdir(options.output):
        parser.error(f"the output folder {options.output} does not exist")
    # Workers may run elsewhere: give them an absolute model path.
    options.model = os.path.abspath(options.model) if options.model else zelnor.shipped_model_path()
    if options.padding is not None and options.padding != (0, 0):
        try:
            zelnor.Detector(options.model, padding=options.padding)
        except zelnor.ModelError:
            pass  # named by main, as without padding
        except ValueError as error:
            parser.error(f"--padding {options.padding[0]},{options.padding[1]}: {error}")
    return options


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    inputs = expand_inputs(options.inputs)
    zelnor.Detector(options.model)  # a refused model stops here, before any worker starts
    from distributed import Client, LocalCluster

    if options.scheduler:
        client = Client(options.scheduler)
        cluster = None
        # The workers need the zelnor module installed; this file they get here.
        client.upload_file(os.path.abspath(__file__))
    else:
        # Everything on the loopback interface, on free ports (the scheduler's
        # HTTP server too, which otherwise takes port 8787 on every interface).
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    try:
        status, frames, rate = run(client, inputs, options)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    if not options.quiet:
        print(f"zelnor-dask: {frames} frames, {rate:.1f} frames/s", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
