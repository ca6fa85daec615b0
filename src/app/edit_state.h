#pragma once
// Whether an image has an edit to save: the state it shows is not the one it was opened or last
// saved in. Every state the image goes through gets a number; the processing component's undo
// and redo step back and forth through the numbers as through the states, so undoing back to
// the opened image clears the mark and redoing sets it again. Reading frames (opening the file,
// playing an animation or a multi-page file) makes no state; neither does a selection.
#include <cstdint>
#include <functional>
#include <vector>

class TVevozAdProc;
class TVevozAdView;

class TEditState {
public:
  bool Modified() const { return fCurrent != fSaved; }
  // The state shown is what the file holds (opened, or just saved).
  void MarkSaved() { fSaved = fCurrent; }
  // A new image or file: no steps back or forward yet, nothing to save.
  void Reset();
  // A change of the image that no undo entry tells of.
  void Edit() { fCurrent = ++fLastId; }

  // Follows View's processing component (its undo entries, undo and redo) and its image
  // changes; Changed runs after each (the caption may show the mark now). Stays with the view:
  // the state must be freed with it or be left attached to nothing.
  void Attach(TVevozAdView* View, std::function<void()> Changed);

  // The component's events, for the view attached (public for the tests' sake).
  void UndoSaved(bool Selection, int32_t UndoCount, int32_t RedoCount);
  void Stepped(bool IsUndo, int32_t UndoCount, int32_t RedoCount);
  void ImageChanged(int32_t ChangeSource, int32_t UndoCount, int32_t RedoCount);

private:
  uint64_t fLastId = 0;
  uint64_t fCurrent = 0, fSaved = 0;
  // The states the undo and redo entries hold, oldest first (the entries' order).
  std::vector<uint64_t> fUndo, fRedo;
  // The entry counts last seen: a change the undo machinery has not told of shows as counts
  // that stayed.
  int32_t fSeenUndo = 0, fSeenRedo = 0;
  // An undo or redo is restoring a state: its own image changes are no edit.
  bool fStepping = false;
  TVevozAdProc* fProc = nullptr;
  // The last event was an undo entry saved, and the state shown before it.
  bool fSavedJustNow = false;
  uint64_t fBeforeSave = 0;
};
