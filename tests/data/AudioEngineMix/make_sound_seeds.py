#!/usr/bin/python3
"""Writes the seed corpora of the sound reader fuzz targets (small valid files of each container kind) from
material that sox-free reference encoders made: audioop for ADPCM, toast for GSM, opusenc for Opus.

  make_sound_seeds.py <folder of tests/data/AudioEngineMix>
"""
import os
import struct
import subprocess
import sys
import tempfile
import warnings

warnings.simplefilter("ignore", DeprecationWarning)
import audioop  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from sound_references import signal  # noqa: E402


def u32c(v):
    if v < 254:
        return bytes([v])
    if v <= 65534:
        return b"\xfe" + struct.pack("<H", v)
    return b"\xff" + struct.pack("<I", v)


def i32c(v):
    if -126 <= v <= 125:
        return struct.pack("<b", v)
    if -32766 <= v <= 32766:
        return b"\x7e" + struct.pack("<h", v)
    return b"\x7f" + struct.pack("<i", v)


def own(sig, data_length, data, rate=8000):
    head = sig + struct.pack(">I", 0x10005) + b"\0" * 4 + u32c(0)
    head += struct.pack("<HHIIHHH", 1, 1, rate, rate * 2, 2, 16, 0)
    head += u32c(data_length) + u32c(64)
    return head.ljust(64, b"\0") + data


def ogg_packets(path):
    data = open(path, "rb").read()
    packets, current, at = [], b"", 0
    while at + 27 <= len(data):
        nseg = data[at + 26]
        body = at + 27 + nseg
        for lacing in data[at + 27:at + 27 + nseg]:
            current += data[body:body + lacing]
            body += lacing
            if lacing < 255:
                packets.append(current)
                current = b""
        at = body
    return packets[2:]


def opus(packets, packet_bytes):
    data = b"".join(packets)
    head = b"OPUS" + struct.pack(">I", 0x10005) + b"\0" * 4 + u32c(0)
    head += struct.pack("<HHIIHHH", 1, 1, 48000, 4000, 2, 16, 0)
    head += struct.pack("<7i", 32000, 48000, 10, 1105, -1000, 2049, 5004)
    head += u32c(0) + struct.pack("<I", len(data)) + struct.pack("<i", packet_bytes) + u32c(128)
    return head.ljust(128, b"\0") + data


def ovbr(packets, channels):
    data = b"".join(packets)
    ends, total = b"", 0
    for p in packets:
        total += len(p)
        ends += struct.pack("<i", total)
    head = b"OVBR" + struct.pack(">I", 0x10005) + b"\0" * 4 + u32c(0) + struct.pack("<h", channels)
    head += i32c(48000) + i32c(len(data)) + i32c(len(packets)) + ends
    offset = len(head) + 1
    while len(head + u32c(offset)) != offset:
        offset = len(head + u32c(offset))
    return head + u32c(offset) + data


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    pcm = signal(8000, 1, 0.05)
    own_seeds = os.path.join(out, "orrindal_reader_fuzz_seeds")
    write(own_seeds, "pcm.bin", own(b"AUDO", len(pcm), pcm))
    coded, _ = audioop.lin2adpcm(pcm, 2, None)
    write(own_seeds, "adpcm.bin", own(b"ADPC", len(coded) * 4, coded))
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "in.raw")
        with open(raw, "wb") as f:
            f.write(pcm if sys.byteorder == "little" else audioop.byteswap(pcm, 2))
        frames = subprocess.run(["toast", "-l", "-c", raw], check=True, capture_output=True).stdout
        write(own_seeds, "gsm.bin", own(b"GSMA", len(frames) // 33 * 320, frames))
        for channels, opts, name in ((1, ["--hard-cbr", "--bitrate", "32"], "cbr"), (1, [], "mono"),
                                     (2, [], "stereo")):
            wav = os.path.join(tmp, name + ".wav")
            subprocess.run(["/usr/bin/python3", os.path.join(HERE, "sound_references.py"), "wav", wav, "48000",
                            str(channels), "0.12"], check=True)
            ogg = os.path.join(tmp, name + ".opus")
            subprocess.run(["opusenc", "--quiet"] + opts + [wav, ogg], check=True)
            packets = ogg_packets(ogg)
            if name == "cbr":
                write(os.path.join(out, "opus_container_fuzz_seeds"), "cbr.bin", opus(packets, len(packets[0])))
            write(os.path.join(out, "opus_vbr_fuzz_seeds"), name + ".bin", ovbr(packets, channels))


if __name__ == "__main__":
    main()
