#!/usr/bin/env python3
"""Checks the answers to the lessons' "Try it" exercises (see tools/lessons/ for
the manifest, and cmake/demo.cmake for the files of an answer).

    python3 -m unittest exercise_test.car_demo.test_2_sums_compared
    python3 -m unittest exercise_test.Lessons exercise_test.Checker

<program>.test_<exercise>: the answer's patch is applied, strictly (see
tools/lessons/patch.py), to a copy of the program's sources in the state its item
starts from: the lesson's, or with the patches of the answer it names as its
start (and of that one's start, and so on) applied first; each source that the
patch changes, or that includes a changed file, is compiled with the
command that compiles the demo's own (compile_commands.json, through ccache
where it is installed; DEMO_EXERCISE_BUILDS names exercise_builds.json,
which tests/exercises.cmake writes), and linked with the demo's objects for
the others and the console support it links. Then:

- an answer that names compile errors must fail to compile: the first error
  printed must be at the first one's file and line and hold that compiler's
  part of its message, and each other one must be printed too;
- any other must compile with no warning but the one it names (at its file
  and line, with its words), and its run, with its input or none on
  standard input and no terminal, must write exactly the expected output,
  nothing on standard error, and exit with status 0. With AddressSanitizer
  in the build, an answer that names a sanitizer report must make exactly
  that output and then that report, with exit status 1.

Lessons: in each demo's lesson section every item of its "Try it" list holds
a note <!--exercise:NAME--> for each of its answers, and every answer is
named so in the item of its number, once; an item that starts from another
item's answer says so ("exercise N"), and one whose answer reads input says
what to type, each line of the input in backticks.

Checker: the check fails on a patch whose lines the lesson no longer has, on
a wrong expected output, on a compile error at another line and on a patch
applied to the lesson's code instead of its start.
"""

import difflib
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import markdown
from lessons import patch, patterns
from lessons.answers import starting_patches

MANIFEST = harness.load_manifest()
TIMEOUT_SECONDS = 20
COMPILERS = {"GNU": "g++", "Clang": "clang++"}
DIAGNOSTIC = patterns.pattern("diagnostic", re.MULTILINE)
KINDS = ("fatal error", "error", "warning")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)
NOTE = patterns.pattern("exerciseNote")
ITEM = re.compile(r"^(\d+)\. ")


def load_builds():
    path = os.environ.get("DEMO_EXERCISE_BUILDS")
    if not path:
        return None
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def load_compile_commands():
    """compile_commands.json's entries, by the real path of their source."""
    path = BUILDS and BUILDS["compile_commands"]
    if not path or not os.path.exists(path):
        return None
    with open(path, encoding="utf-8") as f:
        entries = json.load(f)
    return {
        os.path.realpath(os.path.join(e["directory"], e["file"])): e for e in entries
    }


BUILDS = load_builds()
COMPILER = BUILDS and COMPILERS.get(BUILDS["compiler_id"])
COMPILE_COMMANDS = load_compile_commands()


def strings(values):
    """The non-empty strings of a list written by generator expressions."""
    return [value for value in values if value]


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def quoted_lines(data):
    return [repr(line) for line in data.decode("utf-8", "replace").splitlines(True)]


def compiler_environment():
    """The compilers' messages in English, with g++'s typographic quotes,
    as the lessons quote them."""
    environment = dict(os.environ, LC_ALL="C.UTF-8")
    environment.pop("LANGUAGE", None)
    return environment


