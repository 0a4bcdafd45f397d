#!/usr/bin/env python3
"""Every test of the build tree has a label, and every label that the README's
Tests section names ("the labels are `unit`, ...") selects tests (`ctest -L LABEL`), but for the labels whose
tests this build leaves out by design (given after --not-built).

    labels_test.py CTEST BUILD_DIR README.md [--not-built LABEL...]
"""
import json
import re
import subprocess
import sys


def main():
    ctest, build, readme = sys.argv[1:4]
    not_built = set(sys.argv[5:]) if sys.argv[4:5] == ["--not-built"] else set()
    listing = subprocess.run([ctest, "--test-dir", build, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    tests = json.loads(listing)["tests"]
    labelled = {}
    unlabelled = []
    for test in tests:
        labels = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        labels = labels[0] if labels else []
        if not labels:
            unlabelled.append(test["name"])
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
