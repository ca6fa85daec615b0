#!/usr/bin/env python3
"""Independent reference of the rotation engines, written from their description, for the tests.

Usage: rotate_ref.py OPERATION ANGLE BACKGROUND INPUT OUTPUT [FLAG]
       rotate_ref.py --batch JOBS   (one job per line: OPERATION ANGLE BACKGROUND INPUT OUTPUT FLAG)

INPUT and OUTPUT are raw images: three little-endian int32 (width, height, bytes per pixel;
0 means 1-bit, stored one byte 0/1 per pixel), then the pixels row by row, top row first.
BACKGROUND is a comma-separated list of bytes (one per channel; 0 or 1 for 1-bit images).

Operations:
  shear       three-shear rotation; FLAG 1 = antialiasing on
  trunc       nearest rotation with truncated four-digit sines and cosines (1-bit and 8-bit)
  nearest     nearest rotation by inverse mapping (Round of the source point)
  bilinear    interpolating rotation, bilinear sampling (fixed point, as the engine)
  bicubic     interpolating rotation, bicubic sampling (a = -1; fixed point, as the engine)
  bilinear_double, bicubic_double
              the same sampling in double precision (the engine stays within 1 of it)
  cv2bilinear cv2.warpAffine with the same centres, INTER_LINEAR and a constant border
"""
import math
import struct
import sys

import numpy as np

LD = np.longdouble
PI_LD = np.longdouble("3.14159265358979323846264338327950288")


def read_raw(path):
    with open(path, "rb") as f:
        data = f.read()
    w, h, bpp = struct.unpack("<iii", data[:12])
    ch = max(bpp, 1)
    img = np.frombuffer(data[12:12 + w * h * ch], dtype=np.uint8).reshape(h, w, ch).copy()
    return img, bpp


def write_raw(path, img, bpp):
    h, w = img.shape[:2]
    with open(path, "wb") as f:
        f.write(struct.pack("<iii", w, h, bpp))
        f.write(np.ascontiguousarray(img, dtype=np.uint8).tobytes())


def py_round(v):
    """Halves to even, as the engines round."""
    return int(round(v))


def ld_trunc(v):
    return int(np.trunc(v))


def ld_round(v):
    return int(np.rint(v))


# ---- three shears ----

def quarter_ccw(img):
    # result (x, y) = source (W-1-y, x)
    return np.ascontiguousarray(np.rot90(img, 1))


def quarter_cw(img):
    # result (x, y) = source (y, H-1-x)
    return np.ascontiguousarray(np.rot90(img, -1))


