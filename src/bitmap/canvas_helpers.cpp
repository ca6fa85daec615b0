/*
 * Draws the small visual parts of an imaging interface (frames, dimming, shadows, textures,
 * shortened text, shapes, tiles, list glyphs) and does the arithmetic behind rotated cursors, hit
 * tests, packed dialog positions and file filters. Band shadows run through Band, which picks the
 * pixel operation by style; Darken and Grey then write straight into a 24-bit bitmap where the
 * pixel lies inside it and fall back to the canvas elsewhere. Shape drawing and shape regions both
 * correct their rectangle with IEAdjustRectToShapeAspect before an outline is generated. The only
 * state kept here between calls is the last cursor key, guarded by a mutex, and the atomic counter
 * behind the DIB handles.
 */
#include "bitmap/canvas_helpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstring>
#include <mutex>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "bitmap/shapes.h"
#include "core/file_types.h"
#include "core/geometry.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/cursors.h"
#include "platform/gui/image_list.h"
#include "bitmap/bitmap_resources.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "processing/gaussian_blur.h"
#include "processing/hue.h"
#include "platform/rtl/sysutils.h"

namespace {

// Three bytes per pixel, no checks: callers test the position with Inside24 first. The 64-bit
// product keeps the offset from overflowing on wide rows.
uint8_t* Px24(TBitmap* b, int32_t x, int32_t y) {
  return static_cast<uint8_t*>(b->ScanLine(y)) + int64_t(x) * 3;
}
// Accepts a null bitmap and answers false, so callers need no null test of their own before
// choosing between bitmap and canvas.
bool Inside24(TBitmap* b, int32_t x, int32_t y) {
  return b && b->PixelFormat() == pf24bit && x >= 0 && y >= 0 && x < b->Width() && y < b->Height();
}

// Multiplies a pixel's channels by F (cut toward zero): in the bitmap when it is there, else
// through the canvas.
void Darken(TCanvas* Canvas, TBitmap* Bitmap, int32_t x, int32_t y, double F) {
  // The result replaces the pixel that was read, so a pixel visited twice is darkened twice; the
  // bands are laid out so that they do not overlap.
  if (Inside24(Bitmap, x, y)) {
    uint8_t* p = Px24(Bitmap, x, y);
    // All three channels get the same factor, so their order in memory does not matter here.
    for (int k = 0; k < 3; ++k)
      p[k] = uint8_t(IETrunc(p[k] * F));
    return;
  }
  if (!Canvas) return;
  const TColor c = Canvas->Pixels(x, y);
  // The canvas answers all ones when it has no pixel to give, for example outside its clipping
  // area; there is nothing to darken then.
  if (c == TColor(0xFFFFFFFF)) return;
  const uint8_t r = uint8_t(IETrunc((c & 0xFF) * F)), g = uint8_t(IETrunc(((c >> 8) & 0xFF) * F)),
                b = uint8_t(IETrunc(((c >> 16) & 0xFF) * F));
  Canvas->SetPixels(x, y, TColor(r | (g << 8) | (b << 16)));
}
// The multiplication copies v into all three colour bytes: v = 0x5D gives 0x5D5D5D. On the bitmap
// path memset does the same.
void Grey(TCanvas* Canvas, TBitmap* Bitmap, int32_t x, int32_t y, int32_t v) {
  if (Inside24(Bitmap, x, y)) {
    std::memset(Px24(Bitmap, x, y), v, 3);
    return;
  }
  if (Canvas) Canvas->SetPixels(x, y, TColor(uint32_t(v) * 0x010101u));
}

// One band: Line(i) gives the pixels of step i (0 at the rectangle's edge).
template <typename F>
void Band(TCanvas* Canvas, TBitmap* Bitmap, int32_t Size, int32_t Style, const TRect& Band, F&& Step) {
  if (Size < 1) return;
  // Style 1 is a flat band filled with the canvas's current brush, so it needs a canvas and never
  // touches Bitmap directly. Styles other than 1, 2 and 3 draw nothing.
  if (Style == 1) {
    if (Canvas) Canvas->FillRect(Band);
    return;
  }
  for (int32_t i = 0; i < Size; ++i) {
    if (Style == 2) {
      // The factor depends only on the distance from the rectangle, so one value serves the whole
      // line of pixels of step i.
      const double f = IEBandShadowFactor(i, Size);
      Step(i, [&](int32_t x, int32_t y, int32_t) { Darken(Canvas, Bitmap, x, y, f); });
    } else if (Style == 3) {
      // The brightest grey allowed in step i, falling with distance from the rectangle. With Size
      // 6, step 2 gives exp(0) / e * 255, cut to 93, and step 5 gives exp(-1.5) / e * 255, cut to
      // 20.
      const int32_t limit = std::clamp<int32_t>(int32_t(IETrunc(std::exp(double(Size - 3 * i) / Size) / M_E * 255)), 0, 255);
      Step(i, [&](int32_t x, int32_t y, int32_t j) {
        Grey(Canvas, Bitmap, x, y, std::min<int32_t>(int32_t(IETrunc(std::exp(double(j) / Size) / M_E * 255)), limit));
      });
    }
  }
}

// The private generator of the metal texture: the classic linear congruential one.
struct TTextureRandom {
  // The whole state of the generator; the unsigned arithmetic wraps modulo 2^32, which the
  // sequence relies on.
  uint32_t Seed;
  int32_t Next(int32_t Range) {
    Seed = Seed * 134775813u + 1u;
    // Scales the seed to 0..Range - 1 by taking the high half of the 64-bit product, without a
    // modulo. From seed 123 the next seed is 3692523112, and with Range 100 that yields 85.
    return int32_t((uint64_t(Seed) * uint64_t(uint32_t(Range))) >> 32);
  }
};

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so a multi-byte character
// counts once.
size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (char c : s)
    n += (uint8_t(c) & 0xC0) != 0x80;
  return n;
}
// Byte offset of code point k.
size_t Offset(const std::string& s, size_t k) {
  // Steps over one lead byte and its continuation bytes per code point, so a cut at the result
  // never splits a character. A k beyond the end gives the size of the string.
  size_t at = 0;
  for (size_t n = 0; n < k && at < s.size(); ++n) {
    ++at;
    while (at < s.size() && (uint8_t(s[at]) & 0xC0) == 0x80)
      ++at;
  }
  return at;
}
// Splits at each bar and keeps empty parts, because descriptions and patterns are told apart by
// position alone. An empty filter gives one empty part, and a trailing bar adds an empty last one.
std::vector<std::string> FilterParts(const std::string& Filter) {
  std::vector<std::string> parts;
  size_t at = 0;
  for (;;) {
    const size_t bar = Filter.find('|', at);
    parts.push_back(Filter.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
    if (bar == std::string::npos) break;
    at = bar + 1;
  }
  return parts;
}
// Changes ASCII letters only; the bytes of multi-byte UTF-8 characters stay as they are.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

} // namespace

