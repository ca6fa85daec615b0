#!/usr/bin/env python3
# Writes the DXF fixtures of the vector view's import tests with ezdxf (python3-ezdxf), an
# independent DXF writer: run from this folder with the system python3; the outputs are committed
# beside it.
import ezdxf


def without_header(name):
    # ezdxf always writes a HEADER section: drop it (pairs from "0 SECTION / 2 HEADER" to its
    # "0 ENDSEC") so that the drawing has no extents at all.
    lines = open(name).read().split("\n")
    out, i = [], 0
    while i < len(lines):
        if lines[i].strip() == "0" and lines[i + 1] == "SECTION" and lines[i + 3] == "HEADER":
            j = i + 4
            while not (lines[j].strip() == "0" and lines[j + 1] == "ENDSEC"):
                j += 2
            i = j + 2
            continue
        out.append(lines[i])
        i += 1
    open(name, "w").write("\n".join(out))


# No extents: the default (0, 0)-(1000, 1000).
doc = ezdxf.new("R12")
msp = doc.modelspace()
msp.add_line((0, 0), (1000, 1000))
msp.add_circle((50, 50), 10)
msp.add_arc((50, 50), 10, 0, 90)
# Entities the reader passes over.
msp.add_text("ignored", dxfattribs={"insert": (5, 5)})
msp.add_polyline2d([(0, 0), (10, 10)])
doc.saveas("no_extents.dxf")
without_header("no_extents.dxf")

# Extents (100, 50)-(300, 150), a line in the entities and one in a block definition.
doc = ezdxf.new("R12")
msp = doc.modelspace()
msp.reset_extents((100, 50, 0), (300, 150, 0))
msp.add_line((200, 100), (300, 150))
doc.blocks.new("B").add_line((0, 0), (1, 1))
doc.saveas("extents.dxf")

# The LINE, CIRCLE and ARC entities ezdxf finds in the drawing (model space and the active paper
# space, which the ENTITIES section holds) of each ASCII sample: the counts the import must give.
import glob
import os

rows = []
samples = os.path.join("..", "samples")
for path in sorted(glob.glob(os.path.join(samples, "dxf", "*", "*"))):
    name = os.path.relpath(path, samples)
    if os.path.basename(path).startswith("bin_dxf_") or not path.lower().endswith(".dxf"):
        continue
    try:
        doc = ezdxf.readfile(path)
    except Exception:
        continue
    spaces = [doc.modelspace(), doc.layouts.active_layout()]
    n = sum(1 for sp in spaces for e in sp if e.dxftype() in ("LINE", "CIRCLE", "ARC"))
    rows.append('    {"%s", %d},' % (name, n))
with open(os.path.join("..", "..", "vector", "vect_dxf_counts.inc"), "w") as f:
    f.write("// Written by tests/data/dxf/make_fixtures.py from ezdxf's reading of the samples.\n")
    f.write("\n".join(rows) + "\n")