class Build:
    """A copy of one program's sources, patched, compiled and linked in a
    temporary folder as the demo is."""

    def __init__(self, program, folder):
        self.program = program
        self.build = BUILDS["programs"][program.name]
        self.root = os.path.join(folder, "src")
        self.relative = [os.path.relpath(f, MANIFEST.source_dir) for f in program.files]
        for relative, original in zip(self.relative, program.files):
            os.makedirs(
                os.path.dirname(os.path.join(self.root, relative)), exist_ok=True
            )
            shutil.copyfile(original, os.path.join(self.root, relative))
        self.changed = set()
        self.diagnostics = []  # (file, line, kind, message), in order
        self.outputs = []  # each compile's and the link's messages, whole

    def path(self, relative):
        return os.path.join(self.root, relative)

    def edit(self, relative, change):
        with open(self.path(relative), encoding="utf-8") as f:
            text = f.read()
        with open(self.path(relative), "w", encoding="utf-8") as f:
            f.write(change(text))

    def apply(self, patch_text):
        """Applies the patch; returns a problem, or None."""
        try:
            for change in patch.read(patch_text):
                if change.path not in self.relative:
                    return f"the patch changes {change.path}, no file of {self.program.name}"
                self.edit(change.path, lambda text: patch.apply(change, text))
                self.changed.add(change.path)
        except patch.PatchError as error:
            return f"the patch does not apply: {error}"
        return None

    def includes(self, relative):
        """The program's files that relative includes, directly or not."""
        seen, pending = set(), [relative]
        while pending:
            current = pending.pop()
            with open(self.path(current), encoding="utf-8") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                found = os.path.normpath(os.path.join(os.path.dirname(current), name))
                if found in self.relative and found not in seen:
                    seen.add(found)
                    pending.append(found)
        return seen

    def object_of(self, relative):
        name = os.path.basename(relative)
        for obj in strings(self.build["objects"]):
            if obj.endswith(("/" + name + ".o", "/" + name + ".obj")):
                return obj
        raise AssertionError(f"no object of {relative} in {self.build['objects']}")

    def run_tool(self, command):
        """Runs a compile or the link; whether it succeeded."""
        run = subprocess.run(
            command,
            capture_output=True,
            text=True,
            env=compiler_environment(),
            timeout=120,
        )
        self.record(run.stdout + run.stderr)
        return run.returncode == 0

    def record(self, output):
        self.outputs.append(output)
        for found in DIAGNOSTIC.finditer(output):
            if found.group("kind") not in KINDS:
                continue  # a note or remark belongs to the message before it
            file = found.group("file")
            if os.path.isabs(file) and file.startswith(self.root + os.sep):
                file = os.path.relpath(file, self.root)
            self.diagnostics.append(
                (
                    file,
                    int(found.group("line")),
                    found.group("kind"),
                    found.group("message"),
                )
            )

    def compile_command(self, relative):
        """The command that compiles the copy's relative, as the build
        compiles the original (compile_commands.json), with its paths taken
        relative to the copy, where the compile runs, and its object beside
        the source. The build's folders of headers are copied in, so that no
        path in the command names where the sources or the copy are: through
        ccache (CCACHE_BASEDIR is the copy) every copy of every build folder
        then compiles an answer once. -Werror is dropped: warnings are
        checked as the answer states them."""
        original = os.path.realpath(os.path.join(MANIFEST.source_dir, relative))
        entry = COMPILE_COMMANDS.get(original)
        if entry is None:
            raise AssertionError(f"compile_commands.json has no command for {relative}")
        if "arguments" in entry:
            arguments = list(entry["arguments"])
        else:
            arguments = shlex.split(entry["command"])
        command, following = [], None
        for argument in arguments:
            if following == "-o":
                argument = relative + ".o"
            elif following == "-I":
                argument = self.include_folder(argument, entry["directory"])
            elif argument.startswith("-I") and len(argument) > 2:
                argument = "-I" + self.include_folder(argument[2:], entry["directory"])
            elif (
                os.path.realpath(os.path.join(entry["directory"], argument)) == original
            ):
                argument = relative
            following = argument if argument in ("-o", "-I") else None
            if argument not in ("-Werror", "/WX"):
                command.append(argument)
        return [*strings(BUILDS["launcher"]), *command]

    def include_folder(self, folder, directory):
        """A folder of headers that a command names, as the copy names it:
        within the sources, the copy's own, with the headers of a folder that
        holds none of the program's files copied in."""
        folder = os.path.realpath(os.path.join(directory, folder))
        source = os.path.realpath(MANIFEST.source_dir)
        if os.path.commonpath([folder, source]) != source:
            return folder
        relative = os.path.relpath(folder, source)
        os.makedirs(self.path(relative), exist_ok=True)
        for name in os.listdir(folder):
            target = os.path.join(relative, name)
            if name.endswith((".h", ".hpp")) and not os.path.exists(self.path(target)):
                shutil.copyfile(os.path.join(folder, name), self.path(target))
        return relative

    def compile(self, command):
        """Runs one compile in the copy; whether it succeeded. ccache keeps
        no failed compile, and a quarter of the answers stop at an error, so
        a failed compile's messages are kept in DEMO_EXERCISE_FAILURES, under
        the compiler, the command and every source and header of the copy:
        all that the compile reads but the compiler's own headers."""
        failures = os.environ.get("DEMO_EXERCISE_FAILURES")
        kept = failures and os.path.join(failures, self.failure_key(command))
        if kept and os.path.exists(kept):
            with open(kept, encoding="utf-8") as f:
                self.record(f.read())
            return False
        run = subprocess.run(
            command,
            cwd=self.root,
            capture_output=True,
            text=True,
            env=dict(
                compiler_environment(),
                CCACHE_BASEDIR=self.root,
                CCACHE_NOHASHDIR="true",
                # The copy's files are new on every run, which would
                # otherwise keep ccache from looking up a compile by its
                # sources alone, without running the preprocessor.
                CCACHE_SLOPPINESS="include_file_mtime,include_file_ctime",
            ),
            timeout=120,
        )
        output = run.stdout + run.stderr
        self.record(output)
        if run.returncode != 0 and kept:
            os.makedirs(failures, exist_ok=True)
            # Written aside and renamed, so that tests run side by side never
            # read half of it.
            with tempfile.NamedTemporaryFile(
                "w", dir=failures, delete=False, encoding="utf-8"
            ) as f:
                f.write(output)
            os.replace(f.name, kept)
        return run.returncode == 0

    def failure_key(self, command):
        key = hashlib.sha256()
        compiler = os.path.realpath(
            shutil.which(BUILDS["compiler"]) or BUILDS["compiler"]
        )
        stat = os.stat(compiler)
        key.update(f"{compiler} {stat.st_mtime_ns} {stat.st_size}\0".encode())
        key.update("\0".join(command).encode() + b"\0\0")
        for folder, _, names in sorted(os.walk(self.root)):
            for name in sorted(names):
                if name.endswith((".h", ".hpp", ".cpp")):
                    path = os.path.join(folder, name)
                    key.update(os.path.relpath(path, self.root).encode() + b"\0")
                    key.update(read_bytes(path) + b"\0")
        return key.hexdigest()

    def compile_and_link(self, errors=None):
        """Compiles what the patch touched and links; the executable's path,
        or None when a step failed. A failed compile ends the build unless
        errors are expected that no compile has printed yet."""
        objects, compiled = [], True
        for relative in self.relative:
            if not relative.endswith(".cpp"):
                continue
            if not ({relative} | self.includes(relative)) & self.changed:
                objects.append(self.object_of(relative))
                continue
            obj = self.path(relative) + ".o"
            if not self.compile(self.compile_command(relative)):
                compiled = False
                printed = [d for d in self.diagnostics if d[2] != "warning"]
                if not errors or all(
                    any(matches(d, e, COMPILER) for d in printed) for e in errors
                ):
                    break
            objects.append(obj)
        if not compiled:
            return None
        executable = os.path.join(self.root, self.program.name)
        command = [BUILDS["compiler"], *strings(self.build["link_flags"])]
        command += objects + strings(self.build["link_objects"])
        command += ["-o", executable, *strings(self.build["link_libraries"])]
        return executable if self.run_tool(command) else None

    def first(self, kinds):
        return next((d for d in self.diagnostics if d[2] in kinds), None)

    def messages(self):
        return "".join(self.outputs)


