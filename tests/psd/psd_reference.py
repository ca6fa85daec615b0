"""Reference decoding of Photoshop samples with psd-tools, for psd_read_test.

usage: psd_reference.py OUTDIR FILE...

For the i-th FILE writes OUTDIR/i.rgba (the stored merged image, psd.topil(), as 8-bit RGBA) and
prints one line "merged <i> <width> <height> <mode>" followed by one line per layer with
pixels of its own, bottom first: "layer <i> <left> <top> <opacity> <visible> <clipping> <key> <maskleft>
<masktop> <maskwidth> <maskheight> <name as hex UTF-8>".
"""
import logging
import os
import sys
import warnings

logging.disable(logging.CRITICAL)
warnings.filterwarnings("ignore")

from psd_tools import PSDImage  # noqa: E402


def main():
    out = sys.argv[1]
    for i, path in enumerate(sys.argv[2:]):
        try:
            psd = PSDImage.open(path)
        except Exception as e:  # a file psd-tools refuses is reported, not fatal
            print("error %d %s" % (i, type(e).__name__))
            continue
        try:
            img = psd.topil()
        except Exception:
            img = None
        if img is not None:
            mode = img.mode
            rgba = img.convert("RGBA")
            with open(os.path.join(out, "%d.rgba" % i), "wb") as f:
                f.write(rgba.tobytes())
            print("merged %d %d %d %s" % (i, rgba.width, rgba.height, mode))
        for layer in psd.descendants(include_clip=False):
            rec = layer._record
            # Layers without pixels of their own (groups, empty layers that only carry a mask).
            if layer.is_group() or rec.right <= rec.left or rec.bottom <= rec.top:
                continue
            m = layer.mask
            ml = mt = mw = mh = 0
            if m is not None and m._has_real() is False and m.width > 0 and m.height > 0:
                ml, mt, mw, mh = m.left, m.top, m.width, m.height
            key = layer._record.blend_mode.value.decode("latin-1").replace(" ", "_")
            print("layer %d %d %d %d %d %d %s %d %d %d %d %s" % (
                i, layer.left, layer.top, layer.opacity, int(layer.visible), int(layer.clipping_layer),
                key, ml, mt, mw, mh, layer.name.encode("utf-16-be", "surrogatepass").decode("utf-16-be").encode("utf-8").hex() or "-"))


main()
