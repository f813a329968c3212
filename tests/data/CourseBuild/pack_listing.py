#!/usr/bin/python3
"""Lists the packs of a built course's pack-cache context, read with Python's own gzip, hashlib and struct,
as an outside check of the course builder's packs step.

  pack_listing.py <packs folder> <context>

Reads <context>/global.manifest.md5, checks that the manifest it names has that MD5, inflates it and parses
it (magic, routing tables, class packs, projects with their scene and bag packs, dependency blocks); checks
that every pack the manifest lists exists under its name with the MD5 the manifest gives, and parses its
header (every asset inside the file); the same for the routing files the routing tables name. Prints one line
per routing file, then one line per pack, then one indented line per asset:

  start <entry point name> <size>
  node <definition name> <size>
  class <package>
  scene <project>.<scene> needs <project>.<bag>[.<part>] ...
  bag <project>.<bag>[.<part>] needs ...
    <asset name> <size>

Exits with a message on the first inconsistency.
"""
import gzip
import hashlib
import os
import struct
import sys


def fail(text):
    sys.exit("pack_listing: " + text)


def md5_of(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            fail("the manifest ends early")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def str8(self):
        return self.take(self.u8()).decode("utf-8")

    def md5(self):
        return self.take(16).hex()


def pack_assets(path):
    data = open(path, "rb").read()
    (length,) = struct.unpack_from("<I", data, 0)
    at, end, assets = 4, 4 + length, []
    if end > len(data):
        fail(path + ": header past the end")
    while at < end:
        offset, size, name_length = struct.unpack_from("<III", data, at)
        name = data[at + 12:at + 12 + name_length].decode("utf-8")
        if name_length == 0 or offset + size > len(data) or offset < end:
            fail(path + ": asset " + name + " outside the file")
        assets.append((name, size))
        at += 12 + name_length
    if at != end:
        fail(path + ": header entries do not end at the header's end")
    return assets


def main():
    folder, context = sys.argv[1], sys.argv[2]
    base = os.path.join(folder, context)
    checksum = open(os.path.join(base, "global.manifest.md5")).read().strip()
    manifest = os.path.join(base, "global." + checksum + ".manifest")
    if md5_of(manifest) != checksum:
        fail("the manifest's MD5 is not the one global.manifest.md5 gives")
    r = Reader(gzip.open(manifest).read())
    if r.u32() != 0xDEADCAFE:
        fail("wrong magic")
    r.str8(), r.str8()
    routing = []
    for kind in ("start", "node"):
        for _ in range(r.u8()):
            name, md5 = r.str8(), r.md5()
            routing.append((kind + " " + name, "/routing/%s.%s.%s" % (name, md5, kind), md5))
    packs = []
    for _ in range(r.u16()):
        package, md5 = r.str8(), r.md5()
        packs.append(("class " + package, "/classpacks/%s.%s.classpack" % (package, md5), md5))
    projects = []
    entries = []
    for _ in range(r.u16()):
        project = r.str8()
        scenes, bags = r.u16(), r.u16()
        bag_list = []
        for _ in range(scenes):
            scene, md5 = r.str8(), r.md5()
            entries.append(("scene %s.%s" % (project, scene), "/packs/%s_%s_scene.%s.pack" % (project, scene, md5), md5))
        for _ in range(bags):
            bag = r.str8()
            parts = []
            for _ in range(r.u16()):
                part, number, md5 = r.str8(), r.u16(), r.md5()
                suffix = "_%03d" % number if part else ""
                label = "bag %s.%s%s" % (project, bag, "." + part if part else "")
                entries.append((label, "/packs/%s_%s_bag%s.%s.pack" % (project, bag, suffix, md5), md5))
                parts.append(part)
            bag_list.append((bag, parts))
        projects.append((project, bag_list))
    for i, entry in enumerate(entries):
        needs = []
        for _ in range(r.u8()):
            project_index, bag_refs = r.u8(), r.u8()
            for _ in range(bag_refs):
                bag_index = r.u16()
                project, bag_list = projects[project_index]
                bag, parts = bag_list[bag_index]
                for _ in range(r.u16()):
                    part = parts[r.u16()]
                    needs.append("%s.%s%s" % (project, bag, "." + part if part else ""))
        label, path, md5 = entry
        entries[i] = (label + "".join(" needs " + n for n in needs), path, md5)
    if r.at != len(r.data):
        fail("bytes after the last dependency block")
    for label, path, md5 in routing + packs + entries:
        full = base + path
        if not os.path.isfile(full):
            fail(path + " is missing")
        if md5_of(full) != md5:
            fail(path + ": its MD5 is not the manifest's")
        if path.startswith("/routing/"):
            print("%s %d" % (label, os.path.getsize(full)))
            continue
        print(label)
        for name, size in pack_assets(full):
            print("  %s %d" % (name, size))


if __name__ == "__main__":
    main()