def matches(diagnostic, error, compiler):
    """Whether a diagnostic is at the error's file and line and holds the
    compiler's part of its message."""
    file, line, _, message = diagnostic
    return (file, line) == (error["file"], error["line"]) and (
        error[compiler] in message
    )


def describe(diagnostic):
    file, line, kind, message = diagnostic
    return f"{file}:{line}: {kind}: {message}"


def error_problems(build, executable, errors, compiler):
    """The first error printed must be the answer's first, and each other
    one it names must be printed too."""

    def wanted(error):
        return f"{error['file']}:{error['line']}: error: ... {error[compiler]}"

    printed = [d for d in build.diagnostics if d[2] in ("error", "fatal error")]
    if executable or not printed:
        return [f"it compiles, but the answer says {wanted(errors[0])}"]
    if not matches(printed[0], errors[0], compiler):
        return [
            f"the first error is {describe(printed[0])}, and the answer says "
            f"{wanted(errors[0])}:\n{build.messages()}"
        ]
    problems = [
        f"no error {wanted(e)}"
        for e in errors[1:]
        if not any(matches(d, e, compiler) for d in printed)
    ]
    return problems + [build.messages()] if problems else []


def check_exercise(
    program, exercise, lesson_edit=None, expected=None, error=None, start=True
):
    """The problems of one answer, as lines; none when it holds. The keyword
    arguments stand in for a change of the lesson (a function given the
    copy), for the answer's output and errors and, with start False, for an
    item that starts from the lesson's code, so that the check's own test
    can break each."""
    compiler = COMPILERS[BUILDS["compiler_id"]]
    error = exercise.error if error is None else error
    warning = exercise.warning
    if expected is None and exercise.expected:
        expected = read_bytes(exercise.expected)
    with tempfile.TemporaryDirectory(prefix=exercise.name + ".") as folder:
        build = Build(program, folder)
        if lesson_edit:
            lesson_edit(build)
        patches = starting_patches(program, exercise) if start else []
        for path in patches + [exercise.patch] if exercise.patch else []:
            problem = build.apply(read(path))
            if problem:
                return [f"{os.path.relpath(path, MANIFEST.source_dir)}: {problem}"]
        executable = build.compile_and_link(error)
        if error:
            return error_problems(build, executable, error, compiler)
        problems = []
        warnings = [d for d in build.diagnostics if d[2] == "warning"]
        words = warning and warning[compiler]
        if words:
            wanted = f"{warning['file']}:{warning['line']}: warning: ... {words}"
            if not warnings:
                problems.append(f"no warning, and the answer says {wanted}")
            elif warnings[0][:2] != (warning["file"], warning["line"]) or (
                words not in warnings[0][3]
            ):
                problems.append(
                    f"the first warning is {describe(warnings[0])}, "
                    f"and the answer says {wanted}"
                )
        elif warnings:
            problems.append(f"{compiler} warns, and the answer says nothing of it")
        if executable is None:
            problems.append("it does not build")
        if problems:
            return problems + [build.messages()]
        stdin = open(exercise.input, "rb") if exercise.input else subprocess.DEVNULL
        try:
            run = subprocess.run(
                [executable],
                stdin=stdin,
                capture_output=True,
                cwd=folder,
                timeout=TIMEOUT_SECONDS,
            )
        finally:
            if exercise.input:
                stdin.close()
    if run.stdout != expected:
        diff = difflib.unified_diff(
            quoted_lines(expected),
            quoted_lines(run.stdout),
            fromfile=os.path.relpath(exercise.expected, MANIFEST.source_dir),
            tofile="standard output",
            lineterm="",
        )
        problems.append(
            "standard output differs from the expected one:\n" + "\n".join(diff)
        )
    stderr = run.stderr.decode("utf-8", "replace")
    if exercise.sanitizer and "address" in BUILDS["sanitizers"].split(","):
        if exercise.sanitizer not in stderr or run.returncode != 1:
            problems.append(
                f"exit status {run.returncode}, expected 1 with AddressSanitizer's "
                f"{exercise.sanitizer!r} on standard error:\n{stderr}"
            )
        return problems
    if stderr:
        problems.append("standard error is not empty:\n" + stderr)
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}, expected 0")
    return problems


