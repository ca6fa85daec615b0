#include "app/edit_state.h"

#include <utility>

#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"

void TEditState::Reset() {
  fUndo.clear();
  fRedo.clear();
  fStepping = fSavedJustNow = false;
  fCurrent = fSaved = ++fLastId;
  if (fProc) {
    fSeenUndo = fProc->UndoCount();
    fSeenRedo = fProc->RedoCount();
  }
}

void TEditState::UndoSaved(bool Selection, int32_t UndoCount, int32_t RedoCount) {
  fStepping = false;
  fSavedJustNow = true;
  fBeforeSave = fCurrent;
  // The entry holds the state shown now; the change it is saved for makes the next one. A
  // selection is no change of the image: the state stays.
  fUndo.push_back(fCurrent);
  if (!Selection) fCurrent = ++fLastId;
  // The oldest entries go beyond the undo limit; a new edit drops the steps forward.
  if (UndoCount >= 0 && fUndo.size() > size_t(UndoCount))
    fUndo.erase(fUndo.begin(), fUndo.begin() + std::ptrdiff_t(fUndo.size() - size_t(UndoCount)));
  if (RedoCount == 0) fRedo.clear();
  fSeenUndo = UndoCount;
  fSeenRedo = RedoCount;
}

void TEditState::Stepped(bool IsUndo, int32_t UndoCount, int32_t RedoCount) {
  std::vector<uint64_t>& from = IsUndo ? fUndo : fRedo;
  std::vector<uint64_t>& to = IsUndo ? fRedo : fUndo;
  // A redo first saves the state it leaves as an undo entry, told as such just before: that
  // entry holds the state already. An undo saves its redo entry untold.
  if (fSavedJustNow && !IsUndo) fCurrent = fBeforeSave;
  else to.push_back(fCurrent);
  const int32_t kept = IsUndo ? RedoCount : UndoCount;
  if (kept >= 0 && to.size() > size_t(kept))
    to.erase(to.begin(), to.begin() + std::ptrdiff_t(to.size() - size_t(kept)));
  fSavedJustNow = false;
  // A state the history no longer knows (its entry went beyond the limit) is one that differs
  // from every saved one.
  if (from.empty()) {
    fCurrent = ++fLastId;
  } else {
    fCurrent = from.back();
    from.pop_back();
  }
  fStepping = true;
  fSeenUndo = UndoCount;
  fSeenRedo = RedoCount;
}

void TEditState::ImageChanged(int32_t ChangeSource, int32_t UndoCount, int32_t RedoCount) {
  // Source 0 is a read: the file, or the next frame of one that plays.
  if (ChangeSource == 0) return;
  fSavedJustNow = false;
  const bool told = UndoCount != fSeenUndo || RedoCount != fSeenRedo;
  fSeenUndo = UndoCount;
  fSeenRedo = RedoCount;
  if (told) {
    // The undo machinery's own change (the end of a step, or an edit it saved for) is counted.
    fStepping = false;
    return;
  }
  if (!fStepping) Edit();
}

void TEditState::Attach(TVevozAdView* View, std::function<void()> Changed) {
  TVevozAdProc* P = View->Proc();
  fProc = P;
  P->OnSaveUndo = [this, P, Changed](TObject*, TIEUndoSource Source) {
    UndoSaved(Source == ieuSelection, P->UndoCount(), P->RedoCount());
    if (Changed) Changed();
  };
  P->OnUndoRedo = [this, P, Changed](TObject*, bool IsUndo, TIEUndoSource, TObject*, int32_t, bool&) {
    Stepped(IsUndo, P->UndoCount(), P->RedoCount());
    if (Changed) Changed();
  };
  View->OnImageChangeEx = [this, P, Changed](TObject*, int32_t Source) {
    ImageChanged(Source, P->UndoCount(), P->RedoCount());
    if (Changed) Changed();
  };
  fSeenUndo = P->UndoCount();
  fSeenRedo = P->RedoCount();
}
