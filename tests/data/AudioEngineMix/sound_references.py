#!/usr/bin/python3
"""Reference material for the sound reader tests, made with Python's own modules.

  sound_references.py adpcm <dir>              dir/adpcm.bin: IMA ADPCM (audioop.lin2adpcm, high nibble
                                               first) of a test signal; dir/adpcm_pcm.bin: audioop.adpcm2lin
                                               of it from state (0, 0), little-endian 16-bit samples
  sound_references.py wav <path> <rate> <channels> <seconds>
                                               a 16-bit WAV (wave module) of a test signal
  sound_references.py raw <path> <rate> <seconds>
                                               the same signal, mono, as raw host-order 16-bit samples
"""
import math
import sys
import warnings
import wave

warnings.simplefilter("ignore", DeprecationWarning)
import audioop  # noqa: E402


def signal(rate, channels, seconds):
    frames = int(rate * seconds)
    out = bytearray()
    for n in range(frames):
        t = n / rate
        for c in range(channels):
            f = 220.0 * (c + 1) + 600.0 * t
            v = 0.45 * math.sin(2 * math.pi * f * t) + 0.2 * math.sin(2 * math.pi * 1375.0 * t + c)
            out += int(max(-32768, min(32767, round(v * 32767)))).to_bytes(2, "little", signed=True)
    return bytes(out)


def main():
    kind = sys.argv[1]
    if kind == "adpcm":
        pcm = signal(8000, 1, 0.25)
        coded, _ = audioop.lin2adpcm(pcm, 2, None)
        decoded, _ = audioop.adpcm2lin(coded, 2, None)
        with open(sys.argv[2] + "/adpcm.bin", "wb") as f:
            f.write(coded)
        with open(sys.argv[2] + "/adpcm_pcm.bin", "wb") as f:
            f.write(decoded)
    elif kind == "wav":
        rate, channels, seconds = int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
        with wave.open(sys.argv[2], "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(signal(rate, channels, seconds))
    elif kind == "raw":
        rate, seconds = int(sys.argv[3]), float(sys.argv[4])
        data = signal(rate, 1, seconds)
        if sys.byteorder == "big":
            data = audioop.byteswap(data, 2)
        with open(sys.argv[2], "wb") as f:
            f.write(data)
    else:
        sys.exit("unknown kind " + kind)


if __name__ == "__main__":
    main()