class ExerciseCase(unittest.TestCase):
    program = None

    def setUp(self):
        if BUILDS is None:
            self.skipTest("DEMO_EXERCISE_BUILDS names no exercise_builds.json")
        if COMPILE_COMMANDS is None:
            self.skipTest(
                "the build wrote no compile_commands.json "
                "(the Ninja and Makefile generators write it)"
            )
        if BUILDS["compiler_id"] not in COMPILERS:
            self.skipTest(
                f"the answers quote g++ and clang++, not {BUILDS['compiler_id']}"
            )


def exercise_test(exercise):
    def test(self):
        problems = check_exercise(self.program, exercise)
        if problems:
            self.fail("\n".join(problems))

    return {"test_" + exercise.name.replace("-", "_"): test}


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def try_it_items(program):
    """The items of the "Try it" list of a demo's lesson section: a dict of
    item number to the item's text."""
    text = read(program.readme)
    document = markdown.read(text)
    headings = document.headings
    section = next(i for i, h in enumerate(headings) if h.anchor == program.anchor)
    end = next(
        (h.line for h in headings[section + 1 :] if h.level <= 2), len(document.lines)
    )
    try_it = next(
        h
        for h in headings[section + 1 :]
        if h.line < end and h.level == 3 and h.text == "Try it"
    )
    end = next((h.line for h in headings if h.line > try_it.line and h.level <= 3), end)
    items, number = {}, None
    for line in document.lines[try_it.line + 1 : end]:
        found = ITEM.match(line)
        if found:
            number = int(found.group(1))
            items[number] = ""
        if number is not None:
            items[number] += line + "\n"
    return items


