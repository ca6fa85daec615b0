#!/usr/bin/env python3
"""Independent references of the colour and tone tests, written from the formulas with numpy
(and colorsys for HSL).

Usage: tone_ref.py --batch JOBS   (one job per line: OPERATION INPUT OUTPUT [ARGS...])

INPUT and OUTPUT are raw images: three little-endian int32 (width, height, channels), then the
samples row by row, top row first, colour samples in the order b, g, r.

Operations (rounding to nearest is halves to even, as numpy's):
  contrast IN OUT AR AG AB VV   T[i] = clip(round(A + (i - A) f)), f = 1 + VV/10 or 1 - sqrt(-VV)/10
  gamma    IN OUT G             T[i] = clip(round((i / 255) ^ (1 / G) * 255))
  levels   IN OUT S M H OS OH   input levels with the midtone exponent, then output levels
  abcs     IN OUT B C S         brightness, contrast (pivot 170) and saturation tables
  hsl      IN OUT DH DS DL      colorsys HLS shift (saturation kept for greys when DH is 0)
  sat      IN OUT F             L + F (c - L) with L = 0.3 r + 0.59 g + 0.11 b
  tint     IN OUT A             YIQ-like rotation by A degrees (pi as 3.14159)
  autoeq   IN OUT RW GW BW      grey-histogram equalisation decided by the 3x3 mean
  gain     IN OUT               per-channel stretch of the occupied range
"""
import colorsys
import math
import sys

import numpy as np
from raw_batch import read_raw, run_batch, write_raw


def lut(img, tables):
    out = img.copy()
    for c in range(3):  # b, g, r
        out[:, :, c] = tables[c][img[:, :, c]]
    return out


def clip8(v):
    return np.clip(v, 0, 255).astype(np.uint8)


def contrast(img, ar, ag, ab, vv):
    f = 1 + vv / 10 if vv >= 0 else 1 - math.sqrt(-vv) / 10
    i = np.arange(256, dtype=np.float64)
    return lut(img, [clip8(np.round(a + (i - a) * f)) for a in (ab, ag, ar)])


def gamma(img, g):
    i = np.arange(256, dtype=np.float64)
    t = clip8(np.round((i / 255) ** (1 / g) * 255))
    return lut(img, [t, t, t])


def levels(img, s, m, h, os_, oh):
    mm, g = m / 255, 1.0
    if m < 128:
        mm = 2 * mm
        g = min((1 - mm) * 9 + 1, 9.99)
    elif m > 128:
        mm = 2 * mm - 1
        g = max(1 - mm, 0.01)
    e = 1 / g
    t = (np.arange(256, dtype=np.float64) - s) / (h - s) * 255
    if m != 128:
        t = (np.maximum(t, 0) / 255) ** e * 255
    t = clip8(np.round(t / 255 * (oh - os_) + os_))
    return lut(img, [t, t, t])


def abcs(img, b, c, s):
    bb = math.trunc((b / 100 + 1) * 256)
    ss = math.trunc((s / 100 + 1) * 256)
    k = 99 if c == 100 else c
    f = 1 / math.cos(k * math.pi / 200) if k > 0 else math.cos(k * 0.015708)
    i = np.arange(256)
    t1 = clip8(np.round((i - 170) * f + 170))
    j = np.clip(np.trunc((i * bb + 256 - bb) / 256).astype(np.int64), 0, 255)
    t2 = t1[j]
    S = ((np.arange(256) + 1) * ss) >> 8
    sums = np.arange(768)
    X = sums // 3 - S[sums // 3]
    p = img.astype(np.int64)
    base = X[p.sum(axis=2)]
    out = np.empty_like(img)
    for ch in range(3):
        out[:, :, ch] = t2[np.clip(base + S[p[:, :, ch]], 0, 255)]
    return out


