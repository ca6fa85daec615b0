// The rotated and clipped bitmap views.
#include "bitmap/virtual_bitmaps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "bitmap/render_internal.h"
#include "core/numeric.h"
#include "core/rounding.h"
#include "core/settings.h"

namespace {

// Bytes of a row of Width pixels of BitCount bits at an alignment of Align bits.
int64_t AlignedRowLength(int32_t Width, int32_t BitCount, int32_t Align) {
  if (Align < 8) Align = 8;
  return (int64_t(Width) * BitCount + Align - 1) / Align * (Align / 8);
}

// Display adjustments a view takes over from its source.
void CopyAdjustments(TIEBitmap* View, TIEBitmap* Source) {
  View->SetContrast(Source->Contrast());
  for (int32_t i = 0; i < 4; ++i)
    View->SetChannelOffset(i, Source->ChannelOffset(i));
  View->SetEnableChannelOffset(Source->EnableChannelOffset());
  View->SetBlackValue(Source->BlackValue());
  View->SetWhiteValue(Source->WhiteValue());
}

// The rows of a clipped view: segments of the source's rows.
class TIEClippedRows : public TIEVirtualBitmapProvider {
public:
  TIEClippedRows(TIEBitmap* Source, const TRect& Rect, int64_t RowLen)
      : fSource(Source), fRect(Rect), fBitCount(Source->BitCount()), fRowLen(RowLen) {}

  void* GetSegment(TIEBitmap*, int32_t Row, int32_t Col, int32_t Width) override {
    const int32_t sy = fRect.Top + Row;
    if (fBitCount >= 8) return fSource->GetSegment(sy, fRect.Left + Col, Width);
    // Sub-byte pixels: the view's row starts at its own pixel 0, like any 1-bit row.
    auto* row = static_cast<const uint8_t*>(fSource->GetScanLine(sy));
    if (fRect.Left % 8 == 0) return const_cast<uint8_t*>(row) + fRect.Left / 8;
    fShifted.assign(size_t(std::max<int64_t>(fRowLen, 1)), 0);
    const int32_t w = fRect.Right - fRect.Left + 1;
    for (int32_t x = 0; x < w; ++x) {
      const int32_t sx = fRect.Left + x;
      if (row[sx >> 3] & (0x80 >> (sx & 7))) fShifted[size_t(x >> 3)] |= uint8_t(0x80 >> (x & 7));
    }
    return fShifted.data();
  }

  // Reached only for ie24RGB views: the 24-bit kernels read the view's rows, which are the
  // source's.
  void Render(TIEBitmap* Container, TIEBitmap* DestBitmap, int32_t, int32_t, int32_t DestX1, int32_t DestY1,
              int32_t DestX2, int32_t DestY2, const int32_t* SrcCols, const int32_t* SrcRows,
              int32_t Transparency, TIERenderOperation RenderOperation, double Opacity) override {
    if (!SrcCols || !SrcRows || Container->PixelFormat() != ie24RGB) return;
    TIEKernelCall c;
    c.Src = Container;
    c.Dest = DestBitmap;
    c.XTable = SrcCols;
    c.YTable = SrcRows;
    c.Left = DestX1;
    c.Top = DestY1;
    c.Right = DestX2;
    c.Bottom = DestY2;
    c.Op = RenderOperation;
    std::vector<uint8_t> alphaRow;
    if (Transparency < 255 || Opacity < 1) {
      const int64_t a = std::clamp<int64_t>(IETrunc(double(Transparency) * Opacity), 0, 255);
      alphaRow.assign(size_t(Container->Width()), uint8_t(a));
      c.Translucent = true;
      c.Transparency = Transparency;
      c.Opacity = Opacity;
      c.AlphaRow = alphaRow.data();
    }
    IERender24RGB(c);
  }

