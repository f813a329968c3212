#!/usr/bin/python3
# Reads the clear form of a learner log record file with struct alone and prints its fields on one line.
import struct
import sys

data = open(sys.argv[1], 'rb').read()
pos = 0


def take(n):
    global pos
    if pos + n > len(data):
        raise SystemExit('short')
    out = data[pos:pos + n]
    pos += n
    return out


def u32():
    b = take(1)[0]
    if b == 0xFE:
        return struct.unpack('<H', take(2))[0]
    if b == 0xFF:
        return struct.unpack('<I', take(4))[0]
    return b


def s32():
    b = take(1)[0]
    if b == 0x7E:
        return struct.unpack('<h', take(2))[0]
    if b == 0x7F:
        return struct.unpack('<i', take(4))[0]
    return struct.unpack('<b', bytes([b]))[0]


def text():
    return take(u32()).decode('latin-1')


def variant():
    kind = take(1)[0]
    if kind == 4:  # 32-bit integer
        return str(s32())
    raise SystemExit('variant kind %d' % kind)


fields = [str(u32()), text(), str(u32()), text(), text(), str(s32()), text()]
count = u32()
entries = []
for _ in range(count):
    if take(1)[0]:
        name = text()
        kind = take(1)[0]
        entries.append('%s:%d:%d:%s' % (name, kind, u32(), variant()))
fields += [str(count), ','.join(entries), str(take(1)[0])]
fields.append(text() if pos < len(data) else '')
print('|'.join(fields))
