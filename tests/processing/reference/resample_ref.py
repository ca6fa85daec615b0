#!/usr/bin/env python3
"""Independent reference of the kernel resampler, for the tests.

Usage:
  resample_ref.py FILTER IN OUT SRC_W SRC_H DST_W DST_H CHANNELS SAMPLE_BYTES TWIN [...]

Any number of such groups of ten arguments may follow each other; each is one job.

IN holds SRC_H rows of SRC_W pixels of CHANNELS samples (SAMPLE_BYTES = 1 or 2, little endian),
without padding; OUT receives DST_H rows of DST_W pixels in the same layout. TWIN = 1 selects the
rules of the single-channel twins (a zero weight sum gives the sum shifted right by 8 in both
passes); TWIN = 0 those of the 24-bit resampler (a zero sum counts as 256 across, and gives the
shifted sum down).

Weights: corner-to-corner scale (dst - 1) / (src - 1) (dst / src when either is 1); centre
i / scale; the kernel widened by 1 / scale when shrinking; weight Round(k * 256 [* scale]) with
halves to even, in extended precision; zero weights dropped; positions mirrored at the edges
(-j below 0, 2 * len - j - 1 past the end) and clamped; a destination index with no weight left
takes its nearest source pixel at weight 256. Each result is the weighted sum divided by the
weight sum, truncated toward zero, and clamped to the sample range.
"""
import math
import sys

import numpy as np

LD = np.longdouble


def k_triangle(x):
    t = abs(x)
    return 1 - t if t < 1 else 0.0


def k_hermite(x):
    t = LD(abs(x))
    if t >= 1:
        return 0.0
    return float((LD(2) * t - LD(3)) * (t * t) + LD(1))


def k_bell(x):
    t = LD(abs(x))
    if t < LD(0.5):
        return float(LD(0.75) - t * t)
    if t < LD(1.5):
        s = t - LD(1.5)
        return float(LD(0.5) * (s * s))
    return 0.0


def k_bspline(x):
    t = LD(abs(x))
    if t < 1:
        return float(LD(0.5) * (t * t * t) - t * t + LD(2) / LD(3))
    if t < 2:
        s = LD(2) - t
        return float(s * s * s / LD(6))
    return 0.0


def sinc(u):
    if u == 0:
        return 1.0
    pu = math.pi * u
    return math.sin(pu) / pu


def k_lanczos3(x):
    t = abs(x)
    return sinc(t) * sinc(t / 3) if t < 3 else 0.0


def k_mitchell(x):
    t = LD(abs(x))
    tt = t * t
    if t < 1:
        return float((LD(7) * t * tt - LD(12) * tt + LD(16) / LD(3)) / LD(6))
    if t < 2:
        return float((-(LD(7) / LD(3)) * t * tt + LD(12) * tt - LD(20) * t + LD(32) / LD(3)) / LD(6))
    return 0.0


def k_nearest(x):
    return 1.0 if -0.5 < x <= 0.5 else 0.0


def k_linear(x):
    if -1 <= x < 0:
        return 1 + x
    if 0 <= x < 1:
        return 1 - x
    return 0.0


KERNELS = {
    "triangle": (k_triangle, 1.0),
    "hermite": (k_hermite, 1.0),
    "bell": (k_bell, 1.5),
    "bspline": (k_bspline, 2.0),
    "lanczos3": (k_lanczos3, 3.0),
    "mitchell": (k_mitchell, 2.0),
    "nearest": (k_nearest, 1.0),
    "linear": (k_linear, 1.0),
}


