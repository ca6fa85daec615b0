#!/usr/bin/env python3
"""Independent references of the automatic enhancement tests, written from the formulas in numpy,
scipy and Pillow.

Usage: enhance_ref.py --batch JOBS   (one job per line: OPERATION INPUT OUTPUT [ARGS...])

INPUT and OUTPUT are raw images: three little-endian int32 (width, height, channels), then the
samples row by row, top row first (colour samples in the order b, g, r). Float outputs ("gauss")
carry float32 samples after the same header.

Operations:
  ace     IN OUT SUB SLOPE CUT NEIGH      colour equalisation of a reduced copy, mapped back
  retinex IN OUT COUNT CURVE VAR HIGH LUM multi-scale retinex (Young-van Vliet blurs, float64)
  gauss   IN OUT SIGMA                    scipy.ndimage.gaussian_filter of a grey image, float32
  ycbcr   IN OUT                          Pillow's YCbCr of a colour image (Y, Cb, Cr)
  jfif    IN OUT                          the JFIF YCbCr formulas, each value cut toward zero
"""
import math
import struct
import sys

import numpy as np
from PIL import Image
from raw_batch import read_raw, run_batch, write_raw
from scipy import ndimage


def write_floats(path, img):
    h, w = img.shape
    with open(path, "wb") as f:
        f.write(struct.pack("<iii", w, h, 1))
        f.write(np.ascontiguousarray(img, dtype=np.float32).tobytes())


def byte(v):
    return np.clip(v, 0, 255).astype(np.uint8)


# ---- colour equalisation ----

def ace(img, sub, slope, cut, neigh):
    H, W, _ = img.shape
    k = math.tan(slope * math.pi / 180)
    lim = k * 255 * cut / 100
    f = int(W / sub) or 1
    w, h = W // f, max(1, H // f)
    mx = [min(W - 1, int(x * (W / w))) for x in range(w)]
    my = [min(H - 1, int(y * (H / h))) for y in range(h)]
    O = img[np.ix_(my, mx)].astype(np.int64).reshape(-1, 3)
    n = w * h
    ys, xs = np.divmod(np.arange(n), w)
    dyy, dxx = np.meshgrid(np.arange(h), np.arange(w), indexing="ij")
    D = np.sqrt(dxx * dxx + dyy * dyy).astype(np.float32)
    D[0, 0] = 1000000.0
    D = D.astype(np.float64)
    R = np.zeros((n, 3), np.float32)
    for p in range(n):
        d = D[np.abs(ys[p] - ys), np.abs(xs[p] - xs)]
        for c in range(3):
            r = np.fmin(np.fmax(k * (float(O[p, c]) - O[:, c]), -lim), lim)
            m = np.max(np.abs(r))
            s = np.cumsum(r / d)[-1]
            nn = np.cumsum(m / d)[-1]
            R[p, c] = np.float32(s / (nn if nn != 0 else 1))
    lo, hi = R.min(axis=0).astype(np.float64), R.max(axis=0).astype(np.float64)
    flat = hi == lo
    scale = np.where(flat, 255.0, 255.0 / np.where(flat, 1, hi - lo))
    Q = byte(np.rint((R.astype(np.float64) - lo) * scale)).astype(np.int64)
    out = img.copy()
    ratio = W / w
    for y in range(H):
        sy = int(y / ratio)
        r0, r1 = max(0, sy - 1), min(h - 1, sy + 1)
        for x in range(W):
            sx = int(x / ratio)
            c0, c1 = max(0, sx - neigh), min(w - 1, sx + neigh)
            idx = [yy * w + xx for yy in range(r0, r1 + 1) for xx in range(c0, c1 + 1)]
            for c in range(3):
                if flat[c]:
                    continue
                v = int(img[y, x, c])
                above, below = (255, 255), (0, 0)
                da = db = None
                for j in idx:
                    o = int(O[j, c])
                    if o >= v and (da is None or o - v < da):
                        da, above = o - v, (o, int(Q[j, c]))
                    if o <= v and (db is None or v - o < db):
                        db, below = v - o, (o, int(Q[j, c]))
                t = (v - below[0]) * (above[1] - below[1]) / max(1, above[0] - below[0]) + below[1]
                out[y, x, c] = byte(np.rint(t))
    return out


# ---- multi-scale retinex ----

def scales(count, curve, high):
    s = [0.0] * (count + 1)
    s[0], s[1] = high / 2, float(high)
    if count > 2 and curve in (0, 1, 2):
        for i in range(count):
            t = i / count
            s[i] = [2 + (high - 2) ** t, high - (high - 2) ** t, high / count * i + 2][curve]
    return s


