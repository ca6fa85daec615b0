#pragma once
// TIEFileDragDrop: files dropped onto a control from other programs (or other views), and files
// dragged out of it. It is the drop target of one control (its DropControl, registered with the
// control's host through platform/gui/file_drag.h) and the source of the drags it starts. The
// image view, the folder view and the folder tree each own one and decide with their settings
// what a drop may do.
//
// Effects towards the desktop are the bits IE_DROPEFFECT_COPY 1, _MOVE 2, _LINK 4; key states
// the bits IE_MK_* (Shift is 4). Coordinates are screen coordinates. GUI thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/gui/file_drag.h"
#include "platform/rtl/object.h"

class TStrings;
class TCustomControl;

enum TIEDropEffect : int { iedeNone = 0, iedeCopy = 1, iedeMove = 2, iedeLink = 3 };
enum TIEDragResult : int {
  iedUnknown = 0,
  iedDropCopy = 1,
  iedDropMove = 2,
  iedDropLink = 3,
  iedCanceled = 4,
  iedMemoryError = 5
};

using TIEFileDropEvent =
    std::function<void(TObject* Sender, int32_t X, int32_t Y, TStrings* ssFiles, int32_t dwEffect)>;
using TIEDragDropEffectEvent =
    std::function<void(TObject* Sender, int32_t X, int32_t Y, int32_t KeyState, TIEDropEffect& DropEffect)>;

// iedeNone 0, iedeCopy 1, iedeMove 2, iedeLink 4.
int32_t IEDropEffectToOle(TIEDropEffect Effect);
// 0 iedCanceled, 1 iedDropCopy, 2 iedDropMove, 4 iedDropLink, anything else (both copy and move
// set, say) iedUnknown.
TIEDragResult IEDropEffectToDragResult(int32_t Effect);

// The answers of the drag source's questions.
constexpr int32_t IE_S_OK = 0;
constexpr int32_t IE_DRAGDROP_S_DROP = 0x40100;
constexpr int32_t IE_DRAGDROP_S_CANCEL = 0x40101;
constexpr int32_t IE_DRAGDROP_S_USEDEFAULTCURSORS = 0x40102;

class TIEFileDragDrop : public TObject, public TIEDropTarget {
public:
  // EnableDropping false, DropActions copy and move, ShowPreview false, previews 100 x 100.
  explicit TIEFileDragDrop(TObject* AOwner = nullptr);
  // Revokes the drop target.
  ~TIEFileDragDrop() override;

  TCustomControl* DropControl() const { return fDropControl; }
  // A new control: the old registration is revoked; null also turns EnableDropping off; else,
  // with dropping enabled, the new control is registered.
  void SetDropControl(TCustomControl* Value);
  bool EnableDropping() const { return fEnableDropping; }
  // True without a DropControl is ignored (set the control first). True registers the control;
  // False keeps the registration but refuses every drop from then on.
  void SetEnableDropping(bool Value);
  bool ShowPreview() const { return fShowPreview; }
  // The image of files dragged out rides with the pointer; a drag over the control shows the
  // image its source gives, which the desktop draws itself.
  void SetShowPreview(bool Value) { fShowPreview = Value; }

  TIEFileDropEvent OnFileDrop;
  std::function<void(TObject* Sender)> OnBeginFileDrop;
  TIEDragDropEffectEvent OnGetDragDropEffect;
  TIEFileDragDropActions DropActions{iedaCopy, iedaMove};
  int32_t PreviewWidth = 100;
  int32_t PreviewHeight = 100;

  void DoRegisterDragDrop();
  void DoRevokeDragDrop();
  bool Registered() const { return fRegistered; }

  // Drags the files out and returns when the drag ends: how the target took them.
  TIEDragResult InitiateDragging(const TStrings* ssFilenames, TIEFileDragDropActions DragActions);

  // The effect of a drop at (X, Y) with KeyState: with copy and move allowed Shift moves, else
  // copies; one action allowed gives it; none gives iedeNone; OnGetDragDropEffect may change it.
  TIEDropEffect GetDropEffect(int32_t X, int32_t Y, int32_t KeyState);

  // The drop target (its host calls these). Each answers the effect as bits.
  int32_t DoDragEnter(int32_t X, int32_t Y, int32_t KeyState) override;
  int32_t DoDragOver(int32_t X, int32_t Y, int32_t KeyState) override;
  void DoDragLeave() override;
  // Without OnFileDrop nothing happens (none). Else OnFileDrop receives the point, the dropped
  // names (empty when the data held no file list) and the effect. Exceptions stay here.
  int32_t DoDrop(const std::vector<std::string>& Files, bool HasFiles, int32_t X, int32_t Y,
                 int32_t KeyState) override;

  // The drag source's rules (the desktop's drag loop applies the same): Escape, or the left and
  // right buttons down together, cancel; the left button still down goes on; else it drops.
  int32_t QueryContinueDrag(bool EscapePressed, int32_t KeyState) const;
  int32_t GiveFeedback(int32_t Effect) const;

private:
  int32_t Answer(int32_t X, int32_t Y, int32_t KeyState);

  TCustomControl* fDropControl = nullptr;
  bool fRegistered = false;
  bool fEnableDropping = false;
  bool fShowPreview = false;
};
