#!/usr/bin/env python3
"""Runs the Windows build of the demos under Wine.

    python3 -m unittest wine_test.Prefix.test_create
    python3 -m unittest wine_test.Prefix.test_remove
    python3 -m unittest wine_test.WithoutInput wine_test.Piped
    python3 -m unittest wine_test.tanker_demo

DEMO_MANIFEST names the Windows build's manifest (see harness/), DEMO_WINE
the wine to run and DEMO_WINEPREFIX a throwaway Wine prefix that the runs
share: test_create makes it and starts its wine server, test_remove stops the
server and deletes the prefix. The checks:

    WithoutInput    every demo with standard input empty: its golden output
    Piped           each golden case of each demo that reads input, piped in:
                    the very report of the Linux build
    <program>       a demo that reads input, in a console (Wine run in a
                    pseudo-terminal): its typed golden case, where each pause
                    waits for a key, typed values are read, and the screen
                    holds the report with the pauses' prompts

Each case prints a line as it runs. Wine runs with WINEDEBUG=-all. The
programs write CR LF line ends, which are turned into LF before comparing.

The pause runs the command interpreter's own "pause" only when standard
input is a console. Under Wine 8.0 that prompt reads "Press any key to
continue... " (no line end, unlike the ". . ." of Windows itself), and the key
is not echoed. Wine's console draws the screen with escape sequences: it
hides and shows the cursor around each piece of text and writes a blank as
"erase to the end of the line, one column right", and tabs as blanks; those
are undone before comparing.
"""

import contextlib
import os
import re
import shutil
import subprocess
import time
import unittest

import harness

PAUSE = "Press any key to continue... "
TIMEOUT_SECONDS = 60
MANIFEST = harness.load_manifest()
WINE = os.environ.get("DEMO_WINE", "wine")
PREFIX = os.environ.get("DEMO_WINEPREFIX", "")
ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all")


def lf(data):
    return data.replace(b"\r\n", b"\n")


def undo_console_drawing(raw):
    """What Wine's console shows, without its cursor and erase sequences."""
    text = re.sub(rb"\x1b\[\?25[lh]", b"", raw)
    return re.sub(rb"\x1b\[K\x1b\[(\d*)C", lambda m: b" " * int(m.group(1) or 1), text)


@contextlib.contextmanager
def progress(label):
    """Prints one line per case: its name when it starts, its result and
    time when it ends."""
    print(f"  {label} ...", end=" ", flush=True)
    started = time.monotonic()
    try:
        yield
    except BaseException:
        print(f"FAILED ({time.monotonic() - started:.1f} s)", flush=True)
        raise
    print(f"ok ({time.monotonic() - started:.1f} s)", flush=True)


def run_piped(program, stdin):
    return subprocess.run(
        [WINE, program.executable],
        input=stdin,
        capture_output=True,
        env=ENV,
        timeout=TIMEOUT_SECONDS,
    )


class WineCase(unittest.TestCase):
    def setUp(self):
        if not os.path.isdir(PREFIX):
            self.fail(f"no Wine prefix at {PREFIX!r}: run wine_test.Prefix.test_create")


def beside_wine(tool):
    """A Wine tool (wineserver, wineboot) from the folder of the wine run."""
    folder = os.path.dirname(shutil.which(WINE) or WINE)
    return shutil.which(tool, path=folder) or tool


class Prefix(unittest.TestCase):
    def test_create(self):
        shutil.rmtree(PREFIX, ignore_errors=True)
        # One wine server, and the Windows services it starts, for every run
        # until test_remove. Started by the first program instead, the
        # services would hold its output open until they quit. Creating the
        # prefix writes its own messages; the runs after it don't.
        quiet = dict(
            env=ENV,
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            timeout=300,
            check=True,
        )
        os.makedirs(PREFIX)
        subprocess.run([beside_wine("wineserver"), "--persistent"], **quiet)
        subprocess.run([beside_wine("wineboot"), "--init"], **quiet)
        print(f"Wine prefix ready: {PREFIX}")

    def test_remove(self):
        subprocess.run(
            [beside_wine("wineserver"), "--kill"], env=ENV, capture_output=True
        )
        shutil.rmtree(PREFIX, ignore_errors=True)


class WithoutInput(WineCase):
    def test_every_demo_matches_its_expected_output(self):
        for program in MANIFEST.programs:
            case = program.without_input()
            with self.subTest(program.name), progress(f"{program.name}, no input"):
                run = run_piped(program, b"")
                self.assertEqual(run.returncode, 0)
                self.assertEqual(run.stderr, b"")
                self.assertIn(b"\r\n", run.stdout)
                # No pause runs: its prompt would be in the report.
                self.assertEqual(lf(run.stdout), case.expected_bytes())


class Piped(WineCase):
    def test_each_golden_case_gives_the_linux_report(self):
        """Piped input never reaches a pause: every byte of it is read by the
        program, as on Linux (a pause that ran would take the first one)."""
        for program in MANIFEST.interactive():
            cases = [case for case in program.cases if case.input]
            self.assertTrue(cases)
            for case in cases:
                with self.subTest(f"{program.name} {case.name}"), progress(
                    f"{program.name}, {case.name}.in piped"
                ):
                    run = run_piped(program, case.input_bytes())
                    self.assertEqual(run.returncode, 0)
                    self.assertEqual(run.stderr, b"")
                    self.assertEqual(lf(run.stdout), case.expected_bytes())


class InConsole(WineCase):
    """One demo that reads input, in a console: its typed golden case,
    where each pause must wait; the screen must then hold the Linux report
    with the pauses' prompts and the typed lines."""

    program = None

    def test_typed_case(self):
        case = self.program.typed()
        console = harness.Terminal(
            [WINE, self.program.executable],
            env=ENV,
            size=(50, 200),
            clean=undo_console_drawing,
            timeout=TIMEOUT_SECONDS,
        )
        self.addCleanup(console.close)
        with progress(f"{self.program.name} in a console, {case.name} typed"):
            steps = harness.replay(
                console,
                self.program,
                case,
                keys=(b"x", b"y", b"z"),
                pause=PAUSE,
                pause_end="",
                waiting=1.0,
            )
            self.assertEqual(console.wait_for_exit(), 0)
        self.assertEqual(PAUSE in console.screen, False)
        # The console turns each tab into blanks up to the next tab stop.
        self.assertEqual(
            harness.report_of(steps, console.screen),
            case.expected_bytes().decode().expandtabs(8),
        )


harness.test_classes(globals(), InConsole, MANIFEST.interactive())
load_tests = harness.load_tests_but(globals(), InConsole, WineCase)

if __name__ == "__main__":
    unittest.main()
