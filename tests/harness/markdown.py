"""Reads the blocks of a Markdown document that the tests check, by
CommonMark's rules: fenced code blocks, ATX headings with the anchors git
hosts give them, HTML comments (and the block each one marks) and inline
links. Everything inside a code block or a code span is code, never a
heading, a comment or a link.

    document = markdown.read(text)
    for fence in document.fences:
        fence.language, fence.text, fence.comment

Line numbers are indexes into text.split("\\n"), counted from 0. What the
documents do not use for code is not read: indented code blocks, setext
headings, and block quotes or list items as containers (a fence in a list
item is read by its own indentation, at most three spaces).
"""

import bisect
import re
from dataclasses import dataclass
from functools import cached_property
from typing import List, Optional, Tuple

# An opening fence: at most three spaces, then three or more backticks or
# tildes, then an info string; a backtick fence's info string holds no
# backtick (else the line is a paragraph with a code span).
OPENING_FENCE = re.compile(r"^( {0,3})(`{3,}|~{3,})(.*)$")
CLOSING_FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})[ \t]*$")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})(?:[ \t]+(.*?))?[ \t]*$")
CLOSING_HASHES = re.compile(r"(?:^|[ \t]+)#+[ \t]*$")
COMMENT_START = re.compile(r"^ {0,3}<!--")
BACKTICKS = re.compile(r"`+")
# The first characters of the lines that may begin a block read here, after
# any indentation: most lines begin none and are passed over at once.
BLOCK_STARTS = ("`", "~", "<", "#")
# An inline link or image: [text](destination "title"); the destination is
# either <...> or has no space, and may hold balanced parentheses.
INLINE_LINK = re.compile(
    r"!?\[(?:[^\]\\]|\\.)*\]\(\s*(<[^>\n]*>|(?:[^\s()\\]|\\.|\([^\s()]*\))+)"
    r"(?:\s+(?:\"[^\"]*\"|'[^']*'|\([^)]*\)))?\s*\)"
)


@dataclass(frozen=True)
class Comment:
    """An HTML comment block: from a line that begins with '<!--' to the
    line holding '-->'. text is what is inside, stripped, when the block is
    one comment alone; None otherwise."""

    line: int
    end: int
    source: str
    text: Optional[str]


@dataclass(frozen=True)
class Fence:
    """A fenced code block. end is the line of its closing fence, or the
    line after the last when it runs to the end of the document. text holds its
    lines, each ending in a newline, with the opening fence's indentation
    taken off. comment is the comment block directly above it, if any."""

    line: int
    end: int
    info: str
    text: str
    closed: bool
    comment: Optional[Comment]

    @property
    def language(self):
        return self.info.split()[0].lower() if self.info else ""

    @property
    def body(self):
        """The range of line indexes that hold the block's text."""
        return range(self.line + 1, self.end)


@dataclass(frozen=True)
class Heading:
    line: int
    level: int
    text: str
    anchor: str


@dataclass(frozen=True)
class Link:
    line: int
    target: str


def _opening_fence(line):
    found = OPENING_FENCE.match(line)
    if not found:
        return None
    indent, fence, info = found.groups()
    if fence[0] == "`" and "`" in info:
        return None
    return len(indent), fence, info.strip()


def _closes(line, fence):
    found = CLOSING_FENCE.match(line)
    return (
        bool(found)
        and found.group(1)[0] == fence[0]
        and len(found.group(1)) >= len(fence)
    )


def _dedent(line, indent):
    spaces = len(line) - len(line.lstrip(" "))
    return line[min(spaces, indent) :]


def code_spans(text):
    """The (start, end) of each code span in text, one block's inline
    content: a run of n backticks up to the next run of exactly n; a run
    that nothing closes is literal backticks."""
    spans = []
    runs = list(BACKTICKS.finditer(text))
    i = 0
    while i < len(runs):
        opening = runs[i]
        closing = next(
            (
                j
                for j in range(i + 1, len(runs))
                if len(runs[j].group()) == len(opening.group())
            ),
            None,
        )
        if closing is None:
            i += 1
            continue
        spans.append((opening.start(), runs[closing].end()))
        i = closing + 1
    return spans


def _code_content(span):
    """A code span's text: without its backticks, and without one space at
    each end when both ends have one."""
    content = span.strip("`")
    if len(content) > 1 and content[0] == content[-1] == " " and content.strip():
        content = content[1:-1]
    return content


def plain_text(inline):
    """A heading's text as a reader sees it: code spans keep their content,
    links their text, and emphasis loses its marks."""
    out, last = [], 0
    for start, end in code_spans(inline):
        out.append(_unmarked(inline[last:start]))
        out.append(_code_content(inline[start:end]))
        last = end
    out.append(_unmarked(inline[last:]))
    return "".join(out)


