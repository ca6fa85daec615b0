// Antialiased lines, ellipses, polygons and gradients of the drawing canvas against ImageMagick's
// drawing of the same: fewer than 1 % of the pixels may differ by more than 20 %. ImageMagick puts
// pixel centres on integer coordinates, the canvas half a pixel further: its coordinates are
// shifted by -0.5. ImageMagick's antialiased strokes come out about half a pixel wider than asked
// (a 3-wide horizontal line covers four full rows), so its stroke widths are asked 0.5 narrower.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/ie_canvas.h"
#include "platform/gui/tbitmap.h"
#include "support/gui_app.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace {

constexpr int32_t kSize = 200;

class CanvasRaster : public pixtest::TGuiSuite<"ie_canvas_raster_test"> {
protected:
  pixtest::TTempDir fDir;
};

std::string Ppm(TBitmap& b) {
  std::string s = "P6\n" + std::to_string(b.Width()) + " " + std::to_string(b.Height()) + "\n255\n";
  for (int32_t y = 0; y < b.Height(); ++y) {
    const uint8_t* p = static_cast<const uint8_t*>(b.ScanLine(y));
    for (int32_t x = 0; x < b.Width(); ++x)
      s += {char(p[3 * x + 2]), char(p[3 * x + 1]), char(p[3 * x])};
  }
  return s;
}

struct TCase {
  const char* Name;
  std::function<void(TIECanvas&)> Ours;
  std::vector<std::string> Magick; // arguments after the canvas
};

TEST_F(CanvasRaster, PrimitivesMatchImageMagick) {
  // A 20-point star around (100, 100).
  std::vector<TPoint> star;
  std::string starArg = "polygon";
  for (int i = 0; i < 20; ++i) {
    const double r = i % 2 ? 40 : 90, a = i * M_PI / 10;
    const TPoint p{int32_t(std::lround(100 + r * std::cos(a))), int32_t(std::lround(100 + r * std::sin(a)))};
    star.push_back(p);
    starArg += " " + std::to_string(p.X - 0.5) + "," + std::to_string(p.Y - 0.5);
  }
  const TCase cases[] = {
      {"line",
       [](TIECanvas& c) {
         c.Pen()->SetColor(0);
         c.Pen()->SetWidth(3);
         c.DrawLine(20, 30, 180, 160);
       },
       {"-stroke", "black", "-strokewidth", "2.5", "-draw", "line 19.5,29.5 179.5,159.5"}},
      {"ellipse",
       [](TIECanvas& c) {
         c.Pen()->SetColor(0x0000FF);
         c.Pen()->SetWidth(3);
         c.Brush()->SetStyle(bsClear);
         c.Ellipse(30, 40, 170, 150); // drawn at (30, 40), 139 x 109
       },
       {"-fill", "none", "-stroke", "red", "-strokewidth", "2.5", "-draw", "ellipse 99,94 69.5,54.5 0,360"}},
      {"translucent polygon",
       [&star](TIECanvas& c) {
         c.Pen()->SetStyle(psClear);
         c.Brush()->SetColor(0xFF0000);
         c.Brush()->SetTransparency(128);
         c.Polygon(star);
       },
       {"-stroke", "none", "-fill", "rgba(0,0,255,0.502)", "-draw", starArg}},
      {"diagonal gradient",
       [](TIECanvas& c) { c.GradientFillRect(TRect{0, 0, kSize + 1, kSize + 1}, 0x0000FF, 0xFF0000, gpgDiagonal); },
       {}},
  };
  for (const TCase& k : cases) {
    SCOPED_TRACE(k.Name);
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf24bit);
    b->SetSize(kSize, kSize);
    for (int32_t y = 0; y < kSize; ++y)
      std::memset(b->ScanLine(y), 0xFF, size_t(b->RowLength()));
    {
      TIECanvas c(b->Canvas());
      k.Ours(c);
    }
    const std::filesystem::path ours = std::filesystem::path(fDir.Path()) / "ours.ppm",
                                theirs = std::filesystem::path(fDir.Path()) / "theirs.ppm";
    ASSERT_TRUE(pixtest::WriteFileText(ours, Ppm(*b)));
    std::vector<std::string> args = {"convert", "-size", std::to_string(kSize) + "x" + std::to_string(kSize)};
    if (k.Magick.empty()) {
      args.insert(args.end(), {"-define", "gradient:vector=0,0," + std::to_string(kSize + 1) + "," +
                                              std::to_string(kSize + 1),
                               "gradient:red-blue"});
    } else {
      args.push_back("xc:white");
      args.insert(args.end(), k.Magick.begin(), k.Magick.end());
    }
    args.insert(args.end(), {"-depth", "8", theirs.string()});
    const pixtest::TToolResult made = pixtest::RunTool(args);
    ASSERT_TRUE(made.Ok()) << made.Describe();
    const pixtest::TToolResult cmp =
        pixtest::RunTool({"compare", "-metric", "AE", "-fuzz", "20%", ours.string(), theirs.string(), "null:"});
    ASSERT_TRUE(cmp.Started) << cmp.Describe();
    const long differing = std::stol(cmp.Err.empty() ? "-1" : cmp.Err);
    EXPECT_GE(differing, 0) << cmp.Err;
    EXPECT_LT(differing, kSize * kSize / 100) << cmp.Err;
  }
}

