#!/usr/bin/python3
"""The manifests of a program update that a course publishes (docs/courses.md, "Publishing an update of the
program").

    tools/update_manifest.py list FOLDER VERSION > FOLDER/orrindal.man
    tools/update_manifest.py sign KEY.pem COURSE/update/orrindal-linux.man

"list" prints the program's own manifest "orrindal.man" for the program's folder FOLDER as it stands (or as a
new version will stand): every regular file below it as a CURRENT entry of version VERSION, the program file
"orrindal" as EXE at location APP, every other file at location RESOURCE, "orrindal.man" itself as MAN, and
the update manifest "orrindal-linux.man", which an update puts in the folder. The program deletes at start-up
every file of its folder that this manifest does not list.

"sign" checks the update's manifest as the program will read it: a [Header] with format 2 and a version; its
own entry (its name, type MAN, location RESOURCE, the manifest's version); no entry whose name or relativePath
leaves its folder ("..", a leading "/": the file would be looked for outside update/ and put outside the
program's folder). A file of a kind that carries its own revision (a scene, an asset bag, a compressed
picture, a script class: its first four bytes name the kind, its bytes 8 to 11 hold the revision) is given its
entry's version there, since the program asks for it at that version and the course server answers with the
revision the file carries. Then every entry whose file stands beside the manifest gets that file's digest
("sha256 = ...", written into the manifest when missing or different).
KEY.pem, the private half of the update signing key (`openssl ecparam -name prime256v1 -genkey -noout -out
KEY.pem`), then signs it with `openssl dgst -sha256 -sign` into "<manifest>.sig" beside it (ECDSA on the curve
P-256 over the manifest's SHA-256 digest, DER-encoded: what the program checks), the signature is verified
with the key's public half, and the line for the program's settings is printed:

    UpdateSigningKey = <the public key: DER, in hexadecimal>

Nothing is signed when a check fails: each fault is printed with what to do, and the status is 1.
"""
import hashlib
import os
import subprocess
import sys
import tempfile

PROGRAM = "orrindal"
BUNDLE_MANIFEST = "orrindal.man"
UPDATE_MANIFEST = "orrindal-linux.man"
SKIPPED_SECTIONS = ("Header", "Product", "filelist", "")
# The first four bytes of the files that carry their own revision in their bytes 8 to 11 (big-endian), as
# the program's stores recognise them.
KNOWN_TYPES = tuple(t.encode() for t in ("CMP2", "SCEN", "ASBG", "CACH", "CHAR", "PHOS", "AUDO", "GSMA",
                                         "ADPC", "TMSS", "DATA")) + (b"\xca\xfe\xb0\xef",)


def read_manifest(text):
    """(section, key, value, line index) of the manifest as the program reads it: lines split at line breaks,
    leading blanks skipped, '#' or ';' first a comment, "[name]" a section, "key = value" to the end of the
    line."""
    entries = []
    current = ""
    if text.startswith("\ufeff"):
        text = text[1:]  # a byte-order mark is no part of the first line
    for index, line in enumerate(text.split("\n")):
        line = line.replace("\r", "").lstrip()
        if not line or line[0] in "#;":
            continue
        if line[0] == "[":
            end = line.find("]")
            current = (line[1:end] if end >= 0 else line[1:]).strip()
            entries.append((current, None, None, index))
            continue
        key, _, value = line.partition("=")
        entries.append((current, key.strip(), value.lstrip("=").strip(), index))
    return entries


def sections_of(entries):
    sections = {}
    for section, key, value, _ in entries:
        values = sections.setdefault(section, {})
        if key is not None:
            values[key] = value
    return sections


