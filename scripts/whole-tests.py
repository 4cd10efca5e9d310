#!/usr/bin/env python3
"""Runs every GoogleTest program of a build as a whole, once in order and once shuffled.

CTest runs each case in a process of its own; here all the cases of one program share a
process, so a case that leaves state behind for the next one fails. The programs, their
environment and the folder each runs in (its own in the build, as under CTest: whatever a test
writes beside it stays out of the checkout) are taken from CTest's own list of the build's tests.

    scripts/whole-tests.py <build dir> [--jobs N] [--seed S] [--label L] [--path P]
"""
import argparse
import json
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor


def programs(build_dir, label, path):
    listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True,
                             capture_output=True, text=True).stdout
    found = {}
    for test in json.loads(listing).get("tests", []):
        command = test.get("command") or []
        if not command or not any(arg.startswith("--gtest_filter=") for arg in command):
            continue
        env = {}
        labels = []
        folder = os.path.dirname(command[0])
        for prop in test.get("properties", []):
            if prop["name"] == "ENVIRONMENT":
                for item in prop["value"]:
                    key, _, value = item.partition("=")
                    env[key] = value
            elif prop["name"] == "LABELS":
                labels = prop["value"]
            elif prop["name"] == "WORKING_DIRECTORY":
                folder = prop["value"]
        if label and label not in labels:
            continue
        if path and path not in command[0]:
            continue
        found.setdefault(command[0], (env, folder))
    return found


def run(program, env, folder, seed, timeout):
    args = [program, "--gtest_brief=1"]
    if seed is not None:
        args += ["--gtest_shuffle", "--gtest_random_seed=%d" % seed]
    full_env = dict(os.environ)
    full_env.update(env)
    try:
        done = subprocess.run(args, env=full_env, cwd=folder, capture_output=True, text=True,
                              timeout=timeout, errors="replace")
    except subprocess.TimeoutExpired:
        return False, "timed out after %d s" % timeout
    return done.returncode == 0, done.stdout[-6000:] + done.stderr[-4000:]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--label", default="")
    parser.add_argument("--path", default="", help="only the programs whose path holds this")
    parser.add_argument("--timeout", type=int, default=900)
    options = parser.parse_args()

    found = programs(options.build_dir, options.label, options.path)
    runs = [(p, env, folder, seed) for p, (env, folder) in sorted(found.items())
            for seed in (None, options.seed)]
    failed = []
    with ThreadPoolExecutor(max_workers=options.jobs) as pool:
        results = pool.map(lambda r: (r, run(*r, options.timeout)), runs)
        for (program, _, _, seed), (ok, output) in results:
            how = "whole" if seed is None else "shuffled (seed %d)" % seed
            if not ok:
                failed.append((program, how))
                print("FAILED %s %s\n%s" % (os.path.basename(program), how, output), flush=True)
    passed = len(runs) - len(failed)
    print("whole programs: %d passed, %d failed" % (passed, len(failed)))
    for program, how in failed:
        print("  %s %s" % (os.path.basename(program), how))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