def hsl(img, dh, ds, dl):
    out = img.copy()
    for y in range(img.shape[0]):
        for x in range(img.shape[1]):
            b, g, r = (int(v) for v in img[y, x])
            h, l, s = colorsys.rgb_to_hls(r / 255, g / 255, b / 255)
            shift = 0 if (r == g == b and dh == 0) else ds / 100
            h = (h + dh / 360) % 1.0
            s = min(max(s + shift, 0), 1)
            l = min(max(l + dl / 100, 0), 1)
            rr, gg, bb = colorsys.hls_to_rgb(h, l, s)
            out[y, x] = [round(bb * 255), round(gg * 255), round(rr * 255)]
    return out


def sat(img, f):
    p = img.astype(np.float64)
    b, g, r = p[:, :, 0], p[:, :, 1], p[:, :, 2]
    L = 0.3 * r + 0.59 * g + 0.11 * b
    out = np.empty_like(img)
    out[:, :, 2] = clip8(np.round((0.7 * r - 0.59 * g - 0.11 * b) * f + L))
    out[:, :, 1] = clip8(np.round((-0.3 * r + 0.41 * g - 0.11 * b) * f + L))
    out[:, :, 0] = clip8(np.round((-0.3 * r - 0.59 * g + 0.89 * b) * f + L))
    return out


def tint(img, a):
    ang = a * 3.14159 / 180
    C, S = math.cos(ang) * 256, math.sin(ang) * 256
    p = img.astype(np.float64)
    b, g, r = p[:, :, 0], p[:, :, 1], p[:, :, 2]
    I = np.round((70 * r - 59 * g - 11 * b) / 100)
    Q = np.round((-30 * r - 59 * g + 89 * b) / 100)
    Y = np.round((30 * r + 59 * g + 11 * b) / 100)
    Q2 = np.round((Q * C - I * S) / 256)
    I2 = np.round((Q * S + I * C) / 256)
    G2 = np.round((-51 * I2 - 19 * Q2) / 100)
    out = np.empty_like(img)
    out[:, :, 2] = clip8(I2 + Y)
    out[:, :, 1] = clip8(G2 + Y)
    out[:, :, 0] = clip8(Q2 + Y)
    return out


def autoeq(img, rw, gw, bw):
    rw, gw, bw = int(rw), int(gw), int(bw)
    h, w, _ = img.shape
    p = img.astype(np.int64)
    grey = np.minimum((p[:, :, 2] * rw + p[:, :, 1] * gw + p[:, :, 0] * bw) // 100, 255)
    hist = np.bincount(grey.ravel(), minlength=256)
    avg = w * h / 256
    low, high = np.zeros(256, np.int64), np.zeros(256, np.int64)
    r, acc = 0, 0.0
    for i in range(256):
        low[i] = min(r, 255)
        acc += hist[i]
        while acc > avg:
            acc -= avg
            r += 1
        high[i] = min(r, 255)
    pad = np.pad(p, ((1, 1), (1, 1), (0, 0)), mode="edge")
    mean = sum(pad[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)) // 9
    nl = np.minimum((mean[:, :, 2] * rw + mean[:, :, 1] * gw + mean[:, :, 0] * bw) // 100, 255)
    lo, hi = low[grey], high[grey]
    out = mean.copy()
    use_low = (lo == hi) | (nl < lo)
    use_high = ~use_low & (nl > hi)
    out[use_low] = low[p[use_low]]
    out[use_high] = high[p[use_high]]
    return out.astype(np.uint8)


def gain(img):
    p = img.astype(np.int64)
    out = img.copy()
    for c in range(3):
        lo, hi = p[:, :, c].min(), p[:, :, c].max()
        if hi > lo:
            out[:, :, c] = np.clip(np.trunc((p[:, :, c] - lo) * (255 / (hi - lo))), 0, 255)
    return out


OPS = {"contrast": contrast, "gamma": gamma, "levels": levels, "abcs": abcs, "hsl": hsl, "sat": sat,
       "tint": tint, "autoeq": autoeq, "gain": gain}


def job(op, src, dst, args):
    write_raw(dst, OPS[op](read_raw(src), *(float(a) for a in args)))


def main(argv):
    return run_batch(argv, __doc__, job)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