def list_folder(folder, version):
    if not os.path.isdir(folder):
        sys.stderr.write(f"update_manifest.py: {folder}: no such folder\n")
        return 1
    if not version.isdigit() or int(version) == 0:
        sys.stderr.write(f"update_manifest.py: {version}: the version is a whole number from 1\n")
        return 1
    files = set()
    for root, folders, names in os.walk(folder):
        folders.sort()
        for name in names:
            path = os.path.join(root, name)
            if os.path.isfile(path) and not os.path.islink(path):
                files.add(os.path.relpath(path, folder).replace(os.sep, "/"))
    files.add(BUNDLE_MANIFEST)
    files.add(UPDATE_MANIFEST)
    bad = [f for f in files if "]" in f or "\n" in f or "\r" in f]
    if bad:
        sys.stderr.write("update_manifest.py: names a manifest cannot hold: " + ", ".join(sorted(bad)) + "\n")
        return 1
    out = ["[Header]", "format = 2", f"version = {version}"]
    for name in sorted(files):
        out += ["", f"[{name}]", f"name = {name}", f"version = {version}"]
        if name == PROGRAM:
            out += ["type = EXE", "location = APP"]
        elif name == BUNDLE_MANIFEST:
            out += ["type = MAN", "location = RESOURCE"]
        else:
            out += ["type = FILE", "location = RESOURCE"]
        out.append("status = CURRENT")
    sys.stdout.write("\n".join(out) + "\n")
    return 0


def leaves_folder(path):
    """Whether a name or relativePath of an entry leads out of its folder."""
    parts = path.replace("\\", "/").split("/")
    return path.startswith(("/", "\\")) or ".." in parts or "\0" in path


def carried_revision(content):
    """The revision a file of a known kind carries (bytes 8 to 11), or None for any other file."""
    if len(content) < 12 or content[:4] not in KNOWN_TYPES:
        return None
    return int.from_bytes(content[8:12], "big")


