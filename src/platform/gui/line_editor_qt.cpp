// The Qt line editor: a frameless QLineEdit whose keys reach the editor's handlers first.
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>

#include <exception>

#include "platform/gui/canvas_device.h"
#include "platform/gui/control_host.h"
#include "platform/gui/editor_watch_qt.h"
#include "platform/gui/graphics.h"
#include "platform/gui/line_editor.h"

namespace {

// The UTF-16 position of code point N of S (its end when S is shorter): Qt counts UTF-16 units.
int utf16Pos(const QString& S, int32_t N) {
  // Steps over a surrogate pair as one code point. For "a", a character beyond U+FFFF and "b", N =
  // 2 gives position 3. A lone high surrogate at the end counts as one unit.
  int pos = 0;
  for (int32_t i = 0; i < N && pos < S.size(); ++i) pos += S.at(pos).isHighSurrogate() && pos + 1 < S.size() ? 2 : 1;
  return pos;
}

class TIELineWidgetEditor;

// Keys of the widget reach the editor's handlers; what they raise is reported.
class TIELineWatch : public TIEGuardedWatch {
public:
  TIELineWatch(TIEInPlaceLineEditor* Editor, QWidget* Edit, std::function<void(const std::string&)> Error)
      : TIEGuardedWatch(Edit, std::move(Error), "line editor"), fEditor(Editor) {}

protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride) {
      // Enter, Escape and Tab end the editing: the window's shortcuts do not get them meanwhile.
      const int key = static_cast<QKeyEvent*>(e)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Tab) e->accept();
      // The event is only marked as accepted, not filtered out, so the widget still receives it.
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    // Passed to OnKeyDown by reference: a handler that sets it to 0 makes the filter return true,
    // and the widget never sees the key. Keys with no virtual-key code arrive as 0 and skip that
    // handler.
    uint16_t vk = IEQtKeyToVirtualKey(k->key());
    const TShiftState s = IEQtShiftOf(k->modifiers());
    if (vk != 0 && fEditor->OnKeyDown) {
      Guard([&] { fEditor->OnKeyDown(vk, s); });
      if (vk == 0) return true;
    }
    const QString text = k->text();
    if (fEditor->OnKeyPress && !text.isEmpty() && text.at(0).isPrint()) {
      // A character beyond U+FFFF arrives as two UTF-16 units and is joined, so the handler gets
      // one whole code point.
      char32_t c = text.at(0).isHighSurrogate() && text.size() > 1 ? QChar::surrogateToUcs4(text.at(0), text.at(1))
                                                                    : char32_t(text.at(0).unicode());
      Guard([&] { fEditor->OnKeyPress(c); });
      // Only 0 has an effect. Any other value the handler stores is ignored, and the widget
      // inserts the character originally typed.
      if (c == 0) return true;
    }
    return false;
  }

private:
  TIEInPlaceLineEditor* fEditor;
};

// The widget belongs to its Qt parent, which may destroy it before this object. That is why the
// methods check fEdit and fall back to empty results or do nothing.
class TIELineWidgetEditor : public TIEInPlaceLineEditor {
public:
  TIELineWidgetEditor(QWidget* Parent, std::function<void(const std::string&)> Error) : fParent(Parent) {
    fEdit = new QLineEdit(Parent);
    fEdit->hide();
    fEdit->setFrame(false);
    fWatch = new TIELineWatch(this, fEdit, std::move(Error));
    fEdit->installEventFilter(fWatch);
    // textEdited fires for the user's edits but not for setText, which keeps SetText from raising
    // OnChange. With fEdit as context, the connection ends with the widget.
    QObject::connect(fEdit, &QLineEdit::textEdited, fEdit, [this] {
      fWatch->Guard([&] { if (OnChange) OnChange(); });
    });
  }
  // Deletes the widget if the parent has not done so already; the QPointer is null in that case.
  ~TIELineWidgetEditor() override { delete fEdit.data(); }
  std::string Text() const override { return fEdit ? fEdit->text().toStdString() : std::string(); }
  void SetText(const std::string& Value) override {
    if (fEdit) fEdit->setText(QString::fromStdString(Value));
  }
  void SelectAll() override {
    if (fEdit) fEdit->selectAll();
  }
  void SetSelection(int32_t Start, int32_t Length) override {
    if (!fEdit) return;
    const QString t = fEdit->text();
    const int from = utf16Pos(t, std::max(Start, 0));
    // The length is measured on the text from the start position, because Qt wants UTF-16 units
    // here too. One code point beyond U+FFFF is therefore selected with length 2. Negative
    // arguments count as 0.
    fEdit->setSelection(from, utf16Pos(t.mid(from), std::max(Length, 0)));
  }
  std::string SelectedText() const override { return fEdit ? fEdit->selectedText().toStdString() : std::string(); }
  void SetFont(const TFont& Font) override {
    if (fEdit) fEdit->setFont(IEMakeQFont(Font, 96));
  }
  TRect BoundsRect() const override {
    if (!fEdit) return {};
    const QRect g = fEdit->geometry();
    // Right and Bottom are exclusive, so they are computed from the width and height;
    // QRect::right() would be one less. Left 10 and width 20 give Right 30.
    return Rect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  }
  void SetBoundsRect(const TRect& R) override {
    // An empty or inverted rectangle still gives a widget of at least 1 by 1 pixel.
    if (fEdit) fEdit->setGeometry(R.Left, R.Top, std::max(R.Width(), 1), std::max(R.Height(), 1));
  }
  bool Visible() const override { return fEdit && fEdit->isVisible(); }
  void SetVisible(bool Value) override {
    if (!fEdit) return;
    // Read before hiding, because a hidden widget loses the focus and the question could no longer
    // be answered.
    const bool hadFocus = fEdit->hasFocus();
    fEdit->setVisible(Value);
    if (!Value && hadFocus && fParent) fParent->setFocus();
  }
  void SetFocus() override {
    if (fEdit) fEdit->setFocus();
  }
  void SetColors(TColor Text, TColor Background) override {
    if (!fEdit) return;
    QPalette p = fEdit->palette();
    // System colours are resolved to 0x00BBGGRR first, so red is the low byte: 0x00FF8000 gives
    // red 0, green 128, blue 255.
    const TColor t = ColorToRGB(Text), b = ColorToRGB(Background);
    p.setColor(QPalette::Text, QColor(int(t & 0xFF), int((t >> 8) & 0xFF), int((t >> 16) & 0xFF)));
    p.setColor(QPalette::Base, QColor(int(b & 0xFF), int((b >> 8) & 0xFF), int((b >> 16) & 0xFF)));
    fEdit->setPalette(p);
  }

private:
  QPointer<QWidget> fParent;
  QPointer<QLineEdit> fEdit;
  TIELineWatch* fWatch = nullptr;
};

} // namespace

std::unique_ptr<TIEInPlaceLineEditor> IEMakeWidgetLineEditor(QWidget* Parent,
                                                             std::function<void(const std::string&)> Error) {
  return std::make_unique<TIELineWidgetEditor>(Parent, std::move(Error));
}
