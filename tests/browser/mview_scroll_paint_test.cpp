// The thumbnail view's fast paint: the row routines against the canvas they stand in for, the
// pass over the visible rows of a grid against the pass over every entry, a scrolled frame
// against a whole repaint, and the thumbnails dropped as the view scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_rows.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "mview_test_support.h"
#include "support/gui_app.h"

namespace {

class TScrollView : public TVevozAdMView {
public:
  // True when the back buffer stands for the view as it is but its origin: a vertical scroll
  // may reuse it.
  bool ShiftReady() const { return fShown.SameButOrigin(ShownFrameNow(const_cast<TBitmap*>(&fBackBuffer))); }
  // The band a drag selection draws on the surface.
  void ShowBand(bool On) {
    fDrawMouseSelection = On;
    fDrawMouseSelectionRect = On ? Rect(5, 5, 200, 150) : TRect{};
  }
};

bool SameRows(TBitmap* a, TBitmap* b) {
  if (a->Width() != b->Width() || a->Height() != b->Height()) return false;
  for (int32_t y = 0; y < a->Height(); ++y)
    if (std::memcmp(a->ScanLine(y), b->ScanLine(y), size_t(a->Width()) * 3) != 0) return false;
  return true;
}

void Blank(TBitmap& b, int32_t W, int32_t H) {
  b.SetPixelFormat(pf24bit);
  b.SetSize(W, H);
  for (int32_t y = 0; y < H; ++y) std::memset(b.ScanLine(y), 0x5A, size_t(W) * 3);
}

// Entry i: a picture of one of five sizes and colours; every seventh has a soft alpha edge.
void Fill(TScrollView& v, int32_t Count) {
  v.LockUpdate();
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t w = 20 + (i % 5) * 9, h = 44 - (i % 5) * 6;
    TIEBitmap b(w, h, pixtest::PictureColour(i), 255);
    b.FillRect(0, 0, w / 3, h - 1, double(pixtest::PictureColour(i + 1)));
    if (i % 7 == 0) b.AlphaChannel()->FillRect(0, 0, w - 1, 3, 90);
    v.AppendImage(&b);
  }
  v.UnlockUpdate();
  v.Update();
}

// A shown view of square cells with a selection, some entries selected besides, a border two
// pixels wide on the selected cell and the keyboard focus. The default look has rounded cells
// with a text below the picture instead.
void Prepare(TScrollView& v, bool DefaultLook = false) {
  v.SetHasParent(true);
  v.SetBounds(0, 0, 333, 241);
  v.SetShowText(false);
  v.SetThumbWidth(60);
  v.SetThumbHeight(50);
  v.SetThumbnailsBorderCurved(false);
  v.SetSelectionWidth(2);
  v.SetHideSelectionOnDefocus(true);
  v.HandleNeeded();
  Fill(v, 157);
  v.SetEnableMultiSelect(true);
  v.SetSelectedImageEx(12, true);
  v.SelectImage(9);
  v.SelectImage(30);
  v.SetFocus();
  if (!DefaultLook) return;
  v.SetThumbnailsBorderCurved(true);
  v.SetShowText(true);
  for (int32_t i = 0; i < v.ImageCount(); ++i) v.SetImageBottomText(i, "pic " + std::to_string(i) + ".jpg");
}

// The default look measures and draws texts.
class MViewScrollPaint : public pixtest::TGuiSuite<"test_browser"> {};

}  // namespace

