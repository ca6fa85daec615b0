#!/usr/bin/env python3
"""Independent reference of the perspective crop, written from its description, for the tests.

Usage: crop_ref.py --batch JOBS   (one job per line: INPUT OUTPUT x0 y0 x1 y1 x2 y2 x3 y3)

INPUT and OUTPUT are raw images: three little-endian int32 (width, height, channels), then the
pixel bytes row by row, top row first. Every channel (an alpha channel too) is sampled alike.
OUTPUT holds width 0 when the crop cannot be made.

The corners P0..P3 are the top-left, top-right, bottom-right and bottom-left of the result. The
unit square maps onto them projectively; the result's proportions are those of the rectangle the
quadrilateral shows through a pinhole camera whose principal point is the image centre (the
whiteboard-rectification construction), or the bottom side over the left side when that has no
solution. Result pixel (q, r) samples (q / width, r / height) bilinearly with truncation, the
right and bottom neighbours reading 0 beyond the image and positions outside it giving 0.
"""
import math
import struct
import sys

import numpy as np


def read_raw(path):
    with open(path, "rb") as f:
        data = f.read()
    w, h, ch = struct.unpack("<iii", data[:12])
    return np.frombuffer(data[12:12 + w * h * ch], dtype=np.uint8).reshape(h, w, ch).copy()


def write_raw(path, img):
    h, w, ch = img.shape
    with open(path, "wb") as f:
        f.write(struct.pack("<iii", w, h, ch))
        f.write(np.ascontiguousarray(img, dtype=np.uint8).tobytes())


def homography(p):
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = p
    sx, sy = x0 - x1 + x2 - x3, y0 - y1 + y2 - y3
    if sx == 0 and sy == 0:
        return (x1 - x0, x2 - x1, x0, y1 - y0, y2 - y1, y0, 0.0, 0.0)
    dx1, dx2, dy1, dy2 = x1 - x2, x3 - x2, y1 - y2, y3 - y2
    den = dx1 * dy2 - dy1 * dx2
    if den == 0:
        return None
    g = (sx * dy2 - dx2 * sy) / den
    h = (dx1 * sy - dy1 * sx) / den
    return (x1 - x0 + g * x1, x3 - x0 + h * x3, x0, y1 - y0 + g * y1, y3 - y0 + h * y3, y0, g, h)


def aspect(p, cx, cy):
    (x0, y0), (x1, y1), (x2, y2), (x3, y3) = p
    left = math.hypot(x0 - x3, y0 - y3)
    fallback = (math.hypot(x2 - x3, y2 - y3) / left) if left != 0 else 1.0
    m1 = np.array([x0 - cx, y0 - cy, 1.0])
    m2 = np.array([x1 - cx, y1 - cy, 1.0])
    m3 = np.array([x3 - cx, y3 - cy, 1.0])
    m4 = np.array([x2 - cx, y2 - cy, 1.0])
    d2 = np.dot(np.cross(m2, m4), m3)
    d3 = np.dot(np.cross(m3, m4), m2)
    if d2 == 0 or d3 == 0:
        return fallback
    k2 = np.dot(np.cross(m1, m4), m3) / d2
    k3 = np.dot(np.cross(m1, m4), m2) / d3
    if k2 == 1 or k3 == 1:
        return fallback
    n2 = k2 * m2 - m1
    n3 = k3 * m3 - m1
    if n2[2] * n3[2] == 0:
        return fallback
    f2 = -(n2[0] * n3[0] + n2[1] * n3[1]) / (n2[2] * n3[2])
    if not f2 > 0:
        return fallback
    num = n2[0] ** 2 + n2[1] ** 2 + f2 * n2[2] ** 2
    den = n3[0] ** 2 + n3[1] ** 2 + f2 * n3[2] ** 2
    if not den > 0 or not num / den > 0:
        return fallback
    return math.sqrt(num / den)


def crop(img, p):
    H, W, ch = img.shape
    m = homography(p)
    if m is None:
        return None
    a, b, c, d, e, f, g, h = m
    dist = lambda i, j: math.hypot(p[i][0] - p[j][0], p[i][1] - p[j][1])
    w0, h0 = max(dist(0, 1), dist(2, 3)), max(dist(3, 0), dist(1, 2))
    if h0 == 0:
        return None
    ar = aspect(p, W / 2.0, H / 2.0)
    if ar > w0 / h0:
        rw, rh = math.trunc(ar * h0), math.trunc(h0)
    else:
        rw, rh = math.trunc(w0), math.trunc(w0 / ar)
    if rw < 1 or rh < 1:
        return None
    u = (np.arange(rw, dtype=np.float64) / rw)[None, :]
    v = (np.arange(rh, dtype=np.float64) / rh)[:, None]
    den = g * u + (h * v + 1)
    x = (a * u + (b * v + c)) / den
    y = (d * u + (e * v + f)) / den
    ix, iy = np.trunc(x), np.trunc(y)
    inside = (ix >= 0) & (iy >= 0) & (ix < W) & (iy < H)
    fx, fy = x - ix, y - iy
    fx = np.where(fx < 0, fx + 1, fx)
    fy = np.where(fy < 0, fy + 1, fy)
    ixc = np.clip(ix, 0, W - 1).astype(np.int64)
    iyc = np.clip(iy, 0, H - 1).astype(np.int64)
    right = ixc + 1 < W
    below = iyc + 1 < H
    ixr = np.minimum(ixc + 1, W - 1)
    iyb = np.minimum(iyc + 1, H - 1)
    out = np.zeros((rh, rw, ch), dtype=np.uint8)
    src = img.astype(np.float64)
    for k in range(ch):
        s = src[:, :, k]
        p00 = s[iyc, ixc]
        p10 = np.where(right, s[iyc, ixr], 0.0)
        p01 = np.where(below, s[iyb, ixc], 0.0)
        p11 = np.where(right & below, s[iyb, ixr], 0.0)
        val = (1 - fy) * ((1 - fx) * p00 + fx * p10) + fy * ((1 - fx) * p01 + fx * p11)
        out[:, :, k] = np.where(inside, np.trunc(val), 0).astype(np.uint8)
    return out


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "--batch":
        sys.exit(__doc__)
    with open(sys.argv[2]) as jobs:
        for line in jobs:
            parts = line.split()
            if not parts:
                continue
            corners = [float(t) for t in parts[2:10]]
            p = [(corners[i], corners[i + 1]) for i in range(0, 8, 2)]
            out = crop(read_raw(parts[0]), p)
            if out is None:
                out = np.zeros((0, 0, 1), dtype=np.uint8)
            write_raw(parts[1], out)


if __name__ == "__main__":
    main()
