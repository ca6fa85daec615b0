// The view's brush-like tools: made on first use, enabled by the mouse modes, fed with pen
// samples, and the pending invalid rectangle their strokes collect.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "bitmap/bitmap.h"
#include "components/component_services.h"
#include "core/service_record.h"
#include "platform/rtl/errors.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"
#include "view/view_services.h"

namespace {
// Creates the tool on the first call and returns the same one afterwards. The unique_ptr passes to
// AddUserInteraction, so Field is a plain pointer that owns nothing.
template <class T> T* makeTool(TVevozAdView* View, T*& Field) {
  if (!Field) Field = static_cast<T*>(View->AddUserInteraction(std::make_unique<T>(View)));
  return Field;
}
} // namespace

// Asking for a tool through these three creates it. Code that just wants to know its state must
// test the fTools field, as IsAnyCursorToolEnabled does.
TIEBrushToolInteraction* TVevozAdView::BrushTool() { return makeTool(this, fTools.Brush); }
TIERetouchToolInteraction* TVevozAdView::RetouchTool() { return makeTool(this, fTools.Retouch); }
TIECloneToolInteraction* TVevozAdView::CloneTool() { return makeTool(this, fTools.Clone); }

bool TVevozAdView::IsAnyCursorToolEnabled() const {
  return (fTools.Brush && fTools.Brush->Enabled()) || (fTools.Retouch && fTools.Retouch->Enabled()) ||
         (fTools.Clone && fTools.Clone->Enabled());
}

// Takes the first match in list order; enabled interactions that are not cursor tools are passed
// over.
TIECursorToolInteraction* TVevozAdView::FirstEnabledCursorTool() const {
  for (const auto& t : fTools.List)
    if (t->Enabled())
      if (auto* c = dynamic_cast<TIECursorToolInteraction*>(t.get())) return c;
  return nullptr;
}

// A tool is created only when its mode is requested, but one that exists is always updated, so it
// is switched off when its mode is missing. With just miBrushTool set, an existing clone tool is
// disabled and an absent retouch tool is not made.
void TVevozAdView::configureCursorTools(const TIEMouseInteract& General) {
  if (fTools.Brush || General.Contains(miBrushTool)) BrushTool()->SetEnabled(General.Contains(miBrushTool));
  if (fTools.Retouch || General.Contains(miRetouchTool))
    RetouchTool()->SetEnabled(General.Contains(miRetouchTool));
  if (fTools.Clone || General.Contains(miCloneTool)) CloneTool()->SetEnabled(General.Contains(miCloneTool));
}

// Collects one rectangle that covers all those added. Left and Right both 0 mean empty, for the
// argument as well as for the stored one. With Reset, rclip is ignored.
void TVevozAdView::AddToPendingInvalidateRect(const TRect& rclip, bool Reset) {
  if (Reset) {
    fTools.PendingInvalidRect = TRect{0, 0, 0, 0};
    return;
  }
  if (rclip.Left == 0 && rclip.Right == 0) return;
  const TRect& p = fTools.PendingInvalidRect;
  if (p.Left == 0 && p.Right == 0) {
    fTools.PendingInvalidRect = rclip;
    return;
  }
  // The union of {10, 10, 20, 20} and {15, 5, 40, 18} is {10, 5, 40, 20}.
  fTools.PendingInvalidRect = TRect{std::min(p.Left, rclip.Left), std::min(p.Top, rclip.Top),
                              std::max(p.Right, rclip.Right), std::max(p.Bottom, rclip.Bottom)};
}

void TVevozAdView::InvalidatePendingRect() {
  const TRect r = fTools.PendingInvalidRect;
  // Cleared before the invalidation, so the next stroke part starts with an empty rectangle.
  fTools.PendingInvalidRect = TRect{0, 0, 0, 0};
  if (r.Left == 0 && r.Right == 0) return;
  InvalidateRect(r);
}

void TVevozAdView::IE_SetCurrentZoneCursor(TIECursorShape Shape, int32_t Width, int32_t Height,
                                           TIEBitmap* CursorBitmap) {
  // The stored bitmap goes first, so CursorBitmap must not be that same object.
  fTools.ZoneCursorBitmap.reset();
  // A bitmap wins over the shape, but with a side under 5 pixels it is ignored: a 4 x 20 one with
  // Width 0 ends at the view's default zone cursor.
  if (CursorBitmap && CursorBitmap->Width() >= 5 && CursorBitmap->Height() >= 5) {
    fInteract.CurrZoneCursor = iecsRectangle;
    fInteract.CurrZoneCursorSize = TPoint{CursorBitmap->Width(), CursorBitmap->Height()};
    fTools.ZoneCursorBitmap = std::make_unique<TIEBitmap>(CursorBitmap);
  } else if (Width >= 1 && Shape != iecsDefault) {
    fInteract.CurrZoneCursor = Shape;
    // A missing height gives a square: 12 and 0 become 12 x 12.
    fInteract.CurrZoneCursorSize = TPoint{Width, Height >= 1 ? Height : Width};
  } else {
    fInteract.CurrZoneCursor = fInteract.ZoneCursor;
    fInteract.CurrZoneCursorSize = fInteract.ZoneCursorSize;
  }
  RestoreCursor();
}

// Unlike the overload above, this one keeps the stored bitmap and does not refresh the cursor.
void TVevozAdView::IE_SetCurrentZoneCursor(TIECursorShape Value) {
  fInteract.CurrZoneCursor = Value;
  fInteract.CurrZoneCursorSize = fInteract.ZoneCursorSize;
}

void TVevozAdView::SetZoneCursorBitmap(TIEBitmap* Bitmap) {
  if (!Bitmap) {
    IE_SetCurrentZoneCursor(iecsDefault, 0, 0, nullptr);
    return;
  }
  IE_SetCurrentZoneCursor(iecsDefault, 0, 0, Bitmap);
  // The call above sets iecsRectangle for a bitmap it accepts; this replaces the shape, so the
  // cursor has to be refreshed a second time.
  fInteract.CurrZoneCursor = iecsCustom;
  RestoreCursor();
}

// ---- What the program provides ----

std::string IEToolText(const std::string& English) {
  return IERequireService(IEViewServices().ToolText, "ToolText")(English);
}

bool TVevozAdView::BrushShowPropertiesDialog(bool ApplyAll) {
  // The dialog is the program's: a program without one is told so.
  const auto& dialog = IERequireProgramDialog(IEViewServices().BrushPropertiesDialog, "The brush properties dialog",
                                              "BrushPropertiesDialog", "the view services");
  // False from the dialog is passed on without a repaint.
  if (!dialog(this, ApplyAll)) return false;
  Invalidate();
  return true;
}
