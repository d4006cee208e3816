# Helpers shared by every module's CMakeLists.

# Every helper below takes, besides SOURCES and LIBS, INCLUDES (private
# include folders, such as the module's src/ for its own tests) and
# DEFINITIONS (private compile definitions).
macro(zl_private_settings name)
  if(ARG_INCLUDES)
    target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  endif()
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
endmacro()

# Test code is not optimised in any configuration (see zl_tests).
set(ZL_TEST_OPTIMISE -O0)

# The sanitizer trees walk at most this many steps of each failure sweep
# (testsupport/fault_sweep.h): a step costs many times more there, and every
# step is walked in the normal tree anyway.
if(ZL_SANITIZE OR ZL_TSAN)
  set(ZL_SWEEP_ENVIRONMENT "ZL_SWEEP_MOST_STEPS=set:48")
else()
  set(ZL_SWEEP_ENVIRONMENT "ZL_SWEEP_MOST_STEPS=unset:")
endif()

# zl_tests(NAME SOURCES... LIBS lib... [SHARDS n] [PROPERTIES ctest-properties...])
# One GoogleTest executable per module; each test case becomes a CTest test,
# or with ZL_WHOLE_TEST_EXECUTABLES the executable is one CTest test, or
# with SHARDS n > 1 there n CTest tests (NAME.1 .. NAME.n), each a process
# running every n-th case (GoogleTest's shards): a long executable's cases
# share CTest's lanes instead of holding one to the end.
function(zl_tests name)
  cmake_parse_arguments(ARG "" "SHARDS" "SOURCES;LIBS;PROPERTIES;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # One precompiled header of the test framework, made once for every test executable.
  target_precompile_headers(${name} REUSE_FROM zl_test_pch)
  # Threaded tests (LABELS tsan) are what the ThreadSanitizer tree builds: target tsan_tests.
  if("tsan" IN_LIST ARG_PROPERTIES)
    add_dependencies(tsan_tests ${name})
  endif()
  # Optimising the test code itself buys no coverage (the code under test
  # keeps its optimisation): gcc compiles the normal tree's tests in about
  # a sixth less time unoptimised than at -Og, and they take no longer to run.
  target_compile_options(${name} PRIVATE ${ZL_TEST_OPTIMISE})
  # Batched (ZL_UNITY), gcc takes a batch's sources for headers and warns of
  # each test class whose fixture is in its source's anonymous namespace: a
  # fault in a header, not in a test's own source.
  if(ZL_UNITY AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(ZL_WHOLE_TEST_EXECUTABLES AND ARG_SHARDS GREATER 1)
    foreach(shard RANGE 1 ${ARG_SHARDS})
      math(EXPR index "${shard} - 1")
      add_test(NAME ${name}.${shard} COMMAND ${name})
      set_tests_properties(${name}.${shard} PROPERTIES ENVIRONMENT "ZL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                           ENVIRONMENT_MODIFICATION "ZL_BUILD_DIR=set:${CMAKE_BINARY_DIR};${ZL_SWEEP_ENVIRONMENT};GTEST_TOTAL_SHARDS=set:${ARG_SHARDS};GTEST_SHARD_INDEX=set:${index}"
                           ${ARG_PROPERTIES})
    endforeach()
  elseif(ZL_WHOLE_TEST_EXECUTABLES)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "ZL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                         ENVIRONMENT_MODIFICATION "ZL_BUILD_DIR=set:${CMAKE_BINARY_DIR};${ZL_SWEEP_ENVIRONMENT}"
                         ${ARG_PROPERTIES})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
      PROPERTIES ENVIRONMENT "ZL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                 ENVIRONMENT_MODIFICATION "ZL_BUILD_DIR=set:${CMAKE_BINARY_DIR}" ${ARG_PROPERTIES})
  endif()
endfunction()

# zl_bench(NAME SOURCES... LIBS lib...): a Google Benchmark binary in build/bench,
# with the summary reporter of testsupport/bench_summary.h.
function(zl_bench name)
  if(NOT ZL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} testsupport_bench benchmark::benchmark Threads::Threads)
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZL_BENCH_DIR} UNITY_BUILD OFF)
endfunction()

# Fuzz code is optimised a little even in a Debug tree: a run of fixed
# length then tries more inputs.
set(ZL_FUZZ_OPTIMISE $<$<CONFIG:Debug>:-O1>)

