#!/usr/bin/python3
"""Signs the manifest of a program update that a course publishes (docs/courses.md, "Publishing an update of
the program").

    tools/sign_update.py KEY.pem update/orrindal-linux.man

KEY.pem is the private half of the update signing key (made with `openssl ecparam -name prime256v1 -genkey
-noout -out KEY.pem`). The manifest is checked first, as the program will read it: a [Header] with format 2
and a version; its own entry (its name, type MAN, location RESOURCE, the manifest's version); and, for every
entry whose file stands beside the manifest, a "sha256" equal to that file's digest. Then `openssl dgst
-sha256 -sign` writes the signature "<manifest>.sig" beside it (ECDSA on the curve P-256 over the manifest's
SHA-256 digest, DER-encoded: what the program checks), the signature is verified with the key's public half,
and the line for the program's settings is printed:

    UpdateSigningKey = <the public key: DER, in hexadecimal>

Nothing is signed when a check fails: each fault is printed with what to do, and the status is 1.
"""
import hashlib
import os
import subprocess
import sys
import tempfile


def read_manifest(path):
    """Sections of the manifest as the program reads them: lines split at line breaks, leading blanks skipped,
    '#' or ';' at the start a comment, "[name]" a section, "key = value" (to the end of the line) a value."""
    sections = {}
    current = ""
    with open(path, "rb") as f:
        text = f.read().decode("utf-8", errors="replace")
    for line in text.replace("\r", "\n").split("\n"):
        line = line.lstrip()
        if not line or line[0] in "#;":
            continue
        if line[0] == "[":
            end = line.find("]")
            current = (line[1:end] if end >= 0 else line[1:]).strip()
            continue
        key, _, value = line.partition("=")
        sections.setdefault(current, {})[key.strip()] = value.lstrip("=").strip()
    return sections


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


def check(manifest_path):
    """The faults of the manifest, each a line saying what to do."""
    faults = []
    folder = os.path.dirname(os.path.abspath(manifest_path))
    own_name = os.path.basename(manifest_path)
    sections = read_manifest(manifest_path)
    header = sections.get("Header", {})
    version = header.get("version", "")
    if header.get("format") != "2":
        faults.append("[Header] needs \"format = 2\"")
    if not version.isdigit() or int(version) == 0:
        faults.append("[Header] needs \"version = N\", the number of this version (above the installed one)")
    own = None
    for section, values in sections.items():
        if section in ("Header", "Product", "filelist", ""):
            continue
        name = values.get("name") or section
        if name == own_name:
            own = values
            continue
        if values.get("status", "CURRENT").upper() != "CURRENT":
            continue
        file_path = os.path.join(folder, name)
        if os.path.isfile(file_path):
            actual = sha256_of(file_path)
            if values.get("sha256") != actual:
                faults.append(f"[{section}] needs \"sha256 = {actual}\" (the digest of {name} beside the manifest)")
    if own is None:
        faults.append(f"the manifest lists no entry of its own: add [{own_name}] with \"name = {own_name}\", "
                      f"\"type = MAN\", \"location = RESOURCE\" and \"version = {version or 'N'}\"")
    else:
        for key, wanted in (("type", "MAN"), ("location", "RESOURCE"), ("version", version)):
            if own.get(key, "").upper() != wanted.upper():
                faults.append(f"[{own_name}] needs \"{key} = {wanted}\"")
        if own.get("relativePath"):
            faults.append(f"[{own_name}] needs no relativePath: the manifest stands in the program's folder")
    return faults


def run(args):
    return subprocess.run(args, capture_output=True, check=False)


def main(argv):
    if len(argv) != 3 or argv[1].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    key, manifest = argv[1], argv[2]
    for path, what in ((key, "the private key"), (manifest, "the manifest")):
        if not os.path.isfile(path):
            sys.stderr.write(f"sign_update.py: {path}: no such file ({what})\n")
            return 1
    # The key must be one on P-256, the curve the program checks with.
    curve = run(["openssl", "ec", "-in", key, "-noout", "-text"])
    if curve.returncode != 0 or b"prime256v1" not in curve.stdout:
        sys.stderr.write(f"sign_update.py: {key} is no private key on the curve P-256 (prime256v1)\n")
        return 1
    faults = check(manifest)
    for fault in faults:
        sys.stderr.write(f"sign_update.py: {manifest}: {fault}\n")
    if faults:
        return 1
    signature = manifest + ".sig"
    signed = run(["openssl", "dgst", "-sha256", "-sign", key, "-out", signature, manifest])
    if signed.returncode != 0:
        sys.stderr.write("sign_update.py: openssl could not sign with " + key + ":\n" + signed.stderr.decode())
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
                sys.stderr.write("sign_update.py: " + " ".join(step) + " failed:\n" + done.stderr.decode())
                return 1
        with open(public_der, "rb") as f:
            public_hex = f.read().hex()
    print(f"Signed {manifest} into {signature}.")
    print("The program's settings ([AppConfig]) take the public key as:")
    print(f"UpdateSigningKey = {public_hex}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