// ---- Frames, shadows, dimming ----

void IEDraw3DFrame(TCanvas* Canvas, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom, TColor LightColor,
                   TColor DarkColor) {
  if (!Canvas) return;
  TPen* pen = Canvas->Pen();
  pen->SetMode(pmCopy);
  pen->SetStyle(psSolid);
  pen->SetWidth(1);
  pen->SetColor(LightColor);
  // The four lines form one path, each starting where the previous one ended: up the left side and
  // along the top in the light colour, then down the right and back along the bottom in the dark
  // one. The pen keeps these settings afterwards.
  Canvas->MoveTo(Left, Bottom);
  Canvas->LineTo(Left, Top);
  Canvas->LineTo(Right, Top);
  pen->SetColor(DarkColor);
  Canvas->LineTo(Right, Bottom);
  Canvas->LineTo(Left, Bottom);
}

// Covers the ring between the two rectangles with half-transparent black. Inner is expected to lie
// within Outer. The canvas's pen and brush are left changed.
void IEDimAroundRect(TIECanvas* Canvas, const TRect& Outer, const TRect& Inner) {
  if (!Canvas) return;
  Canvas->Pen()->SetStyle(psClear);
  Canvas->Brush()->SetStyle(bsSolid);
  Canvas->Brush()->SetColor(0);
  Canvas->Brush()->SetTransparency(150);
  // Top and bottom strips take the full width and the side strips only the height of Inner.
  // Overlapping strips would blend twice and show darker corners.
  Canvas->FillRect(TRect{Outer.Left, Outer.Top, Outer.Right, Inner.Top});
  Canvas->FillRect(TRect{Outer.Left, Inner.Bottom, Outer.Right, Outer.Bottom});
  Canvas->FillRect(TRect{Outer.Left, Inner.Top, Inner.Left, Inner.Bottom});
  Canvas->FillRect(TRect{Inner.Right, Inner.Top, Outer.Right, Inner.Bottom});
}

// Gives the brightness factor of step i, darkest beside the rectangle. With Size 6, step 0 has x =
// 3 and a factor of exp(-1.6), about 0.20; step 5 has x = 0.5 and about 0.87. Size must be at
// least 1, which Band checks before asking.
double IEBandShadowFactor(int32_t i, int32_t Size) {
  const double x = double(Size - i) / (double(Size) / 3);
  return std::exp(-0.1 - x * x / 6);
}

// The right-hand band, moved down by Size so that the shadow looks cast from the upper left. It
// includes the lower right corner square, which the bottom band leaves out. The third value given
// to Put counts pixels along the band from its top.
void IEDrawBandShadow(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, int32_t Size, int32_t Style) {
  Band(Canvas, Bitmap, Size, Style, TRect{Rect.Right, Rect.Top + Size, Rect.Right + Size, Rect.Bottom + Size},
       [&](int32_t i, auto&& Put) {
         // Step i is the column i pixels right of the rectangle.
         for (int32_t y = Rect.Top + Size, j = 0; y < Rect.Bottom + Size; ++y, ++j)
           Put(Rect.Right + i, y, j);
       });
}

// The bottom band starts Size pixels in from the left and stops at Rect.Right, where the
// right-hand band takes over; drawing both therefore darkens no pixel twice.
void IEDrawBandShadowBottom(TCanvas* Canvas, TBitmap* Bitmap, const TRect& Rect, int32_t Size, int32_t Style) {
  Band(Canvas, Bitmap, Size, Style, TRect{Rect.Left + Size, Rect.Bottom, Rect.Right, Rect.Bottom + Size},
       [&](int32_t i, auto&& Put) {
         // Here step i is a row below the rectangle and j counts from the band's left end.
         for (int32_t x = Rect.Left + Size, j = 0; x < Rect.Right; ++x, ++j)
           Put(x, Rect.Bottom + i, j);
       });
}

// Makes a soft shadow on all four sides: a white copy of the rectangle is blurred in an 8-bit
// mask, and the mask's value around the rectangle sets how far each pixel is darkened. Bitmaps
// that are not 24-bit are left alone.
void IEDrawBlurredShadow(TBitmap* Bitmap, const TRect& Rect) {
  if (!Bitmap || Bitmap->PixelFormat() != pf24bit) return;
  constexpr int32_t kMargin = 5;
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  if (w < 1 || h < 1) return;
  // The margin gives the blur room to spread outside the rectangle on each side; the loops below
  // read no mask pixel beyond it.
  TIEBitmap mask(w + 2 * kMargin + 1, h + 2 * kMargin + 1, ie8g);
  mask.Fill(0.0);
  // These corners are inclusive, unlike those of Rect, hence the - 1.
  mask.FillRect(kMargin, kMargin, kMargin + w - 1, kMargin + h - 1, 255.0);
  _IEGaussianBlur8Rect(&mask, 0, 0, mask.Width() - 1, mask.Height() - 1, 2.5);
  for (int32_t y = Rect.Top - kMargin; y < Rect.Bottom + kMargin; ++y)
    for (int32_t x = Rect.Left - kMargin; x < Rect.Right + kMargin; ++x) {
      // The rectangle itself keeps its pixels; only the surrounding margin is shaded.
      if (x >= Rect.Left && x < Rect.Right && y >= Rect.Top && y < Rect.Bottom) continue;
      if (!Inside24(Bitmap, x, y)) continue;
      const uint8_t m = static_cast<uint8_t*>(mask.GetScanLine(y - Rect.Top + kMargin))[x - Rect.Left + kMargin];
      // A mask value of 51 gives a factor of 0.8, and 0 leaves the pixel unchanged. No canvas is
      // needed, since the position has just been found to lie inside the bitmap.
      Darken(nullptr, Bitmap, x, y, 1 - m / 255.0);
    }
}