// RoundRect with a corner box of 20: the three later corners are one pixel wider and start one
// pixel further left and up. Drawn without antialiasing, a pixel is filled when its centre lies in
// the outline, so every pixel is known; pixels whose centre lies on the outline's edge (within
// 0.05) may go either way.
TEST_F(CanvasRaster, RoundRectWithCornerBoxTwentyPixelByPixel) {
  struct TCorner {
    double Cx, Cy, R;
    int Sx, Sy; // the quadrant the arc bounds: -1 left or top, +1 right or bottom
  };
  // RoundRect(20, 20, 180, 140, 20, 20): W 160 -> 159, H 120 -> 119, later boxes 21 x 21.
  const std::vector<TCorner> widened = {{30, 30, 10, -1, -1},
                                        {168.5, 30.5, 10.5, 1, -1},
                                        {168.5, 128.5, 10.5, 1, 1},
                                        {30.5, 128.5, 10.5, -1, 1}};
  // What the same call would give without the widening (as for 19 or 21).
  const std::vector<TCorner> plain = {
      {30, 30, 10, -1, -1}, {169, 30, 10, 1, -1}, {169, 129, 10, 1, 1}, {30, 129, 10, -1, 1}};
  // Signed distance-like margin of a point to the outline: > 0 inside, < 0 outside.
  auto margin = [](const std::vector<TCorner>& corners, double x, double y) {
    double m = std::min({x - 20, 179 - x, y - 20, 139 - y});
    for (const TCorner& c : corners)
      if ((x - c.Cx) * c.Sx > 0 && (y - c.Cy) * c.Sy > 0)
        m = std::min(m, c.R - std::hypot(x - c.Cx, y - c.Cy));
    return m;
  };
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf24bit);
  b->SetSize(kSize, kSize);
  for (int32_t y = 0; y < kSize; ++y)
    std::memset(b->ScanLine(y), 0xFF, size_t(b->RowLength()));
  {
    TIECanvas c(b->Canvas(), false);
    c.Pen()->SetWidth(0);
    c.Brush()->SetColor(0);
    c.RoundRect(20, 20, 180, 140, 20, 20);
  }
  int wrong = 0, telling = 0;
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x) {
      const double m = margin(widened, x + 0.5, y + 0.5), p = margin(plain, x + 0.5, y + 0.5);
      const bool filled = static_cast<const uint8_t*>(b->ScanLine(y))[3 * x] == 0;
      if (std::fabs(m) > 0.05 && filled != (m > 0)) {
        ++wrong;
        ADD_FAILURE() << "pixel " << x << "," << y << (filled ? " filled" : " empty");
      }
      if (std::fabs(m) > 0.05 && std::fabs(p) > 0.05 && (m > 0) != (p > 0)) ++telling;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(telling, 0); // the two outlines differ on pixels that are not on either edge
}

} // namespace
