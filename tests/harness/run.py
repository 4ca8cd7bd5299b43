"""Runs unittest tests by name as one ctest test, so that ctest reports
what happened:

    python3 -m harness.run golden_test.car_demo.test_output_report

The exit status is 0 when a test ran and every test that ran passed or was
skipped in part, SKIPPED when every test that ran was skipped whole (the
tests register SKIP_RETURN_CODE with it), and 1 when a test failed or when
no test ran at all: a name that picks nothing is a mistake, not a pass.
"""

import sys
import unittest

SKIPPED = 77


def main(names):
    tests = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(tests)
    if not result.wasSuccessful():
        return 1
    if result.testsRun == 0:
        print(f"no test ran for {' '.join(names)}", file=sys.stderr)
        return 1
    # A subtest's skip is recorded with the subtest, which names its test in
    # test_case; the rest of that test still ran.
    whole = [test for test, _ in result.skipped if not hasattr(test, "test_case")]
    if len(whole) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
