#!/usr/bin/env python3
"""Independent keystream of the password scrambling, with python3-argon2 and python3-cryptography.

scramble_ref.py PASSWORD ALGORITHM PLANE FORMAT WIDTH HEIGHT ROWBYTES
    The key is Argon2id (3 passes, 256 MiB, one lane, 32 bytes) of PASSWORD with the salt
    b"Pixmora scramble". Each row's nonce is ALGORITHM, PLANE, FORMAT, 0, then WIDTH, HEIGHT and
    the row as 32-bit little-endian values and eight zero bytes. XChaCha20 is HChaCha20 of the
    key and the first 16 nonce bytes (written here), then ChaCha20 with the last 8 nonce bytes
    and a 64-bit block counter from 0. Prints ROWBYTES keystream bytes a line, in hex.
"""
import struct
import sys

from argon2.low_level import Type, hash_secret_raw
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms


def rotl(v, n):
    return ((v << n) & 0xFFFFFFFF) | (v >> (32 - n))


def quarter(s, a, b, c, d):
    s[a] = (s[a] + s[b]) & 0xFFFFFFFF
    s[d] = rotl(s[d] ^ s[a], 16)
    s[c] = (s[c] + s[d]) & 0xFFFFFFFF
    s[b] = rotl(s[b] ^ s[c], 12)
    s[a] = (s[a] + s[b]) & 0xFFFFFFFF
    s[d] = rotl(s[d] ^ s[a], 8)
    s[c] = (s[c] + s[d]) & 0xFFFFFFFF
    s[b] = rotl(s[b] ^ s[c], 7)


def hchacha20(key, nonce16):
    s = list(struct.unpack("<4I", b"expand 32-byte k"))
    s += list(struct.unpack("<8I", key)) + list(struct.unpack("<4I", nonce16))
    for _ in range(10):
        quarter(s, 0, 4, 8, 12)
        quarter(s, 1, 5, 9, 13)
        quarter(s, 2, 6, 10, 14)
        quarter(s, 3, 7, 11, 15)
        quarter(s, 0, 5, 10, 15)
        quarter(s, 1, 6, 11, 12)
        quarter(s, 2, 7, 8, 13)
        quarter(s, 3, 4, 9, 14)
    return struct.pack("<8I", *(s[0:4] + s[12:16]))


def keystream(key, nonce24, n):
    sub = hchacha20(key, nonce24[:16])
    # cryptography's 16-byte nonce: the 64-bit block counter, then the 8-byte nonce.
    enc = Cipher(algorithms.ChaCha20(sub, b"\0" * 8 + nonce24[16:]), mode=None).encryptor()
    return enc.update(b"\0" * n)


def main():
    password, algorithm, plane, fmt, width, height, rowbytes = sys.argv[1:8]
    key = hash_secret_raw(password.encode(), b"Pixmora scramble", time_cost=3, memory_cost=262144,
                          parallelism=1, hash_len=32, type=Type.ID)
    w, h = int(width), int(height)
    for row in range(h):
        nonce = bytes([int(algorithm), int(plane), int(fmt), 0]) + struct.pack("<3I", w, h, row) + b"\0" * 8
        print(keystream(key, nonce, int(rowbytes)).hex())


main()
