#!/usr/bin/env python3
"""Runs the Windows build of the six demos under Wine.

    wine_test.py BIN_DIR TESTS_DIR

BIN_DIR holds the .exe files of the MinGW-w64 build, TESTS_DIR the expected
outputs. Wine runs in a throwaway prefix with WINEDEBUG=-all. The programs
write CR LF line ends, which are turned into LF before comparing.

There, pause is the command interpreter's own, started through
std::system("pause"). Under Wine 8.0 it behaves like this, as these tests
found it: it writes "Press any key to continue... " (no line end, unlike
the ". . ." of Windows itself), reads exactly one byte from standard input,
writes nothing after it, and returns. At the end of standard input it
returns at once. The C runtime reads ahead from a pipe, so a key for a pause
has to be sent only once the pause is waiting: the interactive runs below
wait for each prompt before they type.
"""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import unittest

PAUSE = b"Press any key to continue... "
TANKER_PROMPT = b"Usage: name weight volume: "
PHONE_PROMPT = b" : (make model price): "
TIMEOUT_SECONDS = 60
BIN = TESTS = None
ENV = None


def exe(name):
    return os.path.join(BIN, name + ".exe")


def expected(program, case):
    with open(os.path.join(TESTS, program, case + ".out"), "rb") as f:
        return f.read()


def lf(data):
    return data.replace(b"\r\n", b"\n")


class Interactive:
    """A program whose standard input is written as its output asks for it."""

    def __init__(self, program):
        self.process = subprocess.Popen(
            ["wine", exe(program)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, env=ENV)
        self.output = b""
        self.seen = 0

    def type_after(self, text, keys):
        """Waits for text (in the output after the last one waited for), then
        types keys."""
        while self.output.find(text, self.seen) < 0:
            ready, _, _ = select.select([self.process.stdout], [], [], TIMEOUT_SECONDS)
            data = os.read(self.process.stdout.fileno(), 65536) if ready else b""
            if not data:
                raise AssertionError(f"{text!r} never appeared after "
                                     f"{self.output[self.seen:]!r}")
            self.output += data
        self.seen = self.output.find(text, self.seen) + len(text)
        self.process.stdin.write(keys)
        self.process.stdin.flush()

    def finish(self):
        self.process.stdin.close()
        self.output += self.process.stdout.read()
        stderr = self.process.stderr.read()
        return self.process.wait(TIMEOUT_SECONDS), lf(self.output), stderr


class WindowsBuild(unittest.TestCase):
    def test_demos_without_input_match_the_expected_output(self):
        for program in ("shapes_demo", "car_demo", "static_binding_demo",
                        "dynamic_binding_demo"):
            with self.subTest(program):
                run = subprocess.run(["wine", exe(program)], stdin=subprocess.DEVNULL,
                                     capture_output=True, env=ENV,
                                     timeout=TIMEOUT_SECONDS)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stderr, b"")
                self.assertIn(b"\r\n", run.stdout)
                self.assertEqual(lf(run.stdout), expected(program, "report"))

    def check_interactive(self, program, steps, case, pauses):
        demo = Interactive(program)
        for text, keys in steps:
            demo.type_after(text, keys)
        status, output, stderr = demo.finish()
        self.assertEqual(status, 0)
        self.assertEqual(stderr, b"")
        self.assertEqual(output.count(PAUSE), pauses)
        # Without the pause's prompts, the report is the one of the Linux build.
        self.assertEqual(output.replace(PAUSE, b""), expected(program, case))

    def test_tanker_demo_pauses_three_times_and_reads_the_typed_tanker(self):
        self.check_interactive("tanker_demo", [
            (PAUSE, b"x"),
            (TANKER_PROMPT, b"KT507 300 -5\n"),
            (PAUSE, b"y"),
            (b"less" + PAUSE, b"z"),
        ], "typed_values", 3)

    def test_phone_demo_pauses_twice_and_reads_the_typed_phones(self):
        self.check_interactive("phone_demo", [
            (PAUSE, b"x"),
            (PHONE_PROMPT, b"Alpha Beta 150\n"),
            (PAUSE, b"y"),
            (PHONE_PROMPT, b"Nokia 3310 25\nApple iPhone 999\n"),
        ], "nine_values", 2)

    def test_interactive_demos_finish_at_the_end_of_input(self):
        for program, pauses in (("tanker_demo", 3), ("phone_demo", 2)):
            with self.subTest(program):
                run = subprocess.run(["wine", exe(program)], stdin=subprocess.DEVNULL,
                                     capture_output=True, env=ENV,
                                     timeout=TIMEOUT_SECONDS)
                self.assertEqual(run.returncode, 0)
                output = lf(run.stdout)
                self.assertEqual(output.count(PAUSE), pauses)
                self.assertEqual(output.replace(PAUSE, b""),
                                 expected(program, "no_input"))


def main():
    global BIN, TESTS, ENV
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    BIN, TESTS = sys.argv[1], sys.argv[2]
    prefix = tempfile.mkdtemp(prefix="wineprefix-")
    ENV = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")
    try:
        # Creating the prefix writes its own messages; the runs after it don't.
        subprocess.run(["wineboot", "--init"], env=ENV, capture_output=True,
                       timeout=300, check=True)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(WindowsBuild)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        subprocess.run(["wineserver", "--kill"], env=ENV, capture_output=True)
        shutil.rmtree(prefix, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
