#!/usr/bin/env python3
"""Run by CTest as "headers.alone.<n>": files of the unity batches compile on their own, as the
default build (file by file) and ./run.sh's build compile them.

headers.standalone reads every file for what it uses, but some of what a file leans on in its
batch is beyond a reading: a dynamic_cast to a class the file sees only declared ahead, an
operator< or a std::hash<> specialisation only a batch-mate defines (used where a template is
instantiated), a "using namespace" of a batch-mate, a helper of a common name (Count) in a
batch-mate's anonymous namespace. Only the compiler tells those, and compiling every file alone
costs as much as the build. So this compiles a selection, each file alone with its batch's own
options (include folders, definitions, language level, warnings; no optimisation, debug or
sanitizer options, and nothing written: -fsyntax-only):

  - what changed: the files of the batches that the branch changed against its merge base with
    the first of --base that names a commit (or, where the checkout is that commit itself, what
    its last commit or merge brought), and those changed in the working tree; for a changed
    header, the sources including it directly;
  - a sample drawn with a fixed seed from the files of the batches of --scope (libraries: not the
    files of test programs, benchmarks and fuzz entries), the same every run.

At most --most changed files are compiled (those beyond are named, drawn by the merge base so
that one change gives one selection), then --sample of the rest. Only members of a batch with
others are candidates: a file outside the batches, or alone in its batch, is compiled alone by
the build itself. The shards of one run (--shard of --shards) compute the same selection and
compile every --shards-th file of it from --shard on. --list prints the selection and compiles
nothing.
"""

import argparse
import json
import os
import random
import re
import shlex
import subprocess
import sys

SOURCE_SUFFIXES = (".c", ".cc", ".cpp", ".cxx")
HEADER_SUFFIXES = (".h", ".hh", ".hpp", ".hxx", ".inl", ".inc")
# Options of the batch's command kept for the file: what decides whether it compiles.
KEEP = re.compile(r"^-(I|D|U|std=|W(?!error)|f(?!sanitize|profile|coverage|debug|pch))")
_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"]+)"', re.M)


def batches(compile_db, source_dir, build_dir):
    """[(member path relative to the source folder, [options])] of every member of a unity batch
    holding more than one file, in the database's order (the files the build generates left
    out)."""
    with open(compile_db, encoding="utf-8") as f:
        db = json.load(f)
    found = []
    for entry in db:
        path = entry.get("file", "")
        if not re.search(r"/Unity/unity_[^/]*\.c[a-z]*$", path):
            continue
        args = shlex.split(entry["command"]) if "command" in entry else list(entry.get("arguments", []))
        options, k = [], 1
        while k < len(args):
            a = args[k]
            if a in ("-I", "-isystem", "-iquote") and k + 1 < len(args):
                options += [a, args[k + 1]]
                k += 2
                continue
            if KEEP.match(a):
                options.append(a)
            k += 1
        directory = entry.get("directory", build_dir)
        with open(os.path.join(directory, path), encoding="utf-8") as f:
            members = re.findall(r'^#include "([^"]+)"', f.read(), re.M)
        if len(members) < 2:
            continue
        for m in members:
            m = os.path.normpath(os.path.join(directory, m))
            rel = os.path.relpath(m, source_dir)
            generated = not os.path.relpath(m, build_dir).startswith("..")
            if not rel.startswith("..") and not generated and rel.endswith(SOURCE_SUFFIXES):
                found.append((rel, options))
    return found


def git(source_dir, *args):
    r = subprocess.run(["git", "-C", source_dir] + list(args), capture_output=True, text=True)
    return r.stdout.strip() if r.returncode == 0 else None


def changed_files(source_dir, bases):
    """(the files the branch and working tree changed, relative to the source folder, what they
    were measured against)."""
    top = git(source_dir, "rev-parse", "--show-toplevel")
    if top is None:
        return [], "no git checkout: only the sample"
    prefix = os.path.relpath(os.path.realpath(source_dir), os.path.realpath(top))
    head = git(source_dir, "rev-parse", "HEAD")
    since, against = None, None
    for base in bases:
        commit = git(source_dir, "rev-parse", "--verify", "--quiet", base + "^{commit}")
        if not commit:
            continue
        merge_base = git(source_dir, "merge-base", "HEAD", commit)
        if merge_base and merge_base != head:
            since, against = merge_base, "the merge base with " + base
        elif merge_base:
            parent = git(source_dir, "rev-parse", "--verify", "--quiet", "HEAD^1")
            since, against = parent, "the last commit (the checkout is " + base + ")"
        break
    names = []
    if since:
        names += (git(source_dir, "diff", "--name-only", "--no-renames", since, "HEAD") or "").splitlines()
    else:
        against = "no base among %s: only the working tree" % ", ".join(bases)
    names += (git(source_dir, "diff", "--name-only", "--no-renames", "HEAD") or "").splitlines()
    names += (git(source_dir, "ls-files", "--others", "--exclude-standard") or "").splitlines()
    out = []
    for n in names:
        rel = os.path.normpath(os.path.relpath(os.path.join(top, n), os.path.join(top, prefix)))
        if not rel.startswith("..") and os.path.isfile(os.path.join(source_dir, rel)):
            out.append(rel)
    return sorted(set(out)), "%s (%s)" % (against, (since or "")[:12])


