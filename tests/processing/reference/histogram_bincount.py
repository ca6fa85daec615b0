#!/usr/bin/env python3
"""Independent histogram and density references for the histogram tests, with NumPy.

histogram FORMAT W H X1 Y1 X2 Y2 WR WG WB LENGTH PIXELS [MASK]
    FORMAT: u8 (one byte a pixel), u16 (little-endian words), rgb24 (b, g, r), rgba32 (b, g, r, a).
    PIXELS: raw rows without padding, top row first. MASK: optional file of W*H bytes, non-zero
    where a pixel counts. The rectangle is x1, y1 inclusive, x2, y2 exclusive. Prints four lines,
    R, G, B and Gray counts (LENGTH numbers each), from numpy.bincount.
density FORMAT W H X1 Y1 X2 Y2 WR WG WB VMAX HMAX PIXELS
    FORMAT: bits (one byte a pixel, 0 or 1) or rgb24. Prints the scaled vertical entries on one
    line and the horizontal ones on the next.
"""
import sys

import numpy as np


def load(fmt, w, h, path):
    raw = np.fromfile(path, dtype=np.uint8)
    if fmt == "u8" or fmt == "bits":
        return raw.reshape(h, w).astype(np.int64)
    if fmt == "u16":
        return raw.view("<u2").reshape(h, w).astype(np.int64)
    if fmt == "rgb24":
        return raw.reshape(h, w, 3).astype(np.int64)
    if fmt == "rgba32":
        return raw.reshape(h, w, 4).astype(np.int64)
    raise SystemExit("unknown format " + fmt)


def grey(px, wr, wg, wb):
    return np.clip((px[..., 2] * wr + px[..., 1] * wg + px[..., 0] * wb) // 100, 0, 255)


def histogram(args):
    fmt, w, h, x1, y1, x2, y2, wr, wg, wb, length = args[0], *map(int, args[1:11])
    px = load(fmt, w, h, args[11])[y1:y2, x1:x2]
    keep = np.ones(px.shape[:2], dtype=bool)
    if len(args) > 12:
        keep = np.fromfile(args[12], dtype=np.uint8).reshape(h, w)[y1:y2, x1:x2] != 0
    if px.ndim == 2:
        v = np.bincount(px[keep].ravel(), minlength=length)
        channels = [v, v, v, v]
    else:
        sel = px[keep]
        channels = [np.bincount(sel[:, 2], minlength=length), np.bincount(sel[:, 1], minlength=length),
                    np.bincount(sel[:, 0], minlength=length),
                    np.bincount(grey(sel, wr, wg, wb), minlength=length)]
    for c in channels:
        print(" ".join(str(int(n)) for n in c[:length]))


def density(args):
    fmt, w, h, x1, y1, x2, y2, wr, wg, wb, vmax, hmax = args[0], *map(int, args[1:12])
    px = load(fmt, w, h, args[12])[y1:y2, x1:x2]
    values = px if fmt == "bits" else grey(px, wr, wg, wb)
    for sums, top in ((values.sum(axis=1), vmax), (values.sum(axis=0), hmax)):
        m = sums.max()
        scaled = sums if m == 0 else np.trunc(sums.astype(np.float64) / float(m) * top).astype(np.int64)
        print(" ".join(str(int(n)) for n in scaled))


if __name__ == "__main__":
    {"histogram": histogram, "density": density}[sys.argv[1]](sys.argv[2:])
