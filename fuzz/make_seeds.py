#!/usr/bin/env python3
"""Writes the committed seed corpora of fuzz/corpus/.

Image seeds are small public samples copied from the shared test data (their sources are listed
in fuzz/corpus/SOURCES.md); the stored forms that have no public samples are built here from their
layouts. The parameter stream, the raw bitmap buffer and the DIB seeds come from our own writers
(fuzz/seed_writer.cpp, run by scripts/fuzz.sh --seeds). Run from the repository root:
    python3 fuzz/make_seeds.py [testdata folder]
"""
import base64
import os
import shutil
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")

# Small samples per target: (target, path under the test data). Each stays under a few KB.
SAMPLES = {
    "bmp": [
        "bmp/bmpsuite/g/pal1.bmp", "bmp/image-rs/Info_4_Bit.bmp", "bmp/image-rs/Info_8_Bit_Top_Down.bmp",
        "bmp/image-rs/Info_X1_R5_G5_B5.bmp", "bmp/image-rs/V3_R5_G6_B5.bmp", "bmp/image-rs/V3_A4_R4_G4_B4.bmp",
        "bmp/image-rs/V4_A8_R8_G8_B8.bmp", "bmp/image-rs/Info_A8_R8_G8_B8_Top_Down.bmp",
        "bmp/commons-imaging/4_rle4.bmp", "bmp/commons-imaging/4_rle8.bmp",
        "bmp/openjpeg-issue203/issue203-32x32-bgr-rle4.bmp", "bmp/openjpeg-issue203/issue203-32x32-y-rle8.bmp",
        "bmp/image-rs/lenient/V5_A8_R8_G8_B8_Rgb_BadMask.bmp", "bmp/pillow/l2rgb_read.bmp",
    ],
    "ico": [
        "ico/image-rs/smile.ico", "ico/image-rs/png_l8.ico", "ico/image-rs/lenient-bpp.ico",
        "ico/image-rs/bmp-32bpp-conflicting-and-mask.ico", "ico/pillow/hopper_mask.ico",
        "ico/twelvemonkeys/favicon.ico", "ico/twelvemonkeys/hand.cur",
    ],
    "png": [
        "png/pngsuite/basn0g01.png", "png/pngsuite/basn0g16.png", "png/pngsuite/basn2c16.png",
        "png/pngsuite/basn3p04.png", "png/pngsuite/basn4a08.png", "png/pngsuite/basn6a16.png",
        "png/pngsuite/basi0g08.png", "png/pngsuite/basi3p08.png", "png/pngsuite/tbrn2c08.png",
        "png/pngsuite/tp1n3p08.png", "png/pngsuite/ccwn2c08.png", "png/pngsuite/cdfn2c08.png",
        "png/pngsuite/exif2c08.png", "png/pngsuite/ps1n0g08.png", "png/pngsuite/g03n0g16.png",
        "png/pngsuite/ctzn0g04.png", "png/pngsuite/z09n2c08.png", "png/pngsuite/xcrn0g04.png",
    ],
    "pcx": [
        "pcx/commons-imaging/1plane1bppCompressed.pcx", "pcx/commons-imaging/1plane2bppCompressed.pcx",
        "pcx/commons-imaging/2plane1bppCompressed.pcx", "pcx/commons-imaging/3plane8bppCompressed.pcx",
        "pcx/commons-imaging/4plane1bppCompressed.pcx", "pcx/pillow/01r_00.pcx", "pcx/pillow/p_4_planes.pcx",
        "pcx/twelvemonkeys/DARKSTAR.PCX", "pcx/twelvemonkeys/rose.pcx", "malformed/pcx/pillow/pcx_overrun2.pcx",
    ],
    "tga": [
        "tga/pillow/cross_scan_line.tga", "tga/pillow/p_8.tga", "tga/truevision-suite/b5-attrib.tga",
        "tga/truevision-suite/b5-cmap.tga", "tga/truevision-suite/b5-unused-cmap.tga",
        "malformed/tga/pillow/cross_scan_line_truncated.tga", "malformed/tga/image-rs/flip-zero-height.tga",
        "malformed/tga/image-rs/overfull-image.tga",
    ],
    "wbmp": ["wbmp/commons-imaging/Oregon_Scientific_DS6639_-_DSC_0307_-_small.wbmp"],
    "pnm": [
        "pnm/commons-imaging/5x5-bw.pam", "pnm/commons-imaging/5x5-grayscale.pam",
        "pnm/commons-imaging/5x5-rgb-alpha.pam", "pnm/image-rs/issue-794.pbm", "pnm/twelvemonkeys/feep.pgm",
        "pnm/twelvemonkeys/feep16.pgm", "pnm/twelvemonkeys/j.pbm",
    ],
    "jpeg": [
        "jpeg/jpegsuite/baseline/8x8x8_grayscale.jpg", "jpeg/jpegsuite/baseline/11x11x8_grayscale.jpg",
        "jpeg/jpegsuite/baseline/32x32x8_restarts.jpg", "jpeg/jpegsuite/baseline/32x32x8_dnl.jpg",
        "jpeg/jpegsuite/baseline/32x32x8_ycbcr_2x2_2x1_1x2.jpg", "jpeg/jpegsuite/baseline/32x32x8_comments.jpg",
        "jpeg/jpegsuite/extended_arithmetic/32x32x12_grayscale.jpg",
        "jpeg/jpegsuite/extended_arithmetic/32x32x8_cmyk_interleaved.jpg",
        "jpeg/image-rs/progressive/test.jpg", "jpeg/image-rs/iptc.jpg", "jpeg/image-rs/exif-xmp-metadata.jpg",
        "jpeg/exiftool/Casio.jpg",
    ],
}
SAMPLES["tiff"] = [
    "tiff/image-tiff/miniswhite-1c-3b.tiff", "tiff/image-tiff/hpredict-1c-12b.tiff",
    "tiff/pillow/separate_planar_extra_samples.tiff", "tiff/twelvemonkeys/ccitt_group4.tif",
    "tiff/twelvemonkeys/ccitt_group3_2d_fill.tif", "tiff/image-tiff/seq/seq-1c-1b-fax3-lsb-71f6a21a.tiff",
    "tiff/image-tiff/seq/seq-1c-4b-palette-85108c5a.tiff", "tiff/image-tiff/seq/seq-1c-8b-deflate-20f3db0c.tiff",
    "tiff/image-tiff/seq/seq-1c-8b-packbits-20f3db0c.tiff", "tiff/image-tiff/seq/seq-1c-8b-tiled-lzw-20f3db0c.tiff",
    "tiff/image-tiff/seq/seq-1c-8b-bigtiff-20f3db0c.tiff", "tiff/image-tiff/seq/seq-1c-16b-bigendian-68f373a0.tiff",
    "tiff/image-tiff/seq/seq-3c-8b-lzw-8743c999.tiff", "tiff/image-tiff/random-fp16-pred2.tiff",
    "tiff/commons-imaging/12_TransparencyTestStripAssociated.tif", "tiff/pillow/multipage_multiple_frame_loop.tiff",
    "tiff/twelvemonkeys/colormap-with-extrasamples.tif", "tiff/twelvemonkeys/planar-yuv410-jpeg-lzw.tif",
    "tiff/libtiff-pics/depth/flower-separated-contig-16.tif",
]
SAMPLES["jpeg_tools"] = SAMPLES["jpeg"]
# Detection gets one of each kind; the stored forms below add theirs too.
# Cache files of the thumbnail disk cache are JPEG files.
SAMPLES["disk_cache"] = ["jpeg/jpegsuite/baseline/32x32x8_ycbcr_2x2_2x1_1x2.jpg",
                         "jpeg/jpegsuite/baseline/11x11x8_grayscale.jpg"]