// ---- Background textures ----

std::vector<double> IEBellCurve(int32_t N, double Lo, double Hi, double S) {
  // Samples a Gaussian at N points of x from -1 up to, but not including, 1, then scales it so
  // that the highest sample becomes Hi. Lo is the level of a vanished curve, not the smallest
  // result: N = 4, Lo = 130, Hi = 255, S = 0.5 gives about 240.3, 251.2, 255, 251.2. N of 0 or
  // less gives an empty vector.
  std::vector<double> v(size_t(std::max(N, 0)));
  double top = 0;
  for (int32_t i = 0; i < N; ++i) {
    const double x = 2.0 * i / N - 1;
    v[size_t(i)] = std::exp(-S * S * x * x / 2) / (std::sqrt(2 * M_PI) * S);
    top = std::max(top, v[size_t(i)]);
  }
  // Dividing by the largest sample cancels the constant factor of the Gaussian, so S shapes only
  // the width of the curve.
  for (double& e : v)
    e = top > 0 ? e / top * (Hi - Lo) + Lo : Lo;
  return v;
}

// Repeats four grey rows down the bitmap, 240, 251, 255 and 251 after truncation. Each row has
// equal channels, so one memset fills it. The bitmap's former format and size are replaced.
void IEDrawPaperBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Bitmap) return;
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(Width, Height);
  const std::vector<double> v = IEBellCurve(4, 130, 255, 0.5);
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    std::memset(Bitmap->ScanLine(y), int(IETrunc(v[size_t(y % 4)])), size_t(3 * int64_t(Bitmap->Width())));
}

void IEDrawMetalBackground(TBitmap* Bitmap, int32_t Width, int32_t Height) {
  if (!Bitmap) return;
  Bitmap->SetPixelFormat(pf24bit);
  Bitmap->SetSize(Width, Height);
  const int32_t w = Bitmap->Width();
  // The random range and the curve below both need at least one column.
  if (w < 1) return;
  // Its own generator: the texture is the same every time and nobody else's sequence moves.
  TTextureRandom rnd{123};
  // Lightest in the middle columns. The curve tops out at 208 and the offset adds at most 10, so
  // the sum stays within a byte.
  const std::vector<double> v = IEBellCurve(w, 160, 208, 3.0);
  int32_t offset = 0, counter = 0;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->ScanLine(y));
    for (int32_t x = 0; x < w; ++x) {
      std::memset(p + 3 * int64_t(x), uint8_t(offset + int32_t(IETrunc(v[size_t(x)]))), 3);
      // One number is drawn for each pixel, so the order of the Next calls is part of the texture.
      // A run of equal offset lasts from 101 to w + 100 pixels, and as the counter is not reset at
      // the end of a row, runs continue on the next one.
      if (++counter > rnd.Next(w) + 100) {
        offset = rnd.Next(11);
        counter = 0;
      }
    }
  }
}

// ---- Text ----

TSize IETextExtent(TCanvas* Canvas, const std::string& Text) {
  return Canvas ? Canvas->TextExtent(Text) : TSize{0, 0};
}
int32_t IETextHeight(TCanvas* Canvas, const std::string& Text) {
  return IETextExtent(Canvas, Text).cy;
}

// Mode 0 cuts from the end and appends the dots; any other mode cuts from the front and puts them
// before the text. Text that fits, or has fewer than two characters, is returned whole even when
// it is too wide.
std::string IEShortenTextToWidth(const std::string& Text, int32_t Mode, TCanvas* Canvas, int32_t MaxWidth) {
  if (!Canvas || Canvas->TextWidth(Text) <= MaxWidth || CodePoints(Text) < 2) return Text;
  const size_t n = CodePoints(Text);
  // Cutting k characters; the text left shrinks as k grows, so its width does too.
  auto cut = [&](size_t k) {
    // Spaces and tabs are trimmed so that the dots sit against a visible character. Counting in
    // code points keeps multi-byte characters whole.
    const std::string kept =
        Trim(Mode == 0 ? Text.substr(0, Offset(Text, n - k)) : Text.substr(Offset(Text, k)), " \t");
    return kept;
  };
  auto shortened = [&](const std::string& kept) { return Mode == 0 ? kept + "..." : "..." + kept; };
  // One character at a time would stop at the first k that fits or leaves nothing.
  size_t lo = 1, hi = n; // the answer lies in [lo, hi]; cutting everything always ends
  // Binary search for the smallest cut that fits. With 10-pixel characters and dots, "abcdefgh"
  // and MaxWidth 60, it tries 4 (70, too wide), 6 (fits) and 5 (60, fits), and returns "abc...".
  while (lo < hi) {
    const size_t mid = lo + (hi - lo) / 2;
    const std::string kept = cut(mid);
    // An empty remainder counts as fitting so that the search has an end; the dots alone are then
    // returned, even if they are wider than MaxWidth.
    if (kept.empty() || Canvas->TextWidth(shortened(kept)) <= MaxWidth)
      hi = mid;
    else
      lo = mid + 1;
  }
  return shortened(cut(lo));
}

// ---- Rotated cursor ----

