#!/usr/bin/env python3
"""Run by CTest as "headers.layering". The libraries are listed lowest first in the top
CMakeLists.txt (ORVANTA_LIBRARY_DIRS), and each may use only the ones listed before it, and of
those only the ones it links. This reads the include lines of every source, header and included
fragment of every library folder and fails on one that names a project header of a folder listed
after its own, or one its target does not reach.

The rule is per target, not per folder: a folder may hold several targets (script holds the script
engine and its bindings to the window layers, tools a program per file), and each target's files
may include only headers of its own and of the targets it links directly. A file belongs to the
targets that list it among their sources; a header or fragment that no target lists belongs to the
targets with a source of the same name beside it (grid.h to grid.cpp), else to no target (a header
of its folder). Each target's files are judged against that target, and so is every header of no
target that the target's files reach, through includes of their own, fragments (.inc, .inl,
anything included) among them. A header of no target that no target reaches is judged against the
targets of the nearest folder above it that defines any, and passes when one of them may include
what it includes.

Every project include names its header from the source root ("platform/vcl/forms.h"); a file
belongs to the longest listed folder its path starts with, so script/bindings counts as script and
report/designer/rptdesign as report/designer. An include is resolved as the compiler resolves it:
a quoted one first beside the including file, then from the source root; one in angle brackets
from the source root, where a header that is not there is a standard or Debian header and not
looked at. The include lines are read as the preprocessor reads them (sourcescan.py): continued
lines joined, comments taken out, groups under `#if 0` left out. One written through a macro
(#include NAME) is resolved through every definition the tree gives the macro (a #define in any
file read, or a definition the target's compile options give, from target_compile_definitions or
its linked targets' interface), each judged: a macro the tree defines twice can name two headers.
A macro the tree does not define, as FT_FREETYPE_H, comes from a Debian library's header; an
include through a macro with arguments is refused. The path is then normalised, so
"platform/rtl/../../app/x.h" counts as app. A quoted project include without a folder is refused,
as is one named from its own folder: both hide which library they reach.

Arguments: --source-dir (the root of the tree read), --library-dirs (the folders, lowest first,
joined with "|"), --targets (a file with a line per target,
"name|folder|linked,...|source,...|definition<US>definition...", folder and sources relative to
the root, the definitions as NAME=VALUE joined by the unit separator), --min-files (fewer files
read is taken for a wrong folder list; 100 unless given).
"""

import argparse
import os
import posixpath
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sourcescan  # noqa: E402

SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".inl", ".inc", ".ipp", ".tcc", ".c", ".cc", ".cpp", ".cxx"}
US = "\x1f"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--library-dirs", required=True)
    ap.add_argument("--targets", required=True)
    ap.add_argument("--min-files", type=int, default=100)
    a = ap.parse_args()
    check = Layering(a.source_dir, a.library_dirs.split("|"), a.targets, a.min_files)
    failures = check.run()
    if failures:
        print("Includes against the order of the libraries or the links of their targets:")
        print("\n".join(failures))
        return 1
    print("%d files of %d targets keep the order of the libraries and the links of their targets"
          % (len(check.files), len(check.targets)))
    return 0


