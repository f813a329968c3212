#!/usr/bin/python3
"""Writes docs/script-classes.md, the reference of the script classes a course may call, from the program's own
declarations (src/KelvoryApp/Entry/scripts: the language classes of kex/lang, which a script names as java.lang,
and the host classes of com/orrindal), so that the reference cannot drift from what the program ships. Each
class with its comment, its public fields and constructors, and its public methods as a course writes a call.

Usage: script_classes_doc.py [--check]
  --check  writes nothing; exits 1 when docs/script-classes.md is not what the declarations give
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPTS = os.path.join(ROOT, "src", "KelvoryApp", "Entry", "scripts")
DOC = os.path.join(ROOT, "docs", "script-classes.md")
PACKAGES = [("kex/lang", "java.lang"), ("com/orrindal", "com.orrindal")]

MEMBER = re.compile(r"^    public (static )?(native )?([\w\[\]]+) (\w+)\(([^)]*)\)\s*(;|\{)", re.M)
CONSTRUCTOR = re.compile(r"^    public (\w+)\(([^)]*)\)\s*\{", re.M)
FIELD = re.compile(r"^    public (static )?([\w\[\]]+) (\w+);", re.M)

HEADER = """# Script classes a course may use

<!-- Written by tools/script_classes_doc.py from the program's script classes (src/KelvoryApp/Entry/scripts);
a test checks that it is up to date: run the tool after changing a class. -->

A scene's script (docs/courses.md, "Writing a scene's script") is compiled against these classes, and the
builder refuses a class or a method that is not here (nor the course's own). The language classes are named as
Java names them (`String`, `Integer`, `Math`: the program's `kex.lang` classes stand for `java.lang`); the host
classes are imported from `com.orrindal`. The host methods are natives of the program: most are static and take
the handle of what they work on first (a node, a group, the learner's data, a variant; handles are ints, 0 for
none), as their classes say; a method of a value class (`Color`) works on the object itself. A method of
`java.lang` that Java has but this list lacks (`String.isEmpty`, `Integer.parseInt`, `StringBuilder`, boxing)
is not in the program. Where a language method here differs from Java's (`valueOf` gives the number itself, not
an object; `ln`, `atan2Degs`, `mod`, `rand` and `srand` are the program's own), a script calls it by the
program's class name: `int n = kex.lang.Integer.valueOf("12");`, `double r = kex.lang.Math.rand();`.
"""


def java_files(folder):
    out = []
    for name in sorted(os.listdir(folder)):
        if name.endswith(".java"):
            out.append(os.path.join(folder, name))
    return out


def describe(path, java_package):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    name = os.path.basename(path)[:-5]
    match = re.search(r"((?://[^\n]*\n)+)public class", text)
    comment = " ".join(line.strip()[2:].strip() for line in match.group(1).splitlines()) if match else ""
    lines = ["### %s" % name, ""]
    if comment:
        lines += [comment, ""]
    fields = [(m.group(1), m.group(2), m.group(3)) for m in FIELD.finditer(text)]
    constructors = [m.group(2).strip() for m in CONSTRUCTOR.finditer(text) if m.group(1) == name]
    methods = [m for m in MEMBER.finditer(text)]
    if fields:
        lines.append("Fields: " + ", ".join("`%s%s %s`" % ("static " if s else "", t, n) for s, t, n in fields) +
                     ".")
        lines.append("")
    if constructors:
        lines.append("Made with " + ", ".join("`new %s(%s)`" % (name, p) for p in constructors) + ".")
        lines.append("")
    for m in methods:
        static, _native, result, method, params = m.group(1), m.group(2), m.group(3), m.group(4), m.group(5)
        lines.append("- `%s%s %s(%s)`" % ("static " if static else "", result, method, " ".join(params.split())))
    if methods:
        lines.append("")
    return lines, len(methods)


def generate():
    out = [HEADER]
    total = 0
    for folder, java_package in PACKAGES:
        files = java_files(os.path.join(SCRIPTS, folder))
        out.append("## `%s`\n" % java_package)
        for path in files:
            lines, count = describe(path, java_package)
            total += count
            out.append("\n".join(lines))
    return "\n".join(out).rstrip() + "\n", total


def main():
    text, _ = generate()
    if len(sys.argv) > 1 and sys.argv[1] == "--check":
        try:
            with open(DOC, encoding="utf-8") as f:
                current = f.read()
        except OSError:
            current = None
        if current != text:
            print("docs/script-classes.md is not what the script classes declare: run tools/script_classes_doc.py")
            return 1
        return 0
    if len(sys.argv) > 1:
        sys.exit(__doc__)
    with open(DOC, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
