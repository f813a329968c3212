#!/usr/bin/env python3
"""Requests and replies of the "Email" interface, encoded with the struct-based writer of
tests/data/Net/request_reference.py (little-endian, as this machine sends).

Prints one line per message: its name and its bytes in hexadecimal. Requests carry the reply flag 1, replies
0. The address form is: object id, first lookup name, second lookup name, display name, two flags. The message
form is: id, sender, recipients, subject, time, kind code (one byte), loaded, body, changed offline, read,
deleted, avatar settings.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Net"))
from request_reference import message  # noqa: E402

USER = 4321
ANN = (1001, b"ann", b"oak", b"Ann Oak", True, False)
BOB = (2001, b"bob", b"elm", b"Bob Elm", False, True)
CY = (2002, b"cy", b"ash", b"Cy Ash", True, True)
DI = (2003, b"di", b"fir", b"Di Fir", False, False)
NOBODY = (0, b"", b"", b"", False, False)

# id, sender, recipients, subject, time, kind, loaded, body, changed offline, read, deleted, avatar
FULL = (77, ANN, [BOB, CY, DI], b"Hello", 1700000000, 0x1234, True, b"Body\rtext", False, True, False, [3, -1, 4])
EMPTY = (0, NOBODY, [], b"", 1700000100, 1, False, b"", False, False, False, [])
SECOND = (78, BOB, [ANN], b"RE: Hello", 1700000200, 2, False, b"", True, False, True, [7])


def address(w, a):
    w.long(a[0])
    w.string(a[1])
    w.string(a[2])
    w.string(a[3])
    w.char(1 if a[4] else 0)
    w.char(1 if a[5] else 0)


def mail(w, m):
    w.long(m[0])
    address(w, m[1])
    w.vector(m[2], lambda a: address(w, a))
    w.string(m[3])
    w.time(m[4])
    w.char(m[5] & 0xFF)
    w.char(1 if m[6] else 0)
    w.string(m[7])
    w.char(1 if m[8] else 0)
    w.char(1 if m[9] else 0)
    w.char(1 if m[10] else 0)
    w.vector(m[11], w.long)


def mails(w, items):
    w.vector(items, lambda m: mail(w, m))


def announce_two_send_one(w):
    w.out.append(10)
    w.pack("I", 2)
    w.depth += 1
    mail(w, FULL)
    w.depth -= 1


REQUESTS = {
    "retrieveHeaders": ("retrieveHeaders", lambda w: w.long(USER)),
    "retrieveMsg": ("retrieveMsg", lambda w: (w.long(77), w.long(1001))),
    "sendMail": ("sendMail", lambda w: mail(w, FULL)),
    "batchSendMail": ("batchSendMail", lambda w: mails(w, [FULL, EMPTY])),
    "batchSendMail_empty": ("batchSendMail", lambda w: mails(w, [])),
    "updateLists": ("archiveFolders", lambda w: (w.long(USER), mails(w, [EMPTY]))),
    "saveDrafts": ("saveDrafts", lambda w: (w.long(USER), mails(w, [FULL]))),
    "saveDrafts_empty": ("saveDrafts", lambda w: (w.long(USER), mails(w, []))),
    "queryUserData": ("queryUserData", lambda w: w.long(1001)),
    "queryUserID": ("queryUserID", lambda w: (w.string(b"ann"), w.string(b"oak"))),
    "markMsgDeleted": ("markMsgDeleted", lambda w: (w.long(USER), w.long(77))),
    "markMsgUndeleted": ("markMsgUndeleted", lambda w: (w.long(USER), w.long(77))),
    "markMsgRead": ("markMsgRead", lambda w: (w.long(USER), w.long(77))),
    "markMsgUnread": ("markMsgUnread", lambda w: (w.long(USER), w.long(77))),
}

REPLIES = {
    "retrieveHeaders": ("retrieveHeaders", lambda w: (w.long(-7), mails(w, [FULL, SECOND]))),
    "retrieveHeaders_none": ("retrieveHeaders", lambda w: (w.long(0), mails(w, []))),
    # Announces two messages and carries one.
    "retrieveHeaders_short": ("retrieveHeaders", lambda w: (w.long(2), announce_two_send_one(w))),
    "retrieveMsg_ok": ("retrieveMsg", lambda w: (w.char(1), w.string(b"Loaded body"), w.vector([9, 8, 7], w.long))),
    "retrieveMsg_fail": ("retrieveMsg", lambda w: (w.char(0), w.string(b"partial"), w.vector([1], w.long))),
    # A string where the success flag belongs.
    "retrieveMsg_mistyped": ("retrieveMsg", lambda w: (w.string(b"yes"), w.string(b"x"), w.vector([], w.long))),
    "queryUserData": ("queryUserData", lambda w: (w.char(1), w.string(b"ann"), w.string(b"oak"),
                                                  w.string(b"Ann Oak"), w.char(1))),
    "queryUserData_no": ("queryUserData", lambda w: (w.char(0), w.string(b""), w.string(b""), w.string(b"?"),
                                                     w.char(0))),
    "queryUserID": ("queryUserID", lambda w: (w.char(1), w.long(1001), w.string(b"Ann Oak"), w.char(1))),
    # Ends after the object id.
    "queryUserID_short": ("queryUserID", lambda w: (w.char(1), w.long(1001))),
}

for name, (command, values) in REQUESTS.items():
    print("request_" + name, message("<", b"Email", command.encode(), 1, values).hex())
for name, (command, values) in REPLIES.items():
    print("reply_" + name, message("<", b"Email", command.encode(), 0, values).hex())
