// The line's and the polyline's own parts of the layer record: round trips, the older versions'
// layouts, and damage.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/endian.h"
#include "library/init.h"
#include "platform/rtl/rounding.h"
#include "layers/layer_record.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/gui_app.h"
#include "view/vevozad_view.h"
#include "support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

// Checks how line and polyline layers write and read their own part of a layer record, and the
// full record around it. Bytes turns a save into a byte vector and Load feeds such a vector to a
// reader, so a test can save a good layer, cut or overwrite bytes at computed offsets, and load
// the result as a given version. The offsets depend on the field order and on the font name and
// text set by StyledLine, so a change to either must be carried through the tests. Later tests
// send whole records and a view's layers through a stream.
class KindRecord : public pixtest::TGuiSuite<"line_polyline_record_test"> {
protected:
  TIEImagingLibraryScope fScope;
};

// What the common part of an older record leaves in the layer: its box and angle.
class TLineProbe : public TIELineLayer {
public:
  TLineProbe() : TIELineLayer(nullptr) {}
  // Writes the protected fields directly, since the setters would move the line's points as well.
  // Call it before LoadKindPart, which for old records derives the points from this box.
  void SetStoredBox(double x, double y, double w, double h, double angle) {
    fPosX = x;
    fPosY = y;
    fResizedWidth = w;
    fResizedHeight = h;
    fRotate = angle;
  }
};

std::vector<uint8_t> Bytes(const std::function<void(TStream*)>& write) {
  TMemoryStream m;
  write(&m);
  std::vector<uint8_t> v(size_t(m.Size()));
  // Writing leaves the position at the end, so it has to go back to 0 before the bytes can be
  // read.
  m.SetPosition(0);
  m.ReadBuffer(v.data(), int64_t(v.size()));
  return v;
}

// Runs the reader on a stream rewound to the first byte. It does not check how much the reader
// consumed, and an error raised by the reader passes on to the caller.
void Load(const std::vector<uint8_t>& bytes, const std::function<void(TStream*)>& read) {
  TMemoryStream m;
  m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SetPosition(0);
  read(&m);
}

// Gives the line values away from a fresh layer's defaults, so that a field lost on the way shows
// up as a difference. The points have fractions to reveal any rounding to whole pixels.
void StyledLine(TIELineLayer& l) {
  l.SetPoints(10.25, 20.5, 300.75, 90, iepbBitmap, false, true);
  l.SetLineColor(0x123456);
  l.SetLineWidth(3);
  l.SetLineStyle(iegpDashDot);
  l.SetShapeFillColor(0x00FF00);
  // Nine characters, two of them outside ASCII. The size check in the round trip test counts on
  // this length at two bytes per character.
  l.SetLabelText("Länge \u00B1 1");
  l.LabelFont()->SetName("DejaVu Sans");
  l.SetLabelAlignment(iejRight);
  l.SetLabelPosition(ielpBelow);
  l.SetLabelShape(iesRoundRect);
  l.SetReadOnly(true);
  l.SetShapeSize(33);
  l.SetStartShape(ieesDiamond);
  l.SetEndShape(ieesArrow);
  l.SetCurve(0.75);
  l.SetLabelHorzMargin(2.5);
  l.SetLabelVertMargin(1.5);
  l.SetTextOverflow(ieoShrink);
  l.Update();
}

// Compares coordinates as exact doubles, because the record stores them as doubles. Pass withStyle
// as false for records from before the pen style byte, where the loaded style stays solid and
// differs from the source.
void ExpectSameLine(const TIELineLayer& a, const TIELineLayer& b, bool withStyle) {
  EXPECT_EQ(a.GetPointEx(0, iepbBitmap).X, b.GetPointEx(0, iepbBitmap).X);
  EXPECT_EQ(a.GetPointEx(1, iepbBitmap).Y, b.GetPointEx(1, iepbBitmap).Y);
  EXPECT_EQ(a.LineColor(), b.LineColor());
  EXPECT_EQ(a.LineWidth(), b.LineWidth());
  if (withStyle) {
    EXPECT_EQ(a.LineStyle(), b.LineStyle());
  }
  EXPECT_EQ(a.ShapeFillColor(), b.ShapeFillColor());
  EXPECT_EQ(a.LabelText(), b.LabelText());
  EXPECT_EQ(a.LabelFont()->Name(), b.LabelFont()->Name());
  EXPECT_EQ(a.LabelAlignment(), b.LabelAlignment());
  EXPECT_EQ(a.LabelPosition(), b.LabelPosition());
  EXPECT_EQ(a.LabelShape(), b.LabelShape());
  EXPECT_EQ(a.ReadOnly(), b.ReadOnly());
  EXPECT_EQ(a.ShapeSize(), b.ShapeSize());
  EXPECT_EQ(a.StartShape(), b.StartShape());
  EXPECT_EQ(a.EndShape(), b.EndShape());
  EXPECT_EQ(a.Curve(), b.Curve());
  EXPECT_EQ(a.LabelHorzMargin(), b.LabelHorzMargin());
  EXPECT_EQ(a.TextOverflow(), b.TextOverflow());
}

