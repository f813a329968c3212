#!/usr/bin/env python3
"""Requests and replies of the "Supervisor" interface, encoded with the struct-based writer of
tests/data/Net/request_reference.py (little-endian, as this machine sends; one reply also big-endian).

Prints one line per message: its name and its bytes in hexadecimal. Requests carry the reply flag 1 (0 for
the one-way commands); replies 0. The start-point payloads are made by the real `gzip -6` from graph texts of
the tests' own graph streaming ("J:<name>" for a join node, "G:<name>" for an activity graph).
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

SCENE_TYPE = 1  # the runtime scene type of asset files


def gzip6(text):
    return subprocess.run(["gzip", "-6", "-n", "-c"], input=text, stdout=subprocess.PIPE, check=True).stdout


def desc_body(w, number, name, revision, kind):
    # A descriptor: its number, and the first time the body (name, revision, type, keys, dependencies).
    w.long(number)
    w.string(name)
    w.long(revision)
    w.char(kind)
    w.vector([], w.string)
    w.map([], w.string, None)


def validator(w, v):
    w.long(v[0])
    w.long(v[1])
    w.long(v[2])


def keyed(w, item):
    oid, crc, version, data, deps = item
    validator(w, (oid, crc, version))
    w.blob(data)
    w.vector(deps, w.long)


def oid_sets(w, pairs):
    w.map(pairs, w.long, lambda ids: w.vector(ids, w.long))


def file_ver(w, v):
    w.string(v[0])
    w.long(v[1])
    w.long(v[2])


def graph(w, text):
    # The tests' graph streaming writes a node as one string.
    w.string(text)


TOKEN = (1234, b"TOKEN-sv-55")
TIMES = (1700000000, 1700000100)

# (name, command, one-way, writer)
REQUESTS = [
    ("getSchedule", "getSchedule", False, lambda w: w.long(77)),
    ("getAssetDesc", "getAssetDesc", False, lambda w: (w.string(b"Scenes\\Intro"), w.string(b"S"))),
    ("getAssetVer", "getAssetVer", False, lambda w: (w.string(b"update.manifest"), w.string(b"R"))),
    ("setAssetVer", "setAssetVer", False, lambda w: (w.string(b"Scenes\\Intro"), w.string(b"S"), w.long(9))),
    ("getAGDefinition", "getAGDefn", False, lambda w: (w.long(501), w.long(0xA1B2C3D4), w.long(3))),
    ("getAssetProject", "getAssetProject", False, lambda w: (w.long(601), w.long(0), w.long(0))),
    ("getAssetProjects", "getAssetProjects", False,
     lambda w: w.vector([(1, 2, 3), (4, 5, 6)], lambda v: validator(w, v))),
    ("getProjectOid", "getProjectOid", False, lambda w: w.string(b"/")),
    ("getProjectOids", "getProjectOids", False, lambda w: w.vector([b"Alpha", b"Beta"], w.string)),
    ("getCurriculumInfo", "getCurriculumInfo", False, lambda w: w.vector([11, 12, 13], w.long)),
    ("getStartPoints", "getStartPoints", False, lambda w: w.vector([21, 22], w.long)),
    ("publishAssetDescs", "publishAssetDescs", False,
     lambda w: w.vector([True, False], lambda first: desc_body(w, 1, b"Scenes\\Intro", 7, SCENE_TYPE) if first
                        else w.long(1))),
    ("publishAssetDesc", "publishAssetDesc", False, lambda w: desc_body(w, 1, b"Scenes\\Intro", 7, SCENE_TYPE)),
    ("publishFileTimes", "publishFileTimes", False,
     lambda w: (w.string(b"Scenes\\Intro"), w.time(TIMES[0]), w.time(TIMES[1]))),
    ("getFileTimes", "getFileTimes", False, lambda w: w.string(b"Scenes\\Intro")),
    ("getUniqueAssetName", "getUniqueAssetName", False, lambda w: (w.string(b"Pic"), w.long(2))),
    ("getAssetFileVerWithUniqueName", "getAssetFileVerWithUniqueName", False, lambda w: w.string(b"Pic_2")),
    ("getUniqueNameToFileVerMap", "getUniqueNameToFileVerMap", False,
     lambda w: w.map([(b"Pic_1", (b"Pic", 4, 100))], w.string, lambda v: file_ver(w, v))),
    ("deletePublishedAsset", "deletePublishedAsset", False, lambda w: w.string(b"Old")),
    ("assignCurriculum", "assignCurriculum", False, lambda w: (w.long(1), w.long(2), w.long(3))),
    ("assignStartPoint", "assignStartPoint", False, lambda w: (w.long(4), w.long(5), w.long(6))),
    ("getEntryPointList", "getEntryPointList", False, lambda w: w.long(2)),
    ("getUnusedEntryPointList", "getUnusedEntryPointList", False, lambda w: None),
    ("getCurriculumPackageList", "getCurriculumPackageList", False, lambda w: None),
    ("deleteCurriculum", "deleteCurriculum", True, lambda w: (w.long(7), w.long(8))),
    ("deleteCurriculumEx", "deleteCurriculumEx", True, lambda w: (w.long(9), w.vector([1, 2], w.long), w.char(1))),
    ("flushAppCache", "flushAppCache", True, lambda w: None),
    ("wipeAppCache", "wipeAppCache", True, lambda w: None),
    ("getUserEntryPoints", "getUserEntryPoints", False, lambda w: w.long(77)),
    ("findAssetDescs", "findAssetDescs", False, lambda w: w.string(b"Scenes\\*")),
    ("getPubRTFormatVersion", "getPubRTFormatVersion", False, lambda w: None),
    ("updatePubRTFormatVersion", "updatePubRTFormatVersion", False,
     lambda w: (w.long(0x90045), w.char(1), w.string(b"note"), w.long(TOKEN[0]), w.string(TOKEN[1]))),
    ("getGlobalManifestChecksum", "getGlobalManifestChecksum", False, lambda w: w.string(b"global.manifest")),
    ("getCurriculum", "getCurriculum", False, lambda w: w.long(900)),
    ("publishCurriculum", "publishCurriculum", False, lambda w: (w.char(1), graph(w, b"G:Course"))),
    ("dbPublishCurriculum", "dbPublishCurriculum", False,
     lambda w: (w.longlong(5), w.string(b"a"), w.string(b"b"))),
]

SCHEDULE_ITEMS = [(31, 0x11223344, 2, b"abc", [5, 6])]
FOUND = lambda w: (w.char(0), w.char(1), w.blob(b"graph-bytes"), w.long(0xA1B2C3D4), w.long(4), w.vector([7, 8], w.long))
STARTS = [(41, 1, 1, gzip6(b"J:Start1"), []), (42, 2, 1, gzip6(b"J:Start2"), [])]
STARTS_BAD = [(41, 1, 1, gzip6(b"J:Start1"), []), (43, 3, 1, gzip6(b"G:Other"), []),
              (44, 4, 1, gzip6(b"J:Start3"), [])]
LISTS = lambda w: (w.vector([b"Math", b"Read"], w.string), w.vector([1, 2], w.long))

# name -> (command, writer[, order])
REPLIES = {
    "getSchedule_true": ("getSchedule", lambda w: (w.char(1), w.vector(SCHEDULE_ITEMS, lambda i: keyed(w, i)),
                                                   oid_sets(w, [(40, [41, 42])]))),
    "getSchedule_false": ("getSchedule", lambda w: w.char(0)),
    "getAssetDesc_true": ("getAssetDesc", lambda w: (w.char(1), desc_body(w, 1, b"Scenes\\Intro", 7, SCENE_TYPE))),
    "getAssetVer_true": ("getAssetVer", lambda w: (w.char(1), w.long(12))),
    "getAssetVer_false": ("getAssetVer", lambda w: w.char(0)),
    "flag_true": ("any", lambda w: w.char(1)),
    "flag_false": ("any", lambda w: w.char(0)),
    "getAGDefn_upToDate": ("getAGDefn", lambda w: (w.char(1), w.long(8))),
    "getAGDefn_notFound": ("getAGDefn", lambda w: (w.char(0), w.char(0))),
    "getAGDefn_found": ("getAGDefn", FOUND),
    "getAGDefn_found_big": ("getAGDefn", FOUND, ">"),
    "getAssetProject_found": ("getAssetProject", lambda w: (w.char(0), w.char(1), w.string(b"ProjA"),
                                                            w.blob(b"proj"), w.long(0x01020304), w.long(6),
                                                            w.vector([9], w.long))),
    "getAssetProjects_true": ("getAssetProjects", lambda w: (w.char(1),
                                                             w.vector(SCHEDULE_ITEMS, lambda i: keyed(w, i)))),
    "getProjectOid": ("getProjectOid", lambda w: w.long(4242)),
    "getProjectOids_true": ("getProjectOids", lambda w: (w.char(1), w.map([(b"Alpha", 1), (b"Beta", 2)],
                                                                          w.string, w.long))),
    "getCurriculumInfo_two": ("getCurriculumInfo", lambda w: oid_sets(w, [(11, [1]), (12, [2, 3])])),
    "getStartPoints_joins": ("getStartPoints", lambda w: (w.char(1), w.vector(STARTS, lambda i: keyed(w, i)))),
    "getStartPoints_nonJoin": ("getStartPoints", lambda w: (w.char(1),
                                                            w.vector(STARTS_BAD, lambda i: keyed(w, i)))),
    "getFileTimes_true": ("getFileTimes", lambda w: (w.char(1), w.time(TIMES[0]), w.time(TIMES[1]))),
    "getUniqueAssetName_empty": ("getUniqueAssetName", lambda w: (w.char(1), w.string(b""))),
    "getUniqueAssetName_ok": ("getUniqueAssetName", lambda w: (w.char(1), w.string(b"Pic_2"))),
    "getAssetFileVerWithUniqueName_true": ("getAssetFileVerWithUniqueName",
                                           lambda w: (w.char(1), w.string(b"Pic"), w.long(5))),
    "getUniqueNameToFileVerMap_true": ("getUniqueNameToFileVerMap",
                                       lambda w: (w.char(1), w.map([(b"Pic_2", (b"Pic", 5, 300))], w.string,
                                                                   lambda v: file_ver(w, v)))),
    "lists": ("any", LISTS),
    "getUserEntryPoints_full": ("getUserEntryPoints", lambda w: (w.char(1), w.vector([(3, 0x0A0B0C0D, 1)],
                                                                                     lambda v: validator(w, v)),
                                                                 w.time(TIMES[0]), oid_sets(w, [(3, [4])]))),
    "getUserEntryPoints_stamp": ("getUserEntryPoints", lambda w: (w.char(1), w.vector([(3, 0x0A0B0C0D, 1)],
                                                                                      lambda v: validator(w, v)),
                                                                  w.time(TIMES[0]))),
    "findAssetDescs": ("findAssetDescs", lambda w: w.vector([1, 1], lambda n: w.long(1) if n == 0 else None)),
    "getPubRTFormatVersion": ("getPubRTFormatVersion", lambda w: w.long(0x90045)),
    "getGlobalManifestChecksum_false": ("getGlobalManifestChecksum", lambda w: (w.char(0), w.string(b"abc123"))),
    "getCurriculum_graph": ("getCurriculum", lambda w: (w.char(1), graph(w, b"G:Course"))),
    "getCurriculum_join": ("getCurriculum", lambda w: (w.char(1), graph(w, b"J:Lobby"))),
    "publishCurriculum": ("publishCurriculum", lambda w: w.long(77)),
    "dbPublishCurriculum": ("dbPublishCurriculum", lambda w: (w.longlong(99), w.string(b"done"))),
}
# A descriptor list: the first element carries the body, the second the same number alone.
REPLIES["findAssetDescs"] = ("findAssetDescs", lambda w: w.vector(
    [True, False], lambda first: desc_body(w, 1, b"Scenes\\Intro", 7, SCENE_TYPE) if first else w.long(1)))

for name, command, one_way, values in REQUESTS:
    print("request_" + name, message("<", b"Supervisor", command.encode(), 0 if one_way else 1, values).hex())
for name, entry in REPLIES.items():
    order = entry[2] if len(entry) > 2 else "<"
    print("reply_" + name, message(order, b"Supervisor", entry[0].encode(), 0, entry[1]).hex())
