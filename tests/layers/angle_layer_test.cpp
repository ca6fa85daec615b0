// Angle layers: angles and modes, points and their bases, the real box and its overhang, turning,
// drawing, the label and the SVG form.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/gui_app.h"
#include "../support/temp_files.h"
#include "../support/tool_runner.h"
#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "layers/angle_layer.h"
#include "layers/layer_factory.h"
#include "layers/layer_record.h"
#include "layers/svg_export.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/raised_message.h"

namespace {

using pixtest::RaisedMessage;

// Labels are measured: a GUI application object for the suite.
class AngleLayer : public pixtest::TGuiSuite<"angle_layer_test"> {};

TEST_F(AngleLayer, DefaultRightAngleAndItsModes) {
  TIEAngleLayer a(nullptr);
  EXPECT_EQ(a.Kind(), ielkAngle);
  EXPECT_EQ(a.PointCount(), 3);
  EXPECT_EQ(a.LabelText(), "%s\xC2\xB0");
  EXPECT_EQ(a.LabelFont()->Name(), "Arial");
  EXPECT_EQ(a.LabelFont()->Size(), 12);
  EXPECT_TRUE(a.AspectRatioLocked());
  EXPECT_DOUBLE_EQ(a.StartAngle(), 90); // straight up from the vertex
  EXPECT_DOUBLE_EQ(a.EndAngle(), 0);
  // The angle runs counter-clockwise from the first arm to the second, as the arc is drawn.
  const double normal = a.SweepAngle();
  EXPECT_DOUBLE_EQ(normal, 270);
  EXPECT_EQ(a.AngleLabel(), "270\xC2\xB0");
  EXPECT_EQ(a.GetDescription(), "270\xC2\xB0");
  a.SetAngleMode(ieaInverted);
  EXPECT_DOUBLE_EQ(a.SweepAngle(), 360 - normal);
  a.SetAngleMode(ieaLargeOnly);
  EXPECT_DOUBLE_EQ(a.SweepAngle(), 270);
  a.SetAngleMode(ieaSmallOnly);
  EXPECT_DOUBLE_EQ(a.SweepAngle(), 90);
  EXPECT_EQ(a.AngleLabel(), "90\xC2\xB0");  // a right angle's label with the default text
  a.SetSweepAngle(200);
  EXPECT_DOUBLE_EQ(a.SweepAngle(), 160);
}

TEST_F(AngleLayer, LabelTextIsNeverAFormat) {
  TIEAngleLayer a(nullptr);
  a.SetLabelDecimalPlaces(2);
  a.SetLabelText("%d %n %s%% of %s");
  EXPECT_EQ(a.AngleLabel(), "%d %n 270%% of %s");
  a.SetLabelText("no value");
  EXPECT_EQ(a.AngleLabel(), "no value");
  a.SetSweepAngle(33.333);
  a.SetLabelText("%s");
  EXPECT_EQ(a.AngleLabel(), "33.33");
}

TEST_F(AngleLayer, PointsAndTheirErrors) {
  TIEAngleLayer a(nullptr);
  a.Clear();
  EXPECT_EQ(a.PointCount(), 0);
  EXPECT_EQ(a.SweepAngle(), 0);
  EXPECT_EQ(a.StartAngle(), 0);
  EXPECT_EQ(RaisedMessage([&] {
              a.SetPoints({TPoint{0, 0}, TPoint{1, 1}}, iepbBitmap);
            }),
            "Invalid Points array size");
  EXPECT_EQ(RaisedMessage([&] { a.SetPoints(3, 0, 0, iepbBitmap); }), "Index out of bounds (3)");
  EXPECT_EQ(RaisedMessage([&] { a.GetPointEx(-1, iepbBitmap); }), "Index out of bounds (-1)");
  a.SetPoints(0, 10, 10, iepbBitmap);
  a.SetPoints(1, 60, 10, iepbBitmap);
  EXPECT_EQ(a.PointCount(), 2);
  EXPECT_DOUBLE_EQ(a.StartAngle(), 180);
  a.SetPoints({TPoint{20, 70}, TPoint{20, 20}, TPoint{70, 20}}, iepbBitmap); // opens downwards
  EXPECT_DOUBLE_EQ(a.StartAngle(), 270);
  EXPECT_DOUBLE_EQ(a.SweepAngle(), 90);
  const TDPoint v = a.GetPointEx(1, iepbBitmap);
  EXPECT_DOUBLE_EQ(v.X, 20);
  EXPECT_DOUBLE_EQ(v.Y, 20);
  EXPECT_EQ(a.GetPointR(1), (TPoint{200, 200}));
}

TEST_F(AngleLayer, ArmsTurnWithoutChangingTheirLength) {
  TIEAngleLayer a(nullptr);
  a.SetStartAngle(45);
  EXPECT_NEAR(a.StartAngle(), 45, 1);
  for (int i = 0; i < 20; ++i)
    a.SetStartAngle(45);
  const TDPoint v = a.GetPointEx(1, iepbBitmap), p0 = a.GetPointEx(0, iepbBitmap);
  EXPECT_NEAR(std::hypot(p0.X - v.X, p0.Y - v.Y), 100, 1.5);
  a.SetEndAngle(300);
  EXPECT_NEAR(a.EndAngle(), 300, 1);
  // Turning the layer turns both arms by the change.
  TIEAngleLayer b(nullptr);
  b.SetRotate(30);
  EXPECT_NEAR(b.StartAngle(), 120, 1);
  EXPECT_NEAR(b.EndAngle(), 30, 1);
  b.SetRotate(40);
  EXPECT_NEAR(b.StartAngle(), 130, 1);
  // Inverting exchanges the arms.
  TIEAngleLayer c(nullptr);
  c.InvertAngle();
  EXPECT_DOUBLE_EQ(c.StartAngle(), 0);
  EXPECT_DOUBLE_EQ(c.EndAngle(), 90);
}

TEST_F(AngleLayer, TheBoxIsTheRealBoxWithRoomForArcAndLabel) {
  TIEAngleLayer a(nullptr);
  a.SetLineWidth(4);
  a.SetPoints({TPoint{50, 30}, TPoint{50, 130}, TPoint{250, 130}}, iepbBitmap);
  a.Update();
  EXPECT_DOUBLE_EQ(a.RealPosX(), 50);
  EXPECT_DOUBLE_EQ(a.RealPosY(), 30);
  EXPECT_DOUBLE_EQ(a.RealWidth(), 200);
  EXPECT_DOUBLE_EQ(a.RealHeight(), 100);
  const TRect off = a.Offsets();
  EXPECT_GE(off.Left, 2);   // half the line width
  EXPECT_GT(off.Bottom, 0); // the label below the vertex
  EXPECT_DOUBLE_EQ(a.PosXD(), 50 - off.Left);
  EXPECT_DOUBLE_EQ(a.WidthD(), off.Left + 200 + off.Right);
  EXPECT_EQ(a.GetPointR(1), (TPoint{0, 1000}));
  // Moving moves the real box; the points stay where they are in it.
  a.SetPosXD(a.PosXD() + 10);
  a.Update();
  EXPECT_DOUBLE_EQ(a.RealPosX(), 60);
  EXPECT_DOUBLE_EQ(a.GetPointEx(1, iepbBitmap).X, 60);
  // A size below the line width keeps the line width.
  a.SetWidthD(1);
  EXPECT_GE(a.RealWidth(), 4);
  EXPECT_EQ(a.MinWidth(), a.LineWidth() + a.Offsets().Left + a.Offsets().Right);
}

TEST_F(AngleLayer, DrawsItsArmsAndTheLabel) {
  TIEAngleLayer a(nullptr);
  a.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{110, 110}}, iepbBitmap);
  a.SetLineWidth(3);
  a.SetAntiAlias(false);
  a.Update();
  std::unique_ptr<TIEBitmap> b;
  a.CopyToBitmap(b, a.Width(), a.Height(), true, false);
  ASSERT_EQ(b->Width(), a.Width());
  const int32_t vx = a.Offsets().Left, vy = a.Offsets().Top + 100;
  EXPECT_EQ(b->GetAlpha(vx, vy - 50), 255); // on the first arm
  EXPECT_EQ(b->GetAlpha(vx + 50, vy), 255); // on the second arm
  EXPECT_EQ(b->GetPixels_ie24RGB(vx + 50, vy), (TRGB{0, 0, 0}));
  EXPECT_EQ(b->GetAlpha(vx + 80, vy - 80), 0); // inside, away from arc and label
  auto inkBelowVertex = [&](TIEBitmap* bmp) {
    int32_t n = 0;
    for (int32_t y = vy + 3; y < bmp->Height(); ++y)
      for (int32_t x = vx + 3; x < std::min(bmp->Width(), vx + 60); ++x)
        n += bmp->GetAlpha(x, y) > 0;
    return n;
  };
  // The label goes below the vertex; without it only the arc is there.
  TIEAngleLayer plain(nullptr);
  plain.Assign(&a);
  plain.SetLabelText("");
  plain.Update();
  ASSERT_EQ(plain.Offsets().Left, a.Offsets().Left);
  std::unique_ptr<TIEBitmap> p;
  plain.CopyToBitmap(p, a.Width(), a.Height(), true, false);
  EXPECT_GT(inkBelowVertex(b.get()), inkBelowVertex(p.get()) + 10);
}

