#!/usr/bin/env python3
"""Run by CTest as "headers.standalone": every file includes what it uses, so that it compiles on
its own (as the default build, file by file, compiles it) and keeps compiling when a header it
reaches through others changes. A unity build does not show a file that leans on what only its
batch-mates included, and compiling each file alone costs as much as the build; this reads every
file instead (sourcescan.py reads them as the preprocessor does) and holds two rules:

1. The standard library, by name. A file that writes std::NAME, one of C's fixed-width integer
   types, a call of one of C's functions without std:: (strlen(), when neither the file nor the
   project declares a function of that name), assert(, or, after "using namespace std;", a
   standard name bare before < or ( (map<int, int>), includes a standard header that opens a
   declaration of NAME: one the name's entry in stdnames.py lists, named by the file itself or
   opened by a standard header the file names (the compiler is asked what each opens, so a name
   the library reaches through another of its headers today counts; reaching it through a
   project header does not). A source may also take it from its own header (x.cpp from x.h, when
   it includes x.h). The bodies of the file's macros count as its code. An include counts only
   for the code under the same conditions as it, as they fall on Linux: one under #ifdef _WIN32
   or __has_include(<windows.h>) serves nothing, one under #if HAVE_X only the code under that
   #if (sourcescan.py). A name missing from the table is reported, so the table grows with the
   code.

2. The project's own names, by what a file sees alone. Every name declared by a file of the
   checked folders (a namespace-scope or class-scope declaration: types, functions, members,
   enumerators, variables, macros) that a file uses must be declared by the file itself or named
   somewhere in what it includes, followed through every project header and every system header
   it reaches, as the compiler would open them. A file that uses TWidget, or calls ->Resize() on a
   type only declared ahead, or calls a batch-mate's helper, while nothing it includes names them,
   or makes an object of a class it sees only declared ahead (new, std::make_unique, a variable or
   member of the class itself, a base, a temporary: "TStringList().Count()"), would not compile
   alone. So would a file that writes bare a name declared only in a named namespace, from
   outside that namespace, when nothing it sees brings the name into scope: a using declaration
   ("using iemedia::PictureHash;") in a batch-mate serves the batch, not the file alone. The rule is generous where names are common (a member name any
   reachable class declares satisfies every use of it), so it sees what compiling alone sees for
   the names the project makes distinctive, and no more.

Arguments: --source-dir, --library-dirs (joined with "|"), --scope (libraries, or all: the test
programs', benchmarks' and fuzz entries' files too), --system-dirs (the compiler's own include
folders, joined with "|"), --compile-db (the build's compile_commands.json, whose include folders
outside the tree are the Debian libraries'), --cxx (the compiler, asked which files a standard
header opens), --min-files (fewer files read is taken for a wrong
folder list; 100 unless given).
"""

import argparse
import os
import posixpath
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sourcescan  # noqa: E402
import stdnames  # noqa: E402

SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".inl", ".inc", ".ipp", ".tcc", ".c", ".cc", ".cpp", ".cxx"}
HEADER_SUFFIXES = {".h", ".hh", ".hpp", ".hxx"}
SOURCE_SUFFIXES = {".c", ".cc", ".cpp", ".cxx"}
# Keywords a declared name may follow (a type of its own, or its qualifiers).
TYPE_WORDS = frozenset("int char bool void auto double float long short unsigned signed wchar_t char8_t "
                       "char16_t char32_t const volatile".split())
NOT_BEFORE_DECLARATION = frozenset("return case goto throw new delete else do sizeof co_return co_yield co_await "
                                   "typeid alignof decltype using operator".split())
_ID = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")
# A name in capitals with an underscore called with arguments is taken for a macro (TEST_F,
# ORV_CLASS), whether the project or a library defines it; so are GoogleTest's TEST and Google
# Benchmark's BENCHMARK.
_MACRO_NAME = re.compile(r"[A-Z][A-Z0-9]*_[A-Z0-9_]*$|TEST$|BENCHMARK$")
_SYSTEM_INCLUDE = re.compile(r'^[ \t]*#[ \t]*include(_next)?[ \t]*([<"])([^>"]+)[>"]', re.M)
_SYSTEM_DEFINE = re.compile(r'^[ \t]*#[ \t]*define[ \t]+([A-Za-z_][A-Za-z0-9_]*)[ \t]+([<"][^>"\n]+[>"])', re.M)
_SYSTEM_MACRO_INCLUDE = re.compile(r"^[ \t]*#[ \t]*include[ \t]+([A-Za-z_][A-Za-z0-9_]*)", re.M)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--library-dirs", required=True)
    ap.add_argument("--scope", default="libraries")
    ap.add_argument("--system-dirs", default="")
    ap.add_argument("--compile-db", default="")
    ap.add_argument("--cxx", default="")
    ap.add_argument("--min-files", type=int, default=100)
    a = ap.parse_args()
    system_dirs = [d for d in a.system_dirs.split("|") if d]
    if a.compile_db:
        system_dirs += outside_dirs(a.compile_db, a.source_dir)
    check = Includes(a.source_dir, [d for d in a.library_dirs.split("|") if d], a.scope,
                     list(dict.fromkeys(system_dirs)), a.cxx or None)
    if len(check.files) < a.min_files:
        print("Only %d files found under %s: is the folder list right?" % (len(check.files), a.source_dir))
        return 1
    failures = check.run()
    if failures:
        print("Files that do not include what they use (each would not compile on its own, or compiles "
              "only while another header keeps including what it needs):")
        print("\n".join(failures))
        return 1
    print("%d files include what they use: %d standard names and %d of the project's own names checked"
          % (len(check.files), check.std_checked, check.names_checked))
    return 0


