#!/usr/bin/env python3
"""Checks every README.md of the repository against the files it quotes.

Usage: check_readme.py <repository root>

In each README.md and CONTRIBUTING.md (build trees, hidden folders and node_modules are skipped):

- A fenced block directly after a line such as
      <!-- expected: tests/car_demo/report.out -->
  must hold exactly the lines of that file, a program's real output.
- A fenced block directly after a line such as
      <!-- excerpt: tests/phone_demo/negative_prices.out -->
  must hold some consecutive whole lines of that file: the part of an output
  that differs from one shown before.
- A fenced block directly after a line such as
      <!-- snippet: usual_forms/car.h car-plus -->
  must hold exactly the region of that file between the two lines that say
  "// [car-plus]", without the region's common indentation and without any
  other region's marker lines. Regions live in compiled files (usual_forms/
  and tests/), so a quoted snippet always compiles.
- Every C++ block must carry a snippet marker.
- Every relative link must lead to a file or folder that exists, and a link
  to a heading (file.md#heading) to a heading of that file, with the anchors
  that git hosts make from headings.
- Every reference to a line of a source, such as
      `car.cpp` line 32<!--ref:print-->
  or "lines 14 to 16<!--ref:first|last-->", is followed by a hidden
  note that names a piece of text on each line it points to: on the line,
  or on the first and the last of a range (a reference to two lines, "lines
  14 and 16", names one for each). A reference that names no file refers to
  the file last named in its section. The file is found under the README's
  folder; a name that two files there share must say its folder too.
- Every link to a step of a lesson's program, #program/step=EVENT (its
  destination in <...> where the event's name has spaces), must name an
  event that the program's trace holds, by the name the step view gives it:
  one that the trace's summary, tests/step/summaries/<program>.txt, lists
  (the slow test step.trace keeps each summary equal to the trace).

Paths in markers are relative to the repository root. At least one marked
output block must exist, so READMEs that lose their markers fail too.
"""

import os
import re
import sys
import textwrap
import urllib.parse
from functools import lru_cache

from harness import markdown
from lessons import patterns

# What a comment block says when it marks the fenced block under it.
EXPECTED = re.compile(r"expected: (\S+)")
EXCERPT = re.compile(r"excerpt: (\S+)")
SNIPPET = re.compile(r"snippet: (\S+) ([A-Za-z0-9_-]+)")
ANY_MARKER = re.compile(r"\s*<!--\s*(expected|excerpt|snippet):")
CPP_LANGUAGES = {"cpp", "c++", "cc", "cxx", "hpp", "h"}
REGION_LINE = re.compile(r"^\s*// \[([A-Za-z0-9_-]+)\]\s*$")
SNIPPET_FOLDERS = ("usual_forms/", "tests/")
SKIPPED_FOLDERS = {"node_modules", "build"}
# The documents checked in each folder; CONTRIBUTING.md holds the notes on
# building and testing that the top README links to.
DOCUMENTS = ("README.md", "CONTRIBUTING.md")
LINE_REFERENCE = patterns.pattern("lineReference")
# A link to a step, and such a link's destination in prose, whose words
# ("... from driver.cpp line 61") are the event's name, not a line reference.
STEP_LINK = re.compile(r"#(?P<program>[A-Za-z0-9_]+)/step=(?P<event>.+)")
STEP_DESTINATION = re.compile(r"\]\(\s*<#[A-Za-z0-9_]+/step=[^>\n]*>\s*\)")
SUMMARIES = "tests/step/summaries"
SOURCE_NAME = patterns.pattern("sourceName")


class Files:
    """Reads the repository's files; a test may put other texts in place."""

    def __init__(self, root, replaced=None):
        self.root = root
        self.replaced = replaced or {}

    def path(self, relative):
        return os.path.normpath(os.path.join(self.root, relative))

    def exists(self, relative):
        return relative in self.replaced or os.path.exists(self.path(relative))

    def read(self, relative):
        if relative in self.replaced:
            return self.replaced[relative]
        with open(self.path(relative), encoding="utf-8") as f:
            return f.read()


def find_readmes(root):
    """The README.md (and CONTRIBUTING.md) files under root, as paths
    relative to it, sorted."""
    found = []
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = [
            s
            for s in subfolders
            if not s.startswith(".")
            and s not in SKIPPED_FOLDERS
            and not os.path.exists(os.path.join(folder, s, "CMakeCache.txt"))
        ]
        for name in DOCUMENTS:
            if name in files:
                found.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(p.replace(os.sep, "/") for p in found)


