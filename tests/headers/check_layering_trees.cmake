cmake_minimum_required(VERSION 3.25)
# Run by CTest as "headers.layering_blind_spots": the layering check (CHECK, check_layering.cmake)
# over small trees made here under WORK_DIR. Four library folders, lowest first: "low", "low2",
# "mid" and "high". Their targets: low and low2 link nothing; mid (mid/core.cpp) links low; its
# sibling mid_ext (mid/ext/ext.cpp, a target of its own in the same folder, as the script
# bindings beside the script engine) links mid and low2; high links low and mid. A tree whose
# includes keep the rules passes; each other tree holds one include the check must refuse, and
# must fail with the words expected. A case writes one file or more over the common tree.

set(base_files
  "low/base.h|// A header of the lower library."
  "low/base.cpp|#include \"low/base.h\""
  "low2/base2.h|// A library beside low that links nothing."
  "low2/base2.cpp|#include \"low2/base2.h\""
  "mid/common.h|// A header of the folder, of no target."
  "mid/core.h|#include \"mid/common.h\""
  "mid/core.cpp|#include \"mid/core.h\"\n#include \"low/base.h\""
  "mid/ext/ext.h|#include \"mid/core.h\""
  "mid/ext/ext.cpp|#include \"mid/ext/ext.h\"\n#include \"mid/common.h\"\n#include \"low2/base2.h\""
  "high/top.h|#include \"mid/core.h\""
  "high/top.cpp|#include \"high/top.h\"\n#include \"low/base.h\"\n#include <low/base.h>\n#include <vector>"
  "tests/helper.h|// A test helper.")
set(manifest
  "low|low||low/base.cpp\n"
  "low2|low2||low2/base2.cpp\n"
  "mid|mid|low|mid/core.cpp\n"
  "mid_ext|mid/ext|mid,low2|mid/ext/ext.cpp\n"
  "high|high|low,mid|high/top.cpp\n")

set(cases
  # name | words the failure must hold (empty: passes) | file | its text [| file | text ...]
  "clean||low/up.cpp|#include \"low/base.h\"\n#include FT_FREETYPE_H"
  "angle|high is listed after low|low/up.cpp|#include <high/top.h>"
  "fragment|low/table.inc: \"high/top.h\" (high is listed after low)|low/table.inc|#include \"high/top.h\""
  "dotdot|high is listed after low|low/up.cpp|#include \"low/../high/top.h\""
  "beside|high is listed after low|low/up.cpp|#include \"../high/top.h\""
  "own_folder|is not named from the source root|low/up.cpp|#include \"base.h\""
  "undeclared|target low2 does not link low|low2/uses.cpp|#include \"low/base.h\""
  "no_folder|names no library folder|low/up.cpp|#include \"tests/helper.h\""
  # A target's source may not include what only its sibling target links.
  "sibling|mid/core.cpp: \"low2/base2.h\" (target mid does not link low2)|mid/core.cpp|#include \"mid/core.h\"\n#include \"low2/base2.h\""
  # Nor through a header of the folder that belongs to no target, which the sibling may include.
  "sibling_header|mid/common.h: \"low2/base2.h\" (target mid does not link low2)|mid/common.h|#include \"low2/base2.h\""
  # Nor a header of the sibling target itself.
  "sibling_target|mid/core.cpp: \"mid/ext/ext.h\" (target mid does not link mid_ext)|mid/core.cpp|#include \"mid/ext/ext.h\""
  # An .inl fragment, included or not, is a file of the target whose source it is named after.
  "inl_upward|mid/core.inl: \"high/top.h\" (high is listed after mid)|mid/core.inl|#include \"high/top.h\""
  "inl_sideways|mid/core.inl: \"low2/base2.h\" (target mid does not link low2)|mid/core.inl|#include \"low2/base2.h\"|mid/core.cpp|#include \"mid/core.h\"\n#include \"mid/core.inl\""
  "inl_reached|mid/parts.inl: \"low2/base2.h\" (target mid does not link low2)|mid/parts.inl|#include \"low2/base2.h\"|mid/core.cpp|#include \"mid/core.h\"\n#include \"mid/parts.inl\""
  "inl_orphan|low/table.inl: \"high/top.h\" (high is listed after low)|low/table.inl|#include \"high/top.h\""
  # Includes written through a macro, defined in the file or in a header of the tree.
  "macro|low/up.cpp: \"high/top.h\" (high is listed after low)|low/up.cpp|#define UP_HEADER \"high/top.h\"\n#include UP_HEADER"
  "macro_elsewhere|low/up.cpp: \"high/top.h\" (high is listed after low)|low/names.h|#define TOP_HEADER NAME_OF_TOP\n#define NAME_OF_TOP <high/top.h>|low/up.cpp|#include \"low/names.h\"\n#include TOP_HEADER"
  "macro_sibling|target mid does not link low2|mid/core.cpp|#define OTHER \"low2/base2.h\"\n#  include OTHER"
  "macro_arguments|goes through a macro with arguments|low/up.cpp|#define PICK(x) #x\n#include PICK(high/top.h)"
)

file(REMOVE_RECURSE ${WORK_DIR})
string(REPLACE ";" "" manifest_text "${manifest}")
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(POP_FRONT parts name expect)
  set(root ${WORK_DIR}/${name})
  foreach(entry IN LISTS base_files)
    string(REPLACE "|" ";" pair "${entry}")
    list(GET pair 0 file)
    list(GET pair 1 text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${root}/${file} "${text}\n")
  endforeach()
  while(parts)
    list(POP_FRONT parts file text)
    string(REPLACE "\\n" "\n" text "${text}")
    file(WRITE ${root}/${file} "// The file under test.\n${text}\n")
  endwhile()
  file(WRITE ${root}/targets.txt "${manifest_text}")
  execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${root} "-DLIBRARY_DIRS=low|low2|mid|high"
      -DTARGETS=${root}/targets.txt -DMIN_FILES=1 -P ${CHECK}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  file(REMOVE_RECURSE ${root})
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")  # CMake wraps long messages
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      string(APPEND failures "\n${name}: refused a tree that keeps the rules:\n${out}")
    endif()
  elseif(rc EQUAL 0)
    string(APPEND failures "\n${name}: passed; it should fail with \"${expect}\"")
  else()
    string(FIND "${flat}" "${expect}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${name}: failed without \"${expect}\":\n${out}")
    endif()
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failures)
  message(FATAL_ERROR "The layering check misjudged a tree:${failures}")
endif()
message(STATUS "The layering check judged every tree right")
