// The render pipeline of TIEBitmap: clipping, index tables and the choice of kernel.
#include "bitmap/render.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <vector>

#include "bitmap/render_internal.h"
#include "core/rounding.h"
#include "core/thread_pool.h"
#include "platform/rtl/errors.h"

// Draws a rectangle of one bitmap, scaled if need be, into a rectangle of an ie24RGB bitmap. The
// DrawToTIEBitmap overloads go through RenderToTIEBitmapEx to RenderToTIEBitmap, which clips both
// rectangles together and then takes either IERenderFiltered or the direct path. The direct path
// narrows the area to the update rectangle, prepares tables from destination position to source
// position and runs the kernel for the source's pixel format, in parallel bands where storage
// allows. Clipping has to come first, because tables and kernels index with its results. A caller
// may supply tables or receive the ones built here.
void IEFreeRenderTable(int32_t* Table) {
  std::free(Table);
}

// The entries are uninitialised. A Count of zero or less still asks for one entry, because
// malloc(0) may return null and would look like a failure.
int32_t* IEAllocRenderTable(int64_t Count) {
  auto* p = static_cast<int32_t*>(std::malloc(size_t(std::max<int64_t>(Count, 1)) * sizeof(int32_t)));
  if (!p) throw std::bad_alloc();
  return p;
}

namespace {

// Matches the malloc in IEAllocRenderTable, so a table released from a TTable can later go to
// IEFreeRenderTable.
struct TTableDeleter {
  void operator()(int32_t* p) const noexcept { std::free(p); }
};
using TTable = std::unique_ptr<int32_t, TTableDeleter>;

} // namespace

// Trunc, Ceil and Round (halves to even) of d x num / den, exactly: the clipping and table
// positions then never depend on how a binary fraction happens to round. A zero den gives 0.
int64_t IERatioTrunc(int64_t d, int64_t num, int64_t den) {
  if (den == 0) return 0;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  // The product of two 64-bit values needs up to 128 bits. Division then cuts towards zero: -7 x 1
  // / 2 gives -3.
  const __int128 p = __int128(d) * num;
  const __int128 q = p / den;
  // Limiting the result to a quarter of the 64-bit range leaves room for a caller to add an origin
  // without overflow, as BuildTable does.
  return int64_t(std::clamp<__int128>(q, std::numeric_limits<int64_t>::min() / 4,
                                      std::numeric_limits<int64_t>::max() / 4));
}

int64_t IERatioCeil(int64_t d, int64_t num, int64_t den) {
  if (den == 0) return 0;
  // The remainder takes the sign of the product, so the test below needs a positive den: -7 / -2
  // would leave -1 and miss the step up from 3 to 4.
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const __int128 p = __int128(d) * num;
  __int128 q = p / den;
  // Division towards zero already is the ceiling of a negative value, so only a positive remainder
  // adds one: 7 / 2 goes from 3 to 4, while -7 / 2 stays at -3.
  if (p % den > 0) q += 1;
  return int64_t(std::clamp<__int128>(q, std::numeric_limits<int64_t>::min() / 4,
                                      std::numeric_limits<int64_t>::max() / 4));
}

