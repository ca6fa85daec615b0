#pragma once
// TIEInPlaceLineEditor: a one-line edit laid over a control's area, for captions edited where
// they are drawn (the thumbnail view's texts). The control asks for one through IEMakeLineEditor;
// whoever shows the control decides what it gets: the Qt host installs a QLineEdit over its
// viewport, a test installs a fake. No Qt here.
//
// Positions are client pixels of the control; text is UTF-8; selections count code points.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/rtl/types.h"

class QWidget;
class TFont;

class TIEInPlaceLineEditor {
public:
  virtual ~TIEInPlaceLineEditor() = default;

  virtual std::string Text() const = 0;
  // Replaces the content without calling OnChange.
  virtual void SetText(const std::string& Value) = 0;
  virtual void SelectAll() = 0;
  // Selects Length code points from Start; the caret goes to the selection's end.
  virtual void SetSelection(int32_t Start, int32_t Length) = 0;
  virtual std::string SelectedText() const = 0;
  // Height in pixels at 96 per inch, as given.
  virtual void SetFont(const TFont& Font) = 0;
  virtual TRect BoundsRect() const = 0;
  virtual void SetBoundsRect(const TRect& Value) = 0;
  virtual bool Visible() const = 0;
  // Hiding gives the focus back to the control under the editor when the editor had it.
  virtual void SetVisible(bool Value) = 0;
  virtual void SetFocus() = 0;
  // The text and background colours (an editor that cannot colour itself keeps its own).
  virtual void SetColors(TColor Text, TColor Background) { (void)Text, (void)Background; }

  // Every key first (a virtual-key code); setting Key to 0 swallows it.
  std::function<void(uint16_t& Key, TShiftState Shift)> OnKeyDown;
  // A typed character whose key got through; setting Key to 0 swallows it.
  std::function<void(char32_t& Key)> OnKeyPress;
  // The user changed the text.
  std::function<void()> OnChange;
};

using TIELineEditorMaker = std::function<std::unique_ptr<TIEInPlaceLineEditor>()>;

// Installs (or, with an empty Maker, removes) what makes line editors over Control. GUI thread only.
void IESetLineEditorMaker(const TCustomControl* Control, TIELineEditorMaker Maker);
// A new hidden editor over Control; null when nobody installed a maker for it.
std::unique_ptr<TIEInPlaceLineEditor> IEMakeLineEditor(const TCustomControl* Control);

// The Qt editor: a frameless QLineEdit, child of Parent (the widget that shows the control),
// hidden. What the handlers raise goes to Error and never unwinds through Qt.
std::unique_ptr<TIEInPlaceLineEditor> IEMakeWidgetLineEditor(QWidget* Parent,
                                                             std::function<void(const std::string&)> Error);
