"""The rules that the site build and the tests share, kept once: the demos'
manifest (manifest), the applier of the exercises' patches (patch), the
answers' files that the page shows (answers), and the patterns that prose
and diagnostics are read by (patterns, patterns.json). Standard library
only, so that `python3 -S` runs them; the folder above this one goes on the
path (PYTHONPATH for the build, harness/__init__.py for the tests)."""
