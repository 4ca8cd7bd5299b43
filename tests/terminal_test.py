#!/usr/bin/env python3
"""Runs the interactive demos in a real (pseudo-)terminal, as a learner would.

    terminal_test.py tanker PATH_TO_tanker_demo [CHECK...]
    terminal_test.py phone PATH_TO_phone_demo [CHECK...]

Each CHECK names one test method without its "test_" prefix (for example
job_control); without any, all of them run. They check that each pause shows
its prompt and waits, that one key press resumes it at once and is read whole
(an arrow, a marked paste, a slow escape sequence, a character in any
encoding, also with its bytes apart: nothing of it reaches the next read),
that what is typed right after the key reaches the next read whole and
echoed, whatever the key and the pace, that input typed before a prompt is
discarded, that typed values are read, that the prompt goes to the terminal
when standard output does not (also with no descriptor left to open it, and
without a controlling terminal), that a non-blocking terminal is waited for,
that the terminal marks pastes only while a pause waits, and that the
terminal's settings are those from before the run after a signal ends it
during a pause, and at a shell prompt after Ctrl-Z.
"""

import fcntl
import os
import re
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
PASTE_OPENS, PASTE_CLOSES = b"\x1b[200~", b"\x1b[201~"
# A program asks the terminal to mark pastes, and to stop marking them.
PASTE_MARKS = re.compile("\x1b\\[\\?2004([hl])")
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


def interleaves(shown, written, echoed):
    """Whether shown is what the program wrote and what the terminal echoed
    meanwhile, mixed, each in its own order: the screen while a person types
    and the program writes."""
    if len(shown) != len(written) + len(echoed):
        return False
    # possible[j]: shown[:i + j] can be written[:i] mixed with echoed[:j].
    possible = [True]
    for j, char in enumerate(echoed):
        possible.append(possible[j] and char == shown[j])
    for i, char in enumerate(written):
        possible[0] = possible[0] and char == shown[i]
        for j in range(1, len(echoed) + 1):
            at = shown[i + j]
            possible[j] = ((possible[j] and char == at)
                           or (possible[j - 1] and echoed[j - 1] == at))
    return possible[-1]


