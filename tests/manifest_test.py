#!/usr/bin/env python3
"""Checks the demos' manifest against the documents (see harness/).

    python3 -m unittest manifest_test

Each demo's lesson (LESSON of demo_add_program) must be a level-2 heading of
its README that begins with the demo's name, and the top README must link
to that very section, so the table a learner starts from lists every demo.
"""

import os
import unittest

import harness
from harness import markdown

MANIFEST = harness.load_manifest()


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


if __name__ == "__main__":
    unittest.main()
