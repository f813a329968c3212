#!/usr/bin/python3
"""The IPv4 addresses of this network namespace's interfaces that are up, by `ip -4 -j addr`.

Prints one line per address, in the order ip lists them: "<address> <interface> <loopback>", loopback 1 for
an interface with the LOOPBACK flag, else 0.
"""
import json
import subprocess

listing = json.loads(subprocess.run(["ip", "-4", "-j", "addr"], check=True, capture_output=True).stdout)
for link in listing:
    flags = link.get("flags", [])
    if "UP" not in flags:
        continue
    for info in link.get("addr_info", []):
        if info.get("family") == "inet":
            print(info["local"], link["ifname"], int("LOOPBACK" in flags))
