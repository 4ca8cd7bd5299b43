"""A program on a pseudo-terminal, and the replay of a golden case on it as
a person types it."""

import dataclasses
import fcntl
import os
import re
import select
import shutil
import struct
import subprocess
import tempfile
import termios
import time

# The pause's prompt on a POSIX terminal and in the browser.
PAUSE = "Press any key to continue . . . "
# A program asks the terminal to mark pastes, and to stop marking them.
PASTE_MARKS = re.compile(rb"\x1b\[\?2004([hl])")
PASTE_MARKS_REQUEST = b"\x1b[?2004"


class Terminal:
    """A program started on a new pseudo-terminal that is its controlling
    terminal, so Ctrl-C typed there reaches it as SIGINT. Standard output may
    go elsewhere. `screen` is what the terminal showed and no expect() has
    consumed yet; clean, if given, turns the bytes the terminal received into
    what a person sees (the drawing of a console, say) before they are read
    as UTF-8."""

    def __init__(
        self,
        command,
        stdout=None,
        env=None,
        setup=None,
        nonblocking=False,
        cwd=None,
        size=None,
        clean=None,
        timeout=5.0,
    ):
        self.master, self.slave = os.openpty()
        if size:
            rows, columns = size
            fcntl.ioctl(
                self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0)
            )
        self.settings_before = termios.tcgetattr(self.slave)
        if nonblocking:
            # The flag belongs to the open terminal, which the program shares.
            flags = fcntl.fcntl(self.slave, fcntl.F_GETFL)
            fcntl.fcntl(self.slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
        self.raw = b""
        self.consumed = 0
        self.clean = clean or (lambda data: data)
        self.timeout = timeout
        # A folder of its own unless given one, for the core files and
        # reports a run may leave.
        self.workdir = None if cwd else tempfile.mkdtemp(prefix="terminal-test-")

        def child_setup():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
            if setup:
                setup()

        self.process = subprocess.Popen(
            command,
            stdin=self.slave,
            stdout=self.slave if stdout is None else stdout,
            stderr=self.slave,
            start_new_session=True,
            preexec_fn=child_setup,
            env=env,
            cwd=cwd or self.workdir,
        )

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        os.close(self.slave)
        if self.workdir:
            shutil.rmtree(self.workdir, ignore_errors=True)

    def _shown(self):
        text = self.clean(self.raw).decode("utf-8", "replace")
        return text.replace("\r\r\n", "\n").replace("\r\n", "\n")

    @property
    def screen(self):
        return self._shown()[self.consumed :]

    def _read(self, timeout):
        ready, _, _ = select.select([self.master], [], [], timeout)
        if not ready:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError:  # every program on the terminal has closed it
            return False
        self.raw += self._take_paste_marks(data)
        return bool(data)

    # Whether the program has asked the terminal to mark pastes (and not yet
    # asked it to stop), and the start of such a request not yet all read.
    marking_pastes = False
    paste_marks_switched_off = 0  # how many requests to stop marking
    _unfinished = b""

    def _take_paste_marks(self, data):
        """A terminal shows nothing for a request to mark pastes: it switches
        marking_pastes instead."""
        data, self._unfinished = self._unfinished + data, b""
        start = data.rfind(b"\x1b")
        if (
            start >= 0
            and len(data) - start < len(PASTE_MARKS_REQUEST) + 1
            and PASTE_MARKS_REQUEST.startswith(data[start:])
        ):
            data, self._unfinished = data[:start], data[start:]

        def switch(match):
            self.marking_pastes = match.group(1) == b"h"
            self.paste_marks_switched_off += match.group(1) == b"l"
            return b""

        return PASTE_MARKS.sub(switch, data)

    def expect_first(self, texts, timeout=None):
        """Waits until the screen shows one of texts; returns what came
        before the first to appear, and which it was, and consumes
        everything up to its end."""
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            screen = self.screen
            found = [(screen.find(t), i) for i, t in enumerate(texts) if t in screen]
            if found:
                at, i = min(found)
                self.consumed += at + len(texts[i])
                return screen[:at], texts[i]
            left = deadline - time.monotonic()
            if left <= 0 or (not self._read(left) and self.process.poll() is not None):
                raise AssertionError(
                    f"{texts[0]!r} never appeared; the screen shows:\n" f"{screen!r}"
                    if len(texts) == 1
                    else f"none of {texts!r} appeared; the screen shows:\n"
                    f"{screen!r}"
                )

    def expect(self, text, timeout=None):
        """Waits until the screen shows text; returns what came before it and
        consumes everything up to its end."""
        return self.expect_first([text], timeout)[0]

    def assert_waiting(self, seconds=0.5):
        """Nothing more appears and the program is still running."""
        while self._read(seconds):
            pass
        if self.screen or self.process.poll() is not None:
            raise AssertionError(
                f"expected the program to wait; it wrote "
                f"{self.screen!r}, exit status {self.process.poll()}"
            )

    def assert_no_exit(self, seconds):
        """Takes what the terminal shows for that long; the program must be
        running still."""
        deadline = time.monotonic() + seconds
        while (left := deadline - time.monotonic()) > 0:
            self._read(left)
        if self.process.poll() is not None:
            raise AssertionError(
                f"exited with status {self.process.poll()}; the screen shows:\n"
                f"{self.screen!r}"
            )

    def type(self, data):
        os.write(self.master, data)

    def type_at_pace(self, data, pace):
        """Types data a character at a time, a character every pace seconds,
        as a person types: a terminal writes each character's bytes (UTF-8)
        at once; a byte that is no part of a UTF-8 character is one key."""
        keys = re.findall(rb"[\xc2-\xf4][\x80-\xbf]+|.", data, re.DOTALL)
        start = time.monotonic()
        for i, key in enumerate(keys):
            time.sleep(max(0.0, start + i * pace - time.monotonic()))
            self.type(key)

    def type_as_a_paste(self, data):
        """Types data, however long, as a terminal writes a paste: in pieces
        of 4 kB, each once the terminal's input queue has taken the last, with
        the few milliseconds of a terminal's event loop between them."""
        view = memoryview(data)
        while view:
            view = view[os.write(self.master, view[:4096]) :]
            time.sleep(0.005)

    def wait_for_exit(self, timeout=None):
        status = self.process.wait(timeout or self.timeout)
        while self._read(0.1):
            pass
        return status

    def settings_now(self):
        return termios.tcgetattr(self.slave)

    def input_queued(self):
        """How many bytes typed on the terminal no program has read yet."""
        count = fcntl.ioctl(self.slave, termios.FIONREAD, struct.pack("i", 0))
        return struct.unpack("i", count)[0]


@dataclasses.dataclass
class Step:
    """One wait of a replayed run: what the program wrote since the last
    one (up to and with the prompt, at a read), and the key pressed at a
    pause (kind "pause") or the line typed at a read (kind "line")."""

    before: str
    kind: str
    typed: bytes


def replay(
    terminal, program, case, keys=(b"x",), pause=PAUSE, pause_end="\n", waiting=None
):
    """Plays a golden case on terminal as a person would: at each pause
    (pause on the screen) it presses the next of keys, whose line end
    (pause_end) the pause writes; at each prompt of the program it types the
    next line of the case's input and Enter, and the terminal echoes it.
    With waiting (seconds), each stop must wait that long first. Stops
    after the program's last pause and the case's last line, and returns
    the steps, in order."""
    lines = case.typed_lines()
    pauses_left = program.pauses
    steps = []
    while lines or pauses_left:
        wanted = [pause] if pauses_left else []
        if lines:
            wanted.append(program.input_prompt)
        before, found = terminal.expect_first(wanted)
        if waiting:
            terminal.assert_waiting(waiting)
        if found == pause:
            key = keys[(program.pauses - pauses_left) % len(keys)]
            terminal.type(key)
            if pause_end:
                terminal.expect(pause_end)
            pauses_left -= 1
            steps.append(Step(before, "pause", key))
        else:
            line = lines.pop(0)
            terminal.type(line.encode() + b"\r")
            terminal.expect(line + "\n")
            steps.append(Step(before + found, "line", line.encode()))
    return steps


def report_of(steps, rest=""):
    """What the program wrote to standard output in a replayed run: the
    screen without the pauses' prompts and the echo of the typed lines."""
    return "".join(step.before for step in steps) + rest