// Points far out overflow nothing (the sanitizer would stop the test): the box, the turns and the
// drawing at a small size work on them.
TEST_F(AngleLayer, FarPointsAreDrawnWithoutOverflow) {
  TIEAngleLayer a(nullptr);
  a.SetPoints({TPoint{10, 10}, TPoint{10, 2000000000}, TPoint{2000000000, 2000000000}}, iepbBitmap);
  a.Update();
  // Points are kept in 32-bit thousandths of the real box: one beyond them stays at their edge.
  EXPECT_GT(a.RealWidth(), 1e8);
  a.SetStartAngle(45);
  a.SetEndAngle(-30);
  a.Update();
  std::unique_ptr<TIEBitmap> b;
  a.CopyToBitmap(b, 80, 80, true, false);
  ASSERT_EQ(b->Width(), 80);
  a.SetPoints({TPoint{-999999, 10}, TPoint{2147483647, 10}, TPoint{2147483647, -2147483647}}, iepbBitmap);
  a.Update();
  a.CopyToBitmap(b, 80, 80, true, false);
  EXPECT_EQ(b->Width(), 80);
}

// The sweep read is the angle the arc covers: drawn counter-clockwise from the first arm to the
// second, the default right angle (first arm up, second arm right) has its arc through the lower
// left, on the 270-degree side; Inverted and SmallOnly move it inside the right angle and read 90.
TEST_F(AngleLayer, TheArcCoversTheSweepThatIsRead) {
  struct TCase {
    TIEAngleMode Mode;
    double Sweep;
    int32_t InkX, InkY, BareX, BareY;  // unit directions (screen y down) of the arc's middle and away from it
  } cases[] = {{ieaNormal, 270, -1, 1, 1, -1},
               {ieaInverted, 90, 1, -1, -1, 1},
               {ieaSmallOnly, 90, 1, -1, -1, 1},
               {ieaLargeOnly, 270, -1, 1, 1, -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(int(c.Mode));
    TIEAngleLayer a(nullptr);
    a.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{110, 110}}, iepbBitmap);
    a.SetAngleMode(c.Mode);
    a.SetLabelText("");
    a.SetLineWidth(3);
    a.SetAntiAlias(false);
    a.Update();
    EXPECT_DOUBLE_EQ(a.SweepAngle(), c.Sweep);
    std::unique_ptr<TIEBitmap> b;
    a.CopyToBitmap(b, a.Width(), a.Height(), true, false);
    // Radius a quarter of the shorter arm: 25 pixels, 17.7 along each axis at 45 degrees.
    const int32_t vx = a.Offsets().Left, vy = a.Offsets().Top + 100;
    auto ink = [&](int32_t dx, int32_t dy) {
      int32_t n = 0;
      const int32_t cx = vx + dx * 18, cy = vy + dy * 18;
      for (int32_t y = cy - 3; y <= cy + 3; ++y)
        for (int32_t x = cx - 3; x <= cx + 3; ++x)
          if (x >= 0 && y >= 0 && x < b->Width() && y < b->Height()) n += b->GetAlpha(x, y) > 0;
      return n;
    };
    EXPECT_GT(ink(c.InkX, c.InkY), 0);
    EXPECT_EQ(ink(c.BareX, c.BareY), 0);
  }
}

