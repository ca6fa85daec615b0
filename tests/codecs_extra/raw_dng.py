"""Writes small camera RAW files in DNG form: a 64 x 48 Bayer mosaic (RGGB, 12-bit samples over a
black level of 64) with its colour matrix and white balance; optionally the first directory is
an uncompressed RGB preview of WxH with the mosaic in its sub-directory. A fourth field gives the
mosaic another size (WxH, even numbers), with the preview field left empty or not.

Usage: raw_dng.py OUT.dng:ORIENTATION[:WxH[:WxH]] [...]  (orientation 1..8 as TIFF numbers it)
"""
import sys

import numpy as np
import tifffile


def mosaic(size=''):
    rng = np.random.default_rng(5)
    if not size:
        w, h = 64, 48
        y, x = np.mgrid[0:h, 0:w]
        data = 200 + 30 * x + 40 * y + rng.integers(0, 300, (h, w))
        return np.minimum(data, 4000).astype(np.uint16)
    w, h = (int(v) for v in size.split('x'))
    y, x = np.mgrid[0:h, 0:w]
    data = 200 + (3 * x + 5 * y) % 3500 + rng.integers(0, 300, (h, w))
    return data.astype(np.uint16)


def preview(w, h):
    y, x = np.mgrid[0:h, 0:w]
    return np.stack([x * 255 // max(1, w - 1), y * 255 // max(1, h - 1), (x * 7 + y * 13) % 256],
                    axis=-1).astype(np.uint8)


def write(path, orientation, size, sensor=''):
    matrix = [3240, -1000, -500, -4000, 12000, 1500, -600, 1800, 6000]
    rationals = tuple(v for m in matrix for v in (m, 10000))
    names = [
        (271, 2, 0, 'Pixmora', True),
        (272, 2, 0, 'TestCam 1', True),
        (274, 3, 1, orientation, True),
        (50706, 1, 4, (1, 4, 0, 0), True),
        (50708, 2, 0, 'Pixmora TestCam', True),
    ]
    tags = [
        (33421, 3, 2, (2, 2), True),
        (33422, 1, 4, (0, 1, 1, 2), True),
        (50714, 4, 1, 64, True),
        (50717, 4, 1, 4095, True),
        (50721, 10, 9, rationals, True),
        (50728, 5, 3, (1, 2, 1, 1, 2, 3), True),
        (50778, 3, 1, 21, True),
    ]
    if not size:
        tifffile.imwrite(path, mosaic(sensor), photometric=32803, extratags=names + tags, subfiletype=0)
        return
    w, h = (int(v) for v in size.split('x'))
    with tifffile.TiffWriter(path) as tif:
        tif.write(preview(w, h), photometric='rgb', subfiletype=1, subifds=1, extratags=names)
        tif.write(mosaic(sensor), photometric=32803, subfiletype=0, extratags=tags)


for arg in sys.argv[1:]:
    parts = arg.split(':')
    write(parts[0], int(parts[1]), parts[2] if len(parts) > 2 else '', parts[3] if len(parts) > 3 else '')
