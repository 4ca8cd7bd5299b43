"""The demos' manifest (demos.json in the build folder), which
demo_add_program in cmake/demo.cmake fills: each demo once, with its files,
lesson, input prompt, pauses, golden cases and the answers to its
lesson's exercises."""

import dataclasses
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT = os.path.join(HERE, "..", "..", "build", "default", "demos.json")


@dataclasses.dataclass(frozen=True)
class Case:
    """A golden case: the exact standard output (expected) of a run that
    reads the file input, or nothing when input is None."""

    name: str
    expected: str
    input: str | None

    def expected_bytes(self):
        with open(self.expected, "rb") as f:
            return f.read()

    def input_bytes(self):
        if self.input is None:
            return b""
        with open(self.input, "rb") as f:
            return f.read()

    def typed_lines(self):
        """The lines of the input, as a person types them one by one."""
        return self.input_bytes().decode().splitlines()


@dataclasses.dataclass(frozen=True)
class Exercise:
    """The answer to item number item of a lesson's "Try it" list: a patch of
    the program's sources and what the patched program gives, its standard
    output (expected, reading input or nothing) or compile errors; warning is
    {"file", "line", "g++", "clang++"}, error a list of such, the first one
    printed first; sanitizer a part of what AddressSanitizer reports. The
    patch changes the sources the item starts from: the lesson's, or those
    of the answer named start, with its own start's patches under it. An
    answer that changes only what is typed has no patch; one read rather
    than run has only a reason."""

    name: str
    item: int
    start: str | None
    patch: str | None
    expected: str | None
    input: str | None
    error: list | None
    warning: dict | None
    sanitizer: str | None
    reason: str | None


@dataclasses.dataclass(frozen=True)
class Program:
    name: str
    executable: str
    folder: str
    readme: str
    anchor: str
    files: list
    input_prompt: str | None
    typed_case: str | None
    pauses: int
    cases: list
    exercises: list

    @property
    def reads_input(self):
        return self.input_prompt is not None

    def case(self, name):
        return next(case for case in self.cases if case.name == name)

    def typed(self):
        """The golden case a person types at the prompts, or None."""
        return self.case(self.typed_case) if self.typed_case else None

    def without_input(self):
        """The golden case of a run whose standard input is empty."""
        return next(case for case in self.cases if case.input is None)


@dataclasses.dataclass(frozen=True)
class Manifest:
    source_dir: str
    programs: list

    def program(self, name):
        return next(p for p in self.programs if p.name == name)

    def interactive(self):
        return [p for p in self.programs if p.reads_input]


def load_manifest(path=None):
    """The manifest at path, else at $DEMO_MANIFEST, else build/default's."""
    path = path or os.environ.get("DEMO_MANIFEST") or DEFAULT
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except FileNotFoundError:
        raise SystemExit(
            f"no manifest at {path}: configure a build first, or "
            "set DEMO_MANIFEST to its demos.json"
        ) from None
    source = data["source_dir"]

    def at(relative):
        return None if relative is None else os.path.join(source, relative)

    programs = []
    for entry in data["programs"]:
        cases = [
            Case(c["name"], at(c["expected"]), at(c["input"])) for c in entry["cases"]
        ]
        exercises = [
            Exercise(
                name=e["name"],
                item=e["item"],
                start=e["start"],
                patch=at(e["patch"]),
                expected=at(e["expected"]),
                input=at(e["input"]),
                error=e["error"],
                warning=e["warning"],
                sanitizer=e["sanitizer"],
                reason=e["reason"],
            )
            for e in entry["exercises"]
        ]
        programs.append(
            Program(
                name=entry["name"],
                executable=entry["executable"],
                folder=at(entry["folder"]),
                readme=at(entry["readme"]),
                anchor=entry["anchor"],
                files=[at(f) for f in entry["files"]],
                input_prompt=entry["input_prompt"],
                typed_case=entry["typed_case"],
                pauses=entry["pauses"],
                cases=cases,
                exercises=exercises,
            )
        )
    return Manifest(source, programs)


def test_classes(module_globals, base, programs, **attributes):
    """Makes one subclass of base per program, named after it, in the
    module's namespace, so that unittest names its tests
    `module.<program>.test_x`."""
    for program in programs:
        cls = type(program.name, (base,), dict(attributes, program=program))
        cls.__module__ = module_globals["__name__"]
        module_globals[program.name] = cls


def load_tests_but(module_globals, *bases):
    """A load_tests function for a module: every test class in it but the
    bases that test_classes made the per-program classes from."""
    import unittest

    def load_tests(loader, standard_tests, pattern):
        suite = unittest.TestSuite()
        for value in list(module_globals.values()):
            if (
                isinstance(value, type)
                and issubclass(value, unittest.TestCase)
                and value.__module__ == module_globals["__name__"]
                and value not in bases
            ):
                suite.addTests(loader.loadTestsFromTestCase(value))
        return suite

    return load_tests
