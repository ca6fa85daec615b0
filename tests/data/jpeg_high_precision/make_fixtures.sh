#!/bin/sh
# Makes the high-precision JPEG fixtures of this folder with dcmtk, independently of Pixmora:
# small native DICOM images (tests/codecs_extra/dicom_ref.py) compressed by dcmcjpeg, the JPEG
# datastream of each taken out as a .jpg, and dcmdjpeg's decoded samples of the same file written
# beside it as a 16-bit PGM or PPM (maxval 2^bits - 1, the samples as stored).
#   g12_extended     12-bit grey, extended process (dcmcjpeg +ee)
#   g12_progressive  12-bit grey, progressive process (dcmcjpeg +ep)
#   rgb12_extended   12-bit colour in YCbCr, extended process (dcmcjpeg +ee)
#   g16_lossless     16-bit grey, lossless process (dcmcjpeg +el)
#   rgb16_lossless   16-bit colour, lossless process (dcmcjpeg +el)
# Needs dcmtk, python3-pydicom and python3-numpy (scripts/setup.sh installs them).
set -e
here=$(cd "$(dirname "$0")" && pwd)
ref="$here/../../codecs_extra/dicom_ref.py"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
make_one() { # name kind dcmcjpeg-option
  /usr/bin/python3 "$ref" make "$2" "$tmp/$1_src.dcm"
  dcmcjpeg "$3" "$tmp/$1_src.dcm" "$tmp/$1.dcm"
  dcmdjpeg "$tmp/$1.dcm" "$tmp/$1_native.dcm"
  /usr/bin/python3 - "$tmp/$1.dcm" "$tmp/$1_native.dcm" "$here/$1" <<'PY'
import sys
import numpy as np
import pydicom
from pydicom.encaps import generate_pixel_data_frame

enc, native, out = sys.argv[1:]
ds = pydicom.dcmread(enc)
frame = next(generate_pixel_data_frame(ds.PixelData))
open(out + ".jpg", "wb").write(frame[: frame.rfind(b"\xff\xd9") + 2])
nd = pydicom.dcmread(native)
a = nd.pixel_array.astype(">u2")
magic = "P6" if a.ndim == 3 else "P5"
top = (1 << int(nd.BitsStored)) - 1
with open(out + (".ppm" if a.ndim == 3 else ".pgm"), "wb") as f:
    f.write(("%s\n%d %d\n%d\n" % (magic, a.shape[1], a.shape[0], top)).encode())
    f.write(a.tobytes())
PY
}
make_one g12_extended g12 +ee
make_one g12_progressive g12 +ep
make_one rgb12_extended rgb12 +ee
make_one g16_lossless g16 +el
make_one rgb16_lossless rgb16 +el
