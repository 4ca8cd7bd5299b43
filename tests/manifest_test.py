#!/usr/bin/env python3
"""Checks the demos' manifest against the documents (see harness/).

    python3 -m unittest manifest_test

Each demo's lesson (LESSON of demo_add_program) must be a level-2 heading of
its README that begins with the demo's name, and the top README must link
to that very section, so the table a learner starts from lists every demo.
A README that holds lessons holds nothing else at level 2: its sections are
its demos', in the manifest's order, since the page takes everything under
a demo's heading, down to the next, as its lesson. And the README check
(check_readme.py) reads every README that holds a lesson. Where the top
README and CONTRIBUTING.md count the demos in words ("six small
programs"), the count is the manifest's.
"""

import os
import re
import unittest

import check_readme
import harness
from harness import markdown

MANIFEST = harness.load_manifest()
NUMBERS = "one two three four five six seven eight nine ten eleven twelve".split()
COUNT = re.compile(
    rf"\b({'|'.join(NUMBERS)})((?:[ -]+(?:small|console|C\+\+))* (?:programs|demos))\b",
    re.IGNORECASE,
)


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


class Lessons(unittest.TestCase):
    def test_each_demo_has_its_section_and_a_link_to_it(self):
        top = read(os.path.join(MANIFEST.source_dir, "README.md"))
        for program in MANIFEST.programs:
            with self.subTest(program.name):
                headings = markdown.read(read(program.readme)).headings
                self.assertIn(
                    program.anchor, [h.anchor for h in headings if h.level == 2]
                )
                self.assertTrue(
                    program.anchor.startswith(program.name.lower() + "-"),
                    f"{program.anchor} is not a section of {program.name}",
                )
                readme = os.path.relpath(program.readme, MANIFEST.source_dir)
                self.assertIn(f"]({readme}#{program.anchor})", top)

    def test_a_lesson_readme_has_only_its_demos_sections(self):
        lessons = {}
        for program in MANIFEST.programs:
            lessons.setdefault(program.readme, []).append(program.anchor)
        for readme, anchors in lessons.items():
            with self.subTest(readme):
                headings = markdown.read(read(readme)).headings
                self.assertEqual([h.anchor for h in headings if h.level == 2], anchors)

    def test_the_readme_check_reads_every_lesson(self):
        checked = check_readme.find_readmes(MANIFEST.source_dir)
        for program in MANIFEST.programs:
            readme = os.path.relpath(program.readme, MANIFEST.source_dir)
            self.assertIn(readme, checked, program.name)

    def test_the_documents_count_the_demos_as_the_manifest_does(self):
        count = len(MANIFEST.programs)
        said = 0
        for document in ("README.md", "CONTRIBUTING.md"):
            text = read(os.path.join(MANIFEST.source_dir, document))
            for found in COUNT.finditer(text):
                said += 1
                with self.subTest(document=document, words=found.group(0)):
                    self.assertEqual(NUMBERS.index(found.group(1).lower()) + 1, count)
        self.assertGreater(said, 0, "the top README no longer counts the demos")


if __name__ == "__main__":
    unittest.main()
