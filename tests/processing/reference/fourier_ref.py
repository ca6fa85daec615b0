#!/usr/bin/env python3
"""Independent reference of the Fourier transform image tests, with numpy.

Usage: fourier_ref.py INPUT OUTPUT

INPUT is a raw image (see raw_batch.py) with 3 channels and equal sides. OUTPUT receives, for the
red, green and blue channels in this order, the centred unitary spectrum: each channel divided by
its largest value (at least 1), multiplied by (-1)^(x+y), numpy.fft.fft2 with norm="ortho"; every
row as its real parts then its imaginary parts, float32 little-endian.
"""
import sys

import numpy as np
from raw_batch import read_raw


def main(argv):
    if len(argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    img = read_raw(argv[1]).astype(np.float64)
    n = img.shape[0]
    y, x = np.mgrid[0:n, 0:n]
    sign = np.where((x + y) % 2 == 1, -1.0, 1.0)
    out = []
    for ch in (2, 1, 0):
        c = img[:, :, ch]
        c = c / max(1.0, c.max())
        f = np.fft.fft2(c * sign, norm="ortho")
        out.append(np.concatenate([f.real, f.imag], axis=1).astype("<f4"))
    with open(argv[2], "wb") as fh:
        for o in out:
            fh.write(o.tobytes())
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
