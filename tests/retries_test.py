"""harness/retries.py on the output of a real ctest run: a small project of
its own whose tests fail once and then pass, pass, or always fail, run side
by side and repeated until they pass, as the web preset runs its tests.

    python3 -m unittest retries_test
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from harness import retries

# name -> (what its first run prints and its status, what later runs do)
TESTS = {
    "flaky.tap": (
        "printf 'not ok 1 - a test\\n  ---\\n  error: |-\\n"
        "    the first run broke\\n    and said more\\n' ; exit 1",
        "echo ok",
    ),
    "flaky.assertion": (
        "echo starting; echo 'AssertionError: 3 != 4' >&2; exit 1",
        "echo ok",
    ),
    "steady": ("echo fine", "echo fine"),
    "broken": ("echo no; exit 1", "echo still no; exit 1"),
}


def project(folder):
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(retries NONE)"]
    lines.append("enable_testing()")
    for name, (first, later) in TESTS.items():
        marker = os.path.join(folder, f"{name}.ran")
        script = (
            f"if [ -e '{marker}' ]; then {later}; else touch '{marker}'; {first}; fi"
        )
        lines.append(f"add_test(NAME {name} COMMAND sh -c [=[{script}]=])")
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as file:
        file.write("\n".join(lines) + "\n")


@unittest.skipUnless(shutil.which("cmake") and shutil.which("ctest"), "needs CMake")
class Retries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with tempfile.TemporaryDirectory() as folder:
            project(folder)
            build = os.path.join(folder, "build")
            subprocess.run(
                ["cmake", "-S", folder, "-B", build],
                check=True,
                capture_output=True,
            )
            cls.output = subprocess.run(
                [
                    "ctest",
                    "--test-dir",
                    build,
                    "--output-on-failure",
                    "--repeat",
                    "until-pass:2",
                    "-j",
                    "4",
                ],
                capture_output=True,
                text=True,
            ).stdout

    def test_names_each_test_that_passed_only_when_run_again(self):
        found = {
            name: (status, said) for name, status, said in retries.retried(self.output)
        }
        self.assertEqual(
            found,
            {
                "flaky.tap": ("Failed", "the first run broke"),
                "flaky.assertion": ("Failed", "AssertionError: 3 != 4"),
            },
            self.output,
        )

    def test_table(self):
        table = retries.table(self.output).splitlines()
        self.assertEqual(table[0], "Tests that passed only when run again: 2")
        self.assertEqual(len(table), 5, table)

    def test_a_run_that_needed_no_second_run(self):
        steady = "\n".join(
            line for line in self.output.splitlines() if "flaky" not in line
        )
        self.assertEqual(
            retries.table(steady), "Tests that passed only when run again: none"
        )


class Summary(unittest.TestCase):
    def test_the_line_that_says_most(self):
        for printed, expected in [
            (
                "a\n  error: 'Waiting failed: 60000ms exceeded'\n  code: x",
                "Waiting failed: 60000ms exceeded",
            ),
            ("log\nError: ENOENT: no such file\nmore", "Error: ENOENT: no such file"),
            ("one\ntwo\n\n", "two"),
            ("", "(nothing)"),
            ("error: " + "x" * 300, "x" * (retries.SUMMARY_LIMIT - 1) + "…"),
            ("error: a | b", "a \\| b"),
        ]:
            with self.subTest(printed=printed[:40]):
                self.assertEqual(retries.summary(printed), expected)


if __name__ == "__main__":
    unittest.main()
