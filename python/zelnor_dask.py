"""Runs zelnor over many videos on a Dask cluster.

Each video is cut into ranges of frames; Dask's distributed scheduler hands
the ranges to its workers, which detect with the zelnor module; the client
writes each video's result file as soon as its ranges are back, the file
zelnor-detect writes for the same inputs, threshold, offset and padding
(same name, same lines, same order). A range that fails on a worker goes to
another; progress is a bar over the frames on standard error.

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
import uuid

import cv2

import zelnor

# One detector per worker process, model and padding, loaded on the first task.
_DETECTORS = {}


def _detector(model_path, padding):
    """padding None: the model's own, as zelnor-detect without --padding."""
    key = (model_path, None if padding is None else tuple(padding))
    detector = _DETECTORS.get(key)
    if detector is None:
        # As in zelnor-detect: the detector runs on its own threads, and
        # OpenCV's pool (its resizing and decoding) would only compete with
        # them, once per worker process on the same cores.
        if "OPENCV_FOR_THREADS_NUM" not in os.environ:
            cv2.setNumThreads(0)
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


def _umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def _write_atomically(path, text):
    """Writes the whole file next to its place and renames it over the old one,
    so a failed or interrupted run leaves the previous file as it was."""
    folder = os.path.dirname(path) or "."
    handle, temporary = tempfile.mkstemp(prefix=".zelnor-dask-", dir=folder)
    try:
        # mkstemp makes the file 0600; a result file gets the mode of a
        # plainly created one.
        os.fchmod(handle, 0o666 & ~_umask())
        with os.fdopen(handle, "w") as file:
            file.write(text)
        os.replace(temporary, path)
    except BaseException:
        os.unlink(temporary)
        raise


