# Fails when a folder includes a header of one it must not depend on:
#  - each stage sees only itself and the stages below it: base, then
#    channels, pyramid, detector, output;
#  - media/ (reading image and video files) sees only base/ and itself;
#  - cli/ (the pieces every command-line program shares) sees the stages,
#    media/ and itself, never a tool, the trainer or anything else above it;
#  - only tools/ (and its tests) include tools/: the trainer, the evaluator,
#    the benchmarks, the Python module, the desktop application and the
#    fuzz targets take what they share with the tools from cli/ or a stage.
# Run as: cmake -DROOT=<source dir> -P layering_check.cmake
cmake_minimum_required(VERSION 3.25)
set(allowed_base base)
set(allowed_channels base channels)
set(allowed_pyramid base channels pyramid)
set(allowed_detector base channels pyramid detector)
set(allowed_output base channels pyramid detector output)
set(allowed_cli base channels pyramid detector output media cli)
set(allowed_media base media)
set(project_folders base channels pyramid detector output media cli tools train eval app platform bench python fuzz tests)
set(faults "")

# The folder of every project header a source includes.
function(included_folders source result)
  file(STRINGS ${source} includes REGEX "^#include \"[a-z_]+/")
  set(folders "")
  foreach(line ${includes})
    string(REGEX REPLACE "^#include \"([a-z_]+)/.*" "\\1" folder "${line}")
    list(APPEND folders "${folder}|${line}")
  endforeach()
  set(${result} "${folders}" PARENT_SCOPE)
endfunction()

foreach(folder base channels pyramid detector output media cli train eval app platform bench python fuzz)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  foreach(source ${sources})
    included_folders(${source} found)
    foreach(entry ${found})
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 0 included)
      list(GET parts 1 line)
      if(DEFINED allowed_${folder})
        if(included IN_LIST project_folders AND NOT included IN_LIST allowed_${folder})
          list(APPEND faults "${source}: ${line}")
        endif()
      elseif(included STREQUAL "tools")
        list(APPEND faults "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n" text)
  message(FATAL_ERROR "a folder includes one it must not depend on:\n${text}")
endif()
