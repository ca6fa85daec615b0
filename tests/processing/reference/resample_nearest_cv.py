#!/usr/bin/env python3
"""OpenCV's nearest-neighbour resize of a raw image, for the tests.

Usage: resample_nearest_cv.py IN OUT SRC_W SRC_H DST_W DST_H CHANNELS [...]

Any number of such groups of seven arguments may follow each other; each is one job.

IN holds SRC_H rows of SRC_W pixels of CHANNELS bytes, without padding; OUT receives
cv2.resize(..., (DST_W, DST_H), interpolation=cv2.INTER_NEAREST) in the same layout.
"""
import sys

import cv2
import numpy as np


def main(argv):
    args = argv[1:]
    if not args or len(args) % 7 != 0:
        sys.stderr.write(__doc__)
        return 2
    for job in range(0, len(args), 7):
        src_w, src_h, dst_w, dst_h, channels = (int(a) for a in args[job + 2:job + 7])
        img = np.fromfile(args[job], dtype=np.uint8).reshape(src_h, src_w, channels)
        out = cv2.resize(img, (dst_w, dst_h), interpolation=cv2.INTER_NEAREST)
        out.reshape(dst_h, dst_w, channels).tofile(args[job + 1])
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
