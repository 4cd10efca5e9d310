#!/usr/bin/env python3
"""Checks that a build rebuilds only what changed.

On the build tree the tests run from (read only, nothing is run there): every custom command of the
build leaves the outputs it names, and every resource compile the dependency file
its rule names, with a file in it (ninja takes an empty one for a missing one): an edge without
either runs on every build.

On a small project of its own, built once in a temporary folder with the project's resource and
staging helpers and the built resource compiler: a dry run right after the build has no work,
and touching a resource script, a header of ids, a bitmap or an icon it includes, or a staged
file makes only the edges that rest on that file dirty. Exits 1 naming what is wrong."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")

PROJECT = """cmake_minimum_required(VERSION 3.20)
project(incremental CXX)
list(APPEND CMAKE_MODULE_PATH "{source}/cmake")
set(IKW_PLATFORM_INCLUDE "{source}/platform/include")
set(IKW_STAGE_ROOT ${{CMAKE_BINARY_DIR}}/root)
add_executable(ikwrc IMPORTED)
set_target_properties(ikwrc PROPERTIES IMPORTED_LOCATION "{ikwrc}")
include(IkwHelpers)
add_library(plain SHARED)
ikw_add_resources(plain plain.rc)
add_library(withids SHARED)
ikw_add_resources(withids withids.rc INCLUDES include)
ikw_stage(plain "C:\\\\Windows\\\\System32\\\\PLAIN.DLL")
ikw_stage(withids "C:\\\\Windows\\\\System32\\\\WITHIDS.DLL")
ikw_stage_file(${{CMAKE_SOURCE_DIR}}/data.ini "C:\\\\IkwSamples\\\\data.ini")
ikw_finish_stage()
"""

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


def ninja_words(text):
    """Splits a ninja path list on unescaped spaces, undoing ninja's $-escapes."""
    words, word, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c == "$" and i + 1 < len(text):
            word += text[i + 1]
            i += 2
            continue
        if c == " ":
            if word:
                words.append(word)
            word = ""
        else:
            word += c
        i += 1
    if word:
        words.append(word)
    return words


def custom_edges(manifest):
    """(explicit outputs, depfile or None) of each custom command in a ninja manifest."""
    edges = []
    current = None
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("build "):
                current = None
                head = re.match(r"build ((?:[^:$]|\$.)*):\s*(\S+)", line)
                if head and head.group(2) == "CUSTOM_COMMAND":
                    outputs = ninja_words(head.group(1).split(" | ")[0])
                    current = [outputs, None]
                    edges.append(current)
            elif current is not None and line.startswith("  depfile = "):
                current[1] = line[len("  depfile = "):]
            elif not line.startswith("  "):
                current = None
    return edges


def check_build_tree(build):
    manifest = os.path.join(build, "build.ninja")
    if not os.path.exists(manifest):
        print("skip: the build tree is not a ninja build")
        return
    depfiles = 0
    for outputs, depfile in custom_edges(manifest):
        paths = [os.path.normpath(os.path.join(build, p)) for p in outputs]
        if any(p.endswith(".util") for p in paths):
            continue  # CMake's own edit_cache, rebuild_cache and test, run only when asked for
        for path in paths:
            if not os.path.exists(path):
                fail("the build tree's custom command for %s leaves no such file: it runs on every build"
                     % os.path.relpath(path, build))
        if depfile:
            depfiles += 1
            if not os.path.exists(depfile) or os.path.getsize(depfile) == 0:
                fail("the dependency file %s of %s is missing or empty: it runs on every build"
                     % (depfile, os.path.relpath(paths[0], build)))
    if depfiles == 0:
        fail("the build tree has no custom command with a dependency file (no resource compile?)")


def dry_run(make, build):
    """The descriptions of the edges a dry run would run, and whether it said it had no work."""
    out = subprocess.run([make, "-C", build, "-n"], capture_output=True, text=True, check=True).stdout
    steps = [m.group(1) for m in re.finditer(r"^\[\d+/\d+\] (.*)$", out, re.M)]
    return steps, "no work to do" in out


def check_small_project(args):
    parent = os.getcwd()
    with tempfile.TemporaryDirectory(prefix="incremental-", dir=parent) as work:
        src = os.path.join(work, "src")
        build = os.path.join(work, "build")
        shutil.copytree(FIXTURES, src)
        with open(os.path.join(src, "CMakeLists.txt"), "w", encoding="utf-8") as f:
            f.write(PROJECT.format(source=args.source, ikwrc=args.ikwrc))
        env = dict(os.environ)
        env.pop("CMAKE_CXX_COMPILER_LAUNCHER", None)
        configure = subprocess.run([args.cmake, "-G", "Ninja", "-S", src, "-B", build,
                                    "-DCMAKE_CXX_COMPILER=" + args.cxx, "-DCMAKE_MAKE_PROGRAM=" + args.make],
                                   capture_output=True, text=True, env=env)
        if configure.returncode != 0:
            fail("the small project does not configure:\n" + configure.stdout + configure.stderr)
            return
        built = subprocess.run([args.make, "-C", build], capture_output=True, text=True, env=env)
        if built.returncode != 0:
            fail("the small project does not build:\n" + built.stdout + built.stderr)
            return
        steps, idle = dry_run(args.make, build)
        if not idle:
            fail("a second build of the small project is not a no-op: " + "; ".join(steps))
        plain = ["Compiling resources plain.rc for plain", "Staging drive_c/Windows/System32/PLAIN.DLL"]
        withids = ["Compiling resources withids.rc for withids",
                   "Staging drive_c/Windows/System32/WITHIDS.DLL"]
        cases = [
            ("plain.rc", plain, "libplain"),
            ("withids.rc", withids, "libwithids"),
            ("include/ids.h", withids, "libwithids"),
            ("mark.bmp", withids, "libwithids"),
            ("mark.ico", withids, "libwithids"),
            ("data.ini", ["Staging drive_c/IkwSamples/data.ini"], None),
        ]
        for name, expected, library in cases:
            path = os.path.join(src, name)
            before = os.stat(path)
            # Later than anything the build wrote, whatever the clock's granularity.
            os.utime(path, (time.time() + 10, time.time() + 10))
            try:
                steps, _ = dry_run(args.make, build)
            finally:
                os.utime(path, ns=(before.st_atime_ns, before.st_mtime_ns))
            compiled = {s for s in steps if s.startswith("Compiling resources") or s.startswith("Staging")}
            if compiled != set(expected):
                fail("touching %s makes dirty: %s (expected: %s)"
                     % (name, "; ".join(sorted(compiled)) or "nothing", "; ".join(expected)))
            linked = [s for s in steps if s.startswith("Linking")]
            if any(library is None or library not in s for s in linked):
                fail("touching %s relinks: %s" % (name, "; ".join(linked)))
        steps, idle = dry_run(args.make, build)
        if not idle:
            fail("with every file as it was, the small project is dirty: " + "; ".join(steps))


def main():
    parser = argparse.ArgumentParser()
    for option in ("--source", "--build", "--ikwrc", "--cmake", "--generator", "--make", "--cxx"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    if args.generator != "Ninja":
        print("skip: the checks read ninja's dry runs; this build uses " + args.generator)
        return 0
    check_build_tree(args.build)
    check_small_project(args)
    if failures:
        return 1
    print("a second build does no work; a changed file makes only its own target dirty")
    return 0


if __name__ == "__main__":
    sys.exit(main())