TEST_F(KindRecord, LinePartRoundTripsAndMarksTheGeometryForUpdate) {
  TIELineLayer a(nullptr);
  StyledLine(a);
  const std::vector<uint8_t> bytes = Bytes([&](TStream* s) { a.SaveKindPart(s, false, IELayersZlibPixels); });
  // 4 + 4 + 1 + 4 + font + text + 4 bytes + 4 + 2 + 3 doubles + 1 + 4 doubles + 16
  const size_t font = 4 + 2 * std::string("DejaVu Sans").size() + 10;
  const size_t text = 4 + 2 * 9;
  EXPECT_EQ(bytes.size(), 13 + font + text + 4 + 4 + 2 + 24 + 1 + 32 + 16);
  TIELineLayer b(nullptr);
  Load(bytes, [&](TStream* s) { b.LoadKindPart(s, 12200); });
  ExpectSameLine(a, b, true);
  EXPECT_FALSE(b.Modified());
  // b gets no explicit Update, so the loader has to leave the geometry marked as stale for the
  // overhang and the box to come out equal to those of a.
  EXPECT_EQ(b.Offset(), a.Offset());
  EXPECT_EQ(b.LayerRect(), a.LayerRect());
}

TEST_F(KindRecord, OlderLineLayouts) {
  TIELineLayer a(nullptr);
  StyledLine(a);
  std::vector<uint8_t> bytes = Bytes([&](TStream* s) { a.SaveKindPart(s, false, IELayersZlibPixels); });

  // 12100: no pen style byte (the third field).
  std::vector<uint8_t> v12100 = bytes;
  // Colour and width take 4 bytes each, which puts the pen style at index 8.
  v12100.erase(v12100.begin() + 8);
  TIELineLayer b(nullptr);
  Load(v12100, [&](TStream* s) { b.LoadKindPart(s, 12100); });
  ExpectSameLine(a, b, false);
  // The source line is dash-dot, so solid here is the fresh layer's default left in place.
  EXPECT_EQ(b.LineStyle(), iegpSolid);

  // 8000: no bend; the dropped fields and the ruler bytes; margins and overflow; no points.
  const size_t upToShapes = v12100.size() - (8 + 16 + 1 + 32 + 16);
  // The 12100 part is 153 bytes long and the subtracted tail is 73, so this keeps the first 80, up
  // to and including the two end shapes.
  std::vector<uint8_t> v8000(v12100.begin(), v12100.begin() + upToShapes);
  v8000.insert(v8000.end(), 8, 0xAA);       // dropped field of records before 9000
  v8000.push_back(0xBB);                    // dropped byte of 7001..8999
  v8000.push_back(1);                       // measured length shown
  v8000.push_back(ieuMillimeters);          // in millimetres
  // Skips the 8 bytes of the bend as well, so the copy starts at 88 and its 17 bytes are the two
  // margins and the overflow byte.
  const size_t margins = v12100.size() - (16 + 1 + 32 + 16);
  v8000.insert(v8000.end(), v12100.begin() + margins, v12100.begin() + margins + 17);
  TLineProbe c;
  c.SetStoredBox(10, 20, 100, 50, 0);
  Load(v8000, [&](TStream* s) { c.LoadKindPart(s, 8000); });
  // The source line had a bend of 0.75, but this layout has no place for it.
  EXPECT_EQ(c.Curve(), 0);
  EXPECT_EQ(c.LabelHorzMargin(), 2.5);
  EXPECT_EQ(c.TextOverflow(), ieoShrink);
  EXPECT_EQ(c.RulerMode(), iermLabel);
  EXPECT_EQ(c.RulerUnits(), ieuMillimeters);
  // The line runs through the box's centre at the stored angle.
  EXPECT_EQ(c.LinePoint1().Y, 45);
  EXPECT_EQ(c.LinePoint2().Y, 45);
  // The stored box is 100 wide from x 10, so the ends lie at 10 and 110, and its middle height is
  // 20 + 50 / 2 = 45. Taking the smaller and the larger x leaves open which end comes first.
  EXPECT_EQ(std::min(c.LinePoint1().X, c.LinePoint2().X), 10);
  EXPECT_EQ(std::max(c.LinePoint1().X, c.LinePoint2().X), 110);

  // An empty stored box gives its corners.
  TLineProbe d;
  d.SetStoredBox(7, 8, 0, 0, 0);
  Load(v8000, [&](TStream* s) { d.LoadKindPart(s, 8000); });
  EXPECT_EQ(d.LinePoint1(), Point(7, 8));
  EXPECT_EQ(d.LinePoint2(), Point(7, 8));
}

