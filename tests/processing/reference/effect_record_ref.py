#!/usr/bin/env python3
"""An independent writer of the effect description record, written from its layout with struct.

Usage: effect_record_ref.py OUTPUT [SELECTION_HEX [CURVE_TEXT]]

Writes the record of a default description (rotation filter 1, resize filter 9, the global
defaults), with the FFT selection bytes and the curve text given, to OUTPUT.
"""
import struct
import sys


def record(selection=b"", curve=b""):
    out = bytearray()
    w = lambda fmt, *v: out.extend(struct.pack("<" + fmt, *v))
    w("i", 11300)
    w("i", 7)
    out.extend(b"IEPREVS")
    w("iB", 1, 1)                       # Operation peContrast, Enabled
    w("ii", -1, -1)                     # DialogWidth, DialogHeight
    w("dd", 100.0, 100.0)               # Resize_Width, Resize_Height
    w("BB", 1, 1)                       # Resize_MaintainAR, Resize_ByPercent
    w("ii", -1, -1)                     # DialogLeft, DialogTop
    w("i", 9)                           # Resize_QualityFilter
    w("iiii", 3, 3, 3, 0)               # Shadow radius, offset, position, colour
    w("11i", *([0] * 11))               # contrast, HSV, HSL, RGB
    w("9i", 0, 0, 0, 0, 1, 0, 0, 0, 0)  # user filter values
    w("i", 0)                           # divisor
    out.extend(bytes([0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255]))  # thresholds, b g r
    w("5B", 0, 1, 0, 0, 0)              # AutoEqualize, Gray, Blue, Green, Red
    w("4i", 0, 0, 150, 150)             # bump map rectangle
    out.extend(bytes([255, 255, 255]))  # bump map colour
    w("iB", 0, 1)                       # BumpMap_Src, BumpMap_Auto
    w("4i", 0, 0, 150, 150)             # lens rectangle
    w("dB", 1.7, 1)                     # Lens_Ref, Lens_Auto
    w("5i", 0, 0, 0, 0, 0)              # OtherEffect_Method, EfValue1..3, EfColor
    w("ii", 0, 1)                       # Morph_Filter, Morph_WinSize
    w("dBiiiBB", 0.0, 0, 1, 0xFFFFFF, 1, 0, 0)  # rotation, crop flag, algorithm, colour, antialias, flips
    w("dBBB", 1.0, 1, 1, 1)             # gamma
    w("iiB", 10, 4, 0)                  # sharpen
    w("ii", 0, 3)                       # smoothing
    w("4iB", -1, -1, -1, -1, 1)         # FFT rectangle, grey scale
    w("i", len(selection))
    out.extend(selection)
    w("4i", 0, 20, 25, 5)               # auto-enhance
    w("di", 0.35, 80)
    w("5i", 0, 0, 0, 0, 0xFFFFFF)       # crop margins and colour
    w("i", len(curve))
    out.extend(curve)
    w("i", 0)                           # curve channel
    w("5B", 0, 128, 255, 0, 255)        # levels
    w("d", 0.02)                        # pixelize
    w("3i", 0, 0, 99)                   # other colour method, colorize hue, saturation
    w("d", 0.99)                        # colorize luminosity
    w("i", 42)
    return bytes(out)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    selection = bytes.fromhex(argv[2]) if len(argv) > 2 else b""
    curve = argv[3].encode("latin-1") if len(argv) > 3 else b""
    with open(argv[1], "wb") as f:
        f.write(record(selection, curve))
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
