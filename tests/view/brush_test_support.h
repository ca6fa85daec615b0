#pragma once
// A shown view whose client pixels are its bitmap's pixels, with one of the brush-like tools
// enabled, and pointer sequences for it.
#include <cstdint>
#include <memory>

#include "bitmap/bitmap.h"
#include "platform/gui/input_state.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace brushtest {

inline std::unique_ptr<TVevozAdView> PaintView(int32_t W, int32_t H, TColor Fill = clWhite,
                                               TIEPixelFormat Format = ie24RGB) {
  IEResetInputState();
  auto v = viewtest::ShownView(W, H, false);
  v->IEBitmap()->Allocate(W, H, ie24RGB);
  v->IEBitmap()->Fill(double(Fill));
  if (Format != ie24RGB) v->IEBitmap()->SetPixelFormat(Format);
  v->Update();
  return v;
}

// A solid black 5 x 5 square brush without antialiasing on a view of W x H of Fill.
struct BrushView {
  std::unique_ptr<TVevozAdView> View;
  TIEBrushToolInteraction* Tool;
  explicit BrushView(int32_t W = 200, int32_t H = 200, TColor Fill = clWhite, TIEPixelFormat Format = ie24RGB)
      : View(PaintView(W, H, Fill, Format)) {
    View->SetMouseInteractGeneral({miBrushTool});
    Tool = View->BrushTool();
    Tool->SetBrushSize(5);
    Tool->SetAntiAlias(false);
    Tool->SetBrushColor(clBlack);
    Tool->SetBrushShape(iecsRectangle);
  }
  TRGB At(int32_t x, int32_t y) const { return View->IEBitmap()->GetPixels(x, y); }
  uint8_t AlphaAt(int32_t x, int32_t y) const {
    return View->IEBitmap()->HasAlphaChannel() ? View->IEBitmap()->AlphaChannel()->GetPixels_ie8(x, y) : 255;
  }
  // The overlay's alpha at a bitmap pixel (0 outside it or without one).
  uint8_t OverlayAlphaAt(int32_t x, int32_t y) const { return OverlayAlpha(Tool, x, y); }
  static uint8_t OverlayAlpha(TIECursorToolInteraction* T, int32_t x, int32_t y) {
    TIEBitmap* o = T->CurrentOverlay();
    if (!o) return 0;
    const int32_t ox = x - T->CurrentOverlayPos().X, oy = y - T->CurrentOverlayPos().Y;
    if (ox < 0 || oy < 0 || ox >= o->Width() || oy >= o->Height()) return 0;
    return o->AlphaChannel()->GetPixels_ie8(ox, oy);
  }
};

inline void Press(TVevozAdView& v, int32_t x, int32_t y, TShiftState s = {}) {
  v.DoMouseDown(mbLeft, s + TShiftState{ssLeft}, x, y);
}
inline void Move(TVevozAdView& v, int32_t x, int32_t y, TShiftState s = {}) {
  v.DoMouseMove(s + TShiftState{ssLeft}, x, y);
}
inline void Release(TVevozAdView& v, int32_t x, int32_t y) { v.DoMouseUp(mbLeft, {}, x, y); }

inline bool IsBlack(TRGB c) { return c.r == 0 && c.g == 0 && c.b == 0; }
inline bool IsWhite(TRGB c) { return c.r == 255 && c.g == 255 && c.b == 255; }

} // namespace brushtest
