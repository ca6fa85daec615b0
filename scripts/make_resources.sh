#!/bin/sh
# Draws the program's own resources into resources/: the toolbar glyphs IETB_2000 .. IETB_2137
# (24 x 24 PNG with alpha: a rounded tile in a colour of its own and a white mark) and the
# rotation cursor 44 (32 x 32, 1-bit) and the view's cursors IECURSOR_<id> (32 x 32 PNG with
# alpha). Needs ImageMagick and python3.
set -eu
out=$(dirname "$0")/../resources
mkdir -p "$out"
i=0
while [ $i -le 137 ]; do
  hue=$(( (i * 47) % 360 ))
  case $(( i % 6 )) in
    0) mark="circle 12,12 12,7" ;;
    1) mark="polygon 12,6 18,17 6,17" ;;
    2) mark="rectangle 7,10 17,14" ;;
    3) mark="polygon 10,6 14,6 14,10 18,10 18,14 14,14 14,18 10,18 10,14 6,14 6,10 10,10" ;;
    4) mark="polygon 12,5 19,12 12,19 5,12" ;;
    *) mark="rectangle 8,8 16,16" ;;
  esac
  convert -size 24x24 xc:none -fill "hsl($hue,65%,42%)" -draw "roundrectangle 1,1 22,22 5,5" \
    -fill white -draw "$mark" -define png:color-type=6 "$out/IETB_$((2000 + i)).png"
  i=$((i + 1))
done
python3 - "$out/44.cur" <<'PY'
import math, struct, sys
W = H = 32
# A circular arrow: a ring from 40 to 320 degrees with a head at its end.
def inside(x, y):
    dx, dy = x + 0.5 - 16, y + 0.5 - 16
    r = math.hypot(dx, dy)
    a = math.degrees(math.atan2(-dy, dx)) % 360
    if 8 <= r <= 11 and 40 <= a <= 320:
        return True
    # The head at 40 degrees: a triangle pointing down the ring.
    hx, hy = 16 + 9.5 * math.cos(math.radians(40)), 16 - 9.5 * math.sin(math.radians(40))
    return abs(dx + 16 - hx) + abs(dy + 16 - hy - 2) <= 4.5 and y + 0.5 >= hy - 1
xor_rows, and_rows = [], []
for y in range(H - 1, -1, -1):  # bottom-up rows
    xr, ar = 0, 0
    for x in range(W):
        bit = 1 << (31 - x)
        if inside(x, y):
            xr |= 0        # black
        else:
            ar |= bit      # transparent
    xor_rows.append(struct.pack(">I", xr))
    and_rows.append(struct.pack(">I", ar))
image = struct.pack("<IiiHHIIiiII", 40, W, 2 * H, 1, 1, 0, 0, 0, 0, 2, 0)
image += struct.pack("<II", 0x000000, 0xFFFFFF) + b"".join(xor_rows) + b"".join(and_rows)
head = struct.pack("<HHH", 0, 2, 1) + struct.pack("<BBBBHHII", W, H, 2, 0, 16, 16, len(image), 22)
open(sys.argv[1], "wb").write(head + image)
PY

# The main window's toolbar glyphs (tb_*.png, 24 x 24) and the program picture (pixmora.png,
# 128 x 128): a tile in the group's colour with a white mark.
tb() { # name colour draw...
  name=$1 colour=$2
  shift 2
  convert -size 24x24 xc:none -fill "$colour" -draw "roundrectangle 1,1 22,22 5,5" \
    -fill white -stroke white "$@" -define png:color-type=6 "$out/tb_$name.png"
}
file="#3d6fb0" edit="#7a7a7a" nav="#2f8f4e" zoom="#b0782a" tool="#8a4fb0" view="#5a5a8a"
tb open "$file" -draw "polygon 5,8 10,8 11,10 19,10 19,18 5,18"
tb save "$file" -draw "rectangle 6,6 18,18" -fill "$file" -stroke "$file" -draw "rectangle 9,6 15,10"
tb remove "$file" -strokewidth 2 -draw "line 7,7 17,17" -draw "line 17,7 7,17"
tb cut "$edit" -draw "circle 8,16 8,13" -draw "circle 16,16 16,13" -draw "line 9,13 15,5" -draw "line 15,13 9,5"
tb copy "$edit" -fill none -draw "rectangle 6,6 14,14" -draw "rectangle 10,10 18,18"
tb paste "$edit" -draw "rectangle 7,6 17,18"
tb undo "$edit" -fill none -strokewidth 2 -draw "arc 6,7 18,19 180,360" -fill white -draw "polygon 4,12 9,12 6,16"
tb previous "$nav" -draw "polygon 15,6 15,18 7,12"
tb next "$nav" -draw "polygon 9,6 9,18 17,12"
tb slideshow "$nav" -draw "rectangle 5,7 19,15" -draw "line 12,15 8,19" -draw "line 12,15 16,19"
tb fullscreen "$zoom" -fill none -strokewidth 2 -draw "polyline 5,10 5,5 10,5" -draw "polyline 14,5 19,5 19,10" \
  -draw "polyline 19,14 19,19 14,19" -draw "polyline 10,19 5,19 5,14"
