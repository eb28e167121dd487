# What `cmake --install` puts where (GNU layout under CMAKE_INSTALL_PREFIX):
# the tools and the desktop application in bin/, the shipped model in
# share/zelnor/models/, the Python package and the Dask script in
# lib/python3/dist-packages/, man pages, the desktop entry and its icon; the
# core's static libraries, their headers (include/zelnor/<stage>/), the CMake
# package Zelnor (Zelnor::core) and the pkg-config file zelnor.pc.
#
# Each file belongs to one component, one Debian package each
# (cmake/ZelnorPackaging.cmake): tools (the tools, the models, their man
# pages), app (the desktop application), dev (libraries, headers, CMake and
# pkg-config files) and python (the Python package and the Dask script).
include(CMakePackageConfigHelpers)

# The tools and the application.
foreach(tool zelnor-detect zelnor-train zelnor-eval)
  if(TARGET ${tool})
    install(TARGETS ${tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()
if(TARGET zelnor)
  install(TARGETS zelnor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zelnor.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/zelnor.svg
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT app)
  # Written by hand: the application has no --help for help2man to read.
  set(page ${PROJECT_BINARY_DIR}/man/zelnor.1)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/packaging/zelnor.1 ${page}
    COMMAND gzip -9nf ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/zelnor.1
    COMMENT "Man page of zelnor"
    VERBATIM)
  add_custom_target(zelnor_app_man_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)
endif()

# The shipped models and the set of two the tools detect with by default,
# where the tools and the Python module look for them.
install(FILES ${PROJECT_SOURCE_DIR}/models/pedestrian.txt ${PROJECT_SOURCE_DIR}/models/pedestrian-fast.txt
              ${PROJECT_SOURCE_DIR}/models/pedestrian-tall.txt ${PROJECT_SOURCE_DIR}/models/pedestrian-set.txt
        DESTINATION ${ZELNOR_MODEL_INSTALL_DIR} COMPONENT tools)

# The Python module and the Dask script.
if(TARGET zelnor_python)
  install(TARGETS zelnor_python LIBRARY DESTINATION ${ZELNOR_PYTHON_INSTALL_DIR}/zelnor COMPONENT python)
  install(FILES ${ZELNOR_PYTHON_PACKAGE_FILES} DESTINATION ${ZELNOR_PYTHON_INSTALL_DIR}/zelnor COMPONENT python)
  install(FILES ${PROJECT_SOURCE_DIR}/python/zelnor_dask.py DESTINATION ${ZELNOR_PYTHON_INSTALL_DIR}
          COMPONENT python)
endif()

# Man pages from the tools' own --help and --version. help2man takes only
# the first line of a usage for the SYNOPSIS, so it reads the help through
# cmake/man_help.sh, which joins a usage continued over several lines.
find_program(ZELNOR_HELP2MAN help2man)
if(ZELNOR_HELP2MAN AND TARGET zelnor-detect AND TARGET zelnor-train AND TARGET zelnor-eval)
  set(zelnor_man_pages)
  foreach(entry "zelnor-detect|find the people in images and videos"
                "zelnor-train|train a pedestrian model from annotated frames"
                "zelnor-eval|measure detections against ground truth")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 tool)
    list(GET entry 1 summary)
    set(page ${PROJECT_BINARY_DIR}/man/${tool}.1)
    set(helper ${PROJECT_BINARY_DIR}/man/${tool})
    file(GENERATE OUTPUT ${helper} CONTENT
         "#!/bin/sh\nexec sh '${PROJECT_SOURCE_DIR}/cmake/man_help.sh' '$<TARGET_FILE:${tool}>' \"$@\"\n"
         FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    add_custom_command(OUTPUT ${page}.gz
      COMMAND ${ZELNOR_HELP2MAN} --no-info --no-discard-stderr
              --version-string=${PROJECT_VERSION} --name=${summary} --section=1
              --output=${page} ${helper}
      COMMAND gzip -9nf ${page}
      DEPENDS ${tool} ${PROJECT_SOURCE_DIR}/cmake/man_help.sh
      COMMENT "Man page of ${tool}"
      VERBATIM)
    list(APPEND zelnor_man_pages ${page}.gz)
  endforeach()
  add_custom_target(zelnor_man_pages ALL DEPENDS ${zelnor_man_pages})
  install(FILES ${zelnor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
endif()

# The core: one static library per stage, exported as Zelnor::base, Zelnor::channels,
# Zelnor::pyramid, Zelnor::detector, Zelnor::output, and Zelnor::core for all
# of them with the version header.
set(zelnor_stage_libraries zelnor_base zelnor_channels zelnor_pyramid zelnor_detector zelnor_output)
foreach(library ${zelnor_stage_libraries})
  string(REPLACE "zelnor_" "" export_name ${library})
  set_target_properties(${library} PROPERTIES EXPORT_NAME ${export_name})
endforeach()
set_target_properties(zelnor_core PROPERTIES EXPORT_NAME core)
set_target_properties(zelnor_version PROPERTIES EXPORT_NAME version)
install(TARGETS ${zelnor_stage_libraries} zelnor_core zelnor_version EXPORT ZelnorTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
include(${CMAKE_CURRENT_LIST_DIR}/ZelnorHeaders.cmake)

set(zelnor_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Zelnor)
install(EXPORT ZelnorTargets NAMESPACE Zelnor:: DESTINATION ${zelnor_cmake_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZelnorConfig.cmake.in
  ${PROJECT_BINARY_DIR}/generated/ZelnorConfig.cmake
  INSTALL_DESTINATION ${zelnor_cmake_dir} PATH_VARS ZELNOR_MODEL_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/ZelnorConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/ZelnorConfig.cmake
              ${PROJECT_BINARY_DIR}/generated/ZelnorConfigVersion.cmake
        DESTINATION ${zelnor_cmake_dir} COMPONENT dev)

# zelnor.pc finds its prefix from its own folder, so the installation can be moved.
file(RELATIVE_PATH ZELNOR_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" ZELNOR_PC_TO_PREFIX "${ZELNOR_PC_TO_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelnor.pc.in ${PROJECT_BINARY_DIR}/generated/zelnor.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/generated/zelnor.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)