def blend(prev, cur, w):
    return np.minimum((prev.astype(np.int64) * w + cur.astype(np.int64) * (4096 - w) + 2048) // 4096, 255)


def shear(img, angle, bg, aa):
    bg = np.array(bg, dtype=np.int64)
    if angle == 0:
        return img
    a = ld_trunc(LD(angle) * 1000)
    a = int(math.fmod(a, 360000))
    A = LD(a) / 1000
    t_img = img
    while A > 45:
        A -= 90
        t_img = quarter_ccw(t_img)
    while A < -45:
        A += 90
        t_img = quarter_cw(t_img)
    if A == 0:
        return t_img
    H, W = t_img.shape[:2]
    ch = t_img.shape[2]
    r = A * PI_LD / 180
    t = abs(np.tan(r / 2))
    s = abs(np.sin(r))
    W1 = ld_round(H * t + W + 1)
    e = ld_round((W1 - W) * s)
    H2 = ld_round(W1 * s + H + 1)
    f = ld_round((H2 - H - e) * t)
    H2p = H2 - 2 * e
    W3 = ld_round(H2p * t + W1 + 1 - 2 * f)
    pos = A > 0

    def skew(base, factor):
        sk = LD(base) * factor
        off = ld_trunc(sk)
        return off, ld_trunc((sk - off) * 4096)

    # pass 1
    b1 = np.empty((H, W1, ch), dtype=np.int64)
    for y in range(H):
        b1[y, :] = bg
        off, w = skew(y if pos else H - y, t)
        if aa:
            prev = bg
            for x in range(W):
                cur = t_img[y, x].astype(np.int64)
                b1[y, off + x] = blend(prev, cur, w)
                prev = cur
            if w > 0 and off + W < W1:
                b1[y, off + W] = blend(prev, bg, w)
        else:
            b1[y, off:off + W] = t_img[y]
    # pass 2
    b2 = np.empty((H2p, W1, ch), dtype=np.int64)
    b2[:, :] = bg
    for x in range(W1):
        off, w = skew(W1 - x if pos else x, s)
        off -= e
        prev = bg
        for y in range(H):
            ty = off + y
            if 0 <= ty < H2p:
                cur = b1[y, x]
                b2[ty, x] = blend(prev, cur, w) if aa else cur
                prev = cur
        if aa and w > 0 and 0 <= off + H < H2p:
            b2[off + H, x] = blend(prev, bg, w)
    # pass 3
    out = np.empty((H2p, W3, ch), dtype=np.int64)
    out[:, :] = bg
    for y in range(H2p):
        off, w = skew(y if pos else H2p - y, t)
        off -= f
        prev = bg
        for x in range(W1):
            tx = off + x
            if 0 <= tx < W3:
                cur = b2[y, x]
                out[y, tx] = blend(prev, cur, w) if aa else cur
                prev = cur
        if aa and w > 0 and 0 <= off + W1 < W3:
            out[y, off + W1] = blend(prev, bg, w)
    return out.astype(np.uint8)


# ---- truncated nearest (1-bit and 8-bit) ----

def trunc_rotate(img, angle, bg):
    H, W = img.shape[:2]
    a = -angle * math.pi / 180
    c = math.trunc(math.cos(a) * 10000) / 10000
    s = math.trunc(math.sin(a) * 10000) / 10000
    W2 = max(1, math.trunc(abs(W * c) + abs(H * s)))
    H2 = max(1, math.trunc(abs(W * s) + abs(H * c)))
    xc2, yc2 = W2 / 2 - 0.5, H2 / 2 - 0.5
    xc, yc = W / 2 - 0.5, H / 2 - 0.5
    out = np.empty((H2, W2, img.shape[2]), dtype=np.uint8)
    for y in range(H2):
        dy = y - yc2
        bx = math.trunc(dy * s + xc)
        by = math.trunc(dy * c + yc)
        for x in range(W2):
            sx = math.trunc((x - xc2) * c) + bx
            sy = math.trunc(-(x - xc2) * s) + by
            if 0 <= sx < W and 0 <= sy < H:
                out[y, x] = img[sy, sx]
            else:
                out[y, x] = bg
    return out


# ---- inverse mapping ----

def mapping(W, H, angle, W2, H2):
    A = angle * math.pi / 180
    c, s = math.cos(A), math.sin(A)
    xs, ys = (W - 1) / 2, (H - 1) / 2
    xd, yd = (W2 - 1) / 2, (H2 - 1) / 2
    ax = [(x - xd) * c + xs for x in range(W2)]
    ay = [(x - xd) * s + ys for x in range(W2)]
    return c, s, yd, ax, ay


def nearest(img, angle, bg):
    H, W = img.shape[:2]
    A = angle * math.pi / 180
    W2 = py_round(abs(W * math.cos(A)) + abs(H * math.sin(A)))
    H2 = py_round(abs(W * math.sin(A)) + abs(H * math.cos(A)))
    c, s, yd, ax, ay = mapping(W, H, angle, W2, H2)
    out = np.empty((H2, W2, img.shape[2]), dtype=np.uint8)
    out[:, :] = bg
    for y in range(H2):
        for x in range(W2):
            sx = py_round(ax[x] - (y - yd) * s)
            sy = py_round(ay[x] + (y - yd) * c)
            if 0 <= sx < W and 0 <= sy < H:
                out[y, x] = img[sy, sx]
    return out


def extent(W, H, angle):
    # corners of (0,0)-(W-1,H-1) rotated about the centre; the extent is symmetric in the sign
    A = angle * math.pi / 180
    c, s = math.cos(A), math.sin(A)
    xs, ys = (W - 1) / 2, (H - 1) / 2
    pts = [(0, 0), (W - 1, 0), (W - 1, H - 1), (0, H - 1)]
    xr = [(px - xs) * c - (py - ys) * s for px, py in pts]
    yr = [(px - xs) * s + (py - ys) * c for px, py in pts]
    return py_round(max(xr) - min(xr) + 1), py_round(max(yr) - min(yr) + 1)


def cubic_weights(f):
    return [-f * (1 - f) * (1 - f), 1 - 2 * f * f + f * f * f, f * (1 + f - f * f), -f * f * (1 - f)]


def interpolate_double(img, angle, bg, bicubic):
    """The sampling in double precision, as the engine once computed it: the results of the
    fixed-point engine must stay within 1 of these."""
    H, W = img.shape[:2]
    W2, H2 = extent(W, H, angle)
    c, s, yd, ax, ay = mapping(W, H, angle, W2, H2)
    ch = img.shape[2]
    src = img.astype(np.float64)
    bgv = np.array(bg, dtype=np.float64)

    def px(x, y):
        if 0 <= x < W and 0 <= y < H:
            return src[y, x]
        return bgv

    out = np.empty((H2, W2, ch), dtype=np.uint8)
    for y in range(H2):
        for x in range(W2):
            fx_ = ax[x] - (y - yd) * s
            fy_ = ay[x] + (y - yd) * c
            x0, y0 = math.floor(fx_), math.floor(fy_)
            fx, fy = fx_ - x0, fy_ - y0
            if not bicubic:
                p00, p10, p01, p11 = px(x0, y0), px(x0 + 1, y0), px(x0, y0 + 1), px(x0 + 1, y0 + 1)
                for k in range(ch):
                    top = p00[k] + (p10[k] - p00[k]) * fx
                    bottom = p01[k] + (p11[k] - p01[k]) * fx
                    out[y, x, k] = math.trunc((bottom - top) * fy + top)
            else:
                wx, wy = cubic_weights(fx), cubic_weights(fy)
                for k in range(ch):
                    acc = 0.0
                    for j in range(4):
                        p = [px(x0 - 1 + i, y0 - 1 + j)[k] for i in range(4)]
                        row = wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]
                        acc += wy[j] * row
                    out[y, x, k] = min(255, max(0, py_round(acc)))
    return out


