#!/usr/bin/env python3
"""Runs the interactive demos in a real (pseudo-)terminal, as a learner would.

    terminal_test.py tanker PATH_TO_tanker_demo
    terminal_test.py phone PATH_TO_phone_demo

Checks that each pause shows its prompt and waits, that one key resumes it and
is read whole (an arrow key leaves nothing behind for the next read), that
typed values are read, and that the terminal's settings after the run, also
one interrupted during a pause, equal those before it.
"""

import fcntl
import os
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

PAUSE = "Press any key to continue . . . "
ARROW_UP = b"\x1b[A"
F1 = b"\x1bOP"
PROGRAM = None


class Terminal:
    """A program started on a new pseudo-terminal that is its controlling
    terminal, so Ctrl-C typed there reaches it as SIGINT."""

    def __init__(self, program):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        self.screen = ""
        self.process = subprocess.Popen(
            [program], stdin=self.slave, stdout=self.slave, stderr=self.slave,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        data = os.read(self.master, 4096).decode("utf-8", "replace")
        self.screen += data.replace("\r\n", "\n")
        return True

    def expect(self, text, timeout=5.0):
        """Waits until the screen shows text; returns what came before it and
        consumes everything up to its end."""
        deadline = time.monotonic() + timeout
        while text not in self.screen:
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read(left) and self.process.poll() is not None):
                raise AssertionError(f"{text!r} never appeared; the screen shows:\n"
                                     f"{self.screen!r}")
        before, _, self.screen = self.screen.partition(text)
        return before

    def assert_waiting(self, seconds=0.5):
        """Nothing more appears and the program is still running."""
        while self._read(seconds):
            pass
        if self.screen or self.process.poll() is not None:
            raise AssertionError(f"expected the program to wait; it wrote "
                                 f"{self.screen!r}, exit status {self.process.poll()}")

    def type(self, data):
        os.write(self.master, data)

    def wait_for_exit(self, timeout=5.0):
        status = self.process.wait(timeout)
        while self._read(0.1):
            pass
        return status

    def settings_now(self):
        return termios.tcgetattr(self.slave)


class TerminalCase(unittest.TestCase):
    """What every interactive demo must do; its subclasses add the run of
    each demo."""

    def start(self):
        terminal = Terminal(PROGRAM)
        self.addCleanup(terminal.close)
        return terminal

    def assert_settings_restored(self, terminal):
        self.assertEqual(terminal.settings_now(), terminal.settings_before)

    def test_interrupted_pause_restores_the_terminal(self):
        """Ends the program in several ways while it waits at its first pause."""
        endings = {
            "Ctrl-C": (lambda t: t.type(b"\x03"), signal.SIGINT),
            "Ctrl-\\": (lambda t: t.type(b"\x1c"), signal.SIGQUIT),
            "SIGTERM": (lambda t: t.process.send_signal(signal.SIGTERM), signal.SIGTERM),
            "SIGHUP": (lambda t: t.process.send_signal(signal.SIGHUP), signal.SIGHUP),
        }
        for label, (end, signal_number) in endings.items():
            with self.subTest(label):
                terminal = self.start()
                terminal.expect(PAUSE)
                terminal.assert_waiting(0.3)
                self.assertNotEqual(terminal.settings_now(), terminal.settings_before,
                                    "the pause should switch off echo and line mode")
                end(terminal)
                self.assertEqual(terminal.wait_for_exit(), -signal_number)
                self.assert_settings_restored(terminal)


class TankerInTerminal(TerminalCase):
    def test_pauses_wait_for_one_key_and_input_is_read(self):
        t = self.start()
        t.expect("t1: unamed, 1e+06, 500000\n" + PAUSE)
        t.assert_waiting()

        # An arrow key sends three bytes: all of them belong to the pause.
        t.type(ARROW_UP)
        t.expect("\n\n\ndemo the full operator<< & operator>>\n")
        t.expect("KT507, 200000, 100000\n"
                 "Please enter the details of the tanker\n"
                 "Usage: name weight volume: ")
        t.assert_waiting(0.2)
        t.type(b"KT507 300 -5\r")
        # The typed line is echoed and read as typed, with nothing of the arrow.
        t.expect("KT507 300 -5\nKT507, 300, 0\n" + PAUSE)
        t.assert_waiting()

        # The key is not echoed; the word written before the pause is shown
        # before it waits.
        t.type(b"x")
        t.expect("\nless" + PAUSE)
        t.assert_waiting()
        t.type(F1)
        rest = t.expect("vostrak2, 2125, 2125\n\n")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertTrue(rest.startswith("\nvostrak1, 1123, 1123\n"), rest)
        self.assertNotIn(PAUSE, rest)
        self.assertEqual(t.screen, "")
        self.assert_settings_restored(t)


class PhoneInTerminal(TerminalCase):
    def test_pauses_wait_for_one_key_and_phones_are_read(self):
        t = self.start()
        t.expect(" PHONE: HTC, One S (200)\n" + PAUSE)
        t.assert_waiting()
        t.type(ARROW_UP)
        t.expect("\n\n\n\n\t\t using cin>>newphone2\n"
                 "Please enter the details for the phone\n : (make model price): ")
        t.assert_waiting(0.2)
        t.type(b"Alpha Beta 150\r")
        t.expect("Alpha Beta 150\n\n\t\t using cout<<newphone2\n"
                 "PHONE: Alpha, Beta (150)\n" + PAUSE)
        t.assert_waiting()
        t.type(b"q")
        t.expect("\n\n\t\t using cin >> p3 >> p4\n"
                 "Please enter the details for the phone\n : (make model price): ")
        t.type(b"Nokia 3310 25 Apple iPhone 999\r")
        t.expect("Nokia 3310 25 Apple iPhone 999\n"
                 "Please enter the details for the phone\n : (make model price): "
                 "\n\t\t using cout << p3 << << p4\n"
                 "PHONE: Nokia, 3310 (25)\nPHONE: Apple, iPhone (999)\n")
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(t.screen, "")
        self.assert_settings_restored(t)


def main():
    global PROGRAM
    cases = {"tanker": TankerInTerminal, "phone": PhoneInTerminal}
    if len(sys.argv) != 3 or sys.argv[1] not in cases:
        sys.exit(__doc__)
    PROGRAM = sys.argv[2]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(cases[sys.argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
