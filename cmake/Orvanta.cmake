# Helpers shared by every folder's CMakeLists.txt.
find_package(PkgConfig REQUIRED)

# orv_library(<name> SOURCES <files...> [DEPS <targets...>] [PKG <pkg-config modules...>] [OWN_PCH])
# One static library per folder. DEPS are our own libraries below it; PKG are Debian libraries
# found through pkg-config and kept private so their headers stay inside our .cpp files.
# The standard headers nearly every file of ours includes; parsing them is most of the cost of a
# small file, so a target of many translation units compiles them once into a precompiled header.
set(ORV_STD_PCH <algorithm> <cstdint> <cstring> <functional> <map> <memory> <mutex> <string>
  <string_view> <unordered_map> <vector> CACHE INTERNAL "")

# orv_std_pch(<target> [<more headers...>])
# Gives a target precompiled standard headers of its own (and any more named). In unity builds a
# folder is one to three translation units whose parse of these headers is a small part of their
# compile, while making the precompiled header costs five to eight seconds, so unity-built
# targets go without.
function(orv_std_pch name)
  if(NOT CMAKE_UNITY_BUILD)
    target_precompile_headers(${name} PRIVATE ${ORV_STD_PCH} ${ARGN})
  endif()
endfunction()

# orv_lib_pch(<target>)
# Gives a library the standard headers precompiled once for all libraries (target orv_lib_pch),
# where it is compiled file by file. The compiler only takes a precompiled header for files
# compiled with options it was made with (definitions the standard headers look at included; the
# test build, where warnings are errors, stops on one it cannot take), so a library compiled with
# such options of its own (e.g. a pkg-config module's definitions) passes OWN_PCH to orv_library
# and gets a header of its own, as orv_std_pch gives. Unity builds go without: a library is a few
# unity sources there, whose parse of these headers is a small part of their compile, and without
# a forced header the first file of each batch (and each file compiled alone) is compiled as
# alone as the default build compiles it.
function(orv_lib_pch name)
  if(CMAKE_UNITY_BUILD)
    return()
  endif()
  orv_shared_pch(${name} orv_lib_pch "libraries'" HEADERS ${ORV_STD_PCH})
endfunction()

# orv_shared_pch(<target> <owner> <whose> HEADERS <headers...> [DEPS <targets...>])
# Gives <target> the precompiled header of <owner>: an object library made at the first call, of
# one generated source, with HEADERS precompiled (DEPS linked for their include paths), that
# every later caller reuses.
function(orv_shared_pch name owner whose)
  cmake_parse_arguments(A "" "" "HEADERS;DEPS" ${ARGN})
  if(NOT TARGET ${owner})
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/${owner}.cpp
      CONTENT "// Owner of the ${whose} shared precompiled header (generated).\n")
    add_library(${owner} OBJECT ${CMAKE_BINARY_DIR}/${owner}.cpp)
    if(A_DEPS)
      target_link_libraries(${owner} PRIVATE ${A_DEPS})
    endif()
    target_precompile_headers(${owner} PRIVATE ${A_HEADERS})
  endif()
  target_precompile_headers(${name} REUSE_FROM ${owner})
endfunction()