def outside_dirs(compile_db, source_dir):
    """The include folders of the build's compile commands outside the source and build trees
    (the Debian libraries' own), in the order first met."""
    import json
    import shlex
    inside = (os.path.abspath(source_dir) + "/", os.path.dirname(os.path.abspath(compile_db)) + "/")
    found = []
    with open(compile_db, encoding="utf-8") as f:
        for entry in json.load(f):
            args = shlex.split(entry.get("command", ""))
            for k, arg in enumerate(args):
                d = None
                if arg in ("-I", "-isystem") and k + 1 < len(args):
                    d = args[k + 1]
                elif arg.startswith("-I") and len(arg) > 2:
                    d = arg[2:]
                elif arg.startswith("-isystem") and len(arg) > 8:
                    d = arg[8:]
                if d and not (d + "/").startswith(inside) and d not in found:
                    found.append(os.path.normpath(d))
    return found


class Declarations:
    """What a file declares: `scope` the names declared at namespace, class or enum scope (what
    other files can use), `all` those and every local, parameter and binding."""

    def __init__(self, tokens, function_macros=frozenset()):
        self.scope, self.all = set(), set()
        # Names used on a dependent type (a member reached through a template parameter) are
        # looked up only when the template is used: their positions, not judged here.
        self.dependent = set()
        # The arguments of macros with arguments may be pasted into names or declare them
        # (ORV_ENUM's enumerators, TEST_F's names): taken as the file's own, not judged as uses.
        self.macro_arguments = set()
        self.proper = set()       # the names declared by the file's own syntax, not a macro's
        self.types = set()        # the names declared as types (class, struct, enum, alias)
        self.defined = set()      # classes defined here (with their body)
        self.scope_types = {}     # name -> the class a scope-level variable or function is declared with
        self.local_types = {}     # the same for locals and parameters
        self.complete = []        # (position, class) where a class is needed whole
        self.reached = []         # (position, name) of a variable or call followed by -> or .
        self.temporaries = []     # (position, name) of a name followed by ( or { in code: a class's temporary
        # Namespaces: the paths of the named namespaces each name is declared in at namespace
        # scope (() for the global one), the names declared in a class, the namespaces a using
        # directive opens and the names a using declaration brings in, and for each unqualified
        # use the namespace it stands in with the namespaces its function's qualified name opens
        # ("void iemedia::TReader::Open() {" looks names up in iemedia too).
        self.ns_decls = {}
        self.member_decls = set()
        self.using_directives = set()
        self.using_declarations = set()
        self.context = {}
        scopes = []      # per open brace: a namespace's name ("" unnamed), a function's qualifiers, or None
        stack = []       # brace kinds: namespace, class, enum, block
        parens = [0]     # parenthesis depth within each brace level
        head = []        # the tokens of the statement so far at this level
        binding = []     # brackets of structured bindings
        declaring = None  # (braces, parentheses) of the statement's last declared name
        inits = []       # the declaring state before each brace initialiser open
        templates = []   # brace levels opened by a template's definition
        closed = None    # the kind of the brace just closed
        macro_end = -1   # the last token of a macro invocation's arguments
        last_declared = -1
        n = len(tokens)
        for i, (_, kind, text) in enumerate(tokens):
            if i <= macro_end:
                if kind == "id":
                    self.all.add(text)
                    self.macro_arguments.add(i)
                    if all(k not in ("block", "init") for k in stack):
                        self.scope.add(text)
                continue
            if kind == "id" and (text in function_macros or _MACRO_NAME.match(text)) and i + 1 < n and \
                    tokens[i + 1][2] == "(":
                depth, j = 0, i + 1
                while j < n:
                    depth += {"(": 1, ")": -1}.get(tokens[j][2], 0)
                    if depth == 0:
                        break
                    j += 1
                macro_end = j
                head.append(text)
                continue
            if kind == "punct":
                if text == "{":
                    if (last_declared == i - 1 and self._opens(head) == "block") or \
                            (i and tokens[i - 1][2] == "=" and declaring is not None):
                        stack.append("init")
                        inits.append(declaring)
                        scopes.append(None)
                    else:
                        opened = self._opens(head) if parens[-1] == 0 else "block"
                        scopes.append(self._scope_of(opened, head, stack))
                        stack.append(opened)
                        if "template" in head:
                            templates.append(len(stack))
                        declaring = None
                    parens.append(0)
                    head = []
                    closed = None
                    continue
                if text == "}":
                    closed = None
                    if stack:
                        closed = stack.pop()
                        scopes.pop()
                        parens.pop()
                        if templates and templates[-1] > len(stack):
                            templates.pop()
                    if closed == "init":
                        declaring = inits.pop() if inits else None
                        continue
                    head = []
                    declaring = None
                    continue
                if text == ";" and parens[-1] == 0:
                    head = []
                    declaring = None
                    continue
                if text == "(":
                    parens[-1] += 1
                elif text == ")":
                    parens[-1] = max(0, parens[-1] - 1)
                elif text == "[":
                    prev = tokens[i - 1][2] if i else ""
                    before = tokens[i - 2][2] if i > 1 else ""
                    binding.append(prev == "auto" or (prev in ("&", "&&") and before == "auto"))
                elif text == "]":
                    if binding:
                        binding.pop()
                elif text in ("->", ".") and i and tokens[i - 1][2] == ")" and not templates:
                    # A call's result reached: the function named before the parenthesis.
                    depth, j = 0, i - 1
                    while j >= 0:
                        depth += {")": 1, "(": -1}.get(tokens[j][2], 0)
                        if depth == 0:
                            break
                        j -= 1
                    if j > 0 and tokens[j - 1][1] == "id" and tokens[j - 1][2] not in sourcescan.KEYWORDS:
                        self.reached.append((j - 1, tokens[j - 1][2]))
                head.append(text)
                continue
            head.append(text)
            if text == "using" and kind == "id":
                self._using(tokens, i)
            if kind != "id" or text in sourcescan.KEYWORDS:
                continue
            prev = tokens[i - 1] if i else (0, "", "")
            if prev[2] not in ("::", ".", "->"):
                self.context[i] = self._scope_context(scopes)
            nxt = tokens[i + 1][2] if i + 1 < n else ""
            if templates and prev[2] in (".", "->"):
                self.dependent.add(i)
            after_class = closed in ("class", "enum") and prev[2] == "}"
            closed = None
            declared = False
            if prev[2] in ("class", "struct", "union", "enum", "namespace", "typename", "concept") and nxt != "::":
                declared = True
            elif prev[2] == "using" and nxt == "=":
                declared = True
            elif stack and stack[-1] == "enum" and prev[2] in ("{", ",") and nxt in (",", "=", "}"):
                declared = True
            elif binding and binding[-1] and prev[2] in ("[", ","):
                declared = True
            elif declaring == (len(stack), parens[-1]) and nxt in (",", ";", "=", "[", ":", "{") and \
                    self._after_comma(tokens, i):
                declared = True  # the next name of "int Left, Top;"
            elif nxt == ">" and (prev[1] == "id" and (prev[2] not in sourcescan.KEYWORDS or prev[2] in TYPE_WORDS)) \
                    and i > 1 and tokens[i - 2][2] in ("<", ","):
                declared = True  # a template's parameter: "template <TIEPixelFormat PF>"
            elif after_class and nxt in ("(", "=", ";", ",", "[", "{"):
                declared = True  # "struct { ... } depth(1);"
            elif nxt in ("(", "=", ";", ",", "[", "{", ")", ":") and (
                    (prev[1] == "id" and prev[2] not in NOT_BEFORE_DECLARATION and
                     (prev[2] not in sourcescan.KEYWORDS or prev[2] in TYPE_WORDS)) or prev[2] == ">"):
                declared = True
            elif prev[2] in ("*", "&", "&&") and nxt in ("(", "=", ";", ",", "[", "{", ")", ":"):
                # "TFoo* p = ...", "TFoo& Get();"; in a function's body "a && f(x)" and
                # "a * f(x)" are expressions.
                declared = nxt != "(" or all(k not in ("block", "init") for k in stack)
            if prev[2] == "::" and nxt in ("{", ":", "final") and i > 2 and \
                    tokens[i - 3][2] in ("class", "struct", "union"):
                self.proper.add(text)  # a nested class defined outside its owner: "struct TA::TState {"
                self.defined.add(text)
            if declared:
                declaring = (len(stack), parens[-1])
                last_declared = i
                self.all.add(text)
                self.proper.add(text)
                if prev[2] in ("class", "struct", "union", "enum") or (prev[2] == "using" and nxt == "="):
                    self.types.add(text)
                at_scope = parens[-1] == 0 and all(k not in ("block", "init") for k in stack)
                if at_scope:
                    self.scope.add(text)
                    if all(k in ("namespace", "enum") for k in stack):
                        path = self._scope_context(scopes)[0]
                        self.ns_decls.setdefault(text, set()).add(path)
                    else:
                        self.member_decls.add(text)
                if prev[2] in ("class", "struct", "union") and nxt in ("{", ":", "final") and \
                        not (i > 1 and tokens[i - 2][2] == "enum"):
                    self.defined.add(text)
                # The type a variable or function is declared with ("TFoo* Get()", "TFoo& f",
                # "TBar b"): a plain class name before the name and its * or &.
                j = i - 1
                while j >= 0 and tokens[j][2] in ("*", "&", "&&", "const"):
                    j -= 1
                if j >= 0 and tokens[j][1] == "id" and tokens[j][2] not in sourcescan.KEYWORDS and \
                        (j == 0 or tokens[j - 1][2] != "::") and prev[2] not in ("class", "struct", "union", "enum"):
                    typed = self.scope_types if at_scope else self.local_types
                    if typed.get(text, tokens[j][2]) != tokens[j][2]:
                        typed[text] = None  # declared with two types: not followed
                    else:
                        typed[text] = tokens[j][2]
                    # An object of the class itself ("static TList g;", a member "TList Items;"),
                    # not a pointer or reference to one, nor one declared extern: needs it whole.
                    if nxt in (";", "{", "=", "[") and parens[-1] == 0 and \
                            all(t[2] == "const" for t in tokens[j + 1:i]) and \
                            not {"extern", "typedef", "friend", "using"} & set(head):
                        self.complete.append((j, tokens[j][2]))
            self._complete_use(tokens, i, text, prev[2], nxt, templates,
                               any(k in ("block", "init") for k in stack))

    @staticmethod
    def _scope_of(opened, head, stack):
        """What a brace opens for name lookup: a namespace's name, the qualifiers of a function
        defined outside its namespace or class, or nothing."""
        if opened == "namespace":
            if "namespace" not in head:
                return None  # extern "C" {
            after = head[head.index("namespace") + 1:]
            return "::".join(t for t in after if t not in ("::", "inline") and t[:1].isalpha() or t[:1] == "_")
        if opened == "block" and all(k in ("namespace", "class") for k in stack) and "(" in head:
            before = head[:head.index("(")]
            quals = [before[k - 1] for k in range(1, len(before)) if before[k] == "::" and before[k - 1] != ">"]
            return tuple(quals) if quals else None
        return None

    @staticmethod
    def _scope_context(scopes):
        """(the path of named namespaces around, the qualifiers of the functions around)."""
        path, quals = [], []
        for sc in scopes:
            if isinstance(sc, str):
                path += [n for n in sc.split("::") if n]
            elif isinstance(sc, tuple):
                quals += sc
        return tuple(path), tuple(quals)

    def _using(self, tokens, i):
        """Records "using namespace A::B;" and "using A::B::name;" (not "using name = ...")."""
        j, words = i + 1, []
        while j < len(tokens) and tokens[j][2] not in (";", "=", "{", "(") and j - i < 16:
            words.append(tokens[j][2])
            j += 1
        if j >= len(tokens) or tokens[j][2] != ";" or not words:
            return
        if words[0] == "namespace":
            self.using_directives.add("::".join(w for w in words[1:] if w != "::"))
        elif "::" in words and words[-1] != "::":
            self.using_declarations.add(words[-1])

    def _complete_use(self, tokens, i, text, prev, nxt, templates, in_code):
        """Records where the file needs a class whole: made with new, make_unique or make_shared,
        measured with sizeof, derived from, named with :: before a member, or reached with -> or .
        through a variable or a function's result. (Objects declared of the class are recorded
        where they are declared.)"""
        if prev == "new" or (prev == "(" and i > 1 and tokens[i - 2][2] == "sizeof") or \
                (prev == "<" and i > 1 and tokens[i - 2][2] in ("make_unique", "make_shared", "allocate_shared",
                                                               "make_unique_for_overwrite")) or \
                (prev in ("public", "protected", "private", "virtual", ":", ",") and nxt in ("{", ",") and
                 self._in_bases(tokens, i)):
            self.complete.append((i, text))
        elif nxt == "::" and prev != "::" and i + 2 < len(tokens) and tokens[i + 2][1] == "id":
            self.complete.append((i, text))
        elif nxt in ("(", "{") and prev not in ("::", ".", "->", "~", "class", "struct", "union", "enum", "friend",
                                                "operator", "typename") and in_code:
            # A temporary made or a value converted: "TStringList().Count()", "TRect{0, 0, 1, 1}"
            # (judged only for names that are nothing but a class of the project).
            self.temporaries.append((i, text))
        if i + 1 < len(tokens) and nxt in ("->", ".") and prev not in (".", "->", "::") and not templates:
            self.reached.append((i, text))

    @staticmethod
    def _in_bases(tokens, i):
        """Whether the name at i stands in a class's list of bases ("class A : B, C {")."""
        j = i - 1
        while j >= 0 and tokens[j][2] not in (";", "{", "}"):
            if tokens[j][2] in ("class", "struct"):
                return True
            j -= 1
        return False

    @staticmethod
    def _after_comma(tokens, i):
        j = i - 1
        while j >= 0 and tokens[j][2] in ("*", "&", "&&"):
            j -= 1
        return j >= 0 and tokens[j][2] == ","

    @staticmethod
    def _opens(head):
        if "namespace" in head:
            return "namespace"
        if "enum" in head:
            return "enum"
        if head[:1] == ["extern"] and len(head) == 2:
            return "namespace"  # extern "C" {
        if any(w in head for w in ("class", "struct", "union")) and "(" not in head and "=" not in head:
            return "class"
        return "block"


