#!/usr/bin/env python3
"""Runs the interactive demos in a real (pseudo-)terminal, as a learner would.

    python3 -m unittest terminal_test                      every check, every demo
    python3 -m unittest terminal_test.tanker_demo.test_job_control

One test class per demo that reads standard input, named after it (the
manifest, see harness/). The checks: each pause shows its prompt and waits;
one key press resumes it at once and is read whole (an arrow, a marked or
unmarked paste, a slow escape sequence, a character in any encoding, also
with its bytes apart, a character of several code points, Alt with a key,
longer sequences of the Linux console, rxvt and mouse reports: nothing of it
reaches the next read, nor the shell after the last pause, and nothing is
left unread when the run ends); a paste never closed ends after a while;
after a stop inside a press, fg shows a pause that waits for a new key; what
is typed right after the
key reaches the next read whole and echoed, whatever the key and the pace;
words typed beyond a read before a pause are read after it, unless the pause
gives a key typed after Esc back; input typed before a prompt is discarded;
typed values are read; the prompt goes to the terminal when standard output
does not (also with no descriptor left to open it, and without a controlling
terminal, and from a standard input open read-only), after the report that
a pipe's reader writes to the same terminal; a non-blocking terminal is
waited for; Ctrl-S and Ctrl-Q are keys; the terminal marks pastes
only while a pause waits; and the terminal's settings are those from before
the run after a signal ends it during a pause, and at a shell prompt after
Ctrl-Z.

What each demo writes between its pauses and reads comes from one replay of
its typed golden case, whose report must be the golden one.
"""

import os
import re
import resource
import shutil
import signal
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from harness import PAUSE, Terminal

MANIFEST = harness.load_manifest()
ARROW_UP = b"\x1b[A"
F1 = b"\x1bOP"
PASTE_OPENS, PASTE_CLOSES = b"\x1b[200~", b"\x1b[201~"

# The signals whose default action ends the program (the last seven with a
# core dump).
ENDING_SIGNALS = [
    signal.SIGHUP,
    signal.SIGINT,
    signal.SIGQUIT,
    signal.SIGTERM,
    signal.SIGPIPE,
    signal.SIGALRM,
    signal.SIGUSR1,
    signal.SIGUSR2,
    signal.SIGXCPU,
    signal.SIGXFSZ,
    signal.SIGVTALRM,
    signal.SIGPROF,
    signal.SIGABRT,
    signal.SIGSEGV,
    signal.SIGBUS,
    signal.SIGFPE,
    signal.SIGILL,
    signal.SIGTRAP,
    signal.SIGSYS,
]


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
            possible[j] = (possible[j] and char == at) or (
                possible[j - 1] and echoed[j - 1] == at
            )
    return possible[-1]


def kill_quietly(pid):
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass


