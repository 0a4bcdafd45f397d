#!/usr/bin/env python3
"""Every test of the build tree has a label and a timeout, and every label that the README's
Tests section names ("the labels are `unit`, ...") selects tests (`ctest -L LABEL`), but for the labels whose
tests this build leaves out by design (given after --not-built).

A timeout is the test's TIMEOUT property (gtest_discover_tests(... PROPERTIES TIMEOUT s), or
set_tests_properties for add_test): without one a hung test holds the run for CTest's default of
1500 seconds, so a timeout of that or more counts as none.

    labels_test.py CTEST BUILD_DIR README.md [--not-built LABEL...]
"""
import json
import re
import subprocess
import sys

DEFAULT_TIMEOUT = 1500  # CTest's, in seconds


def main():
    ctest, build, readme = sys.argv[1:4]
    not_built = set(sys.argv[5:]) if sys.argv[4:5] == ["--not-built"] else set()
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    labelled = {}
    unlabelled = []
    untimed = []
    for test in tests:
        properties = {p["name"]: p["value"] for p in test.get("properties", [])}
        labels = properties.get("LABELS", [])
        if not labels:
            unlabelled.append(test["name"])
        timeout = properties.get("TIMEOUT", 0)
        if not 0 < timeout < DEFAULT_TIMEOUT:
            untimed.append((test["name"], timeout))
        for label in labels:
            labelled.setdefault(label, []).append(test["name"])

    text = open(readme, encoding="utf-8").read()
    section = re.search(r"^## Tests\n(.*?)(?=^## |\Z)", text, re.S | re.M)
    if not section:
        print("FAIL the README has no Tests section")
        return 1
    # "... the labels are `unit`, `blackbox`, ... and `long`."
    listed = re.search(r"the labels are (.*?)\.(\s|$)", section.group(1), re.S)
    named = set(re.findall(r"`(\w+)`", listed.group(1))) if listed else set()
    named |= set(re.findall(r"`ctest [^`]*-L (\w+)`", section.group(1)))
    named -= not_built

    failed = False
    for name in unlabelled:
        print(f"FAIL test without a label: {name}")
        failed = True
    for name, timeout in untimed:
        print(f"FAIL test without a timeout below {DEFAULT_TIMEOUT} s: {name}"
              + (f" (TIMEOUT {timeout:g})" if timeout else ""))
        failed = True
    print(f"{'ok  ' if not untimed else 'FAIL'} {len(tests) - len(untimed)} of {len(tests)} tests "
          "have a timeout")
    for label in sorted(named):
        count = len(labelled.get(label, []))
        print(f"{'ok  ' if count else 'FAIL'} -L {label}: {count} tests")
        failed |= count == 0
    if not named:
        print("FAIL no labels found in the README's Tests section")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
