#!/usr/bin/env python3
"""Bounding boxes of the 8-connected objects of a binary image, by scipy.ndimage.

Input (standard input): "W H" on the first line, then H lines of W characters, '1' for an object
pixel. Output: one line "x1 y1 x2 y2" (inclusive) per object, sorted.
"""
import sys

import numpy as np
from scipy import ndimage


def main():
    lines = sys.stdin.read().split()
    w, h = int(lines[0]), int(lines[1])
    rows = lines[2:2 + h]
    img = np.array([[c == '1' for c in row[:w]] for row in rows], dtype=bool)
    labels, _ = ndimage.label(img, structure=np.ones((3, 3), dtype=int))
    boxes = []
    for sl in ndimage.find_objects(labels):
        if sl is None:
            continue
        ys, xs = sl
        boxes.append((xs.start, ys.start, xs.stop - 1, ys.stop - 1))
    for b in sorted(boxes):
        print(*b)


if __name__ == '__main__':
    main()
