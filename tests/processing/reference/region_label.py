#!/usr/bin/env python3
"""Independent references for the magic-wand tests, with NumPy and SciPy.

W H PIXELS QUERY...
    PIXELS: raw rows of b, g, r bytes without padding, top row first. Each QUERY is MODE:TOLERANCE:X:Y;
    a pixel is similar when each channel differs from the pixel at (X, Y) by at most TOLERANCE.
    MODE:
      connected  the 4-connected component (scipy.ndimage.label) of the similar pixels holding (X, Y)
      grown      that component dilated by a 3 x 3 square (scipy.ndimage.binary_dilation)
      similar    every similar pixel
    Prints for each query H lines of W characters, 1 for a selected pixel and 0 for the others,
    then an empty line.
"""
import sys

import numpy as np
from scipy import ndimage


def select(px, mode, tol, x, y):
    similar = np.all(np.abs(px - px[y, x]) <= tol, axis=2)
    if mode == "similar":
        return similar
    labels, _ = ndimage.label(similar)  # the default structure is 4-connected
    out = labels == labels[y, x]
    if mode == "grown":
        out = ndimage.binary_dilation(out, structure=np.ones((3, 3), dtype=bool))
    return out


def main(w, h, path, queries):
    px = np.fromfile(path, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    for q in queries:
        mode, tol, x, y = q.split(":")
        for row in select(px, mode, int(tol), int(x), int(y)):
            print("".join("1" if v else "0" for v in row))
        print()


if __name__ == "__main__":
    main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4:])