  void DrawTo(TIEBitmap* Dest) override {
    if (!Dest) return;
    const int32_t w = fRect.Right - fRect.Left + 1, h = fRect.Bottom - fRect.Top + 1;
    if (!Dest->Allocate(w, h, fSource->PixelFormat())) return;
    const int64_t bytes = std::min(fRowLen, Dest->RowLen());
    for (int32_t y = 0; y < h; ++y)
      std::memcpy(Dest->GetScanLine(y), GetSegment(nullptr, y, 0, w), size_t(bytes));
    fSource->CopyPaletteTo(Dest);
    Dest->Changed();
  }

private:
  TIEBitmap* fSource;
  TRect fRect;
  int32_t fBitCount;
  int64_t fRowLen;
  std::vector<uint8_t> fShifted;
};

} // namespace

// ---- TIEVirtualRotatedBitmap ----

TIEVirtualRotatedBitmap::TIEVirtualRotatedBitmap(TIEBitmap* Source, double Rotation, TColor Background,
                                                 bool FreeSourceOnDestroy)
    : fSource(Source) {
  if (FreeSourceOnDestroy) fOwnedSource.reset(Source);
  SetOnRenderVirtualPixel([this](TIEBitmap* Sender, int32_t x, void* Pixel, int32_t y) {
    RenderVirtualPixel(Sender, x, y, Pixel);
  });
  if (!fSource) return;
  fSourceWidth = fSource->Width();
  fSourceHeight = fSource->Height();
  fSourcePixelFormat = fSource->PixelFormat();
  fRotation = Rotation;
  fRotationRad = std::numbers::pi * Rotation / 180.0;
  const double cs = std::cos(fRotationRad), sn = std::sin(fRotationRad);
  const double sw = fSourceWidth, sh = fSourceHeight;
  const auto w = int32_t(IERound(std::fabs(sn * sh) + std::fabs(cs * sw)));
  const auto h = int32_t(IERound(std::fabs(cs * sh) + std::fabs(sn * sw)));
  const bool alpha = fSource->IsAlpha();
  const TIEPixelFormat pf = alpha ? ie8g : ie24RGB;
  SetIsAlpha(alpha);
  SetPixelFormat(pf);
  SetWidth(w);
  SetHeight(h);
  SetBitCount(alpha ? 8 : 24);
  SetChannelCount(alpha ? 1 : 3);
  SetRowLen(AlignedRowLength(w, alpha ? 8 : 24, 8));
  fBackgroundRGB = ColorToRGBRecord(Background);
  fBackgroundGray = uint8_t(Background & 0xFF);
  CopyAdjustments(this, fSource);
  // The centre offsets are kept unrounded in the tables and the two parts are added before the
  // one rounding: rounding each part on its own would, for even sizes, map two neighbouring view
  // rows to the same source row even without any rotation.
  const double cxs = (sw - 1) / 2, cys = (sh - 1) / 2, cxd = (double(w) - 1) / 2, cyd = (double(h) - 1) / 2;
  fArx1.resize(size_t(std::max(w, 0)));
  fArx2.resize(fArx1.size());
  for (int32_t x = 0; x < w; ++x) {
    fArx1[size_t(x)] = (x - cxd) * cs + cxs;
    fArx2[size_t(x)] = (x - cxd) * sn + cys;
  }
  fAry1.resize(size_t(std::max(h, 0)));
  fAry2.resize(fAry1.size());
  for (int32_t y = 0; y < h; ++y) {
    fAry1[size_t(y)] = (y - cyd) * sn;
    fAry2[size_t(y)] = (y - cyd) * cs;
  }
  SetModified(false);
}

TIEVirtualRotatedBitmap::~TIEVirtualRotatedBitmap() {
  // The event refers to this object, which is going away.
  SetOnRenderVirtualPixel(nullptr);
}

