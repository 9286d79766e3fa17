cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.standalone.<n>". Every source file must compile on its own, including
# what it uses, as the default build (no unity batches) compiles it. The test build compiles a
# folder's files in batches, where a file also sees whatever its batch-mates included before it,
# and every build forces the common standard headers into each file (precompiled headers), so a
# file that uses std::memcpy without <cstring> compiles in every build but alone. This takes the
# files of the build from its compile database (the members of each unity batch, and the files
# compiled alone) and compiles each one alone in syntax-only mode, with its own include folders
# and definitions and nothing forced in: no precompiled or forced header, so each file parses
# exactly what it includes. A file the build itself compiled so (one compiled alone, or the first
# of a unity batch, with no header forced in) is left to the build. Every SHARDS-th file from SHARD on is checked here; the shards are
# small, so each stays far below its time limit even on a busy machine, and they run side by
# side with the other tests.
#
# Optimisation, debug and sanitizer options are left out: they do not change what compiles. But
# warnings that only the optimiser finds (out-of-bounds reads, values maybe used unset) show in
# the default and Release builds, not in the test build. So every OPTIMISED_EVERY-th file of the
# whole list is compiled for real as the default build compiles it (-O2 -DNDEBUG) with warnings
# as errors, and the object thrown away: a sample across the folders instead of a second build.
#
# Variables: SOURCE_DIR, BUILD_DIR, CXX, SHARD (0-based), SHARDS, SCOPE ("all", or "libraries":
# every file but those of test programs, benchmarks and fuzz entries), OPTIMISED_EVERY (0 or not
# given: none), MIN_FILES (fewer files found is taken for a wrong compile database; 50 unless
# given).

if(NOT DEFINED MIN_FILES)
  set(MIN_FILES 50)
endif()
file(READ ${BUILD_DIR}/compile_commands.json db)
string(JSON count LENGTH "${db}")
math(EXPR last "${count} - 1")

# The files of the build with their options: "file|option<US>option..." per entry, the options
# joined by the unit separator (a list cannot nest in a list).
string(ASCII 31 us)
set(files "")
set(by_build 0)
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
  set(forced OFF)
  foreach(arg IN LISTS args)
    if(arg MATCHES "^-include")
      set(forced ON)
    endif()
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
    set(members "")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^#include \"([^\"]+)\".*" "\\1" member "${line}")
      list(APPEND members "${member}")
    endforeach()
  else()
    set(members "${file}")
  endif()
  # The first member saw nothing before it: with no header forced in, the build compiled it as
  # alone as this check would.
  set(alone "")
  if(NOT forced AND members)
    list(GET members 0 alone)
  endif()
  string(REPLACE ";" "${us}" packed "${options}")
  foreach(member IN LISTS members)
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
    if(NOT SCOPE STREQUAL "all" AND inside MATCHES "^(tests|bench|fuzz)/")
      continue()
    endif()
    if(member STREQUAL alone)
      math(EXPR by_build "${by_build} + 1")
    else()
      list(APPEND files "${member}|${packed}")
    endif()
  endforeach()
endforeach()
list(SORT files)
list(LENGTH files total)
if(total LESS MIN_FILES)
  message(FATAL_ERROR "Only ${total} source files found in ${BUILD_DIR}/compile_commands.json")
endif()

set(failures "")
set(checked 0)
set(optimised 0)
set(object ${BUILD_DIR}/standalone_${SHARD}.o)
math(EXPR last "${total} - 1")
if(SHARD LESS total)
  foreach(i RANGE ${SHARD} ${last} ${SHARDS})
    list(GET files ${i} entry)
    string(FIND "${entry}" "|" bar)
    string(SUBSTRING "${entry}" 0 ${bar} file)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${entry}" ${bar} -1 packed)
    string(REPLACE "${us}" ";" options "${packed}")
    set(mode -fsyntax-only)
    if(OPTIMISED_EVERY)
      math(EXPR slot "${i} % ${OPTIMISED_EVERY}")
      if(slot EQUAL 0)
        set(mode -O2 -DNDEBUG -Werror -c -o ${object})
        math(EXPR optimised "${optimised} + 1")
      endif()
    endif()
    execute_process(COMMAND ${CXX} ${options} ${mode} ${file}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    math(EXPR checked "${checked} + 1")
    if(NOT rc EQUAL 0)
      string(SUBSTRING "${out}" 0 3000 out)
      string(APPEND failures "\n${file}:\n${out}")
    endif()
  endforeach()
endif()
file(REMOVE ${object})
if(failures)
  message(FATAL_ERROR "Source files that do not compile on their own:${failures}")
endif()
message(STATUS "${checked} of ${total} source files compile on their own, each including what it "
  "uses; ${optimised} of them optimised without a warning (${by_build} more the build compiled alone)")
