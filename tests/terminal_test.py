#!/usr/bin/env python3
"""Runs the interactive demos in a real (pseudo-)terminal, as a learner would.

    python3 -m unittest terminal_test                      every check, every demo
    python3 -m unittest terminal_test.tanker_demo.test_job_control

One test class per demo that reads standard input, named after it (the
manifest, see harness/). The checks: each pause shows its prompt and waits;
one key press resumes it and is read whole (an arrow, a paste, a slow escape
sequence, a character in any encoding: nothing of it reaches the next read);
input typed before a prompt is discarded; typed values are read; the prompt
goes to the terminal when standard output does not; a non-blocking terminal
is waited for; and the terminal's settings are those from before the run
after a signal ends it during a pause, and at a shell prompt after Ctrl-Z.

What each demo writes between its pauses and reads comes from one replay of
its typed golden case, whose report must be the golden one.
"""

import os
import resource
import shutil
import signal
import tempfile
import time
import unittest

import harness
from harness import PAUSE, Terminal

MANIFEST = harness.load_manifest()
ARROW_UP = b"\x1b[A"
F1 = b"\x1bOP"

# The signals whose default action ends the program (the last seven with a
# core dump).
ENDING_SIGNALS = [
    signal.SIGHUP, signal.SIGINT, signal.SIGQUIT, signal.SIGTERM, signal.SIGPIPE,
    signal.SIGALRM, signal.SIGUSR1, signal.SIGUSR2, signal.SIGXCPU, signal.SIGXFSZ,
    signal.SIGVTALRM, signal.SIGPROF, signal.SIGABRT, signal.SIGSEGV, signal.SIGBUS,
    signal.SIGFPE, signal.SIGILL, signal.SIGTRAP, signal.SIGSYS]


def no_core_files():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


class TerminalCase(unittest.TestCase):
    """What every interactive demo must do. Each subclass is one demo
    (program, from the manifest); setUpClass replays its typed golden case
    once to learn what it writes and reads."""

    program = None
    # What the demo shows before its first pause, what it writes after it up
    # to and with the prompt of its first read, the line typed there and what
    # the demo then writes up to its second pause.
    BEFORE_FIRST_PAUSE = AFTER_FIRST_PAUSE = None
    LINE = READ_BACK = None
    # The lines typed after each pause (those of the typed golden case), and
    # that case's name.
    TYPED_AFTER_PAUSES = GOLDEN_CASE = None

    @classmethod
    def setUpClass(cls):
        case = cls.program.typed()
        terminal = Terminal([cls.program.executable])
        try:
            steps = harness.replay(terminal, cls.program, case)
            terminal.wait_for_exit()
            rest = terminal.screen
        finally:
            terminal.close()
        report = harness.report_of(steps, rest)
        if report != case.expected_bytes().decode():
            raise AssertionError(f"{case.name} typed in a terminal: the report is "
                                 f"{report!r}, not the golden one")
        pauses = [i for i, step in enumerate(steps) if step.kind == "pause"]
        first, second = pauses[0], pauses[1]
        line = steps[first + 1]
        if line.kind != "line" or second != first + 2:
            raise AssertionError(f"{cls.program.name}: the checks need a read "
                                 "between the first two pauses")
        cls.BEFORE_FIRST_PAUSE = steps[first].before
        cls.AFTER_FIRST_PAUSE = line.before
        cls.LINE = line.typed
        cls.READ_BACK = steps[second].before
        cls.TYPED_AFTER_PAUSES = []
        for step in steps:
            if step.kind == "pause":
                cls.TYPED_AFTER_PAUSES.append(b"")
            else:
                cls.TYPED_AFTER_PAUSES[-1] += step.typed + b"\r"
        cls.GOLDEN_CASE = case.name

    def start(self, **options):
        terminal = Terminal([self.program.executable], **options)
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
            self.assertEqual(report.read(),
                             self.program.case(self.GOLDEN_CASE).expected_bytes())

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
                shell.type(self.program.executable.encode() + b"\r")
                shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
                pausing = shell.settings_now()
                stop(shell)
                # The pause ends its line before the shell reports the stop.
                self.assertEqual(shell.expect("Stopped"), "\n[1] + ")
                self.assertEqual(stty(), settings)
                shell.expect(shell_prompt)
                shell.type(b"fg\r")
                shell.expect(self.program.executable + "\n" + PAUSE)
                shell.assert_waiting(0.3)
                self.assertEqual(shell.settings_now(), pausing)
                shell.type(b"k")
                shell.expect("\n" + self.AFTER_FIRST_PAUSE)
                shell.type(b"\x03")
                self.assertEqual(stty(), settings)


    def test_walk(self):
        """The typed golden case at a person's pace, a different kind of key
        at each pause: each pause and read waits, no key is echoed or reaches
        a read, and the screen holds the golden report with the pauses'
        prompts and the typed lines, the terminal as it was afterwards."""
        t = self.start()
        case = self.program.typed()
        steps = harness.replay(t, self.program, case, keys=(ARROW_UP, b"x", F1),
                               waiting=0.2)
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(harness.report_of(steps, t.screen),
                         case.expected_bytes().decode())
        self.assertEqual([s.kind for s in steps].count("pause"), self.program.pauses)
        self.assert_settings_restored(t)


harness.test_classes(globals(), TerminalCase, MANIFEST.interactive())
load_tests = harness.load_tests_but(globals(), TerminalCase)

if __name__ == "__main__":
    unittest.main()
