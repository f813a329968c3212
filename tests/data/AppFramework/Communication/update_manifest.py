#!/usr/bin/python3
"""Writes an update manifest with configparser, the digests of its files with sha256sum, and, given a key,
its signature "<manifest>.sig" with `openssl dgst -sha256 -sign`.

    update_manifest.py OUT VERSION KEY_PEM_OR_EMPTY JSON

JSON: {"header": {key: value}, "entries": [{"section": s, "file": path or absent, "digest": true (default,
computed from "file"), false (none) or a text, every other key written as it is}]}.
"""
import configparser
import json
import subprocess
import sys

out, version, key, layout = sys.argv[1], sys.argv[2], sys.argv[3], json.loads(sys.argv[4])
manifest = configparser.ConfigParser(interpolation=None)
manifest.optionxform = str
manifest["Header"] = {"format": "2", "version": version, **layout.get("header", {})}
for entry in layout["entries"]:
    section = {k: v for k, v in entry.items() if k not in ("section", "file", "digest")}
    digest = entry.get("digest", True)
    if digest is True and entry.get("file"):
        run = subprocess.run(["sha256sum", entry["file"]], capture_output=True, text=True, check=True)
        section["sha256"] = run.stdout.split()[0]
    elif isinstance(digest, str):
        section["sha256"] = digest
    manifest[entry["section"]] = section
with open(out, "w") as f:
    manifest.write(f)
if key:
    subprocess.run(["openssl", "dgst", "-sha256", "-sign", key, "-out", out + ".sig", out], check=True)
