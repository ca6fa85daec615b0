#!/usr/bin/env python3
"""Independent comparison figures for the comparison tests, with NumPy.

compare_ref.py W H FIRST SECOND
    FIRST, SECOND: raw ie24RGB rows (b, g, r), no padding, top row first. Prints, for blue, green
    and red in turn, one line "MAE MSE RMSE PSNR PAE" of the differences second - first (PSNR 0
    for an MSE of 0), then one line with the grey similarity 1 - sum(|g1 - g2| / 255) / (W H),
    grey = (21 r + 71 g + 8 b) // 100.
"""
import sys

import numpy as np


def main():
    w, h, first, second = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4]
    a = np.fromfile(first, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    b = np.fromfile(second, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    d = b - a
    for c in range(3):
        dc = d[:, :, c]
        mse = float(np.mean(dc * dc))
        psnr = 0.0 if mse == 0 else 20 * np.log10(255 / np.sqrt(mse))
        print("%.17g %.17g %.17g %.17g %d" % (np.mean(np.abs(dc)), mse, np.sqrt(mse), psnr, np.max(np.abs(dc))))
    grey = lambda x: (21 * x[:, :, 2] + 71 * x[:, :, 1] + 8 * x[:, :, 0]) // 100
    print("%.17g" % (1 - np.sum(np.abs(grey(a) - grey(b)) / 255.0) / (w * h)))


main()