def yvv(sigma):
    if sigma >= 2.5:
        q = 0.98711 * sigma - 0.96330
    elif sigma >= 0.5:
        q = 3.97156 - 4.14554 * math.sqrt(1 - 0.26891 * sigma)
    else:
        q = 0.1147705
    b0 = 1.57825 + 2.44413 * q + 1.4281 * q ** 2 + 0.422205 * q ** 3
    b1 = np.float32((2.44413 * q + 2.85619 * q ** 2 + 1.26661 * q ** 3) / b0)
    b2 = np.float32(-(1.4281 * q ** 2 + 1.26661 * q ** 3) / b0)
    b3 = np.float32(0.422205 * q ** 3 / b0)
    B = np.float32(1) - (b1 + b2 + b3)
    return float(B), float(b1), float(b2), float(b3)


def reflect(i, n):
    m = np.mod(i, 2 * n)
    return np.where(m < n, m, 2 * n - 1 - m)


def iir_lines(X, coefs):
    """Each row of X: mirrored (at least three values a side), forward and backward from zero."""
    B, b1, b2, b3 = coefs
    n = X.shape[1]
    e = max(n, 3)
    s = X[:, reflect(np.arange(-e, n + e), n)]
    t = s.shape[1]
    w = np.zeros((X.shape[0], t + 6))
    for k in range(t):
        w[:, k + 3] = B * s[:, k] + b1 * w[:, k + 2] + b2 * w[:, k + 1] + b3 * w[:, k]
    y = np.zeros_like(w)
    for k in range(t - 1, -1, -1):
        y[:, k + 3] = B * w[:, k + 3] + b1 * y[:, k + 4] + b2 * y[:, k + 5] + b3 * y[:, k + 6]
    return y[:, 3 + e:3 + e + n]


def blur(P, coefs):
    return iir_lines(iir_lines(P, coefs).T, coefs).T


def ycbcr_trunc(img):
    b, g, r = (img[:, :, i].astype(np.float64) for i in range(3))
    Y = np.clip(np.trunc(0.299 * r + 0.587 * g + 0.114 * b), 0, 255)
    Cb = np.clip(np.trunc(-0.16874 * r - 0.33126 * g + 0.5 * b + 128), 0, 255)
    Cr = np.clip(np.trunc(0.5 * r - 0.41869 * g - 0.08131 * b + 128), 0, 255)
    return Y, Cb, Cr


def retinex(img, count, curve, var, high, lum):
    sig = scales(count, curve, high)
    if lum:
        Y, Cb, Cr = ycbcr_trunc(img)
        planes = [Y + 1]
    else:
        planes = [img[:, :, c].astype(np.float64) + 1 for c in range(3)]
    acc = [np.zeros_like(planes[0]) for _ in planes]
    for i in range(count):
        co = yvv(sig[i])
        for c, p in enumerate(planes):
            bl = blur(p, co)
            acc[c] += (np.log(p) - np.log(np.where(bl > 0, bl, 5e-324))) / count
    if lum:
        acc[0] *= math.log(128)
    else:
        S = np.log(sum(planes))
        acc = [a * (np.log(128 * p) - S) for a, p in zip(acc, planes)]
    allv = np.concatenate([a.ravel() for a in acc])
    mean = allv.mean()
    sd = math.sqrt(max(0.0, (allv * allv).mean() - mean * mean))
    var = float(np.float32(var))
    lo, hi = mean - var * sd, mean + var * sd
    rng = hi - lo if hi != lo else 1
    outs = [byte(np.trunc(np.clip((a - lo) * 255 / rng, -1, 256))) for a in acc]
    if not lum:
        return np.dstack(outs)
    y = outs[0].astype(np.float64)
    cb, cr = Cb - 128, Cr - 128
    r = byte(np.trunc(np.clip(y + 1.402 * cr, -1, 256)))
    g = byte(np.trunc(np.clip(y - 0.34414 * cb - 0.71414 * cr, -1, 256)))
    b = byte(np.trunc(np.clip(y + 1.772 * cb, -1, 256)))
    return np.dstack([b, g, r])


def job(op, src, dst, args):
    img = read_raw(src)
    if op == "ace":
        write_raw(dst, ace(img, *[int(a) for a in args]))
    elif op == "retinex":
        count, curve, var, high, lum = int(args[0]), int(args[1]), float(args[2]), int(args[3]), args[4] == "1"
        write_raw(dst, retinex(img, count, curve, var, high, lum))
    elif op == "gauss":
        write_floats(dst, ndimage.gaussian_filter(img.astype(np.float64), float(args[0]), mode="reflect"))
    elif op == "ycbcr":
        rgb = np.ascontiguousarray(img[:, :, ::-1])
        write_raw(dst, np.asarray(Image.fromarray(rgb, "RGB").convert("YCbCr")))
    elif op == "jfif":
        write_raw(dst, byte(np.dstack(ycbcr_trunc(img))))
    else:
        raise SystemExit("unknown operation " + op)


if __name__ == "__main__":
    sys.exit(run_batch(sys.argv, __doc__, job))
