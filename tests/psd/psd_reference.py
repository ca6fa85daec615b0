"""Reference decoding of Photoshop samples with psd-tools, for the Photoshop tests.

usage: psd_reference.py OUTDIR FILE...
       psd_reference.py --composed OUTDIR FILE...

For the i-th FILE writes OUTDIR/i.rgba (the stored merged image, psd.topil(), as 8-bit RGBA) and
prints one line "merged <i> <width> <height> <mode>" followed by one line per layer with
pixels of its own, bottom first: "layer <i> <left> <top> <opacity> <visible> <clipping> <key> <maskleft>
<masktop> <maskwidth> <maskheight> <name as hex UTF-8>".

With --composed, OUTDIR/i.rgba is instead psd-tools' composition of the visible layers with pixels
of their own (those the reader delivers: no groups, no layers drawn from vector data alone), as
8-bit RGBA, and the line printed is "composed <i> <width> <height>".
"""
import logging
import os
import sys
import warnings

logging.disable(logging.CRITICAL)
warnings.filterwarnings("ignore")

from psd_tools import PSDImage  # noqa: E402


def has_own_pixels(layer):
    rec = layer._record
    return not layer.is_group() and rec.right > rec.left and rec.bottom > rec.top


def composed(out, paths):
    for i, path in enumerate(paths):
        psd = PSDImage.open(path)
        img = psd.composite(layer_filter=lambda l: l.is_visible() and has_own_pixels(l)).convert("RGBA")
        with open(os.path.join(out, "%d.rgba" % i), "wb") as f:
            f.write(img.tobytes())
        print("composed %d %d %d" % (i, img.width, img.height))


def main():
    if sys.argv[1] == "--composed":
        composed(sys.argv[2], sys.argv[3:])
        return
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
            # Layers without pixels of their own (groups, empty layers that only carry a mask).
            if not has_own_pixels(layer):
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
