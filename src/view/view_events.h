#pragma once
// TIEViewEvents: the events of the image view. Each is a std::function the program may set; the
// view calls it with itself as the sender. TVevozAdView derives from this record, so the events
// read as its members.
#include <cstdint>
#include <functional>

#include "components/attached_view.h"
#include "layers/layer_types.h"
#include "platform/gui/control.h"
#include "platform/rtl/object.h"
#include "platform/rtl/types.h"
#include "view/layer_drawing.h"
#include "view/view_types.h"

class TCanvas;
class TIEBitmap;
enum TIEIOWorkType : int;

using TIELayerNotify = std::function<void(TObject* Sender, int32_t Layer, TIELayerEvent Event)>;
using TIENewLayerEvent = std::function<void(TObject* Sender, int32_t LayerIdx, TIELayerKind LayerKind)>;
using TIEMouseWheelEvent =
    std::function<void(TObject* Sender, TShiftState Shift, int32_t WheelDelta, TPoint MousePos, bool& Handled)>;
using TIEBeforeDrawLayerEvent = std::function<void(TObject* Sender, TIEBitmap* Bitmap, int32_t LayerIndex)>;

struct TIEViewEvents {
  // ---- The view and its image ----
  TIEViewChangeEvent OnViewChange;
  TIEViewChangingEvent OnViewChanging;
  TIEFinishSmoothTaskEvent OnFinishSmoothTask;
  std::function<void(TObject*)> OnImageChange;
  // After OnImageChange, with what changed the image: 0 a load, 1 an edit, 2 a new or cleared
  // image, 3 the layers.
  std::function<void(TObject* Sender, int32_t ChangeSource)> OnImageChangeEx;
  std::function<void(TObject*)> OnImageLoaded;
  std::function<void(TObject*, TIEIOWorkType)> OnIONotify;
  TIEImageSeekEvent OnImageSeek;
  std::function<void(TObject*)> OnDShowNewFrame;
  std::function<void(TObject*)> OnDShowEvent;
  // A media reader's notification: the reader and the kind of notification.
  std::function<void(TObject* Sender, TObject* Reader, int32_t NotifyType)> OnMediaFoundationNotify;

  // ---- Selection ----
  std::function<void(TObject*)> OnSelectionChanging;
  std::function<void(TObject*)> OnSelectionChange;

  // ---- Layers ----
  TIELayerNotify OnLayerNotify;
  TIELayerNotify OnLayerNotifyEx;
  std::function<void(TObject*)> OnLayerSelectionChange;
  TIENewLayerEvent OnNewLayer;
  TIEBeforeDrawLayerEvent OnBeforeDrawLayer;
  // Painters that replace the view's own for a layer's box and grips.
  std::function<void(TObject* Sender, TCanvas* ACanvas, int32_t LayerIndex)> OnDrawLayerBox;
  std::function<void(TObject* Sender, TIEBitmap* ABitmap, int32_t LayerIndex, TIEGrip Grip, const TRect& Rect)>
      OnDrawLayerGrip;

  // ---- Painting ----
  // The back buffer has just been composed (before the tools draw on it): the view's
  // BackBuffer() may be drawn on.
  std::function<void(TObject* Sender)> OnDrawBackBuffer;
  // After the overlays, on the window's canvas, with the whole client rectangle.
  std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect)> OnDrawCanvas;
  // At the end of every paint, after the selection outline.
  std::function<void(TObject* Sender)> OnPaint;
  // Before the view paints the background of the back buffer (ACanvas is the buffer's, ARect its
  // whole area): Handled leaves the background to the handler.
  std::function<void(TObject* Sender, TCanvas* ACanvas, const TRect& ARect, bool& Handled)> OnDrawBackground;
  // After each layer is composed into Dest, with the layer's box in client coordinates.
  std::function<void(TObject* Sender, TIEBitmap* Dest, int32_t LayerIndex, const TRect& DestRect)> OnDrawLayer;

  // ---- Mouse, keys, cursors, files ----
  TIESetCursorEvent OnSetCursor;
  TIEInteractionHintEvent OnInteractionHint;
  // Runs before the view's own wheel handling; Handled stops it.
  TIEMouseWheelEvent OnMouseWheel;
  std::function<void(TObject*, uint16_t CharCode, TShiftState Shift, bool& Handled)> OnSpecialKey;
  std::function<void(TObject*, uint16_t VirtualKey, uint32_t KeyData, bool KeyDown)> OnVirtualKey;
  TIEDropFileEvent OnDropFile;
};
