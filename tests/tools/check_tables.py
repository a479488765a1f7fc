#!/usr/bin/env python3
"""Reruns one of the in-tree table generators and compares what it writes,
byte for byte, with the checked-in tables:

    check_tables.py SOURCE_DIR NAME

Exits 0 when every table agrees, 1 when one differs or the generator fails,
and 77 (skipped) when a Python module the generator imports is missing.
"""
import difflib
import importlib.util
import os
import subprocess
import sys
import tempfile

SKIPPED = 77

# NAME: the generator, the modules it imports beyond the standard library,
# and the tables it writes: to standard output (one table) or, by their
# file names, into its working directory.
GENERATORS = {
    "random_tables": ("src/random_tables.py", [], "stdout", ["src/random_tables.cpp"]),
    "exp_log_tables": ("x86quadsrc/exp_log_tables.py", ["mpmath"], "stdout",
                       ["x86quadsrc/exp_log_tables.cpp"]),
    "trig_tables": ("x86quadsrc/gen_trig_tables.py", ["mpmath"], "cwd",
                    ["x86quadsrc/ipio2l_table.cpp", "x86quadsrc/trig_tables.cpp",
                     "x86quadsrc/atanl_tables.cpp"]),
}


def differences(expected, got, path):
    """The first lines of a unified diff, enough to see where they part."""
    a = expected.decode("utf-8", "replace").splitlines(keepends=True)
    b = got.decode("utf-8", "replace").splitlines(keepends=True)
    diff = list(difflib.unified_diff(a, b, path + " (checked in)", path + " (generated)"))
    if not diff:  # the bytes differ where the decoded lines do not
        return "%s: %d bytes checked in, %d generated\n" % (path, len(expected), len(got))
    return "".join(diff[:40]) + ("...\n" if len(diff) > 40 else "")


def main():
    source, name = os.path.abspath(sys.argv[1]), sys.argv[2]
    script, modules, where, tables = GENERATORS[name]
    for m in modules:
        if importlib.util.find_spec(m) is None:
            print("skipped: %s needs the Python module %s, which is not installed" % (script, m))
            return SKIPPED
    with tempfile.TemporaryDirectory() as tmp:
        # -B: the generator's imports of its neighbours leave no byte code
        # in the source tree.
        run = subprocess.run([sys.executable, "-B", os.path.join(source, script)],
                             cwd=tmp, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if run.returncode != 0:
            sys.stderr.write(run.stderr.decode("utf-8", "replace"))
            print("%s failed with status %d" % (script, run.returncode))
            return 1
        failed = False
        for table in tables:
            if where == "stdout":
                got = run.stdout
            else:
                written = os.path.join(tmp, os.path.basename(table))
                if not os.path.exists(written):
                    print("%s did not write %s" % (script, os.path.basename(table)))
                    failed = True
                    continue
                with open(written, "rb") as f:
                    got = f.read()
            with open(os.path.join(source, table), "rb") as f:
                expected = f.read()
            if got == expected:
                print("same: %s" % table)
            else:
                sys.stdout.write(differences(expected, got, table))
                failed = True
        return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
