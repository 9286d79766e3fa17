"""Reads C++ files as the preprocessor sees their lines, for the header checks (check_layering.py,
check_includes.py).

A file is read once into its directives and its code tokens: lines continued with a backslash are
joined first, as the compiler joins them (so a directive or a comment may run over several lines),
comments are taken out wherever they stand (also inside a directive, as in
`#include /* why */ "a/b.h"`), and string and character literals (raw strings among them) are kept
whole, so nothing inside them is taken for code, a comment or a directive. A group under `#if 0`
(or `#if false`, or the `#else` of `#if 1`) is left out: what it holds is never compiled. Every
other conditional group is read, since either branch may be the one compiled.

Beside that, each token and directive carries its place among the conditional groups as they fall
when the file is compiled on Linux (`token_groups`, `directive_groups`): a tuple naming every
enclosing group that may or may not be compiled there. A group whose condition holds for certain
on Linux (`#ifndef _WIN32`, `#else` of `#ifdef _MSC_VER`, an include guard, `__has_include` of a
header that is there) names nothing; one that is never compiled on Linux (`#ifdef _WIN32`,
`__has_include(<windows.h>)`) names a negative number. What one directive provides reaches a token
only when the directive's groups begin the token's: an include under `#if HAVE_X` serves the code
under that condition, not the code after it.
"""

import bisect
import re

KEYWORDS = frozenset("""
alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t
char32_t class compl concept const consteval constexpr constinit const_cast continue co_await
co_return co_yield decltype default delete do double dynamic_cast else enum explicit export extern
false float for friend goto if inline int long mutable namespace new noexcept not not_eq nullptr
operator or or_eq private protected public register reinterpret_cast requires return short signed
sizeof static static_assert static_cast struct switch template this thread_local throw true try
typedef typeid typename union unsigned using virtual void volatile wchar_t while xor xor_eq
override final defined __attribute__ __restrict __restrict__ __extension__ __typeof__ __asm__
__declspec __inline __forceinline
""".split())

_TOKEN = re.compile(r"""
  (?P<ws>[ \t\r\f\v]+)
| (?P<nl>\n)
| (?P<lcom>//[^\n]*)
| (?P<bcom>/\*.*?(?:\*/|\Z))
| (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^()\\\s"]{0,16})\(.*?\)(?P=delim)")
| (?P<str>(?:u8|u|U|L)?"(?:[^"\\\n]|\\.)*"?)
| (?P<chr>(?:u8|u|U|L)?'(?:[^'\\\n]|\\.)*'?)
| (?P<num>\.?[0-9](?:[eEpP][+-]|'[0-9A-Za-z_]|[0-9A-Za-z_.])*)
| (?P<id>[A-Za-z_$][A-Za-z0-9_$]*)
| (?P<punct>::|->|\.\.\.|&&|\|\||<<=|>>=|[^\s])
""", re.S | re.X)

_DIRECTIVE = re.compile(r"#\s*([A-Za-z_]+)\s*(.*)$", re.S)


