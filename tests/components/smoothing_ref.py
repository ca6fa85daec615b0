#!/usr/bin/env python3
"""OpenCV's side of the smoothing tests (python3-opencv), as the effect engine's methods 3 to 7
are described: the image's edges repeated outward.

  smoothing_ref.py IN METHOD STRENGTH OUT   IN and OUT are PPM (B, G, R as OpenCV holds them) or PGM
"""
import sys

import cv2


def odd(v):
    return v if v & 1 else v + 1


def main(src_path, method, strength, out_path):
    src = cv2.imread(src_path, cv2.IMREAD_UNCHANGED)
    s = strength
    if method == 3:
        if src.ndim == 3:
            dst = cv2.fastNlMeansDenoisingColored(src, None, float(s), float(s), 7, 21)
        else:
            dst = cv2.fastNlMeansDenoising(src, None, float(s), 7, 21)
    elif method == 4:
        dst = cv2.blur(src, (s, s), borderType=cv2.BORDER_REPLICATE)
    elif method == 5:
        dst = cv2.GaussianBlur(src, (odd(s), odd(s)), 0, 0, borderType=cv2.BORDER_REPLICATE)
    elif method == 6:
        dst = cv2.medianBlur(src, odd(s))
    elif method == 7:
        dst = cv2.bilateralFilter(src, 5, 10.0 * s, 10.0 * s)
    else:
        raise SystemExit("unknown method %d" % method)
    cv2.imwrite(out_path, dst)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
