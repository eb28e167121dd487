"""pip install --no-build-isolation of the source tree into a fresh virtual
environment made with --system-site-packages, offline, with Debian's
setuptools, pybind11, NumPy and CMake: the installed package carries the
compiled module, the stubs and the shipped models, and finds the people
zelnor-detect finds."""
import importlib.util
import os
import pathlib
import shutil
import subprocess
import sys

import pytest

from conftest import SAMPLE, SOURCE_DIR, boxes_of, run_zelnor_detect

TYPED_USE = pathlib.Path(__file__).with_name("typed_use.py")

CHECK = """
import pathlib, pickle, sys
import cv2, zelnor, zelnor_dask
venv = pathlib.Path(sys.prefix).resolve()
package = pathlib.Path(zelnor.__file__).resolve().parent
assert venv in package.parents, package
assert pathlib.Path(zelnor_dask.__file__).resolve().parent == package.parent
model = pathlib.Path(zelnor.shipped_model_path()).resolve()
assert model == package / "models" / "pedestrian-set.txt", model
for name in ("pedestrian.txt", "pedestrian-tall.txt", "pedestrian-fast.txt"):
    assert (package / "models" / name).is_file(), name
assert [pathlib.Path(path).resolve() for path in zelnor.Detector().model_paths] == \
    [model.with_name(name) for name in ("pedestrian.txt", "pedestrian-tall.txt")]
assert (package / "__init__.pyi").is_file() and (package / "py.typed").is_file()
detector = pickle.loads(pickle.dumps(zelnor.Detector()))
for box in detector.detect(cv2.imread(sys.argv[1])):
    print(*(box[name] for name in zelnor.box_dtype.names))
"""


def not_sources(folder, names):
    """Build folders and other outputs at the top, caches anywhere."""
    top = pathlib.Path(folder) == SOURCE_DIR
    return [name for name in names if name == "__pycache__" or name.endswith(".egg-info") or
            (top and (name.startswith(("build", ".")) or name == "out"))]


@pytest.fixture(scope="module")
def venv(tmp_path_factory):
    """A virtual environment with zelnor installed by pip from a copy of the
    source tree (pip builds in the tree it is given; the copy keeps the real
    one clean)."""
    work = tmp_path_factory.mktemp("pip")
    source = work / "source"
    shutil.copytree(SOURCE_DIR, source, ignore=not_sources)
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(work / "venv")],
                   check=True)
    python = work / "venv" / "bin" / "python"
    environment = clean_environment(work)
    environment["CMAKE_BUILD_PARALLEL_LEVEL"] = "4"
    completed = subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation",
                                "--no-index", "--no-cache-dir", "."], cwd=source, env=environment,
                               capture_output=True, text=True, timeout=900)
    assert completed.returncode == 0, completed.stdout[-3000:] + completed.stderr[-3000:]
    shutil.rmtree(source)  # the installed package needs nothing of it
    return python, work


def clean_environment(work):
    """Nothing of the build tree on the path: only what the venv holds."""
    environment = {key: value for key, value in os.environ.items()
                   if not key.startswith(("PYTHON", "ZELNOR", "PIP_"))}
    environment.update(HOME=str(work), MYPY_CACHE_DIR=os.devnull, PYTHONDONTWRITEBYTECODE="1")
    return environment


def test_installed_package_finds_what_zelnor_detect_finds(venv, tmp_path):
    python, work = venv
    completed = subprocess.run([str(python), "-c", CHECK, str(SAMPLE)], cwd=tmp_path,
                               env=clean_environment(work), capture_output=True, text=True,
                               timeout=300)
    assert completed.returncode == 0, completed.stderr
    expected = boxes_of(run_zelnor_detect([SAMPLE], tmp_path))
    got = [(int(l), int(t), int(w), int(h), float(s))
           for l, t, w, h, s in (line.split() for line in completed.stdout.splitlines())]
    assert got == expected and got


@pytest.mark.skipif(importlib.util.find_spec("mypy") is None,
                    reason="mypy is not installed (Debian: python3-mypy)")
def test_installed_stubs_are_found_by_mypy(venv, tmp_path):
    python, work = venv
    completed = subprocess.run([str(python), "-m", "mypy", "--strict", "--no-incremental",
                                str(TYPED_USE)], cwd=tmp_path, env=clean_environment(work),
                               capture_output=True, text=True, timeout=300)
    assert completed.returncode == 0, completed.stdout + completed.stderr


def test_uninstall_removes_the_package(venv, tmp_path):
    python, work = venv
    environment = clean_environment(work)
    subprocess.run([str(python), "-m", "pip", "uninstall", "--yes", "zelnor"], env=environment,
                   check=True, capture_output=True, timeout=300)
    site = pathlib.Path(subprocess.run([str(python), "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                                       env=environment, capture_output=True, text=True, check=True).stdout.strip())
    assert not [path.name for path in site.iterdir() if path.name.startswith("zelnor")]