def marking_terminal():
    """The environment of a program on a terminal that can mark pastes."""
    return dict(os.environ, TERM="xterm")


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
        self.screen += self._take_paste_marks(data.replace("\r\n", "\n"))
        return True

    # Whether the program has asked the terminal to mark pastes (and not yet
    # asked it to stop), and the start of such a request not yet all read.
    marking_pastes = False
    _unfinished = ""

    def _take_paste_marks(self, text):
        """A terminal shows nothing for a request to mark pastes: it switches
        marking_pastes instead."""
        text, self._unfinished = self._unfinished + text, ""
        start = text.rfind("\x1b")
        if start >= 0 and len(text) - start < 8 and "\x1b[?2004".startswith(
                text[start:start + 7]):
            text, self._unfinished = text[:start], text[start:]

        def switch(match):
            self.marking_pastes = match.group(1) == "h"
            return ""
        return PASTE_MARKS.sub(switch, text)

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

    def type_at_pace(self, data, pace):
        """Types data a byte at a time, a byte every pace seconds, as a
        person types."""
        start = time.monotonic()
        for i in range(len(data)):
            time.sleep(max(0.0, start + i * pace - time.monotonic()))
            self.type(data[i:i + 1])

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
            "bracketed paste": [b"\x1b[200~hello\x1b[201~"],
            "F5 over a slow link, 150 ms between the bytes after Esc [": [
                b"\x1b[", b"1", b"5", b"~"],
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

    # Typing at once after the answering key: every typed key reaches the
    # read, whatever the key, however soon after it and at whatever pace a
    # person types. One check per key, so that they run side by side.
    GAPS, PACES = (0.03, 0.06, 0.15), (0.03, 0.08)

    def type_right_after(self, press, gap, pace, name=b"NAME"):
        """Presses a key at the first pause, types the demo's line (its first
        word replaced by name) gap seconds later, a key every pace seconds,
        and checks that the line is echoed as typed and read whole."""
        line = self.LINE.replace(b"NAME", name, 1)
        read_back = self.READ_BACK.replace("NAME", name.decode(), 1)
        terminal = self.at_first_pause(env=marking_terminal())
        terminal.type(press)
        time.sleep(gap)
        terminal.type_at_pace(line + b"\r", pace)
        shown = terminal.expect(read_back + PAUSE)
        self.assertTrue(
            interleaves(shown, "\n" + self.AFTER_FIRST_PAUSE, line.decode() + "\n"),
            f"the screen shows {shown!r}")

    def type_right_after_each_gap(self, press):
        for gap in self.GAPS:
            for pace in self.PACES:
                with self.subTest(gap=gap, pace=pace):
                    self.type_right_after(press, gap, pace)

    def test_typing_after_space(self):
        self.type_right_after_each_gap(b" ")

    def test_typing_after_enter(self):
        self.type_right_after_each_gap(b"\r")

    def test_typing_after_arrow(self):
        self.type_right_after_each_gap(ARROW_UP)

    def test_typing_after_esc(self):
        """Esc, then a letter sooner than an escape sequence's next byte could
        be late: the letter is given back to the read. A line that starts as
        the rest of a sequence would ("O", "[") is typing once Esc has stood
        alone long enough."""
        self.type_right_after_each_gap(b"\x1b")
        for name in (b"OK", b"[OK"):
            for gap in (0.15, 0.2):
                with self.subTest(name=name, gap=gap):
                    self.type_right_after(b"\x1b", gap, 0.05, name)

    def test_answer_latency(self):
        """A plain key ends the pause at once: the program goes on within a
        few milliseconds (the best of three tries, on a busy machine)."""
        delays = []
        for _ in range(3):
            terminal = self.at_first_pause()
            terminal.type(b" ")
            pressed = time.monotonic()
            terminal.expect(self.AFTER_FIRST_PAUSE)
            delays.append(time.monotonic() - pressed)
        self.assertLess(min(delays), 0.03, f"delays: {delays}")

    def test_bracketed_paste(self):
        """The pause asks the terminal to mark pastes; a marked paste is one
        press however long it is and however it arrives, and the line typed
        right after it is read whole. An unmarked burst cannot be told from
        fast typing: its first key is the press, the rest is read."""
        pastes = {
            "in one piece": [PASTE_OPENS + b"hello" + PASTE_CLOSES],
            "lines, an arrow and UTF-8, in pieces 150 ms apart": [
                PASTE_OPENS + b"first line\r", b"\x1b[A second ",
                "lïne\r".encode() + b"\x1b[201", b"~"],
        }
        for label, pieces in pastes.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.assertTrue(terminal.marking_pastes)
                self.press_in_pieces_then_type(terminal, pieces, 0.15)
        with self.subTest("unmarked burst"):
            terminal = self.at_first_pause(env=marking_terminal())
            # Typed while the pause reads one key, unseen: only what is read
            # can be checked.
            terminal.type(b"x" + self.LINE + b"\r")
            terminal.expect(self.READ_BACK + PAUSE)

    def test_split_key_press(self):
        """A key press whose bytes arrive apart is one press: a character of
        several bytes (each byte late), an arrow (its sequence late after Esc,
        but sooner than Esc alone ends a press). A lone byte of a one-byte
        encoding (Latin-1) is one press too, and the key typed right after it
        is given back to the read."""
        presses = {
            "e acute, UTF-8, 150 ms between its bytes": (0.15, [b"\xc3", b"\xa9"]),
            "a four-byte UTF-8 character, 150 ms between its bytes": (
                0.15, [b"\xf0", b"\x9f", b"\x98", b"\x80"]),
            "e acute, Latin-1": (0, [b"\xe9"]),
            "an arrow, 60 ms between Esc and the rest": (0.06, [b"\x1b", b"[A"]),
        }
        for label, (apart, pieces) in presses.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.press_in_pieces_then_type(terminal, pieces, apart)

    def press_in_pieces_then_type(self, terminal, pieces, apart):
        """At the first pause: sends a key press in pieces, apart seconds
        between them, then types the demo's line 30 ms later, a key every
        30 ms, and checks that the line is echoed as typed and read whole."""
        for i, piece in enumerate(pieces):
            if i:
                time.sleep(apart)
            terminal.type(piece)
        time.sleep(0.03)
        terminal.type_at_pace(self.LINE + b"\r", 0.03)
        shown = terminal.expect(self.READ_BACK + PAUSE)
        self.assertTrue(interleaves(shown, "\n" + self.AFTER_FIRST_PAUSE,
                                    self.LINE.decode() + "\n"), shown)

    def answer_every_pause(self, terminal, after_first_prompt=None):
        """Answers each pause with a key and types the golden case's lines;
        the run must end with exit status 0 and the terminal as it was."""
        for i, typed in enumerate(self.TYPED_AFTER_PAUSES):
            terminal.expect(PAUSE)
            if i == 0 and after_first_prompt:
                after_first_prompt()
            self.assert_pausing(terminal)
            terminal.type(b"k")
            terminal.expect("\n")
            terminal.type(typed)
            if typed:
                terminal.expect(typed.decode().replace("\r", "\n"))
        self.assertEqual(terminal.wait_for_exit(), 0)
        self.assert_settings_restored(terminal)

    def test_no_controlling_terminal(self):
        """Started by setsid, the program has no controlling terminal, so no
        foreground group on it: each pause still shows its prompt and one key
        answers it."""
        setsid = shutil.which("setsid")
        self.assertIsNotNone(setsid, "setsid is needed for this check")
        terminal = Terminal([setsid, "-w", PROGRAM])
        self.addCleanup(terminal.close)
        self.answer_every_pause(terminal)

    def test_prompt_without_dev_tty(self):
        """Standard output in a file and the terminal not to be opened, for
        want of a descriptor (the limit lowered from the first pause on) or of
        a controlling terminal (setsid): the prompts go to standard error, a
        terminal; with standard error elsewhere too, to the terminal that
        standard input reads. The file holds the report alone."""
        def stderr_to_null():
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)

        def no_descriptor_left(terminal):
            pid = terminal.process.pid
            _, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
            return lambda: resource.prlimit(pid, resource.RLIMIT_NOFILE, (3, hard))

        setsid = shutil.which("setsid")
        self.assertIsNotNone(setsid, "setsid is needed for this check")
        with open(PROGRAM, "rb") as f:
            # Its checks of virtual calls need descriptors of their own.
            undefined_behavior_sanitizer = b"__ubsan_handle" in f.read()
        cases = [("no descriptor left", [PROGRAM], no_descriptor_left),
                 ("no controlling terminal", [setsid, "-w", PROGRAM], None)]
        for want, command, limit in cases:
            for stderr, setup in (("a terminal", None),
                                  ("/dev/null", stderr_to_null)):
                with self.subTest(f"{want}, standard error {stderr}"), \
                        tempfile.TemporaryFile() as report:
                    if limit and undefined_behavior_sanitizer:
                        self.skipTest("the sanitizer needs descriptors")
                    terminal = Terminal(command, stdout=report, setup=setup)
                    self.addCleanup(terminal.close)
                    self.answer_every_pause(terminal, limit and limit(terminal))
                    report.seek(0)
                    self.assertEqual(report.read(), self.golden_report())

    def golden_report(self):
        name = type(self).__name__.replace("InTerminal", "").lower() + "_demo"
        with open(os.path.join(HERE, name, self.GOLDEN_CASE + ".out"), "rb") as f:
            return f.read()

    def test_paste_marks_switched_off(self):
        """The terminal marks pastes only while a pause waits: the pause asks
        for the marks with its prompt and switches them off on every way out,
        by a key, a signal that ends the program, or a stop (and on again
        after fg)."""
        keys = {"a letter": b"k", "an arrow": ARROW_UP, "Esc alone": b"\x1b",
                "Esc and a letter at once": b"\x1bk", "a paste":
                PASTE_OPENS + b"pasted" + PASTE_CLOSES, "Latin-1 e acute": b"\xe9"}
        for label, key in keys.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.assertTrue(terminal.marking_pastes)
                terminal.type(key)
                terminal.expect(self.AFTER_FIRST_PAUSE)
                self.assertFalse(terminal.marking_pastes)
        endings = {"Ctrl-C": lambda t: t.type(b"\x03"),
                   "SIGTERM": lambda t: t.process.send_signal(signal.SIGTERM)}
        for label, end in endings.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.assertTrue(terminal.marking_pastes)
                end(terminal)
                terminal.wait_for_exit()
                self.assertFalse(terminal.marking_pastes)
        with self.subTest("Ctrl-Z under dash, then fg"):
            dash = shutil.which("dash")
            self.assertIsNotNone(dash, "dash is needed for this check")
            shell_prompt = "dash-test$ "
            shell = Terminal([dash, "-i"], env=dict(marking_terminal(),
                                                    PS1=shell_prompt))
            self.addCleanup(shell.close)
            shell.expect(shell_prompt)
            shell.type(PROGRAM.encode() + b"\r")
            shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
            self.assertTrue(shell.marking_pastes)
            shell.type(b"\x1a")
            shell.expect("Stopped")
            self.assertFalse(shell.marking_pastes)
            shell.expect(shell_prompt)
            shell.type(b"fg\r")
            shell.expect(PAUSE)
            self.assertTrue(shell.marking_pastes)
            shell.type(b"k")
            shell.expect(self.AFTER_FIRST_PAUSE)
            self.assertFalse(shell.marking_pastes)
            shell.type(b"\x03")
            shell.expect(shell_prompt)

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

    def test_typing_after_a_read(self):
        """At the second pause standard input still holds the rest of the line
        read before it (here two words too many): typed before the prompt, it
        is dropped, and a line typed at once after Esc, its first key given
        back, is read whole."""
        t = self.at_first_pause(env=marking_terminal())
        t.type(b"k")
        t.expect(" : (make model price): ")
        t.type(b"Alpha Beta 150 two more\r")
        t.expect("PHONE: Alpha, Beta (150)\n" + PAUSE)
        t.type(b"\x1b")
        time.sleep(0.03)
        line = b"Nokia 3310 25 Apple iPhone 999"
        t.type_at_pace(line + b"\r", 0.03)
        prompt = "Please enter the details for the phone\n : (make model price): "
        shown = t.expect(prompt + "\n\t\t using cout << p3 << << p4\n"
                         "PHONE: Nokia, 3310 (25)\nPHONE: Apple, iPhone (999)\n")
        self.assertTrue(interleaves(shown, "\n\n\t\t using cin >> p3 >> p4\n" + prompt,
                                    line.decode() + "\n"), shown)
        self.assertEqual(t.wait_for_exit(), 0)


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
