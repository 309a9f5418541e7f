# The layer check's own test: on the fixture tree it must fail and report exactly the planted
# faults, each by file and line, and nothing that the fixture's table allows (a transitive use, a
# row above "everything above", a header beside the file, a commented include, a header that is
# not ours). Run as: cmake -P cmake/check_layers_test.cmake
cmake_minimum_required(VERSION 3.21)

set(fixture "${CMAKE_CURRENT_LIST_DIR}/layer_check_fixture")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -D "QUILLFIN_ROOT=${fixture}" -P "${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "${out}${err}")

set(expected
  "base/base_wrong.cc:3: error: base/ includes top/"          # a bottom layer including the top
  "side/side.cc:5: error: side/ includes upper/"              # a sibling layer
  "side/side.cc:4: error: side/ includes base/"               # a plain name is not transitive
  "side/side_test.cc:2: error: side/ includes base/"          # tests follow their folder's row
  "side/relative.h:4: error: side/ includes upper/"           # a path relative to the file
  "user/user.cc:5: error: user/ includes vocab/"              # a name is a target before a folder
  "stray/stray.h:1: error: folder stray/ has sources but no row")

set(failures "")
if(rc EQUAL 0)
  list(APPEND failures "the check passed on a tree with planted wrong includes")
endif()
foreach(e IN LISTS expected)
  string(FIND "${report}" "${e}" at)
  if(at EQUAL -1)
    list(APPEND failures "not reported: ${e}")
  endif()
endforeach()
string(REGEX MATCHALL "[^\n]*: error: [^\n]*" reported "${report}")
list(LENGTH reported n_reported)
list(LENGTH expected n_expected)
if(NOT n_reported EQUAL n_expected)
  list(APPEND failures "${n_reported} errors reported, ${n_expected} planted")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "The layer check misjudged its fixture:\n  ${text}\nIts report:\n${report}")
endif()
message(STATUS "The layer check reports the ${n_expected} planted faults of its fixture and nothing else")
