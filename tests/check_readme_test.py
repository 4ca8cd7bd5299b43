#!/usr/bin/env python3
"""Tests of check_readme.py.

Usage: check_readme_test.py <repository root>

First the repository's own READMEs: for every checked block, changing one
word of it (its first, a middle and its last word) in the README, and one
word of the region it quotes in the source, must make the check fail.
Every reference to a source line, moved one line up or down, must fail.
Then small made-up trees, each with one fault the check must find.
"""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_readme  # noqa: E402
from harness import markdown  # noqa: E402

WORD = re.compile(r"[A-Za-z0-9]+")
ROOT = None


def changed_word(text, match):
    word = match.group(0)
    other = word[:-1] + ("x" if word[-1] != "x" else "y")
    return text[: match.start()] + other + text[match.end() :]


def checked_blocks(files, readme):
    """Yields (marker, words) for each marked block: the marker's text and
    the words of the block's lines as matches in the README's text."""
    document = markdown.read(files.read(readme))
    offsets = document.line_offsets()
    for fence in document.fences:
        marker = fence.comment.text if fence.comment else None
        if marker and any(
            kind.fullmatch(marker)
            for kind in (
                check_readme.EXPECTED,
                check_readme.EXCERPT,
                check_readme.SNIPPET,
            )
        ):
            body = fence.body
            yield marker, list(
                WORD.finditer(document.text, offsets[body.start], offsets[body.stop])
            )