def _unmarked(text):
    text = re.sub(r"!?\[((?:[^\]\\]|\\.)*)\]\([^)]*\)", r"\1", text)
    return re.sub(r"\*+|(?<!\w)_+|_+(?!\w)", "", text)


def anchor(heading, seen):
    """The anchor a git host gives a heading with this text: lower case, no
    punctuation but '-' and '_', a '-' for each space; seen counts the
    anchors made so far, and a repeated one gets '-1', '-2', ..."""
    slug = re.sub(r"[^\w\- ]", "", plain_text(heading).strip().lower()).replace(
        " ", "-"
    )
    count = seen.get(slug, 0)
    seen[slug] = count + 1
    return slug if count == 0 else f"{slug}-{count}"


class Document:
    """The blocks of one Markdown text. Its prose and links are read when
    first asked for."""

    def __init__(self, text):
        self.text = text
        self.lines = text.split("\n")
        self.fences: List[Fence] = []
        self.headings: List[Heading] = []
        self.comments: List[Comment] = []
        self._read_blocks()

    def line_offsets(self):
        """The offset in the text at which each line begins, and one past
        the end."""
        return self._offsets

    @cached_property
    def _offsets(self):
        offsets = [0]
        for line in self.lines:
            offsets.append(offsets[-1] + len(line) + 1)
        return offsets

    def _read_blocks(self):
        lines, i = self.lines, 0
        seen = {}
        last_comment = None
        while i < len(lines):
            line = lines[i]
            if line.lstrip(" ")[:1] not in BLOCK_STARTS:
                i += 1
                continue
            opening = _opening_fence(line)
            if opening:
                indent, fence, info = opening
                # The empty string after a final newline is no line of the text.
                last = len(lines) - 1 if lines[-1] == "" else len(lines)
                end = next(
                    (j for j in range(i + 1, last) if _closes(lines[j], fence)), None
                )
                closed = end is not None
                end = end if closed else max(last, i + 1)
                text = "".join(
                    _dedent(body, indent) + "\n" for body in lines[i + 1 : end]
                )
                comment = (
                    last_comment if last_comment and last_comment.end == i - 1 else None
                )
                self.fences.append(Fence(i, end, info, text, closed, comment))
                i = end + 1
                continue
            if COMMENT_START.match(line):
                end = self._comment_end(i)
                source = "\n".join(lines[i : end + 1])
                alone = re.fullmatch(r"\s*<!--((?:(?!-->).)*)-->\s*", source, re.DOTALL)
                last_comment = Comment(
                    i, end, source, alone.group(1).strip() if alone else None
                )
                self.comments.append(last_comment)
                i = end + 1
                continue
            heading = ATX_HEADING.match(line)
            if heading:
                content = CLOSING_HASHES.sub("", heading.group(2) or "").strip()
                self.headings.append(
                    Heading(i, len(heading.group(1)), content, anchor(content, seen))
                )
            i += 1

    def _comment_end(self, first):
        """The line that ends the comment block opened on line first: the
        first to hold '-->' after the '<!--' (or the last line)."""
        after_opening = self.lines[first].index("<!--") + 4
        if "-->" in self.lines[first][after_opening:]:
            return first
        return next(
            (j for j in range(first + 1, len(self.lines)) if "-->" in self.lines[j]),
            len(self.lines) - 1,
        )

    @cached_property
    def prose(self):
        """The text with every fenced block and comment block blanked to
        spaces, so that an offset or a line number in it is the same in the
        text."""
        blanked = list(self.lines)
        ranges: List[Tuple[int, int]] = [
            (f.line, min(f.end, len(self.lines) - 1)) for f in self.fences
        ]
        ranges += [(c.line, c.end) for c in self.comments]
        for first, last in ranges:
            for i in range(first, last + 1):
                blanked[i] = " " * len(blanked[i])
        return "\n".join(blanked)

    @cached_property
    def links(self) -> List[Link]:
        """The inline links outside code, read paragraph by paragraph (a code
        span or a link may run over a line break, not over a blank line)."""
        links = []
        heading_lines = {h.line for h in self.headings}
        offsets = self.line_offsets()
        chunk = []
        for i, line in enumerate(self.prose.split("\n") + [""]):
            if line.strip() and i not in heading_lines:
                chunk.append(i)
                continue
            for group in ([chunk] if chunk else []) + (
                [[i]] if i in heading_lines else []
            ):
                start, end = offsets[group[0]], offsets[group[-1] + 1] - 1
                inline = self.prose[start:end]
                if "](" not in inline:
                    continue
                for first, last in code_spans(inline):
                    inline = inline[:first] + " " * (last - first) + inline[last:]
                for found in INLINE_LINK.finditer(inline):
                    target = found.group(1)
                    if target.startswith("<"):
                        target = target[1:-1]
                    line_number = (
                        bisect.bisect_right(offsets, start + found.start()) - 1
                    )
                    links.append(Link(line_number, target))
            chunk = []
        return links


def read(text):
    return Document(text)
