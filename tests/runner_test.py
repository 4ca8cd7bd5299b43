#!/usr/bin/env python3
"""The exit status that harness/run.py gives ctest, on small test modules
written for the purpose:

    python3 -m unittest runner_test
"""

import contextlib
import io
import os
import sys
import tempfile
import textwrap
import unittest

from harness import run

CASES = [
    # (what the module's class holds, the names run, the exit status)
    ("a passing test", "def test_a(self): pass", "Case", 0),
    ("a failing test", "def test_a(self): self.fail('no')", "Case", 1),
    ("a test in error", "def test_a(self): raise OSError", "Case", 1),
    (
        "a skipped test",
        "def test_a(self): self.skipTest('no tool')",
        "Case",
        run.SKIPPED,
    ),
    (
        "one test skipped, one passing",
        "def test_a(self): self.skipTest('no tool')\n" "def test_b(self): pass",
        "Case",
        0,
    ),
    (
        "a test with one subtest skipped",
        textwrap.dedent(
            """\
            def test_a(self):
                for n in (1, 2):
                    with self.subTest(n):
                        if n == 1:
                            self.skipTest('not this one')
            """
        ),
        "Case",
        0,
    ),
    ("a class with no test", "def helper(self): pass", "Case", 1),
    ("a name that names nothing", "def test_a(self): pass", "Case.test_b", 1),
]


class Runner(unittest.TestCase):
    def test_exit_status(self):
        with tempfile.TemporaryDirectory() as folder:
            sys.path.insert(0, folder)
            self.addCleanup(sys.path.remove, folder)
            for number, (what, body, name, status) in enumerate(CASES):
                module = f"runner_fixture_{number}"
                with open(os.path.join(folder, module + ".py"), "w") as f:
                    f.write("import unittest\n\nclass Case(unittest.TestCase):\n")
                    f.write(textwrap.indent(body, "    ") + "\n")
                said = io.StringIO()
                with self.subTest(what), contextlib.redirect_stderr(said):
                    self.assertEqual(
                        run.main([f"{module}.{name}"]), status, said.getvalue()
                    )


if __name__ == "__main__":
    unittest.main()
