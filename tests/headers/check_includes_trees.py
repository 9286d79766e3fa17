#!/usr/bin/env python3
"""Run by CTest as "headers.standalone_blind_spots": the include check (check_includes.py) over a
small tree made here under --work-dir, with the system's own include folders. Planted in it: each
way a file can compile in a unity batch, or while a header it reaches keeps including something,
and not on its own (a file using what only its batch-mate included, a batch-mate's helper, a macro
of a header it does not include, a member of a class it only sees declared ahead, a class it only
sees declared ahead made, derived from or reached through a variable (also where a macro's
arguments name it), a class named only in the body of a macro it reaches, a header that is not
complete alone, a standard name without its header, or reached only through a project
header), and beside them files that must pass though they hold the same words (in comments,
strings, #if 0, locals of the same name, members of a template's parameter, macro arguments, a
source taking a standard header from its own header). The check must name exactly the planted
files and names; with the test programs' files taken in (scope "all") it must also name the one
planted there.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys

FILES = {
    "fake/widget.h": "#pragma once\nstruct TWidget {\n  int Size;\n};\n#define FAKE_LIMIT 3\n",
    "fake/gadget.h": "#pragma once\nclass TGadget {\npublic:\n  void Resize(int Width);\n  int Count() const;\n};\n",
    "fake/counter.h": "#pragma once\nstruct TCounter {\n  int Count() const;\n};\n",
    "fake/gadgetfwd.h": "#pragma once\nclass TGadget;\nTGadget* CurrentGadget();\n",
    "fake/strings.h": "#pragma once\n#include <string>\nstd::string FakeName();\n",
    # Batch-mates: the first includes the widget and defines a helper.
    "fake/a_first.cpp": '#include "fake/widget.h"\nint WidgetHelperCount() { return 3; }\n'
                        "int Grown(const TWidget& W) { return W.Size + FAKE_LIMIT; }\n",
    "fake/a_second.cpp": "int UseWidget() {\n  TWidget w{1};\n  return w.Size;\n}\n",
    "fake/a_third.cpp": "int UseHelper() { return WidgetHelperCount(); }\n",
    "fake/a_fourth.cpp": "int Limit() { return FAKE_LIMIT; }\n",
    "fake/resizes.cpp": '#include "fake/gadgetfwd.h"\nvoid Grow() { CurrentGadget()->Resize(3); }\n',
    "fake/panel.h": "#pragma once\nstruct TPanel {\n  TWidget Inner;\n};\n",
    # A class only declared ahead, needed whole: made, derived from, its member reached through a
    # variable (a member name another class it sees also has).
    "fake/makes.cpp": '#include "fake/gadgetfwd.h"\nTGadget* Make() { return new TGadget; }\n',
    "fake/derived.h": '#pragma once\n#include "fake/gadgetfwd.h"\nclass TDerived : public TGadget {};\n',
    "fake/counts.cpp": '#include "fake/counter.h"\n#include "fake/gadgetfwd.h"\n'
                       "int Counted() {\n  TGadget* g = CurrentGadget();\n  return g->Count();\n}\n",
    # A class named in a macro's arguments is not thereby the file's own: needed whole all the same.
    "fake/registers.cpp": '#include "fake/gadgetfwd.h"\n#define FAKE_REGISTER(x) int x##Registered = 1;\n'
                          "FAKE_REGISTER(TGadget)\nTGadget* MakeRegistered() { return new TGadget; }\n",
    # A macro's body naming a class does not declare it for the files including the header.
    "fake/gadgetmacro.h": "#pragma once\n#define FAKE_NEW_GADGET new TGadget\n",
    "fake/usesmacro.cpp": '#include "fake/gadgetmacro.h"\nvoid Use(TGadget* g);\n',
    "fake/s_cstring.cpp": "#include <string>\nint Length(const char* s) { return static_cast<int>(std::strlen(s)); }\n",
    "fake/s_through.h": '#pragma once\n#include "fake/strings.h"\nstd::string Greeting();\n',
    "fake/s_integer.h": "#pragma once\nuint32_t Checksum(const char* s);\n",
    "fake/s_unknown.cpp": "#include <utility>\nvoid Frob() { std::frobnicate(); }\n",
    # These pass.
    "fake/s_own.h": "#pragma once\n#include <string>\nstd::string OwnName();\n",
    "fake/s_own.cpp": '#include "fake/s_own.h"\nstd::string OwnName() { return std::string("own"); }\n',
    "fake/words.cpp": '#include <cstring>\n// TWidget, WidgetHelperCount() and std::vector in a comment\n'
                      'const char* Words() { return "TWidget FAKE_LIMIT std::map"; }\n'
                      "#if 0\nTWidget gone;\nint n = FAKE_LIMIT;\n#endif\n"
                      "int Local() {\n  int Resize = 2, Size = 3;\n  return Resize + Size + static_cast<int>(std::strlen(\"x\"));\n}\n",
    "fake/generic.h": "#pragma once\ntemplate <class T>\nvoid GrowAny(T* t) {\n  t->Resize(1);\n}\n",
    "fake/pasted.cpp": "#define MAKE(n) int Make##n() { return 1; }\nMAKE(TWidget)\nMAKE(WidgetHelperCount)\n",
    "fake/complete.cpp": '#include "fake/gadget.h"\n#include "fake/gadgetfwd.h"\nvoid Shrink() { CurrentGadget()->Resize(1); }\n',
    "tests/t_mate.cpp": "int TestUse() { return WidgetHelperCount(); }\n",
}
# file: the names the check must report for it
PLANTED = {
    "fake/a_second.cpp": {"TWidget", "Size"},
    "fake/a_third.cpp": {"WidgetHelperCount"},
    "fake/a_fourth.cpp": {"FAKE_LIMIT"},
    "fake/resizes.cpp": {"Resize", "TGadget"},
    "fake/panel.h": {"TWidget"},
    "fake/makes.cpp": {"TGadget"},
    "fake/derived.h": {"TGadget"},
    "fake/counts.cpp": {"TGadget"},
    "fake/registers.cpp": {"TGadget"},
    "fake/usesmacro.cpp": {"TGadget"},
    "fake/s_cstring.cpp": {"std::strlen"},
    "fake/s_through.h": {"std::string"},
    "fake/s_integer.h": {"uint32_t"},
    "fake/s_unknown.cpp": {"std::frobnicate"},
}
PLANTED_IN_TESTS = {"tests/t_mate.cpp": {"WidgetHelperCount"}}

_REPORT = re.compile(r"^([^:\s]+):\d+: (?:uses (\S+?),? |needs the whole (\S+),|(std::\S+) is not in the table)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--check", required=True)
    ap.add_argument("--system-dirs", default="")
    ap.add_argument("--cxx", default="")
    a = ap.parse_args()
    shutil.rmtree(a.work_dir, ignore_errors=True)
    failures = []
    try:
        for path, text in FILES.items():
            full = os.path.join(a.work_dir, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write("// A planted file.\n" + text)
        for scope, want in (("libraries", PLANTED), ("all", {**PLANTED, **PLANTED_IN_TESTS})):
            run = subprocess.run([sys.executable, a.check, "--source-dir", a.work_dir, "--library-dirs", "fake",
                                  "--scope", scope, "--system-dirs", a.system_dirs, "--cxx", a.cxx, "--min-files", "1"],
                                 capture_output=True, text=True)
            out = run.stdout + run.stderr
            got = {}
            for line in out.splitlines():
                m = _REPORT.match(line)
                if m:
                    got.setdefault(m.group(1), set()).add(m.group(2) or m.group(3) or m.group(4))
            if run.returncode == 0:
                failures.append("scope %s: passed the planted files:\n%s" % (scope, out))
            for path in sorted(set(want) | set(got)):
                missed = want.get(path, set()) - got.get(path, set())
                extra = got.get(path, set()) - want.get(path, set())
                if missed:
                    failures.append("scope %s: %s: did not name %s" % (scope, path, ", ".join(sorted(missed))))
                if extra:
                    failures.append("scope %s: %s: named %s, which it includes or declares" %
                                    (scope, path, ", ".join(sorted(extra))))
            if failures:
                failures.append("the check said:\n" + out)
                break
    finally:
        shutil.rmtree(a.work_dir, ignore_errors=True)
    if failures:
        print("The include check misjudged its planted files:\n" + "\n".join(failures))
        return 1
    print("The include check named every planted file and name, and no other")
    return 0


if __name__ == "__main__":
    sys.exit(main())
