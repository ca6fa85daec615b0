#pragma once
// Files dragged onto a control from other programs, and dragged out of it. A control's owner
// registers a drop target for it; the control's Qt host forwards the drag's arrival, moves,
// departure and drop to that target (screen coordinates, the key state as the bits below) and
// takes the effect it answers. A control without a target keeps its plain file drop
// (TCustomControl::DropFiles). Dragging out runs the desktop's drag loop with the files as
// "text/uri-list". GUI thread only; Qt stays inside the .cpp file.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/rtl/types.h"

class TCustomControl;

// The key state of a drag: mouse buttons and modifier keys held.
constexpr int32_t IE_MK_LBUTTON = 0x1;
constexpr int32_t IE_MK_RBUTTON = 0x2;
constexpr int32_t IE_MK_SHIFT = 0x4;
constexpr int32_t IE_MK_CONTROL = 0x8;
constexpr int32_t IE_MK_MBUTTON = 0x10;
constexpr int32_t IE_MK_ALT = 0x20;

// Drop effects (bits): what a drop does with the files.
constexpr int32_t IE_DROPEFFECT_NONE = 0;
constexpr int32_t IE_DROPEFFECT_COPY = 1;
constexpr int32_t IE_DROPEFFECT_MOVE = 2;
constexpr int32_t IE_DROPEFFECT_LINK = 4;

class TIEDropTarget {
public:
  virtual ~TIEDropTarget() = default;
  // Each answers the effect the drop would have (IE_DROPEFFECT_NONE refuses it).
  virtual int32_t DoDragEnter(int32_t X, int32_t Y, int32_t KeyState) = 0;
  virtual int32_t DoDragOver(int32_t X, int32_t Y, int32_t KeyState) = 0;
  virtual void DoDragLeave() = 0;
  // HasFiles is false when the dropped data carries no file list (Files is then empty).
  virtual int32_t DoDrop(const std::vector<std::string>& Files, bool HasFiles, int32_t X, int32_t Y,
                         int32_t KeyState) = 0;
};

// Makes Target receive the drags over Control (replacing the one before). False for nulls.
bool IERegisterDragDrop(TCustomControl* Control, TIEDropTarget* Target);
void IERevokeDragDrop(TCustomControl* Control);
// The target of a control; null when none.
TIEDropTarget* IEDropTargetOf(const TCustomControl* Control);

// Drops arrive in screen coordinates; a control's owner turns them into client ones with the
// screen position of the control's client area, which its host reports while it shows the
// control. A control without a host has its client area at (0, 0).
void IESetControlScreenOrigin(const TCustomControl* Control, std::function<TPoint()> Origin);
TPoint IEControlScreenOrigin(const TCustomControl* Control);

// How the drag loop ended.
enum TIEDragLoopResult : int { iedlDrop = 0, iedlCancel = 1, iedlOutOfMemory = 2, iedlFailed = 3 };

// Drags Files out with the Allowed effects (bits) and returns when the drag ends; Effect is what
// the target did. A preview image of PreviewFile (its desktop thumbnail) rides with the pointer
// when PreviewWidth and PreviewHeight are positive and one can be had. Without a widget
// application: iedlFailed.
TIEDragLoopResult IEDoDragDrop(const std::vector<std::string>& Files, int32_t Allowed,
                               const std::string& PreviewFile, int32_t PreviewWidth, int32_t PreviewHeight,
                               int32_t& Effect);

// Tests may answer the drag loop themselves; returns the hook it replaces.
using TIEDragLoopHook = std::function<TIEDragLoopResult(const std::vector<std::string>& Files,
                                                        int32_t Allowed, bool WithPreview, int32_t& Effect)>;
TIEDragLoopHook IESetDragLoopHook(TIEDragLoopHook Hook);