void TIEVirtualRotatedBitmap::RenderVirtualPixel(TObject*, int32_t SrcX, int32_t SrcY, void* Pixel) {
  const bool gray = PixelFormat() == ie8g;
  auto* out = static_cast<uint8_t*>(Pixel);
  if (!fSource || SrcX < 0 || SrcY < 0 || size_t(SrcX) >= fArx1.size() || size_t(SrcY) >= fAry1.size()) {
    if (gray)
      out[0] = fBackgroundGray;
    else
      std::memcpy(out, &fBackgroundRGB, 3);
    return;
  }
  const int64_t sx = IERound(fArx1[size_t(SrcX)] - fAry1[size_t(SrcY)]);
  const int64_t sy = IERound(fArx2[size_t(SrcX)] + fAry2[size_t(SrcY)]);
  if (sx < 0 || sy < 0 || sx >= fSourceWidth || sy >= fSourceHeight) {
    if (gray)
      out[0] = fBackgroundGray;
    else
      std::memcpy(out, &fBackgroundRGB, 3);
    return;
  }
  const auto x = int32_t(sx), y = int32_t(sy);
  if (gray) {
    out[0] = fSource->BitCount() == 8
                 ? fSource->GetPixels_ie8(x, y)
                 : uint8_t(std::clamp(IEGlobalSettings()->RGBToGray(fSource->GetPixels(x, y)), 0, 255));
    return;
  }
  if (fSourcePixelFormat == ie24RGB) {
    std::memcpy(out, fSource->GetSegment(y, x, 1), 3);
    return;
  }
  const TRGB p = fSource->GetPixels(x, y);
  std::memcpy(out, &p, 3);
}

// ---- TIEVirtualClippedBitmap ----

TIEVirtualClippedBitmap::TIEVirtualClippedBitmap(TIEBitmap* Source, const TRect& Rect,
                                                 bool FreeSourceOnDestroy)
    : fSource(Source) {
  if (FreeSourceOnDestroy) fOwnedSource.reset(Source);
  if (!fSource) return;
  const int32_t sw = fSource->Width(), sh = fSource->Height();
  fRect.Left = std::clamp(Rect.Left, 0, std::max(sw - 1, 0));
  fRect.Right = std::clamp(Rect.Right, 0, std::max(sw - 1, 0));
  fRect.Top = std::clamp(Rect.Top, 0, std::max(sh - 1, 0));
  fRect.Bottom = std::clamp(Rect.Bottom, 0, std::max(sh - 1, 0));
  // An inverted rectangle shows its left / top column or row.
  if (fRect.Right < fRect.Left) fRect.Right = fRect.Left;
  if (fRect.Bottom < fRect.Top) fRect.Bottom = fRect.Top;
  const int32_t w = fRect.Right - fRect.Left + 1, h = fRect.Bottom - fRect.Top + 1;
  const int32_t bits = fSource->BitCount();
  const int64_t rowLen = AlignedRowLength(w, bits, fSource->BitAlignment());
  SetVirtualBitmapProvider(std::make_unique<TIEClippedRows>(fSource, fRect, rowLen));
  SetIsAlpha(fSource->IsAlpha());
  SetPixelFormat(fSource->PixelFormat());
  SetWidth(w);
  SetHeight(h);
  SetBitCount(bits);
  SetChannelCount(fSource->ChannelCount());
  SetRowLen(rowLen);
  CopyAdjustments(this, fSource);
  // Code that reads the palette field rather than asking for it sees the same entries.
  fSource->CopyPaletteTo(this);
  if (TIEBitmap* a = fSource->AlphaChannelOpt()) {
    auto view = std::make_unique<TIEVirtualClippedBitmap>(a, fRect, false);
    view->SetFull(a->Full());
    ReplaceAlphaChannel(std::move(view));
  }
  SetModified(false);
}

TIEVirtualClippedBitmap::~TIEVirtualClippedBitmap() {
  // The alpha view reads the source's alpha channel: let it go before the source may.
  ReplaceAlphaChannel(nullptr);
  SetVirtualBitmapProvider(nullptr);
}
