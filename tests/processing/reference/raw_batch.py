"""The raw image files and the job list shared by the reference scripts of the processing tests.

A raw image: three little-endian int32 (width, height, channels), then the samples row by row,
top row first (colour samples in the order b, g, r). A job list: one job per line,
OPERATION INPUT OUTPUT [ARGS...].
"""
import struct
import sys

import numpy as np


def read_raw(path):
    with open(path, "rb") as f:
        data = f.read()
    w, h, ch = struct.unpack("<iii", data[:12])
    img = np.frombuffer(data[12:12 + w * h * ch], dtype=np.uint8).reshape(h, w, ch).copy()
    return img[:, :, 0] if ch == 1 else img


def write_raw(path, img):
    img = np.ascontiguousarray(img, dtype=np.uint8)
    h, w = img.shape[:2]
    ch = 1 if img.ndim == 2 else img.shape[2]
    with open(path, "wb") as f:
        f.write(struct.pack("<iii", w, h, ch))
        f.write(img.tobytes())


def run_batch(argv, usage, job):
    """Runs job(op, input, output, args) for every line of the list named by --batch LIST."""
    if len(argv) != 3 or argv[1] != "--batch":
        sys.stderr.write(usage)
        return 2
    with open(argv[2]) as f:
        for line in f:
            parts = line.split()
            if parts:
                job(parts[0], parts[1], parts[2], parts[3:])
    print("OK")
    return 0
