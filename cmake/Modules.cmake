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

# zl_tests(NAME SOURCES... LIBS lib... [PROPERTIES ctest-properties...])
# One GoogleTest executable per module; each test case becomes a CTest test.
function(zl_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "ZL_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
               ENVIRONMENT_MODIFICATION "ZL_BUILD_DIR=set:${CMAKE_BINARY_DIR}" ${ARG_PROPERTIES})
endfunction()

# zl_bench(NAME SOURCES... LIBS lib...): a Google Benchmark binary in build/bench.
function(zl_bench name)
  if(NOT ZL_BENCH)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark Threads::Threads)
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZL_BENCH_DIR})
endfunction()

# zl_fuzz(NAME SOURCES... LIBS lib...): a libFuzzer target, built only with clang and ZL_FUZZ.
function(zl_fuzz name)
  if(NOT ZL_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(fuzz_all ${name})
endfunction()

# zl_com_server(NAME SOURCES... LIBS lib...): a deliverable built as an in-process server
# (a shared library exporting DllGetClassObject and friends with C linkage).
function(zl_com_server name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES;DEFINITIONS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  zl_private_settings(${name})
  set_target_properties(${name} PROPERTIES PREFIX "lib")
endfunction()
