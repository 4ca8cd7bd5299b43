#!/usr/bin/env python3
"""Feeds the demos that read standard input hostile input.

    python3 -m unittest bad_input_test.InteractiveDemos.test_model_matches_golden_files
    python3 -m unittest bad_input_test.tanker_demo.test_bad_input
    python3 -m unittest bad_input_test.tanker_demo.test_bad_input_huge   (a 50 MB word)

Each run must end with exit status 0, nothing on standard error, and exactly
the report that the extraction rules give for that input. A run that has not
ended after HANG_SECONDS has hung. The time a demo takes to read a huge word
must grow with its length and no faster: the processor time of a 50 MB word
is within a few times ten times that of a 5 MB one (about 0.8 s against
0.1 s on one core), a bound that holds however busy the machine is, where a
wall-clock limit fails under load. The expected report comes from a small model of what each demo
reads (the standard extraction of a word and of a double, as libstdc++
performs it) set into its golden report without input; the model is itself
checked against every golden case of the demo. A demo that reads input needs
a model here (VALUES).
"""

import os
import random
import re
import resource
import subprocess
import sys
import unittest

import harness

MANIFEST = harness.load_manifest()
HANG_SECONDS = 120
# How many times ten times a 5 MB word's processor time a 50 MB one may take:
# reading is linear, so about 1; a reader that went back over what it had read
# would take about ten times ten.
GROWTH_MARGIN = 3
WHITESPACE = b" \t\n\v\f\r"
DOUBLE_MAX = sys.float_info.max


# The standard extraction rules as patterns, so the model runs at the speed of
# the re module even on inputs of many megabytes.
SPACE = re.compile(rb"[ \t\n\v\f\r]*")
WORD = re.compile(rb"[^ \t\n\v\f\r]*")
# What num_get takes for a double: a sign, digits with at most one point, then
# an exponent with its own sign and digits. A text that ends inside the
# exponent ("1e", "1e+") is taken whole and fails.
NUMBER = re.compile(rb"[+-]?(?P<mantissa>[0-9]*(?:\.[0-9]*)?)(?:[eE][+-]?[0-9]*)?")
SIGN_AND_POINT = re.compile(rb"[+-]?\.?")
DIGIT = re.compile(rb"[0-9]")


class InputStream:
    """What std::istream does with `>> std::string` and `>> double`: once a
    read fails, or the end is reached, every later read fails and leaves its
    value as it was."""

    def __init__(self, data):
        self.data, self.pos, self.good = data, 0, True

    def _skip_whitespace(self):
        self.pos = SPACE.match(self.data, self.pos).end()
        if self.pos == len(self.data):
            self.good = False
        return self.good

    def _take(self, pattern):
        found = pattern.match(self.data, self.pos)
        self.pos = found.end()
        if self.pos == len(self.data):
            self.good = False  # end of input: the next read fails
        return found

    def word(self):
        if not self.good or not self._skip_whitespace():
            return b""
        return self._take(WORD).group()

    def number(self):
        """The value stored, given a variable that started at 0."""
        if not self.good or not self._skip_whitespace():
            return 0.0
        pattern = NUMBER
        if not DIGIT.search(NUMBER.match(self.data, self.pos)["mantissa"]):
            pattern = SIGN_AND_POINT  # an exponent counts only after a digit
        try:
            value = float(self._take(pattern).group())
        except ValueError:
            self.good = False
            return 0.0
        if abs(value) == float("inf"):
            self.good = False
            return DOUBLE_MAX if value > 0 else -DOUBLE_MAX
        return value


def number_text(value):
    """The stream's default format: %g, six significant digits."""
    return b"%g" % value


# What each demo that reads standard input writes of the values it reads, in
# the order it writes them. The rest of its report never changes: it is the
# demo's report without input, where these texts stand for the values read
# from no input at all.
def tanker_values(stdin):
    words = InputStream(stdin)
    name, weight, volume = words.word(), words.number(), words.number()
    name = name or b"unamed"
    weight = weight if weight > 0 else 0.0
    volume = volume if volume > 0 else 0.0
    return [name + b", " + number_text(weight) + b", " + number_text(volume) + b"\n"]


def phone_values(stdin):
    words = InputStream(stdin)
    lines = []
    for _ in range(3):
        make, model, price = words.word(), words.word(), words.number()
        price = price if price >= 0 else 0.0
        lines.append(
            b"PHONE: " + make + b", " + model + b" (" + number_text(price) + b")\n"
        )
    return lines


