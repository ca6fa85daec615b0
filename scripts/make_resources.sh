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
