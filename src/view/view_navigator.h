#pragma once
// The navigator link of the image view (view_navigator.cpp): on the linked view, the navigator
// it drives (a second view showing its image with a selection over the visible area) and the
// guard against the echo between the two; on the navigator, that it is one, the options of the
// link and the shaded copy of its back buffer it shows with ienoMarkOuter.
#include <cstdint>
#include <memory>

#include "platform/rtl/types.h"
#include "view/view_types.h"

class TIEBitmap;
class TVevozAdView;

class TIEViewNavigator {
public:
  explicit TIEViewNavigator(TVevozAdView& View);
  ~TIEViewNavigator();
  TIEViewNavigator(const TIEViewNavigator&) = delete;
  TIEViewNavigator& operator=(const TIEViewNavigator&) = delete;

  // The navigator this view drives (not owned), null when none.
  TVevozAdView* Linked() const { return fLinked; }
  // This view is the navigator of another one.
  bool IsNavigator() const { return fIsNavigator; }
  // The options of the link, on both sides.
  TIENavigatorOptions Options() const { return fOptions; }
  // The navigator rectangle in client coordinates, corners inclusive (set by Paint).
  TRect ActualRect() const { return fActualRect; }

  // Makes Nav this view's navigator (nullptr only unlinks).
  void Link(TVevozAdView* Nav, TIENavigatorOptions Options);
  // The navigator goes back to an ordinary view.
  void Unlink();
  // The navigator's selection follows the area this view shows.
  void Sync();
  // The navigator's selection moved: this view scrolls to it.
  void SelectionChanging();
  // The navigator's wheel zooms this view.
  void MouseWheel(int32_t WheelDelta, int32_t X, int32_t Y);
  // On the navigator: the back buffer with the area of the current layer outside the navigator
  // rectangle shaded, copied to the window.
  void Paint(const TRect& rc);

private:
  TVevozAdView& fView;
  TVevozAdView* fLinked = nullptr;
  void* fListener = nullptr;
  TIENavigatorOptions fOptions;
  // Set while one side follows the other, so that the other does not follow back.
  bool fInside = false;
  bool fIsNavigator = false;
  std::unique_ptr<TIEBitmap> fBackBuffer;
  TRect fActualRect{0, 0, 0, 0};
};