def marking_terminal():
    """The environment of a program on a terminal that can mark pastes."""
    return dict(os.environ, TERM="xterm")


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
    # The replay's steps, and what the demo wrote after the last of them.
    STEPS = REST = None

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
            raise AssertionError(
                f"{case.name} typed in a terminal: the report is "
                f"{report!r}, not the golden one"
            )
        pauses = [i for i, step in enumerate(steps) if step.kind == "pause"]
        first, second = pauses[0], pauses[1]
        line = steps[first + 1]
        if line.kind != "line" or second != first + 2:
            raise AssertionError(
                f"{cls.program.name}: the checks need a read "
                "between the first two pauses"
            )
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
        cls.STEPS, cls.REST = steps, rest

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
        self.assertNotEqual(
            terminal.settings_now(),
            terminal.settings_before,
            "the pause should switch off echo and line mode",
        )

    def assert_line_read_back(self, terminal):
        """After a pause: the typed line, and nothing else, reaches the read."""
        terminal.expect("\n" + self.AFTER_FIRST_PAUSE)
        terminal.assert_waiting(0.2)
        terminal.type(self.LINE + b"\r")
        terminal.expect(self.LINE.decode() + "\n" + self.READ_BACK + PAUSE)

    def test_ending_signals(self):
        """Each signal that would end the program, typed or sent during a
        pause, ends it as it would have, with the terminal as it was."""
        endings = [
            ("Ctrl-C", lambda t: t.type(b"\x03"), signal.SIGINT),
            ("Ctrl-\\", lambda t: t.type(b"\x1c"), signal.SIGQUIT),
        ]
        for number in ENDING_SIGNALS:
            endings.append(
                (
                    signal.Signals(number).name,
                    lambda t, n=number: t.process.send_signal(n),
                    number,
                )
            )
        # A sanitizer build would catch these three itself, and report them.
        env = dict(os.environ)
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            env[name] = ":".join(
                filter(
                    None,
                    [env.get(name), "handle_segv=0:handle_sigbus=0:handle_sigfpe=0"],
                )
            )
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
                    setup=lambda n=number: signal.signal(n, signal.SIG_IGN)
                )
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
                b"\x1b[",
                b"1",
                b"5",
                b"~",
            ],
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
            self.assertEqual(
                self.answer_every_pause(terminal, prompts=False),
                [""] * len(self.TYPED_AFTER_PAUSES),
            )
            self.assertEqual(terminal.screen, "")
            report.seek(0)
            self.assertEqual(
                report.read(), self.program.case(self.GOLDEN_CASE).expected_bytes()
            )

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
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "PS1": shell_prompt,
            "TERM": "dumb",
        }

        def send_to_program(number):
            def send(shell):
                with open(
                    f"/proc/{shell.process.pid}/task/{shell.process.pid}/children"
                ) as f:
                    os.kill(int(f.read().split()[0]), number)

            return send

        stops = {
            "Ctrl-Z": lambda shell: shell.type(b"\x1a"),
            "SIGTTIN": send_to_program(signal.SIGTTIN),
            "SIGTTOU": send_to_program(signal.SIGTTOU),
        }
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

    # Typing at once after the answering key: every typed key reaches the
    # read, whatever the key, however soon after it and at whatever pace a
    # person types. One check per key, so that they run side by side.
    GAPS, PACES = (0.03, 0.06, 0.15), (0.03, 0.08)

    def type_right_after(self, press, gap, pace, name=None):
        """Presses a key at the first pause, types the demo's line (its first
        word replaced by name, if given) gap seconds later, a key every pace
        seconds, and checks that the line is echoed as typed and read whole."""
        line, read_back = self.LINE, self.READ_BACK
        if name:
            first = line.split()[0]
            self.assertIn(first.decode(), read_back)
            line = line.replace(first, name, 1)
            read_back = read_back.replace(first.decode(), name.decode(), 1)
        terminal = self.at_first_pause(env=marking_terminal())
        terminal.type(press)
        time.sleep(gap)
        terminal.type_at_pace(line + b"\r", pace)
        shown = terminal.expect(read_back + PAUSE)
        self.assertTrue(
            interleaves(shown, "\n" + self.AFTER_FIRST_PAUSE, line.decode() + "\n"),
            f"the screen shows {shown!r}",
        )
        return terminal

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
        the rest of a sequence would ("O", "[") is typing too, since what
        follows completes no key."""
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
        right after it is read whole. An unmarked burst, written at once, is
        one press too: no person types two keys in the same instant."""
        pastes = {
            "in one piece": [PASTE_OPENS + b"hello" + PASTE_CLOSES],
            "lines, an arrow and UTF-8, in pieces 150 ms apart": [
                PASTE_OPENS + b"first line\r",
                b"\x1b[A second ",
                "lïne\r".encode() + b"\x1b[201",
                b"~",
            ],
        }
        for label, pieces in pastes.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.assertTrue(terminal.marking_pastes)
                self.press_in_pieces_then_type(terminal, pieces, 0.15)
        with self.subTest("unmarked burst"):
            terminal = self.at_first_pause(env=marking_terminal())
            self.press_in_pieces_then_type(terminal, [b"pasted words\r"], 0)

    def test_split_key_press(self):
        """A key press whose bytes arrive apart is one press: a character of
        several bytes (each byte late), an arrow (its sequence late after Esc,
        but sooner than Esc alone ends a press). A lone byte of a one-byte
        encoding (Latin-1) is one press too, and the key typed right after it
        is given back to the read."""
        presses = {
            "e acute, UTF-8, 150 ms between its bytes": (0.15, [b"\xc3", b"\xa9"]),
            "a four-byte UTF-8 character, 150 ms between its bytes": (
                0.15,
                [b"\xf0", b"\x9f", b"\x98", b"\x80"],
            ),
            "e acute, Latin-1": (0, [b"\xe9"]),
            "an arrow, 60 ms between Esc and the rest": (0.06, [b"\x1b", b"[A"]),
        }
        for label, (apart, pieces) in presses.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.press_in_pieces_then_type(terminal, pieces, apart)

    # Keys whose sequences take more than ESC [ and a final byte: the Linux
    # console's F1, SS3 with a modifier, rxvt's Shift-Home, Ctrl-Insert and
    # Ctrl-Shift-Insert.
    LONGER_SEQUENCES = {
        "Linux console F1": b"\x1b[[A",
        "SS3 F1 with Ctrl": b"\x1bO5P",
        "rxvt Shift-Home": b"\x1b[7$",
        "rxvt Ctrl-Insert": b"\x1b[2^",
        "rxvt Ctrl-Shift-Insert": b"\x1b[2@",
    }

    def test_one_press_one_piece(self):
        """What a terminal writes at once for one key, one character of
        several code points or an input method's commit is one press, as is
        an escape sequence whose bytes after ESC and its introducer come
        150 ms apart; Ctrl-S and Ctrl-Q are keys there, not flow control.
        The line typed 30 ms later is read whole, and the run ends with
        nothing left unread and the terminal as it was."""
        presses = {}
        for label, sequence in self.LONGER_SEQUENCES.items():
            presses[label] = (0, [sequence])
            presses[label + ", in pieces"] = (
                0.15,
                [sequence[:2]] + [bytes([b]) for b in sequence[2:]],
            )
        for label, text in {
            "a heart with its emoji presentation": "\u2764\ufe0f",
            "a flag": "\U0001f1eb\U0001f1f7",
            "a thumb with a skin tone": "\U0001f44d\U0001f3fd",
            "an input method's commit": "\u4f60\u597d",
        }.items():
            presses[label] = (0, [text.encode()])
        presses["Alt+x"] = (0, [b"\x1bx"])
        presses["Ctrl-S"] = (0, [b"\x13"])
        presses["Ctrl-Q"] = (0, [b"\x11"])
        for label, (apart, pieces) in presses.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.press_in_pieces_then_type(terminal, pieces, apart)
                self.finish_run(terminal, 1)

    def test_typing_after_esc_in_any_script(self):
        """Esc, then a line typed 30 ms later whose first letter is not
        ASCII: the letter is given back whole, as an ASCII one is, and the
        line is read whole."""
        for name in ("Apfel", "\u00c4pfel", "\u4e2d\u5174"):
            with self.subTest(name=name):
                terminal = self.type_right_after(b"\x1b", 0.03, 0.03, name.encode())
                self.finish_run(terminal, 1)

    def test_paste_never_closed(self):
        """A paste whose closing mark never comes, typed by hand: once no
        byte has come for a while the pause is over, and a line typed then is
        read whole."""
        terminal = self.at_first_pause(env=marking_terminal())
        terminal.type(PASTE_OPENS + b"abc")
        terminal.expect("\n" + self.AFTER_FIRST_PAUSE, timeout=3)
        terminal.type_at_pace(self.LINE + b"\r", 0.03)
        terminal.expect(self.LINE.decode() + "\n" + self.READ_BACK + PAUSE)
        self.finish_run(terminal, 1)

    def dash(self, env):
        """An interactive dash on a terminal of its own, at its prompt."""
        dash = shutil.which("dash")
        self.assertIsNotNone(dash, "dash is needed for this check")
        shell = Terminal(
            [dash, "-i"], env=dict(env, PS1=self.SHELL_PROMPT, PATH=os.defpath)
        )
        self.addCleanup(shell.close)
        shell.expect(self.SHELL_PROMPT)
        return shell

    SHELL_PROMPT = "dash-test$ "

    def assert_shell_received_nothing(self, shell):
        """Back at the shell's prompt, the terminal as it was, a command
        typed now is the only one the shell runs."""
        shell.expect(self.SHELL_PROMPT)
        self.assertEqual(shell.settings_now(), shell.settings_before)
        self.assertEqual(shell.input_queued(), 0, "bytes left unread")
        shell.type(b"echo $((6 * 7))\r")
        self.assertEqual(shell.expect(self.SHELL_PROMPT), "echo $((6 * 7))\n42\n")

    def test_stop_inside_a_press(self):
        """Ctrl-Z halfway through a long marked paste, whose closing mark the
        stop flushes, or right after Esc; then fg: the pause shown again
        waits for a new key, which ends it, and the run goes on."""
        stops = {
            "inside a paste": PASTE_OPENS + b"pasted text " * 800,
            "after Esc": b"\x1b",
        }
        for label, begun in stops.items():
            with self.subTest(label):
                shell = self.dash(marking_terminal())
                shell.type(self.program.executable.encode() + b"\r")
                shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
                shell.type(begun)
                time.sleep(0.03)
                shell.type(b"\x1a")
                shell.expect("Stopped")
                shell.expect(self.SHELL_PROMPT)
                shell.type(b"fg\r")
                shell.expect(self.program.executable + "\n" + PAUSE)
                shell.assert_waiting(0.3)
                shell.type(b"k")
                shell.expect("\n" + self.AFTER_FIRST_PAUSE)
                shell.type(self.LINE + b"\r")
                shell.expect(self.LINE.decode() + "\n" + self.READ_BACK + PAUSE)
                self.finish_run_in_shell(shell, 1)
                self.assert_shell_received_nothing(shell)

    def finish_run_in_shell(self, shell, pause, last_key=b"k"):
        """As finish_run, the last pause answered by last_key, the program
        run by a shell."""
        for i in range(pause, len(self.TYPED_AFTER_PAUSES)):
            if i > pause:
                shell.expect(PAUSE)
            last = i == len(self.TYPED_AFTER_PAUSES) - 1
            shell.type(last_key if last else b"k")
            shell.expect("\n")
            self.type_lines(shell, self.TYPED_AFTER_PAUSES[i])

    def test_unmarked_paste_at_the_last_pause(self):
        """A terminal that marks no pastes (TERM=dumb), a command pasted at
        the last pause: the paste is one press, and none of it reaches the
        shell when the program ends."""
        shell = self.dash({"TERM": "dumb"})
        shell.type(self.program.executable.encode() + b"\r")
        shell.expect(self.program.executable + "\n" + self.BEFORE_FIRST_PAUSE + PAUSE)
        self.finish_run_in_shell(shell, 0, last_key=b"echo hi; touch FILE\r")
        self.assert_shell_received_nothing(shell)
        self.assertFalse(os.path.exists(os.path.join(shell.workdir, "FILE")))

    def test_prompt_after_piped_report(self):
        """Standard output into cat, which writes to the same terminal: the
        report comes before each prompt, run after run, and is the golden
        one."""
        case = self.program.typed()
        command = self.program.executable + " | cat"
        for run in range(5):
            with self.subTest(run=run):
                shell = self.dash({"TERM": "dumb"})
                shell.type(command.encode() + b"\r")
                shell.expect(command + "\n")
                steps = harness.replay(shell, self.program, case)
                rest = shell.expect(self.SHELL_PROMPT)
                self.assertEqual(
                    harness.report_of(steps, rest), case.expected_bytes().decode()
                )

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
        self.assertTrue(
            interleaves(
                shown, "\n" + self.AFTER_FIRST_PAUSE, self.LINE.decode() + "\n"
            ),
            shown,
        )

    def answer_every_pause(self, terminal, after_first_prompt=None, prompts=True):
        """Answers each pause with a key and types the golden case's lines
        (at the demo's prompts, unless those go elsewhere); the run must end
        with exit status 0 and the terminal as it was. Returns what the
        screen showed before each pause's prompt."""
        shown = []
        for i, typed in enumerate(self.TYPED_AFTER_PAUSES):
            shown.append(terminal.expect(PAUSE))
            if i == 0 and after_first_prompt:
                after_first_prompt()
            self.assert_pausing(terminal)
            terminal.type(b"k")
            terminal.expect("\n")
            self.type_lines(terminal, typed, prompts)
        self.assert_ended_clean(terminal)
        return shown

    def type_lines(self, terminal, typed, prompts=True):
        """Types each line of typed at the demo's prompt for it (with
        prompts, those on the terminal), so that what the demo writes does
        not land inside the echo."""
        for line in typed.split(b"\r")[:-1]:
            if prompts:
                terminal.expect(self.program.input_prompt)
            terminal.type(line + b"\r")
            terminal.expect(line.decode() + "\n")

    def finish_run(self, terminal, pause):
        """At the pause of that number, its prompt shown: answers it and
        every later pause with a key and types the golden case's lines after
        each, then checks that the run ended clean."""
        for i in range(pause, len(self.TYPED_AFTER_PAUSES)):
            if i > pause:
                terminal.expect(PAUSE)
            terminal.type(b"k")
            terminal.expect("\n")
            self.type_lines(terminal, self.TYPED_AFTER_PAUSES[i])
        self.assert_ended_clean(terminal)

    def assert_ended_clean(self, terminal):
        """The run ended with exit status 0, the terminal's settings as they
        were and nothing of what was typed left unread in its input queue."""
        self.assertEqual(terminal.wait_for_exit(), 0)
        self.assert_settings_restored(terminal)
        self.assertEqual(terminal.input_queued(), 0, "bytes left unread")

    def test_no_controlling_terminal(self):
        """Started by setsid, the program has no controlling terminal, so no
        foreground group on it: each pause still shows its prompt and one key
        answers it."""
        setsid = shutil.which("setsid")
        self.assertIsNotNone(setsid, "setsid is needed for this check")
        terminal = Terminal([setsid, "-w", self.program.executable])
        self.addCleanup(terminal.close)
        self.answer_every_pause(terminal)

    def test_prompt_without_dev_tty(self):
        """Standard output in a file and the terminal not to be opened, for
        want of a descriptor (the limit lowered from the first pause on) or of
        a controlling terminal (setsid): the prompts go to standard error, a
        terminal; with standard error elsewhere too, to the terminal that
        standard input reads, also where standard input is open for reading
        only. The file holds the report alone."""

        def stderr_to_null():
            os.dup2(os.open(os.devnull, os.O_WRONLY), 2)

        def read_only_stdin():
            os.dup2(os.open(os.ttyname(0), os.O_RDONLY | os.O_NOCTTY), 0)

        def no_descriptor_left(terminal):
            pid = terminal.process.pid
            _, hard = resource.prlimit(pid, resource.RLIMIT_NOFILE)
            return lambda: resource.prlimit(pid, resource.RLIMIT_NOFILE, (3, hard))

        setsid = shutil.which("setsid")
        self.assertIsNotNone(setsid, "setsid is needed for this check")
        with open(self.program.executable, "rb") as f:
            # Its checks of virtual calls need descriptors of their own.
            undefined_behavior_sanitizer = b"__ubsan_handle" in f.read()
        no_terminal = [setsid, "-w", self.program.executable]
        cases = [
            ("no descriptor left", [self.program.executable], no_descriptor_left, None),
            ("no controlling terminal", no_terminal, None, None),
            (
                "no controlling terminal, stdin read-only",
                no_terminal,
                None,
                read_only_stdin,
            ),
        ]
        for want, command, limit, stdin_setup in cases:
            for stderr, setup in (("a terminal", None), ("/dev/null", stderr_to_null)):
                with self.subTest(
                    f"{want}, standard error {stderr}"
                ), tempfile.TemporaryFile() as report:
                    if limit and undefined_behavior_sanitizer:
                        self.skipTest("the sanitizer needs descriptors")
                    setups = [f for f in (stdin_setup, setup) if f]
                    terminal = Terminal(
                        command,
                        stdout=report,
                        setup=lambda setups=setups: [f() for f in setups],
                    )
                    self.addCleanup(terminal.close)
                    self.answer_every_pause(
                        terminal, limit and limit(terminal), prompts=False
                    )
                    report.seek(0)
                    self.assertEqual(
                        report.read(),
                        self.program.case(self.GOLDEN_CASE).expected_bytes(),
                    )

    def test_paste_marks_switched_off(self):
        """The terminal marks pastes only while a pause waits: the pause asks
        for the marks with its prompt and switches them off on every way out,
        by a key, a signal that ends the program, or a stop (and on again
        after fg)."""
        keys = {
            "a letter": b"k",
            "an arrow": ARROW_UP,
            "Esc alone": b"\x1b",
            "Esc and a letter at once": b"\x1bk",
            "a paste": PASTE_OPENS + b"pasted" + PASTE_CLOSES,
            "Latin-1 e acute": b"\xe9",
        }
        for label, key in keys.items():
            with self.subTest(label):
                terminal = self.at_first_pause(env=marking_terminal())
                self.assertTrue(terminal.marking_pastes)
                terminal.type(key)
                terminal.expect(self.AFTER_FIRST_PAUSE)
                self.assertFalse(terminal.marking_pastes)
        endings = {
            "Ctrl-C": lambda t: t.type(b"\x03"),
            "SIGTERM": lambda t: t.process.send_signal(signal.SIGTERM),
        }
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
            shell = Terminal(
                [dash, "-i"], env=dict(marking_terminal(), PS1=shell_prompt)
            )
            self.addCleanup(shell.close)
            shell.expect(shell_prompt)
            shell.type(self.program.executable.encode() + b"\r")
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

    # A pause that follows a read finds standard input's buffer still
    # holding the rest of the line that read took its values from.

    def pause_between_reads(self):
        """The demo's first pause that comes after a read and before another,
        from the replay: its step's index, the lines read after it, up to the
        next pause or the end, and what the demo writes meanwhile, with the
        pause's line end, up to and with the next pause's prompt or to the
        end. Skips the test when the demo has no such pause."""
        steps = self.STEPS
        at = next(
            (
                k
                for k in range(1, len(steps) - 1)
                if steps[k].kind == "pause"
                and steps[k - 1].kind == "line"
                and steps[k + 1].kind == "line"
            ),
            None,
        )
        if at is None:
            self.skipTest(
                f"{self.program.name} reads nothing after a pause "
                "that follows a read"
            )
        later = steps[at + 1 :]
        stop = next(
            (k for k, step in enumerate(later) if step.kind == "pause"), len(later)
        )
        written = "\n" + "".join(step.before for step in later[:stop])
        written += later[stop].before + PAUSE if stop < len(later) else self.REST
        return at, [step.typed for step in later[:stop]], written

    def at_pause(self, at, extra):
        """Starts the demo and brings it to the pause of step at as the
        replay did, typing extra after the line of the read before it."""
        terminal = self.start(env=marking_terminal())
        for k, step in enumerate(self.STEPS[:at]):
            if step.kind == "pause":
                terminal.expect(step.before + PAUSE)
                terminal.type(b"k")
                terminal.expect("\n")
            else:
                terminal.expect(step.before)
                typed = step.typed + (extra if k == at - 1 else b"") + b"\r"
                terminal.type(typed)
                terminal.expect(typed.decode().replace("\r", "\n"))
        terminal.expect(self.STEPS[at].before + PAUSE)
        return terminal

    def assert_shown_after_pause(self, terminal, written, echoed):
        """What the demo writes after the pause (up to the next pause's
        prompt, or to its end) is on the screen, mixed with the echo of what
        was typed meanwhile."""
        if written.endswith(PAUSE):
            shown = terminal.expect(PAUSE) + PAUSE
        else:
            try:
                self.assertEqual(terminal.wait_for_exit(), 0)
            except subprocess.TimeoutExpired:
                self.fail("the demo still waits for input after the lines typed")
            shown = terminal.screen
        self.assertTrue(
            interleaves(shown, written, echoed), f"the screen shows {shown!r}"
        )

    def test_words_left_from_a_read(self):
        """The line read before the pause held the first line of the next
        read too: after a plain key, the next read takes those words first,
        as it would from a pipe, and the line typed at once after the key
        next."""
        at, lines, written = self.pause_between_reads()
        self.assertGreater(len(lines), 1, "the check needs two reads after the pause")
        terminal = self.at_pause(at, b" " + lines[0])
        terminal.type(b"k")
        time.sleep(0.03)
        rest = b"\r".join(lines[1:]) + b"\r"
        terminal.type_at_pace(rest, 0.03)
        self.assert_shown_after_pause(
            terminal, written, rest.decode().replace("\r", "\n")
        )

    def test_typing_after_a_read(self):
        """The line read before the pause had two words too many. A line
        typed at once after Esc has its first key given back, and that key
        must be read first: the two words are dropped, and the line is read
        whole."""
        at, lines, written = self.pause_between_reads()
        terminal = self.at_pause(at, b" two more")
        terminal.type(b"\x1b")
        time.sleep(0.03)
        line = b" ".join(lines)
        terminal.type_at_pace(line + b"\r", 0.03)
        self.assert_shown_after_pause(terminal, written, line.decode() + "\n")

    def test_walk(self):
        """The typed golden case at a person's pace, a different kind of key
        at each pause: each pause and read waits, no key is echoed or reaches
        a read, and the screen holds the golden report with the pauses'
        prompts and the typed lines, the terminal as it was afterwards."""
        t = self.start()
        case = self.program.typed()
        steps = harness.replay(
            t, self.program, case, keys=(ARROW_UP, b"x", F1), waiting=0.2
        )
        self.assertEqual(t.wait_for_exit(), 0)
        self.assertEqual(
            harness.report_of(steps, t.screen), case.expected_bytes().decode()
        )
        self.assertEqual([s.kind for s in steps].count("pause"), self.program.pauses)
        self.assert_settings_restored(t)

    # The pause under the shells a learner runs it from, bash and dash, each
    # on a terminal of its own.
    SHELLS = ("bash", "dash")

    def shell(self, name, env=None):
        """An interactive bash or dash at its prompt, with no start-up file,
        in a folder of its own (the terminal's)."""
        path = shutil.which(name)
        self.assertIsNotNone(path, f"{name} is needed for this check")
        command = [path, "--norc", "--noprofile", "-i"] if name == "bash" else [path]
        if name == "dash":
            command.append("-i")
        env = dict(
            env or {"TERM": "dumb"},
            PS1=self.SHELL_PROMPT,
            PATH=os.defpath,
            HISTFILE=os.devnull,
        )
        shell = Terminal(command, env=env, size=(24, 200))
        self.addCleanup(shell.close)
        shell.expect(self.SHELL_PROMPT)
        return shell

    def demo_in_shell(self, name, env=None):
        """The demo run from that shell, at its first pause."""
        shell = self.shell(name, env)
        shell.type(self.program.executable.encode() + b"\r")
        shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
        return shell

    @staticmethod
    def demo_pid(shell):
        """The process id of the command the shell runs."""
        pid = shell.process.pid
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            return int(f.read().split()[0])

    def assert_shell_runs_commands(self, shell, label=""):
        """A command typed to the shell now runs (typed blind, if the shell
        reads in a mode without echo)."""
        shell.type(b"echo $((6 * 7))\r")
        shell.expect("42\n", timeout=5)
        self.assertIsNone(shell.process.poll(), f"the shell has exited {label}")

    def test_unmarked_paste_of_any_size(self):
        """A terminal that marks no pastes (TERM=dumb): 64 kB and 1 MB of
        `touch LEAK` lines pasted at the last pause, under bash and dash.
        The pause reads the whole paste, a long one too, whose sender waits
        while the terminal's input queue is full: no line of it runs in the
        shell, and a command typed after it does."""
        for name in self.SHELLS:
            for size in (64 * 1024, 1024 * 1024):
                with self.subTest(shell=name, size=size):
                    shell = self.demo_in_shell(name)
                    last = len(self.TYPED_AFTER_PAUSES) - 1
                    for i, typed in enumerate(self.TYPED_AFTER_PAUSES[:last]):
                        if i:
                            shell.expect(PAUSE)
                        shell.type(b"k")
                        shell.expect("\n")
                        self.type_lines(shell, typed)
                    if last:
                        shell.expect(PAUSE)
                    paste = b"touch LEAK\r" * (size // 11)
                    writer = threading.Thread(
                        target=shell.type_as_a_paste, args=(paste,)
                    )
                    writer.start()
                    shell.expect("\n", timeout=30)
                    self.type_lines(shell, self.TYPED_AFTER_PAUSES[last])
                    shown = shell.expect(self.SHELL_PROMPT, timeout=30)
                    self.assertNotIn("LEAK", shown)
                    while writer.is_alive():
                        shell.assert_no_exit(0.1)
                    writer.join()
                    shell.type(b"touch DONE; echo done$((1 + 1))\r")
                    shell.expect("done2\n", timeout=20)
                    shell.expect(self.SHELL_PROMPT)
                    self.assertTrue(os.path.exists(os.path.join(shell.workdir, "DONE")))
                    self.assertFalse(
                        os.path.exists(os.path.join(shell.workdir, "LEAK")),
                        "the paste reached the shell",
                    )

    def stty_settings(self, shell):
        """What `stty -g` shows when the shell runs it, also typed blind."""
        shell.type(b"stty -g\r")
        shown = shell.expect(self.SHELL_PROMPT)
        shown = shown.replace("\r", "")
        lines = re.findall(r"^[0-9a-f]+(?::[0-9a-f]+)+$", shown, re.MULTILINE)
        self.assertTrue(lines, f"stty -g showed {shown!r}")
        return lines[-1]

    def test_stop_then_bg(self):
        """SIGSTOP at a pause, then bg, under bash and dash (TERM=xterm, so
        the pause asks for paste marks). The demo, now in the background, is
        woken by a key typed at the shell's prompt and must leave the
        terminal alone: its settings stay those the shell has (bash's own;
        under dash, which sets none, the pause's, left by the stop), no
        request to stop marking pastes is written, and `stty -g` shows what
        it showed before bg."""
        for name in self.SHELLS:
            with self.subTest(shell=name):
                shell = self.shell(name, marking_terminal())
                shell.type(self.program.executable.encode() + b"\r")
                shell.expect(self.BEFORE_FIRST_PAUSE + PAUSE)
                pid = self.demo_pid(shell)
                self.addCleanup(kill_quietly, pid)
                os.kill(pid, signal.SIGSTOP)
                shell.expect("Stopped")
                shell.expect(self.SHELL_PROMPT)
                settings = self.stty_settings(shell)
                shell.type(b"bg\r")
                shell.expect(self.SHELL_PROMPT)
                shell.assert_no_exit(0.2)
                at_prompt = shell.settings_now()
                switched_off = shell.paste_marks_switched_off
                # A key at the prompt wakes the demo's wait, and a read from
                # the background stops it (SIGTTIN, unless the shell took the
                # key first: so SIGTTIN is sent too).
                shell.type(b"x")
                shell.assert_no_exit(0.3)
                os.kill(pid, signal.SIGTTIN)
                shell.assert_no_exit(0.3)
                self.assertEqual(shell.settings_now(), at_prompt)
                self.assertEqual(shell.paste_marks_switched_off, switched_off)
                shell.type(b"\r")
                shell.expect(self.SHELL_PROMPT)
                self.assertEqual(self.stty_settings(shell), settings)

    def test_uncatchable_signals(self):
        """SIGKILL and SIGSTOP at a pause, which no handler can catch, leave
        the terminal in the pause's mode: under bash and dash the shell
        then still reads what is typed, and runs it."""
        for name in self.SHELLS:
            for number in (signal.SIGKILL, signal.SIGSTOP):
                with self.subTest(shell=name, signal=signal.Signals(number).name):
                    shell = self.demo_in_shell(name)
                    pid = self.demo_pid(shell)
                    self.addCleanup(kill_quietly, pid)
                    os.kill(pid, number)
                    shell.expect("Killed" if number == signal.SIGKILL else "Stopped")
                    shell.assert_no_exit(0.3)
                    self.assert_shell_runs_commands(shell)

    # Late bytes: a key typed soon after a press that could begin a longer
    # sequence, and a key's sequence split by a slow link. Each table runs
    # at each of these gaps, one check per gap so that they run side by
    # side.
    LATE_GAPS_MS = (50, 150, 450, 1200)
    # A press, then a name typed after the gap whose first bytes a sequence
    # begun by the press could take: none of them may be lost.
    LATE_KEYS = {
        "Esc": (b"\x1b", b"Kilo"),
        "Esc, then [": (b"\x1b", b"[Kilo"),
        "Esc, then O": (b"\x1b", b"OKilo"),
        "Alt-[": (b"\x1b[", b"Kilo"),
        "Alt-Shift-O": (b"\x1bO", b"Kilo"),
        "Latin-1 e acute, then a pound sign": (b"\xe9", b"\xa3Kilo"),
        "a UTF-8 lead byte alone": (b"\xc3", b"Kilo"),
    }
    # A key whose bytes come in two pieces: nothing of it may reach the read.
    SPLIT_SEQUENCES = {
        "Esc | [A": [b"\x1b", b"[A"],
        "Esc [ | A": [b"\x1b[", b"A"],
        "Esc [1; | 5A": [b"\x1b[1;", b"5A"],
        "Esc O | P": [b"\x1bO", b"P"],
        "UTF-8 e acute": [b"\xc3", b"\xa9"],
        "UTF-8 four bytes, 2 | 2": [b"\xf0\x9f", b"\x98\x80"],
    }

    def name_typed_after(self, terminal, name, pace=0.03):
        """Types the demo's line with its first word replaced by name, a key
        every pace seconds, and checks that it is echoed as typed (mixed with
        what the demo writes) and read whole."""
        first = self.LINE.split()[0]
        line = self.LINE.replace(first, name, 1)
        shown_name = name.decode("utf-8", "replace")
        read_back = self.READ_BACK.replace(first.decode(), shown_name, 1)
        terminal.type_at_pace(line + b"\r", pace)
        shown = terminal.expect(read_back + PAUSE)
        self.assertTrue(
            interleaves(
                shown,
                "\n" + self.AFTER_FIRST_PAUSE,
                line.decode("utf-8", "replace") + "\n",
            ),
            f"the screen shows {shown!r}",
        )

    def late_keys(self, gap):
        for name in self.SHELLS:
            for label, (press, typed) in self.LATE_KEYS.items():
                with self.subTest(shell=name, press=label):
                    shell = self.demo_in_shell(name)
                    shell.type(press)
                    time.sleep(gap)
                    self.name_typed_after(shell, typed)

    def split_sequences(self, gap):
        for name in self.SHELLS:
            for label, pieces in self.SPLIT_SEQUENCES.items():
                with self.subTest(shell=name, press=label):
                    shell = self.demo_in_shell(name)
                    shell.type(pieces[0])
                    time.sleep(gap)
                    shell.type(pieces[1])
                    time.sleep(0.03)
                    self.name_typed_after(shell, b"Kilo")

    def test_echo_where_read(self):
        """A key typed so soon after Esc (or Alt-[, or a Latin-1 letter) that
        the pause read it with the press is echoed where the next read is,
        after the demo's prompt, with the rest of the line typed there."""
        first = self.LINE.split()[0]
        line = self.LINE.replace(first, b"Kilo", 1)
        read_back = self.READ_BACK.replace(first.decode(), "Kilo", 1)
        for name in self.SHELLS:
            for press in (b"\x1b", b"\x1b[", b"\xe9"):
                with self.subTest(shell=name, press=press):
                    shell = self.demo_in_shell(name)
                    shell.type(press)
                    time.sleep(0.03)
                    shell.type(line[:1])
                    self.assertEqual(
                        shell.expect(self.AFTER_FIRST_PAUSE + line[:1].decode()),
                        "\n",
                    )
                    shell.assert_waiting(0.2)
                    shell.type(line[1:] + b"\r")
                    self.assertEqual(
                        shell.expect(read_back + PAUSE), line[1:].decode() + "\n"
                    )

    # What a terminal sends of itself, which no key press makes: focus
    # reports, mouse reports in each encoding, replies to queries.
    REPORTS = {
        "focus in": b"\x1b[I",
        "focus out": b"\x1b[O",
        "X10 mouse click": b"\x1b[M !!",
        "SGR mouse press": b"\x1b[<0;10;5M",
        "SGR mouse release": b"\x1b[<0;10;5m",
        "urxvt mouse report": b"\x1b[32;10;5M",
        "OSC 11 colour, BEL": b"\x1b]11;rgb:0000/0000/0000\x07",
        "OSC 11 colour, ST": b"\x1b]11;rgb:ffff/ffff/ffff\x1b\\",
        "DCS reply": b"\x1bP1$r0m\x1b\\",
        "APC reply": b"\x1b_Gi=1;OK\x1b\\",
        "status report": b"\x1b[0n",
        "cursor position": b"\x1b[12;40R",
        "primary device attributes": b"\x1b[?62;22c",
        "secondary device attributes": b"\x1b[>41;367;0c",
        "mode report": b"\x1b[?2004;1$y",
    }

    def test_reports_alone(self):
        """Each report alone, one after another, at one pause: the pause goes
        on waiting, shows nothing, and a key then ends it, the line typed next
        read whole."""
        for name in self.SHELLS:
            with self.subTest(shell=name):
                shell = self.demo_in_shell(name)
                for label, report in self.REPORTS.items():
                    shell.type(report)
                    try:
                        shell.assert_waiting(0.15)
                    except AssertionError as error:
                        self.fail(f"after {label}: {error}")
                shell.type(b"k")
                time.sleep(0.03)
                self.name_typed_after(shell, b"Kilo")

    def test_reports_around_a_key(self):
        """Reports around a key: in one piece with it, before and after, in
        pieces apart, and a mouse click's press and release 90 ms apart
        before it. The key ends the pause, and nothing of the reports reaches
        the read."""
        cases = {
            "focus out, a key, focus in, at once": [b"\x1b[Ok\x1b[I"],
            "a key and an OSC reply at once": [b"k\x1b]11;rgb:0/0/0\x07"],
            "SGR click, release 90 ms later, then a key": [
                b"\x1b[<0;10;5M",
                b"\x1b[<0;10;5m",
                b"k",
            ],
            "an OSC reply in two pieces, then a key": [
                b"\x1b]11;rgb:00",
                b"00/0000/0000\x1b\\",
                b"k",
            ],
            "an SGR report in two pieces, then a key": [
                b"\x1b[<0;1",
                b"0;5M",
                b"k",
            ],
        }
        for name in self.SHELLS:
            for label, pieces in cases.items():
                with self.subTest(shell=name, case=label):
                    shell = self.demo_in_shell(name)
                    for i, piece in enumerate(pieces):
                        if i:
                            time.sleep(0.09)
                        shell.type(piece)
                    time.sleep(0.03)
                    self.name_typed_after(shell, b"Kilo")


for _ms in TerminalCase.LATE_GAPS_MS:

    def _late(self, gap=_ms / 1000):
        self.late_keys(gap)

    def _split(self, gap=_ms / 1000):
        self.split_sequences(gap)

    _late.__doc__ = (
        f"A key typed {_ms} ms after a press that could begin a longer "
        "sequence (each of LATE_KEYS), under bash and dash: no key is lost, "
        "and the line is read whole."
    )
    _split.__doc__ = (
        f"A key whose sequence comes in two pieces {_ms} ms apart (each of "
        "SPLIT_SEQUENCES), under bash and dash: one press, and nothing of it "
        "reaches the read."
    )
    setattr(TerminalCase, f"test_late_key_at_{_ms}ms", _late)
    setattr(TerminalCase, f"test_split_sequence_at_{_ms}ms", _split)


harness.test_classes(globals(), TerminalCase, MANIFEST.interactive())
load_tests = harness.load_tests_but(globals(), TerminalCase)

if __name__ == "__main__":
    unittest.main()
