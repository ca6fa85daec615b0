#pragma once
// The view's side of its transitions: the pan-and-zoom movements by name, and the view as the
// window an animating engine (processing/transition_effects.h) draws in.
#include <cstdint>
#include <memory>

#include "platform/rtl/types.h"
#include "processing/transition_effects.h"

class TIEView;

// The pan and zoom movements. A zoomed rectangle has the view's aspect and 100 / EffectZoom of the
// largest such rectangle in the image; Pan moves it between two places, ZoomIn goes from the whole
// image to it, ZoomOut back.
enum TIEPanZoomType : int {
  iepzPanTopLeftToBottomRight = 0, iepzPanTopRightToBottomLeft, iepzPanBottomLeftToTopRight,
  iepzPanBottomRightToTopLeft, iepzPanLeftToRight, iepzPanRightToLeft, iepzPanTopToBottom, iepzPanBottomToTop,
  iepzPanTopLeftToTopRight, iepzPanTopRightToTopLeft, iepzPanBottomLeftToBottomRight, iepzPanBottomRightToBottomLeft,
  iepzPanCenterToTopLeft, iepzPanCenterToTop, iepzPanCenterToTopRight, iepzPanCenterToLeft, iepzPanCenterToRight,
  iepzPanCenterToBottomLeft, iepzPanCenterToBottom, iepzPanCenterToBottomRight, iepzPanTopLeftToCenter,
  iepzPanTopToCenter, iepzPanTopRightToCenter, iepzPanLeftToCenter, iepzPanRightToCenter, iepzPanBottomLeftToCenter,
  iepzPanBottomToCenter, iepzPanBottomRightToCenter, iepzZoomInToTopLeft, iepzZoomInToTop, iepzZoomInToTopRight,
  iepzZoomInToLeft, iepzZoomInToCenter, iepzZoomInToRight, iepzZoomInToBottomLeft, iepzZoomInToBottom,
  iepzZoomInToBottomRight, iepzZoomOutFromTopLeft, iepzZoomOutFromTop, iepzZoomOutFromTopRight, iepzZoomOutFromLeft,
  iepzZoomOutFromCenter, iepzZoomOutFromRight, iepzZoomOutFromBottomLeft, iepzZoomOutFromBottom,
  iepzZoomOutFromBottomRight
};
constexpr int32_t IEPanZoomTypeCount = 46;

// Start and end rectangles (bitmap pixels, right and bottom exclusive) of a movement. A zoom
// below 100 counts as 100; an empty image or view gives empty rectangles.
void IEGetPanZoomRects(TIEPanZoomType Kind, int32_t Zoom, int32_t ImageWidth, int32_t ImageHeight, int32_t ViewWidth,
                       int32_t ViewHeight, TRect& StartRect, TRect& EndRect);

// View as the engine's window: its surface, paint lock and update; the events name the view.
std::unique_ptr<TIETransitionOwner> IEViewTransitionOwner(TIEView* View);
