#!/usr/bin/env python3
"""Independent references of the tone-curve tests.

Usage:
  curve_ref.py spline GROUP [GROUP...]   for each GROUP "x,y,x,y,...": one line of 256 values, the
                                          natural cubic spline (scipy) through the points at every
                                          input, truncated toward zero and clamped to 0..255; -1
                                          outside the points' range
  curve_ref.py acv OUTPUT VERSION GROUP GROUP GROUP GROUP
                                          a curves file: big-endian 16-bit words, VERSION, the
                                          number of curves (5), the four groups as (output, input)
                                          pairs, then the identity curve
"""
import math
import struct
import sys

import numpy as np
from scipy.interpolate import CubicSpline


def points(group):
    v = [int(t) for t in group.split(",")]
    return list(zip(v[0::2], v[1::2]))


def spline(group):
    pts = points(group)
    xs = np.array([p[0] for p in pts], dtype=float)
    ys = np.array([p[1] for p in pts], dtype=float)
    cs = CubicSpline(xs, ys, bc_type="natural")
    out = []
    for v in range(256):
        if v < xs[0] or v > xs[-1]:
            out.append(-1)
        else:
            out.append(min(255, max(0, math.trunc(float(cs(v))))))
    return out


def acv(path, version, groups):
    words = [version, 5]
    for g in groups + ["0,0,255,255"]:
        pts = points(g)
        words.append(len(pts))
        for x, y in pts:
            words += [y, x]
    with open(path, "wb") as f:
        f.write(struct.pack(">%dH" % len(words), *words))


def main(argv):
    if len(argv) >= 3 and argv[1] == "spline":
        for g in argv[2:]:
            print(" ".join(str(v) for v in spline(g)))
        return 0
    if len(argv) == 8 and argv[1] == "acv":
        acv(argv[2], int(argv[3]), argv[4:8])
        print("OK")
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