SAMPLES["detect"] = [SAMPLES[k][i] for k in ("bmp", "ico", "png", "pnm", "jpeg") for i in (0, 3)]


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def copy_samples(testdata):
    lines = ["# Sources of the seed files", "",
             "Copied from the shared test data (its MANIFEST.tsv names each file's origin and licence):", ""]
    for target, paths in sorted(SAMPLES.items()):
        for p in paths:
            src = os.path.join(testdata, p)
            name = p.replace("/", "_")
            os.makedirs(os.path.join(ROOT, target), exist_ok=True)
            shutil.copyfile(src, os.path.join(ROOT, target, name))
            lines.append(f"- {target}/{name}: {p}")
    lines += ["", "Cut from shared samples by fuzz/make_seeds.py:", "",
              "- exif/app1-<name>.bin: the EXIF APP1 payload of jpeg/exiftool/<name>.jpg (raw-search.bin wraps Casio's)",
              "- maker_note/app1-<name>.bin: the same for the maker-note layouts",
              "- ccitt/<name>.bin: the first strip of tiff/twelvemonkeys/<name>.tif (modified-huffman.bin:",
              "  test-single-gray-compression-type-2.tiff)",
              "- lzw/tiff-strip.bin, tiff-strip-2.bin: the first strip of tiff/image-tiff/seq/seq-3c-8b-lzw-8743c999.tiff",
              "  and tiff/twelvemonkeys/lzw-buffer-overflow.tif",
              "- disk_cache/truncated.jpg, huge-frame.jpg: jpeg/jpegsuite/baseline/32x32x8_ycbcr_2x2_2x1_1x2.jpg cut",
              "  in half, and with its frame header claiming 60000 x 60000 pixels"]
    lines += ["", "Everything else is built by fuzz/make_seeds.py and fuzz/seed_writer.cpp.", ""]
    with open(os.path.join(ROOT, "SOURCES.md"), "w") as f:
        f.write("\n".join(lines))


