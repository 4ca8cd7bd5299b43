"""The tests of a ctest run that failed and then passed when ctest ran them
again (a test preset's repeat until-pass), each with what its first run's
failure printed, read from ctest's own output with --output-on-failure:

    python3 tests/harness/retries.py CTEST_OUTPUT

prints them as a table, or says that no test needed a second run. It exits
with status 0 either way: the run's own status says whether it passed."""

import re
import sys

# A test's result: "  12/325 Test  #12: name .....   Passed   1.39 sec",
# "***Failed", "***Timeout", "***Exception: SegFault" and the like; a
# repeated run has no count in front.
RESULT = re.compile(
    r"^\s*(?:\d+/\d+\s+)?Test\s+#\d+: (\S+) \.*\s*(?:\*\*\*)?(\S.*?)\s+[\d.]+ sec$"
)
# What ctest prints between tests, which ends a failed test's output.
BOUNDARY = re.compile(r"^\s*(?:Start\s+\d+: |\d+% tests passed|Label Time Summary:)")
SUMMARY_LIMIT = 200


def attempts(text):
    """Each test's runs in order: name -> [(result, what it printed)]."""
    runs = {}
    current = None
    for line in text.splitlines():
        result = RESULT.match(line)
        if result:
            name, status = result.groups()
            current = []
            runs.setdefault(name, []).append((status, current))
        elif BOUNDARY.match(line):
            current = None
        elif current is not None:
            current.append(line)
    return {
        name: [(status, "\n".join(lines).strip()) for status, lines in each]
        for name, each in runs.items()
    }


def summary(printed):
    """The line of a failure's output that says most: node's TAP "error:"
    (the first line of its message when it spans several), else the first
    line that names an error or an assertion, else the last line."""
    lines = [line.strip() for line in printed.splitlines() if line.strip()]
    for at, line in enumerate(lines):
        error = re.match(r"error: (.*)$", line)
        if error:
            message = error.group(1)
            if message in ("|-", "|", ">-", ">") and at + 1 < len(lines):
                message = lines[at + 1]
            return clip(message.strip("'\""))
    for line in lines:
        if re.search(r"Error|error|Assertion|assert|Timeout|timed out", line):
            return clip(line)
    return clip(lines[-1]) if lines else "(nothing)"


def clip(text):
    text = text.replace("|", "\\|")
    if len(text) > SUMMARY_LIMIT:
        return text[: SUMMARY_LIMIT - 1] + "…"
    return text


def retried(text):
    """(name, first result, summary of its output) of each test whose last
    run passed after a run that did not, in the order they first ran."""
    found = []
    for name, runs in attempts(text).items():
        if len(runs) > 1 and runs[-1][0] == "Passed" and runs[0][0] != "Passed":
            status, printed = runs[0]
            found.append((name, status, summary(printed)))
    return found


def table(text):
    found = retried(text)
    if not found:
        return "Tests that passed only when run again: none"
    rows = [
        f"Tests that passed only when run again: {len(found)}",
        "| test | first run | what the first run printed |",
        "|---|---|---|",
    ]
    rows += [f"| {name} | {status} | {said} |" for name, status, said in found]
    return "\n".join(rows)


def main(arguments):
    if len(arguments) != 1:
        print("usage: retries.py CTEST_OUTPUT", file=sys.stderr)
        return 2
    with open(arguments[0], encoding="utf-8", errors="replace") as log:
        print(table(log.read()))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