TEST_F(AngleLayer, AssignSwapAndTheFontsNotices) {
  TIEAngleLayer a(nullptr), b(nullptr);
  a.SetPoints({TPoint{0, 0}, TPoint{0, 50}, TPoint{50, 0}}, iepbBitmap);
  a.SetLabelText("A %s");
  a.SetAngleMode(ieaInverted);
  b.Assign(&a);
  EXPECT_EQ(b.LabelText(), "A %s");
  EXPECT_EQ(b.AngleMode(), ieaInverted);
  EXPECT_DOUBLE_EQ(b.SweepAngle(), a.SweepAngle());
  TIEAngleLayer c(nullptr);
  c.Swap(&a);
  EXPECT_EQ(c.LabelText(), "A %s");
  EXPECT_EQ(a.LabelText(), "%s\xC2\xB0");
  a.SetModified(false);
  c.SetModified(false);
  c.LabelFont()->SetSize(30);
  EXPECT_TRUE(c.Modified());
  EXPECT_FALSE(a.Modified());
  for (TIELayerFeatures f : {ielfBorder, ielfRotation, ielfPointEditing, ielfFont})
    EXPECT_TRUE(c.SupportsFeature(f));
  for (TIELayerFeatures f : {ielfFill, ielfGradient, ielfShape, ielfTextEditing, ielfAspectRatio})
    EXPECT_FALSE(c.SupportsFeature(f));
}

