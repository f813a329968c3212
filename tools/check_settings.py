#!/usr/bin/python3
"""Compares the settings the code in src/ reads with the table in docs/settings.md.

A setting is read through a configuration lookup (AConfigFile::findValue or keyExists, directly or through one of
the forwarding helpers listed in READERS) or registered as a key setting (Security::KeySetting). Every key so
read must have a row in the table (with its section where the code names the section), and every row must
name a key that is still read. A lookup whose key the script cannot read (a variable) is allowed only inside
the helpers and the generic readers listed in FORWARDERS: a new one must be listed there, or use a literal key.

  tools/check_settings.py            the check; exit status 1 with the differences
  tools/check_settings.py --list     every read found: section, key, file
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Lookup functions: name -> (index of the section argument or None, index of the key argument, the section
# when the function fixes it, the files where the name has this meaning or None for everywhere).
READERS = {
    "findValue": (0, 1, None, None),
    "keyExists": (0, 1, None, None),
    "readBool": (None, 1, "AppConfig", {"src/AppFramework/Communication/INetworkStartup.cpp"}),
    "readPort": (None, 1, "AppConfig", {"src/AppFramework/Communication/INetworkStartup.cpp"}),
    "keyText": (None, 1, None, {"src/KelvoryApp/AppSequencer_Linux.cpp"}),
    "netAppConfigText": (1, 2, None, None),
    "bootValue": (1, 2, None, None),
    "healingValue": (1, 2, None, None),
    "fileProjectStoreReadNumber": (1, 2, None, None),
    "value": (0, 1, None, {"src/KelvoryApp/StartupSettings.cpp"}),
    "decoded": (0, 1, None, {"src/KelvoryApp/StartupSettings.cpp"}),
    "applyKey": (1, 2, None, {"src/KelvoryApp/StartupSettings.cpp"}),
}
# Single-argument readers whose section is the store's own section.
KEY_FIRST_READERS = {
    "value": {"src/Res/Manager/AssetStoreFactory.cpp"},
    "read": {"src/Res/Manager/AssetStoreSearch.cpp"},
}

# Files whose lookups take a key from a variable: forwarding helpers, and readers of whole sections or of keys
# that the data names (course files, scene and store descriptions). Their keys are documented where the helper
# is called, or in the table's rows for the data.
FORWARDERS = {
    "src/Utils/Config/AConfigFile.h",
    "src/Utils/Config/AConfigFile.cpp",
    "src/Utils/Config/ConfigChain.h",
    "src/Utils/Config/ConfigChain.cpp",
    "src/Utils/Config/MergedConfigFile.h",
    "src/Utils/Config/MergedConfigFile.cpp",
    "src/Utils/Config/ReadOnlyMergedConfigFile.h",
    "src/Utils/Config/ReadOnlyMergedConfigFile.cpp",
    "src/Utils/Config/SystemPreferencesConfigFile.h",
    "src/Utils/Config/SystemPreferencesConfigFile.cpp",
    "src/AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.h",
    "src/AppFramework/Framework/Runtime/IAppFrameworkConfigurationData.cpp",
    # Helpers that take the key from their caller (the callers are checked through READERS).
    "src/Net/Transport/NetAppConfig.cpp",
    "src/KelvoryApp/AppSequencer_Linux.cpp",
    "src/KelvoryApp/StartupSettings.cpp",
    "src/AppFramework/Communication/INetworkStartup.cpp",
    "src/AppFramework/Communication/IUserLoggedInConfig.cpp",
    "src/Res/Manager/AssetStoreFactory.cpp",
    "src/Res/Manager/AssetStoreSearch.cpp",
    # Compares the server's configuration items with the installation's, whatever their keys.
    "src/AppFramework/Communication/INetworkDomain.cpp",
    # Scripts read the keys of the "Automation" section they name.
    "src/Interp/Native/SysAutomationNatives.cpp",
}

# Files and folders whose lookups read data files in the configuration format, not settings: the course build
# tool's and the course server's course descriptions and learner lists (docs/courses.md), a project store's
# index, the self-healing control file and the login client's cache of starting points.
DATA_FILES = (
    "src/CourseBuild/",
    "src/CourseServer/",
    "src/Res/Projects/FileAssetProjectStore.cpp",
    "src/Supervisor/Cache/SelfHealing.cpp",
    "src/NetClient/IAdminCache.cpp",
)

STRING_CONSTANT = re.compile(
    r'(?:constexpr\s+)?(?:static\s+)?(?:const\s+)?(?:char\s*(?:const\s*)?\*\s*(?:const\s+)?|char\s+)'
    r'(\w+)\s*(?:\[\s*\])?\s*=\s*"([^"]*)"')
KEY_SETTING = re.compile(r'KeySetting\s+\w+\s*\(\s*"(\w+)"')
COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/', re.S)


def source_files():
    for folder, _, names in os.walk(os.path.join(ROOT, "src")):
        for name in sorted(names):
            if name.endswith((".cpp", ".h", ".mm")):
                path = os.path.join(folder, name)
                yield os.path.relpath(path, ROOT), path


def split_arguments(text, start):
    """The arguments of the call whose "(" is at text[start - 1], as stripped strings (None when unbalanced)."""
    depth, current, arguments, i, quote = 0, [], [], start, None
    while i < len(text):
        c = text[i]
        if quote:
            current.append(c)
            if c == "\\":
                current.append(text[i + 1])
                i += 1
            elif c == quote:
                quote = None
        elif c in "\"'":
            quote = c
            current.append(c)
        elif c in "([{":
            depth += 1
            current.append(c)
        elif c in ")]}":
            if depth == 0:
                arguments.append("".join(current).strip())
                return arguments
            depth -= 1
            current.append(c)
        elif c == "," and depth == 0:
            arguments.append("".join(current).strip())
            current = []
        else:
            current.append(c)
        i += 1
    return None


def literal(argument, local, shared):
    """The text of a literal or of a named string constant (of the file, or a constant named as one: k..., g_sz...,
    cm_...); None for anything else."""
    m = re.fullmatch(r'(?:QXString<char>\s*\(\s*)?"([^"]*)"\s*\)?', argument)
    if m:
        return m.group(1)
    name = re.sub(r'^(?:QXString<char>\s*\(\s*)?([\w:]+?)\s*\)?$', r"\1", argument).split("::")[-1]
    if name in local:
        return local[name]
    if re.match(r"^(k[A-Z]|g_sz|cm_)", name):
        return shared.get(name)
    return None


defaults = {}


def collect():
    """(reads, unreadable): reads as (section or None, key, file); unreadable as (file, line, call)."""
    texts = {}
    local = {}
    shared = {}
    for rel, path in source_files():
        if any(rel.startswith(prefix) for prefix in DATA_FILES):
            continue
        with open(path, encoding="utf-8", errors="replace") as f:
            text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
        texts[rel] = text
        local[rel] = dict(STRING_CONSTANT.findall(text))
        for name, value in local[rel].items():
            shared.setdefault(name, value)
    reads, unreadable = [], []
    names = "|".join(sorted(set(READERS) | set(KEY_FIRST_READERS)))
    call = re.compile(r'(?<![\w.])(?:[\w>.-]*?[.>])?\b(' + names + r')\s*\(')
    for rel, text in texts.items():
        for key_name in KEY_SETTING.findall(text):
            reads.append((None, key_name, rel))
        for m in call.finditer(text):
            name = m.group(1)
            arguments = split_arguments(text, m.end())
            if not arguments:
                continue
            line = text.count("\n", 0, m.start()) + 1
            if name in KEY_FIRST_READERS and rel in KEY_FIRST_READERS[name]:
                key = literal(arguments[0], local[rel], shared)
                if key is not None:
                    reads.append((None, key, rel))
                continue
            if name not in READERS:
                continue
            section_index, key_index, fixed, files = READERS[name]
            if files is not None and rel not in files:
                continue
            if len(arguments) <= key_index:
                continue  # a declaration or another overload
            key_argument = arguments[key_index]
            if re.match(r"^(const\s+)?[\w:<>]+[\s&*]+\w+$", key_argument):
                continue  # a parameter in a declaration
            key = literal(key_argument, local[rel], shared)
            section = fixed
            if section is None and section_index is not None:
                section = literal(arguments[section_index], local[rel], shared)
            if key is None:
                if rel not in FORWARDERS:
                    unreadable.append((rel, line, name + "(" + ", ".join(arguments) + ")"))
                continue
            reads.append((section, key, rel))
            if name == "findValue" and len(arguments) > 2:
                defaults.setdefault((section, key), arguments[2])
    return reads, unreadable


def table():
    """The rows of docs/settings.md as (section, key, line)."""
    rows = []
    path = os.path.join(ROOT, "docs", "settings.md")
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not line.startswith("|") or len(cells) < 5 or set(cells[0]) <= set("-: "):
                continue
            if cells[0] == "Section":
                continue
            section = cells[0].strip("`\"")
            for key in re.findall(r"`([^`]+)`", cells[1]) or [cells[1].strip('"')]:
                rows.append((section, key, number))
    return rows


def main():
    reads, unreadable = collect()
    if "--list" in sys.argv:
        for section, key, rel in sorted(set(reads), key=lambda r: (r[0] or "", r[1], r[2])):
            print(f"{section or '?'}\t{key}\t{rel}\t{defaults.get((section, key), '')}")
        for rel, line, text in unreadable:
            print(f"unreadable\t{rel}:{line}\t{text}")
        return 0
    rows = table()
    documented = {(s, k) for s, k, _ in rows}
    documented_keys = {k for _, k, _ in rows}
    problems = []
    for section, key, rel in sorted(set(reads), key=lambda r: (r[2], r[1])):
        if section is not None and section != "" and (section, key) not in documented:
            if not any(k == key and s.startswith(section) for s, k in documented):
                problems.append(f"{rel}: [{section}] {key} is read but has no row in docs/settings.md")
        elif key not in documented_keys:
            problems.append(f"{rel}: {key} is read but has no row in docs/settings.md")
    read_keys = {k for _, k, _ in reads}
    for section, key, number in rows:
        if key not in read_keys:
            problems.append(f"docs/settings.md:{number}: [{section}] {key} is no longer read in src/")
    for rel, line, text in unreadable:
        problems.append(f"{rel}:{line}: the key of {text} is not a literal; use one, or list the file as a "
                        "forwarder in tools/check_settings.py")
    for problem in problems:
        print(problem)
    if problems:
        print(f"check_settings: {len(problems)} difference(s) between src/ and docs/settings.md")
        return 1
    print(f"check_settings: {len(set(k for _, k, _ in reads))} settings read, all documented")
    return 0


if __name__ == "__main__":
    sys.exit(main())
