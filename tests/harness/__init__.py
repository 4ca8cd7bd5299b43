"""What the Python tests share: the demos' manifest that CMake writes, a
program on a pseudo-terminal, golden cases and their replay at a keyboard,
and the one reader of the Markdown documents (harness.markdown).

Every test module is run by unittest, by name, from the tests folder:

    DEMO_MANIFEST=build/default/demos.json python3 -m unittest terminal_test.tanker_demo.test_walk

or all of them with `python3 -m unittest discover -p '*_test.py'`. Without
DEMO_MANIFEST the manifest of build/default is read. Each module makes one
test class per demo that its checks apply to, named after the demo.
"""

import os
import sys

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
)

from lessons.manifest import (  # noqa: E402
    Case,
    Exercise,
    Program,
    load_manifest,
    load_tests_but,
    test_classes,
)
from .terminal import PAUSE, Step, Terminal, replay, report_of  # noqa: E402

__all__ = [
    "Case",
    "Exercise",
    "Program",
    "load_manifest",
    "load_tests_but",
    "test_classes",
    "PAUSE",
    "Step",
    "Terminal",
    "replay",
    "report_of",
]