// The loader must read and check the whole part before it assigns anything. Fields ahead of the
// damage are valid, so a loader that stored them as it went would leave a changed colour behind.
TEST_F(KindRecord, DamagedLinePartChangesNothing) {
  TIELineLayer a(nullptr);
  StyledLine(a);
  const std::vector<uint8_t> bytes = Bytes([&](TStream* s) { a.SaveKindPart(s, false, IELayersZlibPixels); });
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  };
  std::vector<Case> cases;
  // The font occupies bytes 13 to 48, so a cut after 40 falls inside it, with good fields already
  // read.
  cases.push_back({"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40)});
  std::vector<uint8_t> badStyle = bytes;
  badStyle[8] = 7;
  cases.push_back({"pen style 7", badStyle});
  std::vector<uint8_t> hugeText = bytes;
  // The text follows the font, at 13 + 36 = 49, and begins with its character count.
  const size_t textAt = 13 + 4 + 2 * std::string("DejaVu Sans").size() + 10;
  // This many two-byte characters would need almost 4 GiB, while 101 bytes follow the count.
  IEPutLE32(&hugeText[textAt], 0x7FFFFFF0);
  cases.push_back({"text count beyond the stream", hugeText});
  for (const Case& c : cases) {
    TIELineLayer b(nullptr);
    b.SetModified(false);
    EXPECT_NE(RaisedMessage([&] { Load(c.data, [&](TStream* s) { b.LoadKindPart(s, 12200); }); }), "") << c.name;
    EXPECT_EQ(b.LinePoint2(), Point(100, 0)) << c.name;
    EXPECT_EQ(b.LineColor(), TColor(0)) << c.name;
    EXPECT_EQ(b.LabelText(), "") << c.name;
  }
  TIELineLayer b(nullptr);
  // rfind with position 0 can match at the start alone, so a result of 0 means the message begins
  // with this text, whatever detail comes after it.
  EXPECT_EQ(RaisedMessage([&] { Load(badStyle, [&](TStream* s) { b.LoadKindPart(s, 12200); }); }).rfind("File stream is corrupt", 0),
            0u);
}

TEST_F(KindRecord, PolylinePartRoundTripsAndOlderLayouts) {
  TIEPolylineLayer a(nullptr);
  a.SetPointsD({TDPoint{1.5, 2.25}, TDPoint{40, 2}, TDPoint{20.125, 30}}, 3, iepbBitmap);
  a.SetPolylineClosed(true);
  a.SetLineStyle(iegpDot);
  a.SetAutoSize(false);
  const std::vector<uint8_t> bytes = Bytes([&](TStream* s) { a.SaveKindPart(s, false, IELayersZlibPixels); });
  // A 4 byte count, two doubles per point, then one byte each for closed, auto size and pen style,
  // in that order: 55 bytes for three points.
  ASSERT_EQ(bytes.size(), 4 + 3 * 16 + 3u);
  TIEPolylineLayer b(nullptr);
  Load(bytes, [&](TStream* s) { b.LoadKindPart(s, 12200); });
  ASSERT_EQ(b.PointCount(), 3);
  EXPECT_EQ(b.GetPointEx(2, iepbBitmap).X, a.GetPointEx(2, iepbBitmap).X);
  EXPECT_TRUE(b.PolylineClosed());
  EXPECT_FALSE(b.AutoSize());
  EXPECT_EQ(b.LineStyle(), iegpDot);
  EXPECT_FALSE(b.Modified());

  // Before 12200 no pen style.
  TIEPolylineLayer c(nullptr);
  Load(std::vector<uint8_t>(bytes.begin(), bytes.end() - 1), [&](TStream* s) { c.LoadKindPart(s, 12100); });
  EXPECT_EQ(c.LineStyle(), iegpSolid);
  EXPECT_FALSE(c.AutoSize());

  // Before 8006 the points are integers across the stored box (here 0, 0, 100 x 100); before
  // 8000 there is no auto size byte either.
  std::vector<uint8_t> old(4 + 2 * 8 + 1);
  IEPutLE32(&old[0], 2);
  // The first point is (500, 1000) in thousandths of the box, which is (50, 100) in a box of 100
  // by 100. The second, (1000, 0), becomes (100, 0).
  IEPutLE32(&old[4], 500);
  IEPutLE32(&old[8], 1000);
  IEPutLE32(&old[12], 1000);
  IEPutLE32(&old[16], 0);
  old[20] = 0;
  TIEPolylineLayer e(nullptr);
  Load(old, [&](TStream* s) { e.LoadKindPart(s, 7999); });
  ASSERT_EQ(e.PointCount(), 2);
  // The record has no byte for it, so auto size keeps the fresh layer's value.
  EXPECT_TRUE(e.AutoSize());
  // One more byte makes the same data an 8005 part. It is 0, so auto size must now come back off.
  old.push_back(0);
  TIEPolylineLayer f(nullptr);
  Load(old, [&](TStream* s) { f.LoadKindPart(s, 8005); });
  EXPECT_FALSE(f.AutoSize());
  EXPECT_EQ(f.GetPoint(0, iepbBitmap), Point(50, 100));
  EXPECT_EQ(e.GetPoint(0, iepbBitmap), Point(50, 100));
  EXPECT_EQ(e.GetPoint(1, iepbBitmap), Point(100, 0));
}

TEST_F(KindRecord, PolylinePointCountIsCheckedBeforeAllocating) {
  struct Case {
    const char* name;
    int32_t count;
    size_t bytesAfter;
  } cases[] = {{"huge", 0x7FFFFFFF, 64}, {"negative", -1, 64}, {"one short", 4, 4 * 16 - 1}};
  for (const Case& c : cases) {
    std::vector<uint8_t> data(4 + c.bytesAfter, 0);
    IEPutLE32(&data[0], uint32_t(c.count));
    TIEPolylineLayer l(nullptr);
    // The layer starts with two points, so the count of 2 checked after the failed load shows that
    // the old points survived.
    l.SetPoints({Point(1, 1), Point(5, 5)}, iepbBitmap);
    EXPECT_EQ(RaisedMessage([&] { Load(data, [&](TStream* s) { l.LoadKindPart(s, 12200); }); }).rfind("File stream is corrupt", 0),
              0u)
        << c.name;
    EXPECT_EQ(l.PointCount(), 2) << c.name;
  }
}

TEST_F(KindRecord, FarOffPointsAndHugePensAreDamage) {
  TIELineLayer a(nullptr);
  StyledLine(a);
  std::vector<uint8_t> bytes = Bytes([&](TStream* s) { a.SaveKindPart(s, false, IELayersZlibPixels); });
  // The part ends with the four point doubles and 16 more bytes, so the first x sits at 154 - 48 =
  // 106 and the first y 8 bytes later.
  const size_t pointAt = bytes.size() - 16 - 32;
  std::vector<uint8_t> far = bytes, nan = bytes, pen = bytes;
  // 3e9 is a valid double but lies beyond the largest 32-bit signed integer, 2147483647, so a
  // pixel coordinate could not hold it.
  IEPutLE64(&far[pointAt], std::bit_cast<uint64_t>(3e9));
  IEPutLE64(&nan[pointAt + 8], std::bit_cast<uint64_t>(std::nan("")));
  // The pen width is the second 4 byte field. This value fits its type and must still be refused.
  IEPutLE32(&pen[4], 2000000000);
  for (const auto* data : {&far, &nan, &pen}) {
    TIELineLayer b(nullptr);
    EXPECT_EQ(RaisedMessage([&] { Load(*data, [&](TStream* s) { b.LoadKindPart(s, 12200); }); }).rfind("File stream is corrupt", 0),
              0u);
    EXPECT_EQ(b.LinePoint2(), Point(100, 0));
  }
  // A stored bend follows the setter's rule.
  for (const auto& [stored, kept] : {std::pair<double, double>{1e300, 0}, {0.001, 0.025}, {-0.5, -0.5}}) {
    std::vector<uint8_t> bent = bytes;
    // Between the bend and the points lie the overflow byte and two margins, so the bend starts at
    // 106 - 1 - 16 - 8 = 81. A bad bend is corrected as SetCurve would do it and does not fail the
    // load.
    IEPutLE64(&bent[pointAt - 1 - 16 - 8], std::bit_cast<uint64_t>(stored));
    TIELineLayer b(nullptr);
    Load(bent, [&](TStream* s) { b.LoadKindPart(s, 12200); });
    EXPECT_EQ(b.Curve(), kept) << stored;
  }
  std::vector<uint8_t> poly(4 + 16 + 3, 0);
  IEPutLE32(&poly[0], 1);
  IEPutLE64(&poly[4], std::bit_cast<uint64_t>(-1e300));
  TIEPolylineLayer p(nullptr);
  EXPECT_EQ(RaisedMessage([&] { Load(poly, [&](TStream* s) { p.LoadKindPart(s, 12200); }); }).rfind("File stream is corrupt", 0),
            0u);
  EXPECT_EQ(p.PointCount(), 0);
}

TEST_F(KindRecord, WholeRecordsReachTheNextRecord) {
  TIELineLayer line(nullptr);
  StyledLine(line);
  line.SetName("ruler");
  TIEPolylineLayer poly(nullptr);
  poly.SetPoints({Point(3, 4), Point(50, 9), Point(20, 60)}, true, iepbBitmap);
  TMemoryStream m;
  line.SaveToStream(&m, false, IELayersRawPixels);
  const int64_t afterLine = m.Position();
  // The size the layer announces must equal the bytes it really wrote, since a reader uses it to
  // find the next record.
  EXPECT_EQ(int64_t(line.IE_LayerSize()), afterLine);
  poly.SaveToStream(&m, false, IELayersRawPixels);
  IELayerWriteI32(&m, 0x5EED);  // whatever follows the records

  m.SetPosition(0);
  int32_t size = 0;
  TGUID guid{};
  // Starts as a different kind, so that ielkLine below can come only from the stream.
  TIELayerKind kind = ielkImage;
  // No rewind follows, so with true this call has to leave the stream where it was for
  // LoadFromStream to read the record from its start.
  IEReadLayerHeader(&m, true, size, guid, kind);
  EXPECT_EQ(kind, ielkLine);
  EXPECT_EQ(size, afterLine);
  TIELineLayer line2(nullptr);
  line2.LoadFromStream(&m);
  EXPECT_EQ(m.Position(), afterLine);
  ExpectSameLine(line, line2, true);
  EXPECT_EQ(line2.Name(), "ruler");
  EXPECT_TRUE(IEIsEqualGUID(line2.Guid(), line.Guid()));
  TIEPolylineLayer poly2(nullptr);
  poly2.LoadFromStream(&m);
  EXPECT_EQ(poly2.PointCount(), 3);
  EXPECT_TRUE(poly2.PolylineClosed());
  EXPECT_EQ(poly2.LayerRect(), poly.LayerRect());
  // The marker reads back correctly only if the polyline's load stopped exactly at the end of its
  // record.
  EXPECT_EQ(IELayerReadI32(&m), 0x5EED);
}

// The record keeps the box in whole pixels: a box that follows its points comes back exact, one
// set apart from them comes back as stored, and the points themselves are exact in both.
TEST_F(KindRecord, PolylineBoxComesBackExactWhenItFollowsThePoints) {
  for (bool autoSize : {true, false}) {
    SCOPED_TRACE(autoSize);
    TIEPolylineLayer a(nullptr);
    a.SetPointsD({TDPoint{20.25, 20}, TDPoint{60, 25.5}, TDPoint{50, 70.75}}, 3, iepbBitmap);
    if (!autoSize) {
      a.SetAutoSize(false);
      a.SetWidth(91);  // the points stretch into a box of their own
    }
    TMemoryStream m;
    a.SaveToStream(&m, false, IELayersRawPixels);
    m.SetPosition(0);
    TIEPolylineLayer b(nullptr);
    b.LoadFromStream(&m);
    ASSERT_EQ(b.PointCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(b.GetPointEx(i, iepbBitmap).X, a.GetPointEx(i, iepbBitmap).X) << i;
      EXPECT_EQ(b.GetPointEx(i, iepbBitmap).Y, a.GetPointEx(i, iepbBitmap).Y) << i;
    }
    if (autoSize) {
      // Position is compared as exact doubles: the points hold fractions and the box is worked out
      // from them again, so the whole-pixel copy in the record must not win.
      EXPECT_EQ(b.PosXD(), a.PosXD());
      EXPECT_EQ(b.PosYD(), a.PosYD());
      for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.GetPointEx(i, iepbRange).X, a.GetPointEx(i, iepbRange).X) << i;
    } else {
      // A box of its own cannot be rebuilt from the points, so the position comes back with its
      // fraction cut off, as it was stored.
      EXPECT_EQ(b.PosXD(), double(IETrunc(a.PosXD())));
      EXPECT_EQ(b.PosYD(), double(IETrunc(a.PosYD())));
    }
  }
}

