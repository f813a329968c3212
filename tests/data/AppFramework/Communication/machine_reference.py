"""Prints the figures the machine report is checked against, one "name value" a line: the first vendor_id of
/proc/cpuinfo ("-" when there is none), /proc/meminfo's values in KB (MemAvailable, else MemFree, as the free
physical memory) and os.statvfs of the folder given as the first argument (or of the nearest folder above it
that is there; "." without one) in MB (bytes shifted right by 20).
"""
import os
import sys

vendor = "-"
with open("/proc/cpuinfo") as cpuinfo:
    for line in cpuinfo:
        name, _, rest = line.partition(":")
        if name.strip() == "vendor_id" and rest.strip():
            vendor = rest.strip()
            break
print("cpu_vendor", vendor)

values = {}
with open("/proc/meminfo") as meminfo:
    for line in meminfo:
        name, _, rest = line.partition(":")
        fields = rest.split()
        if fields:
            values[name] = int(fields[0])
print("mem_total_kb", values["MemTotal"])
print("mem_free_kb", values.get("MemAvailable", values.get("MemFree")))
print("swap_total_kb", values.get("SwapTotal", 0))
print("swap_free_kb", values.get("SwapFree", 0))
folder = sys.argv[1] if len(sys.argv) > 1 else "."
while not os.path.exists(folder) and folder not in ("", "/"):
    folder = os.path.dirname(folder) or "/"
disk = os.statvfs(folder)
print("disk_free_mb", (disk.f_bfree * disk.f_frsize) >> 20)
print("disk_total_mb", (disk.f_blocks * disk.f_frsize) >> 20)
print("disk_available_mb", (disk.f_bavail * disk.f_frsize) >> 20)
print("disk_quota", 1 if disk.f_bavail != disk.f_bfree else 0)