namespace {

// Bytes per row after rounding the bits up to a multiple of AlignBits: 33 one-bit pixels aligned
// to 32 take 64 bits, so 8 bytes. Alignments below 8 are raised to keep rows in whole bytes.
int64_t AlignedRow(int32_t Width, int32_t Bpp, int32_t AlignBits) {
  if (AlignBits < 8) AlignBits = 8;
  return (int64_t(Width) * Bpp + AlignBits - 1) / AlignBits * AlignBits / 8;
}
// One-bit rows hold the leftmost pixel in the highest bit; otherwise a pixel is one byte. SetPx
// uses the same layout.
int32_t GetPx(const uint8_t* Row, int32_t x, int32_t Bpp) {
  return Bpp == 1 ? (Row[x >> 3] >> (7 - (x & 7))) & 1 : Row[x];
}
void SetPx(uint8_t* Row, int32_t x, int32_t Bpp, int32_t v) {
  // Rewrites a single bit and keeps its seven neighbours, which may already hold finished pixels.
  if (Bpp == 1) {
    const uint8_t bit = uint8_t(0x80 >> (x & 7));
    Row[x >> 3] = uint8_t(v ? Row[x >> 3] | bit : Row[x >> 3] & ~bit);
  } else {
    Row[x] = uint8_t(v);
  }
}

} // namespace

// Turns a one-bit or one-byte picture about its centre, taking the nearest source pixel. Note that
// NewH comes before NewW. Source must not point into Dest, because Dest is overwritten before or
// while Source is read.
void IERotateMaskBits(const uint8_t* Source, int32_t Width, int32_t Height, int32_t& NewH, int32_t& NewW,
                      std::vector<uint8_t>& Dest, bool KeepSize, int32_t Fill, double Angle, int32_t AlignBits,
                      int32_t BitsPerPixel) {
  // Any depth other than 1 is handled as one byte per pixel.
  const int32_t bpp = BitsPerPixel == 1 ? 1 : 8;
  const int64_t srcRow = AlignedRow(Width, bpp, AlignBits);
  // Without a turn the rows are copied as they are, padding included, and Fill is not used.
  if (Angle == 0 || Width < 1 || Height < 1) {
    NewW = Width;
    NewH = Height;
    Dest.assign(Source, Source + srcRow * std::max(Height, 0));
    return;
  }
  // With KeepSize the corners that turn out of the frame are lost; otherwise the result grows to
  // hold the whole turned picture.
  if (KeepSize) {
    NewW = Width;
    NewH = Height;
  } else {
    IEGetRotatedExtent(Width, Height, TDPoint{(Width - 1) / 2.0, (Height - 1) / 2.0}, Angle, NewW, NewH);
  }
  const int64_t dstRow = AlignedRow(NewW, bpp, AlignBits);
  // Clearing first leaves the padding after each row at zero, since the loop sets only the NewW
  // pixels.
  Dest.assign(size_t(dstRow * NewH), 0);
  const double a = Angle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
  const double cx = (Width - 1) / 2.0, cy = (Height - 1) / 2.0, ox = (NewW - 1) / 2.0, oy = (NewH - 1) / 2.0;
  for (int32_t y = 0; y < NewH; ++y) {
    uint8_t* out = Dest.data() + y * dstRow;
    for (int32_t x = 0; x < NewW; ++x) {
      // Back from the turned picture (counter-clockwise on screen) to the source.
      const double dx = x - ox, dy = y - oy;
      // Working backwards gives each target pixel exactly one value, so no holes appear. With a 3
      // x 3 picture and 90 degrees, target (0, 0) has dx = dy = -1 and reads source (2, 0): the
      // top right corner moves to the top left.
      const int64_t sx = IERound(cx + dx * ca - dy * sa), sy = IERound(cy + dx * sa + dy * ca);
      const bool inside = sx >= 0 && sy >= 0 && sx < Width && sy < Height;
      SetPx(out, x, bpp, inside ? GetPx(Source + sy * srcRow, int32_t(sx), bpp) : Fill);
    }
  }
}

// Reads the first image of a cursor file and accepts only one-bit pictures; anything that does not
// fit raises EIEException. The checks come before the reads they cover, so keep that order when
// adding fields.
TIECursorImage IEReadCursor(const uint8_t* Data, int64_t Size) {
  const auto bad = [] { return EIEException("Invalid cursor"); };
  if (!Data || Size < 6 + 16 || IEGetLE16(Data) != 0 || IEGetLE16(Data + 2) != 2 || IEGetLE16(Data + 4) < 1)
    throw bad();
  const uint8_t* e = Data + 6;
  TIECursorImage c;
  c.HotX = IEGetLE16(e + 4);
  c.HotY = IEGetLE16(e + 6);
  const int64_t bytes = IEGetLE32(e + 8), at = IEGetLE32(e + 12);
  // The image must start behind the 6-byte header and one 16-byte entry. Both values are held in
  // 64 bits, so their sum cannot wrap past the size test.
  if (at < 22 || bytes < 40 || at + bytes > Size) throw bad();
  const uint8_t* h = Data + at;
  const uint32_t headerSize = IEGetLE32(h);
  // The stored height covers both masks, one above the other, so it must be even and is halved
  // below.
  const int32_t w = int32_t(IEGetLE32(h + 4)), h2 = int32_t(IEGetLE32(h + 8));
  if (headerSize < 40 || headerSize > bytes || IEGetLE16(h + 12) != 1 || IEGetLE16(h + 14) != 1 || w < 1 ||
      w > 256 || h2 < 2 || h2 > 512 || h2 % 2 != 0)
    throw bad();
  // A stored count of 0 stands for the full palette of a one-bit image, two colours.
  const uint32_t colours = IEGetLE32(h + 32) ? IEGetLE32(h + 32) : 2;
  if (colours > 2) throw bad();
  c.Width = w;
  c.Height = h2 / 2;
  c.RowBytes = int32_t(AlignedRow(w, 1, 32));
  // The masks follow the header and the palette of 4-byte colours. A 32 x 32 cursor with a 40-byte
  // header and two colours has them at 48, and two planes of 128 bytes then need 304 bytes in all.
  const int64_t masks = int64_t(headerSize) + 4 * int64_t(colours);
  const int64_t plane = int64_t(c.RowBytes) * c.Height;
  if (masks + 2 * plane > bytes) throw bad();
  c.XorMask.resize(size_t(plane));
  c.AndMask.resize(size_t(plane));
  // Stored bottom-up: XOR rows first, then AND rows.
  for (int32_t y = 0; y < c.Height; ++y) {
    const int64_t from = int64_t(c.Height - 1 - y) * c.RowBytes;
    std::memcpy(c.XorMask.data() + int64_t(y) * c.RowBytes, h + masks + from, size_t(c.RowBytes));
    std::memcpy(c.AndMask.data() + int64_t(y) * c.RowBytes, h + masks + plane + from, size_t(c.RowBytes));
  }
  // Keeps the hot spot on the picture when the file places it beyond the edge.
  if (c.HotX >= c.Width) c.HotX = c.Width - 1;
  if (c.HotY >= c.Height) c.HotY = c.Height - 1;
  return c;
}