TEST_F(KindRecord, LayeredStreamOfAViewKeepsLinesAndPolylines) {
  TVevozAdView a;
  a.LayersAdd(ielkLine);
  auto* line = static_cast<TIELineLayer*>(a.GetLayer(1));
  StyledLine(*line);
  a.LayersAdd(ielkPolyline);
  auto* poly = static_cast<TIEPolylineLayer*>(a.GetLayer(2));
  poly->SetPoints("0,0 1000,0 500,1000", true, false);
  poly->Update();
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, false, nullptr);
  s.SetPosition(0);
  TVevozAdView b;
  ASSERT_TRUE(b.LayersLoadFromStream(&s, false, nullptr));
  // The view's first layer is saved too, which makes three and keeps the line at 1 and the
  // polyline at 2.
  ASSERT_EQ(b.LayersCount(), 3);
  // The kinds are asserted first because the static casts below are valid only for objects of
  // those types.
  ASSERT_EQ(b.GetLayer(1)->Kind(), ielkLine);
  ASSERT_EQ(b.GetLayer(2)->Kind(), ielkPolyline);
  ExpectSameLine(*line, *static_cast<TIELineLayer*>(b.GetLayer(1)), true);
  auto* poly2 = static_cast<TIEPolylineLayer*>(b.GetLayer(2));
  std::vector<TPoint> p1, p2;
  poly->GetPointEx(p1, iepbBitmap);
  poly2->GetPointEx(p2, iepbBitmap);
  EXPECT_EQ(p1, p2);
  EXPECT_EQ(poly2->LayerRect(), poly->LayerRect());
}

