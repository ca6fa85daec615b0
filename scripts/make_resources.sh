#!/bin/sh
# Draws the program's own resources into resources/: the toolbar glyphs IETB_2000 .. IETB_2137
# (24 x 24 PNG with alpha: a rounded tile in a colour of its own and a white mark) and the
# rotation cursor 44 (32 x 32, 1-bit). Needs ImageMagick and python3.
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
tb paint "$tool" -draw "polygon 6,18 9,18 18,9 15,6 6,15"
tb viewsimple "$view" -fill none -draw "rectangle 5,6 19,18"
tb viewtabs "$view" -fill none -draw "rectangle 5,9 19,18" -fill white -draw "rectangle 5,6 10,9"
tb viewtree "$view" -fill none -draw "rectangle 10,6 19,18" -fill white -draw "rectangle 5,6 8,18"
convert -size 128x128 xc:none -fill "#2b5c8a" -draw "roundrectangle 4,4 123,123 24,24" \
  -fill "#f2c14e" -draw "circle 88,40 88,26" -fill "#7fbf6a" -draw "polygon 14,108 52,52 78,88 92,72 114,108" \
  -define png:color-type=6 "$out/pixmora.png"