# zl_fuzz_library(NAME SOURCES... LIBS lib... INCLUDES dir...): the sources a
# module's fuzz targets exercise, compiled once with libFuzzer's coverage
# instrumentation and shared by those targets (LIBS and INCLUDES are public).
function(zl_fuzz_library name)
  if(NOT ZL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD OFF)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link,address,undefined ${ZL_FUZZ_OPTIMISE})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_include_directories(${name} PUBLIC ${ARG_INCLUDES})
endfunction()

# zl_fuzz(NAME SOURCES... LIBS lib...): a libFuzzer target, built only with clang and ZL_FUZZ.
# Sources under test come from a zl_fuzz_library in LIBS, so that they are
# compiled once with coverage rather than once per target.
function(zl_fuzz name)
  if(NOT ZL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined ${ZL_FUZZ_OPTIMISE})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz UNITY_BUILD OFF)
  add_dependencies(fuzz_all ${name})
endfunction()

# zl_com_server(NAME [TEST_ONLY] SOURCES... LIBS lib...): a deliverable or stand-in built as
# an in-process server (a shared library exporting DllGetClassObject and friends with C
# linkage).  Unless TEST_ONLY, the demo builds it (target demo).
function(zl_com_server name)
  cmake_parse_arguments(ARG "TEST_ONLY" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  if(NOT ARG_TEST_ONLY)
    add_dependencies(demo ${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
endfunction()

# zl_compiled_alone(SOURCE...): sources of this folder that a batched build
# (ZL_UNITY) compiles each on its own, outside any batch: a name one of them
# declares at namespace scope would meet another source's, a using-directive
# or macro it leaves would reach the sources after it, or it needs macros of
# its own before its first include.  scripts/unity-check finds them.
function(zl_compiled_alone)
  set_source_files_properties(${ARGN} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()

# Targets the helpers above add to: demo (what ./scripts/demo runs: the
# servers, the stand-ins and chart-host), tsan_tests (the threaded tests),
# and the test framework's precompiled header.
add_custom_target(demo)
add_custom_target(tsan_tests)
add_library(zl_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(zl_test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
target_precompile_headers(zl_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
# Executables are compiled as PIE: the header must be made the same way to be usable.
set_target_properties(zl_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
target_compile_options(zl_test_pch PRIVATE -fPIE ${ZL_TEST_OPTIMISE})

# zl_road_tests(): gives this folder's chart-host road tests (ChartHost.*)
# the label road; call it after the folder's last add_test.  The sanitizer
# tree runs every road test, where each step also meets the address, leak
# and undefined-behaviour checks, and scripts/test leaves the road tests
# out of the normal tree's run whenever it runs the sanitizer tree's: the
# road scripts run alike in both, and the normal tree's GoogleTest cases
# and the demo still run the shipped build.  A road test with a check that
# holds only in the normal tree, or whose road goes otherwise under the
# sanitizers, stays there too: label no_asan (the sanitizer tree cannot run
# it) or normal_tree (it runs in both).
function(zl_road_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    if(NOT test MATCHES "^ChartHost\\.")
      continue()
    endif()
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    if(NOT "no_asan" IN_LIST labels AND NOT "normal_tree" IN_LIST labels)
      list(APPEND labels road)
      set_tests_properties(${test} PROPERTIES LABELS "${labels}")
    endif()
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ZL_ROAD_FOLDERS ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()

# zl_check_road_tests(FOLDER): fails the configure where a folder under
# FOLDER adds road tests but never called zl_road_tests(), whose road tests
# would otherwise run in the normal tree alone.
function(zl_check_road_tests folder)
  get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
  get_property(labelled GLOBAL PROPERTY ZL_ROAD_FOLDERS)
  list(FILTER tests INCLUDE REGEX "^ChartHost\\.")
  if(tests AND NOT folder IN_LIST labelled)
    message(FATAL_ERROR "${folder} adds road tests (${tests}) but does not call zl_road_tests()")
  endif()
  get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
  foreach(subfolder ${subfolders})
    zl_check_road_tests(${subfolder})
  endforeach()
endfunction()

# zl_long_tests(TEST...): test cases of this folder's GoogleTest executables
# that must stay long (a sweep whose steps differ each from each) get the
# label long, which scripts/test runs in a lane of its own beside the rest.
# Call it after the zl_tests that discovers them; a name the tree does not
# have (the sanitizer trees run executables whole) is passed over.
function(zl_long_tests)
  set(lines "")
  foreach(test ${ARGN})
    string(APPEND lines "set_tests_properties([=[${test}]=] PROPERTIES LABELS long)\n")
  endforeach()
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake "${lines}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_CURRENT_BINARY_DIR}/long_tests.cmake)
endfunction()
