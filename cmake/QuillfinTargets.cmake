# Helpers that give every target of the project the same warnings and sanitizer flags,
# and register a test or a benchmark with one call.

set(QUILLFIN_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion)

function(quillfin_target_options target)
  target_compile_options(${target} PRIVATE ${QUILLFIN_WARNINGS})
  # A warning fails the build (`cmake --compile-no-warning-as-error` relaxes that for a local try).
  set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR ON)
  if(QUILLFIN_FUZZ)
    # Every library carries the coverage the fuzzer steers by; the targets add -fsanitize=fuzzer.
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  elseif(QUILLFIN_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer
                                              -fno-sanitize-recover=undefined)
    # The standard library checks indices and preconditions (operator[], front() of an empty
    # vector), faults the sanitizers miss inside a container's capacity.
    target_compile_definitions(${target} PRIVATE _GLIBCXX_ASSERTIONS)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
  if(QUILLFIN_TSAN)
    target_compile_options(${target} PRIVATE -fsanitize=thread -fno-omit-frame-pointer)
    target_link_options(${target} PRIVATE -fsanitize=thread)
  endif()
endfunction()

# What test files compile with beyond quillfin_target_options. Under the sanitizers they build
# at -O0, which the sanitizers check fully and which compiles fastest; the libraries keep the
# tree's -O1. ccache may cache files that use a precompiled header only when told to.
function(quillfin_test_options target)
  quillfin_target_options(${target})
  if(QUILLFIN_SANITIZE)
    target_compile_options(${target} PRIVATE -O0)
  endif()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# The one precompiled GoogleTest header that every test executable reuses; it is built once, on
# a target with the test executables' own options, so that the compiler accepts it for them.
function(quillfin_gtest_pch)
  if(TARGET quillfin_gtest_pch)
    return()
  endif()
  set(source ${PROJECT_BINARY_DIR}/quillfin_gtest_pch.cc)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Holds the precompiled GoogleTest header.\n")
  add_library(quillfin_gtest_pch OBJECT ${source})
  target_link_libraries(quillfin_gtest_pch PRIVATE GTest::gtest)
  quillfin_test_options(quillfin_gtest_pch)
  target_precompile_headers(quillfin_gtest_pch PRIVATE <gtest/gtest.h>)
endfunction()

# quillfin_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
function(quillfin_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  quillfin_target_options(${name})
endfunction()

# quillfin_test(name SOURCES ... DEPS ...): one GoogleTest executable, one CTest entry.
function(quillfin_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main)
  quillfin_test_options(${name})
  quillfin_gtest_pch()
  target_precompile_headers(${name} REUSE_FROM quillfin_gtest_pch)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS model)
endfunction()

# quillfin_benchmark(name SOURCES ... DEPS ...)
function(quillfin_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  quillfin_target_options(${name})
endfunction()

# quillfin_qt_test(name SOURCES ... DEPS ... [LABELS ...]): one Qt Test executable at scale 1,
# offscreen unless labelled screenshot (those run under Xvfb and write build/screenshots/).
function(quillfin_qt_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Qt6::Test)
  quillfin_target_options(${name})
  add_test(NAME ${name} COMMAND ${name})
  set(labels ui)
  if(ARG_LABELS)
    set(labels ${ARG_LABELS})
  endif()
  set(env QT_SCALE_FACTOR=1 QUILLFIN_SCREENSHOTS=${PROJECT_BINARY_DIR}/../screenshots)
  if(NOT "screenshot" IN_LIST labels)
    list(APPEND env QT_QPA_PLATFORM=offscreen)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" ENVIRONMENT "${env}")
endfunction()