namespace {

int64_t RatioTrunc(int64_t d, int64_t num, int64_t den) {
  return IERatioTrunc(d, num, den);
}

int64_t RatioRound(int64_t d, int64_t num, int64_t den) {
  if (den == 0) return 0;
  if (den < 0) {
    num = -num;
    den = -den;
  }
  const __int128 p = __int128(d) * num;
  __int128 q = p / den, r = p % den;
  // Turns the quotient into a floor, so that one test serves both signs. For -5 / 2, q = -2 and r
  // = -1 become -3 and 1; that is a tie with q odd, so the result is -2.
  if (r < 0) {
    r += den;
    q -= 1;
  }
  // q is now the floor and 0 <= r < den.
  if (2 * r > den || (2 * r == den && (q & 1) != 0)) q += 1;
  return int64_t(std::clamp<__int128>(q, std::numeric_limits<int64_t>::min() / 4,
                                      std::numeric_limits<int64_t>::max() / 4));
}

int32_t ClampInt(int64_t v, int64_t lo, int64_t hi) {
  return int32_t(v < lo ? lo : v > hi ? hi : v);
}

// A table entry for each destination position From..To: Trunc((x - Origin) x num / den +
// SrcOrigin) within 0..SrcSize - 1 (num / den being the ratio of the sizes as passed in).
TTable BuildTable(int32_t From, int32_t To, int64_t Origin, int64_t num, int64_t den, int64_t SrcOrigin,
                  int32_t SrcSize) {
  // Both ends count, hence the + 1.
  const int64_t n = int64_t(To) - From + 1;
  TTable t(IEAllocRenderTable(n));
  for (int64_t i = 0; i < n; ++i) {
    // Only the scaled distance is truncated; the source origin is added afterwards. With Origin
    // 10, ratio 100 / 50 and SrcOrigin 20, position 13 gives 3 x 2 + 20 = 26.
    const int64_t v = RatioTrunc(From + i - Origin, num, den) + SrcOrigin;
    // A rounded origin can push the last positions past the source. A source 2 wide, stretched to
    // 8 and placed at -3, is clipped to SrcOrigin 1; position 4 then gives 1 + 1 = 2, and the
    // clamp repeats column 1.
    t.get()[i] = ClampInt(v, 0, SrcSize - 1);
  }
  return t;
}

// A supplied table read from position Offset on, or a clamped copy of it when an entry points
// outside the source (tables come from callers; a stale one must not read out of bounds).
const int32_t* CheckedTable(const int32_t* Supplied, int64_t Offset, int32_t Count, int32_t SrcSize,
                            std::vector<int32_t>& Copy) {
  const int32_t* t = Supplied + Offset;
  bool ok = true;
  for (int32_t i = 0; i < Count && ok; ++i)
    ok = t[i] >= 0 && t[i] < SrcSize;
  // The usual case: the supplied table is used in place, without a copy.
  if (ok) return t;
  // The caller's table stays unchanged. The result points into Copy, which therefore has to
  // outlive the drawing.
  Copy.assign(t, t + Count);
  for (int32_t& v : Copy)
    v = std::clamp(v, 0, SrcSize - 1);
  return Copy.data();
}

// Each band gets its own copy with a different row range. The pointers are borrowed, so what
// RenderDirect owns must live until the last band is done.
struct TKernelArgs {
  TIEBitmap* Src;
  TIEBitmap* Dest;
  bool Opaque;
  int32_t Transparency;
  bool UseAlpha;
  // Null when neither Transparency nor Opacity weakens the picture, otherwise one combined value
  // for each source column.
  const uint8_t* AlphaRow;
  const int32_t* XTable;
  int32_t xSrc, ySrc, xDst, yDst;
  TIERenderClip Clip;
  bool SolidBackground;
  TIERenderOperation Op;
  double Opacity;
};

// Calls the source's kernel for its pixel format (one virtual call per render).
void CallKernel(const TKernelArgs& a, const int32_t* YTable) {
  TIEBitmap* s = a.Src;
  const TIERenderClip& c = a.Clip;
// The lists use the local names a, c and YTable, and their order has to match the kernels'
// parameters.
#define IE_OPAQUE_ARGS                                                                                       \
  a.Dest, a.XTable, YTable, a.xSrc, a.ySrc, a.xDst, a.yDst, c.Left, c.Top, c.Right, c.Bottom, c.xstep,       \
      c.ystep, a.SolidBackground
#define IE_TRANSLUCENT_ARGS                                                                                  \
  a.Dest, a.Transparency, a.UseAlpha, a.AlphaRow, a.XTable, YTable, a.xSrc, a.ySrc, a.xDst, a.yDst, c.Left,  \
      c.Top, c.Right, c.Bottom, c.xstep, c.ystep, a.SolidBackground
  // Only the ie24RGB, ie32RGB and ie48RGB kernels are given Op; for the other formats the render
  // operation has no effect here.
  switch (s->PixelFormat()) {
  case ie24RGB:
    if (a.Opaque)
      s->RenderOpaque24RGB(IE_OPAQUE_ARGS, a.Op);
    else
      s->RenderTranslucent24RGB(IE_TRANSLUCENT_ARGS, a.Op, a.Opacity);
    break;
  case ie32RGB:
    if (a.Opaque)
      s->RenderOpaque32RGB(IE_OPAQUE_ARGS, a.Op);
    else
      s->RenderTranslucent32RGB(IE_TRANSLUCENT_ARGS, a.Op, a.Opacity);
    break;
  case ie1g:
    if (a.Opaque)
      s->RenderOpaque1g(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucent1g(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ie8g:
    if (a.Opaque)
      s->RenderOpaque8g(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucent8g(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ie8p:
    if (a.Opaque)
      s->RenderOpaque8p(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucent8p(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ie16g:
    if (a.Opaque)
      s->RenderOpaque16g(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucent16g(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ie32f:
    if (a.Opaque)
      s->RenderOpaque32f(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucent32f(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ieCMYK:
    if (a.Opaque)
      s->RenderOpaqueCMYK(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucentCMYK(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ieCIELab:
    if (a.Opaque)
      s->RenderOpaqueCIELab(IE_OPAQUE_ARGS);
    else
      s->RenderTranslucentCIELab(IE_TRANSLUCENT_ARGS, a.Opacity);
    break;
  case ie48RGB:
    if (a.Opaque)
      s->RenderOpaque48RGB(IE_OPAQUE_ARGS, a.Op);
    else
      s->RenderTranslucent48RGB(IE_TRANSLUCENT_ARGS, a.Op, a.Opacity);
    break;
  case ieNull:
    break;
  }
#undef IE_OPAQUE_ARGS
#undef IE_TRANSLUCENT_ARGS
}

// The direct path: each destination pixel shows one source pixel.
// One band of rows of a render call, for the thread pool.
class TKernelBand : public TIEExecutor {
public:
  TKernelBand(const TKernelArgs& Args, const int32_t* YTable, bool InThread)
      : TIEExecutor(InThread), fArgs(Args), fYTable(YTable) {}
  void Execute() override { CallKernel(fArgs, fYTable); }

private:
  // A copy, because the arguments it is built from are a loop variable of CallKernelInBands.
  TKernelArgs fArgs;
  // Points at the entry for this band's first row, or is null when the render uses no tables.
  const int32_t* fYTable;
};

// Splits a large call into bands of rows drawn side by side. Each band writes its own rows and
// reads the source only, so this is done only where a row's address is a plain lookup (memory or
// platform-bitmap storage), never for mapped files or virtual bitmaps.
void CallKernelInBands(const TKernelArgs& a, const int32_t* YTable) {
  const TIERenderClip& c = a.Clip;
  // The clip's edges are inclusive.
  const int32_t rows = c.Bottom - c.Top + 1, cols = c.Right - c.Left + 1;
  auto plainRows = [](const TIEBitmap* b) {
    return !b->IsVirtual() && (b->Location() == ieMemory || b->Location() == ieTBitmap);
  };
  // Bands of at least 64 rows: below that the hand-over costs more than it saves.
  int32_t n = plainRows(a.Src) && plainRows(a.Dest) ? std::min(ProcessingThreadCount(cols, rows), rows / 64) : 1;
  // The division by 64 gives 0 for fewer than 64 rows, so small calls end up here too; 130 rows
  // allow at most two bands.
  if (n <= 1) {
    CallKernel(a, YTable);
    return;
  }
  TIEThreadPool pool;
  for (int32_t i = 0; i < n; ++i) {
    TKernelArgs band = a;
    // Each band ends one row before the next begins, with no gap or overlap: 200 rows in 3 bands
    // give 0..65, 66..132 and 133..199. The product is taken in 64 bits so that it cannot
    // overflow.
    band.Clip.Top = c.Top + int32_t(int64_t(rows) * i / n);
    band.Clip.Bottom = c.Top + int32_t(int64_t(rows) * (i + 1) / n) - 1;
    // The row table starts at the call's first row; the last band runs here.
    pool.Add(std::make_unique<TKernelBand>(band, YTable ? YTable + (band.Clip.Top - c.Top) : nullptr, i + 1 < n));
  }
  // The bands borrow the tables and the alpha row of RenderDirect, so none may still be running
  // when this returns.
  pool.Join();
}

void RenderDirect(TIEBitmap* S, TIEBitmap* Dest, int32_t** XLUT, int32_t** YLUT, const TRect* UpdRect,
                  const TIERenderGeometry& g, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                  bool FreeTables, TIERenderOperation Op, double Opacity) {
  const int32_t SW = S->Width(), SH = S->Height();
  std::vector<uint8_t> alphaRow;
  // Transparency and opacity are folded into one value: 128 with opacity 0.5 gives 64.
  if (Transparency < 255 || Opacity < 1)
    alphaRow.assign(size_t(SW),
                    uint8_t(std::clamp<int64_t>(IETrunc(double(Transparency) * Opacity), 0, 255)));
  const int32_t* suppliedX = XLUT ? *XLUT : nullptr;
  const int32_t* suppliedY = YLUT ? *YLUT : nullptr;
  const TIERenderClip clip =
      IERenderClipRect(g, Dest->Width(), Dest->Height(), SW, SH, UpdRect, suppliedX, suppliedY);
  // Nothing to draw: the caller's table pointers stay as they were.
  if (clip.Empty()) return;
  TIEBitmap* alpha = S->AlphaChannelOpt();
  // A channel marked full counts as no channel, which keeps the opaque kernels available.
  const bool useAlpha = EnableAlpha && alpha && !alpha->Full();
  // An unscaled 24-bit copy without adjustments. The kernel then gets null for both tables, even
  // if the caller supplied some, and has only the origins to find its pixels by.
  const bool plain = clip.xstep == 16384 && clip.ystep == 16384 && S->PixelFormat() == ie24RGB &&
                     !S->IsVirtual() && Transparency >= 255 && Opacity >= 1 && !useAlpha &&
                     !S->EnableChannelOffset() && S->Contrast() == 0 && Op == ielNormal &&
                     S->BlackValue() == 0 && S->WhiteValue() == 0 && S->ColorMap().empty();
  TTable ownX, ownY;
  std::vector<int32_t> copyX, copyY;
  const int32_t* xt = nullptr;
  const int32_t* yt = nullptr;
  if (!plain) {
    const int32_t nx = clip.Right - clip.Left + 1, ny = clip.Bottom - clip.Top + 1;
    if (suppliedX) {
      // The first entry of a supplied table stands for g.xDst, and the table must reach as far as
      // clip.Right.
      xt = CheckedTable(suppliedX, int64_t(clip.Left) - g.xDst, nx, SW, copyX);
    } else {
      // Uses the ratio from before clipping, so a picture that is partly outside keeps its scale.
      ownX = BuildTable(clip.Left, clip.Right, g.xDst, g.numX, g.denX, g.xSrc, SW);
      xt = ownX.get();
    }
    if (suppliedY) {
      yt = CheckedTable(suppliedY, int64_t(clip.Top) - g.yDst, ny, SH, copyY);
    } else {
      ownY = BuildTable(clip.Top, clip.Bottom, g.yDst, g.numY, g.denY, g.ySrc, SH);
      yt = ownY.get();
    }
  }
  // Any one of the three selects the translucent kernel: Transparency 255 with opacity 0.5 does
  // so, with an alpha row of 127.
  const bool opaque = Transparency >= 255 && Opacity >= 1 && !useAlpha;
  // Filled by position, so the order has to follow the fields of TKernelArgs. The origins fit 32
  // bits because IEClipRenderRects has clamped them.
  const TKernelArgs args{S,
                         Dest,
                         opaque,
                         Transparency,
                         useAlpha,
                         alphaRow.empty() ? nullptr : alphaRow.data(),
                         xt,
                         int32_t(g.xSrc),
                         int32_t(g.ySrc),
                         int32_t(g.xDst),
                         int32_t(g.yDst),
                         clip,
                         SolidBackground,
                         Op,
                         Opacity};
  // The tables are built outside this block, so running out of memory there still reaches the
  // caller.
  try {
    CallKernelInBands(args, yt);
  } catch (...) {
    // A failing row read ends the drawing; the rows finished so far stay, as the view expects.
  }
  // Ownership passes to the caller only if it gave an empty place for the table and did not set
  // FreeTables; IEFreeRenderTable then releases it. Otherwise the table is freed on return.
  if (ownX && XLUT && !*XLUT && !FreeTables) *XLUT = ownX.release();
  if (ownY && YLUT && !*YLUT && !FreeTables) *YLUT = ownY.release();
}

} // namespace

// Works on g in place: whatever is cut from one rectangle is converted by the original ratio and
// cut from the other. On false nothing is left to draw, and g may be partly changed.
bool IEClipRenderRects(TIERenderGeometry& g, int32_t DestWidth, int32_t DestHeight, int32_t SrcWidth,
                       int32_t SrcHeight) {
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return false;
  // Only the far edges are tested here. A rectangle wholly above or to the left ends with a size
  // of zero or less and is rejected by the last line.
  if (g.yDst > DestHeight - 1 || g.xDst > DestWidth - 1) return false;
  g.ry = double(g.dySrc) / double(g.dyDst);
  g.rx = double(g.dxSrc) / double(g.dxDst);
  g.numX = g.dxSrc;
  g.denX = g.dxDst;
  g.numY = g.dySrc;
  g.denY = g.dyDst;
  // Kept apart from g, whose sizes shrink below, so that each step converts with the full ratio.
  const int64_t nx = g.dxSrc, dx = g.dxDst, ny = g.dySrc, dy = g.dyDst;
  // Against the destination, vertically first.
  if (g.yDst < 0) {
    // With 200 source rows on 100 destination rows and yDst = -10, t is 20: the source starts 20
    // rows later and 180 rows remain for 90.
    const int64_t d = -g.yDst, t = RatioRound(d, ny, dy);
    g.yDst = 0;
    g.dyDst -= d;
    g.ySrc += t;
    g.dySrc -= t;
  }
  if (g.xDst < 0) {
    const int64_t d = -g.xDst, t = RatioRound(d, nx, dx);
    g.xDst = 0;
    g.dxDst -= d;
    g.xSrc += t;
    g.dxSrc -= t;
  }
  if (g.yDst + g.dyDst > DestHeight) {
    const int64_t d = g.yDst + g.dyDst - DestHeight;
    g.dyDst = DestHeight - g.yDst;
    // A cut at the far end truncates instead of rounding, so a source row still partly shown
    // stays: 5 rows cut at one source row per two destination rows remove 2, not 3.
    g.dySrc -= RatioTrunc(d, ny, dy);
  }
  if (g.xDst + g.dxDst > DestWidth) {
    const int64_t d = g.xDst + g.dxDst - DestWidth;
    g.dxDst = DestWidth - g.xDst;
    g.dxSrc -= RatioTrunc(d, nx, dx);
  }
  // Against the source.
  if (g.ySrc < 0) {
    // The ratio is now turned round, from source to destination. With 200 rows on 100 and ySrc =
    // -5, 2.5 rounds to the even 2, and the destination starts 2 rows lower.
    const int64_t d = -g.ySrc, t = RatioRound(d, dy, ny);
    g.ySrc = 0;
    g.dySrc -= d;
    g.yDst += t;
    g.dyDst -= t;
  }
  if (g.xSrc < 0) {
    const int64_t d = -g.xSrc, t = RatioRound(d, dx, nx);
    g.xSrc = 0;
    g.dxSrc -= d;
    g.xDst += t;
    g.dxDst -= t;
  }
  if (g.ySrc + g.dySrc > SrcHeight) {
    const int64_t d = g.ySrc + g.dySrc - SrcHeight;
    g.dySrc = SrcHeight - g.ySrc;
    g.dyDst -= RatioTrunc(d, dy, ny);
  }
  if (g.xSrc + g.dxSrc > SrcWidth) {
    const int64_t d = g.xSrc + g.dxSrc - SrcWidth;
    g.dxSrc = SrcWidth - g.xSrc;
    g.dxDst -= RatioTrunc(d, dx, nx);
  }
  g.xDst = ClampInt(g.xDst, 0, DestWidth - 1);
  g.yDst = ClampInt(g.yDst, 0, DestHeight - 1);
  g.dxDst = ClampInt(g.dxDst, 0, DestWidth);
  g.dyDst = ClampInt(g.dyDst, 0, DestHeight);
  // A source origin past the edge has left a negative size by now: xSrc 50 and dxSrc 20 in a width
  // of 40 give -10, which becomes 0 and makes the result false.
  g.xSrc = ClampInt(g.xSrc, 0, SrcWidth - 1);
  g.ySrc = ClampInt(g.ySrc, 0, SrcHeight - 1);
  g.dxSrc = ClampInt(g.dxSrc, 0, SrcWidth);
  g.dySrc = ClampInt(g.dySrc, 0, SrcHeight);
  return g.dxDst > 0 && g.dyDst > 0 && g.dxSrc > 0 && g.dySrc > 0;
}

TIERenderClip IERenderClipRect(const TIERenderGeometry& g, int32_t DestWidth, int32_t DestHeight,
                               int32_t SrcWidth, int32_t SrcHeight, const TRect* UpdRect, const int32_t* XT,
                               const int32_t* YT) {
  TIERenderClip c;
  // Makes the early returns below hand back a clip that draws nothing.
  c.Right = -1;
  if (g.dxDst <= 0 || g.dyDst <= 0) return c;
  // The step is 16384 times the source pixels per destination pixel: 16384 when unscaled, 32768
  // for 200 columns on 100.
  c.xstep = ClampInt(RatioTrunc(16384, g.dxSrc, g.dxDst), INT32_MIN, INT32_MAX);
  c.ystep = ClampInt(RatioTrunc(16384, g.dySrc, g.dyDst), INT32_MIN, INT32_MAX);
  const int64_t rightEnd = std::min<int64_t>(g.xDst + g.dxDst - 1, DestWidth - 1);
  const int64_t bottomEnd = std::min<int64_t>(g.yDst + g.dyDst - 1, DestHeight - 1);
  int64_t l = std::numeric_limits<int32_t>::min(), t = l;
  int64_t r = std::numeric_limits<int32_t>::max(), b = r;
  // Right and Bottom of the update rectangle are taken as inclusive, like the other edges here.
  if (UpdRect) {
    l = UpdRect->Left;
    t = UpdRect->Top;
    r = UpdRect->Right;
    b = UpdRect->Bottom;
  }
  l = std::max(l, g.xDst);
  r = std::min(r, rightEnd);
  t = std::max(t, g.yDst);
  b = std::min(b, bottomEnd);
  // Tested before the values are forced into the destination, so that an update rectangle
  // wholly outside it draws nothing rather than its nearest edge.
  if (r < l || b < t) return c;
  c.Left = ClampInt(l, 0, DestWidth - 1);
  c.Right = ClampInt(r, 0, DestWidth - 1);
  c.Top = ClampInt(t, 0, DestHeight - 1);
  c.Bottom = ClampInt(b, 0, DestHeight - 1);
  if (c.Empty()) return c;
  // Drops rows at the end whose supplied entries lie past the source: with SrcHeight 8 and final
  // entries 7, 8, 9, Bottom moves up by two. Bad entries before a good one are left for
  // CheckedTable to clamp.
  if (YT)
    while (c.Bottom >= c.Top && YT[c.Bottom - g.yDst] >= SrcHeight)
      --c.Bottom;
  if (XT)
    while (c.Right >= c.Left && XT[c.Right - g.xDst] >= SrcWidth)
      --c.Right;
  return c;
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, int32_t** XLUT, int32_t** YLUT, const TRect* UpdRect,
                                  int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                                  int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool EnableAlpha,
                                  bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                                  bool FreeTables, TIERenderOperation RenderOperation, double Opacity) {
  TIEReadAccess access(this);
  // Tested before Dest, so an empty rectangle returns quietly even with a null destination. It
  // also keeps zero out of the ratios.
  if (dxDst == 0 || dyDst == 0 || dxSrc == 0 || dySrc == 0) return;
  if (!Dest) IERaise(IEERR_INVALID_DESTINATION, 999);
  if (Dest->PixelFormat() != ie24RGB) throw EIEException("Dest bitmap must be ie24RGB");
  TIERenderGeometry g;
  // The positions are held in 64 bits, so sums of position and size cannot overflow during
  // clipping.
  g.xDst = xDst;
  g.yDst = yDst;
  g.dxDst = dxDst;
  g.dyDst = dyDst;
  g.xSrc = xSrc;
  g.ySrc = ySrc;
  g.dxSrc = dxSrc;
  g.dySrc = dySrc;
  if (!IEClipRenderRects(g, Dest->Width(), Dest->Height(), Width(), Height())) return;
  // Sizes are compared after clipping, and equal ones need no filter. The filtered path takes no
  // tables, so those of the caller are neither read nor filled.
  if (Filter != rfNone && (g.dxSrc != g.dxDst || g.dySrc != g.dyDst)) {
    IERenderFiltered(this, Dest, UpdRect, g, EnableAlpha, SolidBackground, Transparency, Filter,
                     RenderOperation, Opacity);
    return;
  }
  RenderDirect(this, Dest, XLUT, YLUT, UpdRect, g, EnableAlpha, SolidBackground, Transparency, FreeTables,
               RenderOperation, Opacity);
}

void TIEBitmap::RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                                    int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                                    bool bEnableAlpha, int32_t Transparency, TResampleFilter Filter,
                                    TIERenderOperation RenderOperation, double Opacity) {
  // With FreeTables true these stay null, so there is nothing to release here.
  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  RenderToTIEBitmap(Dest, &xlut, &ylut, nullptr, xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc,
                    bEnableAlpha, false, Transparency, Filter, true, RenderOperation, Opacity);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest) {
  const int32_t w = Width(), h = Height();
  RenderToTIEBitmapEx(Dest, XDest, YDest, w, h, 0, 0, w, h, true, 255, rfNone, ielNormal, 1.0);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest, const TIERectangle& SrcRect) {
  if (SrcRect.width == 0 || SrcRect.height == 0) return;
  // The overhang to the right of SrcRect.x is left to the clipping, which shortens both sides and
  // keeps the scale: x 80 and width 50 in a source 100 wide draw 20 columns unscaled.
  const int32_t w = std::min(SrcRect.width, Width()), h = std::min(SrcRect.height, Height());
  RenderToTIEBitmapEx(Dest, XDest, YDest, w, h, SrcRect.x, SrcRect.y, w, h, true, 255, rfNone, ielNormal,
                      1.0);
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                                TResampleFilter Filter) {
  if (DestRect.width == 0 || DestRect.height == 0 || SrcRect.width == 0 || SrcRect.height == 0) return;
  // Unlike the overload above, the source is cut here while DestRect keeps its size, so what
  // remains is stretched: x 80 and width 50 in a source 100 wide spread 20 columns over the whole
  // DestRect.
  const int32_t w = int32_t(std::min<int64_t>(SrcRect.width, int64_t(Width()) - SrcRect.x));
  const int32_t h = int32_t(std::min<int64_t>(SrcRect.height, int64_t(Height()) - SrcRect.y));
  RenderToTIEBitmapEx(Dest, DestRect.x, DestRect.y, DestRect.width, DestRect.height, SrcRect.x, SrcRect.y, w,
                      h, true, 255, Filter, ielNormal, 1.0);
}