class Includes:
    def __init__(self, root, library_dirs, scope, system_dirs, cxx=None):
        self.root = os.path.abspath(root)
        self.system_dirs = system_dirs
        self.cxx = cxx
        self.opened = {}
        dirs = list(library_dirs)
        if scope == "all":
            dirs += ["tests", "bench", "fuzz"]
        files = []
        for d in dirs:
            for dirpath, _, names in os.walk(os.path.join(self.root, d)):
                for name in names:
                    if os.path.splitext(name)[1] in SUFFIXES:
                        files.append(posixpath.relpath(os.path.join(dirpath, name), self.root))
        self.files = sorted(set(files))
        self.std_checked = self.names_checked = 0

    def run(self):
        self.sources = {f: sourcescan.Source(os.path.join(self.root, f), has_include=self.has_include)
                        for f in self.files}
        function_macros = set()
        for s in self.sources.values():
            for _, name, text in s.directives:
                d = sourcescan.define_of(text) if name == "define" else None
                if d and d[2]:
                    function_macros.add(d[0])
        # What each file declares, and the names any file declares for others to use.
        self.function_macros = function_macros
        self.decls = {}
        self.macros = {}
        declared_anywhere = {}
        for f in self.files:
            self.declare(f)
            for _, name, text in self.sources[f].directives:
                d = sourcescan.define_of(text) if name == "define" else None
                if d and not d[2]:
                    self.macros.setdefault(d[0], []).append(d[1])
        for f in self.files:
            for name in self.decls[f].scope:
                declared_anywhere.setdefault(name, set()).add(f)
        self.declared_anywhere = declared_anywhere
        self.defined_anywhere = {}
        for f, d in self.decls.items():
            for name in d.defined:
                self.defined_anywhere.setdefault(name, set()).add(f)
        # Names some file declares as something other than a type (a function, a variable, a
        # member): "Count(" may call one of those, so only a name that is nothing but a class
        # is taken for a temporary of it.
        self.not_only_types = set()
        for d in self.decls.values():
            self.not_only_types |= (d.scope & d.proper) - d.types
        self.namespaced = self._namespaced()
        # Where each of those names is named: the project's files by their tokens (and the words of
        # their directives, which may declare names when a macro is used, but not a type's name),
        # system headers by their words.
        types = set()
        for d in self.decls.values():
            types |= d.types
        self.mentions = {}
        for f, s in self.sources.items():
            words = {t[2] for t in s.tokens if t[1] == "id"}
            for _, _, text in s.directives:
                words.update(w for w in _ID.findall(text) if w not in types)
            for w in words:
                if w in declared_anywhere:
                    self.mentions.setdefault(w, set()).add(f)
        self.system = {}       # system header -> (its words among the declared, its includes)
        self.system_macros = {}
        self.closures = {}
        failures = []
        for f in self.files:
            if os.path.splitext(f)[1] not in HEADER_SUFFIXES | SOURCE_SUFFIXES:
                continue  # a fragment is read as part of the files that include it
            failures += self.check_std(f)
            failures += self.check_names(f)
        return failures

    def declare(self, f, text=None):
        """Reads f (or Text as f) and what it declares."""
        if text is not None:
            self.sources[f] = sourcescan.Source(os.path.join(self.root, f), text, self.has_include)
            self.closures = {}
        d = self.decls[f] = Declarations(self.sources[f].tokens, self.function_macros)
        for _, name, text in self.sources[f].directives:
            m = sourcescan.define_of(text) if name == "define" else None
            if m:
                d.scope.add(m[0])
                d.all.add(m[0])
                # A macro's expansion may declare the names it holds (X-macro lists).
                d.all.update(_ID.findall(m[1]))

    # ---- the standard library ----

    def direct_std(self, f):
        """The standard headers f names itself: {header: [the conditional groups of each
        include of it, as they fall on Linux]} (sourcescan.Source.directive_groups)."""
        found = {}
        s = self.sources[f]
        for (_, name, text), groups in zip(s.directives, s.directive_groups):
            if name == "include":
                named = sourcescan.include_target(text)
                if named and named[0] == "<":
                    found.setdefault(named[1], []).append(groups)
        return found

    def opened_by(self, header):
        """The files the compiler opens for "#include <header>" alone: asked of the compiler
        itself (what it opens depends on the conditions in the library's headers), else read."""
        if header in self.opened:
            return self.opened[header]
        found = set()
        if self.cxx:
            run = subprocess.run([self.cxx, "-std=c++20", "-M", "-x", "c++", "-"], input="#include <%s>\n" % header,
                                 capture_output=True, text=True)
            if run.returncode == 0:
                for word in run.stdout.replace("\\\n", " ").split()[1:]:
                    if word.startswith("/"):
                        found.add(os.path.normpath(word))
        else:
            todo = [p for p in [self.find_system(header, None)] if p]
            while todo:
                p = todo.pop()
                if p not in found:
                    found.add(p)
                    todo += self.read_system(p)[1]
        self.opened[header] = found
        return found

    def has_include(self, name, angled):
        """__has_include on Linux: whether the system's include folders (or, for a quoted name,
        the tree) hold the header."""
        if not angled and os.path.isfile(os.path.join(self.root, name)):
            return True
        return self.find_system(name, None) is not None

    def own_header(self, f):
        """x.h beside x.cpp when x.cpp includes it, else None."""
        stem, ext = os.path.splitext(f)
        if ext not in SOURCE_SUFFIXES:
            return None
        for suffix in HEADER_SUFFIXES:
            h = stem + suffix
            if h in self.sources and h in self.project_includes(f):
                return h
        return None

    def std_uses(self, f):
        """The standard names f uses: {name: (line, groups, as written)}, from its code and the
        bodies of its macros. A name counts as written std::NAME, as one of C's integer types, as
        a call of one of C's functions or assert that neither f nor the project declares, or,
        after "using namespace std;", as a standard name written bare before < or (."""
        src = self.sources[f]
        decls = self.decls[f]
        using_std = any(src.tokens[i][2] == "using" and src.tokens[i + 1][2] == "namespace" and
                        src.tokens[i + 2][2] == "std" and src.tokens[i + 3][2] == ";"
                        for i in range(len(src.tokens) - 3))
        used = {}
        pieces = [(src.tokens, src.token_groups)]
        for (line, name, text), groups in zip(src.directives, src.directive_groups):
            d = sourcescan.define_of(text) if name == "define" else None
            if d and d[1]:
                body = sourcescan.Source(f, d[1])
                pieces.append(([(line, k, t) for _, k, t in body.tokens], [groups] * len(body.tokens)))
        for tokens, groups in pieces:
            for i, (line, kind, text) in enumerate(tokens):
                if kind != "id":
                    continue
                prev = tokens[i - 1][2] if i else ""
                nxt = tokens[i + 1][2] if i + 1 < len(tokens) else ""
                if text == "std" and nxt == "::" and i + 2 < len(tokens) and tokens[i + 2][1] == "id":
                    if prev in (".", "->"):
                        continue
                    used.setdefault(tokens[i + 2][2], (line, groups[i], "std::" + tokens[i + 2][2]))
                elif prev in ("::", ".", "->"):
                    continue
                elif text in stdnames.UNQUALIFIED:
                    used.setdefault(text, (line, groups[i], text))
                elif nxt == "(" and text in stdnames.C_CALLS and text not in decls.all and \
                        text not in self.declared_anywhere:
                    used.setdefault(text, (line, groups[i], text))
                elif using_std and nxt in ("<", "(") and text in stdnames.HEADERS and text not in decls.all and \
                        text not in self.declared_anywhere and text not in sourcescan.KEYWORDS:
                    used.setdefault(text, (line, groups[i], text + " (through using namespace std)"))
        return used

    def check_std(self, f):
        used = self.std_uses(f)
        if not used:
            return []
        # The standard headers f names itself, and those its own header names outside any
        # condition; each with the files the compiler opens for it.
        direct = self.direct_std(f)
        own = self.own_header(f)
        if own:
            for h, groups in self.direct_std(own).items():
                if () in groups:
                    direct.setdefault(h, []).append(())
        opened = [(g, self.opened_by(h)) for h, groups in direct.items() for g in groups]
        failures = []
        for name, (line, groups, written) in sorted(used.items(), key=lambda x: x[1][0]):
            self.std_checked += 1
            headers = stdnames.HEADERS.get(name)
            if headers is None:
                failures.append("%s:%d: std::%s is not in the table of tests/headers/stdnames.py: add it with "
                                "the headers that declare it" % (f, line, name))
            elif not any(groups[:len(g)] == g and self.find_system(h, None) in files
                         for h in headers for g, files in opened):
                where = [g for h in headers for g, files in opened if self.find_system(h, None) in files]
                why = " where it is used (only under a condition that may not hold there on Linux)" if where else ""
                failures.append("%s:%d: uses %s without including %s%s" % (f, line, written, _alternatives(headers),
                                                                           why))
        return failures

    # ---- the project's own names ----

    def project_includes(self, f):
        """The project files f includes directly, resolved as the compiler resolves them: a quoted
        name beside f first, then from the source root; also through the tree's macros."""
        found = []
        here = posixpath.dirname(f)
        for _, name, text in self.sources[f].directives:
            if name != "include":
                continue
            for named in self._expand(text, 0):
                for candidate in ([posixpath.join(here, named[1])] if named[0] == '"' else []) + [named[1]]:
                    c = posixpath.normpath(candidate)
                    if c in self.sources:
                        found.append(c)
                        break
        return found

    def _expand(self, text, depth):
        named = sourcescan.include_target(text)
        if named is None or depth > 4:
            return []
        if named[0] != "macro":
            return [named]
        found = []
        for value in self.macros.get(named[1], []):
            found += self._expand(value, depth + 1)
        return found

    def system_includes(self, f):
        """The system headers f includes directly (absolute paths found in the system folders)."""
        found = []
        for _, name, text in self.sources[f].directives:
            if name != "include":
                continue
            named = sourcescan.include_target(text)
            if named and named[0] == "macro":
                value = self.system_macros.get(named[1])
                named = sourcescan.include_target(value) if value else None
            if named and named[0] in ("<", '"'):
                path = self.find_system(named[1], None)
                if path and not (named[0] == '"' and posixpath.normpath(named[1]) in self.sources):
                    found.append(path)
        return found

    def find_system(self, name, after):
        dirs = self.system_dirs
        if after is not None:
            d = os.path.dirname(after)
            dirs = dirs[dirs.index(d) + 1:] if d in dirs else dirs
        for d in dirs:
            p = os.path.join(d, name)
            if os.path.isfile(p):
                return os.path.normpath(p)
        return None

    def read_system(self, path):
        if path not in self.system:
            try:
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
            except OSError:
                text = ""
            words = set(_ID.findall(text)) & self.declared_anywhere.keys()
            for name, value in _SYSTEM_DEFINE.findall(text):
                self.system_macros.setdefault(name, value)
            includes = []
            for following, quote, name in _SYSTEM_INCLUDE.findall(text):
                p = None
                if quote == '"' and not following:
                    beside = os.path.join(os.path.dirname(path), name)
                    p = os.path.normpath(beside) if os.path.isfile(beside) else None
                p = p or self.find_system(name, path if following else None)
                if p:
                    includes.append(p)
            for macro in _SYSTEM_MACRO_INCLUDE.findall(text):
                value = self.system_macros.get(macro)
                named = sourcescan.include_target(value) if value else None
                if named and named[0] != "macro":
                    p = self.find_system(named[1], None)
                    if p:
                        includes.append(p)
            self.system[path] = (words, includes)
        return self.system[path]

    def closure(self, f):
        """Every file f alone opens: project files and system headers, f itself among them."""
        if f in self.closures:
            return self.closures[f]
        seen = {f}
        todo = [f]
        system = []
        while todo:
            g = todo.pop()
            for h in self.project_includes(g):
                if h not in seen:
                    seen.add(h)
                    todo.append(h)
            system += self.system_includes(g)
        todo = [p for p in system if p not in seen]
        seen.update(todo)
        while todo:
            p = todo.pop()
            for q in self.read_system(p)[1]:
                if q not in seen:
                    seen.add(q)
                    todo.append(q)
        self.closures[f] = seen
        return seen

    def check_names(self, f):
        tokens = self.sources[f].tokens
        decls = self.decls[f]
        own = decls.all
        uses = {}
        for i, (line, kind, text) in enumerate(tokens):
            if kind != "id" or text in sourcescan.KEYWORDS or text in own or text not in self.declared_anywhere:
                continue
            if i in decls.dependent or i in decls.macro_arguments:
                continue
            if i > 1 and tokens[i - 1][2] == "::" and tokens[i - 2][2] == "std":
                continue
            uses.setdefault(text, line)
        if not uses and not decls.complete and not decls.reached:
            return []
        seen = self.closure(f) - {f}  # f's own words are its uses; only its declarations count
        failures = []
        for name, line in sorted(uses.items(), key=lambda x: x[1]):
            self.names_checked += 1
            if self._named_in(name, seen):
                continue
            by = sorted(self.declared_anywhere[name] - {f})
            failures.append("%s:%d: uses %s, declared in %s, which it does not include (nor anything it includes)"
                            % (f, line, name, _alternatives(by, 3)))
        # A name of a named namespace written bare: something f sees must bring it into scope (a
        # using declaration in a batch-mate brings it only into the unity batch).
        bare = {}
        for i, (line, kind, text) in enumerate(tokens):
            paths = self.namespaced.get(text)
            if paths and i in decls.context and text not in own and i not in decls.dependent and \
                    i not in decls.macro_arguments and text not in bare:
                path, quals = decls.context[i]
                if not self._bare_visible(text, paths, path, quals, f, seen | {f}):
                    bare[text] = line
        for name, line in sorted(bare.items(), key=lambda x: x[1]):
            self.names_checked += 1
            failures.append("%s:%d: uses %s of namespace %s bare, which nothing it includes brings into scope "
                            "(a using declaration or directive, or its own namespace)"
                            % (f, line, name, _alternatives(sorted("::".join(p) for p in self.namespaced[name]))))
        # Classes needed whole: their definition must be among what f sees.
        whole = {}
        for i, name in decls.complete:
            whole.setdefault(name, tokens[i][0])
        for i, name in decls.temporaries:
            if name not in self.not_only_types and i not in decls.macro_arguments:
                whole.setdefault(name, tokens[i][0])
        for i, name in decls.reached:
            if name in decls.all and name not in decls.local_types and name not in decls.scope_types:
                continue  # a name of f's own declared otherwise (an auto local, a parameter pack)
            cls = decls.local_types.get(name) or decls.scope_types.get(name)
            if cls is None and name not in decls.all:
                types = {self.decls[g].scope_types.get(name) for g in seen if g in self.decls}
                types.discard(None)
                cls = types.pop() if len(types) == 1 else None
            if cls:
                whole.setdefault(cls, tokens[i][0])
        for name, line in sorted(whole.items(), key=lambda x: x[1]):
            where = self.defined_anywhere.get(name)
            if not where or name in decls.proper:
                continue  # not a class of the project, or one f declares itself (an alias, a class)
            self.names_checked += 1
            if not where & (seen | {f}):
                failures.append("%s:%d: needs the whole %s, defined in %s, which it does not include (nor anything "
                                "it includes)" % (f, line, name, _alternatives(sorted(where), 3)))
        return failures

    def _namespaced(self):
        """{name: the namespace paths} of the names every declaration of which stands at the scope
        of a named namespace: written bare, such a name is found only from inside that
        namespace, from a function defined with its name as qualifier, or through a using."""
        paths, elsewhere = {}, set()
        for d in self.decls.values():
            for name in d.scope:
                p = d.ns_decls.get(name)
                if not p or () in p or name in d.member_decls:
                    elsewhere.add(name)
                else:
                    paths.setdefault(name, set()).update(p)
        return {n: p for n, p in paths.items() if n not in elsewhere}

    def _bare_visible(self, name, paths, path, quals, f, seen):
        for p in paths:
            if path[:len(p)] == p or p[-1] in quals:
                return True
        for g in seen | {f}:
            d = self.decls.get(g)
            if d is None:
                continue
            if name in d.using_declarations:
                return True
            if any(u.split("::")[-1] == p[-1] for u in d.using_directives for p in paths):
                return True
        return False

    def _named_in(self, name, seen):
        project = self.mentions.get(name, ())
        if any(p in seen for p in project):
            return True
        for p in seen:
            if p.startswith("/") and name in self.read_system(p)[0]:
                return True
        return False


def _alternatives(items, most=None):
    items = sorted(items)
    shown = ["<%s>" % h if not ("/" in h or h.endswith(".cpp")) else h for h in items]
    if most and len(shown) > most:
        shown = shown[:most] + ["%d more" % (len(shown) - most)]
    return " or ".join(shown) if len(shown) < 3 else ", ".join(shown[:-1]) + " or " + shown[-1]


if __name__ == "__main__":
    sys.exit(main())
