#!/usr/bin/env python3
"""Checks that the program output README.md shows is the real output.

A fenced block directly after a line such as
    <!-- expected: tests/car_demo/report.out -->
must hold exactly the lines of that file. At least one such block must exist,
so a README that loses its markers fails too.
"""

import os
import re
import sys

MARKER = re.compile(r"^<!-- expected: (\S+) -->$")


def blocks(lines):
    """Yields (line number, path, block text) for every marked block."""
    i = 0
    while i < len(lines):
        found = MARKER.match(lines[i])
        i += 1
        if not found:
            continue
        if i >= len(lines) or not lines[i].startswith("```"):
            yield i, found.group(1), None
            continue
        start = i + 1
        end = start
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        yield start, found.group(1), "".join(l + "\n" for l in lines[start:end])
        i = end + 1


def main():
    readme = sys.argv[1]
    root = os.path.dirname(os.path.abspath(readme))
    with open(readme, encoding="utf-8") as f:
        lines = f.read().split("\n")

    problems = []
    count = 0
    for line, path, text in blocks(lines):
        count += 1
        if text is None:
            problems.append(f"README.md:{line}: marker for {path} is not followed by a fenced block")
            continue
        with open(os.path.join(root, path), encoding="utf-8") as f:
            expected = f.read()
        if text != expected:
            problems.append(f"README.md:{line + 1}: the block differs from {path}")
    if count == 0:
        problems.append("README.md shows no marked output block")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{count} output blocks checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
