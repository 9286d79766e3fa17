#!/usr/bin/env python3
"""Run by CTest as "headers.alone_blind_spots": the check that compiles files alone
(check_compiles_alone.py) over a small tree made here under --work-dir, a git checkout with a
compile database of unity batches. In each batch a file compiles only after its batch-mate, in
one of the ways a reading of the files cannot see: a dynamic_cast to a class it sees only declared
ahead, an operator< only its batch-mate defines (a std::map of the type), a std::hash<>
specialisation only its batch-mate defines (a std::unordered_set), a "using namespace" of its
batch-mate, a helper named Count in its batch-mate's anonymous namespace. Beside them files that
compile alone. The check must name each planted file when the branch changed it (committed
against the merge base, or in the working tree only), when the checkout is the base itself and
its last commit brought it, when a header it includes changed, and when the fixed sample draws
it; it must pass the files that compile alone, compile no more than it is given, and name the
changed files it leaves for another run.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys

BASE = {
    "lib/shape.h": "#pragma once\nstruct TShape {\n  virtual ~TShape();\n};\nclass TCircle;\n",
    "lib/circle.h": '#pragma once\n#include "lib/shape.h"\nclass TCircle : public TShape {\npublic:\n  int Radius = 1;\n};\n',
    "lib/key.h": "#pragma once\nstruct TKey {\n  int A = 0, B = 0;\n  bool operator==(const TKey&) const = default;\n};\n",
    "lib/shapes.h": "#pragma once\nnamespace shapes {\nint MakeShape(int Kind);\n}\n",
    "lib/plain.h": "#pragma once\nint Plain(int X);\n",
    # The batch-mates: each defines or brings in what the planted file after it leans on.
    "lib/a_circle.cpp": '#include "lib/circle.h"\nTShape::~TShape() = default;\n',
    "lib/b_order.cpp": '#include <map>\n#include "lib/key.h"\n'
                       "bool operator<(const TKey& L, const TKey& R) { return L.A < R.A || (L.A == R.A && L.B < R.B); }\n"
                       "int Ordered() { std::map<TKey, int> m; m[TKey{}] = 1; return m.begin()->second; }\n",
    "lib/c_hash.cpp": '#include <functional>\n#include <unordered_set>\n#include "lib/key.h"\n'
                      "template <> struct std::hash<TKey> {\n"
                      "  size_t operator()(const TKey& K) const { return std::hash<int>()(K.A * 31 + K.B); }\n};\n"
                      "size_t Hashed() { std::unordered_set<TKey> s; s.insert(TKey{}); return s.size(); }\n",
    "lib/d_using.cpp": '#include "lib/shapes.h"\nusing namespace shapes;\nint shapes::MakeShape(int Kind) { return Kind + 1; }\n',
    "lib/e_count.cpp": "#include <vector>\nnamespace {\n"
                       "int Count(const std::vector<int>& V) { return static_cast<int>(V.size()); }\n}\n"
                       "int Counted() { return Count({1, 2, 3}); }\n",
    "lib/plain.cpp": '#include "lib/plain.h"\nint Plain(int X) { return X * 2; }\n',
}

# The files that compile only after their batch-mate (committed on the branch).
PLANTED = {
    "lib/a_uses_circle.cpp": '#include "lib/shape.h"\n'
                             "int RadiusOf(TShape* S) { auto* c = dynamic_cast<TCircle*>(S); return c ? 1 : 0; }\n",
    "lib/b_uses_order.cpp": '#include <map>\n#include "lib/key.h"\n'
                            "int CountKeys() { std::map<TKey, int> m; m[TKey{1, 2}] = 3; return static_cast<int>(m.size()); }\n",
    "lib/c_uses_hash.cpp": '#include <unordered_set>\n#include "lib/key.h"\n'
                           "int Distinct() { std::unordered_set<TKey> s; s.insert(TKey{1, 2}); return static_cast<int>(s.size()); }\n",
    "lib/d_uses_using.cpp": '#include "lib/shapes.h"\nint MakeCircle() { return MakeShape(3); }\n',
    "lib/e_uses_count.cpp": "#include <vector>\nint CountTwice(const std::vector<int>& V) { return 2 * Count(V); }\n",
}
# Files of the same batches that compile alone: changed too, never named.
GOOD = {
    "lib/a_good.cpp": '#include "lib/circle.h"\nint RadiusOk(TShape* S) { auto* c = dynamic_cast<TCircle*>(S); return c ? c->Radius : 0; }\n',
    "lib/d_good.cpp": '#include "lib/shapes.h"\nint MakeSquare() { return shapes::MakeShape(4); }\n',
}
BATCHES = [["lib/a_circle.cpp", "lib/a_uses_circle.cpp", "lib/a_good.cpp"],
           ["lib/b_order.cpp", "lib/b_uses_order.cpp"],
           ["lib/c_hash.cpp", "lib/c_uses_hash.cpp"],
           ["lib/d_using.cpp", "lib/d_uses_using.cpp", "lib/d_good.cpp"],
           ["lib/e_count.cpp", "lib/e_uses_count.cpp"],
           ["lib/plain.cpp"]]


def write(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


def git(root, *args):
    subprocess.run(["git", "-C", root, "-c", "user.name=check", "-c", "user.email=check@localhost",
                    "-c", "commit.gpgsign=false"] + list(args), check=True, capture_output=True)


def make_tree(work, cxx):
    """The checkout with its base and a branch adding the planted files, and its build folder."""
    root = os.path.join(work, "src")
    build = os.path.join(root, "build")
    shutil.rmtree(root, ignore_errors=True)
    write(root, BASE)
    write(root, {".gitignore": "build/\n"})
    git(root, "init", "-q", "-b", "trunk")
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "base")
    git(root, "checkout", "-q", "-b", "branch")
    write(root, PLANTED)
    write(root, GOOD)
    git(root, "add", "-A")
    git(root, "commit", "-q", "-m", "planted")
    unity = os.path.join(build, "Unity")
    os.makedirs(unity)
    db = []
    for n, members in enumerate(BATCHES):
        path = os.path.join(unity, "unity_%d_cxx.cxx" % n)
        with open(path, "w", encoding="utf-8") as f:
            f.write("".join('/* generated */\n#include "%s"\n' % os.path.join(root, m) for m in members))
        db.append({"directory": build, "file": path,
                   "command": "%s -I%s -DPLANTED=1 -O2 -g -fsanitize=address -std=c++20 -Wall -Werror -o %s.o -c %s"
                              % (cxx, root, path, path)})
        # The batch compiles as the unity build compiles it: the planted files are sound there.
        subprocess.run(shlex_split(db[-1]["command"].replace("-fsanitize=address ", "")
                                   .replace(" -o %s.o -c " % path, " -fsyntax-only ")), check=True, cwd=build)
    with open(os.path.join(build, "compile_commands.json"), "w", encoding="utf-8") as f:
        json.dump(db, f)
    return root, os.path.join(build, "compile_commands.json")


def shlex_split(text):
    import shlex
    return shlex.split(text)


def run(check, root, db, cxx, *extra):
    r = subprocess.run([sys.executable, check, "--source-dir", root, "--compile-db", db, "--cxx", cxx,
                        "--base", "origin/trunk|trunk", "--min-files", "3", "--sample", "0"] + list(extra),
                       capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work-dir", required=True)
    ap.add_argument("--check", required=True)
    ap.add_argument("--cxx", required=True)
    a = ap.parse_args()
    shutil.rmtree(a.work_dir, ignore_errors=True)
    failures = []

    def expect(label, result, fails, named=(), not_named=(), words=(), listed=(), not_listed=()):
        rc, out = result
        if fails is not None and (rc != 0) != fails:
            failures.append("%s: should %s:\n%s" % (label, "fail" if fails else "pass", out))
            return
        for f in named:
            if "%s does not compile on its own" % f not in out:
                failures.append("%s: %s not named:\n%s" % (label, f, out))
        for f in not_named:
            if "%s does not compile on its own" % f in out:
                failures.append("%s: %s named, though it compiles alone:\n%s" % (label, f, out))
        for w in words:
            if w not in out:
                failures.append("%s: \"%s\" not said:\n%s" % (label, w, out))
        lines = set(out.splitlines())
        for f in listed:
            if f not in lines:
                failures.append("%s: %s not selected:\n%s" % (label, f, out))
        for f in not_listed:
            if f in lines:
                failures.append("%s: %s selected, though nothing of it changed:\n%s" % (label, f, out))

    try:
        root, db = make_tree(a.work_dir, a.cxx)
        planted, good = sorted(PLANTED), sorted(GOOD)
        # The branch against its merge base: every planted file named, each by one of two shards.
        shards = [run(a.check, root, db, a.cxx, "--shard", str(k), "--shards", "2") for k in (0, 1)]
        both = [o for _, o in shards]
        expect("the branch's changes over two shards", (max(r for r, _ in shards), "".join(both)),
               True, planted, good)
        for f in planted + good:
            if sum(("%s %s\n" % (w, f)) in o for o in both for w in ("ok  ", "FAIL")) != 1:
                failures.append("two shards: %s not compiled by exactly one:\n%s" % (f, "".join(both)))
        # More changed than it may compile: those left are named.
        expect("over the limit", run(a.check, root, db, a.cxx, "--most", "2", "--list"), False,
               words=("5 changed files not compiled this run",))
        # The checkout is the base itself: what its last commit (a merge) brought.
        git(root, "checkout", "-q", "trunk")
        git(root, "merge", "-q", "--no-ff", "-m", "merged", "branch")
        expect("the base after the merge", run(a.check, root, db, a.cxx, "--list"), False,
               words=("the last commit",), listed=planted + good, not_listed=["lib/a_circle.cpp"])
        # Mended in the working tree: the changed files compile alone and the check passes.
        mended = {
            "lib/a_uses_circle.cpp": '#include "lib/circle.h"\n' + PLANTED["lib/a_uses_circle.cpp"],
            "lib/b_uses_order.cpp": PLANTED["lib/b_uses_order.cpp"].replace(
                "int CountKeys", "bool operator<(const TKey& L, const TKey& R);\nint CountKeys"),
            "lib/c_uses_hash.cpp": "#include <functional>\n" + PLANTED["lib/c_uses_hash.cpp"].replace(
                "int Distinct", "template <> struct std::hash<TKey> {\n  size_t operator()(const TKey& K) const;\n};\n"
                "int Distinct"),
            "lib/d_uses_using.cpp": PLANTED["lib/d_uses_using.cpp"].replace("MakeShape(", "shapes::MakeShape("),
            "lib/e_uses_count.cpp": PLANTED["lib/e_uses_count.cpp"].replace("2 * Count(V)",
                                                                              "2 * static_cast<int>(V.size())"),
        }
        write(root, mended)
        expect("mended in the working tree", run(a.check, root, db, a.cxx), False)
        git(root, "add", "-A")
        git(root, "commit", "-q", "-m", "mended")
        # A change not committed, and a new file not yet added: selected.
        git(root, "checkout", "-q", "-b", "open", "trunk")
        git(root, "commit", "-q", "--allow-empty", "-m", "nothing")
        write(root, {"lib/d_good.cpp": PLANTED["lib/d_uses_using.cpp"]})
        expect("a change not committed", run(a.check, root, db, a.cxx, "--list"), False,
               listed=["lib/d_good.cpp"], not_listed=["lib/a_good.cpp"])
        git(root, "checkout", "-q", "--", "lib/d_good.cpp")
        # A changed header: the files including it are compiled, a fault among them named.
        git(root, "checkout", "-q", "-b", "header", "trunk")
        write(root, {"lib/key.h": BASE["lib/key.h"].replace("struct TKey {", "struct TKey {\n  int C = 0;")})
        write(root, {"lib/b_uses_order.cpp": PLANTED["lib/b_uses_order.cpp"]})
        git(root, "commit", "-q", "-am", "header")
        git(root, "checkout", "-q", "-b", "later")
        write(root, {"lib/key.h": BASE["lib/key.h"].replace("struct TKey {", "struct TKey {\n  int D = 0;")})
        git(root, "commit", "-q", "-am", "the header again")
        expect("a header changed", run(a.check, root, db, a.cxx, "--base", "header"), True, ["lib/b_uses_order.cpp"],
               listed=(), not_named=["lib/c_uses_hash.cpp", "lib/b_order.cpp"])
        # No change in a batch (the last commit brought notes only): the fixed sample, the same
        # every run, finds what it draws; without a sample nothing is compiled.
        git(root, "checkout", "-q", "-b", "notes", "header")
        write(root, {"NOTES.txt": "notes\n"})
        git(root, "add", "-A")
        git(root, "commit", "-q", "-m", "notes")
        first = run(a.check, root, db, a.cxx, "--base", "notes", "--sample", "4", "--list")
        again = run(a.check, root, db, a.cxx, "--base", "notes", "--sample", "4", "--list")
        if first != again or first[1].count(".cpp") != 4:
            failures.append("the fixed sample is not the same four files every run:\n%s\n%s" % (first[1], again[1]))
        expect("the whole sample", run(a.check, root, db, a.cxx, "--base", "notes", "--sample", "99"), True,
               ["lib/b_uses_order.cpp"], good)
        expect("no change and no sample", run(a.check, root, db, a.cxx, "--base", "notes"), False)
    finally:
        shutil.rmtree(a.work_dir, ignore_errors=True)
    if failures:
        print("\n\n".join(failures))
        return 1
    print("Each planted file that compiles only in its batch was named, and none that compiles alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