// The points sit half a pen inside the box; a stored record must bring them back where they were,
// however often it is saved and read, for every pen width and whether the box follows the points.
TEST_F(KindRecord, PolylineStaysPutThroughRepeatedRoundTrips) {
  // Odd widths matter here, since half a pen is then a fraction: 0.5 for 1 and 1.5 for 3. Width 0
  // covers the case with no inset.
  for (int32_t border : {0, 1, 2, 3, 6}) {
    for (bool autoSize : {true, false}) {
      SCOPED_TRACE(std::to_string(border) + (autoSize ? " auto" : " fixed"));
      TIEPolylineLayer a(nullptr);
      a.SetBorderWidth(border);
      a.SetPointsD({TDPoint{20.25, 20}, TDPoint{60, 25.5}, TDPoint{50, 70.75}, TDPoint{33.5, 41}}, 4, iepbBitmap);
      a.SetAutoSize(autoSize);
      a.Update();
      std::vector<TPoint> before;
      // Points and box are taken once from the first layer and serve as the reference for both
      // round trips, so a small shift in each pass cannot go unnoticed.
      a.GetPointEx(before, iepbBitmap);
      const TRect rect = a.LayerRect();
      TIEPolylineLayer* from = &a;
      TIEPolylineLayer b(nullptr), c(nullptr);
      for (TIEPolylineLayer* to : {&b, &c}) {
        TMemoryStream m;
        from->SaveToStream(&m, false, IELayersRawPixels);
        m.SetPosition(0);
        to->LoadFromStream(&m);
        // Forces the box and the points to be settled again after loading, which is where a half
        // pen counted twice would show.
        to->Update();
        std::vector<TPoint> after;
        to->GetPointEx(after, iepbBitmap);
        EXPECT_EQ(after, before);
        EXPECT_EQ(to->LayerRect(), rect);
        // The next pass saves the layer just loaded, so c is read from a record written by b and
        // not by a.
        from = to;
      }
    }
  }
}

}  // namespace
