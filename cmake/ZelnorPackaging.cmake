# The Debian package zelnor_<version>_amd64.deb (cpack -G DEB in a build
# configured with CMAKE_INSTALL_PREFIX=/usr, so that the paths compiled into
# the programs are those the package installs to). dpkg-shlibdeps finds the
# shared libraries the programs and the Python module need; the rest is named
# here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelnor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelnor developers")
set(CPACK_PACKAGE_CONTACT "Zelnor developers <zelnor@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "pedestrian detector: command-line tools, desktop application, Python module")
set(CPACK_PACKAGE_DESCRIPTION
  "Zelnor finds upright people in still images, video files and camera frames with
channel features and boosted decision trees. The package holds zelnor-detect,
zelnor-train and zelnor-eval, the desktop application zelnor, the shipped
model, the Python module zelnor with the Dask script zelnor_dask.py, and the
static libraries and headers of the detection core (CMake package Zelnor,
pkg-config zelnor).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python module is built for one minor version of the interpreter and uses NumPy.
if(TARGET zelnor_python)
  string(REPLACE "." ";" version_parts "${ZELNOR_PYTHON_VERSION}")
  list(GET version_parts 0 major)
  list(GET version_parts 1 minor)
  math(EXPR next_minor "${minor} + 1")
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "python3 (>= ${major}.${minor}), python3 (<< ${major}.${next_minor}), python3-numpy")
endif()
# The README's Python example reads videos with OpenCV; the Dask script needs distributed.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-opencv, python3-distributed, python3-tqdm")
# Building against the installed libraries needs OpenCV's headers.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libopencv-dev")
include(CPack)
