#!/usr/bin/env python3
"""Tests of harness/markdown.py, the Markdown reader every check of the
documents uses.

    python3 -m unittest markdown_test

The fence cases are CommonMark's own examples of fenced code blocks.
"""

import unittest

from harness import markdown

# Each case: a document, and the (info, text, closed) of each fenced block
# the reader must find in it.
FENCES = {
    "backticks": ("```\n<\n >\n```\n", [("", "<\n >\n", True)]),
    "tildes": ("~~~\n<\n >\n~~~\n", [("", "<\n >\n", True)]),
    "two backticks are a code span": ("``\nfoo\n``\n", []),
    "tildes do not close backticks": (
        "```\naaa\n~~~\n```\n",
        [("", "aaa\n~~~\n", True)],
    ),
    "backticks inside a tilde fence": (
        "~~~\naaa\n```\n~~~\n",
        [("", "aaa\n```\n", True)],
    ),
    "a shorter fence does not close": (
        "````\naaa\n```\n``````\n",
        [("", "aaa\n```\n", True)],
    ),
    "a longer fence closes": ("~~~\naaa\n~~~~~\nafter\n", [("", "aaa\n", True)]),
    "unclosed, empty": ("```", [("", "", False)]),
    "unclosed runs to the end": ("`````\n\n```\naaa\n", [("", "\n```\naaa\n", False)]),
    "opening indented one space": (
        " ```\n aaa\naaa\n```\n",
        [("", "aaa\naaa\n", True)],
    ),
    "opening indented two spaces": (
        "  ```\naaa\n  aaa\naaa\n  ```\n",
        [("", "aaa\naaa\naaa\n", True)],
    ),
    "opening indented three spaces": (
        "   ```\n   aaa\n    aaa\n  aaa\n   ```\n",
        [("", "aaa\n aaa\naaa\n", True)],
    ),
    "four spaces are not a fence": ("    ```\n    aaa\n    ```\n", []),
    "closing indented up to three spaces": (
        "```\naaa\n   ```\n",
        [("", "aaa\n", True)],
    ),
    "closing indented four spaces does not close": (
        "```\naaa\n    ```\n",
        [("", "aaa\n    ```\n", False)],
    ),
    "a closing fence has no info string": (
        "```\naaa\n``` aaa\n```\n",
        [("", "aaa\n``` aaa\n", True)],
    ),
    "no backticks in a backtick info string": ("``` aa ```\nfoo\n", []),
    "backticks in a tilde info string": (
        "~~~ aa ``` ~~~\nfoo\n~~~\n",
        [("aa ``` ~~~", "foo\n", True)],
    ),
    "info string": (
        "```ruby startline=3\ndef foo(x)\n```\n",
        [("ruby startline=3", "def foo(x)\n", True)],
    ),
    "a fence interrupts a paragraph": (
        "foo\n```\nbar\n```\nbaz\n",
        [("", "bar\n", True)],
    ),
    "two blocks": (
        "```sh\na\n```\ntext\n~~~cpp\nb\n~~~\n",
        [("sh", "a\n", True), ("cpp", "b\n", True)],
    ),
}


class Cases(unittest.TestCase):
    def check(self, cases, found):
        """For each text of cases, found(its document) must equal the
        expected value; a case is text: expected or name: (text, expected)."""
        for name, case in cases.items():
            text, expected = case if isinstance(case, tuple) else (name, case)
            with self.subTest(name):
                self.assertEqual(found(markdown.read(text)), expected)


class Fences(Cases):
    def test_fence_cases(self):
        self.check(
            FENCES,
            lambda document: [(f.info, f.text, f.closed) for f in document.fences],
        )

    def test_language_is_the_first_word_of_the_info_string(self):
        fence = markdown.read("```C++ title\nint a;\n```\n").fences[0]
        self.assertEqual(fence.language, "c++")
        self.assertEqual(list(fence.body), [1])


class Headings(Cases):
    def test_headings_and_their_anchors(self):
        cases = {
            "# Run the demos, run the tests": [(1, "run-the-demos-run-the-tests")],
            "## `car_demo`: operators on a value class": [
                (2, "car_demo-operators-on-a-value-class")
            ],
            "### Try it ###": [(3, "try-it")],
            "   ## Three spaces": [(2, "three-spaces")],
            "    # Four spaces": [],
            "#hashtag": [],
            "####### seven": [],
            "## See [the page](web/index.html) **now**": [(2, "see-the-page-now")],
            "# A\n\n# A\n\n# A": [(1, "a"), (1, "a-1"), (1, "a-2")],
            "```\n# in a fence\n```\n# after": [(1, "after")],
            "~~~\n# in a tilde fence\n```\n# still in it\n~~~\n# after": [(1, "after")],
            "<!--\n# in a comment\n-->\n# after": [(1, "after")],
        }
        self.check(
            cases, lambda document: [(h.level, h.anchor) for h in document.headings]
        )


class Comments(Cases):
    def test_a_comment_marks_the_fence_right_under_it(self):
        cases = {
            "<!-- expected: a.out -->\n```text\nx\n```\n": "expected: a.out",
            "<!--\n  commands: demo\n-->\n~~~sh\nx\n~~~\n": "commands: demo",
            "<!-- expected: a.out -->\n\n```text\nx\n```\n": None,
            "<!-- one --> <!-- two -->\n```text\nx\n```\n": None,
            "<!-- expected: a.out -->\ntext\n```text\nx\n```\n": None,
        }

        def marker(document):
            comment = document.fences[0].comment
            return comment.text if comment else None

        self.check(cases, marker)

    def test_a_comment_in_a_fence_is_code(self):
        document = markdown.read("````\n<!-- expected: a.out -->\n```\nx\n```\n````\n")
        self.assertEqual(document.comments, [])
        self.assertEqual(len(document.fences), 1)


class Links(Cases):
    def test_links_outside_code(self):
        cases = {
            'See [a](a.md) and ![b](b.png "B").': [(0, "a.md"), (0, "b.png")],
            "A [link over\na line](c.md#d).": [(0, "c.md#d")],
            "Not `[code](e.md)`, but [f](f.md).": [(0, "f.md")],
            "A span ``over\n[g](g.md)`` two lines.": [],
            "Text\n\n```\n[h](h.md)\n```\n[i](i.md)": [(5, "i.md")],
            "<!-- [j](j.md) -->\n[k](<k k.md>)": [(1, "k k.md")],
            "One backtick ` alone, then [l](l.md).": [(0, "l.md")],
        }
        self.check(
            cases,
            lambda document: [(link.line, link.target) for link in document.links],
        )

    def test_prose_blanks_code_and_comments_in_place(self):
        text = "a\n<!-- b -->\n```\nc\n```\nd"
        prose = markdown.read(text).prose
        self.assertEqual(len(prose), len(text))
        self.assertEqual(prose.split(), ["a", "d"])


if __name__ == "__main__":
    unittest.main()
