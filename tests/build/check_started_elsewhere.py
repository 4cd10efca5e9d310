#!/usr/bin/env python3
"""Runs test cases of the build as CTest lists them (command and environment), each from an empty
folder of its own rather than its build folder, as a developer who starts a test program from
the checkout does: the case passes and leaves the folder empty, since whatever a test writes
belongs in the build folder. Exits 1 naming each case that wrote there.

    check_started_elsewhere.py <build dir> <test name>...
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    build, names = sys.argv[1], sys.argv[2:]
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True, capture_output=True,
                             text=True).stdout
    tests = {t["name"]: t for t in json.loads(listing).get("tests", [])}
    failed = 0
    for name in names:
        test = tests.get(name)
        if test is None:
            print("FAIL: CTest lists no test %s" % name)
            failed += 1
            continue
        env = dict(os.environ)
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                env.update(item.partition("=")[::2] for item in prop["value"])
        with tempfile.TemporaryDirectory(prefix="elsewhere-", dir=os.getcwd()) as folder:
            done = subprocess.run(test["command"], cwd=folder, env=env, capture_output=True, text=True,
                                  errors="replace")
            left = sorted(os.listdir(folder))
        if done.returncode != 0:
            print("FAIL: %s exits %d\n%s%s" % (name, done.returncode, done.stdout[-4000:], done.stderr[-2000:]))
            failed += 1
        if left:
            print("FAIL: %s writes into the folder it was started from: %s" % (name, ", ".join(left)))
            failed += 1
    if failed == 0:
        print("%d cases write nothing into the folder they were started from" % len(names))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
