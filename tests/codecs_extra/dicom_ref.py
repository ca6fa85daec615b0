#!/usr/bin/env python3
"""Independent side of the DICOM pixel tests (pydicom and numpy).

  dicom_ref.py make KIND OUT   writes a small native file of the named kind
  dicom_ref.py pixels IN OUT   writes the pixel_array of IN: a line "frames rows columns samples",
                               then every sample as a little-endian float64, frames, rows,
                               columns, samples in that order
"""
import sys

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian


def new_file(name, rows, cols, samples, photometric, allocated, stored, signed=False, frames=1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    meta.MediaStorageSOPInstanceUID = "1.2.826.0.1.3680043.2.1125.1"
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = FileDataset(name, {}, file_meta=meta, preamble=b"\0" * 128)
    ds.SOPClassUID = meta.MediaStorageSOPClassUID
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "OT"
    ds.Rows, ds.Columns = rows, cols
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = photometric
    ds.BitsAllocated, ds.BitsStored, ds.HighBit = allocated, stored, stored - 1
    ds.PixelRepresentation = 1 if signed else 0
    if samples == 3:
        ds.PlanarConfiguration = 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.is_little_endian, ds.is_implicit_VR = True, False
    return ds


def gradient(rows, cols, top, seed):
    y, x = np.mgrid[0:rows, 0:cols]
    return ((x * 7919 + y * 104729 + seed * 31337) % (top + 1)).astype(np.int64)


def make(kind, out):
    r, c = 19, 23  # odd sizes, so rows and segments are odd too
    if kind in ("g8", "g8_mono1"):
        ds = new_file(out, r, c, 1, "MONOCHROME1" if kind == "g8_mono1" else "MONOCHROME2", 8, 8)
        ds.PixelData = gradient(r, c, 255, 1).astype("u1").tobytes()
    elif kind in ("g12", "g12_mono1"):
        ds = new_file(out, r, c, 1, "MONOCHROME1" if kind == "g12_mono1" else "MONOCHROME2", 16, 12)
        ds.PixelData = gradient(r, c, 4095, 2).astype("<u2").tobytes()
    elif kind == "g16":
        ds = new_file(out, r, c, 1, "MONOCHROME2", 16, 16)
        ds.PixelData = gradient(r, c, 65535, 3).astype("<u2").tobytes()
    elif kind == "g16_frames":
        ds = new_file(out, r, c, 1, "MONOCHROME2", 16, 16, frames=3)
        ds.PixelData = np.stack([gradient(r, c, 65535, 4 + k) for k in range(3)]).astype("<u2").tobytes()
    elif kind in ("g12_window", "g12_window_large"):
        # A file's window over 12-bit samples: a frame of fewer samples than values and one of more.
        rows, cols = (r, c) if kind == "g12_window" else (160, 160)
        ds = new_file(out, rows, cols, 1, "MONOCHROME2", 16, 12)
        ds.PixelData = gradient(rows, cols, 4095, 12).astype("<u2").tobytes()
        ds.WindowCenter, ds.WindowWidth = "2048.5", "2001"
    elif kind == "rgb8":
        ds = new_file(out, r, c, 3, "RGB", 8, 8)
        ds.PixelData = np.dstack([gradient(r, c, 255, 5 + k) for k in range(3)]).astype("u1").tobytes()
    elif kind == "rgb8_planar":
        ds = new_file(out, r, c, 3, "RGB", 8, 8)
        ds.PlanarConfiguration = 1
        ds.PixelData = np.stack([gradient(r, c, 255, 8 + k) for k in range(3)]).astype("u1").tobytes()
    elif kind in ("rgb12", "rgb16"):
        bits = 12 if kind == "rgb12" else 16
        ds = new_file(out, r, c, 3, "RGB", 16, bits)
        ds.PixelData = np.dstack([gradient(r, c, (1 << bits) - 1, 13 + k) for k in range(3)]).astype("<u2").tobytes()
    elif kind == "ybr422_odd":
        # Five columns: the last group of every row gives one pixel.
        ds = new_file(out, 4, 5, 3, "YBR_FULL_422", 8, 8)
        ds.PixelData = bytes((i * 37) % 256 for i in range(4 * 6 * 2))
    elif kind == "palette8":
        ds = new_file(out, r, c, 1, "PALETTE COLOR", 8, 8)
        ds.PixelData = gradient(r, c, 255, 11).astype("u1").tobytes()
        n = 256
        ds.RedPaletteColorLookupTableDescriptor = [n, 0, 16]
        ds.GreenPaletteColorLookupTableDescriptor = [n, 0, 16]
        ds.BluePaletteColorLookupTableDescriptor = [n, 0, 16]
        k = np.arange(n)
        ds.RedPaletteColorLookupTableData = ((k * 257) & 0xFFFF).astype("<u2").tobytes()
        ds.GreenPaletteColorLookupTableData = (((255 - k) * 257) & 0xFFFF).astype("<u2").tobytes()
        ds.BluePaletteColorLookupTableData = (((k * 3) % 256) * 257).astype("<u2").tobytes()
    else:
        raise SystemExit("unknown kind " + kind)
    ds.save_as(out, write_like_original=False)


def pixels(src, out):
    ds = pydicom.dcmread(src)
    a = ds.pixel_array
    frames = int(getattr(ds, "NumberOfFrames", 1) or 1)
    samples = int(ds.SamplesPerPixel)
    if frames == 1:
        a = a[np.newaxis]
    if samples == 1:
        a = a[..., np.newaxis]
    with open(out, "wb") as f:
        f.write(("%d %d %d %d\n" % (a.shape[0], a.shape[1], a.shape[2], a.shape[3])).encode())
        f.write(np.ascontiguousarray(a, dtype="<f8").tobytes())


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] not in ("make", "pixels"):
        raise SystemExit(__doc__)
    (make if sys.argv[1] == "make" else pixels)(sys.argv[2], sys.argv[3])
