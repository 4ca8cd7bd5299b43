#!/usr/bin/env python3
"""Runs the interactive demos in a real (pseudo-)terminal, as a learner would.

    terminal_test.py tanker PATH_TO_tanker_demo [CHECK...]
    terminal_test.py phone PATH_TO_phone_demo [CHECK...]

Each CHECK names one test method without its "test_" prefix (for example
job_control); without any, all of them run. They check that each pause shows
its prompt and waits, that one key press resumes it and is read whole (an
arrow, a paste, a slow escape sequence, a character in any encoding: nothing
of it reaches the next read), that input typed before a prompt is discarded,
that typed values are read, that the prompt goes to the terminal when
standard output does not, that a non-blocking terminal is waited for, and
that the terminal's settings are those from before the run after a signal
ends it during a pause, and at a shell prompt after Ctrl-Z.
"""

import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest
import select

HERE = os.path.dirname(os.path.abspath(__file__))
PAUSE = "Press any key to continue . . . "
ARROW_UP = b"\x1b[A"
F1 = b"\x1bOP"
PROGRAM = None

# The signals whose default action ends the program (the last seven with a
# core dump).
ENDING_SIGNALS = [
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE,
    signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ,
    signal.SIGVTALRM, signal.SIGPROF, signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS,
    signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS]


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class Terminal:
    """A program started on a new pseudo-terminal that is its controlling
    terminal, so Ctrl-C typed there reaches it as SIGINT. Standard output may
    go elsewhere."""

    def __init__(self, command, stdout=None, env=None, setup=None,
                 nonblocking=False, cwd=None):
        self.master, self.slave = os.openpty()
        self.settings_before = termios.tcgetattr(self.slave)
        if nonblocking:
            # The flag belongs to the open terminal, which the program shares.
            flags = fcntl.fcntl(self.slave, fcntl.F_GETFL)
            fcntl.fcntl(self.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self.screen = ""
        # A folder of its own unless given one, for the core files and
        # reports a run may leave.
        self.workdir = None if cwd else tempfile.mkdtemp(prefix="terminal-test-")

        def child_setup():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if setup:
                setup()

        self.process = subprocess.Popen(
            command, stdin=self.slave,
            stdout=self.slave if stdout is None else stdout, stderr=self.slave,
            start_new_session=True, preexec_fn=child_setup, env=env,
            cwd=cwd or self.workdir)

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)
        if self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096).decode("utf-8", "replace")
        except OSError:  # every program on the terminal has closed it
            return False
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
    """What every interactive demo must do; its subclasses give what each
    demo writes and reads."""

    # What each demo shows before its first pause, the prompt of its first
    # read, one line typed there and what the demo then writes up to its
    # second pause.
    BEFORE_FIRST_PAUSE = AFTER_FIRST_PAUSE = None
    LINE = READ_BACK = None
    # The lines typed after each pause (those of a golden case), and that
    # case's name.
    TYPED_AFTER_PAUSES = GOLDEN_CASE = None

    def start(self, **options):
        terminal = Terminal([PROGRAM], **options)
        self.addCleanup(terminal.close)
        return terminal

    def at_first_pause(self, **options):
        terminal = self.start(**options)
        terminal.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
        return terminal

    def assert_settings_restored(self, terminal):
        self.assertEqual(terminal.settings_now(), terminal.settings_before)

    def assert_pausing(self, terminal):
        terminal.assert_waiting(0.3)
        self.assertNotEqual(terminal.settings_now(), terminal.settings_before,
                            "the pause should switch off echo and line mode")

    def assert_line_read_back(self, terminal):
        """After a pause: the typed line, and nothing else, reaches the read."""
        terminal.expect("\n" + self.AFTER_FIRST_PAUSE)
        terminal.assert_waiting(0.2)
        terminal.type(self.LINE + b"\r")
        terminal.expect(self.LINE.decode() + "\n" + self.READ_BACK + PAUSE)

    def test_ending_signals(self):
        """Each signal that would end the program, typed or sent during a
        pause, ends it as it would have, with the terminal as it was."""
        endings = [("Ctrl-C", lambda t: t.type(b"\x03"), signal.SIGINT),
                   ("Ctrl-\\", lambda t: t.type(b"\x1c"), signal.SIGQUIT)]
        for number in ENDING_SIGNALS:
            endings.append((signal.Signals(number).name,
                            lambda t, n=number: t.process.send_signal(n), number))
        # A sanitizer build would catch these three itself, and report them.
        env = dict(os.environ)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            env[name] = ":".join(filter(None, [
                env.get(name), "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"]))
        for label, end, number in endings:
            with self.subTest(label):
                terminal = self.at_first_pause(setup=no_core_files, env=env)
                self.assertNotEqual(terminal.settings_now(), terminal.settings_before)
                end(terminal)
                self.assertEqual(terminal.wait_for_exit(), -number)
                self.assert_settings_restored(terminal)

    def test_ignored_signals(self):
        """A signal the program was started ignoring (as under nohup) stays
        ignored: the pause goes on waiting and a key still ends it."""
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGPIPE):
            with self.subTest(signal.Signals(number).name):
                terminal = self.at_first_pause(
                    setup=lambda n=number: signal.signal(n, signal.SIG_IGN))
                terminal.process.send_signal(number)
                self.assert_pausing(terminal)
                terminal.type(b"k")
                terminal.expect("\n" + self.AFTER_FIRST_PAUSE)

    def test_type_ahead(self):
        """Enter typed twice after a line: the second Enter comes before the
        pause and must not answer it."""
        terminal = self.at_first_pause()
        terminal.type(b"k")
        terminal.expect("\n" + self.AFTER_FIRST_PAUSE)
        terminal.assert_waiting(0.2)
        terminal.type(self.LINE + b"\r\r")
        terminal.expect(self.LINE.decode() + "\n\n" + self.READ_BACK + PAUSE)
        self.assert_pausing(terminal)
        terminal.type(b"k")
        terminal.expect("\n")

    def test_key_presses(self):
        """One key press ends the pause whatever it sends, and none of its
        bytes reaches the read that follows."""
        presses = {
            "arrow": [ARROW_UP],
            "F1": [F1],
            "Esc": [b"\x1b"],
            "paste": [b"abc"],
            "bracketed paste": [b"\x1b[200~hello\x1b[201~"],
            "F5 over a slow link, 150 ms between bytes": [
                b"\x1b", b"[", b"1", b"5", b"~"],
            "e acute, Latin-1": [b"\xe9"],
            "e acute, UTF-8": ["é".encode()],
            "a four-byte UTF-8 character": ["😀".encode()],
        }
        for label, pieces in presses.items():
            with self.subTest(label):
                terminal = self.at_first_pause()
                terminal.assert_waiting(0.1)
                for i, piece in enumerate(pieces):
                    if i:
                        time.sleep(0.15)
                    terminal.type(piece)
                self.assert_line_read_back(terminal)

    def test_report_in_a_file(self):
        """Standard output in a file, the terminal as input: the prompts and
        line ends are on the terminal, the file holds the report alone, as a
        piped run writes it."""
        with tempfile.TemporaryFile() as report:
            terminal = self.start(stdout=report)
            for typed in self.TYPED_AFTER_PAUSES:
                self.assertEqual(terminal.expect(PAUSE), "")
                self.assert_pausing(terminal)
                terminal.type(b"k")
                terminal.expect("\n")
                terminal.type(typed)
                if typed:
                    terminal.expect(typed.decode().replace("\r", "\n"))
            self.assertEqual(terminal.wait_for_exit(), 0)
            self.assertEqual(terminal.screen, "")
            self.assert_settings_restored(terminal)
            report.seek(0)
            name = type(self).__name__.replace("InTerminal", "").lower() + "_demo"
            with open(os.path.join(HERE, name, self.GOLDEN_CASE + ".out"), "rb") as f:
                self.assertEqual(report.read(), f.read())

    def test_output_pipe_closed(self):
        """Standard output into `head -n 3`, which has quit before the pause:
        the pause still shows on the terminal, and the write after it ends
        the program (SIGPIPE) with the terminal as it was."""
        read_end, write_end = os.pipe()
        try:
            terminal = self.start(stdout=write_end)
            os.close(write_end)
            write_end = None
            with os.fdopen(read_end, "rb") as pipe:
                read_end = None
                for _ in range(3):
                    pipe.readline()
            terminal.expect(PAUSE)
            self.assert_pausing(terminal)
            terminal.type(b"k")
            self.assertEqual(terminal.wait_for_exit(), -signal.SIGPIPE)
            self.assert_settings_restored(terminal)
        finally:
            for fd in (read_end, write_end):
                if fd is not None:
                    os.close(fd)

    def test_nonblocking_terminal(self):
        """A terminal left non-blocking by another program: the pause still
        waits for its key."""
        terminal = self.at_first_pause(nonblocking=True)
        self.assert_pausing(terminal)
        terminal.type(b"k")
        terminal.expect("\n" + self.AFTER_FIRST_PAUSE)

    def test_job_control(self):
        """Under an interactive shell that does not repair the terminal (dash):
        stopped at a pause, the program gives the terminal back; brought back
        with fg, it shows the pause again, which still ends on one key."""
        dash = shutil.which("dash")
        self.assertIsNotNone(dash, "dash is needed for this check")
        shell_prompt = "dash-test$ "
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PS1": shell_prompt,
               "TERM": "dumb"}

        def send_to_program(number):
            def send(shell):
                with open(f"/proc/{shell.process.pid}/task/{shell.process.pid}/children") as f:
                    os.kill(int(f.read().split()[0]), number)
            return send

        stops = {"Ctrl-Z": lambda shell: shell.type(b"\x1a"),
                 "SIGTTIN": send_to_program(signal.SIGTTIN),
                 "SIGTTOU": send_to_program(signal.SIGTTOU)}
        for label, stop in stops.items():
            with self.subTest(label):
                shell = Terminal([dash, "-i"], env=env)
                self.addCleanup(shell.close)

                def stty():
                    shell.expect(shell_prompt)
                    shell.type(b"stty -g\r")
                    shell.expect("stty -g\n")
                    return shell.expect("\n")

                settings = stty()
                shell.expect(shell_prompt)
                shell.type(PROGRAM.encode() + b"\r")
                shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
                pausing = shell.settings_now()
                stop(shell)
                # The pause ends its line before the shell reports the stop.
                self.assertEqual(shell.expect("Stopped"), "\n[1] + ")
                self.assertEqual(stty(), settings)
                shell.expect(shell_prompt)
                shell.type(b"fg\r")
                shell.expect(PROGRAM + "\n" + PAUSE)
                shell.assert_waiting(0.3)
                self.assertEqual(shell.settings_now(), pausing)
                shell.type(b"k")
                shell.expect("\n" + self.AFTER_FIRST_PAUSE)
                shell.type(b"\x03")
                self.assertEqual(stty(), settings)


