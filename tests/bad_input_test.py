#!/usr/bin/env python3
"""Feeds the interactive demos hostile standard input.

    bad_input_test.py TANKER_DEMO PHONE_DEMO

Each run must finish within a few seconds with exit status 0, nothing on
standard error, and exactly the report that the extraction rules give for
that input. The expected report comes from a small model of the standard
extraction of a word and of a double (as libstdc++ performs it), which is
first checked against every golden case in tests/tanker_demo and
tests/phone_demo.
"""

import os
import random
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
TIMEOUT_SECONDS = 10
WHITESPACE = b" \t\n\v\f\r"
DOUBLE_MAX = sys.float_info.max
TANKER = PHONE = None


class InputStream:
    """What std::istream does with `>> std::string` and `>> double`: once a
    read fails, or the end is reached, every later read fails and leaves its
    value as it was."""

    def __init__(self, data):
        self.data, self.pos, self.good = data, 0, True

    def _skip_whitespace(self):
        while self.pos < len(self.data) and self.data[self.pos] in WHITESPACE:
            self.pos += 1
        if self.pos == len(self.data):
            self.good = False
        return self.good

    def _peek(self):
        return self.data[self.pos:self.pos + 1]

    def word(self):
        if not self.good or not self._skip_whitespace():
            return b""
        start = self.pos
        while self.pos < len(self.data) and self.data[self.pos] not in WHITESPACE:
            self.pos += 1
        if self.pos == len(self.data):
            self.good = False  # end of input: the next read fails
        return self.data[start:self.pos]

    def number(self):
        """The value stored, given a variable that started at 0."""
        if not self.good or not self._skip_whitespace():
            return 0.0
        text = b""
        if self._peek() in (b"+", b"-"):
            text += self._peek()
            self.pos += 1
        mantissa = point = exponent = False
        while (c := self._peek()):
            if c.isdigit():
                text, mantissa = text + c, True
            elif c == b"." and not point and not exponent:
                text, point = text + c, True
            elif c in (b"e", b"E") and not exponent and mantissa:
                text, exponent = text + b"e", True
                self.pos += 1
                if self._peek() in (b"+", b"-"):
                    text += self._peek()
                else:
                    continue
            else:
                break
            self.pos += 1
        if self.pos == len(self.data):
            self.good = False
        try:
            value = float(text)
        except ValueError:
            self.good = False
            return 0.0
        if abs(value) == float("inf"):
            self.good = False
            return DOUBLE_MAX if value > 0 else -DOUBLE_MAX
        return value


def number_text(value):
    """The stream's default format: %g, six significant digits."""
    return (b"%g" % value)


def tanker_report(stdin):
    words = InputStream(stdin)
    name, weight, volume = words.word(), words.number(), words.number()
    name = name or b"unamed"
    weight = weight if weight > 0 else 0.0
    volume = volume if volume > 0 else 0.0
    t2 = name + b", " + number_text(weight) + b", " + number_text(volume)
    return (b"\ndemonstrate the empty constructor and operator<<tanker t1;"
            b"cout << \"t1: \" << t1;\nt1: unamed, 1e+06, 500000\n"
            b"\n\ndemo the full operator<< & operator>>\n"
            b"\ntanker t2(\"KT507\", 200000, 100000)\ncout << t2;\ncin >> t2;"
            b"\ncout << t2;\nKT507, 200000, 100000\n"
            b"Please enter the details of the tanker\nUsage: name weight volume: "
            + t2 + b"\nlessvostrak1, 1123, 1123\n\nvostrak2, 125, 125\n\n"
            b"greaterinvalid value, cannot have negative weight or volume\n"
            b"vostrak2, 125, 125\n\nprefix\n\nvostrak2, 1125, 1125\n\n"
            b"vostrak2, 1125, 1125\n\npost\n\nvostrak2, 1125, 1125\n\n"
            b"vostrak2, 2125, 2125\n\n")


def phone_report(stdin):
    words = InputStream(stdin)
    lines = []
    for _ in range(3):
        make, model, price = words.word(), words.word(), words.number()
        price = price if price >= 0 else 0.0
        lines.append(b"PHONE: " + make + b", " + model + b" (" +
                     number_text(price) + b")\n")
    prompt = b"Please enter the details for the phone\n : (make model price): "
    return (b"\t\toutput using print\nmy phone details are:\n PHONE: HTC, One S (200)\n"
            b"\n\t\toutput using cout<<\nmy phone details are:\n PHONE: HTC, One S (200)\n"
            b"\n\n\n\t\t using cin>>newphone2\n" + prompt +
            b"\n\t\t using cout<<newphone2\n" + lines[0] +
            b"\n\t\t using cin >> p3 >> p4\n" + prompt + prompt +
            b"\n\t\t using cout << p3 << << p4\n" + lines[1] + lines[2])


def run(program, stdin):
    """stdin: bytes, or None for a closed standard input."""
    if stdin is None:
        return subprocess.run([program], preexec_fn=lambda: os.close(0),
                              capture_output=True, timeout=TIMEOUT_SECONDS)
    return subprocess.run([program], input=stdin, capture_output=True,
                          timeout=TIMEOUT_SECONDS)


HOSTILE_INPUTS = {
    "closed": None,
    "empty": b"",
    "random_1MB": random.Random(2026).randbytes(1 << 20),
    "single_50MB_word": b"w" * 50_000_000,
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


class ModelMatchesGoldenFiles(unittest.TestCase):
    def test_every_golden_case(self):
        for program, report in (("tanker_demo", tanker_report),
                                ("phone_demo", phone_report)):
            folder = os.path.join(HERE, program)
            cases = sorted(f[:-4] for f in os.listdir(folder) if f.endswith(".out"))
            self.assertTrue(cases)
            for case in cases:
                with self.subTest(program=program, case=case):
                    stdin = b""
                    if os.path.exists(os.path.join(folder, case + ".in")):
                        with open(os.path.join(folder, case + ".in"), "rb") as f:
                            stdin = f.read()
                    with open(os.path.join(folder, case + ".out"), "rb") as f:
                        self.assertEqual(report(stdin), f.read())


class HostileInput(unittest.TestCase):
    def check(self, program, report):
        for label, stdin in HOSTILE_INPUTS.items():
            with self.subTest(label):
                result = run(program, stdin)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, b"")
                expected = report(stdin or b"")
                if result.stdout != expected:
                    self.fail(f"output differs; first difference at byte "
                              f"{first_difference(result.stdout, expected)}: got "
                              f"{excerpt(result.stdout, expected)}")

    def test_tanker_demo(self):
        self.check(TANKER, tanker_report)

    def test_phone_demo(self):
        self.check(PHONE, phone_report)


def first_difference(a, b):
    return next((i for i, (x, y) in enumerate(zip(a, b)) if x != y), min(len(a), len(b)))


def excerpt(got, expected):
    i = first_difference(got, expected)
    return f"{got[max(0, i - 40):i + 40]!r}, expected {expected[max(0, i - 40):i + 40]!r}"


def main():
    global TANKER, PHONE
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    TANKER, PHONE = sys.argv[1], sys.argv[2]
    suite = unittest.TestSuite()
    for case in (ModelMatchesGoldenFiles, HostileInput):
        suite.addTests(unittest.defaultTestLoader.loadTestsFromTestCase(case))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