VALUES = {"tanker_demo": tanker_values, "phone_demo": phone_values}


def model_report(program, stdin):
    """The report the model predicts for stdin: the golden report without
    input, with each value written there replaced by the one read."""
    report = program.without_input().expected_bytes()
    values = VALUES[program.name]
    predicted, at = b"", 0
    for unread, read in zip(values(b""), values(stdin)):
        found = report.find(unread, at)
        if found < 0:
            raise AssertionError(
                f"{program.name}: {unread!r} is not in its report " "without input"
            )
        predicted += report[at:found] + read
        at = found + len(unread)
    return predicted + report[at:]


def run(program, stdin):
    """stdin: bytes, or None for a closed standard input."""
    if stdin is None:
        return subprocess.run(
            [program],
            preexec_fn=lambda: os.close(0),
            capture_output=True,
            timeout=HANG_SECONDS,
        )
    return subprocess.run(
        [program], input=stdin, capture_output=True, timeout=HANG_SECONDS
    )


def hostile_inputs():
    return {
        "closed": None,
        "empty": b"",
        "random_1MB": random.Random(2026).randbytes(1 << 20),
        "nul_in_a_word": b"KT\x00507 300 -5\n",
        "only_nul_bytes": b"\x00" * 4096,
        "overflow": b"A 1e999 5\nB C 1e999\n",
        "negative_overflow": b"A -1e999 5\n",
        "underflow": b"A 5 1e-400\n",
        "minus_nan": b"A -nan 5\n",
        "inf": b"A inf 5\n",
        "hex_float": b"A 0x1p3 5\n",
        "dangling_exponent": b"A 1e 5\n",
        "bare_sign_and_point": b"A - . 5\n",
        "point_and_exponent": b"A .5 +2.5E+3\nB C 1.e-2\n",
        "all_whitespace": b" \t\n\v\f\r" * 1000,
        "crlf_line_ends": b"KT507 300 200\r\nNokia 3310 25\r\n",
        "nine_values_and_more": b"a b 1 c d 2 e f 3 g h 4 " * 10000,
    }


class InteractiveDemos(unittest.TestCase):
    def test_model_matches_golden_files(self):
        for program in MANIFEST.interactive():
            self.assertIn(program.name, VALUES, "a demo that reads input needs a model")
            self.assertTrue(program.cases)
            for case in program.cases:
                with self.subTest(program=program.name, case=case.name):
                    self.assertEqual(
                        model_report(program, case.input_bytes()), case.expected_bytes()
                    )


def processor_seconds():
    """The processor time, user and system, of the children waited for."""
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    return used.ru_utime + used.ru_stime


class HostileInput(unittest.TestCase):
    program = None

    def check(self, inputs):
        """Runs each input and checks its report; the processor time of each
        run, by label."""
        seconds = {}
        for label, stdin in inputs.items():
            with self.subTest(label):
                before = processor_seconds()
                result = run(self.program.executable, stdin)
                seconds[label] = processor_seconds() - before
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                expected = model_report(self.program, stdin or b"")
                if result.stdout != expected:
                    self.fail(
                        f"output differs; first difference at byte "
                        f"{first_difference(result.stdout, expected)}: got "
                        f"{excerpt(result.stdout, expected)}"
                    )
        return seconds

    def test_bad_input(self):
        self.check(hostile_inputs())

    def test_bad_input_huge(self):
        seconds = self.check(
            {"single_5MB_word": b"w" * 5_000_000, "single_50MB_word": b"w" * 50_000_000}
        )
        small, large = seconds["single_5MB_word"], seconds["single_50MB_word"]
        # A few milliseconds of start-up stand beside the 5 MB word's time.
        self.assertLessEqual(
            large,
            GROWTH_MARGIN * 10 * max(small, 0.01),
            f"a 5 MB word took {small:.3f} s of processor time, a 50 MB one {large:.3f} s",
        )


def first_difference(a, b):
    return next(
        (i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b))
    )


def excerpt(got, expected):
    i = first_difference(got, expected)
    return (
        f"{got[max(0, i - 40):i + 40]!r}, expected {expected[max(0, i - 40):i + 40]!r}"
    )


harness.test_classes(globals(), HostileInput, MANIFEST.interactive())
load_tests = harness.load_tests_but(globals(), HostileInput)

if __name__ == "__main__":
    unittest.main()
