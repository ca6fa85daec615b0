// The filtered path of RenderToTIEBitmap: the source extent the clipped destination needs is
// resampled (seen through a clipped view, not copied) into a bitmap of the destination size, which
// carries the source's display adjustments and is then drawn 1:1.
#include <algorithm>
#include <memory>

#include "bitmap/mask.h"
#include "bitmap/render_internal.h"
#include "bitmap/virtual_bitmaps.h"
#include "processing/resample.h"
#include "processing/resample_fast.h"

namespace {

bool IsProjection(TResampleFilter f) {
  return f == rfProjectBW || f == rfProjectWB;
}

// The source's display adjustments go to the resampled Result: its adjustments mask cut to the
// source extent and scaled like the pixels. When that scaled mask comes out empty although the
// source's is not, nothing is carried.
void CarryAdjustments(TIEBitmap* Src, TIEBitmap* Result, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                      int32_t dySrc) {
  TIEMask* mask = Src->AdjustmentsMaskOpt();
  if (mask && !mask->IsEmpty()) {
    TIEMask cut;
    cut.Assign(mask);
    int32_t ox = -xSrc, oy = -ySrc;
    cut.TranslateBitmap(ox, oy, true);
    cut.Resize(dxSrc, dySrc);
    std::unique_ptr<TIEMask> scaled = cut.CreateResampledMask(Result->Width(), Result->Height());
    if (!scaled) return;
    scaled->SyncRect();
    if (scaled->IsEmpty()) return;
    Result->AdjustmentsMask()->Assign(scaled.get());
  }
  for (int32_t i = 0; i < 4; ++i)
    Result->SetChannelOffset(i, Src->ChannelOffset(i));
  Result->SetEnableChannelOffset(Src->EnableChannelOffset());
  Result->SetContrast(Src->Contrast());
  Result->SetWhiteValue(Src->WhiteValue());
  Result->SetBlackValue(Src->BlackValue());
  Result->AssignColorMap(Src->ColorMap());
}

} // namespace

void IERenderFiltered(TIEBitmap* Src, TIEBitmap* Dest, const TRect* UpdRect, const TIERenderGeometry& g,
                      bool EnableAlpha, bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                      TIERenderOperation RenderOperation, double Opacity) {
  const auto xDst = int32_t(g.xDst), yDst = int32_t(g.yDst), dxDst = int32_t(g.dxDst),
             dyDst = int32_t(g.dyDst);
  const auto xSrc = int32_t(g.xSrc), ySrc = int32_t(g.ySrc);
  int32_t dxSrc = int32_t(g.dxSrc), dySrc = int32_t(g.dySrc);
  const int32_t SW = Src->Width(), SH = Src->Height();
  const bool alphaInPlay = EnableAlpha && Src->AlphaChannelOpt();

  // A 1-bit image made smaller: an area reduction to greys looks better than any filter.
  if (dxDst <= dxSrc && Src->PixelFormat() == ie1g && !alphaInPlay && !IsProjection(Filter)) {
    TIEBitmap grey(dxDst, dyDst, ie24RGB);
    _IEReduce1bitToGray(Src, xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1, &grey);
    int32_t* xlut = nullptr;
    int32_t* ylut = nullptr;
    grey.RenderToTIEBitmap(Dest, &xlut, &ylut, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst,
                           EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation,
                           Opacity);
    return;
  }

  const TIERenderClip clip =
      IERenderClipRect(g, Dest->Width(), Dest->Height(), SW, SH, nullptr, nullptr, nullptr);
  if (clip.Empty()) return;
  // The source extent the clipped destination needs: from the source column of its first
  // destination column up to where its last destination column ends. (Counting only up to the
  // column the last destination column starts at would leave out the last source columns when
  // shrinking, and scale the rest slightly too wide.)
  auto first = [](int64_t d, int64_t num, int64_t den, int64_t origin, int32_t size) {
    return std::clamp<int64_t>(IERatioTrunc(d, num, den) + origin, 0, size);
  };
  auto end = [](int64_t d, int64_t num, int64_t den, int64_t origin, int32_t size) {
    return std::clamp<int64_t>(IERatioCeil(d, num, den) + origin, 0, size);
  };
  dxSrc = int32_t(end(int64_t(clip.Right) + 1 - g.xDst, g.numX, g.denX, xSrc, SW) -
                  first(clip.Left - g.xDst, g.numX, g.denX, xSrc, SW));
  dySrc = int32_t(end(int64_t(clip.Bottom) + 1 - g.yDst, g.numY, g.denY, ySrc, SH) -
                  first(clip.Top - g.yDst, g.numY, g.denY, ySrc, SH));
  dxSrc = std::clamp(dxSrc, 1, SW - xSrc);
  dySrc = std::clamp(dySrc, 1, SH - ySrc);

  TIEVirtualClippedBitmap view(Src, TRect{xSrc, ySrc, xSrc + dxSrc - 1, ySrc + dySrc - 1}, false);
  TIEBitmap result;
  TRect window{0, 0, -1, -1};
  if (UpdRect)
    window = TRect{UpdRect->Left - xDst, UpdRect->Top - yDst, UpdRect->Right - xDst, UpdRect->Bottom - yDst};

  if (Src->PixelFormat() == ie1g) {
    TIEBitmap bits(dxSrc, dySrc, ie1g);
    Src->CopyRectTo(&bits, xSrc, ySrc, 0, 0, dxSrc, dySrc, false);
    result.Allocate(dxDst, dyDst, IsProjection(Filter) ? ie1g : ie24RGB);
    _IEResample1bit(&bits, &result, Filter);
  } else {
    result.Allocate(dxDst, dyDst, view.PixelFormat());
    _IEResampleEngine(&view, &result, nullptr, Filter, nullptr, nullptr, &window);
  }
  if (result.IsEmpty()) return;

  if (EnableAlpha && Src->AlphaChannelOpt() && view.AlphaChannelOpt()) {
    TIEBitmap* ra = result.AlphaChannel();
    _IEResampleGray8(view.AlphaChannelOpt(), ra, Filter, &window);
    ra->SetFull(Src->AlphaChannelOpt()->Full());
  }
  CarryAdjustments(Src, &result, xSrc, ySrc, dxSrc, dySrc);

  int32_t* xlut = nullptr;
  int32_t* ylut = nullptr;
  result.RenderToTIEBitmap(Dest, &xlut, &ylut, UpdRect, xDst, yDst, dxDst, dyDst, 0, 0, dxDst, dyDst,
                           EnableAlpha, SolidBackground, Transparency, rfNone, true, RenderOperation,
                           Opacity);
}
