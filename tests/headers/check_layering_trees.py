#!/usr/bin/env python3
"""Run by CTest as "headers.layering_blind_spots": the layering check (check_layering.py) over
small trees made here under --work-dir. Four library folders, lowest first: "low", "low2", "mid"
and "high". Their targets: low and low2 link nothing; mid (mid/core.cpp) links low; its sibling
mid_ext (mid/ext/ext.cpp, a target of its own in the same folder, as the script bindings beside
the script engine) links mid and low2; high links low and mid. A tree whose includes keep the
rules passes; each other tree holds one include the check must refuse, and must fail with the
words expected. A case writes one file or more over the common tree, and may give a target
compile definitions (as target_compile_definitions does).

Both ways are tried for the ways an include can be written: each spelling that reaches a higher
folder must be refused (a macro defined twice, a directive continued over lines, a comment inside
the directive, a macro from the target's compile definitions), and the same words where nothing
is compiled (under #if 0, in a comment, in a string) must pass.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

BASE_FILES = {
    "low/base.h": "// A header of the lower library.",
    "low/base.cpp": '#include "low/base.h"',
    "low2/base2.h": "// A library beside low that links nothing.",
    "low2/base2.cpp": '#include "low2/base2.h"',
    "mid/common.h": "// A header of the folder, of no target.",
    "mid/core.h": '#include "mid/common.h"',
    "mid/core.cpp": '#include "mid/core.h"\n#include "low/base.h"',
    "mid/ext/ext.h": '#include "mid/core.h"',
    "mid/ext/ext.cpp": '#include "mid/ext/ext.h"\n#include "mid/common.h"\n#include "low2/base2.h"',
    "high/top.h": '#include "mid/core.h"',
    "high/top.cpp": '#include "high/top.h"\n#include "low/base.h"\n#include <low/base.h>\n#include <vector>',
    "tests/helper.h": "// A test helper.",
}
# name | folder | links | sources
TARGETS = [
    ("low", "low", "", "low/base.cpp"),
    ("low2", "low2", "", "low2/base2.cpp"),
    ("mid", "mid", "low", "mid/core.cpp"),
    ("mid_ext", "mid/ext", "mid,low2", "mid/ext/ext.cpp"),
    ("high", "high", "low,mid", "high/top.cpp"),
]
UP = "high is listed after low"

# (name, words the failure must hold ("" : it passes), {file: text}, {target: [definitions]})
CASES = [
    ("clean", "", {"low/up.cpp": '#include "low/base.h"\n#include FT_FREETYPE_H'}),
    ("angle", UP, {"low/up.cpp": "#include <high/top.h>"}),
    ("fragment", 'low/table.inc: "high/top.h" (high is listed after low)', {"low/table.inc": '#include "high/top.h"'}),
    ("dotdot", UP, {"low/up.cpp": '#include "low/../high/top.h"'}),
    ("beside", UP, {"low/up.cpp": '#include "../high/top.h"'}),
    ("own_folder", "is not named from the source root", {"low/up.cpp": '#include "base.h"'}),
    ("undeclared", "target low2 does not link low", {"low2/uses.cpp": '#include "low/base.h"'}),
    ("no_folder", "names no library folder", {"low/up.cpp": '#include "tests/helper.h"'}),
    # A target's source may not include what only its sibling target links.
    ("sibling", 'mid/core.cpp: "low2/base2.h" (target mid does not link low2)',
     {"mid/core.cpp": '#include "mid/core.h"\n#include "low2/base2.h"'}),
    # Nor through a header of the folder that belongs to no target, which the sibling may include.
    ("sibling_header", 'mid/common.h: "low2/base2.h" (target mid does not link low2)',
     {"mid/common.h": '#include "low2/base2.h"'}),
    # Nor a header of the sibling target itself.
    ("sibling_target", 'mid/core.cpp: "mid/ext/ext.h" (target mid does not link mid_ext)',
     {"mid/core.cpp": '#include "mid/ext/ext.h"'}),
    # An .inl fragment, included or not, is a file of the target whose source it is named after.
    ("inl_upward", 'mid/core.inl: "high/top.h" (high is listed after mid)', {"mid/core.inl": '#include "high/top.h"'}),
    ("inl_sideways", 'mid/core.inl: "low2/base2.h" (target mid does not link low2)',
     {"mid/core.inl": '#include "low2/base2.h"', "mid/core.cpp": '#include "mid/core.h"\n#include "mid/core.inl"'}),
    ("inl_reached", 'mid/parts.inl: "low2/base2.h" (target mid does not link low2)',
     {"mid/parts.inl": '#include "low2/base2.h"', "mid/core.cpp": '#include "mid/core.h"\n#include "mid/parts.inl"'}),
    ("inl_orphan", 'low/table.inl: "high/top.h" (high is listed after low)', {"low/table.inl": '#include "high/top.h"'}),
    # Includes written through a macro, defined in the file or in a header of the tree.
    ("macro", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": '#define UP_HEADER "high/top.h"\n#include UP_HEADER'}),
    ("macro_elsewhere", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/names.h": "#define TOP_HEADER NAME_OF_TOP\n#define NAME_OF_TOP <high/top.h>",
      "low/up.cpp": '#include "low/names.h"\n#include TOP_HEADER'}),
    ("macro_sibling", "target mid does not link low2", {"mid/core.cpp": '#define OTHER "low2/base2.h"\n#  include OTHER'}),
    ("macro_arguments", "goes through a macro with arguments", {"low/up.cpp": "#define PICK(x) #x\n#include PICK(high/top.h)"}),
    # A macro the tree defines twice names two headers: both are judged, whichever file is read
    # first (the harmless definition is in the file read first here).
    ("macro_twice", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/a_names.h": '#define PICKED "low/base.h"', "low/b_names.h": '#define PICKED "high/top.h"',
      "low/up.cpp": '#include "low/a_names.h"\n#include PICKED'}),
    # Directives continued over lines, and a comment inside the directive.
    ("continued_define", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": '#define UP_HEADER \\\n  "high/top.h"\n#include UP_HEADER'}),
    ("continued_include", 'low/up.cpp: "high/top.h" (high is listed after low)', {"low/up.cpp": '#include \\\n  "high/top.h"'}),
    ("continued_hash", 'low/up.cpp: "high/top.h" (high is listed after low)', {"low/up.cpp": '# \\\ninclude "high/top.h"'}),
    ("comment_inside", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": '#include /* the top */ "high/top.h"'}),
    ("comment_over_lines", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": '#include /* the\n  top */ "high/top.h"'}),
    # A macro the target's compile options define (target_compile_definitions), and the same
    # name defined harmlessly for another target: each target's files see their own.
    ("target_definition", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": "#include UP_HEADER"}, {"low": ['UP_HEADER="high/top.h"']}),
    ("target_definition_angled", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": "#include UP_HEADER"}, {"low": ["UP_HEADER=<high/top.h>"]}),
    ("target_definition_elsewhere", "",
     {"low/up.cpp": "#include UP_HEADER"}, {"low": ['UP_HEADER="low/base.h"'], "high": ['UP_HEADER="high/top.h"']}),
    # The same words where nothing is compiled pass.
    ("if_zero", "", {"low/up.cpp": '#if 0\n#include "high/top.h"\n#endif\n#include "low/base.h"'}),
    ("if_zero_nested", "",
     {"low/up.cpp": '#if 0\n#ifdef X\n#else\n#include "high/top.h"\n#endif\n#elif 0\n#include <high/top.h>\n#endif'}),
    ("if_one_else", "", {"low/up.cpp": '#if 1\n#include "low/base.h"\n#else\n#include "high/top.h"\n#endif'}),
    ("if_zero_else", 'low/up.cpp: "high/top.h" (high is listed after low)',
     {"low/up.cpp": '#if 0\n#include "low/base.h"\n#else\n#include "high/top.h"\n#endif'}),
    ("line_comment", "", {"low/up.cpp": '// #include "high/top.h"\n#include "low/base.h" // not "high/top.h"'}),
    ("block_comment", "", {"low/up.cpp": '/*\n#include "high/top.h"\n*/\n/* #include <high/top.h> */'}),
    ("continued_comment", "", {"low/up.cpp": '// a comment continued \\\n#include "high/top.h"'}),
    ("string", "", {"low/up.cpp": 'const char* k = R"(\n#include "high/top.h"\n)";\nconst char* j = "#include <high/top.h>";'}),
    ("defined_in_comment", "",
     {"low/up.cpp": '// #define UP_HEADER "high/top.h"\n#define UP_HEADER "low/base.h"\n#include UP_HEADER'}),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--check", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work_dir, ignore_errors=True)
    failures = []
    try:
        for case in CASES:
            name, expect, files = case[0], case[1], case[2]
            definitions = case[3] if len(case) > 3 else {}
            root = os.path.join(a.work_dir, name)
            for path, text in BASE_FILES.items():
                write(os.path.join(root, path), text + "\n")
            for path, text in files.items():
                write(os.path.join(root, path), "// The file under test.\n" + text + "\n")
            lines = ["|".join(t) + "|" + "\x1f".join(definitions.get(t[0], [])) for t in TARGETS]
            write(os.path.join(root, "targets.txt"), "\n".join(lines) + "\n")
            run = subprocess.run([sys.executable, a.check, "--source-dir", root, "--library-dirs", "low|low2|mid|high",
                                  "--targets", os.path.join(root, "targets.txt"), "--min-files", "1"],
                                 capture_output=True, text=True)
            out = run.stdout + run.stderr
            shutil.rmtree(root, ignore_errors=True)
            flat = re.sub(r"\s+", " ", out)
            if not expect:
                if run.returncode != 0:
                    failures.append("%s: refused a tree that keeps the rules:\n%s" % (name, out))
            elif run.returncode == 0:
                failures.append('%s: passed; it should fail with "%s"' % (name, expect))
            elif expect not in flat:
                failures.append('%s: failed without "%s":\n%s' % (name, expect, out))
    finally:
        shutil.rmtree(a.work_dir, ignore_errors=True)
    if failures:
        print("The layering check misjudged a tree:\n" + "\n".join(failures))
        return 1
    print("The layering check judged every one of %d trees right" % len(CASES))
    return 0


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
