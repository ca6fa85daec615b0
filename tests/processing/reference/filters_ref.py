#!/usr/bin/env python3
"""Independent references of the filter tests: OpenCV's own filters and the user-filter file.

Usage: filters_ref.py --batch JOBS   (one job per line: OPERATION INPUT OUTPUT [ARGS...])

INPUT and OUTPUT are raw images: three little-endian int32 (width, height, channels), then the
samples row by row, top row first (colour samples in the order b, g, r as OpenCV keeps them).

Operations:
  gauss  IN OUT K SIGMA  cv2.GaussianBlur, kernel 2K+1, BORDER_REPLICATE
  sobel  IN OUT          min(trunc(sqrt(Gx^2 + Gy^2) / 4), 255) from cv2.Sobel (3 x 3), borders 0
  dilate IN OUT R        cv2.dilate with a (2R+1) square, BORDER_REPLICATE
  erode  IN OUT R        cv2.erode, likewise
  flt    -  OUT V1..V9 D the ".flt" bytes: struct.pack('<3B10i', 1, 3, 3, V1..V9, D)
"""
import struct
import sys

import cv2
import numpy as np
from raw_batch import read_raw, run_batch, write_raw


def job(op, src, dst, args):
    if op == "flt":
        vals = [int(a) for a in args]
        with open(dst, "wb") as f:
            f.write(struct.pack("<3B10i", 1, 3, 3, *vals))
        return
    img = read_raw(src)
    if op == "gauss":
        k, sigma = int(args[0]), float(args[1])
        out = cv2.GaussianBlur(img, (2 * k + 1, 2 * k + 1), sigma, borderType=cv2.BORDER_REPLICATE)
    elif op == "sobel":
        g = img.astype(np.float64)
        gx = cv2.Sobel(g, cv2.CV_64F, 1, 0, ksize=3)
        gy = cv2.Sobel(g, cv2.CV_64F, 0, 1, ksize=3)
        out = np.minimum(np.trunc(np.sqrt(gx * gx + gy * gy) / 4), 255).astype(np.uint8)
        out[0, :] = 0
        out[-1, :] = 0
        out[:, 0] = 0
        out[:, -1] = 0
    elif op in ("dilate", "erode"):
        r = int(args[0])
        kernel = np.ones((2 * r + 1, 2 * r + 1), np.uint8)
        fn = cv2.dilate if op == "dilate" else cv2.erode
        out = fn(img, kernel, borderType=cv2.BORDER_REPLICATE)
    else:
        raise SystemExit("unknown operation " + op)
    write_raw(dst, out)


def main(argv):
    return run_batch(argv, __doc__, job)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