tb zoom100 "$zoom" -pointsize 9 -stroke none -draw "text 3,16 '1:1'"
tb zoomin "$zoom" -fill none -strokewidth 2 -draw "circle 11,11 11,5" -draw "line 15,15 19,19" -draw "line 8,11 14,11" -draw "line 11,8 11,14"
tb zoomout "$zoom" -fill none -strokewidth 2 -draw "circle 11,11 11,5" -draw "line 15,15 19,19" -draw "line 8,11 14,11"
tb zoomselect "$zoom" -fill none -draw "stroke-dasharray 2 2 rectangle 5,5 19,19"
tb rotateleft "$tool" -fill none -strokewidth 2 -draw "arc 6,6 18,18 90,360" -fill white -draw "polygon 12,3 12,9 8,6"
tb rotateright "$tool" -fill none -strokewidth 2 -draw "arc 6,6 18,18 180,450" -fill white -draw "polygon 12,3 12,9 16,6"
tb crop "$tool" -fill none -strokewidth 2 -draw "polyline 8,4 8,16 20,16" -draw "polyline 4,8 16,8 16,20"
tb scroll "$view" -draw "polygon 12,4 15,8 9,8" -draw "polygon 12,20 15,16 9,16" -draw "polygon 4,12 8,9 8,15" -draw "polygon 20,12 16,9 16,15"
tb select "$view" -fill none -draw "stroke-dasharray 3 2 rectangle 5,6 19,18"
tb selectkind "$view" -draw "polygon 7,10 17,10 12,15"
# The selection kinds btnSelect shows once chosen: ellipse, lasso and magic wand.
tb selectellipse "$view" -fill none -draw "stroke-dasharray 3 2 ellipse 12,12 7,6 0,360"
tb selectlasso "$view" -fill none -draw "stroke-dasharray 3 2 ellipse 13,10 7,5 0,360" -draw "line 8,14 6,20"
tb selectwand "$view" -strokewidth 2 -draw "line 6,18 14,10" -stroke none -draw "polygon 16,4 17,7 20,8 17,9 16,12 15,9 12,8 15,7"
tb paint "$tool" -draw "polygon 6,18 9,18 18,9 15,6 6,15"
tb viewsimple "$view" -fill none -draw "rectangle 5,6 19,18"
tb viewtabs "$view" -fill none -draw "rectangle 5,9 19,18" -fill white -draw "rectangle 5,6 10,9"
tb viewtree "$view" -fill none -draw "rectangle 10,6 19,18" -fill white -draw "rectangle 5,6 8,18"
convert -size 128x128 xc:none -fill "#2b5c8a" -draw "roundrectangle 4,4 123,123 24,24" \
  -fill "#f2c14e" -draw "circle 88,40 88,26" -fill "#7fbf6a" -draw "polygon 14,108 52,52 78,88 92,72 114,108" \
  -define png:color-type=6 "$out/pixmora.png"
python3 - "$out" <<'PY'
import math, struct, sys, zlib
# The view's cursors, 32 x 32 RGBA: black marks with a white rim so they show on any picture.
# Hot spots live in the program (the view's cursor table); most are the middle (16, 16).
W = H = 32
C = 15.5  # pixel centre of the middle

def seg(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)

