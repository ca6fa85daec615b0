#!/usr/bin/env python3
"""OpenCV's side of the smoothing tests (python3-opencv), as the effect engine's methods 3 to 7
are described: the image's edges repeated outward.

  smoothing_ref.py IN METHOD STRENGTH OUT [IN METHOD STRENGTH OUT ...]

Each group of four is one smoothing (one run serves many: loading OpenCV takes most of its time).

IN and OUT are PPM (B, G, R as OpenCV holds them) or PGM of bytes, or images of 16-bit words
(".w16") or floats from 0 to 1 (".f32"): three little-endian 32-bit integers (width, height,
samples a pixel), then the samples, little-endian, row after row. Words and floats are smoothed at
their own depth, with the strengths that are levels (the denoising's filter strength, the bilateral
filter's colour sigma) in levels of a byte; only the methods OpenCV runs at that depth are here.
"""
import sys

import cv2
import numpy as np


def odd(v):
    return v if v & 1 else v + 1


def read_deep(path):
    width, height, channels = (int(v) for v in np.fromfile(path, dtype="<i4", count=3))
    kind = "<u2" if path.endswith(".w16") else "<f4"
    samples = np.fromfile(path, dtype=kind, offset=12, count=width * height * channels)
    shape = (height, width, channels) if channels > 1 else (height, width)
    return samples.reshape(shape).astype(np.uint16 if kind == "<u2" else np.float32)


def write_deep(path, img):
    height, width = img.shape[:2]
    channels = img.shape[2] if img.ndim == 3 else 1
    with open(path, "wb") as f:
        np.array([width, height, channels], dtype="<i4").tofile(f)
        img.astype("<u2" if img.dtype == np.uint16 else "<f4").tofile(f)


def smooth_bytes(src, method, s):
    if method == 3:
        if src.ndim == 3:
            return cv2.fastNlMeansDenoisingColored(src, None, float(s), float(s), 7, 21)
        return cv2.fastNlMeansDenoising(src, None, float(s), 7, 21)
    if method == 4:
        return cv2.blur(src, (s, s), borderType=cv2.BORDER_REPLICATE)
    if method == 5:
        return cv2.GaussianBlur(src, (odd(s), odd(s)), 0, 0, borderType=cv2.BORDER_REPLICATE)
    if method == 6:
        return cv2.medianBlur(src, odd(s))
    if method == 7:
        return cv2.bilateralFilter(src, 5, 10.0 * s, 10.0 * s)
    raise SystemExit("unknown method %d" % method)


def smooth_deep(src, method, s):
    words = src.dtype == np.uint16
    byte_level = 257.0 if words else 1.0 / 255.0
    if method == 3 and words:
        return cv2.fastNlMeansDenoising(src, h=[s * 257.0], templateWindowSize=7, searchWindowSize=21,
                                        normType=cv2.NORM_L1)
    if method == 6 and odd(s) <= 5:
        return cv2.medianBlur(src, odd(s))
    if method in (4, 5):
        return smooth_bytes(src, method, s)
    if method == 7:
        # OpenCV's bilateral filter takes floats, not words.
        out = cv2.bilateralFilter(src.astype(np.float32), 5, 10.0 * s * byte_level, 10.0 * s)
        return np.clip(np.rint(out), 0, 65535).astype(np.uint16) if words else out
    raise SystemExit("method %d is not OpenCV's own at this depth" % method)


def main(src_path, method, strength, out_path):
    if src_path.endswith((".w16", ".f32")):
        write_deep(out_path, smooth_deep(read_deep(src_path), method, strength))
    else:
        cv2.imwrite(out_path, smooth_bytes(cv2.imread(src_path, cv2.IMREAD_UNCHANGED), method, strength))


if __name__ == "__main__":
    args = sys.argv[1:]
    if not args or len(args) % 4:
        raise SystemExit(__doc__)
    for at in range(0, len(args), 4):
        main(args[at], int(args[at + 1]), int(args[at + 2]), args[at + 3])
