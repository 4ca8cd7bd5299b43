#!/usr/bin/env python3
"""The exit status that harness/run.py gives ctest, on small test modules
written for the purpose:

    python3 -m unittest runner_test
"""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from harness import run

HERE = os.path.dirname(os.path.abspath(__file__))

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
        for what, body, name, status in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                with open(os.path.join(folder, "fixture.py"), "w") as f:
                    f.write("import unittest\n\nclass Case(unittest.TestCase):\n")
                    f.write(textwrap.indent(body, "    ") + "\n")
                environment = dict(
                    os.environ,
                    PYTHONPATH=os.pathsep.join([folder, HERE]),
                    PYTHONDONTWRITEBYTECODE="1",
                )
                done = subprocess.run(
                    [sys.executable, "-m", "harness.run", "fixture." + name],
                    capture_output=True,
                    text=True,
                    env=environment,
                    cwd=folder,
                )
                self.assertEqual(done.returncode, status, done.stderr)


if __name__ == "__main__":
    unittest.main()
