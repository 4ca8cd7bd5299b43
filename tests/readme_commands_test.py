#!/usr/bin/env python3
"""Runs README's own two commands on a fresh copy of the sources, as a
newcomer would type them.

    readme_commands_test.py SOURCE_DIR terminal
        The demo command in a pseudo-terminal: every pause waits for its key,
        the typed tanker and phones are read, every report is the golden one,
        and the terminal's settings afterwards equal those before. Then the
        same command with standard input on /dev/null: no pause waits, and it
        exits 0.

    readme_commands_test.py SOURCE_DIR without-test-tools
        On a build that cannot find GoogleTest or Python 3: configuring says
        once which tests are left out, the demo command still builds and runs
        every demo, and the test command stops with a message naming the
        packages to install.

    readme_commands_test.py SOURCE_DIR without-presets
        The steps README gives for building without presets, one after
        another with standard input on /dev/null: each succeeds, and the demo
        target runs every demo.

The commands are the lines of the `sh` blocks that README marks with
`<!-- commands: ... -->`, so the test and README cannot drift apart; each is
run by the shell, as typed.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

from terminal_test import PAUSE, Terminal

PROGRAMS = ["shapes_demo", "car_demo", "tanker_demo", "phone_demo",
            "static_binding_demo", "dynamic_binding_demo"]
HEADING = re.compile(r"^-------- (\w+) --------\n", re.MULTILINE)
BUILD_SECONDS = 600
# The golden case whose input a learner types at the prompts.
TYPED = {"tanker_demo": "typed_values", "phone_demo": "nine_values"}


def readme_block(source, name):
    """The commands of the `sh` block README marks <!-- commands: name -->."""
    with open(os.path.join(source, "README.md"), encoding="utf-8") as f:
        text = f.read()
    block = re.search(rf"^<!-- commands: {re.escape(name)} -->\n```sh\n(.*?)^```",
                      text, re.MULTILINE | re.DOTALL)
    if not block:
        raise AssertionError(f"README marks no block <!-- commands: {name} -->")
    lines = [line.split("#")[0].strip() for line in block.group(1).splitlines()]
    return [line for line in lines if line]


def readme_commands(source):
    demo, test = readme_block(source, "demo, test")
    return shell(demo), shell(test)


def shell(line):
    """A command line as the user's shell runs it."""
    return ["/bin/sh", "-c", line]


def copy_sources(source, into):
    copy = os.path.join(into, "src")
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns(
        "build", ".git", "node_modules", "__pycache__"))
    return copy


def golden(source, program, case):
    with open(os.path.join(source, "tests", program, case + ".out"), "rb") as f:
        return f.read().decode()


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
    if list(found) != PROGRAMS:
        problems.append(f"demos run: {list(found)}, expected {PROGRAMS}")
    for program, report in expected.items():
        if found.get(program) != report:
            problems.append(f"{program}: report differs:\n got {found.get(program)!r}"
                            f"\n expected {report!r}")
    return problems


def run_in_terminal(command, cwd, typed_lines):
    """Runs the demo command, pressing a key at each pause and typing each
    line when the program prompts for it. Returns the screen with every pause
    prompt and typed line taken out, the exit status, and what went wrong."""
    t = Terminal(command, cwd=cwd)
    try:
        heading = "-------- tanker_demo --------\n"
        screen = t.expect(heading, BUILD_SECONDS) + heading
        problems = []
        tanker, phone = typed_lines["tanker_demo"], typed_lines["phone_demo"]
        script = [None, ("Usage: name weight volume: ", tanker[0]), None, None,
                  None, (" : (make model price): ", phone[0]),
                  None, (" : (make model price): ", phone[1]),
                  (" : (make model price): ", phone[2])]
        for step in script:
            if step is None:  # a pause: its prompt and line end are left out
                screen += t.expect(PAUSE, 30)
                try:
                    t.assert_waiting(0.3)
                except AssertionError as error:
                    problems.append(f"a pause did not wait: {error}")
                t.type(b"x")
                screen += t.expect("\n", 10)
            else:  # a prompt: the echo of the typed line is left out
                prompt, line = step
                screen += t.expect(prompt, 30) + prompt
                t.type(line.encode() + b"\r")
                screen += t.expect(line + "\n", 10)
        status = t.wait_for_exit(60)
        if t.settings_now() != t.settings_before:
            problems.append("the terminal's settings differ after the run")
        return screen + t.screen, status, problems
    finally:
        t.close()