class Source:
    """A file as read: `directives` holds (line, name, text) for every directive of a live group
    (text with comments taken out and continued lines joined); `tokens` holds (line, kind, text)
    for every code token of a live group (kinds: id, num, str, chr, punct)."""

    def __init__(self, path, text=None, has_include=None):
        self.path = path
        if text is None:
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        self.directives = []
        self.tokens = []
        self.directive_groups = []
        self.token_groups = []
        # has_include(name, angled) answers __has_include on Linux (None: not known).
        self._has_include = has_include
        self._groups = []      # a frame per open #if on Linux: [name or None, any branch certain, guard]
        self._next_group = 0
        self._since_open = 0   # directives and tokens read since the innermost #if opened
        self._read(text)

    def _read(self, raw):
        # Lines continued with a backslash are joined; the original line of every character is
        # kept through the joins (each join takes a backslash and the line break after it out).
        text = re.sub(r"\\\r?\n", "", raw)
        removed = []  # positions in the joined text where a line break was taken out
        taken = 0
        for m in re.finditer(r"\\\r?\n", raw):
            removed.append(m.start() - taken)
            taken += m.end() - m.start()
        line_starts = [0] + [m.end() for m in re.finditer(r"\n", text)]

        def line_of(pos):
            return bisect.bisect_right(line_starts, pos) + bisect.bisect_right(removed, pos)

        # Conditional groups: a frame per #if, (this group live, a branch taken for certain,
        # every later branch live whatever its condition).
        frames = []

        def live():
            return all(f[0] for f in frames)

        at_line_start = True
        directive = None  # [line, parts] while a directive is read
        for m in _TOKEN.finditer(text):
            kind = m.lastgroup
            value = m.group(0)
            if kind == "nl" or (kind == "bcom" and "\n" in value and directive is None):
                if directive is not None and kind == "nl":
                    self._directive(directive[0], "".join(directive[1]), frames, live)
                    directive = None
                if kind == "nl":
                    at_line_start = True
                continue
            if kind in ("ws", "lcom", "bcom"):
                if directive is not None:
                    directive[1].append(" ")
                continue
            if directive is not None:
                directive[1].append(value)
                continue
            if at_line_start and value == "#":
                directive = [line_of(m.start()), ["#"]]
                at_line_start = False
                continue
            at_line_start = False
            if live():
                self.tokens.append((line_of(m.start()), "str" if kind in ("raw", "delim") else kind, value))
                self.token_groups.append(self._place())
                self._since_open += 1
        if directive is not None:
            self._directive(directive[0], "".join(directive[1]), frames, live)

    def _place(self):
        return tuple(g[0] for g in self._groups if g[0] is not None)

    def _linux_group(self, name, rest):
        """Follows a conditional directive among the groups as they fall on Linux. A frame per
        open #if: [this branch's name (None: compiled for certain, negative: never), a branch
        before compiled for certain, a branch before perhaps compiled, the #ifndef's macro]."""
        if name in ("if", "ifdef", "ifndef"):
            self._groups.append([None, False, False, rest.split()[0] if name == "ifndef" and rest else None])
        elif not self._groups:
            return
        if name == "endif":
            self._groups.pop()
            return
        frame = self._groups[-1]
        if name not in ("if", "ifdef", "ifndef"):
            frame[3] = None
        value = True if name == "else" else linux_value(name, rest, self._has_include)
        self._next_group += 1
        if frame[1] or value is False:
            frame[0] = -self._next_group
        elif value is True and not frame[2]:
            frame[0] = None
            frame[1] = True
        else:
            frame[0] = self._next_group
            frame[2] = True
        self._since_open = 0

    def _directive(self, line, text, frames, live):
        m = _DIRECTIVE.match(text.strip())
        if not m:
            return
        name, rest = m.group(1), m.group(2).strip()
        if name in ("if", "ifdef", "ifndef", "elif", "elifdef", "elifndef", "else", "endif"):
            self._linux_group(name, rest)
        elif name == "define" and live() and self._groups and self._since_open == 0 and \
                self._groups[-1][3] is not None and rest.split()[:1] == [self._groups[-1][3]]:
            self._groups[-1][0] = None  # an include guard: the file's whole text is compiled
            self._groups[-1][1] = True
        if name in ("if", "ifdef", "ifndef"):
            parent = live()
            value = _constant(rest) if name == "if" else None
            if not parent:
                frames.append([False, True, False])
            elif value is False:
                frames.append([False, False, False])
            elif value is True:
                frames.append([True, True, False])
            else:
                frames.append([True, False, True])
            return
        if name in ("elif", "elifdef", "elifndef", "else"):
            if not frames:
                return
            frame = frames[-1]
            if frame[1] and not frame[2]:
                frame[0] = False  # a branch before was taken for certain
                return
            value = _constant(rest) if name == "elif" else (True if name == "else" else None)
            if frame[2]:
                frame[0] = True
                return
            frame[0] = value is not False
            frame[1] = value is True
            frame[2] = value is None
            return
        if name == "endif":
            if frames:
                frames.pop()
            return
        if live():
            self.directives.append((line, name, rest))
            self.directive_groups.append(self._place())
            self._since_open += 1


