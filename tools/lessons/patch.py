"""A strict reader and applier of unified diffs, for the exercises' answers.

    for change in patch.read(text):       # one per file, paths without a/ b/
        change.path, change.hunks
    new_text = patch.apply(change, old_text)

A hunk applies only where its header says and only if every context and
removed line is there exactly: no fuzz, no offset, no whitespace forgiven.
Anything else raises PatchError, naming the file and the hunk, so an answer
whose lesson lines have moved or changed fails instead of going stale.
Headers from git (diff --git, index) are allowed and ignored; new, deleted
and renamed files are not answers to the lessons and are refused.
"""

import re
from dataclasses import dataclass, field
from typing import List

HUNK = re.compile(r"^@@ -(\d+)(?:,(\d+))? \+(\d+)(?:,(\d+))? @@")
NO_NEWLINE = "\\ No newline at end of file"


class PatchError(Exception):
    pass


@dataclass
class Hunk:
    header: str
    old_start: int
    new_start: int
    old: List[str] = field(default_factory=list)  # context and removed lines
    new: List[str] = field(default_factory=list)  # context and added lines


@dataclass
class FileChange:
    path: str
    hunks: List[Hunk]


def _path(line, prefix):
    name = line[4:].split("\t")[0].rstrip("\n")
    if name == "/dev/null":
        raise PatchError(f"{line.strip()}: only changes to existing files")
    if not name.startswith(prefix):
        raise PatchError(f"{line.strip()}: the path must start with {prefix}")
    return name[len(prefix) :]


def read(text):
    """The file changes of a unified diff with a/ and b/ paths."""
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    changes = []
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("--- "):
            if line.startswith(("diff ", "index ")) or not line.strip():
                i += 1
                continue
            if line.startswith(("new file", "deleted file", "rename ", "similarity")):
                raise PatchError(f"{line}: only changes to existing files")
            raise PatchError(f"line {i + 1}: {line!r} is no part of a unified diff")
        if i + 1 >= len(lines) or not lines[i + 1].startswith("+++ "):
            raise PatchError(f"line {i + 1}: '---' without '+++' after it")
        old_path = _path(line, "a/")
        new_path = _path(lines[i + 1], "b/")
        if old_path != new_path:
            raise PatchError(f"line {i + 1}: {old_path} renamed to {new_path}")
        i += 2
        hunks = []
        while i < len(lines) and lines[i].startswith("@@"):
            found = HUNK.match(lines[i])
            if not found:
                raise PatchError(f"line {i + 1}: malformed hunk header {lines[i]!r}")
            old_count = int(found.group(2) or "1")
            new_count = int(found.group(4) or "1")
            hunk = Hunk(lines[i], int(found.group(1)), int(found.group(3)))
            i += 1
            while len(hunk.old) < old_count or len(hunk.new) < new_count:
                if i >= len(lines):
                    raise PatchError(f"{old_path}: {hunk.header} ends early")
                body = lines[i]
                kind, content = body[:1], body[1:]
                if kind == " " or body == "":
                    hunk.old.append(content)
                    hunk.new.append(content)
                elif kind == "-":
                    hunk.old.append(content)
                elif kind == "+":
                    hunk.new.append(content)
                else:
                    raise PatchError(
                        f"{old_path}: {hunk.header}: line {i + 1} {body!r} "
                        "is no context, removal or addition"
                    )
                i += 1
            if len(hunk.old) != old_count or len(hunk.new) != new_count:
                raise PatchError(f"{old_path}: {hunk.header}: its counts are wrong")
            if i < len(lines) and lines[i] == NO_NEWLINE:
                raise PatchError(f"{old_path}: the lesson's files end with a newline")
            hunks.append(hunk)
        if not hunks:
            raise PatchError(f"{old_path}: no hunks")
        changes.append(FileChange(old_path, hunks))
    if not changes:
        raise PatchError("no file changes")
    return changes


def apply(change, text):
    """text with change applied, or PatchError naming the hunk that failed."""
    if not text.endswith("\n"):
        raise PatchError(f"{change.path} does not end with a newline")
    lines = text[:-1].split("\n")
    shift = 0  # lines added so far, less lines removed
    last_end = 0
    for number, hunk in enumerate(change.hunks, 1):
        where = f"{change.path}: hunk {number} ({hunk.header})"
        # A hunk that only adds lines names the line after which they go.
        start = hunk.old_start - 1 if hunk.old else hunk.old_start
        if start < last_end:
            raise PatchError(f"{where} overlaps the hunk before it")
        if hunk.new_start - (1 if hunk.new else 0) != start + shift:
            raise PatchError(f"{where}: its new line number disagrees with the old")
        at = start + shift
        for offset, wanted in enumerate(hunk.old):
            index = at + offset
            found = lines[index] if index < len(lines) else None
            if found != wanted:
                shown = "the end of the file" if found is None else repr(found)
                raise PatchError(
                    f"{where} does not apply: line {start + offset + 1} "
                    f"should be {wanted!r}, and is {shown}"
                )
        lines[at : at + len(hunk.old)] = hunk.new
        shift += len(hunk.new) - len(hunk.old)
        last_end = start + len(hunk.old)
    return "\n".join(lines) + "\n"