function(orv_library name)
  cmake_parse_arguments(A "OWN_PCH" "" "SOURCES;DEPS;PKG;PUBLIC_PKG" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  if(A_OWN_PCH)
    orv_std_pch(${name})
  else()
    orv_lib_pch(${name})
  endif()
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  foreach(mod IN LISTS A_PKG)
    string(MAKE_C_IDENTIFIER "PC_${mod}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${mod})
    target_link_libraries(${name} PRIVATE PkgConfig::${var})
  endforeach()
  foreach(mod IN LISTS A_PUBLIC_PKG)
    string(MAKE_C_IDENTIFIER "PC_${mod}" var)
    pkg_check_modules(${var} REQUIRED IMPORTED_TARGET ${mod})
    target_link_libraries(${name} PUBLIC PkgConfig::${var})
  endforeach()
endfunction()

# Each test suite of a GoogleTest program is one CTest test, "<program>.<Suite>": its cases run
# in one process (see OrvSuiteTests.cmake). ORVANTA_CTEST_PER_CASE makes every case a CTest test
# and a process of its own, "<program>.<Suite>.<Case>", as when a fault needs a fresh process to
# show which case leaves what behind.
option(ORVANTA_CTEST_PER_CASE "Run every test case in a process of its own" OFF)
set(ORV_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/OrvSuiteTests.cmake CACHE INTERNAL "")

# orv_suite_tests(<target> [PROPERTIES <name value...>])
# Lists the program's suites when CTest starts (and the program changed since the last listing),
# as gtest_discover_tests does for cases.
function(orv_suite_tests name)
  cmake_parse_arguments(A "" "" "PROPERTIES" ${ARGN})
  set(base ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites)
  string(REPLACE ";" "\\;" props "${A_PROPERTIES}")
  set(content
    "if(NOT EXISTS \"${base}.cmake\" OR\n"
    "   NOT \"${base}.cmake\" IS_NEWER_THAN \"$<TARGET_FILE:${name}>\" OR\n"
    "   NOT \"${base}.cmake\" IS_NEWER_THAN \"\${CMAKE_CURRENT_LIST_FILE}\")\n"
    "  execute_process(COMMAND \"${CMAKE_COMMAND}\" -DTARGET=${name}\n"
    "    \"-DEXECUTABLE=$<TARGET_FILE:${name}>\" \"-DWORKING_DIRECTORY=${CMAKE_CURRENT_BINARY_DIR}\"\n"
    "    -DTIMEOUT=600 \"-DPROPERTIES=${props}\" \"-DCTEST_FILE=${base}.cmake\"\n"
    "    -P \"${ORV_SUITE_TESTS_SCRIPT}\")\n"
    "endif()\n"
    "include(\"${base}.cmake\")\n")
  string(JOIN "" content ${content})
  file(GENERATE OUTPUT ${base}_include.cmake CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${base}_include.cmake)
endfunction()

# The compile options of test code; the shared precompiled header is only taken by files
# compiled with the options it was made with.
function(orv_test_options name)
  # Test code is compiled without optimisation: it is not hot, and GoogleTest's macros make -O1
  # builds of test files several times slower to compile.
  target_compile_options(${name} PRIVATE -O0)
  # Under the address sanitizer each memory access of test code checks its shadow through a
  # call instead of inline code: the same check, an eighth less to compile, and test code is not
  # where the time of a run goes.
  if(ORVANTA_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
  endif()
endfunction()

# orv_test(<name> SOURCES <files...> DEPS <targets...> [PROPERTIES <name value...>])
# A GoogleTest executable whose suites (or cases) CTest lists when the tests run.
function(orv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PROPERTIES" ${ARGN})
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  if(NOT TARGET orv_testenv)
    add_library(orv_testenv OBJECT ${CMAKE_SOURCE_DIR}/tests/support/testenv.cpp)
    target_compile_definitions(orv_testenv PRIVATE
      ORVANTA_SOURCE_DIR_VALUE="${CMAKE_SOURCE_DIR}" ORVANTA_BINARY_DIR_VALUE="${CMAKE_BINARY_DIR}"
      ORVANTA_PYTHON_VALUE="${ORV_PYTHON}")
  endif()
  target_link_libraries(${name} PRIVATE orv_testenv)
  orv_test_options(${name})
  # Every suite starts the program anew; a position-dependent executable starts without the
  # dynamic loader applying a million relocations to a large sanitized program first.
  target_link_options(${name} PRIVATE -no-pie)
  # GoogleTest's headers and the standard library are the bulk of every test file's parse: all
  # test programs share one precompiled header of them, made once (a header per program cost
  # more to make than it saved in a unity build).
  if(NOT TARGET orv_test_pch)
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/orv_test_pch.cpp
      CONTENT "// Owner of the test programs' shared precompiled header (generated).\n")
    add_library(orv_test_pch OBJECT ${CMAKE_BINARY_DIR}/orv_test_pch.cpp)
    target_link_libraries(orv_test_pch PRIVATE GTest::gtest GTest::gmock)
    orv_test_options(orv_test_pch)
    target_precompile_headers(orv_test_pch PRIVATE ${ORV_STD_PCH} <gtest/gtest.h> <gmock/gmock.h>)
  endif()
  target_precompile_headers(${name} REUSE_FROM orv_test_pch)
  # PROPERTIES: CTest properties of every test (e.g. a fixture the cases need).
  if(NOT ORVANTA_CTEST_PER_CASE)
    orv_suite_tests(${name} PROPERTIES ${A_PROPERTIES})
    return()
  endif()
  # Listing the cases starts the program once; on a busy machine a sanitized program may take
  # far longer than CMake's default five seconds to start, and the whole run would fail.
  set(props)
  if(A_PROPERTIES)
    set(props PROPERTIES ${A_PROPERTIES})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST TEST_PREFIX "${name}."
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 600 ${props})
endfunction()

# orv_test_folder(<name> DEPS <targets...> [EXCLUDE <regex>])
# The test program of one test folder: every test_*.cpp of the folder linked into one GoogleTest
# executable, so the large static libraries are linked once per folder, not once per file. Suites
# still run one by one under CTest as "<name>.<Suite>". Helpers in test files therefore live in
# anonymous namespaces, and suite names are unique within the folder.
function(orv_test_folder name)
  cmake_parse_arguments(A "" "EXCLUDE;INCLUDE" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test_*.cpp)
  if(A_INCLUDE)
    list(FILTER sources INCLUDE REGEX "${A_INCLUDE}")
  endif()
  if(A_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${A_EXCLUDE}")
  endif()
  if(sources)
    orv_test(${name} SOURCES ${sources} DEPS ${A_DEPS})
  endif()
endfunction()

# orv_bench(<name> SOURCES <files...> DEPS <targets...>)
function(orv_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
  # Compiled with the libraries' options, so they take the libraries' precompiled header (where
  # the libraries have one: not in unity builds).
  if(TARGET orv_lib_pch)
    target_precompile_headers(${name} REUSE_FROM orv_lib_pch)
    return()
  endif()
  # In unity builds (the test run, which compiles every benchmark only to keep it compiling) a
  # benchmark is one small file, and the standard headers and Google Benchmark's are half of its
  # parse: all benchmarks share one precompiled header of them, made once.
  orv_shared_pch(${name} orv_bench_pch "benchmarks'" HEADERS ${ORV_STD_PCH} <benchmark/benchmark.h>
    DEPS benchmark::benchmark)
endfunction()

# Adds every subfolder of the current folder that has a CMakeLists.txt, recursively by the
# subfolder's own choice; used by tests/ and bench/ so each area owns its own list.
function(orv_add_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