TEST_F(AngleLayer, LabelFontAndStylingAreCopiedInAndTheirChangesNoticed) {
  TIEAngleLayer a(nullptr);
  a.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{110, 110}}, iepbBitmap);
  a.SetAntiAlias(false);
  a.Update();
  const TRect before = a.Offsets();

  a.SetModified(false);
  TFont big;
  big.Assign(a.LabelFont());
  big.SetSize(36);
  a.SetLabelFont(&big);
  EXPECT_TRUE(a.Modified());
  EXPECT_EQ(a.LabelFont()->Size(), 36);
  a.Update();
  EXPECT_GT(a.Offsets().Bottom, before.Bottom);

  a.SetModified(false);
  TIECanvasTextStyling outlined;
  outlined.SetBorderWidth(3);
  outlined.BorderColor = clRed;
  a.SetLabelTextStyling(&outlined);
  EXPECT_TRUE(a.Modified());
  EXPECT_EQ(a.LabelTextStyling()->BorderWidth(), 3);
  EXPECT_EQ(a.LabelTextStyling()->BorderColor, clRed);
  // The label is drawn with the outline; the arms stay black.
  a.Update();
  std::unique_ptr<TIEBitmap> b;
  a.CopyToBitmap(b, a.Width(), a.Height(), true, false);
  int32_t red = 0;
  for (int32_t y = 0; y < b->Height(); ++y)
    for (int32_t x = 0; x < b->Width(); ++x) {
      const TRGB p = b->GetPixels_ie24RGB(x, y);
      red += b->GetAlpha(x, y) > 0 && p.r > 200 && p.g < 60 && p.b < 60;
    }
  EXPECT_GT(red, 20);

  // Null, or the layer's own object, changes nothing.
  a.SetModified(false);
  a.SetLabelFont(nullptr);
  a.SetLabelFont(a.LabelFont());
  a.SetLabelTextStyling(nullptr);
  a.SetLabelTextStyling(a.LabelTextStyling());
  EXPECT_FALSE(a.Modified());

  // A styling changed in place tells the layer that owns it, also after a swap.
  TIEAngleLayer c(nullptr);
  c.Swap(&a);
  a.SetModified(false);
  c.SetModified(false);
  c.LabelTextStyling()->SetBorderWidth(6);
  EXPECT_TRUE(c.Modified());
  EXPECT_FALSE(a.Modified());
  a.LabelTextStyling()->SetBorderWidth(2);
  EXPECT_TRUE(a.Modified());
}