class Layering:
    def __init__(self, root, library_dirs, targets_file, min_files):
        self.root = os.path.abspath(root)
        self.dirs = [d for d in library_dirs if d]
        self.min_files = min_files
        self.targets = []
        self.folder_of, self.links_of, self.sources_of, self.defs_of = {}, {}, {}, {}
        self.targets_in, self.listed_by, self.stem_owners = {}, {}, {}
        with open(targets_file, encoding="utf-8") as f:
            for line in f.read().split("\n"):
                parts = (line + "||||").split("|")
                name, folder, links, sources, defs = parts[0], parts[1], parts[2], parts[3], parts[4]
                if not name:
                    continue
                self.targets.append(name)
                self.folder_of[name] = self.owner_of(folder + "/")
                self.links_of[name] = [x for x in links.split(",") if x]
                self.sources_of[name] = [x for x in sources.split(",") if x]
                self.defs_of[name] = [x for x in defs.split(US) if x]
                self.targets_in.setdefault(folder, []).append(name)
                for source in self.sources_of[name]:
                    self.listed_by.setdefault(source, []).append(name)
                    parent, stem = posixpath.dirname(source), _stem(source)
                    self.stem_owners.setdefault(parent + "/" + stem, []).append(name)

    def owner_of(self, path):
        """The longest listed folder that is a prefix of path, or ""."""
        best = ""
        for d in self.dirs:
            if len(d) > len(best) and path.startswith(d + "/"):
                best = d
        return best

    def root_relative(self, path):
        path = posixpath.normpath(path)
        if path == self.root or path.startswith(self.root + "/"):
            return posixpath.relpath(path, self.root)
        return ""

    def run(self):
        files = []
        for d in self.dirs:
            base = os.path.join(self.root, d)
            for dirpath, _, names in os.walk(base):
                for n in names:
                    if os.path.splitext(n)[1] in SUFFIXES:
                        rel = posixpath.relpath(os.path.join(dirpath, n), self.root)
                        if self.owner_of(rel) == d:  # a file of a deeper folder is read there
                            files.append(rel)
        files = sorted(set(files))
        if len(files) < self.min_files:
            return ["Only %d files found under %s: is the folder list right?" % (len(files), self.root)]
        self.files = files

        # Every definition of every object-like macro of the tree, and the macros with arguments.
        self.sources = {}
        self.macros, self.function_macros = {}, set()
        for f in files:
            src = self.source(f)
            for _, name, text in src.directives:
                if name != "define":
                    continue
                d = sourcescan.define_of(text)
                if not d:
                    continue
                if d[2]:
                    self.function_macros.add(d[0])
                else:
                    self.macros.setdefault(d[0], [])
                    if d[1] not in self.macros[d[0]]:
                        self.macros[d[0]].append(d[1])
        self.includes_cache = {}

        self.failures = []
        owned_by = {}
        for f in files:
            for owner in self.owners_of(f):
                owned_by.setdefault(owner, []).append(f)
        reached = set()
        for target in self.targets:
            queue = list(owned_by.get(target, []))
            for source in self.sources_of[target]:
                if os.path.exists(os.path.join(self.root, source)):
                    queue.append(source)
            queue = list(dict.fromkeys(queue))
            seen = set(queue)
            while queue:
                f = queue.pop(0)
                reached.add(f)
                self.failures += self.judge(f, target, seen, queue)

        # Headers of no target that no target reaches: against the targets of the nearest folder
        # that has any; one of them must be able to include what the header includes.
        for f in files:
            if f in reached:
                continue
            d = posixpath.dirname(f)
            candidates = []
            while not candidates and d:
                candidates = self.targets_in.get(d, [])
                d = posixpath.dirname(d)
            if not candidates:
                # No target anywhere above: judged as a file of a target of its folder that
                # links nothing.
                folder = self.owner_of(f)
                name = "<%s>" % folder
                self.folder_of[name], self.links_of[name], self.defs_of[name] = folder, [], []
                candidates = [name]
            best = None
            for target in candidates:
                found = self.judge(f, target, set(), [])
                if best is None or len(found) < len(best):
                    best = found
            self.failures += best
        return list(dict.fromkeys(self.failures))

    def source(self, f):
        if f not in self.sources:
            self.sources[f] = sourcescan.Source(os.path.join(self.root, f))
        return self.sources[f]

    def owners_of(self, f):
        if f in self.listed_by:
            return self.listed_by[f]
        return self.stem_owners.get(posixpath.dirname(f) + "/" + _stem(f), [])

    def includes_of(self, f, target):
        """(written, resolved) of every project include of f, and what is wrong with the include
        lines themselves, as the files of target see them."""
        defs = tuple(self.defs_of.get(target, []))
        key = (f, defs)
        if key in self.includes_cache:
            return self.includes_cache[key]
        macros = {k: list(v) for k, v in self.macros.items()}
        functions = set(self.function_macros)
        for d in defs:
            name, _, value = d.partition("=")
            if "(" in name:
                functions.add(name.split("(")[0])
            else:
                macros.setdefault(name, [])
                if value not in macros[name]:
                    macros[name].append(value)
        includes, problems = [], []
        here = posixpath.dirname(f)
        for _, name, text in self.source(f).directives:
            if name != "include":
                continue
            for named in self.expand(text, macros, functions, f, problems):
                self.resolve(f, here, named, includes, problems)
        self.includes_cache[key] = (includes, problems)
        return includes, problems

    def expand(self, text, macros, functions, f, problems, depth=0):
        """The quoted or angled names an include's text stands for, through macros (every
        definition of each, a few levels at most)."""
        named = sourcescan.include_target(text)
        if named is None:
            return []
        if named[0] != "macro":
            return [named]
        name, has_arguments = named[1], named[2]
        if has_arguments and name in functions:
            problems.append('%s: "#include %s" goes through a macro with arguments, which this check cannot follow'
                            % (f, text.strip()))
            return []
        if name not in macros or depth >= 4:
            return []  # a macro of a Debian library's header
        found = []
        for value in macros[name]:
            found += self.expand(value, macros, functions, f, problems, depth + 1)
        return found

    def resolve(self, f, here, named, includes, problems):
        quoted, written = named[0] == '"', named[1]
        included, beside = "", False
        if quoted and os.path.exists(os.path.join(self.root, here, written)):
            included, beside = self.root_relative(posixpath.join(self.root, here, written)), True
        if not included and (quoted or os.path.exists(os.path.join(self.root, written))):
            included, beside = self.root_relative(posixpath.join(self.root, written)), False
        if not included:
            return  # a standard or Debian header, or a path out of the tree
        if not self.owner_of(included):
            problems.append('%s: "%s" names no library folder' % (f, written))
            return
        if beside and not os.path.exists(os.path.join(self.root, written)):
            problems.append('%s: "%s" is not named from the source root (%s)' % (f, written, included))
        if (written, included) not in includes:
            includes.append((written, included))

    def judge(self, f, target, seen, queue):
        """Every include of f judged against target; follows into the headers of no target in the
        target's folder and those of the target itself (queue)."""
        includes, problems = self.includes_of(f, target)
        failures = list(problems)
        folder = self.folder_of[target]
        rank = self.dirs.index(folder) if folder in self.dirs else -1
        for written, included in includes:
            to = self.owner_of(included)
            to_rank = self.dirs.index(to) if to in self.dirs else -1
            owners = self.owners_of(included)
            if to_rank > rank:
                failures.append('%s: "%s" (%s is listed after %s)' % (f, written, to, folder))
            elif owners:
                if not any(o == target or o in self.links_of[target] for o in owners):
                    failures.append('%s: "%s" (target %s does not link %s)' % (f, written, target, " or ".join(owners)))
            else:
                reached = to == folder or any(self.folder_of.get(link) == to for link in self.links_of[target])
                if not reached:
                    failures.append('%s: "%s" (target %s links no library of %s)' % (f, written, target, to))
            if to == folder and (not owners or target in owners) and included not in seen:
                seen.add(included)
                queue.append(included)
        return failures


def _stem(path):
    return os.path.splitext(posixpath.basename(path))[0]


if __name__ == "__main__":
    sys.exit(main())
