"""The exercises' answers as whole files, for the page, which shows an
answer and starts an item from another's end without applying any patch of
its own: the one applier is lessons/patch.py.

    python3 -S -m lessons.answers DEMOS_JSON OUT_JSON

OUT_JSON is {program: {exercise: {path: text}}}: for each answer that has a
patch, every file that its patch and those of the answers it starts from
change, relative to the source folder, as the patches name them. A patch
that does not apply stops it with the patch's name and the reason."""

import json
import os
import sys

from . import patch
from .manifest import load_manifest


def starting_patches(program, exercise):
    """The patches that make the sources the answer's item starts from, in
    the order they apply to the lesson's: its start's, after that one's own
    start's, and so on."""
    answers = {e.name: e for e in program.exercises}
    patches, start = [], exercise.start
    while start is not None:
        patches.insert(0, answers[start].patch)
        start = answers[start].start
    return patches


def answer_files(manifest, program, exercise):
    """The files the answer changes, with its start's changes under its own."""
    files = {}
    for path in starting_patches(program, exercise) + [exercise.patch]:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        try:
            for change in patch.read(text):
                if change.path not in files:
                    source = os.path.join(manifest.source_dir, change.path)
                    if source not in program.files:
                        raise patch.PatchError(
                            f"{change.path}: no file of {program.name}"
                        )
                    with open(source, encoding="utf-8") as f:
                        files[change.path] = f.read()
                files[change.path] = patch.apply(change, files[change.path])
        except patch.PatchError as error:
            relative = os.path.relpath(path, manifest.source_dir)
            raise SystemExit(f"{relative}: the patch does not apply: {error}")
    return files


def main(argv):
    if len(argv) != 3:
        raise SystemExit("usage: python3 -S -m lessons.answers DEMOS_JSON OUT_JSON")
    manifest = load_manifest(argv[1])
    answers = {
        program.name: {
            exercise.name: answer_files(manifest, program, exercise)
            for exercise in program.exercises
            if exercise.patch
        }
        for program in manifest.programs
    }
    with open(argv[2], "w", encoding="utf-8") as f:
        json.dump(answers, f, ensure_ascii=False, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv)
