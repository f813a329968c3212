#!/usr/bin/python3
# Runs sox's stats effect on a raw mono float32 file at the given rate and prints its "RMS lev dB" and
# "Pk lev dB" values, one per line (sox writes the table to its error stream).
import subprocess
import sys

result = subprocess.run(["sox", "-t", "f32", "-r", sys.argv[2], "-c", "1", sys.argv[1], "-n", "stats"],
                        capture_output=True, text=True, check=True)
values = {}
for line in result.stderr.splitlines():
    for key in ("RMS lev dB", "Pk lev dB"):
        if line.startswith(key):
            values[key] = line.split()[-1]
print(values["RMS lev dB"])
print(values["Pk lev dB"])
