#!/usr/bin/python3
"""ECDH on secp256r1 with python3-cryptography, the other side of a key exchange.

Argument: the other side's public key, the uncompressed point (65 bytes) in hexadecimal. Prints two lines:
this side's public key (uncompressed point, hexadecimal) and the shared secret (32 bytes, hexadecimal).
"""
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric import ec

peer = ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), bytes.fromhex(sys.argv[1]))
key = ec.generate_private_key(ec.SECP256R1())
print(key.public_key().public_bytes(serialization.Encoding.X962,
                                    serialization.PublicFormat.UncompressedPoint).hex())
print(key.exchange(ec.ECDH(), peer).hex())