TEST_F(AngleLayer, SvgFormHasBothArmsAndTheLabel) {
  TIEAngleLayer a(nullptr);
  a.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{110, 110}}, iepbBitmap);
  a.SetName("a&b");
  a.SetURL("http://x/?p=1&q=2");
  const std::string svg = a.GetAsSVG();
  EXPECT_EQ(
      svg.rfind(
          "<a href=\"http://x/?p=1&amp;q=2\"><line id=\"a&amp;b\" x1=\"10\" y1=\"110\" x2=\"10\" y2=\"10\"",
          0),
      0u)
      << svg;
  EXPECT_NE(svg.find("x1=\"10\" y1=\"110\" x2=\"110\" y2=\"110\""), std::string::npos);
  EXPECT_NE(svg.find(">270&#176;</text>"), std::string::npos) << svg;
  a.Clear();
  EXPECT_EQ(a.GetAsSVG(), "");

  // In a view's document, which xmllint accepts.
  ASSERT_TRUE(pixtest::ToolAvailable("xmllint", "libxml2-utils"));
  TVevozAdView view;
  view.GetLayer(0)->SetVisible(false);
  view.LayersAdd(ielkAngle, 20, 20, 120, 80);
  auto* b = static_cast<TIEAngleLayer*>(view.CurrentLayer());
  ASSERT_EQ(b->Kind(), ielkAngle);
  b->SetLabelText("<%s> & \x02");
  TMemoryStream m;
  TProgressRec progress;
  LayersToSvg("", &m, &view, nullptr, 0, progress);
  pixtest::TTempDir dir;
  const std::string file = dir.Path() + "/angle.svg";
  ASSERT_TRUE(pixtest::WriteFileBytes(file, m.Memory(), size_t(m.Size())));
  EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool({"xmllint", "--noout", file})));
}

// Little-endian int32 at Offset of the record bytes.
void PutI32(std::vector<uint8_t>& b, size_t Offset, int32_t v) {
  for (int i = 0; i < 4; ++i)
    b[Offset + size_t(i)] = uint8_t(uint32_t(v) >> (8 * i));
}

