#!/usr/bin/env python3
"""Counts the project's functions that a replay of the fuzz targets' seed corpora ran.

Arguments: the source tree's root, then the outputs of `<target> -runs=0 -print_coverage=1 <seeds>` (one file
per target). A function counts once however many targets link it; it is the project's when its source file
lies under <root>/src (also when the path names another checkout of the tree). Prints the functions run out of those linked, the source files with none run, and the
figures per target.
"""
import collections
import os
import re
import sys

LINE = re.compile(r"^(COVERED|UNCOVERED)_FUNC: hits: (\d+) edges: \d+/\d+ (.*) (/\S+):(\d+)$")


def project_path(path, src):
    """The file under `src` that `path` names, or None. Objects taken from a shared compiler cache name the
    tree they were first built in, so a path counts when what follows one of its "src" folders is in `src`."""
    path = os.path.normpath(path)
    if path.startswith(src):
        return path
    at = path.find(os.sep + "src" + os.sep)
    while at != -1:
        candidate = os.path.join(src, path[at + 5:])
        if os.path.isfile(candidate):
            return candidate
        at = path.find(os.sep + "src" + os.sep, at + 1)
    return None


def main():
    root = os.path.realpath(sys.argv[1])
    src = os.path.join(root, "src") + os.sep
    covered, linked = set(), set()
    files_run, files_linked = set(), set()
    per_target = []
    for report in sys.argv[2:]:
        target = os.path.basename(report).rsplit(".", 1)[0]
        mine = set()
        with open(report, errors="replace") as f:
            for line in f:
                m = LINE.match(line.rstrip("\n"))
                if not m:
                    continue
                path = project_path(m.group(4), src)
                if not path:
                    continue
                key = (m.group(3), path, m.group(5))
                linked.add(key)
                files_linked.add(path)
                if m.group(1) == "COVERED":
                    covered.add(key)
                    files_run.add(path)
                    mine.add(key)
        per_target.append((target, len(mine)))
    for target, n in sorted(per_target):
        print(f"{target:40} {n:6} functions")
    never = sorted(os.path.relpath(p, root) for p in files_linked - files_run)
    print(f"\nsource files linked with no function run: {len(never)}")
    for path in never:
        print(f"  {path}")
    print(f"\nproject functions run by the seed corpora: {len(covered)} of {len(linked)} linked "
          f"({len(files_run)} of {len(files_linked)} source files)")


if __name__ == "__main__":
    main()