def contributors(src, dst, kernel, support):
    """Per destination index: a list of (source index, weight)."""
    if src != 1 and dst != 1:
        scale = LD(dst - 1) / LD(src - 1)
    else:
        scale = LD(dst) / LD(src)
    table = []
    for i in range(dst):
        center = LD(i) / scale
        if scale >= 1:
            width = LD(support)
        else:
            fscale = LD(1) / scale
            width = LD(support) / scale
        entries = []
        for j in range(int(np.floor(center - width)), int(np.ceil(center + width)) + 1):
            d = center - LD(j)
            if scale >= 1:
                w = int(np.rint(LD(kernel(float(d))) * LD(256)))
            else:
                w = int(np.rint(LD(kernel(float(d / fscale))) * LD(256) / fscale))
            if w == 0:
                continue
            n = -j if j < 0 else (2 * src - j - 1 if j >= src else j)
            entries.append((min(max(n, 0), src - 1), w))
        if not entries:
            entries = [(min(max(int(np.rint(center)), 0), src - 1), 256)]
        table.append(entries)
    return table


def dense(table):
    taps = max(len(e) for e in table)
    idx = np.zeros((len(table), taps), dtype=np.intp)
    wts = np.zeros((len(table), taps), dtype=np.int32)
    for i, entries in enumerate(table):
        for t, (n, w) in enumerate(entries):
            idx[i, t] = n
            wts[i, t] = w
    return idx, wts


def divide(sums, wsum, zero_as_256, maxv):
    """sums: (..., n, C) int32; wsum: (n,) along the second-to-last axis. Returns int32."""
    w = wsum.astype(np.int32).reshape((1,) * (sums.ndim - 2) + (-1, 1))
    safe = np.where(w == 0, 256, w)
    if (w < 0).any():
        s64 = sums.astype(np.int64)
        q = np.where((s64 >= 0) == (safe > 0), np.abs(s64) // np.abs(safe), -(np.abs(s64) // np.abs(safe)))
    else:
        # Truncation toward zero; a negative quotient clamps to 0 anyway.
        q = np.maximum(sums, 0) // safe
    if not zero_as_256 and (w == 0).any():
        shifted = (sums.astype(np.int64) & 0xFFFFFFFF) >> 8
        q = np.where(w == 0, shifted, q)
    return np.clip(q, 0, maxv).astype(np.int32)


def resample(img, dst_w, dst_h, kernel, support, twin, maxv):
    src_h, src_w, channels = img.shape
    # Across: columns first, so that each tap gathers whole contiguous rows.
    cols = np.ascontiguousarray(img.transpose(1, 0, 2))
    idx, wts = dense(contributors(src_w, dst_w, kernel, support))
    # Sums stay within 32 bits: samples below 2^16 times weights whose magnitudes add up to a
    # few hundred.
    acc = np.zeros((dst_w, src_h, channels), dtype=np.int32)
    for t in range(idx.shape[1]):
        acc += cols[idx[:, t]].astype(np.int32) * wts[:, t][:, None, None]
    work = divide(acc.transpose(1, 0, 2), wts.sum(axis=1), not twin, maxv)
    # Down.
    idx, wts = dense(contributors(src_h, dst_h, kernel, support))
    acc = np.zeros((dst_h, dst_w, channels), dtype=np.int32)
    for t in range(idx.shape[1]):
        acc += work[idx[:, t]] * wts[:, t][:, None, None]
    return divide(acc.transpose(1, 0, 2), wts.sum(axis=1), False, maxv).transpose(1, 0, 2)


def main(argv):
    args = argv[1:]
    if not args or len(args) % 10 != 0:
        sys.stderr.write(__doc__)
        return 2
    for job in range(0, len(args), 10):
        name, src_path, out_path = args[job:job + 3]
        src_w, src_h, dst_w, dst_h, channels, sample_bytes, twin = (int(a) for a in args[job + 3:job + 10])
        kernel, support = KERNELS[name]
        dtype = np.uint8 if sample_bytes == 1 else np.dtype("<u2")
        img = np.fromfile(src_path, dtype=dtype).reshape(src_h, src_w, channels)
        out = resample(img, dst_w, dst_h, kernel, support, twin == 1, 255 if sample_bytes == 1 else 65535)
        out.astype(dtype).tofile(out_path)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
