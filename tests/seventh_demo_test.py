#!/usr/bin/env python3
"""Adds a seventh demo to a fresh copy of the sources, as CONTRIBUTING.md
says a demo is added, and runs the quick tests there:

    python3 -m unittest seventh_demo_test

The demo, greeter_demo, is as small as a demo can be: one class, a driver,
its lesson with one "Try it" item and its answer, its golden report and the
two unit tests. Besides its own folder and tests the copy changes only what
CONTRIBUTING names: one add_subdirectory line in the top CMakeLists.txt,
the rows of the top README's tables and its count of the demos. Every test
that reads the manifest must then take the new demo in, and pass, and so
must the README check's own test, which reads every README.
"""

import os
import re
import tempfile
import textwrap
import unittest

from manifest_test import COUNT, NUMBERS
from readme_commands_test import MANIFEST, copy_sources, run_command

PROGRAM = "greeter_demo"
ANCHOR = "greeter_demo-a-class-that-greets"

FILES = {
    "greeting/CMakeLists.txt": """\
        # One program with one class.

        demo_add_program(greeter_demo
          LIBRARY greeter FILES greeter.h greeter.cpp
          MAIN main.cpp
          LESSON README.md greeter_demo-a-class-that-greets)
        """,
    "greeting/greeter.h": """\
        #ifndef GREETER_H
        #define GREETER_H

        #include <string>

        // A greeter greets the one it was made for, and keeps no other state.
        class greeter {
        public:
          explicit greeter(std::string name);
          std::string greeting() const;

        private:
          std::string name;
        };

        #endif
        """,
    "greeting/greeter.cpp": """\
        #include "greeter.h"

        #include <utility>

        greeter::greeter(std::string name) : name(std::move(name)) {}

        std::string greeter::greeting() const { return "Hello, " + name + "!"; }
        """,
    "greeting/main.cpp": """\
        // greeter_demo: one greeter, one greeting.

        #include "finish_output.h"
        #include "greeter.h"

        #include <iostream>

        int main() {
          greeter world("world");
          std::cout << world.greeting() << '\\n';
          return finishOutput("greeter_demo");
        }
        """,
    "greeting/README.md": """\
        # Greeting

        ## greeter_demo: a class that greets

        `greeter` keeps a name and makes a greeting of it.

        <!-- expected: tests/greeter_demo/report.out -->
        ```text
        Hello, world!
        ```

        ### Try it

        1. Greet someone else: in `main.cpp` line 9<!--ref:world("world")-->,
           give another name.
           <!--exercise:1-another-name-->
        """,
    "tests/greeter_demo/report.out": "Hello, world!\n",
    "tests/greeter_demo/greeter_test.cpp": """\
        #include "greeter.h"

        #include <gtest/gtest.h>

        TEST(GreeterTest, GreetsByName) {
          EXPECT_EQ(greeter("you").greeting(), "Hello, you!");
        }
        """,
    "usual_forms/greeter.h": """\
        #ifndef USUAL_FORMS_GREETER_H
        #define USUAL_FORMS_GREETER_H

        #include <string>

        namespace usual {

        // The same greeting from a free function: a class that keeps one value
        // and has one use needs no class.
        inline std::string greeting(const std::string &name) {
          return "Hello, " + name + "!";
        }

        } // namespace usual

        #endif
        """,
    "tests/usual_forms/greeter_test.cpp": """\
        #include "usual_forms/greeter.h"

        #include "greeter.h"

        #include <gtest/gtest.h>

        TEST(UsualGreeterTest, GreetsAsTheLessonsClassDoes) {
          EXPECT_EQ(usual::greeting("you"), greeter("you").greeting());
        }
        """,
    # Written as it stands: its blank context line is a space.
    "tests/exercises/greeter_demo/1-another-name.patch": None,
    "tests/exercises/greeter_demo/1-another-name.out": "Hello, you!\n",
}

PATCH = (
    "--- a/greeting/main.cpp\n"
    "+++ b/greeting/main.cpp\n"
    "@@ -6,7 +6,7 @@\n"
    " #include <iostream>\n"
    " \n"
    " int main() {\n"
    '-  greeter world("world");\n'
    '+  greeter world("you");\n'
    "   std::cout << world.greeting() << '\\n';\n"
    '   return finishOutput("greeter_demo");\n'
    " }\n"
)


def add_demo(copy):
    """Writes the demo's files into the copy and makes the changes outside
    its folder that CONTRIBUTING.md names."""
    for path, text in FILES.items():
        target = os.path.join(copy, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(PATCH if text is None else textwrap.dedent(text))

    def edit(path, change):
        with open(os.path.join(copy, path), encoding="utf-8") as f:
            text = f.read()
        changed = change(text)
        if changed == text:
            raise AssertionError(f"{path}: nothing to change")
        with open(os.path.join(copy, path), "w", encoding="utf-8") as f:
            f.write(changed)

    folder = os.path.relpath(MANIFEST.programs[-1].folder, MANIFEST.source_dir)
    last = f"add_subdirectory({folder})"
    edit(
        "CMakeLists.txt",
        lambda t: t.replace(last, last + "\nadd_subdirectory(greeting)"),
    )

    def recount(found):
        number = NUMBERS[NUMBERS.index(found.group(1).lower()) + 1]
        if found.group(1)[0].isupper():
            number = number.capitalize()
        return number + found.group(2)

    def readme(text):
        text = COUNT.sub(recount, text)
        last = MANIFEST.programs[-1].name
        for row in re.findall(rf"^\| `{last}` \|.*$", text, re.MULTILINE):
            if "README.md](" in row:
                new = f"| `{PROGRAM}` | [greeting/README.md](greeting/README.md#{ANCHOR}) |"
            else:
                new = f"| `{PROGRAM}` | a class that greets | `greeting/` |"
            text = text.replace(row, row + "\n" + new)
        return text

    edit("README.md", readme)


class SeventhDemo(unittest.TestCase):
    def test_the_quick_tests_take_it_in_and_pass(self):
        with tempfile.TemporaryDirectory() as scratch:
            copy = copy_sources(MANIFEST.source_dir, scratch)
            add_demo(copy)
            for command in (
                ["cmake", "--preset", "test"],
                ["cmake", "--build", "--preset", "test"],
            ):
                run = run_command(command, cwd=copy, text=True)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            run = run_command(
                ["ctest", "--preset", "test", "--output-on-failure"],
                cwd=copy,
                text=True,
            )
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            # The README check's own test reads every README too, the new one
            # among them.
            mutations = run_command(
                [
                    "ctest",
                    "--preset",
                    "full",
                    "-R",
                    "^readme.check_catches_changes$",
                    "--output-on-failure",
                ],
                cwd=copy,
                text=True,
            )
            self.assertEqual(
                mutations.returncode, 0, mutations.stdout + mutations.stderr
            )
            for test in (
                f"{PROGRAM}.output.report",
                f"{PROGRAM}.exercise.1-another-name",
                "greeter_test.GreeterTest.GreetsByName",
                "usual_greeter_test.UsualGreeterTest.GreetsAsTheLessonsClassDoes",
            ):
                self.assertRegex(
                    run.stdout, rf"Test +#\d+: {re.escape(test)} \.+ +Passed"
                )


if __name__ == "__main__":
    unittest.main()
