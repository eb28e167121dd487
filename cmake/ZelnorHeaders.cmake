# The installed headers: the public ones and every header they include,
# found by following their includes, copied under include/zelnor/ with each
# include of another Zelnor header written as <zelnor/...>, so that a
# program includes them as <zelnor/detector/pedestrian_detector.h> and no
# generic name ("output/...") reaches its include path. Headers that no
# public one includes (kernels, the scan's internals) are not installed.
set(zelnor_public_headers
  detector/model.h detector/model_set.h detector/detect_options.h detector/pedestrian_detector.h detector/detection_box.h
  detector/frame_preparation.h
  detector/model_reader.h output/result_file.h output/box_overlay.h base/error.h
  base/parallel_for.h)

set(zelnor_header_queue ${zelnor_public_headers})
set(ZELNOR_INSTALLED_HEADERS)
while(zelnor_header_queue)
  list(POP_FRONT zelnor_header_queue header)
  if(header IN_LIST ZELNOR_INSTALLED_HEADERS)
    continue()
  endif()
  list(APPEND ZELNOR_INSTALLED_HEADERS ${header})
  set(source ${PROJECT_SOURCE_DIR}/${header})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX MATCHALL "#include \"[a-z0-9_]+/[a-z0-9_]+\\.h\"" includes "${text}")
  foreach(line ${includes})
    string(REGEX REPLACE "#include \"(.*)\"" "\\1" included "${line}")
    list(APPEND zelnor_header_queue ${included})
  endforeach()
  string(REGEX REPLACE "#include \"([a-z0-9_/]+\\.h)\"" "#include <zelnor/\\1>" text "${text}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/include/zelnor/${header} CONTENT "${text}" @ONLY)
endwhile()

foreach(header ${ZELNOR_INSTALLED_HEADERS})
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_BINARY_DIR}/include/zelnor/${header}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelnor/${folder} COMPONENT dev)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/zelnor_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelnor COMPONENT dev)
