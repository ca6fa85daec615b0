/*
 * Paints what lies behind and around an image in a bitmap: plain fills, hatches, chessboards,
 * frames, shadows, gradients, paper and metal. IEDrawBackground settles the second colour, picks a
 * painter by style and lets a wallpaper go over the result. Fills are clipped in fillArea, while
 * the hatch and direct chessboard painters write TRGB pixels straight into scan lines and so need
 * an ie24RGB bitmap. No state is kept between calls.
 */
#include "view/background.h"

#include <algorithm>

#include "bitmap/bitmap.h"
#include "bitmap/canvas_helpers.h"
#include "bitmap/ie_canvas.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"

TColor IEBackgroundSecondColor(TColor Color, TColor Color2) {
  if (Color2 != clNone) return Color2;
  // The tests run from special to general: clBtnFace is itself a system colour, so it has to be
  // caught before the test on the top byte, or it would get 0xEEEEEE instead of white.
  if (Color == clBtnFace) return 0xFFFFFF;
  if ((uint32_t(Color) & 0xFF000000u) == uint32_t(clSystemColor)) return 0xEEEEEE;
  const TColor c = ColorToRGB(Color);
  // Subtracting from 0xFFFFFF flips the three colour bytes without a borrow between them: 0x0000FF
  // gives 0xFFFF00. The mask keeps a set top byte out of the result.
  return TColor(0xFFFFFF - (c & 0xFFFFFF));
}

namespace {
// TColor keeps red in its low byte and blue in its third, so the bytes go in as blue, green, red:
// 0x0000FF (red) becomes {0, 0, 255}. System colours are resolved first, since their numbers hold
// no channel values.
TRGB toRGB(TColor c) {
  const TColor v = ColorToRGB(c);
  return TRGB{uint8_t((v >> 16) & 0xFF), uint8_t((v >> 8) & 0xFF), uint8_t(v & 0xFF)};
}

// Fills (x1, y1) - (x2, y2), right and bottom exclusive, clipped to the bitmap.
void fillArea(TIEBitmap* b, int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor c) {
  x1 = std::max(x1, 0);
  y1 = std::max(y1, 0);
  x2 = std::min(x2, b->Width());
  y2 = std::min(y2, b->Height());
  if (x1 >= x2 || y1 >= y2) return;
  // FillRect takes inclusive corners, hence the - 1: 0 to 10 exclusive fills pixels 0 to 9.
  b->FillRect(x1, y1, x2 - 1, y2 - 1, double(c));
}

void hatchArea(TIEBitmap* b, TBrushStyle style, TColor color, TColor color2, int32_t X, int32_t Y, int32_t W,
               int32_t H) {
  if (style == bsSolid || color2 == clNone) {
    fillArea(b, X, Y, X + W, Y + H, color);
    return;
  }
  // Hatches: lines in the second colour, every 8 pixels from the bitmap's origin, over the first.
  fillArea(b, X, Y, X + W, Y + H, color);
  const TRGB line = toRGB(color2);
  for (int32_t y = std::max(Y, 0); y < std::min(Y + H, b->Height()); ++y) {
    TRGB* px = static_cast<TRGB*>(b->GetScanLine(y));
    for (int32_t x = std::max(X, 0); x < std::min(X + W, b->Width()); ++x) {
      // The tests use bitmap coordinates, not offsets from X and Y, so the hatches of neighbouring
      // areas join up. A forward diagonal runs where x - y is a multiple of 8; & 7 also works for
      // negative differences, so x = 1, y = 9 gives -8 & 7 = 0 and lies on a line.
      const bool h = y % 8 == 0, v = x % 8 == 0, f = ((x - y) & 7) == 0, d = ((x + y) & 7) == 0;
      bool on = false;
      switch (style) {
        case bsHorizontal: on = h; break;
        case bsVertical: on = v; break;
        case bsFDiagonal: on = f; break;
        case bsBDiagonal: on = d; break;
        case bsCross: on = h || v; break;
        case bsDiagCross: on = f || d; break;
        default: break;
      }
      if (on) px[x] = line;
    }
  }
}

// The cell counters are tested after the pixel is written and restart at 1, which is where the
// larger first cell comes from: with size 8, pixels 0 to 8 take the first colour and pixels 9 to
// 16 the second. t1 holds the colour a row starts with, and rc counts rows in the same way.
void chessboardDirect(TIEBitmap* b, TColor c1, TColor c2, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t size) {
  const TRGB colors[2] = {toRGB(c1), toRGB(c2)};
  int32_t t1 = 0, rc = 0;
  for (int32_t y = Y; y < Y + H; ++y) {
    const int32_t row = std::clamp(y, 0, b->Height() - 1);
    TRGB* px = static_cast<TRGB*>(b->GetScanLine(row));
    int32_t t = t1, c = 0;
    for (int32_t x = X; x < X + W; ++x) {
      // Pixels left or right of the bitmap are skipped but still counted, so clipping doesn't
      // shift the pattern, which starts at X.
      if (x >= 0 && x < b->Width()) px[x] = colors[t];
      if (c == size) {
        t ^= 1;
        c = 0;
      }
      ++c;
    }
    if (rc == size) {
      t1 ^= 1;
      rc = 0;
    }
    ++rc;
  }
}

void chessboardCells(TIEBitmap* b, TColor c1, TColor c2, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t size) {
  // A size of 0 would leave x and y in place and the loops would not end.
  size = std::max(size, 1);
  bool bandStart = true;  // the first band starts with the second colour
  for (int32_t y = Y; y < Y + H; y += size) {
    bool second = bandStart;
    for (int32_t x = X; x < X + W; x += size) {
      fillArea(b, x, y, std::min(x + size, X + W), std::min(y + size, Y + H), second ? c2 : c1);
      second = !second;
    }
    bandStart = !bandStart;
  }
}
// A sunken two-pixel edge whose outer ring is the rectangle (right and bottom exclusive).
void sunkenEdge(TCanvas* cv, const TRect& r) {
  IEDraw3DFrame(cv, r.Left, r.Top, r.Right - 1, r.Bottom - 1, clBtnShadow, clBtnHighlight);
  IEDraw3DFrame(cv, r.Left + 1, r.Top + 1, r.Right - 2, r.Bottom - 2, cl3DDkShadow, cl3DLight);
}

void drawWallpaper(TIEBitmap* b, TPicture* Wallpaper, TIEWallpaperStyle Style, int32_t W, int32_t H) {
  // Leaving before the call to Canvas() spares a bitmap without wallpaper the move to TBitmap
  // storage.
  if (!Wallpaper || Wallpaper->Bitmap()->Empty()) return;
  TCanvas* cv = b->Canvas();
  if (!cv) return;
  switch (Style) {
    case iewoNormal: cv->Draw(0, 0, Wallpaper->Bitmap()); break;
    case iewoStretch: cv->StretchDraw(Rect(0, 0, W, H), Wallpaper->Bitmap()); break;
    case iewoTile: IETileGraphic(cv, W, H, Wallpaper); break;
  }
}
}  // namespace