class RepositoryReadmes(unittest.TestCase):
    def setUp(self):
        self.files = check_readme.Files(ROOT)
        self.readmes = check_readme.find_readmes(ROOT)

    def failures_with(self, replaced, readme):
        files = check_readme.Files(ROOT, replaced)
        problems, _ = check_readme.check(files, [readme])
        return problems

    def test_the_readmes_pass_as_they_are(self):
        problems, _ = check_readme.check(self.files, self.readmes)
        self.assertEqual(problems, [])

    def test_changing_one_word_of_a_block_fails(self):
        blocks = 0
        for readme in self.readmes:
            text = self.files.read(readme)
            for marker, words in checked_blocks(self.files, readme):
                blocks += 1
                self.assertTrue(words, f"{readme}: {marker}: a block with no word")
                for word in {words[0], words[len(words) // 2], words[-1]}:
                    with self.subTest(readme=readme, marker=marker, word=word.group(0)):
                        mutated = changed_word(text, word)
                        self.assertNotEqual(
                            self.failures_with({readme: mutated}, readme), []
                        )
        self.assertGreater(blocks, 0)

    def test_changing_one_word_of_a_quoted_region_fails(self):
        for readme in self.readmes:
            for marker, _ in checked_blocks(self.files, readme):
                found = check_readme.SNIPPET.fullmatch(marker)
                if not found:
                    continue
                path, name = found.groups()
                source = self.files.read(path)
                opening = re.search(
                    rf"^\s*// \[{re.escape(name)}\]\s*$", source, re.MULTILINE
                )
                match = WORD.search(source, opening.end())
                with self.subTest(path=path, region=name):
                    mutated = changed_word(source, match)
                    self.assertNotEqual(self.failures_with({path: mutated}, readme), [])

    def test_a_line_reference_off_by_one_fails(self):
        references = 0
        for readme in self.readmes:
            text = self.files.read(readme)
            prose = markdown.read(text).prose
            for found in check_readme.LINE_REFERENCE.finditer(prose):
                if not found.group("note"):
                    continue
                for group in ("first", "last"):
                    if not found.group(group):
                        continue
                    references += 1
                    start, end = found.span(group)
                    for step in (-1, 1):
                        moved = str(int(found.group(group)) + step)
                        with self.subTest(
                            readme=readme, reference=found.group(0), moved=moved
                        ):
                            mutated = text[:start] + moved + text[end:]
                            self.assertNotEqual(
                                self.failures_with({readme: mutated}, readme), []
                            )
        self.assertGreater(references, 0)

    def test_a_step_link_to_another_call_fails(self):
        """Each link to a step, its event's line moved one down or its
        call made the second, must fail."""
        links = 0
        for readme in self.readmes:
            text = self.files.read(readme)
            for link in markdown.read(text).links:
                found = check_readme.STEP_LINK.fullmatch(link.target)
                if not found:
                    continue
                links += 1
                event = found.group("event")
                line = re.search(r"line (\d+)$", event)
                others = [event.replace("the first call", "the second call")]
                if line:
                    others.append(event[: line.start(1)] + str(int(line.group(1)) + 1))
                for other in others:
                    with self.subTest(readme=readme, event=event, other=other):
                        mutated = text.replace(f"/step={event}>", f"/step={other}>", 1)
                        self.assertNotEqual(mutated, text)
                        self.assertNotEqual(
                            self.failures_with({readme: mutated}, readme), []
                        )
        self.assertGreater(links, 0)


class MadeUpTrees(unittest.TestCase):
    """Each case is a tree that differs from a good one in one fault."""

    GOOD = {
        "README.md": "# Top\n\nSee [the lesson](lesson/README.md#a-lesson).\n\n"
        "<!-- expected: tests/out.txt -->\n```text\nhello\n```\n",
        "lesson/README.md": "# A lesson\n\n[Up](../README.md)\n\n"
        "<!-- snippet: usual_forms/a.h part -->\n"
        "```cpp\nint a = 1;\n```\n\n"
        "`a.cpp` line 2<!--ref:two-->, then lines 1 "
        "to 3<!--ref:one|three-->.\n\n"
        "[A step](<#a_demo/step=the first call of f from a.cpp line 2>).\n",
        "tests/step/summaries/a_demo.txt": "a_demo: 3 steps\n\n"
        "functions (calls):\n  f: 1\n\nevents (step):\n"
        "  the first call of main: 0\n"
        "  the first call of f from a.cpp line 2: 1\n",
        "lesson/a.cpp": "int one;\nint two;\nint three;\n",
        "tests/out.txt": "hello\n",
        "usual_forms/a.h": "namespace n {\n  // [part]\n  int a = 1;\n  // [part]\n}\n",
    }

    def problems(self, changes):
        tree = dict(self.GOOD)
        tree.update(changes)
        with tempfile.TemporaryDirectory() as root:
            for path, text in tree.items():
                if text is None:
                    continue
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                    f.write(text)
            problems, _ = check_readme.check(
                check_readme.Files(root), check_readme.find_readmes(root)
            )
            return problems

    def test_the_good_tree_passes(self):
        self.assertEqual(self.problems({}), [])

    def test_each_fault_is_found(self):
        lesson = self.GOOD["lesson/README.md"]
        top = self.GOOD["README.md"]
        cases = {
            "output differs": {"tests/out.txt": "hello!\n"},
            "snippet differs": {
                "usual_forms/a.h": "// [part]\nint a = 2;\n// [part]\n"
            },
            "region lacks its end": {"usual_forms/a.h": "// [part]\nint a = 1;\n"},
            "expected file missing": {"tests/out.txt": None},
            "excerpt not in its file": {
                "README.md": top
                + "\n<!-- excerpt: tests/out.txt -->\n```text\nhell\n```\n"
            },
            "cpp block without marker": {
                "lesson/README.md": lesson + "\n```cpp\nint b;\n```\n"
            },
            "marker without block": {
                "lesson/README.md": lesson
                + "\n<!-- expected: tests/out.txt -->\n\ntext\n"
            },
            "snippet from a lesson file": {
                "lesson/README.md": lesson.replace("usual_forms/a.h", "lesson/a.h"),
                "lesson/a.h": self.GOOD["usual_forms/a.h"],
            },
            "broken link": {
                "lesson/README.md": lesson.replace("../README.md", "../READ.md")
            },
            "broken anchor": {"README.md": top.replace("#a-lesson", "#lesson")},
            "line reference off by one": {
                "lesson/README.md": lesson.replace("line 2<", "line 3<")
            },
            "line reference without its note": {
                "lesson/README.md": lesson.replace("<!--ref:two-->", "")
            },
            "note with one text for two lines": {
                "lesson/README.md": lesson.replace("one|three", "one")
            },
            "line past the end": {"lesson/README.md": lesson.replace("to 3<", "to 9<")},
            "line reference without a file": {
                "lesson/README.md": lesson.replace("`a.cpp` line", "line")
            },
            "file named by two folders": {
                "lesson/a.cpp": None,
                "lesson/x/a.cpp": "int one;\nint two;\nint three;\n",
                "lesson/y/a.cpp": "int one;\nint two;\nint three;\n",
            },
            "step link to an event the trace lacks": {
                "lesson/README.md": lesson.replace("line 2>", "line 3>")
            },
            "step link to a function's count, not an event": {
                "lesson/README.md": lesson.replace("line 2>", "line 2: 1>")
            },
            "step link to a program without a summary": {
                "lesson/README.md": lesson.replace("#a_demo/", "#b_demo/")
            },
            "no output block anywhere": {
                "README.md": top.replace("<!-- expected: tests/out.txt -->\n", "")
            },
        }
        for name, changes in cases.items():
            with self.subTest(name):
                self.assertNotEqual(self.problems(changes), [])

    def test_build_trees_are_not_searched(self):
        self.assertEqual(
            self.problems(
                {
                    "build/x/README.md": "```cpp\nunchecked\n```\n",
                    "out/CMakeCache.txt": "",
                    "out/README.md": "```cpp\nunchecked\n```\n",
                    "node_modules/p/README.md": "```cpp\nunchecked\n```\n",
                }
            ),
            [],
        )


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print("usage: check_readme_test.py <repository root>", file=sys.stderr)
        sys.exit(2)
    ROOT = sys.argv.pop(1)
    unittest.main()