TEST_F(AngleLayer, RecordRoundTripsAndOlderVersions) {
  TIEAngleLayer a(nullptr);
  a.SetPoints({TPoint{10, 10}, TPoint{10, 110}, TPoint{150, 60}}, iepbBitmap);
  a.SetLabelText("angle %s");
  a.SetLabelDecimalPlaces(3);
  a.SetAngleMode(ieaLargeOnly);
  a.LabelFont()->SetName("DejaVu Sans");
  a.LabelFont()->SetSize(20);
  a.SetRotate(15);
  a.Update();
  const double sweep = a.SweepAngle();
  TMemoryStream common;
  LayerWriteCommon(&a, &common);
  TMemoryStream s;
  a.SaveToStream(&s, false, IELayersZlibPixels);
  EXPECT_EQ(a.IE_LayerSize(), s.Size());
  s.SetPosition(0);
  TIEAngleLayer b(nullptr);
  b.LoadFromStream(&s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(b.LabelText(), "angle %s");
  EXPECT_EQ(b.LabelDecimalPlaces(), 3);
  EXPECT_EQ(b.AngleMode(), ieaLargeOnly);
  EXPECT_EQ(b.LabelFont()->Name(), "DejaVu Sans");
  EXPECT_EQ(b.LabelFont()->Size(), 20);
  EXPECT_DOUBLE_EQ(b.SweepAngle(), sweep);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(b.GetPointR(i), a.GetPointR(i));
  EXPECT_DOUBLE_EQ(b.RealPosX(), a.RealPosX());
  EXPECT_DOUBLE_EQ(b.RealWidth(), a.RealWidth());
  EXPECT_EQ(b.Offsets(), a.Offsets());
  EXPECT_DOUBLE_EQ(b.PosXD(), a.PosXD());
  EXPECT_FALSE(b.Modified());
  b.SetRotate(25); // the applied rotation came along: a further turn of 10
  EXPECT_NEAR(b.StartAngle(), a.StartAngle() + 10, 1);

  // The common part of 10210 up to 10309 lacks its last two fields (a byte and a double).
  std::vector<uint8_t> bytes(static_cast<uint8_t*>(s.Memory()), static_cast<uint8_t*>(s.Memory()) + s.Size());
  const size_t commonEnd = size_t(common.Size());
  std::vector<uint8_t> older(bytes.begin(), bytes.begin() + long(commonEnd - 9));
  older.insert(older.end(), bytes.begin() + long(commonEnd), bytes.end());
  auto loadAs = [&](std::vector<uint8_t> rec, int32_t version, bool withSweep) {
    if (!withSweep) rec.resize(rec.size() - 8);
    PutI32(rec, 0, int32_t(rec.size()));
    PutI32(rec, 4, version);
    TMemoryStream m;
    m.WriteBuffer(rec.data(), int64_t(rec.size()));
    m.SetPosition(0);
    auto l = std::make_unique<TIEAngleLayer>(nullptr);
    l->LoadFromStream(&m);
    EXPECT_EQ(m.Position(), m.Size());
    return l;
  };
  auto withCache = loadAs(older, 10250, true);
  EXPECT_DOUBLE_EQ(withCache->SweepAngle(), sweep);
  EXPECT_EQ(withCache->LabelText(), "angle %s");
  // Before 10210 no sweep is stored: it is computed again.
  auto without = loadAs(older, 10209, false);
  EXPECT_EQ(without->LabelText(), "angle %s");
  EXPECT_NEAR(without->SweepAngle(), sweep, 1);
  EXPECT_EQ(RaisedMessage([&] { loadAs(older, 8004, false); }), "Unexpected version");
}

TEST_F(AngleLayer, DamagedRecordsAreRefused) {
  TIEAngleLayer a(nullptr);
  TMemoryStream common;
  LayerWriteCommon(&a, &common);
  TMemoryStream s;
  a.SaveToStream(&s, false, IELayersZlibPixels);
  const std::vector<uint8_t> good(static_cast<uint8_t*>(s.Memory()),
                                  static_cast<uint8_t*>(s.Memory()) + s.Size());
  const size_t fontEnd = size_t(common.Size()) + 4 + 2 * 5 + 10; // "Arial"
  const size_t label = fontEnd, decimals = label + 4 + 2 * 3, mode = decimals + 4, real = mode + 1 + 24;
  struct Case {
    const char* What;
    std::function<void(std::vector<uint8_t>&)> Damage;
  };
  const Case cases[] = {
      {"label length", [&](std::vector<uint8_t>& b) { PutI32(b, label, 0x3FFFFFFF); }},
      {"angle mode", [&](std::vector<uint8_t>& b) { b[mode] = 4; }},
      {"decimals", [&](std::vector<uint8_t>& b) { PutI32(b, decimals, 100000); }},
      {"real width", [&](std::vector<uint8_t>& b) { std::memset(&b[real + 16], 0xFF, 8); }}, // NaN
      {"offsets", [&](std::vector<uint8_t>& b) { PutI32(b, real + 40, -5); }},
      {"record size", [&](std::vector<uint8_t>& b) { PutI32(b, 0, int32_t(b.size()) + 1); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    c.Damage(b);
    TMemoryStream m;
    m.WriteBuffer(b.data(), int64_t(b.size()));
    m.SetPosition(0);
    TIEAngleLayer l(nullptr);
    EXPECT_EQ(RaisedMessage([&] { l.LoadFromStream(&m); }).rfind("File stream is corrupt", 0), 0u) << c.What;
  }
  for (size_t cut = 0; cut + 1 < good.size(); ++cut) {
    TMemoryStream m;
    m.WriteBuffer(good.data(), int64_t(cut));
    m.SetPosition(0);
    TIEAngleLayer l(nullptr);
    EXPECT_THROW(l.LoadFromStream(&m), EIEException) << cut;
  }
}

TEST_F(AngleLayer, FactoryAndUserTurns) {
  auto l = IECreateLayer(ielkAngle, nullptr);
  auto* a = static_cast<TIEAngleLayer*>(l.get());
  a->SetUIRotateChange(10, false);
  EXPECT_NEAR(a->EndAngle(), 10, 1);
  a->SetUIRotateChange(-20, true);
  EXPECT_NEAR(a->StartAngle(), 70, 1);
  // Without a view the arm snaps to 45 degrees around the vertex.
  const TDPoint v = a->GetPointEx(1, iepbRange);
  a->SetPoints(0, int32_t(v.X) + 300, int32_t(v.Y) - 280, iepbRange, true);
  const TDPoint p = a->GetPointEx(0, iepbRange);
  EXPECT_NEAR(p.X - v.X, v.Y - p.Y, 10);
  EXPECT_GT(p.X - v.X, 250);
}

} // namespace