def region(text, name):
    """The lines between the two '// [name]' lines, or None and a reason."""
    lines = text.split("\n")
    marks = [
        i
        for i, line in enumerate(lines)
        if (m := REGION_LINE.match(line)) and m.group(1) == name
    ]
    if len(marks) != 2:
        return None, f"has {len(marks)} '// [{name}]' lines, not 2"
    inside = [
        line for line in lines[marks[0] + 1 : marks[1]] if not REGION_LINE.match(line)
    ]
    return textwrap.dedent("".join(line + "\n" for line in inside)), None


def is_run_of_lines(block, text):
    """Whether block is one or more consecutive whole lines of text."""
    return text.startswith(block) or ("\n" + block) in text


@lru_cache(maxsize=None)
def anchors(text):
    """The anchors of the headings of a Markdown text."""
    return {heading.anchor for heading in markdown.read(text).headings}


@lru_cache(maxsize=None)
def _summary_events(text):
    """The names of the events a trace summary lists."""
    events = set()
    listing = False
    for line in text.split("\n"):
        if not line.startswith("  "):
            listing = line == "events (step):"
        elif listing:
            events.add(line.strip().rsplit(": ", 1)[0])
    return frozenset(events)


def check_step_link(files, found, where, problems):
    program = found.group("program")
    event = urllib.parse.unquote(found.group("event"))
    summary = f"{SUMMARIES}/{program}.txt"
    if not files.exists(summary):
        problems.append(f"{where}: {program} has no trace summary {summary}")
    elif event not in _summary_events(files.read(summary)):
        problems.append(
            f"{where}: {program}'s trace has no event {event!r} ({summary} "
            "lists the first call of each function from each line)"
        )


def check_links(files, readme, document, problems):
    count = 0
    folder = os.path.dirname(readme)
    for link in document.links:
        target = link.target
        if re.match(r"^[a-z][a-z0-9+.-]*:", target):
            continue
        count += 1
        where = f"{readme}:{link.line + 1}: link to {target}"
        if found := STEP_LINK.fullmatch(target):
            check_step_link(files, found, where, problems)
            continue
        path, _, heading = target.partition("#")
        linked = os.path.normpath(os.path.join(folder, path)) if path else readme
        linked = linked.replace(os.sep, "/")
        if linked.startswith("../") or not files.exists(linked):
            problems.append(f"{where}: no such file")
        elif heading and linked.endswith(".md"):
            if heading not in anchors(files.read(linked)):
                problems.append(f"{where}: no such heading")
    return count


def source_file(files, readme, name):
    """The path of the source a README calls name, or None and a reason."""
    folder = os.path.dirname(readme)
    direct = os.path.normpath(os.path.join(folder, name)).replace(os.sep, "/")
    if files.exists(direct):
        return direct, None
    found = []
    for place, subfolders, names in os.walk(files.path(folder or ".")):
        subfolders[:] = [
            s for s in subfolders if not s.startswith(".") and s not in SKIPPED_FOLDERS
        ]
        for candidate in names:
            path = os.path.relpath(os.path.join(place, candidate), files.root)
            path = path.replace(os.sep, "/")
            if path.endswith("/" + name):
                found.append(path)
    if len(found) == 1:
        return found[0], None
    if not found:
        return None, f"no file {name} under {folder or 'the root'}"
    return None, f"{name} is any of {', '.join(sorted(found))}: say which"


