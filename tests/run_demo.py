#!/usr/bin/env python3
"""Runs one demo program and checks what it did.

    run_demo.py PROGRAM --expected FILE [--stdin FILE]
        Standard output must equal FILE byte for byte, standard error must be
        empty and the exit status 0. Without --stdin the program reads
        /dev/null. On a mismatch a diff is printed, one quoted line per output
        line, so trailing blanks and tabs show.

    run_demo.py PROGRAM --expected FILE [--stdin FILE] --valgrind VALGRIND
        The same, with the program run under valgrind's memcheck: any memory
        error, or memory definitely or indirectly lost, fails the check.

    run_demo.py PROGRAM... --write-failure
        For each program, standard output on a full disk (/dev/full), then
        closed: the program must exit with status 1 and say so in one line on
        standard error, "<program>: write error on standard output".
"""

import argparse
import difflib
import os
import subprocess
import sys
import tempfile

TIMEOUT_SECONDS = 20
MEMCHECK_TIMEOUT_SECONDS = 120
MEMCHECK_ERROR_STATUS = 99


def quoted_lines(data):
    return [repr(line) for line in data.decode("utf-8", "replace").splitlines(True)]


def check_output(program, expected_path, stdin_path, valgrind=None):
    with open(expected_path, "rb") as f:
        expected = f.read()
    command, timeout = [program], TIMEOUT_SECONDS
    problems = []
    with tempfile.NamedTemporaryFile("r", suffix=".memcheck") as log:
        if valgrind:
            command = [valgrind, "--quiet", "--leak-check=full",
                       "--show-leak-kinds=definite,indirect",
                       "--errors-for-leak-kinds=definite,indirect",
                       f"--error-exitcode={MEMCHECK_ERROR_STATUS}",
                       f"--log-file={log.name}", program]
            timeout = MEMCHECK_TIMEOUT_SECONDS
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        try:
            run = subprocess.run(command, stdin=stdin, capture_output=True,
                                 timeout=timeout)
        finally:
            if stdin_path:
                stdin.close()
        memcheck_failed = valgrind and run.returncode == MEMCHECK_ERROR_STATUS
        if memcheck_failed:
            problems.append("memcheck found errors:\n" + log.read())

    if run.stdout != expected:
        diff = difflib.unified_diff(quoted_lines(expected), quoted_lines(run.stdout),
                                    fromfile=expected_path, tofile="standard output",
                                    lineterm="")
        problems.append("standard output differs from the expected file:\n" +
                        "\n".join(diff))
    if run.stderr:
        problems.append("standard error is not empty:\n" +
                        run.stderr.decode("utf-8", "replace"))
    if run.returncode != 0 and not memcheck_failed:
        problems.append(f"exit status {run.returncode}, expected 0")
    return problems


def check_write_failure(program):
    name = os.path.basename(program)
    if name.endswith(".exe"):
        name = name[:-4]
    message = f"{name}: write error on standard output\n".encode()

    def close_stdout():
        os.close(1)

    problems = []
    with open("/dev/full", "wb") as full:
        runs = {
            "standard output on /dev/full": dict(stdout=full),
            "standard output closed": dict(preexec_fn=close_stdout),
        }
        for label, redirect in runs.items():
            run = subprocess.run([program], stdin=subprocess.DEVNULL,
                                 stderr=subprocess.PIPE, timeout=TIMEOUT_SECONDS,
                                 **redirect)
            if run.returncode != 1:
                problems.append(f"{name}, {label}: exit status {run.returncode}, "
                                "expected 1")
            if run.stderr != message:
                problems.append(f"{name}, {label}: standard error was "
                                f"{run.stderr!r}, expected {message!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program", nargs="+")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--expected", metavar="FILE")
    mode.add_argument("--write-failure", action="store_true")
    parser.add_argument("--stdin", metavar="FILE")
    parser.add_argument("--valgrind", metavar="VALGRIND")
    args = parser.parse_args()

    if args.write_failure:
        problems = [p for program in args.program for p in check_write_failure(program)]
    elif len(args.program) == 1:
        problems = check_output(args.program[0], args.expected, args.stdin,
                                args.valgrind)
    else:
        parser.error("--expected takes one program")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