void IEDrawBackground(TIEBitmap* Bitmap, TIEBackgroundStyle Style, TColor Color, TColor Color2, int32_t X, int32_t Y,
                      int32_t Width, int32_t Height, int32_t ImageX1, int32_t ImageY1, int32_t ImageX2,
                      int32_t ImageY2, int32_t ChessboardSize, TBrushStyle ChessboardBrushStyle,
                      TColor GradientEndColor, TIEGDIPlusGradient GradientDir, TPicture* Wallpaper,
                      TIEWallpaperStyle WallpaperStyle, TIEBitmap* LiveBackground, bool NoDirectChessboard,
                      bool PlainFrameStyles) {
  if (!Bitmap || Bitmap->IsEmpty()) return;
  const TColor c2 = IEBackgroundSecondColor(Color, Color2);
  // With PlainFrameStyles the three frame styles shrink to a fill in Color, so iebsCropped loses
  // its clBtnFace fill as well as its edge.
  if (PlainFrameStyles && (Style == iebsCropped || Style == iebsCropShadow || Style == iebsSoftShadow)) {
    fillArea(Bitmap, X, Y, X + Width, Y + Height, Color);
    drawWallpaper(Bitmap, Wallpaper, WallpaperStyle, Width, Height);
    return;
  }
  const TRect image = Rect(ImageX1, ImageY1, ImageX2, ImageY2);
  const bool imageFrame = ImageX2 - ImageX1 >= 2 && ImageY2 - ImageY1 >= 2;
  auto chessboard = [&](int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!NoDirectChessboard && ChessboardBrushStyle == bsSolid && Bitmap->PixelFormat() == ie24RGB)
      chessboardDirect(Bitmap, Color, c2, x, y, w, h, ChessboardSize);
    else
      chessboardCells(Bitmap, Color, c2, x, y, w, h, ChessboardSize);
  };
  // Style is the index into this table, so the seven styles that share the first case need the
  // enum values 0 to 6 in this order.
  static const TBrushStyle hatches[] = {bsSolid, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross,
                                        bsDiagCross};
  switch (Style) {
    case iebsSolid: case iebsHorizontal: case iebsVertical: case iebsFDiagonal: case iebsBDiagonal:
    case iebsCross: case iebsDiagCross:
      // Color2 goes in as given, not as c2: with clNone, hatchArea paints a plain fill instead of
      // lines in a derived colour.
      hatchArea(Bitmap, hatches[Style], Color, Color2, X, Y, Width, Height);
      break;
    case iebsChessboard:
      chessboard(X, Y, Width, Height);
      break;
    case iebsPhotoLike: {
      const TColor fill = (Color == clBtnFace || Color == 0 || Color == clNone) ? TColor(0xB0B0B0) : Color;
      fillArea(Bitmap, X, Y, X + Width, Y + Height, fill);
      if (ImageX1 + 1 < ImageX2 || ImageY1 + 1 < ImageY2) {
        // A one-pixel black outline just outside the image.
        fillArea(Bitmap, ImageX1 - 1, ImageY1 - 1, ImageX2 + 1, ImageY1, clBlack);
        fillArea(Bitmap, ImageX1 - 1, ImageY2, ImageX2 + 1, ImageY2 + 1, clBlack);
        fillArea(Bitmap, ImageX1 - 1, ImageY1 - 1, ImageX1, ImageY2 + 1, clBlack);
        fillArea(Bitmap, ImageX2, ImageY1 - 1, ImageX2 + 1, ImageY2 + 1, clBlack);
      }
      chessboard(ImageX1, ImageY1, ImageX2 - ImageX1, ImageY2 - ImageY1);
      break;
    }
    case iebsBlurredImage:
      if (LiveBackground && !LiveBackground->IsEmpty())
        LiveBackground->RenderToTIEBitmapEx(Bitmap, 0, 0, LiveBackground->Width(), LiveBackground->Height(), 0, 0,
                                            LiveBackground->Width(), LiveBackground->Height(), false);
      else
        fillArea(Bitmap, X, Y, X + Width, Y + Height, Color);
      break;
    case iebsCropped:
      fillArea(Bitmap, X, Y, X + Width, Y + Height, clBtnFace);
      if (imageFrame) {
        // No visual styles here: always the sunken edge, widened by the edge margins.
        TIEGlobalSettings* g = IEGlobalSettings();
        // With edge margins of 2, an image from 10 to 20 gets a frame from 8 to 22, whose two
        // rings take up just the margin.
        sunkenEdge(Bitmap->Canvas(), Rect(ImageX1 - g->EdgeX(), ImageY1 - g->EdgeY(), ImageX2 + g->EdgeX(),
                                          ImageY2 + g->EdgeY()));
      }
      break;
    case iebsCropShadow:
      fillArea(Bitmap, X, Y, X + Width, Y + Height, Color);
      if (imageFrame) {
        TCanvas* cv = Bitmap->Canvas();
        IEDrawBandShadow(cv, Bitmap->VclBitmap(), image, 5, 2);
        IEDrawBandShadowBottom(cv, Bitmap->VclBitmap(), image, 5, 2);
      }
      break;
    case iebsSoftShadow:
      fillArea(Bitmap, X, Y, X + Width, Y + Height, Color);
      if (imageFrame) IEDrawBlurredShadow(Bitmap->VclBitmap(), image);
      break;
    case iebsDiagonals: {
      fillArea(Bitmap, X, Y, X + Width, Y + Height, Color);
      TIECanvas cv(Bitmap->Canvas(), true, true);
      cv.Pen()->SetStyle(psSolid);
      cv.Pen()->SetWidth(1);
      cv.Pen()->SetColor(c2);
      cv.Pen()->SetTransparency(255);
      cv.DrawLine(X, Y, X + Width, Y + Height);
      cv.DrawLine(X + Width, Y, X, Y + Height);
      break;
    }
    case iebsGradient: {
      const TRect area = Rect(X, Y, X + Width, Y + Height);
      // The system's own vertical fill is missing here: the canvas draws every direction.
      if (GradientDir != gpgVertical || !IEGradientFillRect(area, Bitmap->Canvas(), Color, GradientEndColor, true)) {
        // The canvas fills a rectangle less its last column and row: ask for one more of each.
        TIECanvas cv(Bitmap->Canvas(), true, true);
        cv.GradientFillRect(Rect(area.Left, area.Top, area.Right + 1, area.Bottom + 1), Color, GradientEndColor,
                            GradientDir);
      }
      break;
    }
    case iebsPaper:
      // Paper and metal cover the whole bitmap, not just the given area.
      IEDrawPaperBackground(Bitmap->VclBitmap(), Bitmap->Width(), Bitmap->Height());
      break;
    case iebsMetal:
      IEDrawMetalBackground(Bitmap->VclBitmap(), Bitmap->Width(), Bitmap->Height());
      break;
  }
  drawWallpaper(Bitmap, Wallpaper, WallpaperStyle, Width, Height);
}
