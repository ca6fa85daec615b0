#pragma once
// TIEInPlaceTextEditor: an edit control laid over a control's area, for editing text where it is
// drawn (the image view's text layers and line labels). The control asks for one through
// IEMakeTextEditor; whoever shows the control decides what it gets: the Qt host installs real
// widgets over its viewport, a test installs a fake. No Qt here.
//
// Positions are client pixels of the control. Text is UTF-8 with '\n' between lines.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/rtl/types.h"

class QWidget;
class TFont;

// A plain multi-line edit, or a formatted one (our RTF subset) with an optional format bar.
enum TIETextEditorKind : int { ietekPlain = 0, ietekRich = 1 };

// The commands of a text editor's own context menu (TIEMenuItem::Command).
enum TIETextEditCommand : int32_t {
  ietecUndo = 1, ietecRedo, ietecCut, ietecCopy, ietecPaste, ietecDelete, ietecSelectAll
};

class TIEInPlaceTextEditor {
public:
  virtual ~TIEInPlaceTextEditor() = default;
  virtual TIETextEditorKind Kind() const = 0;

  // ---- Content ----
  virtual std::string Text() const = 0;
  // Replaces the content without calling OnChange.
  virtual void SetText(const std::string& Value) = 0;
  // The formatted content as RTF (a plain editor answers and takes plain text). SetRtfText raises
  // EIEException for damaged RTF and keeps what it had.
  virtual std::string RtfText() const = 0;
  virtual void SetRtfText(const std::string& Value) = 0;
  virtual void SelectAll() = 0;
  virtual std::string SelectedText() const = 0;
  // The line (from 0) the caret is on.
  virtual int32_t CaretLine() const = 0;

  // ---- Look ----
  // The font of text typed without a format (Height in pixels at 96 per inch, as given).
  virtual void SetFont(const TFont& Font) = 0;
  virtual void SetColor(TColor Background) = 0;
  virtual TColor Color() const = 0;
  virtual void SetWordWrap(bool Value) = 0;
  // Percent the formatted content is shown at (plain editors ignore it).
  virtual void SetZoom(int32_t Percent) = 0;
  virtual void SetToolbarVisible(bool Value) = 0;
  // The entries of the plain editor's own context menu (TIETextEditCommand), as the control that
  // edits reads them from its settings; an empty menu leaves the toolkit's. Others ignore it.
  virtual void SetPopupMenuItems(const TIEMenuModel&) {}

  // ---- Place ----
  virtual TRect BoundsRect() const = 0;
  virtual void SetBoundsRect(const TRect& Value) = 0;
  virtual bool Visible() const = 0;
  // Hiding gives the focus back to the control under the editor when the editor had it.
  virtual void SetVisible(bool Value) = 0;
  virtual void SetFocus() = 0;

  // ---- Measures (pixels) ----
  // The height of one line and the width of Value in the editor's font.
  virtual int32_t LineHeight() const = 0;
  virtual int32_t TextWidthOf(const std::string& Value) const = 0;
  // The formatted content: its widest line unwrapped, and its height laid out at Width.
  virtual int32_t ContentWidth() const = 0;
  virtual int32_t ContentHeight(int32_t Width) const = 0;

  // Every key first; setting Key to 0 swallows it. A key left alone goes to the editor (Enter
  // then starts a new line).
  std::function<void(uint16_t& Key, TShiftState Shift)> OnKeyDown;
  // The user changed the text.
  std::function<void()> OnChange;
  // A mouse press inside the editor.
  std::function<void()> OnClick;
};

using TIETextEditorMaker = std::function<std::unique_ptr<TIEInPlaceTextEditor>(TIETextEditorKind Kind)>;

// Installs (or, with an empty Maker, removes) what makes editors over Control. GUI thread only.
void IESetTextEditorMaker(const TCustomControl* Control, TIETextEditorMaker Maker);
bool IEHasTextEditorMaker(const TCustomControl* Control);
// A new hidden editor over Control; null when nobody installed a maker for it.
std::unique_ptr<TIEInPlaceTextEditor> IEMakeTextEditor(const TCustomControl* Control, TIETextEditorKind Kind);

// The Qt editors: a child of Parent (the widget that shows the control), hidden. What the
// handlers raise goes to Error and never unwinds through Qt.
std::unique_ptr<TIEInPlaceTextEditor> IEMakeWidgetTextEditor(QWidget* Parent, TIETextEditorKind Kind,
                                                             std::function<void(const std::string&)> Error);
