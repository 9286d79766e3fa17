#!/usr/bin/env python3
"""Run by CTest as "headers.standalone_blind_spots": the include check (check_includes.py) over a
small tree made here under --work-dir, with the system's own include folders. Planted in it: each
way a file can compile in a unity batch, or while a header it reaches keeps including something,
and not on its own (a file using what only its batch-mate included, a batch-mate's helper, a macro
of a header it does not include, a member of a class it only sees declared ahead, a class it only
sees declared ahead made (new, std::make_unique, a static object, a member, a temporary),
derived from or reached through a variable (also where a macro's arguments name it), a name of a
namespace written bare where a batch-mate's using declaration brings it in, a class named only in the
body of a macro it reaches, a header that is not complete alone, a standard name without its
header, reached only through a project header, used only in a macro's body, a C function or
assert called without its header, a bare standard name after "using namespace std;", a header
included only under #ifdef _WIN32, __has_include(<windows.h>) or another #if than the code's),
and beside them files that must pass though they hold the same words (in comments, strings,
#if 0, locals of the same name, members of a template's parameter, macro arguments, a source
taking a standard header from its own header, a member function named as C's, a class declared
ahead used through pointers and extern, includes under conditions that hold on Linux, an include
guard, a nested class defined outside its owner). The check must name exactly the planted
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
    # What only the file-by-file build used to show: a C function called without its header, a
    # standard name only in a macro's body, a class declared ahead made with make_unique or as a
    # static object or a member, a header included only where Linux never goes, assert without
    # its header, a bare name after "using namespace std;", an include serving only its #if.
    "fake/c_strlen.cpp": "#include <string>\nint Length(const char* s) { return static_cast<int>(strlen(s)); }\n",
    "fake/c_macro.cpp": "#include <cstdint>\n#define FAKE_CLAMP(v) std::clamp(v, 0, 255)\n",
    "fake/c_makeunique.cpp": '#include <memory>\n#include "fake/gadgetfwd.h"\n'
                             "void Made() { auto g = std::make_unique<TGadget>(); }\n",
    "fake/c_static.cpp": '#include "fake/gadgetfwd.h"\nstatic TGadget Only;\n',
    "fake/c_member.h": '#pragma once\n#include "fake/gadgetfwd.h"\nstruct THolder {\n  int Count = 0;\n  TGadget Held;\n};\n',
    "fake/c_win.cpp": "#ifdef _WIN32\n#include <cstring>\n#endif\nint WinLength(const char* s) { return (int)std::strlen(s); }\n",
    "fake/c_hasinclude.cpp": "#if __has_include(<windows.h>)\n#include <cstring>\n#endif\n"
                             "int HasLength(const char* s) { return (int)std::strlen(s); }\n",
    "fake/c_assert.cpp": "void Checked(int x) { assert(x > 0); }\n",
    "fake/c_usingstd.cpp": "#include <string>\nusing namespace std;\nstatic map<int, string> Names;\n",
    "fake/c_ifonly.cpp": "#if FAKE_WITH_MEMO\n#include <memory>\n#endif\nstd::shared_ptr<int> Memo;\n",
    # A temporary of a class declared ahead; a name of a namespace written bare where only a
    # batch-mate's using declaration brings it in.
    "fake/t_temporary.cpp": '#include "fake/gadgetfwd.h"\nint Temporary() { return TGadget().Count(); }\n',
    "fake/ns.h": "#pragma once\nnamespace fakens {\nint Hashed(int Value);\n}\n",
    "fake/n_mate.cpp": '#include "fake/ns.h"\nusing fakens::Hashed;\nint First() { return Hashed(1); }\n',
    "fake/n_bare.cpp": '#include "fake/ns.h"\nint Second() { return Hashed(2); }\n',
    # These pass: a temporary of a class seen whole, a call of a function of the same name as
    # a class's member, the namespace's names inside it, qualified, in a function defined with
    # its qualifier, through a directive of a header.
    "fake/t_whole.cpp": '#include "fake/gadget.h"\nint Whole() { return TGadget().Count(); }\n'
                        "struct TTally {\n  int Count() const;\n  int Twice() const { return Count() * 2; }\n};\n",
    "fake/n_inside.cpp": '#include "fake/ns.h"\nnamespace fakens {\nint Third() { return Hashed(3); }\n}\n'
                         "int Qualified() { return fakens::Hashed(4); }\n",
    "fake/n_member.cpp": '#include "fake/ns.h"\nnamespace fakens {\nint Fourth();\n}\n'
                         "int fakens::Fourth() { return Hashed(5); }\n",
    "fake/n_directive.h": '#pragma once\n#include "fake/ns.h"\nusing namespace fakens;\n',
    "fake/n_directive.cpp": '#include "fake/n_directive.h"\nint Fifth() { return Hashed(6); }\n',
    # These pass.
    "fake/c_ok.cpp": '#include "fake/gadgetfwd.h"\n#ifndef _WIN32\n#include <cstring>\n#endif\n'
                     "#if !defined(_MSC_VER) && __has_include(<cstdlib>)\n#include <cassert>\n#endif\n"
                     "#ifdef FAKE_WITH_MEMO\n#include <memory>\nstd::shared_ptr<int> Memo;\n#endif\n"
                     "struct TFile {\n  void free();\n};\nextern TGadget Shared;\nstatic TGadget* Current;\n"
                     "int Sizes(TFile& f, const char* s) {\n  f.free();\n  assert(s);\n"
                     "  return static_cast<int>(strlen(s));\n}\n",
    "fake/c_guarded.h": "#ifndef FAKE_C_GUARDED_H\n#define FAKE_C_GUARDED_H\n#include <cstdint>\n"
                        "uint32_t Guarded();\n#endif\n",
    "fake/c_guarded.cpp": '#include "fake/c_guarded.h"\nuint32_t Guarded() { return 1; }\n',
    "fake/c_nested.cpp": "#include <memory>\nstruct TOuter {\n  struct TState;\n  std::unique_ptr<TState> F;\n  TOuter();\n};\n"
                         "struct TOuter::TState {\n  int N = 0;\n};\nTOuter::TOuter() : F(std::make_unique<TState>()) {}\n",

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
    "fake/c_strlen.cpp": {"strlen"},
    "fake/c_macro.cpp": {"std::clamp"},
    "fake/c_makeunique.cpp": {"TGadget"},
    "fake/c_static.cpp": {"TGadget"},
    "fake/c_member.h": {"TGadget"},
    "fake/c_win.cpp": {"std::strlen"},
    "fake/c_hasinclude.cpp": {"std::strlen"},
    "fake/c_assert.cpp": {"assert"},
    "fake/c_usingstd.cpp": {"map"},
    "fake/c_ifonly.cpp": {"std::shared_ptr"},
    "fake/t_temporary.cpp": {"TGadget", "Count"},
    "fake/n_bare.cpp": {"Hashed"},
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
