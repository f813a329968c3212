#!/usr/bin/python3
"""Writes the files of a spoken audio track from a hand-made table: the sound made by sox, once encoded by
opusenc and repacked into an "OVBR" Opus container (".ops") and once as 16-bit PCM in the own container
(".pcm"), the timed words (".tms") and the timed phonemes (".pho").

  speech_files.py <folder> <name> <seconds>

The table (ms): words and phonemes as listed below; the test reads the same table.
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "AudioEngineMix"))
from make_sound_seeds import ogg_packets, ovbr, own, u32c  # noqa: E402

WORDS = [(0, 200, "once"), (200, 400, "upon"), (400, 600, "a"), (600, 800, "time"), (800, 1000, "there"),
         (1000, 1150, "was")]
# Codes: o (mouth 5), n (0), s (0), ə (1), p (2), ɑ (1), n (0), a (1), t (4), aɪ (1), m (2), ð (0), ɛ (1),
# w (3), ʌ (1), z (4).
PHONEMES = [(0, 100, 0x6F), (100, 200, 0x6E), (200, 250, 0x259), (250, 330, 0x70), (330, 400, 0x251),
            (400, 600, 0x61), (600, 700, 0x74), (700, 750, 0x61026A), (750, 800, 0x6D), (800, 900, 0xF0),
            (900, 1000, 0x25B), (1000, 1050, 0x77), (1050, 1100, 0x28C), (1100, 1150, 0x7A)]


def text(s):
    b = s.encode("utf-8")
    return u32c(len(b)) + b


def tms(words):
    out = b"TMSS" + struct.pack(">I", 0x10005) + b"\0" * 4 + u32c(len(words))
    for start, end, word in words:
        out += u32c(start) + u32c(end) + text(word)
    return out


def pho(phonemes):
    out = b"PHOS" + struct.pack(">I", 0x10005) + b"\0" * 4 + u32c(len(phonemes))
    for start, end, code in phonemes:
        out += u32c(start) + u32c(end) + u32c(code)
    return out


def main():
    folder, name, seconds = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    base = os.path.join(folder, name)
    with tempfile.TemporaryDirectory() as tmp:
        raw = os.path.join(tmp, "speech.raw")
        subprocess.run(["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "-e", "signed-integer", "-L", raw,
                        "synth", seconds, "sine", "300", "vol", "0.5"], check=True)
        pcm = open(raw, "rb").read()
        with open(base + ".pcm", "wb") as f:
            f.write(own(b"AUDO", len(pcm), pcm, rate=22050))
        wav = os.path.join(tmp, "speech.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "1", "-b", "16", wav, "synth", seconds, "sine", "300",
                        "vol", "0.5"], check=True)
        ogg = os.path.join(tmp, "speech.opus")
        subprocess.run(["opusenc", "--quiet", wav, ogg], check=True)
        with open(base + ".ops", "wb") as f:
            f.write(ovbr(ogg_packets(ogg), 1))
    with open(base + ".tms", "wb") as f:
        f.write(tms(WORDS))
    with open(base + ".pho", "wb") as f:
        f.write(pho(PHONEMES))


if __name__ == "__main__":
    main()