def typed_lines(source, program, case):
    with open(os.path.join(source, "tests", program, case + ".in")) as f:
        return f.read().splitlines()


def test_terminal(source):
    demo, _ = readme_commands(source)
    expected = {p: golden(source, p, "report") for p in PROGRAMS
                if p not in TYPED}
    lines = {}
    for program, case in TYPED.items():
        expected[program] = golden(source, program, case)
        lines[program] = typed_lines(source, program, case)
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        screen, status, problems = run_in_terminal(demo, copy, lines)
        if status != 0:
            problems.append(f"exit status {status} in the terminal")
        problems += check_reports(reports(screen), expected)

        run = subprocess.run(demo, cwd=copy, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=BUILD_SECONDS)
        if run.returncode != 0:
            problems.append(f"exit status {run.returncode} with /dev/null as input")
        for program in TYPED:
            expected[program] = golden(source, program, "no_input")
        problems += check_reports(reports(run.stdout.decode()), expected)
    return problems


def test_without_test_tools(source):
    demo, test = readme_commands(source)
    expected = {p: golden(source, p, "no_input" if p in TYPED else "report")
                for p in PROGRAMS}
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        # The same find_package calls, told to find nothing: what CMake does on
        # a machine without the packages.
        configure = subprocess.run(
            ["cmake", "--preset", "default",
             "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
             "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"],
            cwd=copy, capture_output=True, text=True, timeout=BUILD_SECONDS)
        said = configure.stdout + configure.stderr
        if configure.returncode != 0:
            problems.append(f"configure failed:\n{said}")
        if said.count("Tests left out") != 1 or not all(
                word in said for word in ("GoogleTest", "Python 3")):
            problems.append(f"configure should say once which tests are left out:\n{said}")

        run = subprocess.run(demo, cwd=copy, stdin=subprocess.DEVNULL,
                             capture_output=True, timeout=BUILD_SECONDS)
        if run.returncode != 0:
            problems.append(f"the demo command failed ({run.returncode}):\n"
                            f"{run.stdout.decode()}{run.stderr.decode()}")
        problems += check_reports(reports(run.stdout.decode()), expected)

        run = subprocess.run(test, cwd=copy, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=BUILD_SECONDS)
        said = run.stdout + run.stderr
        if run.returncode == 0:
            problems.append("the test command succeeded without the test tools")
        if "sudo apt-get install python3 libgtest-dev" not in " ".join(said.split()):
            problems.append(f"the test command should name what to install:\n{said}")
        if re.search(r"^\[\d+/\d+\]", said, re.MULTILINE):
            problems.append("the test command should stop before building")
    return problems


def test_without_presets(source):
    expected = {p: golden(source, p, "no_input" if p in TYPED else "report")
                for p in PROGRAMS}
    problems = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = copy_sources(source, scratch)
        for command in readme_block(source, "without presets"):
            run = subprocess.run(shell(command), cwd=copy, stdin=subprocess.DEVNULL,
                                 capture_output=True, timeout=BUILD_SECONDS)
            if run.returncode != 0:
                problems.append(f"{command} failed ({run.returncode}):\n"
                                f"{run.stdout.decode()}{run.stderr.decode()}")
                break
            if "demo" in command:
                problems += check_reports(reports(run.stdout.decode()), expected)
    return problems


def main():
    tests = {"terminal": test_terminal, "without-test-tools": test_without_test_tools,
             "without-presets": test_without_presets}
    if len(sys.argv) != 3 or sys.argv[2] not in tests:
        sys.exit(__doc__)
    problems = tests[sys.argv[2]](os.path.abspath(sys.argv[1]))
    for problem in problems:
        print(problem)
    print(f"{sys.argv[2]}: {'failed' if problems else 'passed'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
