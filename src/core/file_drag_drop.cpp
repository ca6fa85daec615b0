/*
 * Answers the desktop while files are dragged over a control, and starts drags out of it. While
 * dropping is enabled, the enter, over and drop calls all ask GetDropEffect, so the effect shown
 * and the effect delivered follow one rule. fRegistered records that the control's host was given
 * this object as its target; the setters and the destructor keep it in step through the register
 * and revoke pair. In the other direction InitiateDragging blocks in IEDoDragDrop and translates
 * the loop's outcome.
 */
#include "core/file_drag_drop.h"

#include <new>

#include "platform/rtl/string_list.h"

// The enumerators are not the desktop's bits: iedeLink is 3, which as bits would mean copy and
// move together, so the values are mapped one by one.
int32_t IEDropEffectToOle(TIEDropEffect Effect) {
  switch (Effect) {
  case iedeCopy:
    return IE_DROPEFFECT_COPY;
  case iedeMove:
    return IE_DROPEFFECT_MOVE;
  case iedeLink:
    return IE_DROPEFFECT_LINK;
  default:
    return IE_DROPEFFECT_NONE;
  }
}

TIEDragResult IEDropEffectToDragResult(int32_t Effect) {
  switch (Effect) {
  case IE_DROPEFFECT_NONE:
    return iedCanceled;
  case IE_DROPEFFECT_COPY:
    return iedDropCopy;
  case IE_DROPEFFECT_MOVE:
    return iedDropMove;
  case IE_DROPEFFECT_LINK:
    return iedDropLink;
  default:
    return iedUnknown;
  }
}

TIEFileDragDrop::TIEFileDragDrop(TObject*) {}

TIEFileDragDrop::~TIEFileDragDrop() {
  // The host holds a pointer to this object, so the registration must end before the object does.
  DoRevokeDragDrop();
}

void TIEFileDragDrop::DoRegisterDragDrop() {
  if (!fEnableDropping || fRegistered || !fDropControl) return;
  // A failed registration leaves fRegistered false, so a later call tries again; a repeated call
  // after success does nothing.
  fRegistered = IERegisterDragDrop(fDropControl, this);
}

void TIEFileDragDrop::DoRevokeDragDrop() {
  // If another object has since become the target of the same control, its registration is left
  // alone and only the flag here is reset.
  if (fRegistered && fDropControl && IEDropTargetOf(fDropControl) == this) IERevokeDragDrop(fDropControl);
  fRegistered = false;
}

void TIEFileDragDrop::SetEnableDropping(bool Value) {
  if (Value && !fDropControl) return;
  if (Value == fEnableDropping) return;
  fEnableDropping = Value;
  // Turning dropping back on usually finds fRegistered still true, and the call then returns at
  // once.
  if (Value) DoRegisterDragDrop();
}

void TIEFileDragDrop::SetDropControl(TCustomControl* Value) {
  if (Value == fDropControl) return;
  // This must run before fDropControl changes, because the revocation works on the old control.
  DoRevokeDragDrop();
  fDropControl = Value;
  if (!Value)
    fEnableDropping = false;
  else if (fEnableDropping)
    DoRegisterDragDrop();
}

TIEDropEffect TIEFileDragDrop::GetDropEffect(int32_t X, int32_t Y, int32_t KeyState) {
  TIEDropEffect effect = iedeNone;
  const bool copy = DropActions.Contains(iedaCopy), move = DropActions.Contains(iedaMove);
  if (copy && move)
    effect = KeyState & IE_MK_SHIFT ? iedeMove : iedeCopy;
  else if (copy)
    effect = iedeCopy;
  else if (move)
    effect = iedeMove;
  // The handler starts from the effect worked out above and may set another one, even one outside
  // DropActions; it is not checked again.
  if (OnGetDragDropEffect) OnGetDragDropEffect(this, X, Y, KeyState, effect);
  return effect;
}

