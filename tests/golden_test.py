#!/usr/bin/env python3
"""Runs each demo on its golden cases (see harness/ for the manifest).

    python3 -m unittest golden_test.car_demo.test_output_report
    python3 -m unittest golden_test.tanker_demo.test_memcheck_typed_values
    python3 -m unittest golden_test.AllDemos.test_write_failure

test_output_<case>: standard output must equal the case's .out file byte for
byte, standard error must be empty and the exit status 0; standard input is
the case's .in file, or /dev/null. On a mismatch a diff is printed, one
quoted line per output line, so trailing blanks and tabs show.

test_memcheck_<case>: the same under valgrind's memcheck (DEMO_VALGRIND names
valgrind): any memory error, or memory definitely or indirectly lost, fails.

AllDemos.test_write_failure: for each demo, standard output on a full disk
(/dev/full), then closed: the demo must exit with status 1 and say so in one
line on standard error, "<program>: write error on standard output".
"""

import difflib
import os
import subprocess
import tempfile
import unittest

import harness

MANIFEST = harness.load_manifest()
TIMEOUT_SECONDS = 20
MEMCHECK_TIMEOUT_SECONDS = 120
MEMCHECK_ERROR_STATUS = 99


def quoted_lines(data):
    return [repr(line) for line in data.decode("utf-8", "replace").splitlines(True)]


class GoldenCase(unittest.TestCase):
    program = None

    def check_output(self, case, valgrind=None):
        expected = case.expected_bytes()
        command, timeout = [self.program.executable], TIMEOUT_SECONDS
        problems = []
        with tempfile.NamedTemporaryFile("r", suffix=".memcheck") as log:
            if valgrind:
                command = [
                    valgrind,
                    "--quiet",
                    "--leak-check=full",
                    "--show-leak-kinds=definite,indirect",
                    "--errors-for-leak-kinds=definite,indirect",
                    f"--error-exitcode={MEMCHECK_ERROR_STATUS}",
                    f"--log-file={log.name}",
                ] + command
                timeout = MEMCHECK_TIMEOUT_SECONDS
            stdin = open(case.input, "rb") if case.input else subprocess.DEVNULL
            try:
                run = subprocess.run(
                    command, stdin=stdin, capture_output=True, timeout=timeout
                )
            finally:
                if case.input:
                    stdin.close()
            memcheck_failed = valgrind and run.returncode == MEMCHECK_ERROR_STATUS
            if memcheck_failed:
                problems.append("memcheck found errors:\n" + log.read())
        if run.stdout != expected:
            diff = difflib.unified_diff(
                quoted_lines(expected),
                quoted_lines(run.stdout),
                fromfile=case.expected,
                tofile="standard output",
                lineterm="",
            )
            problems.append(
                "standard output differs from the expected file:\n" + "\n".join(diff)
            )
        if run.stderr:
            problems.append(
                "standard error is not empty:\n" + run.stderr.decode("utf-8", "replace")
            )
        if run.returncode != 0 and not memcheck_failed:
            problems.append(f"exit status {run.returncode}, expected 0")
        if problems:
            self.fail("\n".join(problems))


def case_tests(case):
    def test_output(self):
        self.check_output(case)

    def test_memcheck(self):
        valgrind = os.environ.get("DEMO_VALGRIND")
        if not valgrind:
            self.skipTest("DEMO_VALGRIND names no valgrind")
        self.check_output(case, valgrind)

    return {
        f"test_output_{case.name}": test_output,
        f"test_memcheck_{case.name}": test_memcheck,
    }


class AllDemos(unittest.TestCase):
    def test_write_failure(self):
        def close_stdout():
            os.close(1)

        for program in MANIFEST.programs:
            name = os.path.basename(program.executable).removesuffix(".exe")
            message = f"{name}: write error on standard output\n".encode()
            with open("/dev/full", "wb") as full:
                runs = {
                    "standard output on /dev/full": dict(stdout=full),
                    "standard output closed": dict(preexec_fn=close_stdout),
                }
                for label, redirect in runs.items():
                    with self.subTest(f"{name}, {label}"):
                        run = subprocess.run(
                            [program.executable],
                            stdin=subprocess.DEVNULL,
                            stderr=subprocess.PIPE,
                            timeout=TIMEOUT_SECONDS,
                            **redirect,
                        )
                        self.assertEqual(run.returncode, 1)
                        self.assertEqual(run.stderr, message)


for _program in MANIFEST.programs:
    _tests = {}
    for _case in _program.cases:
        _tests.update(case_tests(_case))
    harness.test_classes(globals(), GoldenCase, [_program], **_tests)
load_tests = harness.load_tests_but(globals(), GoldenCase)

if __name__ == "__main__":
    unittest.main()