def tri(px, py, a, b, c):
    def s(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = s((px, py), a, b), s((px, py), b, c), s((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)

def arrow2(x1, y1, x2, y2):
    # A double-headed arrow from (x1, y1) to (x2, y2).
    L = math.hypot(x2 - x1, y2 - y1)
    ux, uy = (x2 - x1) / L, (y2 - y1) / L
    nx, ny = -uy, ux
    def head(tx, ty, sx):
        bx, by = tx - sx * ux * 5, ty - sx * uy * 5
        return ((tx, ty), (bx + nx * 4, by + ny * 4), (bx - nx * 4, by - ny * 4))
    h1, h2 = head(x2, y2, 1), head(x1, y1, -1)
    return lambda x, y: seg(x, y, x1, y1, x2, y2) <= 1.0 or tri(x, y, *h1) or tri(x, y, *h2)

def cross(x, y):
    near = max(abs(x - C), abs(y - C))
    if 2.5 <= near <= 3.5 and abs(x - C) <= 3.5 and abs(y - C) <= 3.5:
        return True  # the small open square round the hot spot
    if abs(y - C) <= 0.5 and (3.5 < abs(x - C) <= 12): return True
    if abs(x - C) <= 0.5 and (3.5 < abs(y - C) <= 12): return True
    return False

def plus(x, y, cx=25, cy=25):
    return (abs(y - cy) <= 0.6 and abs(x - cx) <= 3.5) or (abs(x - cx) <= 0.6 and abs(y - cy) <= 3.5)

def minus(x, y, cx=25, cy=25):
    return abs(y - cy) <= 0.6 and abs(x - cx) <= 3.5

def move(x, y):
    return arrow2(4, C, 27, C)(x, y) or arrow2(C, 4, C, 27)(x, y)

def hand(x, y):
    # A closed hand: palm, four knuckles, thumb.
    palm = abs(x - C) <= 7 and 13 <= y <= 25 and seg(x, y, C - 3, 25, C + 3, 25) <= 7.5
    fingers = any(seg(x, y, fx, 10, fx, 14) <= 1.6 for fx in (C - 5.2, C - 1.8, C + 1.8, C + 5.2))
    thumb = seg(x, y, C - 7, 18, C - 10.5, 14) <= 1.6
    return palm or fingers or thumb

def lasso(x, y):
    r = math.hypot((x - 17) / 11, (y - 11) / 7)
    loop = abs(r - 1) * 7 <= 0.9
    tail = seg(x, y, 11, 16.5, 8, 22) <= 0.9 or seg(x, y, 8, 22, 4, 28) <= 0.9
    return loop or tail

def rotate(qx, qy):
    # A quarter arc with an arrow head at each end, bowed toward (qx, qy).
    n = math.hypot(qx, qy)
    ox, oy = C - qx / n * 5, C - qy / n * 5
    def f(x, y):
        r = math.hypot(x - ox, y - oy)
        a = math.atan2(y - oy, x - ox)
        mid = math.atan2(qy, qx)
        da = (a - mid + math.pi) % (2 * math.pi) - math.pi
        if abs(r - 10) <= 1.0 and abs(da) <= math.radians(50):
            return True
        for sgn in (1, -1):
            e = mid + sgn * math.radians(62)
            tx, ty = ox + 10 * math.cos(e), oy + 10 * math.sin(e)
            tanx, tany = -math.sin(e) * sgn, math.cos(e) * sgn
            bx, by = tx - tanx * 6, ty - tany * 6
            nx, ny = math.cos(e), math.sin(e)
            if tri(x, y, (tx, ty), (bx + nx * 4.5, by + ny * 4.5), (bx - nx * 4.5, by - ny * 4.5)):
                return True
        return False
    return f

def halves(x, y):
    return math.hypot(x - C, y - C) <= 9  # drawn black on the left, white on the right below

SHAPES = {
    1782: hand,
    1785: cross,
    1786: arrow2(6, 6, 25, 25),
    1787: arrow2(C, 4, C, 27),
    1788: arrow2(25, 6, 6, 25),
    1789: arrow2(4, C, 27, C),
    1790: move,
    1791: lambda x, y: cross(x, y) or plus(x, y),
    1792: lambda x, y: cross(x, y) or minus(x, y),
    1793: lasso,
    1794: lambda x, y: lasso(x, y) or plus(x, y, 25, 25),
    1811: rotate(-1, 1),
    1812: rotate(1, -1),
    1813: rotate(1, 1),
    1814: rotate(-1, -1),
    1817: halves,
}

def png(rows):
    raw = b"".join(b"\0" + bytes(r) for r in rows)
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

out = sys.argv[1]
for cid, f in SHAPES.items():
    ink = [[f(x, y) for x in range(W)] for y in range(H)]
    rows = []
    for y in range(H):
        row = []
        for x in range(W):
            if ink[y][x]:
                white = cid == 1817 and x > C and math.hypot(x - C, y - C) < 8
                row += [255, 255, 255, 255] if white else [0, 0, 0, 255]
            elif any(ink[j][i] for j in range(max(0, y - 1), min(H, y + 2)) for i in range(max(0, x - 1), min(W, x + 2))):
                row += [255, 255, 255, 255]  # the rim
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    open(f"{out}/IECURSOR_{cid}.png", "wb").write(png(rows))
PY

# The picture a new bitmap object of the vector view shows until it is given one: a red disc with a
# white cross (64 x 64 PNG with alpha), named by the number the view asks for.
convert -size 64x64 xc:none -fill "#d03030" -draw "circle 31.5,31.5 31.5,2" \
  -stroke white -strokewidth 8 -draw "line 19,19 44,44" -draw "line 44,19 19,44" \
  -depth 8 -define png:color-type=6 "$out/IEICON_32513.png"

# The paint tools panel's glyphs (pt_*.png, 24 x 24 with alpha): a tile in the tools' colour with a
# white mark for each tool.
paint_tools() {
  pt() { # name draw...
    name=$1
    shift
    convert -size 24x24 xc:none -fill "#8a4fb0" -draw "roundrectangle 1,1 22,22 5,5" \
      -fill white -stroke white "$@" -depth 8 -define png:color-type=6 "$out/pt_$name.png"
  }
  pt cursor -stroke none -draw "polygon 7,4 7,19 11,15 14,21 16,20 13,14 18,14"
  pt text -stroke none -pointsize 16 -draw "text 7,18 'T'"
  pt shape -fill none -strokewidth 2 -draw "rectangle 5,7 13,15" -draw "circle 15,14 15,9"
  pt line -strokewidth 2 -draw "line 5,18 19,6"
  pt pen -stroke none -draw "polygon 6,18 8,13 16,5 19,8 11,16"
  pt brush -stroke none -draw "polygon 14,4 19,9 12,14 10,12" -draw "ellipse 8,16 4,3 0,360"
  pt retouch -stroke none -draw "circle 9,15 9,10" -draw "polygon 12,12 18,5 20,7 14,14"
  pt clone -fill none -strokewidth 2 -draw "rectangle 5,5 13,13" -draw "rectangle 11,11 19,19"
  pt eraser -stroke none -draw "polygon 5,15 12,8 19,15 12,20 8,20"
  pt fill -stroke none -draw "polygon 6,11 12,5 18,11 12,17" -draw "circle 19,17 19,15"
  pt picker -stroke none -draw "polygon 5,19 6,15 14,7 17,10 9,18" -draw "circle 17,7 17,4"
  pt ruler -fill none -strokewidth 2 -draw "rectangle 4,9 20,15" -draw "line 8,9 8,12" -draw "line 12,9 12,12" -draw "line 16,9 16,12"
  # The layer buttons: a stack of two sheets with a mark.
  pt layerprops -fill none -draw "rectangle 4,8 14,18" -draw "rectangle 8,4 18,14" -draw "line 13,19 20,19" -draw "line 13,16 20,16"
  pt layeradd -fill none -draw "rectangle 4,8 14,18" -draw "rectangle 8,4 18,14" -strokewidth 2 -draw "line 16,18 22,18" -draw "line 19,15 19,21"
  pt layerremove -fill none -draw "rectangle 4,8 14,18" -draw "rectangle 8,4 18,14" -strokewidth 2 -draw "line 16,18 22,18"
  pt layerdup -fill none -draw "rectangle 3,9 11,17" -draw "rectangle 8,6 16,14" -draw "rectangle 13,3 21,11"
}
paint_tools

# The image brush's default picture (resource 3005): a soft-edged five-pointed star in grey,
# 100 x 100 with alpha.
convert -size 100x100 xc:none -fill "#404040" \
  -draw "polygon 50,4 61,37 96,37 68,58 78,93 50,72 22,93 32,58 4,37 39,37" -blur 0x2 -depth 8 \
  -define png:color-type=6 "$out/3005.png"

# The layers panel's thumbnail buttons (IMVRES_1002 .. IMVRES_1007 small, 16 x 16; IMVRES_1008 ..
# IMVRES_1013 medium, 20 x 20; with alpha), in this order: visible, hidden, locked, unlocked, no
# mask, has mask. Each is drawn at 20 x 20 in dark grey and reduced for the small set.
layer_glyphs() {
  lg() { # index draw...
    n=$1
    shift
    convert -size 20x20 xc:none -fill none -stroke "#303030" -strokewidth 1.6 "$@" -depth 8 \
      -define png:color-type=6 "$out/IMVRES_$((1008 + n)).png"
    convert "$out/IMVRES_$((1008 + n)).png" -resize 16x16 -depth 8 -define png:color-type=6 \
      "$out/IMVRES_$((1002 + n)).png"
  }
  lg 0 -draw "ellipse 10,10 8,5 0,360" -fill "#303030" -draw "circle 10,10 10,7.5"
  lg 1 -draw "arc 2,5 18,15 20,160" -draw "line 3,17 17,3"
  lg 2 -draw "arc 6,3 14,13 180,360" -fill "#303030" -draw "rectangle 4,9 16,17"
  lg 3 -draw "arc 10,2 18,12 180,360" -draw "line 18,7 18,9" -fill "#303030" -draw "rectangle 2,9 14,17"
  lg 4 -draw "rectangle 3,3 17,17"
  lg 5 -draw "rectangle 3,3 17,17" -fill "#303030" -draw "circle 10,10 10,5"
}
layer_glyphs