// All angles share one screen cursor slot, so asking for a new angle replaces the image of the
// previous one. The lock covers both the key and the slot, so concurrent callers cannot mix them
// up.
int32_t IEGetRotatedCursor(double Angle) {
  constexpr int32_t kRotatedCursor = 1818;
  static std::mutex lock;
  static int64_t lastKey = INT64_MIN;
  std::lock_guard<std::mutex> guard(lock);
  // Angles are told apart by whole degrees: after 30.2, a request for 30.9 gets the cursor already
  // built for 30.2.
  const int64_t key = IETrunc(Angle) + 10000;
  if (key == lastKey && IEScreenCursor(kRotatedCursor)) return kRotatedCursor;
  const std::vector<uint8_t> bytes = IEReadResource("44");
  const TIECursorImage base = IEReadCursor(bytes.data(), int64_t(bytes.size()));
  auto turned = std::make_shared<TIECursorImage>(base);
  int32_t nw = 0, nh = 0;
  // The uncovered corners get XOR 0 and AND 1, the pair that leaves the screen unchanged, so they
  // stay transparent. Both masks use the 32-bit row alignment that IEReadCursor gives them.
  IERotateMaskBits(base.XorMask.data(), base.Width, base.Height, nh, nw, turned->XorMask, true, 0, Angle, 32, 1);
  IERotateMaskBits(base.AndMask.data(), base.Width, base.Height, nh, nw, turned->AndMask, true, 1, Angle, 32, 1);
  IESetScreenCursor(kRotatedCursor, turned);
  // Recorded only once the cursor is installed, so an exception on the way does not make the next
  // call take an old image for the new angle.
  lastKey = key;
  return kRotatedCursor;
}

// ---- Packed DIB frames ----

uintptr_t IEDrawDibOpen() {
  // Handles carry no resources; they count up from 1, so that 0 can mean no handle. The atomic
  // counter lets threads open them at the same time.
  static std::atomic<uintptr_t> next{1};
  return next++;
}

// There is nothing to release; the answer only tells whether the handle was a non-zero one.
bool IEDrawDibClose(uintptr_t Handle) {
  return Handle != 0;
}

bool IEDrawDibDraw(uintptr_t Handle, TCanvas* Canvas, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                   const void* BitmapInfo, int64_t InfoSize, const void* Bits, int64_t BitsSize, int32_t xSrc,
                   int32_t ySrc, int32_t dxSrc, int32_t dySrc, uint32_t) {
  if (Handle == 0 || !Canvas || !BitmapInfo || !Bits) return false;
  // A target size of -1 means the size of the source part, that is, drawing without scaling.
  if (dxDst == -1) dxDst = dxSrc;
  if (dyDst == -1) dyDst = dySrc;
  return StretchDIBits(Canvas, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc, Bits, BitsSize, BitmapInfo,
                       InfoSize, cmSrcCopy) != 0;
}

// ---- Shapes in rectangles ----

void IEAdjustRectToShapeAspect(int32_t& X, int32_t& Y, int32_t& Width, int32_t Angle, int32_t Mode, TIEShape Shape,
                               int32_t& Height) {
  // Mode 1 fits any shape and mode 2 only shapes that have a preferred ratio; other modes leave
  // the rectangle alone. Height is the last parameter, apart from Width.
  const double preferred = IEShapePreferredAspectRatio(Shape);
  if (!(Mode == 1 || (Mode == 2 && preferred != 0))) return;
  double r = IEGetRotatedAspectRatio(Angle, preferred);
  // With no ratio to follow, the shape is fitted as a square.
  if (r == 0) r = 1.0;
  // The ratio is handed over as an image size in thousandths: 1.5 becomes 1500 x 1000.
  IEFitImageInArea(IERoundInt32(r * 1000), 1000, X, Y, Width, Height, true, true, true, true, 0, false);
}