def _auto_threads(busy_by_host):
    """Threads for one detection on this worker: the host's cores shared
    among the tasks expected to run there at once (as the client estimated
    them at submission), so one task alone on a machine uses every core and
    many workers on one machine do not each take them all."""
    from distributed import get_worker
    from distributed.comm.addressing import get_address_host

    worker = get_worker()
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    busy = busy_by_host.get(get_address_host(worker.address), worker.state.nthreads)
    # Rounded up: a core or two shared is cheaper than cores left idle.
    return max(1, -(-(cores or 1) // max(1, busy)))


def _remote(function_name):
    """A task that runs zelnor_dask.<function_name> on a worker and never
    raises: it returns (True, worker, result) or (False, worker, reason), so a
    worker that lacks the zelnor module (or cannot read the model or the video)
    is named and its task can go to another worker. Built here as a closure,
    the task travels by value: a worker needs no import to receive it."""
    def task(arguments, keywords, threads, busy_by_host):
        from distributed import get_worker

        worker = get_worker().address
        try:
            import zelnor_dask

            count = threads if threads is not None else zelnor_dask._auto_threads(busy_by_host)
            function = getattr(zelnor_dask, function_name)
            return True, worker, function(*arguments, threads=count, **keywords)
        except Exception as error:  # the reason goes back to the client by name
            return False, worker, f"{type(error).__name__}: {error}"
    return task


class Progress:
    """A progress bar on standard error over the frames of every input,
    advanced as each range of frames completes, with the ranges done and the
    frames per second; None as total when a container reports no frame count."""

    def __init__(self, total_frames, total_ranges, enabled):
        from tqdm import tqdm

        self.done = 0
        self.ranges_done, self.total_ranges = 0, total_ranges
        self.start = time.monotonic()
        self.bar = tqdm(total=total_frames or None, unit=" frames", desc="zelnor-dask",
                        file=sys.stderr, disable=not enabled, dynamic_ncols=True,
                        mininterval=0.5 if sys.stderr.isatty() else 5.0,
                        postfix=f"ranges 0/{total_ranges}")

    def add(self, frames):
        self.done += frames
        self.ranges_done += 1
        self.bar.set_postfix_str(f"ranges {self.ranges_done}/{self.total_ranges}", refresh=False)
        self.bar.update(frames)

    def say(self, message):
        """A line on standard error that leaves the bar whole."""
        if self.bar.disable:
            print(message, file=sys.stderr, flush=True)
        else:
            self.bar.write(message, file=sys.stderr)

    def close(self):
        self.bar.close()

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


def _range_name(job, first, last):
    if job.kind == "image":
        return job.path
    return f"{job.path} frames {first}-{last if last is not None else 'end'}"


class Dispatcher:
    """Submits the ranges of every job and follows them to the end: a range
    that fails on a worker goes again to the workers it has not failed on yet;
    a range that failed on every worker of the cluster fails its job."""

    def __init__(self, client, options, progress, range_count):
        from distributed import as_completed

        self.client, self.options, self.progress = client, options, progress
        self.pending = as_completed()
        self.tasks = {}  # future -> (job, index, {worker: reason} of its failures)
        self.told = set()  # (worker, reason) pairs already reported
        self.given_up = set()  # ids of jobs already reported as failed
        self.range_count = range_count  # of the whole run, for the threads of each

    def _workers(self):
        return set(self.client.scheduler_info()["workers"])

    def _busy_by_host(self):
        """Tasks expected to run at once on each host: its task slots, scaled
        down when the whole run has fewer ranges than the cluster has slots."""
        slots = {}
        for info in self.client.scheduler_info()["workers"].values():
            slots[info["host"]] = slots.get(info["host"], 0) + info["nthreads"]
        total = sum(slots.values())
        if total <= self.range_count:
            return slots
        return {host: math.ceil(count * self.range_count / total) for host, count in slots.items()}

    def submit(self, job, index, failures=None):
        first, last = job.ranges[index]
        options = self.options
        failures = failures or {}
        if job.kind == "image":
            function = _remote("detect_still_image")
            arguments = (job.path, options.model, options.threshold, options.offset)
            keywords = {"padding": options.padding}
        else:
            function = _remote("detect_frame_range")
            arguments = (job.path, first, last, options.model, options.threshold, options.offset)
            keywords = {"seek": not options.no_seek, "padding": options.padding}
        # Loose restrictions: the workers not yet failed on are preferred, but
        # when none of them is left alive the range may run anywhere.
        others = sorted(self._workers() - set(failures))
        future = self.client.submit(function, arguments, keywords, options.task_threads,
                                    self._busy_by_host(),
                                    key=f"zelnor-{uuid.uuid4().hex}", pure=False,
                                    workers=others or None, allow_other_workers=True)
        self.tasks[future] = (job, index, failures)
        self.pending.add(future)

    def _give_up(self, job, index, why):
        """Reports a job's first range that could not be done (once per job)."""
        if id(job) not in self.given_up:
            self.given_up.add(id(job))
            self.progress.say(f"zelnor-dask: no worker can detect in "
                              f"{_range_name(job, *job.ranges[index])}: {why}; "
                              f"no result file written for it")

    def completed(self):
        """Yields (job, index, (frames, lines)) for every range done and
        (job, index, None) for one no worker could run."""
        from distributed import CancelledError
        from distributed.scheduler import KilledWorker

        for future in self.pending:
            job, index, failures = self.tasks.pop(future)
            try:
                ok, worker, result = future.result()
            except (KilledWorker, CancelledError) as error:
                # The scheduler gave up on the range after workers died running it.
                self._give_up(job, index, f"{type(error).__name__}: {error}")
                yield job, index, None
                continue
            if ok:
                yield job, index, result
                continue
            failures = {**failures, worker: result}
            if (worker, result) not in self.told:
                self.told.add((worker, result))
                self.progress.say(f"zelnor-dask: worker {worker} cannot run a task: {result}")
            if self._workers() - set(failures):
                self.submit(job, index, failures)
                continue
            self._give_up(job, index, "; ".join(f"worker {name}: {reason}"
                                                for name, reason in sorted(failures.items())))
            yield job, index, None


def run(client, inputs, options):
    """Submits every range and writes each result file as soon as its
    input's ranges are done; returns the exit status (0 when every input was
    done, 1 otherwise), the frames done and the frames per second."""
    # Named as zelnor-detect names them, after the inputs as given; the
    # workers get absolute paths.
    names = zelnor.result_file_names(inputs)
    jobs = [Job(os.path.abspath(path), os.path.join(options.output, name), options.chunk_frames)
            for path, name in zip(inputs, names)]
    status = 0
    for job in jobs:
        if job.kind is None:
            print(f"zelnor-dask: cannot read {job.path}: neither an image nor a video; skipped",
                  file=sys.stderr)
            status = 1
    readable = [job for job in jobs if job.kind]
    range_count = sum(len(job.ranges) for job in readable)
    progress = Progress(sum(job.frame_total for job in readable), range_count, not options.quiet)
    dispatcher = Dispatcher(client, options, progress, range_count)
    results = {}
    for job in readable:
        results[id(job)] = [None] * len(job.ranges)
        for index in range(len(job.ranges)):
            dispatcher.submit(job, index)
    failed = set()
    waiting = {id(job): len(job.ranges) for job in readable}
    try:
        for job, index, result in dispatcher.completed():
            waiting[id(job)] -= 1
            if result is None:
                failed.add(id(job))
            else:
                results[id(job)][index] = result
                progress.add(result[0])
            if waiting[id(job)] == 0 and not _finish(job, results.pop(id(job)),
                                                     id(job) in failed, progress, options):
                status = 1
    finally:
        progress.close()
    return status, progress.done, progress.rate()


def _finish(job, results, failed, progress, options):
    """Writes the result file of a job whose ranges are all back; False when
    it could not be done (a failed range was reported when it failed)."""
    if failed:
        return False
    text = gather_lines(job, results)
    if text is None:
        progress.say(f"zelnor-dask: cannot read {job.path}: no frame could be read; skipped")
        return False
    _write_atomically(job.result_path, text)
    if not options.quiet:
        progress.say(f"zelnor-dask: {job.path}: {text.count(chr(10))} boxes -> {job.result_path}")
    return True


def _cell_padding(text):
    """--padding CX,CY or C (both), whole numbers from 0 to 1000, as zelnor-detect reads it."""
    parts = text.split(",")
    if len(parts) == 1:
        parts = parts * 2
    if len(parts) != 2 or not all(part.isdigit() and int(part) <= 1000 for part in parts):
        raise argparse.ArgumentTypeError(
            f"needs cells as CX,CY or C (whole numbers from 0 to 1000), not \"{text}\"")
    return int(parts[0]), int(parts[1])


def _default_workers():
    """A third of this machine's cores: several detections of three threads
    each get through many videos faster than one detection on every core."""
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else os.cpu_count()
    return max(1, (cores or 1) // 3)


def parse_arguments(argv):
    parser = argparse.ArgumentParser(
        prog="zelnor_dask.py",
        description="Detects people in many videos on a Dask cluster; writes the result "
                    "files zelnor-detect writes for the same inputs.")
    parser.add_argument("inputs", nargs="+", metavar="VIDEO_OR_FOLDER")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="a running Dask scheduler, for example tcp://10.0.0.5:8786")
    where.add_argument("--workers", type=int, default=_default_workers(),
                       help="worker processes of the local cluster (default: a third of "
                            f"the cores, here {_default_workers()}), each detecting with "
                            "its share of the cores")
    parser.add_argument("--chunk-frames", type=int, default=100,
                        help="frames per task (default 100)")
    parser.add_argument("--task-threads", type=int, default=None,
                        help="threads of each detection (default: the machine's cores divided "
                             "by the ranges running on it at once, rounded up)")
    parser.add_argument("--model", default=None, help="model or model set file (default: the shipped set)")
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
    if options.workers < 1 or options.chunk_frames < 1 or (options.task_threads or 1) < 1:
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


def _quiet_shutdown(client):
    """Silences the local cluster's logs before it closes: its workers may
    still send a heartbeat to the scheduler closing before them and log the
    refused connection with a traceback, though nothing went wrong."""
    def quiet(dask_worker=None, dask_scheduler=None):
        import logging

        logging.getLogger("distributed").setLevel(logging.CRITICAL)

    try:
        client.run(quiet)
        client.run_on_scheduler(quiet)
        quiet()
    except Exception:  # a cluster already gone has nothing left to say
        pass


def main(argv=None):
    options = parse_arguments(sys.argv[1:] if argv is None else argv)
    try:
        import tqdm  # noqa: F401 (the progress bar, checked before any worker starts)
    except ImportError:
        print("zelnor-dask: the progress bar needs tqdm (Debian: apt install python3-tqdm)",
              file=sys.stderr)
        return 2
    inputs = expand_inputs(options.inputs)
    zelnor.Detector(options.model)  # a refused model stops here, before any worker starts
    from distributed import Client, LocalCluster

    if options.scheduler:
        client = Client(options.scheduler)
        cluster = None
        # The workers need the zelnor module installed; this file they get
        # here. A worker that cannot import it makes the upload fail, after
        # the others have it: the tasks name that worker and go elsewhere.
        try:
            client.upload_file(os.path.abspath(__file__))
        except Exception as error:  # any worker's import error comes back here
            print(f"zelnor-dask: a worker cannot import this script "
                  f"({type(error).__name__}: {error}); its tasks go to the others",
                  file=sys.stderr)
        if not client.scheduler_info()["workers"]:
            print(f"zelnor-dask: waiting for a worker to join {options.scheduler}",
                  file=sys.stderr, flush=True)
            client.wait_for_workers(1)
    else:
        # Everything on the loopback interface, on free ports (the scheduler's
        # HTTP server too, which otherwise takes port 8787 on every interface).
        cluster = LocalCluster(n_workers=options.workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address="127.0.0.1:0")
        client = Client(cluster)
    interrupted = False
    try:
        status, frames, rate = run(client, inputs, options)
    except KeyboardInterrupt:
        # The inputs done so far have their files already; the others keep theirs.
        interrupted = True
    finally:
        if cluster is not None:
            _quiet_shutdown(client)
        client.close()
        if cluster is not None:
            cluster.close()
    if interrupted:
        print("zelnor-dask: interrupted; the result files of the inputs finished so far are "
              "written, the others are left as they were", file=sys.stderr)
        return 130
    if not options.quiet:
        print(f"zelnor-dask: {frames} frames, {rate:.1f} frames/s", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