def check_line_references(files, readme, document, problems):
    """Checks each reference to a source line against the text it names,
    outside code blocks and comments. A reference may run over a line
    break, as prose wraps."""
    text = STEP_DESTINATION.sub(lambda m: " " * len(m.group(0)), document.prose)
    offsets = document.line_offsets()
    events = [(offsets[h.line], "heading", h) for h in document.headings]
    references = list(LINE_REFERENCE.finditer(text))
    events += [(m.start(), "reference", m) for m in references]
    events += [
        (m.start(), "name", m)
        for m in SOURCE_NAME.finditer(text)
        if not any(r.start() <= m.start() < r.end() for r in references)
    ]
    count = 0
    current = None
    for _, kind, found in sorted(events, key=lambda e: e[0]):
        if kind == "heading":
            current = None
            continue
        if kind == "name":
            current = found.group(1)
            continue
        number = text.count("\n", 0, found.start()) + 1
        where = f"{readme}:{number}: {' '.join(found.group(0).split())}"
        if found.group("file"):
            current = found.group("file")
        if not found.group("note"):
            problems.append(
                f"{where}: no <!--ref:...--> note names " "the text on the line"
            )
            continue
        count += 1
        if current is None:
            problems.append(f"{where}: which file? none is named before it")
            continue
        path, reason = source_file(files, readme, current)
        if path is None:
            problems.append(f"{where}: {reason}")
            continue
        source = files.read(path).split("\n")
        numbers = [int(found.group("first"))]
        if found.group("last"):
            numbers.append(int(found.group("last")))
        tokens = found.group("tokens").split("|")
        if len(tokens) != len(numbers):
            problems.append(
                f"{where}: names {len(tokens)} pieces of text "
                f"for {len(numbers)} lines"
            )
            continue
        for wanted, token in zip(numbers, tokens):
            if not 1 <= wanted <= len(source):
                problems.append(f"{where}: {path} has no line {wanted}")
            elif token not in source[wanted - 1]:
                problems.append(
                    f"{where}: {path} line {wanted} does not hold {token!r}"
                )
    return count


def check_readme(files, readme, problems):
    """Checks one README; returns the numbers of outputs, snippets, links."""
    document = markdown.read(files.read(readme))
    outputs = snippets = 0
    marking = set()
    for fence in document.fences:
        comment = fence.comment
        marker = comment.text if comment and comment.text is not None else ""
        if comment:
            marking.add(comment.line)
        text = fence.text
        where = f"{readme}:{fence.line + 2}"
        if found := EXPECTED.fullmatch(marker):
            outputs += 1
            path = found.group(1)
            if not files.exists(path):
                problems.append(f"{where}: {path} does not exist")
            elif text != files.read(path):
                problems.append(f"{where}: the block differs from {path}")
        elif found := EXCERPT.fullmatch(marker):
            outputs += 1
            path = found.group(1)
            if not files.exists(path):
                problems.append(f"{where}: {path} does not exist")
            elif not text or not is_run_of_lines(text, files.read(path)):
                problems.append(
                    f"{where}: the block is not a run of whole lines of {path}"
                )
        elif found := SNIPPET.fullmatch(marker):
            snippets += 1
            path, name = found.groups()
            if not path.startswith(SNIPPET_FOLDERS):
                problems.append(
                    f"{where}: {path} is not in {' or '.join(SNIPPET_FOLDERS)}"
                )
            elif not files.exists(path):
                problems.append(f"{where}: {path} does not exist")
            else:
                wanted, reason = region(files.read(path), name)
                if wanted is None:
                    problems.append(f"{where}: {path} {reason}")
                elif text != wanted:
                    problems.append(f"{where}: the block differs from {path} [{name}]")
        elif comment and ANY_MARKER.match(comment.source):
            problems.append(
                f"{readme}:{comment.line + 1}: malformed marker: {comment.source}"
            )
        elif fence.language in CPP_LANGUAGES:
            problems.append(f"{where}: C++ block without a snippet marker")
    for comment in document.comments:
        if ANY_MARKER.match(comment.source) and comment.line not in marking:
            problems.append(
                f"{readme}:{comment.line + 1}: marker is not followed by a fenced block"
            )
    links = check_links(files, readme, document, problems)
    references = check_line_references(files, readme, document, problems)
    return outputs, snippets, links, references


def check(files, readmes):
    """Returns (problems, summary line) for the READMEs given."""
    problems = []
    outputs = snippets = links = references = 0
    for readme in readmes:
        o, s, l, r = check_readme(files, readme, problems)
        outputs, snippets, links = outputs + o, snippets + s, links + l
        references += r
    if not readmes:
        problems.append("no README.md found")
    elif outputs == 0:
        problems.append("no README.md shows a marked output block")
    summary = (
        f"{len(readmes)} READMEs: {outputs} output blocks, {snippets} "
        f"snippets, {links} links, {references} line references checked, "
        f"{len(problems)} problems"
    )
    return problems, summary


def main():
    if len(sys.argv) != 2 or not os.path.isdir(sys.argv[1]):
        print("usage: check_readme.py <repository root>", file=sys.stderr)
        return 2
    root = sys.argv[1]
    problems, summary = check(Files(root), find_readmes(root))
    for problem in problems:
        print(problem, file=sys.stderr)
    print(summary)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