void IEDrawShapeInRect(TIECanvas* Canvas, TIEShape Shape, const TRect& Box, const TIELineStyle& Border,
                       const TIEShapeFill& Fill, int32_t AspectMode, int32_t Angle, int32_t ShapeParam) {
  // Canvas must not be null. The rectangle is corrected first, because the outline, the border
  // inset and the gradient all use the corrected values.
  int32_t Left = Box.Left, Top = Box.Top, Width = Box.Right - Box.Left, Height = Box.Bottom - Box.Top;
  IEAdjustRectToShapeAspect(Left, Top, Width, Angle, AspectMode, Shape, Height);
  // The outline is generated on a 10000 x 10000 grid and scaled afterwards, so rounding to whole
  // points stays fine even for small boxes. The real width to height ratio goes along because that
  // grid is always square.
  const std::vector<TPoint> outline = IEGenerateShapePoints(Shape, 0, 0, 10000, 10000, Angle, false, ShapeParam,
                                                            Height != 0 ? double(Width) / Height : 1.0);
  const int32_t borderWidth = Border.Color == clNone ? 0 : std::max(0, int32_t(Border.Width));
  const double w = std::max(0, Width - borderWidth), h = std::max(0, Height - borderWidth);
  std::vector<TDPoint> pts;
  pts.reserve(outline.size());
  // Insets the outline by half the border on each side. With a width of 100 and a border of 4 it
  // runs from Left + 2 to Left + 98, leaving room for the outer half of the line.
  for (const TPoint& p : outline)
    pts.push_back(TDPoint{Left + borderWidth / 2.0 + p.X / 10000.0 * w, Top + borderWidth / 2.0 + p.Y / 10000.0 * h});
  const TIECanvasSmoothingMode saved = Canvas->SmoothingMode();
  // Puts the smoothing mode back on every way out, exceptions included. Pen and brush settings are
  // not restored.
  struct TRestore {
    TIECanvas* C;
    TIECanvasSmoothingMode M;
    ~TRestore() { C->SetSmoothingMode(M); }
  } restore{Canvas, saved};
  TIELineStyle border = Border;
  border.Width = float(borderWidth);
  Canvas->SetLineStyle(border);
  TIEBrush* brush = Canvas->Brush();
  if (Fill.Color == clNone) {
    brush->SetStyle(bsClear);
  } else {
    brush->SetColor(Fill.Color);
    brush->SetStyle(bsSolid);
    brush->SetTransparency(Fill.Transparency);
  }
  // A gradient needs both a kind and a second colour; without either, the fill is plain.
  const bool gradient = Fill.Gradient != gpgNone && Fill.Color2 != clNone;
  if (gradient) {
    brush->SetGradient(Fill.Gradient, TRect{Left, Top, Left + Width, Top + Height});
    brush->SetBackTransparency(255);
    brush->SetBackColor(Fill.Color2);
    brush->SetTransparency(Fill.Transparency);
  } else {
    brush->SetGradient(gpgNone, 0, 0);
  }
  Canvas->PolygonD(pts);
  // Takes the gradient off again so that later drawing with this brush does not inherit it.
  if (gradient) brush->SetGradient(gpgNone, 0, 0);
}

void IEDrawShapeInRect(TIECanvas* Canvas, TIEShape Shape, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                       int32_t AspectMode, TColor BorderColor, int32_t BorderWidth, TColor FillColor,
                       TColor FillColor2, TIEGDIPlusGradient Gradient, bool AntiAlias, int32_t Angle,
                       int32_t ShapeParam, int32_t BorderTransparency, int32_t FillTransparency) {
  IEDrawShapeInRect(Canvas, Shape, TRect{Left, Top, Left + Width, Top + Height},
                    TIELineStyle{.Color = BorderColor, .Width = float(BorderWidth), .Join = ieljRound,
                                 .AntiAlias = AntiAlias, .Transparency = BorderTransparency},
                    TIEShapeFill{.Color = FillColor, .Color2 = FillColor2, .Gradient = Gradient,
                                 .Transparency = FillTransparency},
                    AspectMode, Angle, ShapeParam);
}

// Right and bottom edges are exclusive for rectangles, while ellipses and polygons are tested at
// the pixel's centre. Polygon is the default case.
bool TIEShapeRegion::Contains(int32_t X, int32_t Y) const {
  switch (Kind) {
  case rkRectangle:
    return X >= Bounds.Left && X < Bounds.Right && Y >= Bounds.Top && Y < Bounds.Bottom;
  case rkEllipse: {
    const double rx = (Bounds.Right - Bounds.Left) / 2.0, ry = (Bounds.Bottom - Bounds.Top) / 2.0;
    if (rx <= 0 || ry <= 0) return false;
    // Scales the distance to the centre by the radii, so the edge lies at 1. In a 4 x 4 box at the
    // origin, pixel (0, 0) gives 0.5625 + 0.5625 and is outside; pixel (1, 0) gives 0.0625 +
    // 0.5625 and is inside.
    const double dx = (X + 0.5 - Bounds.Left - rx) / rx, dy = (Y + 0.5 - Bounds.Top - ry) / ry;
    return dx * dx + dy * dy <= 1;
  }
  default: {
    // Winding rule at the pixel's centre.
    const double px = X + 0.5, py = Y + 0.5;
    int winding = 0;
    const size_t n = Points.size();
    for (size_t i = 0; i < n; ++i) {
      const TPoint a = Points[i], b = Points[(i + 1) % n];
      // An edge counts when it crosses the pixel's row with the pixel on the proper side, told by
      // the sign of the cross product: +1 for growing Y, -1 for falling Y. Including only one end
      // of each edge keeps a shared corner from counting twice.
      if (a.Y <= py) {
        if (b.Y > py && (b.X - a.X) * (py - a.Y) - (px - a.X) * (b.Y - a.Y) > 0) ++winding;
      } else if (b.Y <= py && (b.X - a.X) * (py - a.Y) - (px - a.X) * (b.Y - a.Y) < 0) {
        --winding;
      }
    }
    // Any non-zero sum is inside, so parts that the outline circles twice in the same direction
    // belong to the region. An empty point list contains nothing.
    return winding != 0;
  }
  }
}

TIEShapeRegion IECreateShapeRegion(TIEShape Shape, int32_t X, int32_t Y, int32_t Width, int32_t Height,
                                   int32_t AspectMode, int32_t Angle, bool) {
  // The region is built for the opposite turn: 30 becomes 330. The aspect correction below uses
  // the turned value too.
  Angle = IEWrapAngle360Int(360 - Angle);
  IEAdjustRectToShapeAspect(X, Y, Width, Angle, AspectMode, Shape, Height);
  TIEShapeRegion r;
  r.Bounds = TRect{X, Y, X + Width, Y + Height};
  // Ellipses and rectangles turned by multiples of 90 degrees are described by Bounds alone and
  // leave Points empty. An ellipse therefore takes no notice of the angle beyond the aspect
  // correction.
  if (Shape == iesEllipse) {
    r.Kind = TIEShapeRegion::rkEllipse;
  } else if (Shape == iesRectangle && Angle % 90 == 0) {
    r.Kind = TIEShapeRegion::rkRectangle;
  } else {
    r.Kind = TIEShapeRegion::rkPolygon;
    r.Points = IEGenerateShapePoints(Shape, X, Y, Width, Height, Angle, false, 0, 1.0);
  }
  return r;
}