def disk_cache_files(testdata):
    """A cache file cut short, and one whose frame header claims far more than a thumbnail."""
    with open(os.path.join(testdata, "jpeg/jpegsuite/baseline/32x32x8_ycbcr_2x2_2x1_1x2.jpg"), "rb") as f:
        data = f.read()
    write("disk_cache", "truncated.jpg", data[:len(data) // 2])
    sof = data.find(b"\xff\xc0")
    write("disk_cache", "huge-frame.jpg", data[:sof + 5] + b"\xea\x60\xea\x60" + data[sof + 9:])


def headerless_dibs():
    # A DIB without the 14-byte file header, as the clipboard and icons hold it.
    for name in ("Info_4_Bit.bmp", "V3_R5_G6_B5.bmp", "Info_8_Bit_Top_Down.bmp"):
        with open(os.path.join(ROOT, "bmp", "bmp_image-rs_" + name), "rb") as f:
            write("bmp", "dib-" + name.replace(".bmp", ".dib"), f.read()[14:])


def wbmp_small():
    write("wbmp", "8x3.wbmp", bytes([0, 0, 8, 3, 0xF0, 0x0F, 0xAA]))
    write("wbmp", "200x2.wbmp", bytes([0, 0, 0x81, 0x48, 2]) + bytes(range(50)))


def dcx_documents():
    # Two and three small PCX pages behind their offset tables.
    pages = []
    for name in ("1plane1bppCompressed.pcx", "3plane8bppCompressed.pcx", "4plane1bppCompressed.pcx"):
        with open(os.path.join(ROOT, "pcx", "pcx_commons-imaging_" + name), "rb") as f:
            pages.append(f.read())
    for count in (2, 3):
        table = 4 + 4 * (count + 1)
        offsets, at = [], table
        for page in pages[:count]:
            offsets.append(at)
            at += len(page)
        data = struct.pack("<I", 987654321) + b"".join(struct.pack("<I", o) for o in offsets) + b"\0\0\0\0"
        write("dcx", f"pages-{count}.dcx", data + b"".join(pages[:count]))


def pnm_text():
    write("pnm", "p1.pbm", b"P1\n# comment\n4 2\n0 1 0 1\n1 0 1 0\n")
    write("pnm", "p2.pgm", b"P2\n3 2\n255\n0 128 255\n255 128 0\n")
    write("pnm", "p3.ppm", b"P3\n2 2\n65535\n0 0 0 65535 0 0\n0 65535 0 0 0 65535\n")
    write("pnm", "p6.ppm", b"P6\n2 2\n255\n" + bytes(range(12)))
    write("pnm", "p5-16.pgm", b"P5 3 1 1000\n" + struct.pack(">3H", 0, 500, 1000))


def dictionary():
    write("dictionary", "object.json",
          b'{"name": "Pixmora", "size": 42, "ratio": -1.5e3, "ok": true, "none": null,\n'
          b' "list": [1, 2.5, "three", [false], {"deep": {"deeper": "x"}}],\n'
          b' "escaped": "a\\"b\\\\c\\n\\u00e9\\ud83d\\ude00", "#text": "t"}')
    write("dictionary", "empty.json", b"{}")
    write("dictionary", "element.xml",
          b'<?xml version="1.0"?>\n<root a="1" b=\'two\'>\n  <item>text &amp; more</item>\n'
          b'  <list><x>1</x><x>2</x></list>\n  <empty/>\n  <!-- note -->\n  <![CDATA[raw <b>]]>\n</root>')
    write("dictionary", "nested.xml", b"<a><b><c d=\"e\">f</c></b><b/></a>")


def ini():
    write("ini", "settings.ini",
          b"\xef\xbb\xbf; comment\n[General]\nName=Pixmora\nCount=12\nHex=$1F\nHex2=0x7fffffff\n"
          b"Float=1,5\nQuoted=\" spaced \"\n\n[Empty]\n[Other Section]\nKey = value = more\n#x=y\n")
    write("ini", "registry.ini",
          b"[Software\\Pixmora]\n@=str:default\nText=str:hello\nLines=strx:610D0A62\nNumber=int:-12\n"
          b"Float=bin:000000000000F83F\nDate=bin:0000000000D0E540\nBytes=bin:00FF10\n"
          b"[Software\\Pixmora\\Sub Key]\nFlag=int:1\n")
    write("ini", "broken.ini", b"[unclosed\nkey\n=value\n[]\n\x00\xff=\x01\n[A]\nk=v")


def put16(b, at, v):
    if len(b) < at + 2:
        b.extend(bytes(at + 2 - len(b)))
    struct.pack_into("<H", b, at, v & 0xFFFF)


def put32(b, at, v):
    put16(b, at, v & 0xFFFF)
    put16(b, at + 2, v >> 16)


def resources_section(types, rva):
    """The resource directory of (type key, [(name key, [(language, data)])]); a key is an int or
    a str. Named entries precede identifiers."""
    def named_first(items):
        return sorted(items, key=lambda e: not isinstance(e[0], str))
    types = [(k, named_first(n)) for k, n in named_first(types)]
    off = 16 + 8 * len(types)
    type_dir, name_dir, entries, strings = [], [], [], {}
    for _, names in types:
        type_dir.append(off)
        off += 16 + 8 * len(names)
    for _, names in types:
        name_dir.append([])
        for _, langs in names:
            name_dir[-1].append(off)
            off += 16 + 8 * len(langs)
    for _, names in types:
        for _, langs in names:
            for _ in langs:
                entries.append(off)
                off += 16
    for k, names in types:
        for key in [k] + [n for n, _ in names]:
            if isinstance(key, str) and key not in strings:
                strings[key] = off
                off += 2 + 2 * len(key)
    off = (off + 7) // 8 * 8
    b = bytearray(off)

    def key_field(k):
        return 0x80000000 | strings[k] if isinstance(k, str) else k

    for s, at in strings.items():
        put16(b, at, len(s))
        for i, c in enumerate(s):
            put16(b, at + 2 + 2 * i, ord(c))

    def dir_counts(at, items):
        named = sum(isinstance(k, str) for k, _ in items)
        put16(b, at + 12, named)
        put16(b, at + 14, len(items) - named)

    dir_counts(0, types)
    e = 0
    for i, (tk, names) in enumerate(types):
        put32(b, 16 + 8 * i, key_field(tk))
        put32(b, 20 + 8 * i, 0x80000000 | type_dir[i])
        dir_counts(type_dir[i], names)
        for j, (nk, langs) in enumerate(names):
            put32(b, type_dir[i] + 16 + 8 * j, key_field(nk))
            put32(b, type_dir[i] + 20 + 8 * j, 0x80000000 | name_dir[i][j])
            put16(b, name_dir[i][j] + 14, len(langs))
            for k, (lang, data) in enumerate(langs):
                put32(b, name_dir[i][j] + 16 + 8 * k, lang)
                put32(b, name_dir[i][j] + 20 + 8 * k, entries[e])
                at = len(b)
                b += data
                b += bytes((-len(b)) % 8)
                put32(b, entries[e], rva + at)
                put32(b, entries[e] + 4, len(data))
                e += 1
    return bytes(b)


def pe_file(rsrc, plus):
    rva, file_off, pe = 0x1000, 0x200, 0x80
    opt_size = 240 if plus else 224
    f = bytearray(file_off)
    f[0:2] = b"MZ"
    put32(f, 0x3C, pe)
    f[pe:pe + 2] = b"PE"
    put16(f, pe + 4, 0x8664 if plus else 0x14C)
    put16(f, pe + 6, 1)
    put16(f, pe + 20, opt_size)
    put16(f, pe + 22, 0x2102)
    opt = pe + 24
    put16(f, opt, 0x20B if plus else 0x10B)
    put32(f, opt + (108 if plus else 92), 16)
    res_dir = opt + (112 if plus else 96) + 16
    put32(f, res_dir, rva)
    put32(f, res_dir + 4, len(rsrc))
    sec = opt + opt_size
    f[sec:sec + 5] = b".rsrc"
    put32(f, sec + 8, len(rsrc))
    put32(f, sec + 12, rva)
    put32(f, sec + 16, (len(rsrc) + 0x1FF) // 0x200 * 0x200)
    put32(f, sec + 20, file_off)
    put32(f, sec + 36, 0x40000040)
    f += rsrc
    f += bytes((-len(f)) % 0x200)
    return bytes(f)


def group_dir(kind, frames):
    b = bytearray(struct.pack("<HHH", 0, kind, len(frames)))
    for w, h, bits, size, ident in frames:
        if kind == 1:
            b += struct.pack("<BBBBHHIH", w & 0xFF, h & 0xFF, 0, 0, 1, bits, size, ident)
        else:
            b += struct.pack("<HHHHIH", w, h, 1, bits, size, ident)
    return bytes(b)


def resources():
    with open(os.path.join(ROOT, "ico", "ico_image-rs_smile.ico"), "rb") as f:
        ico = f.read()
    icon_image = ico[22:]  # the single image of the icon file, without its directory
    icon_group = group_dir(1, [(16, 16, 4, len(icon_image), 1)])
    tree = [
        (1, [(5, [(1033, bytes(range(30)))])]),
        (3, [(1, [(1033, icon_image)])]),
        (10, [(7, [(1031, b"de"), (1033, b"eng"), (0, b"neutral")]), ("DATA\u00c9", [(1033, b"\x01\x02\x03")])]),
        (12, [(1, [(1033, group_dir(2, [(32, 64, 1, 30, 5)]))])]),
        (14, [("MAINICON", [(1033, icon_group)])]),
        ("PNG", [(3000, [(1033, b"\x89PNG\r\n\x1a\n")])]),
    ]
    write("resources", "icons-pe32.dll", pe_file(resources_section(tree, 0x1000), False))
    write("resources", "small-pe32plus.exe", pe_file(resources_section(tree[2:3], 0x1000), True))


def codings():
    text = base64.encodebytes(bytes(range(200)))
    write("codings", "base64.txt", b"\x07" + text)
    write("codings", "base64-ragged.txt", b"\x00SGVs bG8=\r\nV29y\x08bGQ")
    # RLE8 (odd first byte picks RLE4): runs, literals, line end, delta, end of bitmap.
    write("codings", "rle8.bin", bytes([0x10]) + bytes([4, 1, 0, 3, 7, 8, 9, 0, 0, 0, 2, 2, 1, 3, 5, 0, 1]))
    write("codings", "rle4.bin", bytes([0x0F]) + bytes([6, 0x12, 0, 4, 0x34, 0x56, 0, 0, 0, 1]))


def inflate():
    write("inflate", "text.z", zlib.compress(b"Pixmora " * 64, 9))
    write("inflate", "random.z", zlib.compress(bytes((i * 37 + 11) & 0xFF for i in range(700)), 1))
    write("inflate", "stored.z", zlib.compress(b"", 0) + b"trailing")
    d = zlib.compressobj(6, zlib.DEFLATED, 15, 9, zlib.Z_DEFAULT_STRATEGY, zdict=b"dictionary")
    write("inflate", "preset-dictionary.z", d.compress(b"dictionary words") + d.flush())


def yuv():
    codes = ["UYVY", "UYNV", "cyuv", "YVYU", "YUY2", "YUNV", "IYU1", "IYU2", "Y41P", "Y211", "CLJR",
             "YVU9", "YV12", "I420", "IYUV", "NV12"]
    frames = {"UYVY": 2 * 8 * 4, "IYU1": 12 * 4, "IYU2": 3 * 8 * 4, "Y41P": 12 * 4, "Y211": 4 * 4,
              "CLJR": 2 * 4 * 4, "YVU9": 8 * 4 + 2 * 2, "YV12": 8 * 4 + 2 * 4 * 2, "NV12": 8 * 4 + 8 * 2}
    for i, code in enumerate(codes):
        size = frames.get(code, frames["UYVY"] if code not in ("I420", "IYUV") else frames["YV12"])
        body = bytes((16 + j * 29) & 0xFF for j in range(size))
        # byte 0 the layout, 1-2 the size minus one (8 x 4), byte 3 the row order and stride.
        write("yuv", f"{i:02d}-{code}.bin", bytes([i, 7, 3, i & 1]) + body)
    write("yuv", "nv12-stride.bin", bytes([15, 5, 1, 2 | (4 << 2)]) + bytes(range(64)))


def metafiles():
    def rec(fn, params):
        return struct.pack("<IH", 3 + len(params), fn) + b"".join(struct.pack("<h", p) for p in params)
    body = (rec(0x020B, [0, 0]) + rec(0x020C, [100, 100]) + rec(0x02FC, [0, 0xFF, 0, 0]) + rec(0x012D, [0])
            + rec(0x041B, [60, 60, 20, 20]) + rec(0, []))
    wmf = struct.pack("<HHHIHIH", 1, 9, 0x300, 9 + len(body) // 2, 1, 7, 0) + body
    placeable = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 100, 100, 96, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack("<H", placeable[i:i + 2])[0]
    write("metafile", "plain.wmf", wmf)
    write("metafile", "placeable.wmf", placeable + struct.pack("<H", check) + wmf)
    def emf(plus_flags):
        recs = b""
        if plus_flags is not None:
            recs += struct.pack("<IIII", 70, 44, 32, 0x2B464D45)
            recs += struct.pack("<HHIIIIII", 0x4001, plus_flags, 28, 16, 0xDBC01002, 1, 96, 96)
        recs += struct.pack("<5I", 14, 20, 0, 16, 20)
        head = struct.pack("<II8iIIIIHHIII2i2iIII2i", 1, 108, 0, 0, 99, 49, 0, 0, 2645, 1322, 0x464D4520,
                           0x10000, 108 + len(recs), 2 if plus_flags is None else 3, 1, 0, 0, 0, 0,
                           1920, 1080, 508, 286, 0, 0, 0, 508000, 286000)
        return head + recs
    write("metafile", "plain.emf", emf(None))
    write("metafile", "plus-dual.emf", emf(1))

def metafile_playback():
    """Whole drawings for the playback target: the header seeds plus pens, brushes, shapes, text
    and a small bitmap, as WMF and EMF."""
    import shutil
    for name in ("plain.wmf", "placeable.wmf", "plain.emf", "plus-dual.emf"):
        src = os.path.join(ROOT, "metafile", name)
        if os.path.exists(src):
            os.makedirs(os.path.join(ROOT, "metafile_play"), exist_ok=True)
            shutil.copy(src, os.path.join(ROOT, "metafile_play", name))

    def rec(fn, params, tail=b""):
        body = b"".join(struct.pack("<h", p) for p in params) + tail
        if len(body) % 2:
            body += b"\0"
        return struct.pack("<IH", 3 + len(body) // 2, fn) + body
    text = b"Pixmora"
    dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, 16, 0, 0, 0, 0) + bytes(range(16))
    body = (rec(0x020B, [0, 0]) + rec(0x020C, [200, 100])
            + rec(0x02FA, [0, 2, 0, 0x00FF, 0])          # CreatePenIndirect: solid, width 2, red
            + rec(0x012D, [0])
            + rec(0x02FC, [0, 0x7F00, 0x00FF])           # CreateBrushIndirect: solid
            + rec(0x012D, [1])
            + rec(0x0418, [60, 90, 10, 10])              # Ellipse
            + rec(0x0324, [3, 10, 10, 90, 10, 50, 60])   # Polygon
            + rec(0x0325, [3, 100, 10, 190, 50, 100, 90])  # Polyline
            + rec(0x0817, [50, 150, 10, 190, 90, 110, 10, 100])  # Arc
            + rec(0x0521, [len(text)], text + struct.pack("<hh", 40, 20))  # TextOut
            + rec(0x0F43, [0x20, 0xCC, 0, 0, 0, 2, 2, 0, 0, 20, 20, 150, 60], dib)  # StretchDIBits
            + rec(0x01F0, [0]) + rec(0, []))
    largest, at = 0, 0
    while at < len(body):
        size = struct.unpack_from("<I", body, at)[0]
        largest, at = max(largest, size), at + 2 * size
    wmf = struct.pack("<HHHIHIH", 1, 9, 0x300, 9 + len(body) // 2, 2, largest, 0) + body
    write("metafile_play", "shapes.wmf", wmf)

    def emr(kind, payload):
        return struct.pack("<II", kind, 8 + len(payload)) + payload
    words = "Pixmora".encode("utf-16-le")
    recs = (emr(38, struct.pack("<IIIiI", 1, 0, 2, 0, 0x0000FF))           # CreatePen
            + emr(37, struct.pack("<I", 1))                                # SelectObject
            + emr(39, struct.pack("<IIIi", 2, 0, 0x00FF00, 0))             # CreateBrushIndirect
            + emr(37, struct.pack("<I", 2))
            + emr(42, struct.pack("<4i", 10, 10, 90, 40))                  # Ellipse
            + emr(43, struct.pack("<4i", 5, 5, 60, 45))                    # Rectangle
            + emr(87, struct.pack("<4iI", 0, 0, 99, 49, 3) + struct.pack("<6h", 0, 0, 50, 40, 99, 0))  # Polyline16
            + emr(84, struct.pack("<4iIff", 0, 0, 99, 49, 1, 1.0, 1.0)
                  + struct.pack("<iiIII4iI", 20, 20, len(words) // 2, 76, 0, 0, 0, 99, 49, 0)
                  + words + b"\0\0")                                     # ExtTextOutW
            + emr(14, struct.pack("<III", 0, 16, 20)))                   # EOF
    head = struct.pack("<II8iIIIIHHIII2i2iIII2i", 1, 108, 0, 0, 99, 49, 0, 0, 2645, 1322, 0x464D4520,
                       0x10000, 108 + len(recs), 10, 3, 0, 0, 0, 0, 1920, 1080, 508, 286, 0, 0, 0,
                       508000, 286000)
    write("metafile_play", "shapes.emf", head + recs)


def tiff_entries(data):
    """The entries of a TIFF structure's first directory: {tag: (type, count, value or offset bytes)}."""
    le = data[:2] == b"II"
    e = "<" if le else ">"
    first = struct.unpack_from(e + "I", data, 4)[0]
    count = struct.unpack_from(e + "H", data, first)[0]
    sizes = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 7: 1, 16: 8}
    out = {}
    for i in range(count):
        tag, typ, n = struct.unpack_from(e + "HHI", data, first + 2 + 12 * i)
        at = first + 10 + 12 * i
        if sizes.get(typ, 1) * n > 4:
            at = struct.unpack_from(e + "I", data, at)[0]
        fmt = {3: "H", 4: "I"}.get(typ, "B")
        out[tag] = [struct.unpack_from(e + fmt, data, at + j * struct.calcsize(fmt))[0] for j in range(min(n, 64))]
    return out


def first_strip(path):
    with open(path, "rb") as f:
        data = f.read()
    t = tiff_entries(data)
    offsets, counts = t.get(273) or t.get(324), t.get(279) or t.get(325)
    return t, data[offsets[0]:offsets[0] + counts[0]]


def app1_blocks(testdata, target, names):
    # The APP1 "Exif" payloads of camera JPEGs, as the JPEG reader hands them over.
    for name in names:
        with open(os.path.join(testdata, "jpeg", "exiftool", name), "rb") as f:
            data = f.read()
        at = 2
        while at + 4 <= len(data) and data[at] == 0xFF:
            length = struct.unpack_from(">H", data, at + 2)[0]
            if data[at + 1] == 0xE1 and data[at + 4:at + 10] == b"Exif\0\0":
                write(target, "app1-" + name.replace(".jpg", ".bin"), data[at + 4:at + 2 + length])
                break
            at += 2 + length


def maker_note_blocks(testdata):
    # One maker-note layout each: big-endian without a mark, a fixed order, an own header, a
    # signature before structure offsets.
    app1_blocks(testdata, "maker_note", ("Casio.jpg", "Casio2.jpg", "NikonD70.jpg", "Pentax.jpg", "Sigma.jpg"))


def exif_blocks(testdata):
    app1_blocks(testdata, "exif", ("Casio.jpg", "NikonD70.jpg", "FujiFilm.jpg", "GPS.jpg"))
    # A bare structure inside other bytes, for the search.
    with open(os.path.join(ROOT, "exif", "app1-Casio.bin"), "rb") as f:
        block = f.read()[6:]
    write("exif", "raw-search.bin", bytes(300) + b"Exif\0junk!" + block)


def photoshop_resource_blocks():
    """APP13 payloads of image resources, sound and damaged."""
    def res(sig, rid, name, data, pad=True, size=None):
        n = len(data) if size is None else size
        b = sig + struct.pack(">H", rid) + bytes([len(name)]) + name
        if (len(name) + 1) & 1:
            b += b"\0"
        b += struct.pack(">I", n) + data
        if pad and len(data) & 1:
            b += b"\0"
        return b

    head = b"Photoshop 3.0\0"
    resolution = res(b"8BIM", 0x03ED, b"", struct.pack(">IHHIHH", 72 << 16, 1, 1, 96 << 16, 1, 1))
    iptc = res(b"8BIM", 0x0404, b"", b"\x1c\x02\x00\x00\x02\x00\x02\x1c\x02\x78\x00\x03abc")
    named = res(b"8BIM", 0x0425, b"ab", b"\x01\x02\x03")
    other = res(b"MeSa", 0x0404, b"x", b"\x04\x05\x06\x07")
    write("photoshop_resources", "sound.bin", head + resolution + named + iptc + other)
    write("photoshop_resources", "last-unpadded.bin", head + resolution + res(b"8BIM", 0x0404, b"", b"\x1c\x02\x00", False))
    write("photoshop_resources", "size-past-end.bin", head + resolution + res(b"8BIM", 0x0404, b"", b"abc", size=4000))
    write("photoshop_resources", "name-past-end.bin", head + iptc + b"8BIM\x03\xed\xc8xy\0\0\0\0\0")
    write("photoshop_resources", "trailing-bytes.bin", head + iptc + resolution + b"\0\0\0")


def fax_rows(testdata):
    # Strip data of the fax samples behind the target's three bytes: coding, fill order, width.
    for name, mode in (("ccitt_group3_1d.tif", 1), ("ccitt_group3_2d.tif", 2), ("ccitt_group4.tif", 3),
                       ("ccitt_group3_2d_lsb2msb.tif", 2 | 4)):
        t, strip = first_strip(os.path.join(testdata, "tiff", "twelvemonkeys", name))
        w = t[256][0]
        write("ccitt", name.replace(".tif", ".bin"), bytes([mode, (w - 1) & 0xFF, (w - 1) >> 8]) + strip)
    t, strip = first_strip(os.path.join(testdata, "tiff", "twelvemonkeys", "test-single-gray-compression-type-2.tiff"))
    w = t[256][0]
    write("ccitt", "modified-huffman.bin", bytes([0, (w - 1) & 0xFF, (w - 1) >> 8]) + strip[:2048])


def lzw_data(testdata):
    # A TIFF strip and GIF image data behind the target's three bytes: decoder, width, height.
    t, strip = first_strip(os.path.join(testdata, "tiff", "image-tiff", "seq", "seq-3c-8b-lzw-8743c999.tiff"))
    rows = min(t.get(278, t[257])[0], t[257][0])
    write("lzw", "tiff-strip.bin", bytes([1, min(t[256][0] * 3, 256) - 1, min(rows, 256) - 1]) + strip)
    t, strip = first_strip(os.path.join(testdata, "tiff", "twelvemonkeys", "lzw-buffer-overflow.tif"))
    write("lzw", "tiff-strip-2.bin", bytes([1, 255, 15]) + strip)
    # GIF: a 4 x 4 image, code size 2, Clear, pixels, EOI in one sub-block.
    write("lzw", "gif-4x4.bin", bytes([0, 3, 3, 2, 6, 0x84, 0x8F, 0xA9, 0xCB, 0xED, 0x0F, 0, 0]))
    write("lzw", "gif-raw.bin", bytes([4, 15, 15]) + bytes([0x00, 0x01]) + bytes(range(2, 200)))


def bmpraw_layouts():
    # Seven layout bytes (format, width-1, height-1, order and planes, alignment, data format,
    # header size) and the data.
    write("bmpraw", "rgb-3x2-binary.bin", bytes([5, 2, 1, 0, 0, 0, 0]) + bytes(range(18)))
    write("bmpraw", "rgb-3x2-planar-32.bin", bytes([5, 2, 1, 2, 2, 0, 0]) + bytes(range(24)))
    write("bmpraw", "grey16-2x2-hex.bin", bytes([3, 1, 1, 0, 0, 2, 0]) + b"00FF\n1234\nABCD\n0001\n")
    write("bmpraw", "float-3x1-decimal.bin", bytes([4, 2, 0, 0, 0, 1, 2]) + b"HD0.5,-1.25 3e-3\n")
    write("bmpraw", "rgb48-2x1-header.bin", bytes([7, 1, 0, 1, 0, 0, 4]) + bytes(4) + bytes(range(12)))


def layer_record(kind, version, image_part, name="seed", user=b""):
    """A layer record of `version`: the common part as that version wrote it, then image_part."""
    def ustr(t):
        u = t.encode("utf-16-le")
        return struct.pack("<i", len(u) // 2) + u
    shadow = (b"\x01" + struct.pack("<ddd", 3.0, 1.5, -2.0) if version >= 10101
              else b"\x01" + struct.pack("<dii", 3.0, 2, -2)) + struct.pack("<i", 90) + b"\x10\x20\x30"
    b = struct.pack("<iii", 0, version, kind) + bytes(range(16)) + struct.pack("<ii", 20, 10)
    b += b"\x01\x01\x01" + struct.pack("<id", 200, 0.75)
    if version >= 8003:
        b += struct.pack("<d", 0.5)
    b += struct.pack("<ii", 3, 4) + struct.pack("<4i", 0, 0, 20, 10) + b"\x00\x00\x0b"
    b += struct.pack("<i", len(user)) + user + ustr(name)
    if version >= 10100:
        b += ustr("hint")
    if version >= 10000:
        b += ustr("https://example.org/")
    b += b"\x00" + (b"\x00" if version >= 8003 else b"") + b"\x01" + struct.pack("<ddd", 30.0, 0.5, 0.5)
    if version >= 9000:
        b += b"\x00"
    b += struct.pack("<i", 0) + b"\x00" + struct.pack("<i", 2) + b"\x01\x01" + struct.pack("<d", 2.0)
    if version >= 7001:
        b += struct.pack("<i", 7)
    b += struct.pack("<4i", 0xFF, 2, 0xFF00, 0xFF0000) + b"\x05" + shadow
    if version >= 9010:
        b += shadow
    if version >= 10000:
        b += struct.pack("<ii", 1, 0) + b"\x01" + struct.pack("<iii", 255, 128, 0xFF) + b"\x02"
    if version >= 10101:
        b += b"\x02\x04"
    if version >= 10310:
        b += b"\x05"
    if version >= 11450:
        b += struct.pack("<d", 45000.5)
    b += image_part
    return struct.pack("<i", len(b)) + b[4:]


def image_part(codec, pixels):
    magnify = b"\x01" + bytes(7) + struct.pack("<d", 2.0) + b"\x01\x00" + bytes(6)
    has = 1 if pixels is not None else 0
    part = magnify + b"\x09\x00" + bytes([has]) + struct.pack("<i", codec)
    if pixels is not None:
        part += struct.pack("<i", len(pixels)) + pixels if codec < 0 else pixels
    return part


def layers_container(version, fmt, records, thumbnail=None, background=True):
    b = b"VEVOZADLAYERS" + struct.pack("<iii", version, fmt, len(records))
    if version >= 7000:
        b += struct.pack("<iii", 40, 30, 4) + "desc".encode("utf-16-le")
        if version >= 8002:
            b += bytes([1 if background else 0])
        b += bytes([1 if thumbnail else 0])
        if thumbnail:
            b += (struct.pack("<i", len(thumbnail) + 4) if version >= 7003 else b"") + thumbnail
    return b + b"".join(records)


def layers_streams(testdata):
    """Layered streams (".pxl"): records of several versions with raw, zlib and file-coded pixels,
    built from the layouts; the raw dumps are those seed_writer made for the raw_buffer target."""
    with open(os.path.join(ROOT, "raw_buffer", "bmp_image-rs_V3_R5_G6_B5.raw"), "rb") as f:
        raw = f.read()
    with open(os.path.join(testdata, "png", "pngsuite", "basn0g01.png"), "rb") as f:
        png = f.read()
    with open(os.path.join(testdata, "bmp", "bmpsuite", "g", "pal1.bmp"), "rb") as f:
        bmp = f.read()
    raw_rec = layer_record(0, 12200, image_part(-2, raw), user=b"ud")
    zip_rec = layer_record(0, 12200, image_part(-1, zlib.compress(raw)))
    png_rec = layer_record(0, 11310, image_part(8, png))
    meta_rec = layer_record(0, 9500, image_part(-2, None))
    write("layers_stream", "raw-zlib-png.pxl", layers_container(12200, -1, [raw_rec, zip_rec, png_rec]))
    write("layers_stream", "thumbnail-9030.pxl", layers_container(9030, -2, [raw_rec], thumbnail=png))
    write("layers_stream", "png-thumbnail-7001.pxl", layers_container(7001, -2, [meta_rec, raw_rec], thumbnail=png))
    write("layers_stream", "no-background-8002.pxl",
          layers_container(8002, 5, [layer_record(0, 10000, image_part(5, bmp))], background=False))
    write("layers_stream", "old-records-6400.pxl",
          layers_container(6400, -2, [layer_record(0, 6400, image_part(-2, raw)), layer_record(0, 8003, image_part(-2, None))]))
    # A container older than 6400: legacy image records whose pixels sit at an absolute position.
    legacy = b"\x01\x01" + struct.pack("<i", 255) + struct.pack("<d", 1.0) + struct.pack("<ii", 2, 3) + b"\x00\x00"
    legacy += b"\x00" + struct.pack("<d", 2.0) + b"\x00\x00" + b"\x00" + struct.pack("<ii", 4, 4)
    legacy += b"\x00\x00" + struct.pack("<i", 1) + b"n" + struct.pack("<i", 0) + b"\x00"
    legacy += b"\x01" + b"\x00" + struct.pack("<i", 0)
    legacy += struct.pack("<ddd", 0.5, 0.5, 0.0) + struct.pack("<i", 0) + b"\x00"
    head = b"VEVOZADLAYERS" + struct.pack("<iii", 9, -2, 1)
    pos = len(head) + len(legacy) + 8
    write("layers_stream", "legacy-9.pxl", head + legacy + struct.pack("<ii", pos, 0) + struct.pack("<i", len(raw)) + raw)


def selection_stream(version, w, h, depth, box, layout=1):
    """A stored selection: a rectangle polygon and the mask holding it (box inclusive) at depth."""
    x1, y1, x2, y2 = box
    b = struct.pack("<i", version) if version else b""
    b += struct.pack("<ii", w, h) + struct.pack("<i", 4)
    b += struct.pack("<8i", x1, y1, x2 + 1, y1, x2 + 1, y2 + 1, x1, y2 + 1) + struct.pack("<4i", x1, y1, x2 + 1, y2 + 1)
    if version >= 100001:
        b += struct.pack("<ii", 1, 200)
    b += b"\x01" + struct.pack("<ii", 3, 4)
    if version >= 100001:
        b += struct.pack("<i", layout)
    b += struct.pack("<i", depth) + struct.pack("<4i", *box) + b"\x00"
    row = (w * depth + 31) // 32 * 4
    rows = bytearray(row * h)
    for y in range(y1, y2 + 1):
        at = (h - 1 - y) * row  # bottom-up
        for x in range(x1, x2 + 1):
            if depth == 8:
                rows[at + x] = 200
            else:
                rows[at + x // 8] |= 0x80 >> (x % 8)
    return b + bytes(rows)


def selections_and_view_states():
    """Selection streams of each layout, and view states of the oldest and newest versions around
    one of them and a small layered stream."""
    write("selection_stream", "v100001-8bit", selection_stream(100001, 40, 30, 8, (3, 4, 20, 12)))
    write("selection_stream", "v100000-1bit", selection_stream(100000, 40, 30, 1, (0, 0, 39, 29)))
    write("selection_stream", "v0-1bit", selection_stream(0, 33, 9, 1, (5, 1, 31, 7)))
    sel = selection_stream(100001, 40, 30, 1, (3, 4, 20, 12))
    with open(os.path.join(ROOT, "layers_stream", "old-records-6400.pxl"), "rb") as f:
        layers = f.read()
    for version in (1, 3, 85, 86):
        b = b"VEVOZADVIEWSTATE" + struct.pack("<i", version) + sel
        b += struct.pack("<ddii", 150.0, 150.0, 0, 0) + b"\x00"
        b += b"\x01" if version < 2 else b"\x01\x01"
        b += b"\x00\x07\x01"
        if version < 86:
            b += b"\x01"
        b += b"\x00\x00" + struct.pack("<ii", 1 << 12, 1 << 1)
        if version >= 86:
            b += struct.pack("<H", 1)
        b += b"\x01\x01\x03"
        if version >= 4:
            b += b"\x05"
        b += struct.pack("<4i", 100, 100, 120, 120) + layers
        write("view_state", "v%d.state" % version, b)


def virtual_image_lists():
    """The virtual image list's stream: magic, version, count, 48-byte records, data back to back."""
    def row_len(w, bits):
        return (w * bits + 31) // 32 * 4

    def image(w, h, bits, pf, alpha, ident, fill):
        size = h * row_len(w, bits) + (768 if pf == 2 else 0) + ((1 + h * row_len(w, 8)) if alpha else 0)
        rec = struct.pack("<qqIBBBBiiiB3xII", 0, size, 0, 0, 1 if alpha else 0, 2, 0, w, h, bits, pf, ident, 0)
        data = bytes((fill + i * 7) & 255 for i in range(size))
        if alpha:  # the Full byte: 0, the alpha rows count
            at = h * row_len(w, bits) + (768 if pf == 2 else 0)
            data = data[:at] + b"\x00" + data[at + 1:]
        return rec, data

    def stream(images):
        recs = [image(*i) for i in images]
        head = struct.pack("<i", 16) + b"VIRTUALIMAGELIST" + b"\x01" + struct.pack("<i", len(recs))
        return head + b"".join(r for r, _ in recs) + b"".join(d for _, d in recs)

    write("virtual_image_list", "rgb-alpha-palette-mono.vil",
          stream([(5, 3, 24, 5, True, 0x1234ABCD, 1), (4, 4, 8, 2, False, 0, 2), (17, 2, 1, 1, False, 0, 3)]))
    write("virtual_image_list", "wide-formats.vil",
          stream([(2, 2, 48, 8, False, 0, 4), (3, 1, 32, 6, True, 0, 5), (2, 2, 16, 4, False, 0, 6)]))
    write("virtual_image_list", "empty.vil", stream([]))


def main():
    testdata = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(ROOT), "..", "..", "shared", "testdata")
    copy_samples(testdata)
    headerless_dibs()
    dcx_documents()
    wbmp_small()
    bmpraw_layouts()
    pnm_text()
    dictionary()
    ini()
    resources()
    codings()
    inflate()
    yuv()
    metafiles()
    metafile_playback()
    exif_blocks(testdata)
    maker_note_blocks(testdata)
    photoshop_resource_blocks()
    fax_rows(testdata)
    lzw_data(testdata)
    disk_cache_files(testdata)
    layers_streams(testdata)
    virtual_image_lists()
    selections_and_view_states()


if __name__ == "__main__":
    main()
