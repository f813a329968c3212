"""Prints the expected versions report: the product version from the project's CMakeLists.txt, the format
versions as Python's '%' formatting writes them, and the SQLite version that the sqlite3 tool reports.

Usage: versions_reference.py <source tree>
"""
import re
import subprocess
import sys

with open(sys.argv[1] + "/CMakeLists.txt") as cmake:
    product = re.search(r"project\(Orrindal VERSION ([0-9.]+)", cmake.read()).group(1)
sqlite = subprocess.run(["sqlite3", "--version"], capture_output=True, text=True, check=True).stdout.split()[0]
lines = [
    "Known Versions of various components:",
    "Program   : ProductVer           = " + product,
    "Runtime   : RuntimeFormatVersion = " + "0x%08x" % 0x90044,
    "Network   : NetSecurityVersion   = " + "0x%03x" % 3,
    "Supervisor: SUPER_STREAM_VERSION = " + "0x%08x" % 23,
    "Supervisor: SUPER_LOG_VERSION    = " + "0x%08x" % 3,
    "SQLiteDB  : Version              = " + sqlite,
]
sys.stdout.write("\n".join(lines) + "\n")