TEST(MViewRows, FillsAndOutlinesAsTheCanvas) {
  struct TCase {
    TRect Shape, Clip;
  };
  const TCase cases[] = {
      {Rect(3, 4, 20, 15), Rect(0, 0, 40, 30)},   {Rect(0, 0, 12, 9), Rect(0, 0, 40, 30)},
      {Rect(-1, 4, 12, 9), Rect(0, 0, 40, 30)},   {Rect(-2, 4, 12, 9), Rect(0, 0, 40, 30)},
      {Rect(-5, -3, 12, 9), Rect(0, 0, 40, 30)},  {Rect(-9, 20, 12, 30), Rect(0, 0, 40, 30)},
      {Rect(3, -3, 12, 9), Rect(0, 0, 40, 30)},   {Rect(-5, 4, 41, 9), Rect(0, 0, 40, 30)},
      {Rect(30, 20, 52, 41), Rect(0, 0, 40, 30)}, {Rect(6, 6, 8, 8), Rect(0, 0, 40, 30)},
      {Rect(2, 2, 38, 28), Rect(10, 5, 25, 12)},  {Rect(5, 1, 9, 29), Rect(0, 13, 40, 14)},
  };
  const TColor colour = TColor(0x3080C0);
  for (const TCase& c : cases) {
    for (bool outline : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Shape.Left) + "," + std::to_string(c.Shape.Top) + (outline ? " outline" : ""));
      TBitmap canvas, rows;
      Blank(canvas, 40, 30);
      Blank(rows, 40, 30);
      TCanvas* cv = canvas.Canvas();
      cv->IntersectClipRect(c.Clip);
      cv->Pen()->SetStyle(outline ? psSolid : psClear);
      cv->Pen()->SetColor(colour);
      cv->Pen()->SetWidth(1);
      cv->Brush()->SetStyle(outline ? bsClear : bsSolid);
      cv->Brush()->SetColor(colour);
      cv->Rectangle(c.Shape);
      const TIEMRows r = IEMRowsOf(&rows, c.Clip);
      const TRect& s = c.Shape;
      if (outline) IEMFrameRows(r, s.Left, s.Top, s.Right, s.Bottom, IEMCanvasColor(colour));
      else IEMFillRows(r, s.Left, s.Top, s.Right, s.Bottom, IEMCanvasColor(colour));
      EXPECT_TRUE(SameRows(&canvas, &rows));
    }
  }
}

// A rounded rectangle's spans, found on a scratch bitmap, are the pixels the canvas draws for it
// wherever it goes, cut by the bitmap's edges or not, filled or outlined by pens of any width.
TEST(MViewRows, RoundedRectanglesAsTheCanvas) {
  struct TCase {
    int32_t W, H, Pen;
  };
  const TCase cases[] = {{31, 22, 0}, {31, 22, 1}, {31, 22, 2}, {30, 23, 3}, {6, 5, 0}, {6, 5, 1}, {3, 3, 1}, {2, 2, 0}};
  const TPoint places[] = {{5, 5},  {6, 7},  {-3, 4}, {4, -6},  {20, 20}, {-40, 3}, {30, 2},
                           {-1, 3}, {-2, 3}, {2, -1}, {2, -2}, {12, 25}, {-5, -5}, {25, 18}};
  const TColor colour = TColor(0x3080C0);
  for (const TCase& c : cases) {
    const TIEMShape shape = IEMRoundRectShape(c.W, c.H, 4, c.Pen);
    ASSERT_TRUE(shape.Solid) << c.W << "x" << c.H << " pen " << c.Pen;
    ASSERT_FALSE(shape.Spans.empty()) << c.W << "x" << c.H << " pen " << c.Pen;
    for (const TPoint& at : places) {
      SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " pen " << c.Pen << " at " << at.X << "," << at.Y);
      TBitmap canvas, rows;
      Blank(canvas, 40, 30);
      Blank(rows, 40, 30);
      TCanvas* cv = canvas.Canvas();
      cv->Pen()->SetStyle(c.Pen > 0 ? psSolid : psClear);
      cv->Pen()->SetWidth(std::max(c.Pen, 1));
      cv->Pen()->SetColor(colour);
      cv->Brush()->SetStyle(c.Pen > 0 ? bsClear : bsSolid);
      cv->Brush()->SetColor(colour);
      cv->RoundRect(at.X, at.Y, at.X + c.W, at.Y + c.H, 4, 4);
      IEMFillShape(IEMRowsOf(&rows, Rect(0, 0, 40, 30)), shape, at.X, at.Y, IEMCanvasColor(colour));
      EXPECT_TRUE(SameRows(&canvas, &rows));
      // With a hole (a picture drawn over it later), the shape's pixels around the hole are
      // the same and the hole keeps its old pixels.
      const TRect hole = Rect(at.X + 2, at.Y + 3, at.X + c.W - 1, at.Y + c.H / 2);
      TBitmap holed;
      Blank(holed, 40, 30);
      IEMFillShape(IEMRowsOf(&holed, Rect(0, 0, 40, 30)), shape, at.X, at.Y, IEMCanvasColor(colour), &hole);
      bool kept = true;
      for (int32_t y = std::max(hole.Top, 0); y < std::min(hole.Bottom, 30); ++y)
        for (int32_t x = std::max(hole.Left, 0); x < std::min(hole.Right, 40); ++x)
          kept = kept && static_cast<const uint8_t*>(holed.ScanLine(y))[3 * x] == 0x5A;
      EXPECT_TRUE(kept);
      const TRGB over = IEMCanvasColor(TColor(0x102030));
      IEMFillRows(IEMRowsOf(&holed, Rect(0, 0, 40, 30)), hole.Left, hole.Top, hole.Right, hole.Bottom, over);
      IEMFillRows(IEMRowsOf(&rows, Rect(0, 0, 40, 30)), hole.Left, hole.Top, hole.Right, hole.Bottom, over);
      EXPECT_TRUE(SameRows(&rows, &holed));
    }
  }
}

