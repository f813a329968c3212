#!/usr/bin/python3
"""Converter: turns a class file written by `javac --release 8` into the script machine's ".qxcls"
container. Names go from "/" to ".", java.lang becomes kex.lang, "()" becomes "(V)", field type codes come
from descriptors, and pool operands in the code are renumbered without changing instruction lengths.

The source lines javac recorded (LineNumberTable) follow the container's trailing word, which is then 1: a
cu32 count of methods with lines, and for each its index in the method records, a cu32 count of entries and
that many (cu32 start offset in the code, cu32 line) pairs in javac's order. A reader that stops at the
trailing word sees the container as before; the script machine names the line of a fault with it.

usage: classconv.py in.class out.qxcls

The build uses it for the program's own script classes (src/KelvoryApp/Entry/scripts), the tests for their
fixtures.
"""
import struct
import sys

MAGIC = 0xCAFEB0EF
VERSION = 0x0003002D


def cu32(v):
    v &= 0xFFFFFFFF
    if v < 0xFE:
        return bytes([v])
    if v <= 0xFFFF:
        return b"\xfe" + struct.pack("<H", v)
    return b"\xff" + struct.pack("<I", v)


def ci32(v):
    if -128 <= v <= 125:
        return struct.pack("<b", v)
    if -32768 <= v <= 32767:
        return b"\x7e" + struct.pack("<h", v)
    return b"\x7f" + struct.pack("<i", v)


def text(s):
    b = s.encode("utf-8", "surrogatepass")  # javac writes characters above U+FFFF as two halves
    return cu32(len(b)) + b


def mutf8(raw):
    """The text of a class file's modified UTF-8: NUL is written as C0 80 (0xC0 starts no other sequence), a
    character above U+FFFF as its two three-byte surrogate halves."""
    return raw.replace(b"\xc0\x80", b"\x00").decode("utf-8", "surrogatepass")


def rename(name):
    name = name.replace("/", ".")
    return name.replace("java.lang.", "kex.lang.")


def redesc(desc):
    desc = rename(desc)
    return desc.replace("()", "(V)")


def type_code(desc):
    return {"Z": 4, "C": 5, "F": 6, "D": 7, "B": 8, "S": 9, "I": 10, "J": 11}.get(desc[0], 3)


def arg_words(desc):
    inner = desc[1:desc.index(")")]
    words, i = 0, 0
    while i < len(inner):
        c = inner[i]
        if c == "[":
            while inner[i] == "[":
                i += 1
            if inner[i] == "L":
                i = inner.index(";", i)
            words += 1
        elif c == "L":
            i = inner.index(";", i)
            words += 1
        else:
            words += 2 if c in "JD" else 1
        i += 1
    return words


class Reader:
    def __init__(self, data):
        self.d, self.p = data, 0

    def take(self, fmt):
        v = struct.unpack_from(">" + fmt, self.d, self.p)
        self.p += struct.calcsize(">" + fmt)
        return v if len(v) > 1 else v[0]

    def bytes(self, n):
        b = self.d[self.p:self.p + n]
        self.p += n
        return b


def parse(data):
    r = Reader(data)
    assert r.take("I") == 0xCAFEBABE
    r.take("HH")
    count = r.take("H")
    pool = [None] * count
    i = 1
    while i < count:
        tag = r.take("B")
        if tag == 1:
            raw = r.bytes(r.take("H"))
            pool[i] = (1, mutf8(raw), raw)
        elif tag in (3, 4):
            pool[i] = (tag, r.bytes(4))
        elif tag in (5, 6):
            pool[i] = (tag, r.bytes(8))
            i += 1
        elif tag in (7, 8, 16, 19, 20):
            pool[i] = (tag, r.take("H"))
        elif tag in (9, 10, 11, 12, 18):
            pool[i] = (tag, r.take("HH"))
        elif tag == 15:
            pool[i] = (tag, r.take("BH"))
        else:
            raise ValueError("tag %d" % tag)
        i += 1
    access, this, sup = r.take("HHH")
    for _ in range(r.take("H")):
        r.take("H")

    def attrs():
        out = {}
        for _ in range(r.take("H")):
            name = pool[r.take("H")][1]
            out[name] = r.bytes(r.take("I"))
        return out

    fields = []
    for _ in range(r.take("H")):
        acc, n, d = r.take("HHH")
        fields.append((acc, pool[n][1], pool[d][1], attrs()))
    methods = []
    for _ in range(r.take("H")):
        acc, n, d = r.take("HHH")
        methods.append((acc, pool[n][1], pool[d][1], attrs()))
    return pool, access, this, sup, fields, methods


