#!/usr/bin/python3
"""Host patterns by Python's ipaddress module.

Reads lines "<address>/<prefix> <candidate>" from the file named by the first argument and prints, for each,
"<mask> <network> <contained>": the dotted mask and network address of the pattern (host bits cleared), and 1
when the candidate lies in that network, else 0.
"""
import ipaddress
import sys

with open(sys.argv[1]) as cases:
    for line in cases:
        pattern, candidate = line.split()
        network = ipaddress.ip_network(pattern, strict=False)
        inside = ipaddress.ip_address(candidate) in network
        print(network.netmask, network.network_address, int(inside))
