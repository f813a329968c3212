#!/usr/bin/python3
"""Writes pack manifests and pack files for the pack tests, from a JSON description, with struct, gzip and
hashlib only (written from the file layout, independent of the reader under test).

manifest <description.json> <out.gz>
  {"url": str, "rev": str, "magic": int (default 0xDEADCAFE), "cut": int (keep only that many content bytes),
   "start": [[name, md5hex]], "node": [[name, md5hex]], "classpacks": [[package, md5hex]],
   "projects": [{"name": str, "scenes": [[scene, md5hex]], "bags": [{"name": str, "parts": [[part, number, md5hex]]}]}],
   "deps": [ one list per pack entry in declaration order: [[projectIndex, [[bagIndex, [partIndex...]]]]] ]}
  Missing deps are written as empty blocks. Prints the md5 of the gzip file.
pack <description.json> <out>
  {"assets": [[name, text]], "headerLength": int (overrides H)}
  The header is followed by the assets' bytes in order. Prints the md5 of the pack file.
"""
import gzip
import hashlib
import json
import struct
import sys


def str8(text):
    data = text.encode("utf-8")
    assert len(data) < 256
    return struct.pack("<B", len(data)) + data


def md5(hexdigits):
    return bytes.fromhex(hexdigits)


def manifest(desc):
    out = struct.pack("<I", desc.get("magic", 0xDEADCAFE))
    out += str8(desc.get("url", "")) + str8(desc.get("rev", ""))
    for table, count in (("start", "<B"), ("node", "<B")):
        items = desc.get(table, [])
        out += struct.pack(count, len(items))
        for name, digest in items:
            out += str8(name) + md5(digest)
    items = desc.get("classpacks", [])
    out += struct.pack("<H", len(items))
    for name, digest in items:
        out += str8(name) + md5(digest)
    projects = desc.get("projects", [])
    out += struct.pack("<H", len(projects))
    entries = 0
    for project in projects:
        scenes = project.get("scenes", [])
        bags = project.get("bags", [])
        out += str8(project["name"]) + struct.pack("<HH", len(scenes), len(bags))
        for scene, digest in scenes:
            out += str8(scene) + md5(digest)
            entries += 1
        for bag in bags:
            out += str8(bag["name"]) + struct.pack("<H", len(bag["parts"]))
            for part, number, digest in bag["parts"]:
                out += str8(part) + struct.pack("<H", number) + md5(digest)
                entries += 1
    deps = desc.get("deps", [])
    for i in range(entries):
        block = deps[i] if i < len(deps) else []
        out += struct.pack("<B", len(block))
        for project_index, bag_refs in block:
            out += struct.pack("<BB", project_index, len(bag_refs))
            for bag_index, parts in bag_refs:
                out += struct.pack("<HH", bag_index, len(parts))
                for part in parts:
                    out += struct.pack("<H", part)
    if "cut" in desc:
        out = out[: desc["cut"]]
    return gzip.compress(out)


def pack(desc):
    assets = [(name.encode("utf-8"), text.encode("latin-1")) for name, text in desc["assets"]]
    header_length = sum(12 + len(name) for name, _ in assets)
    offset = 4 + header_length
    header = b""
    body = b""
    for name, data in assets:
        header += struct.pack("<III", offset, len(data), len(name)) + name
        body += data
        offset += len(data)
    return struct.pack("<I", desc.get("headerLength", header_length)) + header + body


def main():
    kind, description, target = sys.argv[1:4]
    with open(description) as f:
        desc = json.load(f)
    data = manifest(desc) if kind == "manifest" else pack(desc)
    with open(target, "wb") as f:
        f.write(data)
    print(hashlib.md5(data).hexdigest())


main()
