"""Runs a check script's main() inside this process, as the blind-spot trees do for each planted
program: the interpreter and the check's own modules start once a shard, not once a program."""

import contextlib
import io
import sys
import traceback
import types


def load_check(path, name):
    """The check at path as a module named name, loaded once and registered before it runs, as an
    import registers it (its dataclasses look themselves up)."""
    module = types.ModuleType(name)
    module.__file__ = path
    sys.modules[module.__name__] = module
    with open(path, encoding="utf-8") as f:
        exec(compile(f.read(), path, "exec"), module.__dict__)
    return module


def run_check(check, args):
    """(exit status, what it printed) of the check's main() run on the command line args, as a
    process of its own would give them."""
    out = io.StringIO()
    argv = sys.argv
    sys.argv = [check.__file__] + args
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            try:
                code = check.main()
            except SystemExit as e:
                code = e.code if isinstance(e.code, int) else 1
            except Exception:
                traceback.print_exc()
                code = 1
    finally:
        sys.argv = argv
    return code or 0, out.getvalue()