class Lessons(unittest.TestCase):
    def test_each_item_has_its_answers_and_each_answer_its_item(self):
        for program in MANIFEST.programs:
            with self.subTest(program.name):
                items = try_it_items(program)
                self.assertEqual(list(items), list(range(1, len(items) + 1)))
                answers = {e.name: e for e in program.exercises}
                named = {}
                for number, text in items.items():
                    notes = NOTE.findall(text)
                    self.assertTrue(
                        notes, f"item {number} names no <!--exercise:...--> answer"
                    )
                    for name in notes:
                        self.assertIn(name, answers, f"item {number}: no answer {name}")
                        self.assertNotIn(name, named, f"{name} is named twice")
                        self.assertEqual(
                            answers[name].item, number, f"{name} is in item {number}"
                        )
                        named[name] = number
                self.assertEqual(
                    sorted(answers), sorted(named), "answers that no item names"
                )
                # The steps of an item in the manifest's order, as the notes
                # give them.
                self.assertEqual(list(named), list(answers), "answers out of order")
                # An item that goes on from another's answer names that item.
                for exercise in program.exercises:
                    start = exercise.start and answers[exercise.start]
                    if start and start.item != exercise.item:
                        self.assertIn(
                            f"exercise {start.item}",
                            items[exercise.item],
                            f"item {exercise.item} starts from {start.name}",
                        )

    def test_each_item_says_what_to_type(self):
        # The answer's run reads its input: an item that leaves the learner
        # to guess it gives them another output. Each line is named whole,
        # in backticks, in the order it is typed.
        for program in MANIFEST.programs:
            items = try_it_items(program)
            for exercise in program.exercises:
                if exercise.input is None or exercise.error is not None:
                    continue
                with self.subTest(f"{program.name} {exercise.name}"):
                    text = " ".join(items[exercise.item].split())
                    at = 0
                    for line in read(exercise.input).splitlines():
                        found = text.find(f"`{line}`", at)
                        self.assertGreaterEqual(
                            found,
                            0,
                            f"item {exercise.item} does not say to type `{line}`"
                            + (" after the lines before it" if at else ""),
                        )
                        at = found + len(line) + 2

    def test_each_answer_says_what_it_gives(self):
        for program in MANIFEST.programs:
            files = [os.path.relpath(f, MANIFEST.source_dir) for f in program.files]
            for exercise in program.exercises:
                with self.subTest(f"{program.name} {exercise.name}"):
                    if exercise.reason is not None:
                        self.assertTrue(exercise.reason.strip())
                        continue
                    expected = [("warning", exercise.warning)]
                    if exercise.error is not None:
                        self.assertIsInstance(exercise.error, list)
                        self.assertTrue(exercise.error)
                        expected += [("error", e) for e in exercise.error]
                    for kind, data in expected:
                        if data is None:
                            continue
                        self.assertEqual(
                            sorted(data), ["clang++", "file", "g++", "line"], kind
                        )
                        self.assertIn(data["file"], files)
                        self.assertIsInstance(data["line"], int)
                        for compiler in COMPILERS.values():
                            words = data[compiler]
                            if kind == "error" or words is not None:
                                self.assertIsInstance(words, str)
                                self.assertTrue(words.strip())


