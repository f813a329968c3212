"""Prints the memory and disk figures the machine report is checked against, one "name value" a line:
/proc/meminfo's values in KB (MemAvailable, else MemFree, as the free physical memory) and os.statvfs(".")
in MB (bytes shifted right by 20).
"""
import os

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
disk = os.statvfs(".")
print("disk_free_mb", (disk.f_bfree * disk.f_frsize) >> 20)
print("disk_total_mb", (disk.f_blocks * disk.f_frsize) >> 20)
print("disk_available_mb", (disk.f_bavail * disk.f_frsize) >> 20)
print("disk_quota", 1 if disk.f_bavail != disk.f_bfree else 0)
