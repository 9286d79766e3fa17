cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.layering_blind_spots": the layering check (CHECK, check_layering.cmake)
# over small trees made here under WORK_DIR, two library folders "low" (listed first) and "high"
# ("high" declares a dependency on "low"). A tree whose includes keep the rules passes; each
# other tree holds one include the check must refuse, and must fail with the words expected.

set(cases
  # name        | file          | include line                    | words the failure must hold
  "clean|high/uses.cpp|#include \"low/base.h\"\n#include <vector>\n#include <low/base.h>|"
  "angle|low/up.cpp|#include <high/top.h>|high is listed after low"
  "fragment|low/table.inc|#include \"high/top.h\"|low/table.inc: \"high/top.h\" (high is listed after low)"
  "dotdot|low/up.cpp|#include \"low/../high/top.h\"|high is listed after low"
  "beside|low/up.cpp|#include \"../high/top.h\"|high is listed after low"
  "own_folder|low/up.cpp|#include \"base.h\"|is not named from the source root"
  "undeclared|low2/uses.cpp|#include \"low/base.h\"|low2 does not declare a dependency on low"
  "no_folder|low/up.cpp|#include \"tests/helper.h\"|names no library folder"
)

set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 file)
  list(GET parts 2 line)
  list(LENGTH parts n)
  set(expect "")
  if(n GREATER 3)
    list(GET parts 3 expect)
  endif()
  string(REPLACE "\\n" "\n" line "${line}")
  set(root ${WORK_DIR}/${name})
  file(REMOVE_RECURSE ${root})
  file(WRITE ${root}/low/base.h "// A header of the lower library.\n")
  file(WRITE ${root}/high/top.h "// A header of the higher library.\n")
  file(WRITE ${root}/tests/helper.h "// A test helper.\n")
  file(WRITE ${root}/low2/base2.h "// A library between the two that declares no dependency.\n")
  file(WRITE ${root}/${file} "// The file under test.\n${line}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} "-DLIBRARY_DIRS=low|low2|high"
      "-DDEPENDS=low=|low2=|high=low" -DMIN_FILES=1 -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE ${root})
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n${name}: refused a tree that keeps the rules:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "\n${name}: passed; it should fail with \"${expect}\"")
  else()
    string(FIND "${out}" "${expect}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: failed without \"${expect}\":\n${out}")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "The layering check misjudged a tree:${failures}")
endif()
message(STATUS "The layering check judged every tree right")
