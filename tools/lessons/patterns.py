"""The patterns that both the tests and the page read text with, kept once
in patterns.json, so that the two can never read it differently:

- lineReference: a reference to a source line in a lesson's prose, as the
  READMEs write it, "`car.cpp` line 32<!--ref:print-->" or "lines 14 to
  16<!--ref:first|last-->" (check_readme.py checks it, the site builder
  makes it a link);
- sourceName: a source file named in the prose, `car.cpp`, which a later
  reference without a file refers to;
- diagnostic: one line of a compiler's diagnostics, "file:line:column: kind:
  message" (the column optional, as g++ may leave it out), which the
  exercise check and the page's compiler both read;
- exerciseNote: the note after a "Try it" item's answer that names the
  exercise it answers, "<!--exercise:1-sums-compared-->", which the
  exercise check and the site builder (its buttons) both read.

The file holds them in JavaScript's dialect, where a named group is
(?<name>...); Python's is (?P<name>...).
"""

import json
import os
import re

with open(
    os.path.join(os.path.dirname(os.path.abspath(__file__)), "patterns.json"),
    encoding="utf-8",
) as _file:
    _PATTERNS = json.load(_file)


def pattern(name, flags=0):
    """The named pattern, compiled for Python's re."""
    return re.compile(re.sub(r"\(\?<(?=[A-Za-z_])", "(?P<", _PATTERNS[name]), flags)
