#!/usr/bin/python3
"""Refuses includes across layers.

Reads the table of libraries that the CMake configure step writes (orrindal_libraries.txt in a build tree: per
library, the src/ folders whose headers it owns and its direct dependencies) and checks every source file under
src/:
- a project header may be included only from its own library or from one that depends on it, directly or
  through others (the dependency is declared in CMake, so it links and stays acyclic);
- a library may depend only on libraries of its own layer or of a layer its row allows (docs/layout.md);
- the system headers of SDL, Cairo, GL, FreeType, fontconfig, curl and D-Bus (sd-bus, GLib's GIO) appear only
  in src/Platform and in the Linux glue folders.
Prints one line per fault and exits 1 when there is any.

Usage: check_layers.py <build tree>
"""
import os
import re
import sys

# Layers from the bottom up, with the folders (under src/) that belong to each and the layers each may use.
# "Api" folders (src/<Folder>/Api) hold interfaces and null implementations only: they count as foundation and
# every layer may use them.
LAYERS = [
    ("platform", ["Platform"], []),
    ("foundation", ["Utils", "AppFramework/Utils"], ["platform"]),
    ("network", ["Net", "NetClient", "PeerGroup"], ["platform", "foundation"]),
    ("assets", ["Res"], ["platform", "foundation", "network"]),
    ("audio", ["AudioEngineMix", "PlaySnd"], ["platform", "foundation", "assets"]),
    ("rendering", ["AppFramework/GRAPHICS"], ["platform", "foundation", "assets"]),
    ("scene", ["AppFramework/Framework"],
     ["platform", "foundation", "network", "assets", "audio", "rendering"]),
    ("ui", ["AppFramework/UI", "AppFramework/Text", "AppFramework/PrintSupport", "AppFramework/Communication"],
     ["platform", "foundation", "network", "assets", "audio", "rendering", "scene"]),
    ("scripts", ["Interp"], ["platform", "foundation", "network", "assets", "audio", "rendering", "scene", "ui"]),
    ("curriculum", ["Supervisor"],
     ["platform", "foundation", "network", "assets", "audio", "rendering", "scene", "ui", "scripts"]),
    ("application", ["KelvoryApp", "KelvoryShell", "QX_Tools", "CourseServer", "CourseBuild"],
     ["platform", "foundation", "network", "assets", "audio", "rendering", "scene", "ui", "scripts",
      "curriculum"]),
]
ALLOWED = {name: set(uses) | {name} for name, _, uses in LAYERS}

PLATFORM_HEADERS = re.compile(
    r'#\s*include\s*<(SDL2?/|SDL\.h|cairo|GL/|EGL/|ft2build|freetype|fontconfig|curl/|systemd/|dbus/|gio/|glib)')
PROJECT_INCLUDE = re.compile(r'#\s*include\s*"([^"]+)"')


def layer_of(folder):
    parts = folder.split("/")
    if "Api" in parts:
        return "foundation"
    best = None
    for name, folders, _ in LAYERS:
        for f in folders:
            if (folder == f or folder.startswith(f + "/")) and (best is None or len(f) > best[1]):
                best = (name, len(f))
    return best[0] if best else None


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    src = os.path.join(root, "src")
    owner = {}  # folder -> library
    deps = {}
    with open(os.path.join(build, "orrindal_libraries.txt")) as table:
        for line in table:
            fields = line.split()
            if not fields:
                continue
            lib = fields[0]
            for folder in fields[1].split(","):
                owner[folder] = lib
            deps[lib] = set(fields[2].split(",")) if len(fields) > 2 and fields[2] else set()
    home = {}
    for folder, lib in owner.items():
        home.setdefault(lib, folder)

    def closure(lib):
        seen, todo = set(), [lib]
        while todo:
            for d in deps.get(todo.pop(), ()):
                if d not in seen:
                    seen.add(d)
                    todo.append(d)
        return seen

    faults = []
    for lib in sorted(deps):
        mine = layer_of(home[lib])
        if mine is None:
            faults.append(f"library {lib} ({home[lib]}) is in no layer: add its folder to tools/check_layers.py")
            continue
        for d in sorted(deps[lib]):
            if d in home and layer_of(home[d]) not in ALLOWED[mine]:
                faults.append(f"library {lib} ({mine}) depends on {d} ({layer_of(home[d])})")

    reach = {lib: closure(lib) | {lib} for lib in deps}
    for dirpath, _, files in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        lib = owner.get(rel)
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(rel, name)
            with open(os.path.join(dirpath, name), errors="replace") as f:
                text = f.read()
            if lib is None:
                faults.append(f"src/{path}: its folder belongs to no library")
                continue
            glue = rel.startswith("Platform") or "Linux" in rel.split("/")
            for number, line in enumerate(text.splitlines(), 1):
                if not glue and PLATFORM_HEADERS.search(line):
                    faults.append(f"src/{path}:{number}: platform header outside src/Platform: {line.strip()}")
                m = PROJECT_INCLUDE.search(line)
                if not m:
                    continue
                header = m.group(1)
                target = os.path.normpath(os.path.join(src, header))
                if not os.path.exists(target):
                    continue  # a header of the same folder, a system header or a generated one
                theirs = owner.get(os.path.dirname(header))
                if theirs is None:
                    faults.append(f"src/{path}:{number}: {header} belongs to no library")
                elif theirs not in reach.get(lib, {lib}):
                    faults.append(f"src/{path}:{number}: {lib} includes {header} of {theirs}, "
                                  f"which it does not depend on")
    for fault in faults:
        print(fault)
    if faults:
        print(f"layer check: {len(faults)} fault(s); see docs/layout.md")
        return 1
    print("layer check: every include stays within its library's layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