def check_and_fill(manifest_path):
    """The faults of the manifest, each a line saying what to do; writes the missing or wrong digests of the
    files beside it into the manifest (reported on standard output)."""
    faults = []
    folder = os.path.dirname(os.path.abspath(manifest_path))
    own_name = os.path.basename(manifest_path)
    with open(manifest_path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        line = raw[:e.start].count(b"\n") + 1
        return [f"line {line}: the byte 0x{raw[e.start]:02X} is not UTF-8: save it as UTF-8"]
    lines = text.split("\n")
    entries = read_manifest(text)
    sections = sections_of(entries)
    header = sections.get("Header", {})
    version = header.get("version", "")
    if header.get("format") != "2":
        faults.append("[Header] needs \"format = 2\"")
    if not version.isdigit() or int(version) == 0:
        faults.append("[Header] needs \"version = N\", the number of this version (above the installed one)")
    own = None
    edits = {}    # line index -> new line
    inserts = {}  # line index -> line to insert after it
    revisions = []  # (path, bytes, what is said) of files given their entry's version
    for section, values in sections.items():
        if section in SKIPPED_SECTIONS:
            continue
        name = values.get("name") or section
        bad = [f"{key} = {values[key]}" for key in ("name", "relativePath")
               if values.get(key) and leaves_folder(values[key])]
        if not values.get("name") and leaves_folder(section):
            bad.append(f"the name [{section}]")
        if bad:
            faults.append(f"[{section}]: {', '.join(bad)} leaves the folder: an entry names a file in the "
                          "program's folder (its sub-folders before it with \"/\"), beside the manifest in "
                          "update/, without \"..\" and without a leading \"/\"")
            continue
        if name == own_name:
            own = values
            continue
        if values.get("status", "CURRENT").upper() != "CURRENT":
            continue
        file_path = os.path.join(folder, name)
        if not os.path.isfile(file_path):
            continue
        entry_version = values.get("version", "0")
        with open(file_path, "rb") as f:
            content = f.read()
        carried = carried_revision(content)
        if carried is not None:
            if not entry_version.isdigit() or not 0 < int(entry_version) < 1 << 32:
                faults.append(f"[{section}]: {name} carries its own revision ({carried}): give the entry "
                              f"\"version = N\", the version the program fetches it at")
                continue
            if carried != int(entry_version):
                content = content[:8] + int(entry_version).to_bytes(4, "big") + content[12:]
                revisions.append((file_path, content, f"{name} carried revision {carried}: it now carries "
                                  f"its entry's version {entry_version}"))
        actual = hashlib.sha256(content).hexdigest()
        if values.get("sha256") == actual:
            continue
        rows = [e for e in entries if e[0] == section]
        digest_rows = [e for e in rows if e[1] == "sha256"]
        if digest_rows:
            edits[digest_rows[-1][3]] = f"sha256 = {actual}"
        else:
            inserts[rows[-1][3]] = f"sha256 = {actual}"
        print(f"{manifest_path}: [{section}] sha256 = {actual} (the digest of {name} beside it)")
    if own is None:
        faults.append(f"the manifest lists no entry of its own: add [{own_name}] with \"type = MAN\", "
                      f"\"location = RESOURCE\" and \"version = {version or 'N'}\"")
    else:
        for key, wanted in (("type", "MAN"), ("location", "RESOURCE"), ("version", version)):
            if own.get(key, "").upper() != wanted.upper():
                faults.append(f"[{own_name}] needs \"{key} = {wanted}\"")
        if own.get("relativePath"):
            faults.append(f"[{own_name}] needs no relativePath: the manifest stands in the program's folder")
    if faults:
        return faults
    for file_path, content, said in revisions:
        with open(file_path, "wb") as f:
            f.write(content)
        print(f"{manifest_path}: {said}")
    if edits or inserts:
        out = []
        for index, line in enumerate(lines):
            out.append(edits.get(index, line))
            if index in inserts:
                out.append(inserts[index])
        with open(manifest_path, "w", encoding="utf-8") as f:
            f.write("\n".join(out))
    return faults


def run(args):
    return subprocess.run(args, capture_output=True, check=False)


def sign(key, manifest):
    for path, what in ((key, "the private key"), (manifest, "the manifest")):
        if not os.path.isfile(path):
            sys.stderr.write(f"update_manifest.py: {path}: no such file ({what})\n")
            return 1
    # The key must be one on P-256, the curve the program checks with.
    curve = run(["openssl", "ec", "-in", key, "-noout", "-text"])
    if curve.returncode != 0 or b"prime256v1" not in curve.stdout:
        sys.stderr.write(f"update_manifest.py: {key} is no private key on the curve P-256 (prime256v1)\n")
        return 1
    faults = check_and_fill(manifest)
    for fault in faults:
        sys.stderr.write(f"update_manifest.py: {manifest}: {fault}\n")
    if faults:
        return 1
    signature = manifest + ".sig"
    signed = run(["openssl", "dgst", "-sha256", "-sign", key, "-out", signature, manifest])
    if signed.returncode != 0:
        sys.stderr.write("update_manifest.py: openssl could not sign with " + key + ":\n" + signed.stderr.decode())
        return 1
    with tempfile.TemporaryDirectory() as scratch:
        public_pem = os.path.join(scratch, "public.pem")
        public_der = os.path.join(scratch, "public.der")
        steps = [
            ["openssl", "ec", "-in", key, "-pubout", "-out", public_pem],
            ["openssl", "ec", "-in", key, "-pubout", "-outform", "DER", "-out", public_der],
            ["openssl", "dgst", "-sha256", "-verify", public_pem, "-signature", signature, manifest],
        ]
        for step in steps:
            done = run(step)
            if done.returncode != 0:
                os.remove(signature)
                sys.stderr.write("update_manifest.py: " + " ".join(step) + " failed:\n" + done.stderr.decode())
                return 1
        with open(public_der, "rb") as f:
            public_hex = f.read().hex()
    print(f"Signed {manifest} into {signature}.")
    print("The program's settings ([AppConfig]) take the public key as:")
    print(f"UpdateSigningKey = {public_hex}")
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "list":
        return list_folder(argv[2], argv[3])
    if len(argv) == 4 and argv[1] == "sign":
        return sign(argv[2], argv[3])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