class TankerInTerminal(TerminalCase):
    BEFORE_FIRST_PAUSE = "t1: unamed, 1e+06, 500000\n"
    AFTER_FIRST_PAUSE = ("\n\ndemo the full operator<< & operator>>\n"
                         "\ntanker t2(\"KT507\", 200000, 100000)\ncout << t2;"
                         "\ncin >> t2;\ncout << t2;\nKT507, 200000, 100000\n"
                         "Please enter the details of the tanker\n"
                         "Usage: name weight volume: ")
    LINE = b"NAME 1 2"
    READ_BACK = "NAME, 1, 2\n"
    TYPED_AFTER_PAUSES = [b"KT507 300 -5\r", b"", b""]
    GOLDEN_CASE = "typed_values"

    def test_walk(self):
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
    BEFORE_FIRST_PAUSE = " PHONE: HTC, One S (200)\n"
    AFTER_FIRST_PAUSE = ("\n\n\n\t\t using cin>>newphone2\n"
                         "Please enter the details for the phone\n : (make model price): ")
    LINE = b"NAME Model 2"
    READ_BACK = "\n\t\t using cout<<newphone2\nPHONE: NAME, Model (2)\n"
    TYPED_AFTER_PAUSES = [b"Alpha Beta 150\r", b"Nokia 3310 25\rApple iPhone 999\r"]
    GOLDEN_CASE = "nine_values"

    def test_walk(self):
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
    if len(sys.argv) < 3 or sys.argv[1] not in cases:
        sys.exit(__doc__)
    PROGRAM = os.path.abspath(sys.argv[2])
    case = cases[sys.argv[1]]
    loader = unittest.defaultTestLoader
    if sys.argv[3:]:
        suite = unittest.TestSuite(case("test_" + check) for check in sys.argv[3:])
    else:
        suite = loader.loadTestsFromTestCase(case)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)


if __name__ == "__main__":
    main()
