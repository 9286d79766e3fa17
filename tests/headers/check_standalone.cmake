cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.standalone.<n>". Every source file must compile on its own, as the
# default build (no unity batches) compiles it; the test build compiles a folder's files in
# batches, where a file also sees whatever its batch-mates included before it, so a missing
# include goes unnoticed there. This takes the files of the build from its compile database (the
# members of each unity batch, and the files compiled alone) and checks each in syntax-only mode
# with its own include folders and definitions; the first file of each batch is left out (but
# for the shard without forced headers, below), since the build compiled it as alone as the check
# would. Every SHARDS-th file from SHARD on is checked here, so the shards run side by side with
# the other tests.
#
# The standard headers (and GoogleTest's, for files of test programs) come from precompiled
# headers made once by the build: they are not ours, and parsing them was a third of each check.
# Project headers are never precompiled: they are what is being checked. Optimisation, debug and
# sanitizer options are left out: they do not change what compiles.
#
# Every build compiles its files with the common standard headers forced in (the precompiled
# headers), so a file that uses std::memcpy without <cstring> compiles everywhere but alone. One
# shard (BARE_SHARD) therefore checks its files without them, each parsing what it includes
# itself: slower, so the other shards keep the precompiled headers.
#
# Warnings that only the optimiser finds (out-of-bounds reads, values maybe used unset) show in
# the default and Release builds, not in the test build. So every OPTIMISED_EVERY-th file of a
# shard is compiled for real as the default build compiles it (-O2 -DNDEBUG) with warnings as
# errors, and the object thrown away: a sample across the folders instead of a second build.
#
# Variables: SOURCE_DIR, BUILD_DIR, CXX, SHARD (0-based), SHARDS, PCH_LIB, PCH_LIB_REENTRANT
# (for files compiled with -D_REENTRANT) and PCH_TEST (the headers whose .gch files the build
# made), SCOPE ("all", or "libraries": every file but those of test programs, benchmarks and fuzz
# entries), BARE_SHARD (the shard without forced headers; none when not given), OPTIMISED_EVERY
# (0 or not given: none).

file(READ ${BUILD_DIR}/compile_commands.json db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")

# The files of the build with their options: "file|option<US>option..." per entry, the options
# joined by the unit separator (a list cannot nest in a list).
string(ASCII 31 us)
set(files "")
foreach(i RANGE ${last})
  string(JSON file GET "${db}" ${i} file)
  string(JSON command GET "${db}" ${i} command)
  if(file MATCHES "cmake_pch\\.hxx\\.cxx$" OR NOT file MATCHES "\\.(cpp|cxx|cc)$")
    continue()
  endif()
  separate_arguments(args UNIX_COMMAND "${command}")
  list(POP_FRONT args)  # the compiler
  set(options "")
  set(keep_next OFF)
  foreach(arg IN LISTS args)
    if(keep_next)
      list(APPEND options "${arg}")
      set(keep_next OFF)
    elseif(arg STREQUAL "-isystem" OR arg STREQUAL "-I")
      list(APPEND options "${arg}")
      set(keep_next ON)
    elseif(arg MATCHES "^-(I|D|U|std=)" OR (arg MATCHES "^-W" AND NOT arg MATCHES "^-W(error|invalid-pch)"))
      list(APPEND options "${arg}")
    endif()
  endforeach()
  if(file MATCHES "/Unity/unity_[^/]*\\.c[a-z]*$")
    file(STRINGS "${file}" lines REGEX "^#include \"")
    # The first file of a batch sees nothing of its batch-mates: the build compiled it alone
    # (marked "first": only the shard without forced headers checks it).
    set(members "")
    set(mark "first")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" member "${line}")
      list(APPEND members "${member}|${mark}")
      set(mark "")
    endforeach()
  else()
    set(members "${file}|")
  endif()
  string(REPLACE ";" "${us}" packed "${options}")
  foreach(entry IN LISTS members)
    string(REGEX REPLACE "\\|.*" "" member "${entry}")
    # Test programs, benchmarks and fuzz entries (their sources, and the files generated for
    # them in the build folder) are left out when only the libraries are checked.
    set(inside "")
    foreach(dir IN ITEMS "${SOURCE_DIR}" "${BUILD_DIR}")
      string(LENGTH "${dir}/" len)
      string(SUBSTRING "${member}" 0 ${len} head)
      if(head STREQUAL "${dir}/")
        string(SUBSTRING "${member}" ${len} -1 inside)
      endif()
    endforeach()
    if(SCOPE STREQUAL "all" OR NOT inside MATCHES "^(tests|bench|fuzz)/")
      list(APPEND files "${entry}|${packed}")
    endif()
  endforeach()
endforeach()
list(SORT files)
list(LENGTH files total)
if(total LESS 50)
  message(FATAL_ERROR "Only ${total} source files found in ${BUILD_DIR}/compile_commands.json")
endif()

set(failures "")
set(checked 0)
set(optimised 0)
set(object ${BUILD_DIR}/standalone_${SHARD}.o)
math(EXPR last "${total} - 1")
foreach(i RANGE ${SHARD} ${last} ${SHARDS})
  list(GET files ${i} entry)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} file)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 entry)
  string(FIND "${entry}" "|" bar)
  string(SUBSTRING "${entry}" 0 ${bar} mark)
  math(EXPR bar "${bar} + 1")
  string(SUBSTRING "${entry}" ${bar} -1 packed)
  set(bare OFF)
  if(DEFINED BARE_SHARD AND SHARD EQUAL BARE_SHARD)
    set(bare ON)
  endif()
  if(mark STREQUAL "first" AND NOT bare)
    continue()
  endif()
  string(REPLACE "${us}" ";" options "${packed}")
  # Files of test programs are compiled with GoogleTest's definitions.
  if(options MATCHES "-DGTEST_HAS_PTHREAD")
    set(pch ${PCH_TEST})
  elseif(options MATCHES "(^|;)-D_REENTRANT(;|$)")
    set(pch ${PCH_LIB_REENTRANT})
  else()
    set(pch ${PCH_LIB})
  endif()
  set(forced -include ${pch})
  if(bare)
    set(forced "")
  endif()
  set(mode -fsyntax-only)
  if(OPTIMISED_EVERY)
    math(EXPR slot "${checked} % ${OPTIMISED_EVERY}")
    if(slot EQUAL 0)
      set(mode -O2 -DNDEBUG -Werror -c -o ${object})
      math(EXPR optimised "${optimised} + 1")
    endif()
  endif()
  execute_process(COMMAND ${CXX} ${options} ${forced} ${mode} ${file}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  math(EXPR checked "${checked} + 1")
  if(NOT rc EQUAL 0)
    string(SUBSTRING "${out}" 0 3000 out)
    string(APPEND failures "\n${file}:\n${out}")
  endif()
endforeach()
file(REMOVE ${object})
if(failures)
  message(FATAL_ERROR "Source files that do not compile on their own:${failures}")
endif()
set(how "with the standard headers precompiled")
if(DEFINED BARE_SHARD AND SHARD EQUAL BARE_SHARD)
  set(how "each including its own standard headers")
endif()
message(STATUS "${checked} of ${total} source files compile on their own, ${how}; ${optimised} of them "
  "optimised without a warning")