def includers(source_dir, candidates, headers):
    """The candidates that include one of headers directly (by its path from the source folder,
    or by its name beside them)."""
    wanted = set(headers)
    found = []
    for c in candidates:
        try:
            with open(os.path.join(source_dir, c), encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        here = os.path.dirname(c)
        for name in _INCLUDE.findall(text):
            if name in wanted or os.path.normpath(os.path.join(here, name)) in wanted:
                found.append(c)
                break
    return found


def select(source_dir, members, changed, scope, most, sample, seed, key):
    """(the files to compile in order, the changed ones left out)."""
    candidates = sorted(members)
    changed_set = set(changed)
    direct = [c for c in candidates if c in changed_set]
    headers = [c for c in changed if c.endswith(HEADER_SUFFIXES)]
    through = [c for c in includers(source_dir, candidates, headers) if c not in changed_set] if headers else []
    pool = direct + through
    chosen = pool
    left = []
    if len(pool) > most:
        rng = random.Random(key)
        # The files changed themselves first, then those including a changed header.
        chosen = rng.sample(direct, min(len(direct), most))
        rest = most - len(chosen)
        if rest > 0:
            chosen += rng.sample(through, min(len(through), rest))
        left = sorted(set(pool) - set(chosen))
    in_scope = [c for c in candidates if scope == "all" or not re.match(r"^(tests|bench|fuzz)/", c)]
    others = [c for c in in_scope if c not in set(chosen)]
    drawn = random.Random(seed).sample(others, min(sample, len(others)))
    return chosen + sorted(drawn), left



def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--compile-db", required=True)
    ap.add_argument("--cxx", default="c++")
    ap.add_argument("--base", default="origin/main|main", help="refs whose merge base tells what changed, joined by |")
    ap.add_argument("--scope", default="libraries")
    ap.add_argument("--most", type=int, default=12, help="changed files compiled at most")
    ap.add_argument("--sample", type=int, default=4, help="files of the fixed sample")
    ap.add_argument("--seed", type=int, default=126)
    ap.add_argument("--shard", type=int, default=0)
    ap.add_argument("--shards", type=int, default=1)
    ap.add_argument("--min-files", type=int, default=100)
    ap.add_argument("--list", action="store_true")
    a = ap.parse_args()
    source_dir = os.path.abspath(a.source_dir)
    build_dir = os.path.dirname(os.path.abspath(a.compile_db))
    options = {}
    for rel, opts in batches(a.compile_db, source_dir, build_dir):
        options.setdefault(rel, opts)
    if len(options) < a.min_files:
        print("Only %d files of unity batches in %s: is it a unity build's database?" % (len(options), a.compile_db))
        return 1
    changed, against = changed_files(source_dir, [b for b in a.base.split("|") if b])
    chosen, left = select(source_dir, options, changed, a.scope, a.most, a.sample, a.seed, against)
    mine = chosen[a.shard::a.shards]
    print("What changed, against %s: %d files, %d of them in unity batches" %
          (against, len(changed), len([c for c in changed if c in options])))
    if left:
        print("%d changed files not compiled this run (over --most %d): %s" % (len(left), a.most, " ".join(left)))
    if a.list:
        print("\n".join(chosen))
        return 0
    failures = []
    for rel in mine:
        r = subprocess.run([a.cxx] + options[rel] + ["-fsyntax-only", os.path.join(source_dir, rel)],
                           capture_output=True, text=True, errors="replace", cwd=build_dir)
        print("%s %s" % ("FAIL" if r.returncode else "ok  ", rel), flush=True)
        if r.returncode:
            errors = [l for l in r.stderr.splitlines() if " error: " in l] or r.stderr.splitlines()
            shown = [l if len(l) <= 300 else l[:300] + "..." for l in errors[:4]]
            failures.append("%s does not compile on its own:\n  %s" % (rel, "\n  ".join(shown)))
    if failures:
        print("\nFiles that compile only in their unity batch (each leans on what a batch-mate defines, "
              "includes or brings into scope: include or declare it in the file itself):")
        print("\n".join(failures))
        return 1
    print("%d of %d selected files compile on their own (shard %d of %d)" % (len(mine), len(chosen), a.shard, a.shards))
    return 0


if __name__ == "__main__":
    sys.exit(main())