BILINEAR_BITS = 8
BICUBIC_BITS = 10


def bicubic_table():
    """Weights of f / 1024 scaled by 2^14, rounded; the largest takes what makes them sum to 2^14."""
    n = 1 << BICUBIC_BITS
    table = []
    for i in range(n + 1):
        w = [py_round(v * 16384) for v in cubic_weights(i / n)]
        big = 1 if i * 2 <= n else 2
        w[big] += 16384 - sum(w)
        table.append(w)
    return table


def interpolate(img, angle, bg, bicubic):
    """The engine's sampling: positions rounded to 1/256 (bilinear) or 1/1024 (bicubic) pixel,
    integer weights; bilinear truncates, bicubic rounds and clamps."""
    H, W = img.shape[:2]
    W2, H2 = extent(W, H, angle)
    c, s, yd, ax, ay = mapping(W, H, angle, W2, H2)
    ch = img.shape[2]
    src = img.astype(np.int64)
    bits = BICUBIC_BITS if bicubic else BILINEAR_BITS
    one = 1 << bits
    table = bicubic_table() if bicubic else None

    def px(x, y):
        if 0 <= x < W and 0 <= y < H:
            return src[y, x]
        return bg

    out = np.empty((H2, W2, ch), dtype=np.uint8)
    for y in range(H2):
        for x in range(W2):
            qx = py_round((ax[x] - (y - yd) * s) * one)
            qy = py_round((ay[x] + (y - yd) * c) * one)
            x0, y0 = qx >> bits, qy >> bits
            fx, fy = qx & (one - 1), qy & (one - 1)
            if not bicubic:
                p00, p10, p01, p11 = px(x0, y0), px(x0 + 1, y0), px(x0, y0 + 1), px(x0 + 1, y0 + 1)
                for k in range(ch):
                    top = int(p00[k]) * (256 - fx) + int(p10[k]) * fx
                    bottom = int(p01[k]) * (256 - fx) + int(p11[k]) * fx
                    out[y, x, k] = (top * (256 - fy) + bottom * fy) >> 16
            else:
                wx, wy = table[fx], table[fy]
                for k in range(ch):
                    acc = 0
                    for j in range(4):
                        p = [int(px(x0 - 1 + i, y0 - 1 + j)[k]) for i in range(4)]
                        row = wx[0] * p[0] + wx[1] * p[1] + wx[2] * p[2] + wx[3] * p[3]
                        acc += wy[j] * ((row + 64) >> 7)
                    out[y, x, k] = min(255, max(0, (acc + (1 << 20)) >> 21))
    return out


def cv2_bilinear(img, angle, bg):
    import cv2
    H, W = img.shape[:2]
    W2, H2 = extent(W, H, angle)
    A = angle * math.pi / 180
    c, s = math.cos(A), math.sin(A)
    xs, ys = (W - 1) / 2, (H - 1) / 2
    xd, yd = (W2 - 1) / 2, (H2 - 1) / 2
    # destination -> source, as the engine maps it
    m = np.array([[c, -s, xs - xd * c + yd * s], [s, c, ys - xd * s - yd * c]], dtype=np.float64)
    border = tuple(int(v) for v in bg) + (0,) * (4 - len(bg))
    out = cv2.warpAffine(img, m, (W2, H2), flags=cv2.INTER_LINEAR | cv2.WARP_INVERSE_MAP,
                         borderMode=cv2.BORDER_CONSTANT, borderValue=border)
    return out.reshape(H2, W2, img.shape[2])


def run(op, angle, bg, inp, outp, flag):
    angle = float(angle)
    bg = [int(v) for v in bg.split(",")]
    img, bpp = read_raw(inp)
    if op == "shear":
        out = shear(img, angle, bg, flag == "1")
    elif op == "trunc":
        out = trunc_rotate(img, angle, bg)
    elif op == "nearest":
        out = nearest(img, angle, bg)
    elif op == "bilinear":
        out = interpolate(img, angle, bg, False)
    elif op == "bicubic":
        out = interpolate(img, angle, bg, True)
    elif op == "bilinear_double":
        out = interpolate_double(img, angle, bg, False)
    elif op == "bicubic_double":
        out = interpolate_double(img, angle, bg, True)
    elif op == "cv2bilinear":
        out = cv2_bilinear(img, angle, bg)
    else:
        sys.exit("unknown operation " + op)
    write_raw(outp, out, bpp)


def main():
    if sys.argv[1] == "--batch":
        with open(sys.argv[2]) as f:
            for line in f:
                if line.strip():
                    run(*line.split())
        return
    run(*sys.argv[1:6], sys.argv[6] if len(sys.argv) > 6 else "0")


if __name__ == "__main__":
    main()