TEST(MViewRows, TheCanvasClipMustBeTheRowsClip) {
  struct TCase {
    TRect CanvasClip, RowsClip;  // an empty canvas clip: none
    bool Same;
  };
  const TRect none{};
  const TCase cases[] = {
      {none, Rect(0, 0, 40, 30), true},           {none, Rect(-9, -9, 99, 99), true},
      {none, Rect(0, 5, 40, 30), false},          {Rect(0, 5, 40, 12), Rect(0, 5, 40, 12), true},
      {Rect(0, 5, 40, 12), Rect(-3, 5, 50, 12), true}, {Rect(0, 5, 40, 12), Rect(0, 5, 40, 13), false},
      {Rect(0, 0, 39, 30), Rect(0, 0, 40, 30), false},
  };
  for (const TCase& c : cases) {
    TBitmap b;
    Blank(b, 40, 30);
    if (c.CanvasClip.Right > 0) b.Canvas()->IntersectClipRect(c.CanvasClip);
    EXPECT_EQ(IEMCanvasClippedTo(b.Canvas(), c.RowsClip), c.Same)
        << c.CanvasClip.Top << ".." << c.CanvasClip.Bottom << " against " << c.RowsClip.Top << ".." << c.RowsClip.Bottom;
  }
  TBitmap b;
  Blank(b, 40, 30);
  b.Canvas()->Pen()->SetMode(pmXor);
  EXPECT_FALSE(IEMCanvasClippedTo(b.Canvas(), Rect(0, 0, 40, 30)));
}

TEST(MViewRows, CopiesAndShiftsInsideTheClip) {
  TIEBitmap pic(7, 5, TColor(0x102030), 255);
  pic.FillRect(0, 0, 2, 4, double(TColor(0x405060)));
  ASSERT_TRUE(IEMPlainCopySource(&pic));
  TBitmap b;
  Blank(b, 20, 12);
  const TIEMRows r = IEMRowsOf(&b, Rect(0, 3, 20, 12));
  IEMCopyRows(r, &pic, -1, 1);  // one column and two rows cut
  auto at = [&](int32_t x, int32_t y) { return static_cast<const uint8_t*>(b.ScanLine(y))[3 * x]; };
  EXPECT_EQ(at(0, 2), 0x5A);
  EXPECT_EQ(at(0, 3), 0x40);
  EXPECT_EQ(at(2, 5), 0x10);
  EXPECT_EQ(at(6, 5), 0x5A);
  IEMShiftRows(r, -2);
  EXPECT_EQ(at(0, 3), 0x40);  // row 5 moved to row 3
  EXPECT_EQ(at(2, 3), 0x10);
  EXPECT_EQ(at(0, 2), 0x5A);  // outside the clip: untouched
  pic.AlphaChannel()->FillRect(0, 0, 0, 0, 10);
  EXPECT_FALSE(IEMPlainCopySource(&pic));
}