TIEShapeRegion IECreateShapeRegionRect(TIEShape Shape, const TRect& Rect, int32_t AspectMode, int32_t Angle,
                                       bool Unused) {
  return IECreateShapeRegion(Shape, Rect.Left, Rect.Top, Rect.Right - Rect.Left, Rect.Bottom - Rect.Top, AspectMode,
                             Angle, Unused);
}

// ---- Owner-drawn items and tiling ----

void IEDrawShapeComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIEShape Shape, TColor Color,
                          bool ShowText) {
  if (!Canvas) return;
  // Clears the item with the brush the caller has set, so a selected item keeps its highlight
  // colour.
  Canvas->FillRect(Rect);
  if (!Enabled) {
    Canvas->Font()->SetColor(clGrayText);
    Color = clGrayText;
  }
  // The glyph is a square with 3 pixels kept free around it: an item 200 wide and 22 high gives
  // 16. In an item too small for that the glyph is skipped, but the text is still drawn.
  const int32_t side = std::min(Rect.Right - Rect.Left - 6, Rect.Bottom - Rect.Top - 6);
  if (side > 0) {
    TIECanvas c(Canvas);
    const int32_t top = Rect.Top + (Rect.Bottom - Rect.Top - side) / 2;
    IEDrawShapeInRect(&c, Shape, TRect{Rect.Left + 3, top, Rect.Left + 3 + side, top + side},
                      TIELineStyle{.Color = clNone, .Width = 0}, TIEShapeFill{.Color = Color});
  }
  if (ShowText) {
    const std::string name = IEShapeToStr(Shape);
    Canvas->TextOut(Rect.Left + side + 8, Rect.Top + (Rect.Bottom - Rect.Top - Canvas->TextHeight(name)) / 2, name);
  }
}

void IEDrawGradientComboItem(TCanvas* Canvas, const TRect& Rect, bool Enabled, TIEGDIPlusGradient Gradient,
                             TColor Color1, TColor Color2, const std::string& Caption) {
  if (!Canvas) return;
  Canvas->FillRect(Rect);
  if (!Enabled) {
    Canvas->Font()->SetColor(clGrayText);
    Color1 = clGrayText;
    // A fixed light grey as the second colour keeps the gradient's direction visible in a disabled
    // item.
    Color2 = 0xC0C0C0;
  }
  const int32_t side = std::min(Rect.Right - Rect.Left - 6, Rect.Bottom - Rect.Top - 6);
  if (side > 0) {
    TIEBitmap glyph(side, side, ie24RGB);
    if (Gradient != gpgNone) {
      TIECanvas* c = glyph.IECanvas();
      // The gradient's rectangle reaches one pixel past the glyph on each side, so its border
      // pixels fall inside the gradient.
      c->GradientFillRect(TRect{-1, -1, side + 1, side + 1}, Color1, Color2, Gradient);
    } else {
      glyph.Fill(double(Color1));
    }
    TBitmap* vcl = glyph.VclBitmap();
    Canvas->Draw(Rect.Left + 3, Rect.Top + (Rect.Bottom - Rect.Top - side) / 2, vcl);
  }
  if (!Caption.empty())
    Canvas->TextOut(Rect.Left + side + 8, Rect.Top + (Rect.Bottom - Rect.Top - Canvas->TextHeight(Caption)) / 2,
                    Caption);
}

void IETileBitmap(TCanvas* Canvas, int32_t Width, int32_t Height, TBitmap* Graphic) {
  // The cast picks the TBitmap overload, which does the work.
  IETileGraphic(Canvas, Width, Height, static_cast<const TBitmap*>(Graphic));
}

void IETileGraphic(TCanvas* Canvas, int32_t Width, int32_t Height, const TBitmap* Graphic) {
  // Besides null, empty graphics are refused: a width or height of 0 would keep the loops from
  // advancing.
  if (!Canvas || !Graphic || Graphic->Width() < 1 || Graphic->Height() < 1) return;
  // Tiles are drawn whole, so the last column and row may reach past Width and Height; clipping is
  // up to the canvas.
  for (int32_t y = 0; y < Height; y += Graphic->Height())
    for (int32_t x = 0; x < Width; x += Graphic->Width())
      Canvas->Draw(x, y, Graphic);
}

void IETileGraphic(TCanvas* Canvas, int32_t Width, int32_t Height, const TPicture* Graphic) {
  IETileGraphic(Canvas, Width, Height, Graphic ? Graphic->Bitmap() : nullptr);
}

// ---- Glyph lists ----

namespace {

// The glyph's colour by ColorMode: 0 as drawn; -999, -998 and -990 greyed and darkened by 5 or 20
// points or lightened by 10; -997 a hue that starts at -160 degrees and grows by 27 a glyph
// (Index), kept below 180; any other value a hue shift by that many degrees.
void TintGlyph(TIEBitmap* Bitmap, int32_t ColorMode, int32_t Index) {
  if (ColorMode == 0 || !Bitmap) return;
  int32_t hue = 0, sat = 0, lum = 0;
  switch (ColorMode) {
  case -999: sat = -100; lum = -5; break;
  case -998: sat = -100; lum = -20; break;
  case -990: sat = -100; lum = 10; break;
  case -997:
    // The hue wraps into the range below 180: glyph 12 gets 164, glyph 13 would get 191 and
    // becomes -169.
    hue = -160 + 27 * (Index % 360);
    while (hue >= 180) hue -= 360;
    break;
  default: hue = ColorMode; break;
  }
  _IEHSLvar(Bitmap, hue, sat, lum, 0, 0, Bitmap->Width(), Bitmap->Height(), TIEProgressEvent(), nullptr);
}

} // namespace

