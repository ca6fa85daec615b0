#pragma once
// TIECloneToolInteraction: the view's CloneTool. The first press picks the source point, the
// second fixes the offset to where painting starts; from then on every stroke copies, at each
// dab, the pixels at that offset (as the image was when the stroke started).
#include "view/tool_cursor.h"

class TIECloneToolInteraction : public TIECursorToolInteraction {
public:
  explicit TIECloneToolInteraction(TVevozAdView* Parent);

  int32_t CursorSize() const { return BrushSize(); }
  void SetCursorSize(int32_t Value) { SetBrushSize(Value); }
  TIECursorShape CursorShape() const { return BrushShape(); }
  void SetCursorShape(TIECursorShape Value) { SetBrushShape(Value); }
  TPoint SourcePoint() const { return fCloneSourcePt; }
  void SetSourcePoint(TPoint Value);
  bool SourceSelected() const { return fCloneState != ieclUnselected; }
  TIECloneToolInteractionState State() const { return fCloneState; }
  TPoint SourceOffset() const { return fCloneSourceOffset; }
  void SetSourceOffset(TPoint Value);
  bool ClipToBounds() const { return fClipToBounds; }
  void SetClipToBounds(bool Value) { fClipToBounds = Value; }

  // Cloning by code (bitmap pixels); true when something was taken or painted. No events.
  bool StartCloning(int32_t BmpX, int32_t BmpY);
  bool AddToCloning(int32_t BmpX, int32_t BmpY);
  bool EndCloning(bool DeselectAfter);
  // Forgets the source (reported only when there was one); a stroke overlay stays.
  void Cancel() override;
  void Reset() override;
  // The source outline.
  void PaintRect(const TRect& UpdateRect) override;

protected:
  TToolKind toolKind() const override { return TToolKind::Clone; }
};