// A picture with a soft alpha channel mixed into the rows writes the renderer's pixels, at every
// place the bitmap's edges cut it; the rows' clip cuts it too.
TEST(MViewRows, BlendsThroughTheAlphaAsTheRenderer) {
  std::mt19937 rng(11);
  TIEBitmap pic(9, 6, ie24RGB);
  TIEBitmap* a = pic.AlphaChannel();
  for (int32_t y = 0; y < 6; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      pic.SetPixels_ie24RGB(x, y, TRGB{uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
      const uint32_t k = rng() % 4; // clear, opaque and in-between alphas
      a->SetPixels_ie8(x, y, k == 0 ? 0 : k == 1 ? 255 : uint8_t(rng()));
    }
  a->SetFull(false);
  ASSERT_TRUE(IEMPlainBlendSource(&pic));
  const TPoint places[] = {{3, 2}, {0, 0}, {-4, 1}, {2, -3}, {15, 8}, {-2, -2}, {19, 11}, {-9, 0}};
  for (const TPoint& at : places) {
    SCOPED_TRACE(std::to_string(at.X) + "," + std::to_string(at.Y));
    TBitmap rendered, rows;
    for (TBitmap* b : {&rendered, &rows}) {
      b->SetPixelFormat(pf24bit);
      b->SetSize(20, 12);
      std::mt19937 fill(5);
      for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 60; ++x) static_cast<uint8_t*>(b->ScanLine(y))[x] = uint8_t(fill());
    }
    {
      TIEBitmap wrap;
      wrap.EncapsulateTBitmap(&rendered, false);
      pic.RenderToTIEBitmapEx(&wrap, at.X, at.Y, 9, 6, 0, 0, 9, 6, true);
    }
    IEMBlendRows(IEMRowsOf(&rows, Rect(0, 0, 20, 12)), &pic, at.X, at.Y);
    EXPECT_TRUE(SameRows(&rendered, &rows));
  }
  // Inside a narrower clip only the clipped part changes.
  TBitmap b, before;
  Blank(b, 20, 12);
  Blank(before, 20, 12);
  IEMBlendRows(IEMRowsOf(&b, Rect(0, 0, 20, 3)), &pic, 1, 1);
  for (int32_t y = 3; y < 12; ++y) EXPECT_EQ(std::memcmp(b.ScanLine(y), before.ScanLine(y), 60), 0) << y;
  // Without a visible channel, or with other display settings, the renderer is needed.
  TIEBitmap plain(4, 4, ie24RGB);
  EXPECT_FALSE(IEMPlainBlendSource(&plain));
  plain.AlphaChannel();
  EXPECT_FALSE(IEMPlainBlendSource(&plain));
  pic.SetContrast(10);
  EXPECT_FALSE(IEMPlainBlendSource(&pic));
}

TEST_F(MViewScrollPaint, CellsLookAsTheCanvasDrawsThem) {
  // A clip one column short of the bitmap sends the other view's fills and borders through the
  // canvas; nine columns scroll sideways, so that cells are cut on every side. Square cells
  // without texts, and the default look: rounded cells with a text below the picture.
  for (bool defaultLook : {false, true}) {
    SCOPED_TRACE(defaultLook ? "default look" : "square cells");
    TScrollView rows, canvas;
    for (TScrollView* v : {&rows, &canvas}) {
      Prepare(*v, defaultLook);
      // Columns not padded to the width: cells never overlap.
      TIEMThumbnailOptionsEx o = v->ThumbnailOptionsEx();
      o.Exclude(ietxAutoPadThumbnailColumns);
      v->SetThumbnailOptionsEx(o);
      v->SetGridWidth(9);
    }
    canvas.BackBuffer()->SetPixelFormat(pf24bit);
    canvas.BackBuffer()->SetSize(333, 241);
    canvas.BackBuffer()->Canvas()->IntersectClipRect(Rect(0, 0, 332, 241));
    const int32_t mx = rows.MaximumViewX();
    ASSERT_GT(mx, 4);
    for (const TPoint& p : {TPoint{0, 0}, TPoint{mx / 2, 90}, TPoint{mx, 333}, TPoint{3, 31}, TPoint{mx - 1, 64}}) {
      SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
      rows.SetViewXY(p.X, p.Y);
      canvas.SetViewXY(p.X, p.Y);
      ASSERT_EQ(rows.ViewX(), p.X);
      rows.Repaint();
      canvas.Repaint();
      for (int32_t y = 0; y < 241; ++y)
        ASSERT_EQ(std::memcmp(rows.BackBuffer()->ScanLine(y), canvas.BackBuffer()->ScanLine(y), 332 * 3), 0) << y;
    }
  }
}

TEST_F(MViewScrollPaint, VisibleRowsPaintAsEveryEntry) {
  // The progress event makes the pass visit every entry: both views must paint alike and ask
  // for the same entries ahead.
  TScrollView fast, every;
  for (TScrollView* v : {&fast, &every}) {
    Prepare(*v);
    v->SetLookAhead(4);
  }
  every.OnDrawProgress = [](TObject*, int32_t, int32_t) {};
  for (int32_t y : {0, 37, 260, 611, 10000}) {
    SCOPED_TRACE(y);
    fast.SetViewY(y);
    every.SetViewY(y);
    fast.Repaint();
    every.Repaint();
    EXPECT_TRUE(SameRows(fast.BackBuffer(), every.BackBuffer()));
    for (int32_t i = 0; i < fast.ImageCount(); ++i) ASSERT_EQ(fast.IsLookAheadRequest(i), every.IsLookAheadRequest(i));
  }
}

TEST_F(MViewScrollPaint, AScrolledFrameIsTheWholeRepaint) {
  // Square cells without texts, and the default look: rounded cells with a text below the
  // picture, the texts drawn by the canvas cut to the band that is painted.
  for (bool defaultLook : {false, true}) {
    SCOPED_TRACE(defaultLook ? "default look" : "square cells");
    TScrollView scrolled, whole;
    for (TScrollView* v : {&scrolled, &whole}) {
      Prepare(*v, defaultLook);
      if (defaultLook) v->SetImageTopText(3, "top");
    }
    scrolled.Repaint();
    struct TStep {
      int32_t ViewY;  // -1: the end, -2: 50 pixels before it
      bool Shift;     // the frame before may be reused
    };
    const TStep steps[] = {{64, true}, {128, true}, {150, true}, {86, true}, {85, true}, {20, true}, {0, true},
                           {64, true}, {700, true}, {764, true}, {-1, false}, {-2, true}, {-1, true}};
    for (const TStep& s : steps) {
      const int32_t y = s.ViewY == -1 ? scrolled.MaximumViewY() : s.ViewY == -2 ? scrolled.MaximumViewY() - 50 : s.ViewY;
      SCOPED_TRACE(y);
      EXPECT_EQ(scrolled.ShiftReady(), s.Shift);
      scrolled.SetViewY(y);
      scrolled.Repaint();
      whole.SetViewY(y);
      whole.Invalidate();  // counted as a change: painted whole
      whole.Repaint();
      EXPECT_TRUE(SameRows(scrolled.BackBuffer(), whole.BackBuffer()));
      if (s.ViewY == 764) {
        // Between two scrolls another cell is selected: the next frame is painted whole.
        scrolled.SetSelectedImageEx(31, true);
        whole.SetSelectedImageEx(31, true);
      }
    }
    // A selection change alone, with no scroll, repaints as well.
    scrolled.SetSelectedImageEx(32, true);
    whole.SetSelectedImageEx(32, true);
    scrolled.Repaint();
    whole.Repaint();
    EXPECT_TRUE(SameRows(scrolled.BackBuffer(), whole.BackBuffer()));
  }
}

// A new picture for entry idx, as a finished load gives it: the display bitmap goes, the cell is
// invalidated.
void Repicture(TScrollView& v, int32_t idx, TColor Colour) {
  TIEBitmap* b = v.IEMBitmap()->GetTIEBitmap(idx);
  b->FillRect(0, 0, b->Width() - 1, b->Height() - 1, double(Colour));
  v.IEMBitmap()->ReleaseBitmap(idx, true);
  v.ClearImageCache(idx);
  v.InvalidateImage(idx);
}

uint8_t* PixelAt(TBitmap* b, TPoint p) { return static_cast<uint8_t*>(b->ScanLine(p.Y)) + 3 * p.X; }

TEST_F(MViewScrollPaint, InvalidatedCellsAloneAreRepainted) {
  // Cells invalidated between paints are painted alone, cells near them cut where they reach in;
  // the rest of the back buffer is kept, also when the view scrolled before the paint. Each frame
  // is the whole repaint but for a pixel marked in a cell that did not change.
  for (bool defaultLook : {false, true}) {
    SCOPED_TRACE(defaultLook ? "default look" : "square cells");
    TScrollView cells, whole;
    for (TScrollView* v : {&cells, &whole}) {
      Prepare(*v, defaultLook);
      v->Repaint();
    }
    struct TStep {
      std::vector<int32_t> Changed;
      int32_t ViewY;
    };
    // Cells side by side and one below the other; the selected cell (12) with its wide border.
    const TStep steps[] = {{{13, 14, 40}, 0}, {{12, 19}, 0}, {{20, 26, 27}, 64}, {{33}, 20}, {{}, 20}};
    int32_t step = 0;
    for (const TStep& s : steps) {
      SCOPED_TRACE(step);
      for (int32_t idx : s.Changed)
        for (TScrollView* v : {&cells, &whole}) Repicture(*v, idx, pixtest::PictureColour(100 + idx + step));
      ++step;
      const bool scrolled = s.ViewY != cells.ViewY();
      cells.SetViewY(s.ViewY);
      whole.SetViewY(s.ViewY);
      whole.Invalidate();
      // Marked: the middle of a cell that stays, and of one that changed (painted over).
      const TPoint cell = cells.ThumbSizeInfo(itsCell);
      const TPoint kept{cells.GetImageX(7) + cell.X / 2, cells.GetImageY(7) - s.ViewY + cell.Y / 2};
      std::vector<TPoint> marks;
      if (!scrolled && !s.Changed.empty()) {
        marks.push_back(kept);
        const int32_t c = s.Changed.front();
        marks.push_back(TPoint{cells.GetImageX(c) + 2, cells.GetImageY(c) - s.ViewY + 2});
      }
      for (const TPoint& m : marks) std::memset(PixelAt(cells.BackBuffer(), m), 0x5A, 3);
      cells.Repaint();
      whole.Repaint();
      if (!marks.empty()) {
        EXPECT_EQ(PixelAt(cells.BackBuffer(), kept)[0], 0x5A);
        EXPECT_EQ(PixelAt(cells.BackBuffer(), kept)[2], 0x5A);
        std::memcpy(PixelAt(cells.BackBuffer(), kept), PixelAt(whole.BackBuffer(), kept), 3);
      }
      EXPECT_TRUE(SameRows(cells.BackBuffer(), whole.BackBuffer()));
      // The surface gets what changed, and so shows the whole paint.
      EXPECT_TRUE(SameRows(cells.Surface(), whole.BackBuffer()));
    }
    // A drag selection's band drawn on the surface goes with the next paint.
    cells.ShowBand(true);
    cells.Repaint();
    EXPECT_FALSE(SameRows(cells.Surface(), whole.BackBuffer()));
    cells.ShowBand(false);
    cells.InvalidateImage(40);
    cells.Repaint();
    EXPECT_TRUE(SameRows(cells.Surface(), whole.BackBuffer()));
  }
}

TEST_F(MViewScrollPaint, ThumbnailsThatLeaveTheViewAreDropped) {
  // More entries than one paint looks at beyond the kept window.
  TScrollView v;
  pixtest::PrepareShown(v, 200, 120, 30, 30);
  v.SetMaintainInvisibleImages(2);
  v.SetLookAhead(0);
  constexpr int32_t kCount = 5000;
  v.LockUpdate();
  TIEBitmap pic(4, 4, clRed, 255);
  for (int32_t i = 0; i < kCount; ++i) {
    v.AppendImage(&pic);
    v.IEMBitmap()->GetImageInfo(i)->Filename = "/p/" + std::to_string(i) + ".png";
    // Odd entries cannot be loaded again: they keep their thumbnails.
    v.IEMBitmap()->GetImageInfo(i)->OnDemand = i % 2 == 0;
  }
  v.UnlockUpdate();
  // The unlock brought the selected (last added) entry into view; the test starts at the top.
  v.SetViewY(0);
  v.Update();
  v.Repaint();
  auto held = [&](int32_t i) { return v.IEMBitmap()->GetImageInfo(i)->image != nullptr || i % 2 == 1; };
  auto shown = [&](int32_t i) { return v.IEMBitmap()->GetImageInfo(i)->cacheImage != nullptr; };
  auto range = [&](int32_t& first, int32_t& last) {
    first = last = -1;
    for (int32_t i = 0; i < kCount; ++i)
      if (v.IsVisible(i)) {
        if (first < 0) first = i;
        last = i;
      }
  };
  int32_t first = 0, last = 0;
  range(first, last);
  ASSERT_EQ(first, 0);
  EXPECT_TRUE(held(first));
  EXPECT_TRUE(held(last + 3));
  EXPECT_FALSE(held(last + 4) && held(last + 5));
  EXPECT_FALSE(held(kCount - 2));
  // Scrolled by two rows: the entries left behind go, those still in the window stay.
  const int32_t oldLast = last;
  v.SetViewY(v.ViewY() + 2 * v.ThumbSizeInfo(itsOuter).Y);
  v.Repaint();
  range(first, last);
  ASSERT_GT(first - 2, 0);
  ASSERT_LE(first - 2, oldLast + 3);
  for (int32_t i = 0; i < first - 2; i += 2) ASSERT_FALSE(held(i)) << i;
  for (int32_t i = first - 2; i <= oldLast + 3; ++i) ASSERT_TRUE(held(i)) << i;
  // Far away: the display bitmaps of the first screen go where the held thumbnail makes them
  // again, and stay where it was dropped.
  for (int32_t i = 0; i <= oldLast; ++i) ASSERT_TRUE(shown(i)) << i;
  v.SetViewY(v.ViewY() + 200 * v.ThumbSizeInfo(itsOuter).Y);
  v.Repaint();
  for (int32_t i = 0; i <= oldLast; ++i) EXPECT_EQ(shown(i), i % 2 == 0) << i;
}