class Checker(unittest.TestCase):
    """The check on answers whose lesson or data is made wrong."""

    def setUp(self):
        ExerciseCase.setUp(self)

    @staticmethod
    def answer(program_name, kind):
        program = MANIFEST.program(program_name)
        for exercise in program.exercises:
            if exercise.patch and (exercise.error is not None) == (kind == "error"):
                return program, exercise
        raise AssertionError(f"{program_name} has no answer that gives {kind}")

    def test_a_patch_whose_lines_moved_fails_naming_file_and_hunk(self):
        program, exercise = self.answer("car_demo", "output")
        changes = patch.read(read(exercise.patch))
        path = changes[0].path
        problems = check_exercise(
            program,
            exercise,
            lesson_edit=lambda build: build.edit(path, lambda text: "\n" + text),
        )
        self.assertEqual(len(problems), 1, problems)
        self.assertIn(f"the patch does not apply: {path}: hunk 1 (@@ -", problems[0])

    def test_a_changed_context_line_fails(self):
        program, exercise = self.answer("car_demo", "output")
        change = patch.read(read(exercise.patch))[0]
        hunk = change.hunks[0]
        line = hunk.old_start + next(
            i for i, (a, b) in enumerate(zip(hunk.old, hunk.new)) if a == b
        )

        def touch(text):
            lines = text.split("\n")
            lines[line - 1] += " "
            return "\n".join(lines)

        problems = check_exercise(
            program,
            exercise,
            lesson_edit=lambda build: build.edit(change.path, touch),
        )
        self.assertEqual(len(problems), 1, problems)
        self.assertIn(f"{change.path}: hunk 1", problems[0])
        self.assertIn(f"line {line} should be", problems[0])

    def test_a_wrong_expected_output_fails(self):
        # An answer that only types something: the check links and runs it.
        program = MANIFEST.program("tanker_demo")
        exercise = next(e for e in program.exercises if e.expected and not e.patch)
        expected = read_bytes(exercise.expected)
        wrong = expected[:-2] + b"?\n"
        self.assertNotEqual(wrong, expected)
        problems = check_exercise(program, exercise, expected=wrong)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("standard output differs", problems[0])
        self.assertIn("?", problems[0])

    def test_an_answer_checked_from_the_lessons_code_instead_of_its_start_fails(
        self,
    ):
        # Its patch applies to the lesson's code as well, but the lines of
        # the answer it starts from are missing from the output.
        program = MANIFEST.program("shapes_demo")
        exercise = next(e for e in program.exercises if e.name == "2-virtual-setter")
        self.assertEqual(check_exercise(program, exercise), [])
        problems = check_exercise(program, exercise, start=False)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("standard output differs", problems[0])

    def test_an_error_at_another_line_fails(self):
        program, exercise = self.answer("car_demo", "error")
        first = exercise.error[0]
        moved = [dict(first, line=first["line"] + 1)] + exercise.error[1:]
        problems = check_exercise(program, exercise, error=moved)
        self.assertEqual(len(problems), 1, problems)
        self.assertIn("the first error is ", problems[0])


for _program in MANIFEST.programs:
    _tests = {}
    for _exercise in _program.exercises:
        if _exercise.reason is None:
            _tests.update(exercise_test(_exercise))
    harness.test_classes(globals(), ExerciseCase, [_program], **_tests)
load_tests = harness.load_tests_but(globals(), ExerciseCase)

if __name__ == "__main__":
    unittest.main()