class Pool:
    def __init__(self):
        self.entries = [None]
        self.keys = {}

    def add(self, key, encoded):
        if key not in self.keys:
            self.entries.append(encoded)
            self.keys[key] = len(self.entries) - 1
        return self.keys[key]


def convert(data):
    jpool, access, this, sup, fields, methods = parse(data)
    utf = lambda i: jpool[i][1]
    cname = lambda i: rename(utf(jpool[i][1]))
    out = Pool()
    jmap = {}
    # Literals first, so that ldc's one-byte operands still reach them.
    for i, e in enumerate(jpool):
        if e and e[0] == 3:
            jmap[i] = out.add(("i", e[1]), bytes([3]) + cu32(struct.unpack(">I", e[1])[0]))
        elif e and e[0] == 4:
            jmap[i] = out.add(("f", e[1]), bytes([4]) + struct.pack("<d", struct.unpack(">f", e[1])[0]))
        elif e and e[0] == 8:
            # A string literal keeps javac's bytes (modified UTF-8): the script machine reads that form.
            raw = jpool[e[1]][2]
            jmap[i] = out.add(("s", utf(e[1])), bytes([8]) + cu32(len(raw)) + raw)
    for i, e in enumerate(jpool):
        if e and e[0] == 5:
            hi, lo = struct.unpack(">II", e[1])
            jmap[i] = out.add(("l", e[1]), bytes([5]) + cu32(hi) + cu32(lo))
        elif e and e[0] == 6:
            jmap[i] = out.add(("d", e[1]), bytes([6]) + struct.pack("<d", struct.unpack(">d", e[1])[0]))
        elif e and e[0] == 7:
            jmap[i] = out.add(("c", cname(i)), bytes([7]) + text(cname(i)))
    this_name = cname(this)

    def member(tag, owner, name, desc):
        d = out.add(("s", desc), bytes([8]) + text(desc))
        c = out.add(("c", owner), bytes([7]) + text(owner))
        return out.add(("m", tag, owner, name, desc), bytes([tag]) + text(name) + cu32(c) + cu32(d))

    for i, e in enumerate(jpool):
        if e and e[0] in (9, 10, 11):
            ci, nt = e[1]
            n, d = jpool[nt][1]
            jmap[i] = member(9 if e[0] == 9 else 10, cname(ci), utf(n), redesc(utf(d)))

    body = cu32(access)
    this_index = jmap[this]
    super_name = cname(sup) if sup else None
    super_index = 0 if (super_name is None or this_name == "kex.lang.Object") else jmap[sup]
    fbody = b""
    for acc, n, d, _ in fields:
        ref = member(9, this_name, n, redesc(d))
        fbody += cu32(acc) + cu32(ref) + bytes([type_code(d)])
    mbody = b""
    lines = []  # (method index, [(start offset, line)]) of the methods with lines
    for index, (acc, n, d, at) in enumerate(methods):
        ref = member(10, this_name, n, redesc(d))
        words = arg_words(d) + (0 if acc & 0x08 else 1)
        code = b""
        # A method without code (a native) has its arguments for locals, as the loader expects of every method.
        max_stack, max_locals = 0, words
        if "Code" in at:
            c = at["Code"]
            max_stack, max_locals, length = struct.unpack_from(">HHI", c, 0)
            code = renumber(bytearray(c[8:8 + length]), jmap)
            table = line_numbers(c, length, jpool)
            if table:
                lines.append((index, table))
            if this_name == "kex.lang.Object" and n == "<init>" and code[:2] == b"\x2a\xb7":
                # The root class has no super constructor: javac's call would name the class itself.
                code = b"\x00\x00\x00\x00" + bytes(code[4:])
        # The container flags native methods with 0x40 (java's bridge bit, never set by these sources).
        flags = (acc & ~0x140) | (0x40 if acc & 0x100 else 0)
        mbody += cu32(flags) + cu32(ref) + cu32(max_stack) + cu32(max_locals) + cu32(words) + cu32(len(code)) + code
    head = struct.pack(">III", MAGIC, VERSION, 0) + cu32(len(out.entries))
    pool_bytes = b"".join(out.entries[1:])
    tail = cu32(0)
    if lines:
        tail = cu32(1) + cu32(len(lines))
        for index, table in lines:
            tail += cu32(index) + cu32(len(table))
            for start, line in table:
                tail += cu32(start) + cu32(line)
    return (head + pool_bytes + body + cu32(this_index) + cu32(super_index) + cu32(0) + cu32(len(fields)) +
            fbody + cu32(len(methods)) + mbody + tail)


