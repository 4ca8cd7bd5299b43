#!/usr/bin/env python3
"""Runs README's own two commands on a fresh copy of the sources, as a
newcomer would type them.

    python3 -m unittest readme_commands_test.ReadmeCommands.test_terminal
        The demo command in a pseudo-terminal: every pause waits for its key,
        the typed tanker and phones are read, every report is the golden one,
        and the terminal's settings afterwards equal those before. Then the
        same command with standard input on /dev/null: no pause waits, and it
        exits 0.

    python3 -m unittest readme_commands_test.ReadmeCommands.test_without_test_tools
        On a build that cannot find GoogleTest or Python 3: configuring says
        once which tests are left out, the demo command still builds and runs
        every demo, and the test command stops with a message naming the
        packages to install.

    python3 -m unittest readme_commands_test.ReadmeCommands.test_without_presets
        The steps README gives for building without presets, one after
        another with standard input on /dev/null: each succeeds, and the demo
        target runs every demo.

The commands are the lines of the `sh` blocks that README.md or
CONTRIBUTING.md marks with `<!-- commands: ... -->`, so the test and the
documents cannot drift apart; each is run by the shell, as typed. The demos,
their golden cases and what is typed at them come from the manifest (see
harness/), whose source folder is the one copied.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from harness import Terminal, markdown

MANIFEST = harness.load_manifest()
HEADING = re.compile(r"^-------- (\w+) --------\n", re.MULTILINE)
BUILD_SECONDS = 600
DOCUMENTS = ("README.md", "CONTRIBUTING.md")


def command_environment():
    """The environment the commands run in. Where ccache is installed they
    compile through it, with paths under the temporary folder taken relative
    to the build folder and the folder itself left out of the key, so each
    fresh copy reuses the objects of the copies before it. The commands and
    what they build are the same; only the compiler's work is saved."""
    env = dict(os.environ)
    ccache = shutil.which("ccache")
    if ccache:
        env.update(
            CMAKE_CXX_COMPILER_LAUNCHER=ccache,
            CCACHE_BASEDIR=os.path.realpath(tempfile.gettempdir()),
            CCACHE_NOHASHDIR="true",
        )
    return env


ENV = command_environment()


def run_command(command, cwd, **options):
    """Runs a command in a copy of the sources with nothing on standard input,
    and returns what it wrote."""
    return subprocess.run(
        command,
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        env=ENV,
        capture_output=True,
        timeout=BUILD_SECONDS,
        **options,
    )


def readme_block(source, name):
    """The commands of the `sh` block that README.md or CONTRIBUTING.md
    marks <!-- commands: name -->."""
    for document in DOCUMENTS:
        with open(os.path.join(source, document), encoding="utf-8") as f:
            fences = markdown.read(f.read()).fences
        for fence in fences:
            if (
                fence.language == "sh"
                and fence.comment
                and fence.comment.text == f"commands: {name}"
            ):
                lines = [line.split("#")[0].strip() for line in fence.text.splitlines()]
                return [line for line in lines if line]
    raise AssertionError(
        f"{' and '.join(DOCUMENTS)} mark no `sh` block " f"<!-- commands: {name} -->"
    )


def readme_commands(source):
    demo, test = readme_block(source, "demo, test")
    return shell(demo), shell(test)


def shell(line):
    """A command line as the user's shell runs it."""
    return ["/bin/sh", "-c", line]


def copy_sources(source, into):
    """A copy of the sources as a fresh clone holds them: without the build
    folders at the top (a folder named build deeper down, such as the
    page's builders in web/build, is a source folder), git's folder and
    what tools leave behind."""
    copy = os.path.join(into, "src")
    anywhere = shutil.ignore_patterns(".git", "node_modules", "__pycache__")
    root = os.path.abspath(source)

    def ignore(folder, names):
        left_out = set(anywhere(folder, names))
        if os.path.abspath(folder) == root:
            left_out.add("build")
        return left_out

    shutil.copytree(source, copy, ignore=ignore)
    return copy


def reports(output):
    """The report of each demo, cut from the run-all target's output at the
    heading it writes before each demo (after an empty line)."""
    pieces = HEADING.split(output)
    found = {}
    for i in range(1, len(pieces), 2):
        body = pieces[i + 1]
        if i + 2 < len(pieces):
            body = body[:-1]  # the empty line before the next heading
        found[pieces[i]] = body
    return found


