#!/usr/bin/python3
"""Reads a WAV file with Python's wave module and prints what a reader nobody here wrote sees.

Usage: wav_read.py <file.wav>

Prints "channels sampwidth rate frames", then every sample as a signed 16-bit integer (struct, little-endian),
one per line.
"""
import struct
import sys
import wave


def main():
    with wave.open(sys.argv[1], "rb") as w:
        frames = w.getnframes()
        print(w.getnchannels(), w.getsampwidth(), w.getframerate(), frames)
        data = w.readframes(frames)
    for (value,) in struct.iter_unpack("<h", data):
        print(value)


if __name__ == "__main__":
    main()
