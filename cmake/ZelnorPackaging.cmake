# The Debian packages (cpack -G DEB in a build configured with
# CMAKE_INSTALL_PREFIX=/usr, so that the paths compiled into the programs
# are those the packages install to), one per install component:
#   zelnor          the tools, the shipped models and their man pages
#   zelnor-gui      the desktop application
#   libzelnor-dev   static libraries, headers, CMake and pkg-config files
#   python3-zelnor  the Python package and the Dask script
# dpkg-shlibdeps finds the shared libraries each one needs; the rest is
# named here. Every package carries its copyright file and changelog, and
# the programs are stripped.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelnor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zelnor developers")
set(ZELNOR_PACKAGE_MAINTAINER "Zelnor maintainers <maintainers@users.noreply.c-seed-87995d53.example>"
    CACHE STRING "Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${ZELNOR_PACKAGE_MAINTAINER}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

set(zelnor_about "Zelnor finds upright people in still images, video files and camera
frames with channel features and boosted decision trees.
")
set(zelnor_exact "(= ${PROJECT_VERSION})")

set(CPACK_COMPONENTS_ALL tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME zelnor)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "pedestrian detector: command-line tools and models
${zelnor_about}This package holds zelnor-detect, zelnor-train and zelnor-eval and
the shipped models.")

if(TARGET zelnor)
  list(APPEND CPACK_COMPONENTS_ALL app)
  set(CPACK_DEBIAN_APP_PACKAGE_NAME zelnor-gui)
  set(CPACK_DEBIAN_APP_PACKAGE_SECTION graphics)
  # Its "Open Detector" loads any model file; the shipped ones come with zelnor.
  set(CPACK_DEBIAN_APP_PACKAGE_RECOMMENDS "zelnor ${zelnor_exact}")
  set(CPACK_COMPONENT_APP_DESCRIPTION "pedestrian detector: desktop application
${zelnor_about}This package holds the desktop application zelnor, which opens an
image, a video or the camera, loads a model and shows the people it finds.")
endif()

list(APPEND CPACK_COMPONENTS_ALL dev)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libzelnor-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_SHLIBDEPS OFF)
# The CMake package and zelnor.pc name the installed model and OpenCV.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "zelnor ${zelnor_exact}, libopencv-dev")
set(CPACK_COMPONENT_DEV_DESCRIPTION "pedestrian detector: development files
${zelnor_about}This package holds the static libraries of the detection core,
their headers under zelnor/, the CMake package Zelnor (Zelnor::core) and
the pkg-config file zelnor.pc.")

if(TARGET zelnor_python)
  list(APPEND CPACK_COMPONENTS_ALL python)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-zelnor)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # Built for one minor version of the interpreter; uses NumPy and the
  # shipped model of zelnor.
  string(REPLACE "." ";" version_parts "${ZELNOR_PYTHON_VERSION}")
  list(GET version_parts 0 major)
  list(GET version_parts 1 minor)
  math(EXPR next_minor "${minor} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
      "python3 (>= ${major}.${minor}), python3 (<< ${major}.${next_minor}), python3-numpy, zelnor ${zelnor_exact}")
  # The README's Python example reads videos with OpenCV; the Dask script needs
  # distributed and shows its progress with tqdm.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_RECOMMENDS "python3-opencv, python3-distributed, python3-tqdm")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/python3-zelnor/postinst
                                                ${PROJECT_SOURCE_DIR}/packaging/python3-zelnor/prerm)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_COMPONENT_PYTHON_DESCRIPTION "pedestrian detector: Python module
${zelnor_about}This package holds the Python module zelnor, which finds people in
NumPy frames as zelnor-detect does, and the Dask script zelnor_dask.py.")
endif()

# /usr/share/doc/<package>/: copyright and changelog of each package.
set(zelnor_doc_dir ${PROJECT_BINARY_DIR}/package-doc)
add_custom_command(OUTPUT ${zelnor_doc_dir}/changelog.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zelnor_doc_dir}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${zelnor_doc_dir}/changelog.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog
  COMMENT "Package changelog")
add_custom_target(zelnor_package_changelog ALL DEPENDS ${zelnor_doc_dir}/changelog.gz)
foreach(component ${CPACK_COMPONENTS_ALL})
  string(TOUPPER ${component} upper)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${zelnor_doc_dir}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}
          COMPONENT ${component})
endforeach()
include(CPack)