def line_numbers(code_attr, code_length, jpool):
    """The (start offset, line) pairs of a Code attribute's LineNumberTable attributes, in javac's order."""
    p = 8 + code_length
    exceptions = struct.unpack_from(">H", code_attr, p)[0]
    p += 2 + 8 * exceptions
    count = struct.unpack_from(">H", code_attr, p)[0]
    p += 2
    pairs = []
    for _ in range(count):
        name, size = struct.unpack_from(">HI", code_attr, p)
        p += 6
        if jpool[name][1] == "LineNumberTable":
            entries = struct.unpack_from(">H", code_attr, p)[0]
            for k in range(entries):
                pairs.append(struct.unpack_from(">HH", code_attr, p + 2 + 4 * k))
        p += size
    return pairs


FIXED = {}
for op in list(range(0x00, 0x10)) + list(range(0x1A, 0x36)) + list(range(0x3B, 0x84)) + list(range(0x85, 0x99)) + \
        list(range(0xAC, 0xB2)) + [0xBE, 0xBF, 0xC2, 0xC3]:
    FIXED[op] = 1
for op in [0x10, 0x12, 0x15, 0x16, 0x17, 0x18, 0x19, 0x36, 0x37, 0x38, 0x39, 0x3A, 0xA9, 0xBC]:
    FIXED[op] = 2
for op in list(range(0x99, 0xA9)) + [0x11, 0x13, 0x14, 0x84, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xBB, 0xBD,
                                     0xC0, 0xC1, 0xC6, 0xC7]:
    FIXED[op] = 3
FIXED[0xC5] = 4
for op in [0xB9, 0xBA, 0xC8, 0xC9]:
    FIXED[op] = 5


def renumber(code, jmap):
    pc = 0
    while pc < len(code):
        op = code[pc]
        if op == 0x12:
            new = jmap[code[pc + 1]]
            assert new < 256, "ldc operand beyond one byte"
            code[pc + 1] = new
        elif op in (0x13, 0x14, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBB, 0xBD, 0xC0, 0xC1, 0xC5):
            old = struct.unpack_from(">H", code, pc + 1)[0]
            struct.pack_into(">H", code, pc + 1, jmap[old])
        if op == 0xAA:
            t = (pc + 4) & ~3
            lo, hi = struct.unpack_from(">ii", code, t + 4)
            pc = t + 12 + 4 * (hi - lo + 1)
        elif op == 0xAB:
            t = (pc + 4) & ~3
            n = struct.unpack_from(">i", code, t + 4)[0]
            pc = t + 8 + 8 * n
        elif op == 0xC4:
            pc += 6 if code[pc + 1] == 0x84 else 4
        else:
            pc += FIXED[op]
    return bytes(code)


if __name__ == "__main__":
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    with open(sys.argv[2], "wb") as f:
        f.write(convert(data))
