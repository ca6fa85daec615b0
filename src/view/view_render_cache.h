#pragma once
// What the image view keeps between paints (view_render_cache.cpp): the back buffer the layers
// are composed into and whether it must be composed again, the blurred live background, the
// soft crop of what lies outside the background layer, the zoom filter and the paint cycles left
// until the view and the selection have settled (the filter waits for them).
#include <cstdint>
#include <memory>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"
#include "view/view_types.h"

class TIEBitmap;

class TIEViewRenderCache {
public:
  TIEViewRenderCache();
  ~TIEViewRenderCache();
  TIEViewRenderCache(const TIEViewRenderCache&) = delete;
  TIEViewRenderCache& operator=(const TIEViewRenderCache&) = delete;

  // ---- The back buffer ----
  // The composed picture the window shows, kept in a TBitmap so that the window surface can show
  // its pixels without a copy; made at the first paint.
  std::unique_ptr<TIEBitmap> BackBuffer;
  // Compose the back buffer anew at the next paint; paint the whole client area.
  bool UpdateBackBuffer = true, FullUpdateRequest = true;
  // Makes the back buffer when there is none.
  TIEBitmap* MakeBackBuffer();
  // Sizes the back buffer to the client area (24-bit, rows of its own); a new one is composed.
  void FitBackBuffer(int32_t ClientW, int32_t ClientH);

  // ---- Background ----
  // The colour around the image area (clNone: the background's).
  TColor BackgroundOuter = clNone;
  // The blurred picture behind iebsBlurredImage, rebuilt when NeedUpdateLiveBackground or the
  // control's size changed.
  std::unique_ptr<TIEBitmap> LiveBackground;
  bool NeedUpdateLiveBackground = true;
  bool LiveBackgroundStale(int32_t W, int32_t H) const;
  // Source fitted into W x H at opacity 0.75 over Background, blurred with radius 8.
  void BuildLiveBackground(TIEBitmap* Source, int32_t W, int32_t H, TColor Background);

  // ---- Soft crop ----
  TIESoftCropMode SoftCrop = iesfNone;
  int32_t SoftCropValue = 0;
  // iesfGrid and iesfAdd over the pixels of ABitmap outside Inside (the background layer's box).
  void SoftCropOutside(TIEBitmap* ABitmap, const TRect& Inside) const;

  // ---- Zoom filter and settling ----
  TResampleFilter ZoomFilter = rfNone;
  // Paint cycles left until the view (the selection) has settled.
  int32_t ViewStable = 0, SelStable = 0;
  bool DelayZoomFilter = false;
  int32_t DelayZoomTicks = 4, DelayAniSelTicks = 2;
  // The filter layers are drawn with now: none until the view has settled.
  TResampleFilter CurrentZoomFilter() const { return ViewStable > 0 ? rfNone : ZoomFilter; }
  // The view settled at once; true when it was waiting (a pass with the filter is due).
  bool Settle();
  // The view moved: the filter waits (not needed at 100 %), and the selection outline.
  void Unsettle(bool ActualSize);
};