int32_t TIEFileDragDrop::Answer(int32_t X, int32_t Y, int32_t KeyState) {
  // Dropping turned off after the registration refuses every drop.
  if (!fEnableDropping) return IE_DROPEFFECT_NONE;
  return IEDropEffectToOle(GetDropEffect(X, Y, KeyState));
}

int32_t TIEFileDragDrop::DoDragEnter(int32_t X, int32_t Y, int32_t KeyState) {
  const int32_t effect = Answer(X, Y, KeyState);
  // The effect was worked out before this event, so settings changed by the handler count from the
  // next DoDragOver.
  if (fEnableDropping && OnBeginFileDrop) OnBeginFileDrop(this);
  return effect;
}

int32_t TIEFileDragDrop::DoDragOver(int32_t X, int32_t Y, int32_t KeyState) {
  return Answer(X, Y, KeyState);
}

void TIEFileDragDrop::DoDragLeave() {}

int32_t TIEFileDragDrop::DoDrop(const std::vector<std::string>& Files, bool HasFiles, int32_t X, int32_t Y,
                                int32_t KeyState) {
  if (!OnFileDrop || !fEnableDropping) return IE_DROPEFFECT_NONE;
  try {
    const int32_t effect = IEDropEffectToOle(GetDropEffect(X, Y, KeyState));
    TStringList names;
    if (HasFiles)
      for (const std::string& f : Files)
        names.Add(f);
    // The name list lives only for this call; a handler that needs the names later must copy them.
    OnFileDrop(this, X, Y, &names, effect);
    return effect;
  } catch (...) {
    // The desktop's drag loop must not see the owner's exceptions.
    return IE_DROPEFFECT_NONE;
  }
}

TIEDragResult TIEFileDragDrop::InitiateDragging(const TStrings* ssFilenames,
                                                TIEFileDragDropActions DragActions) {
  if (!ssFilenames || ssFilenames->Count() == 0) return iedUnknown;
  std::vector<std::string> files;
  for (int32_t i = 0; i < ssFilenames->Count(); ++i)
    files.push_back(ssFilenames->Strings(i));
  // Any set other than exactly one of the two actions, the empty set included, allows both.
  int32_t allowed = IE_DROPEFFECT_COPY | IE_DROPEFFECT_MOVE;
  if (DragActions == TIEFileDragDropActions{iedaCopy})
    allowed = IE_DROPEFFECT_COPY;
  else if (DragActions == TIEFileDragDropActions{iedaMove})
    allowed = IE_DROPEFFECT_MOVE;
  int32_t effect = IE_DROPEFFECT_NONE;
  TIEDragLoopResult r = iedlFailed;
  try {
    // files[0] exists because an empty list was refused at the top; an empty name goes along when
    // no preview is wanted.
    r = IEDoDragDrop(files, allowed, fShowPreview ? files[0] : std::string(), PreviewWidth, PreviewHeight,
                     effect);
  } catch (const std::bad_alloc&) {
    r = iedlOutOfMemory;
  }
  switch (r) {
  case iedlDrop:
    // Effects that were not offered are masked out: a move (2) reported for a copy-only drag (1)
    // becomes 0, which reads as canceled.
    return IEDropEffectToDragResult(effect & allowed);
  case iedlCancel:
    return iedCanceled;
  case iedlOutOfMemory:
    return iedMemoryError;
  default:
    return iedUnknown;
  }
}

int32_t TIEFileDragDrop::QueryContinueDrag(bool EscapePressed, int32_t KeyState) const {
  if (EscapePressed || ((KeyState & IE_MK_LBUTTON) && (KeyState & IE_MK_RBUTTON)))
    return IE_DRAGDROP_S_CANCEL;
  if (KeyState & IE_MK_LBUTTON) return IE_S_OK;
  return IE_DRAGDROP_S_DROP;
}

int32_t TIEFileDragDrop::GiveFeedback(int32_t) const {
  return IE_DRAGDROP_S_USEDEFAULTCURSORS;
}