def check_reports(found, expected):
    problems = []
    if list(found) != list(expected):
        problems.append(f"demos run: {list(found)}, expected {list(expected)}")
    for program, report in expected.items():
        if found.get(program) != report:
            problems.append(
                f"{program}: report differs:\n got {found.get(program)!r}"
                f"\n expected {report!r}"
            )
    return problems


def without_input():
    """The report of each demo with standard input empty."""
    return {
        p.name: p.without_input().expected_bytes().decode() for p in MANIFEST.programs
    }


def run_in_terminal(command, cwd):
    """Runs the demo command, and at each demo that reads input replays its
    typed golden case: a key at each pause, each line when the program
    prompts for it. Returns the screen with every pause prompt and typed line
    taken out, the exit status, and what went wrong."""
    t = Terminal(command, cwd=cwd, env=ENV, timeout=30)
    try:
        screen, problems = "", []
        for program in MANIFEST.programs:
            heading = f"-------- {program.name} --------\n"
            screen += t.expect(heading, BUILD_SECONDS) + heading
            if program.reads_input:
                try:
                    steps = harness.replay(t, program, program.typed(), waiting=0.3)
                except AssertionError as error:
                    problems.append(f"{program.name}: {error}")
                    break
                screen += harness.report_of(steps)
        status = t.wait_for_exit(60)
        if t.settings_now() != t.settings_before:
            problems.append("the terminal's settings differ after the run")
        return screen + t.screen, status, problems
    finally:
        t.close()


def terminal_scenario(source):
    demo, _ = readme_commands(source)
    expected = {
        p.name: (p.typed() or p.without_input()).expected_bytes().decode()
        for p in MANIFEST.programs
    }
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        screen, status, problems = run_in_terminal(demo, copy)
        if status != 0:
            problems.append(f"exit status {status} in the terminal")
        problems += check_reports(reports(screen), expected)

        run = run_command(demo, cwd=copy)
        if run.returncode != 0:
            problems.append(f"exit status {run.returncode} with /dev/null as input")
        problems += check_reports(reports(run.stdout.decode()), without_input())
    return problems


def without_test_tools_scenario(source):
    demo, test = readme_commands(source)
    expected = without_input()
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        # The same find_package calls, told to find nothing: what CMake does on
        # a machine without the packages.
        configure = run_command(
            [
                "cmake",
                "--preset",
                "default",
                "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON",
            ],
            cwd=copy,
            text=True,
        )
        said = configure.stdout + configure.stderr
        if configure.returncode != 0:
            problems.append(f"configure failed:\n{said}")
        if said.count("Tests left out") != 1 or not all(
            word in said for word in ("GoogleTest", "Python 3")
        ):
            problems.append(
                f"configure should say once which tests are left out:\n{said}"
            )

        run = run_command(demo, cwd=copy)
        if run.returncode != 0:
            problems.append(
                f"the demo command failed ({run.returncode}):\n"
                f"{run.stdout.decode()}{run.stderr.decode()}"
            )
        problems += check_reports(reports(run.stdout.decode()), expected)

        run = run_command(test, cwd=copy, text=True)
        said = run.stdout + run.stderr
        if run.returncode == 0:
            problems.append("the test command succeeded without the test tools")
        if "sudo apt-get install python3 libgtest-dev" not in " ".join(said.split()):
            problems.append(f"the test command should name what to install:\n{said}")
        if re.search(r"^\[\d+/\d+\]", said, re.MULTILINE):
            problems.append("the test command should stop before building")
    return problems


def without_presets_scenario(source):
    expected = without_input()
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        for command in readme_block(source, "without presets"):
            run = run_command(shell(command), cwd=copy)
            if run.returncode != 0:
                problems.append(
                    f"{command} failed ({run.returncode}):\n"
                    f"{run.stdout.decode()}{run.stderr.decode()}"
                )
                break
            if "demo" in command:
                problems += check_reports(reports(run.stdout.decode()), expected)
    return problems


class ReadmeCommands(unittest.TestCase):
    """Each scenario prints every problem it finds."""

    def check(self, scenario):
        problems = scenario(MANIFEST.source_dir)
        if problems:
            self.fail("\n".join(problems))

    def test_terminal(self):
        self.check(terminal_scenario)

    def test_without_test_tools(self):
        self.check(without_test_tools_scenario)

    def test_without_presets(self):
        self.check(without_presets_scenario)


if __name__ == "__main__":
    unittest.main()
