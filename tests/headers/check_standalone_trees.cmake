cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.standalone_blind_spots": the stand-alone check (CHECK,
# check_standalone.cmake) over a small build of its own, made here under WORK_DIR: a compile
# database with two unity batches and files compiled alone, and the same number of shards as the
# real check (SHARDS). Most files are compiled, as the build compiles them, with the standard
# headers forced in. Planted in it: a file that uses what only its batch-mate included, the
# first file of a batch without a standard header it uses, a file of the test programs that the
# libraries' check must pass over, a file the build compiled alone with nothing forced in (left
# to the build), and one file without the standard header it uses in every shard. Each shard
# must fail, naming just the planted files it holds.
#
# Variables: WORK_DIR, CXX, SHARDS, CHECK.

set(src ${WORK_DIR}/src)
set(bin ${WORK_DIR}/build)
file(REMOVE_RECURSE ${WORK_DIR})

file(WRITE ${src}/fake/widget.h "#pragma once\nstruct Widget {\n  int Size;\n};\n")
# The texts of the planted files (C++ text holds semicolons, so it stays out of CMake lists).
set(uses_both "int Use(const char* s) {\n  Widget w{static_cast<int>(std::strlen(s))};\n  return w.Size;\n}\n")
string(REPLACE "Use(" "UseAgain(" uses_both_again "${uses_both}")
set(text_good "#include <cstring>\n#include \"fake/widget.h\"\n${uses_both}")
set(text_no_cstring "#include \"fake/widget.h\"\n${uses_both}")
set(text_other "#include <cstring>\nint Other(const char* s) { return static_cast<int>(std::strlen(s)); }\n")
# name | text | fault (empty: must pass)
set(planted
  "a_first.cpp|text_good|"
  "a_second.cpp|uses_both_again|uses what only its batch-mate included"
  "c_first.cpp|text_no_cstring|first of its batch, without <cstring>"
  "c_second.cpp|text_other|"
  "p_clean.cpp|text_good|"
  "p_alone.cpp|text_no_cstring|"
  "tests/t_test.cpp|uses_both|")
math(EXPR last_shard "${SHARDS} - 1")
foreach(j RANGE ${last_shard})
  string(LENGTH "${j}" digits)
  string(SUBSTRING "000${j}" ${digits} 3 number)
  list(APPEND planted "s${number}.cpp|text_no_cstring|without <cstring>")
endforeach()

set(faulty "")
set(clean "")
foreach(entry IN LISTS planted)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 text_var)
  list(LENGTH parts n)
  set(fault "")
  if(n GREATER 2)
    list(GET parts 2 fault)
  endif()
  file(WRITE ${src}/${name} "// A planted file.\n${${text_var}}")
  if(name MATCHES "^tests/" OR name MATCHES "^(p_alone|a_first)\\.cpp$")
    # Left out of a check of the libraries; left to the build.
  elseif(fault STREQUAL "")
    list(APPEND clean ${src}/${name})
  else()
    list(APPEND faulty ${src}/${name})
  endif()
endforeach()

# The compile database: two unity batches (a_* with nothing forced in, c_* with the standard
# headers forced in), the rest compiled alone with them forced in but for p_alone.cpp.
file(WRITE ${bin}/forced/std.h "#include <cstring>\n")
set(plain "${CXX} -I${src} -std=c++20 -Wall")
set(forced "${plain} -Winvalid-pch -include ${bin}/forced/std.h")
set(db "")
foreach(batch IN ITEMS a c)
  set(command "${plain}")
  if(batch STREQUAL "c")
    set(command "${forced}")
  endif()
  set(unity ${bin}/CMakeFiles/fake_${batch}.dir/Unity/unity_0_cxx.cxx)
  file(WRITE ${unity} "/* generated */\n#include \"${src}/${batch}_first.cpp\"\n\n#include \"${src}/${batch}_second.cpp\"\n")
  string(APPEND db "{\"directory\": \"${bin}\", \"command\": \"${command} -o x.o -c ${unity}\", \"file\": \"${unity}\"},\n")
endforeach()
file(GLOB alone RELATIVE ${src} ${src}/p_*.cpp ${src}/s*.cpp ${src}/tests/*.cpp)
foreach(name IN LISTS alone)
  set(command "${forced}")
  if(name STREQUAL "p_alone.cpp")
    set(command "${plain}")
  endif()
  string(APPEND db "{\"directory\": \"${bin}\", \"command\": \"${command} -o x.o -c ${src}/${name}\", \"file\": \"${src}/${name}\"},\n")
endforeach()
string(REGEX REPLACE ",\n$" "\n" db "${db}")
file(WRITE ${bin}/compile_commands.json "[\n${db}]\n")

# The order the check takes its files in (sorted paths), so each file's shard is known.
set(listed ${faulty} ${clean})
list(SORT listed)
set(failures "")
foreach(shard RANGE ${last_shard})
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${src} -DBUILD_DIR=${bin} -DCXX=${CXX}
      -DSCOPE=libraries -DSHARD=${shard} -DSHARDS=${SHARDS} -DOPTIMISED_EVERY=0 -DMIN_FILES=1
      -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    string(APPEND failures "\nshard ${shard} passed; it holds a file without the standard header it uses:\n${out}")
    continue()
  endif()
  set(i 0)
  foreach(file IN LISTS listed)
    math(EXPR mine "${i} % ${SHARDS}")
    math(EXPR i "${i} + 1")
    string(FIND "${out}" "${file}:" at)
    if(NOT mine EQUAL shard)
      if(NOT at EQUAL -1)
        string(APPEND failures "\nshard ${shard} named ${file}, a file of another shard")
      endif()
    elseif(file IN_LIST faulty AND at EQUAL -1)
      string(APPEND failures "\nshard ${shard} did not name ${file}:\n${out}")
    elseif(file IN_LIST clean AND NOT at EQUAL -1)
      string(APPEND failures "\nshard ${shard} refused ${file}, which includes what it uses:\n${out}")
    endif()
  endforeach()
  foreach(left IN ITEMS tests/t_test.cpp p_alone.cpp)
    string(FIND "${out}" "${left}" at)
    if(NOT at EQUAL -1)
      string(APPEND failures "\nshard ${shard} checked ${left}, which it should leave out")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "The stand-alone check misjudged its planted files:${failures}")
endif()
message(STATUS "Every one of ${SHARDS} shards caught the files it holds that do not include what they use")
