#!/usr/bin/env python3
"""Runs one demo program and checks what it did.

    run_demo.py PROGRAM --expected FILE [--stdin FILE]
        Standard output must equal FILE byte for byte, standard error must be
        empty and the exit status 0. Without --stdin the program reads
        /dev/null. On a mismatch a diff is printed, one quoted line per output
        line, so trailing blanks and tabs show.

    run_demo.py PROGRAM --write-failure
        Standard output on a full disk (/dev/full), then closed: the program
        must exit with status 1 and say so in one line on standard error.
"""

import argparse
import difflib
import os
import subprocess
import sys

TIMEOUT_SECONDS = 20


def quoted_lines(data):
    return [repr(line) for line in data.decode("utf-8", "replace").splitlines(True)]


def check_output(program, expected_path, stdin_path):
    with open(expected_path, "rb") as f:
        expected = f.read()
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    try:
        run = subprocess.run([program], stdin=stdin, capture_output=True,
                             timeout=TIMEOUT_SECONDS)
    finally:
        if stdin_path:
            stdin.close()

    problems = []
    if run.stdout != expected:
        diff = difflib.unified_diff(quoted_lines(expected), quoted_lines(run.stdout),
                                    fromfile=expected_path, tofile="standard output",
                                    lineterm="")
        problems.append("standard output differs from the expected file:\n" +
                        "\n".join(diff))
    if run.stderr:
        problems.append("standard error is not empty:\n" +
                        run.stderr.decode("utf-8", "replace"))
    if run.returncode != 0:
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
                problems.append(f"{label}: exit status {run.returncode}, expected 1")
            if run.stderr != message:
                problems.append(f"{label}: standard error was {run.stderr!r}, "
                                f"expected {message!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("program")
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--expected", metavar="FILE")
    mode.add_argument("--write-failure", action="store_true")
    parser.add_argument("--stdin", metavar="FILE")
    args = parser.parse_args()

    if args.write_failure:
        problems = check_write_failure(args.program)
    else:
        problems = check_output(args.program, args.expected, args.stdin)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
