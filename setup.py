"""Builds the compiled part of the Python package zelnor with the project's
CMake build (only the module and the libraries under it) and lays out the
package: python/src/zelnor/, the compiled zelnor._zelnor, the shipped models
and the shipped set naming two of them in zelnor/models/, and the Dask
script zelnor_dask as a module beside it.

The interpreter that runs this build is the one the module is built for.
Parallel jobs: CMAKE_BUILD_PARALLEL_LEVEL (default: every core)."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
MODELS = ["pedestrian-set.txt", "pedestrian.txt", "pedestrian-tall.txt", "pedestrian-fast.txt"]


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(Zelnor VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                        "-DZELNOR_BUILD_APP=OFF", "-DZELNOR_BUILD_TESTS=OFF", "-DZELNOR_BUILD_BENCH=OFF",
                        "-DZELNOR_PYTHON_MODELS_INSIDE=ON", f"-DPython3_EXECUTABLE={sys.executable}"],
                       check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "zelnor_python", "-j", jobs],
                       check=True)
        built = build_dir / "python" / "zelnor" / pathlib.Path(self.get_ext_filename(ext.name)).name
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)
        models = target.parent / "models"
        models.mkdir(exist_ok=True)
        for model in MODELS:
            shutil.copyfile(ROOT / "models" / model, models / model)


setup(
    version=project_version(),
    packages=["zelnor"],
    package_dir={"zelnor": "python/src/zelnor", "": "python"},
    package_data={"zelnor": ["__init__.pyi", "py.typed"]},
    py_modules=["zelnor_dask"],
    ext_modules=[Extension("zelnor._zelnor", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
    # Out of the way of the CMake build folders and of the source tree.
    options={"build": {"build_base": "build-pip"}, "egg_info": {"egg_base": "build-pip"}},
)
