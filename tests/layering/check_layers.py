#!/usr/bin/env python3
"""Checks that every quoted #include of the system, its tools and its substitutes points down the
layers: platform -> foundation and meterctl -> engine -> windows and tray -> api -> tools and
substitutes. The tray is built from the foundation's parts only, and a substitute never leans on a
tool. Prints each arrow that points the wrong way and exits 1 when there is one; --graph prints
the folder graph."""
import os
import re
import sys
from collections import defaultdict

RANK = {"platform": 0, "foundation": 1, "meterctl": 1, "engine": 2, "windows": 3, "tray": 3, "api": 4,
        "tools": 5, "substitutes": 5, "samples": 6}
# Arrows between folders that the ranks allow but the build does not take.
FORBIDDEN = {("tray", "engine"), ("substitutes", "tools")}
# Arrows between folders of one rank that the build does take: a tool speaks a substitute's protocol.
SIDEWAYS = {("tools", "substitutes")}
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root):
    for top in RANK:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d != "build")
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.join(folder, name)


def main():
    args = [a for a in sys.argv[1:] if a != "--graph"]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), "..", ".."))
    files = list(sources(root))
    by_suffix = defaultdict(list)
    for path in files:
        parts = os.path.relpath(path, root).split(os.sep)
        for i in range(len(parts)):
            by_suffix["/".join(parts[i:])].append(path)
    top_of = lambda path: os.path.relpath(path, root).split(os.sep)[0]
    wrong = []
    graph = defaultdict(int)
    for path in files:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        here = top_of(path)
        for name in INCLUDE.findall(text):
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if os.path.exists(beside):
                targets = [beside]
            else:
                targets = by_suffix.get(name, [])
            # A name found in this folder's own tree is its own; otherwise every folder that holds
            # it is a candidate, and each must be one this file may lean on.
            tops = {top_of(t) for t in targets}
            if here in tops:
                continue
            for there in sorted(tops):
                graph[(here, there)] += 1
                down = RANK[there] < RANK[here] or (here, there) in SIDEWAYS
                if not down or (here, there) in FORBIDDEN:
                    wrong.append(f"{os.path.relpath(path, root)}: {here} -> {there} ({name})")
    if "--graph" in sys.argv:
        for (a, b), n in sorted(graph.items()):
            print(f"{a} -> {b}: {n}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
