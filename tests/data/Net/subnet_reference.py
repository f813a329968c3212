#!/usr/bin/python3
"""Subnet and network of IPv4 addresses by Python's ipaddress module.

Reads lines "<a> <b> <prefix>" (dotted addresses, prefix 0 to 32) from the file named by the first argument
and prints, for each, "<same> <network>": 1 when b lies in a's network of that prefix (else 0), and the
dotted network address of a. A prefix of 0 is taken as 32, as the system's subnet rule does.
"""
import ipaddress
import sys

with open(sys.argv[1]) as cases:
    for line in cases:
        a, b, prefix = line.split()
        prefix = int(prefix) or 32
        network = ipaddress.ip_network(f"{a}/{prefix}", strict=False)
        same = ipaddress.ip_address(b) in network
        print(int(same), network.network_address)