void IEFillImageListFromResources(int32_t First, int32_t Last, int32_t SourceSize, const std::string& Prefix,
                                  bool Resample, const TIEAddButtonImageEvent& OnImage, int32_t ColorMode,
                                  int32_t Size, TImageList* ImageList, TObject* Owner) {
  if (!ImageList) return;
  // Without a usable target size the glyphs keep their own.
  if (Size < 1) Size = SourceSize;
  ImageList->Clear();
  ImageList->SetSize(Size, Size);
  ImageList->SetColorDepth(cd32Bit);
  // Both ends are included, and each resource name is the prefix followed by the number.
  for (int32_t id = First; id <= Last; ++id) {
    TIEBitmap loaded;
    loaded.LoadFromResource(Prefix + std::to_string(id), iofPNG);
    TIEBitmap* bmp = &loaded;
    // Compares the requested size with the declared SourceSize, not with the loaded picture, so
    // SourceSize must match the resources.
    if (Size != SourceSize) {
      if (Resample) {
        TIEGlobalSettings* s = IEGlobalSettings();
        bmp->Resample(Size, Size, s ? s->DefaultResampleFilter() : rfFastLinear);
      } else {
        // Without resampling the glyph keeps its pixels and is centred in the new frame.
        bmp->Resize(Size, Size, 0, 255, iehCenter, ievCenter);
      }
    }
    TintGlyph(bmp, ColorMode, id - First);
    // The handlers run after scaling and tinting, so they see the glyph as it would be added. The
    // caller's own comes first, then those of each settings instance; a null bmp afterwards adds
    // nothing.
    if (OnImage) OnImage(Owner, id, bmp);
    for (TIEGlobalSettings* s : IEGlobalSettingsInstances())
      if (s->OnAddToolbarButtonImage) s->OnAddToolbarButtonImage(Owner, id, bmp);
    if (bmp) bmp->AddToImageList(ImageList, true);
  }
}

// ---- Dialog helpers without a window ----

bool IEPromptForColor(TColor& Color, int32_t X, int32_t Y) {
  TIEGlobalSettings* settings = IEGlobalSettings();
  TColorDialog dialog;
  if (settings) dialog.CustomColors = settings->ColorDialogCustomColors();
  dialog.Color = Color;
  // Position (0, 0) means that none was asked for, and Tag then stays untouched.
  if (X != 0 || Y != 0) dialog.Tag = IEPackPosition(X, Y);
  const bool ok = dialog.Execute();
  if (ok) Color = dialog.Color;
  // Custom colours are stored even when the dialog is cancelled; only the chosen colour depends on
  // the answer.
  if (settings) settings->SetColorDialogCustomColors(dialog.CustomColors);
  return ok;
}

// Packs both coordinates, each shifted by 16000 into 0..32000, as two digits in base 32767. (100,
// 200) gives 16200 * 32767 + 16100 = 530841500. The largest result is 1048576000, which fits 32
// bits; coordinates out of range give 0.
int32_t IEPackPosition(int32_t X, int32_t Y) {
  if (X < -16000 || X > 16000 || Y < -16000 || Y > 16000) return 0;
  return X + (Y + 16000) * 32767 + 16000;
}

void IEUnpackPosition(int32_t P, int32_t& X, int32_t& Y) {
  if (P == 0) {
    X = Y = 0;
    return;
  }
  // The remainder is the X digit and the quotient the Y digit: 530841500 gives 16100 and 16200, so
  // (100, 200) again.
  X = P % 32767 - 16000;
  Y = P / 32767 - 16000;
}

// Finds the item, counted from 1, where the extension first appears in the filter. An empty or
// unknown extension gives the first item.
int32_t IEFindFilterIndex(const std::string& Filter, const std::string& Ext, bool Plain, bool SkipAllItem) {
  const std::string f = Filter, e = Lower(Ext);
  if (e.empty()) return 1;
  size_t p = f.find(e);
  if (p == std::string::npos) return 1;
  if (SkipAllItem && !Plain) {
    // The first item lists every extension twice (description and pattern): a third occurrence
    // is the item of its own.
    const size_t second = f.find(e, p + 1);
    const size_t third = second == std::string::npos ? std::string::npos : f.find(e, second + 1);
    if (third != std::string::npos) p = third;
  }
  // Two bars pass per item, so halving works for a match in a description or in a pattern. In
  // "JPEG|*.jpg|PNG|*.png", ".png" has 3 bars before it and gives 3 / 2 + 1 = 2.
  const int64_t bars = std::count(f.begin(), f.begin() + int64_t(p), '|');
  return int32_t(bars / 2 + 1);
}

std::string IEGetFilterExtension(const std::string& Filter, int32_t Index) {
  if (Index < 1) return std::string();
  const std::vector<std::string> parts = FilterParts(Filter);
  // Item Index has its pattern at place 2 * Index - 1, right after its description. An index
  // beyond the filter gives an empty string.
  const size_t at = size_t(2) * size_t(Index) - 1;
  if (at >= parts.size()) return std::string();
  std::string pattern = Lower(parts[at]);
  // Dropping the star and everything from the first semicolon turns "*.jpg;*.jpeg" into ".jpg";
  // "*.*" becomes ".*".
  if (!pattern.empty() && pattern[0] == '*') pattern.erase(0, 1);
  const size_t semi = pattern.find(';');
  if (semi != std::string::npos) pattern.resize(semi);
  return pattern;
}

std::string IESaveFileNameWithExtension(const std::string& FileName, const std::string& Filter, int32_t FilterIndex) {
  const size_t slash = FileName.find_last_of('/');
  const size_t dot = FileName.find_last_of('.');
  // A dot counts as an extension only in the last path component: "a.b/photo" still gets one,
  // while "photo.x" is returned as it is.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return FileName;
  const std::string ext = IEGetFilterExtension(Filter, FilterIndex);
  // A filter item for all files names no extension to append.
  if (ext.empty() || ext == ".*") return FileName;
  return FileName + ext;
}