def _constant(expression):
    """True or False for a condition that is a literal (0, 1, true, false, in parentheses or
    not); None for any other."""
    e = expression.strip()
    while e.startswith("(") and e.endswith(")"):
        e = e[1:-1].strip()
    if re.fullmatch(r"0+[uUlL]*|false", e):
        return False
    if re.fullmatch(r"[1-9][0-9]*[uUlL]*|true", e):
        return True
    return None


# Macros never defined when the tree is compiled on Linux, and some always defined.
NOT_ON_LINUX = frozenset("_WIN32 _WIN64 WIN32 _WINDOWS _MSC_VER __MINGW32__ __MINGW64__ __CYGWIN__ "
                         "__APPLE__ __MACH__ __FreeBSD__ __OpenBSD__ __NetBSD__ __EMSCRIPTEN__".split())
ON_LINUX = frozenset("__linux__ __linux linux __unix__ __unix unix __GNUC__ __cplusplus __x86_64__".split())


def linux_value(name, rest, has_include=None):
    """True or False for a conditional directive whose condition is known when the tree is
    compiled on Linux (the macros above, __has_include answered by has_include, literals joined
    with !, && and ||); None for any other."""
    if name in ("ifdef", "ifndef", "elifdef", "elifndef"):
        macro = rest.split()[0] if rest.split() else ""
        known = True if macro in ON_LINUX else False if macro in NOT_ON_LINUX else None
        if known is not None and name.endswith("ndef"):
            return not known
        return known

    def has(m):
        if has_include is None:
            return m.group(0)
        found = has_include(m.group(2), m.group(1) == "<")
        return m.group(0) if found is None else " 1 " if found else " 0 "

    def defined(m):
        macro = m.group(1) or m.group(2)
        return " 1 " if macro in ON_LINUX else " 0 " if macro in NOT_ON_LINUX else m.group(0)

    e = re.sub(r"__has_include\s*\(\s*([<\"])([^>\"]+)[>\"]\s*\)", has, rest)
    e = re.sub(r"defined\s*(?:\(\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)|([A-Za-z_][A-Za-z0-9_]*))", defined, e)
    e = re.sub(r"\b(%s)\b" % "|".join(sorted(NOT_ON_LINUX)), " 0 ", e)
    if not re.fullmatch(r"[\s01()!&|]*", e) or not e.strip():
        return _constant(rest)
    e = e.replace("&&", " and ").replace("||", " or ").replace("!", " not ")
    try:
        return bool(eval(e, {"__builtins__": {}}))  # only 0, 1, parentheses, and, or, not are left
    except SyntaxError:
        return None


def include_target(text):
    """The named of an include directive's text: ('"', name), ('<', name), ('macro', name,
    has_arguments) or None."""
    t = text.strip()
    m = re.match(r'"([^"]+)"', t)
    if m:
        return ('"', m.group(1))
    m = re.match(r"<([^>]+)>", t)
    if m:
        return ("<", m.group(1).strip())
    m = re.match(r"([A-Za-z_][A-Za-z0-9_]*)\s*(\(?)", t)
    if m:
        return ("macro", m.group(1), m.group(2) == "(")
    return None


def define_of(text):
    """(name, value, has_arguments) of a #define directive's text, or None."""
    m = re.match(r"([A-Za-z_][A-Za-z0-9_]*)(\(?)\s*(.*)$", text.strip(), re.S)
    if not m:
        return None
    return m.group(1), m.group(3).strip(), m.group(2) == "("
