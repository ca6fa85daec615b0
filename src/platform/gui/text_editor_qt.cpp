// The Qt in-place editors: a TIEEdit (the plain memo), or a QTextEdit with a small format bar above it.
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolBar>

#include <cmath>

#include "platform/gui/canvas_device.h"
#include "platform/gui/control_host.h"
#include "platform/gui/editor_watch_qt.h"
#include "platform/gui/graphics.h"
#include "platform/gui/ie_edit_qt.h"
#include "platform/gui/rich_text_qt.h"
#include "platform/gui/text_editor.h"

namespace {

// Keys, presses and edits of the widget reach the editor's handlers; what they raise is reported.
class TIEEditorWatch : public TIEGuardedWatch {
public:
  // The editor passes itself in as a plain pointer that this watch uses but does not own. The
  // editor's destructor deletes the watched widget, which ends the events.
  TIEEditorWatch(TIEInPlaceTextEditor* Editor, QWidget* Edit, std::function<void(const std::string&)> Error)
      : TIEGuardedWatch(Edit, std::move(Error), "text editor"), fEditor(Editor) {}

protected:
  bool eventFilter(QObject* Watched, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress) {
      // Returning false after the handler lets the widget still place its caret for the same
      // press.
      Guard([&] { if (fEditor->OnClick) fEditor->OnClick(); });
      return false;
    }
    if (e->type() == QEvent::ShortcutOverride) {
      // Enter and Escape end the editing: the window's shortcuts do not get them meanwhile.
      const int key = static_cast<QKeyEvent*>(e)->key();
      // Accepting the override makes Qt deliver the key as an ordinary KeyPress, which the code
      // below then offers to OnKeyDown.
      if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape) e->accept();
      return false;
    }
    if (e->type() != QEvent::KeyPress) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    uint16_t vk = IEQtKeyToVirtualKey(k->key());
    const TShiftState s = IEQtShiftOf(k->modifiers());
    if (vk != 0 && fEditor->OnKeyDown) {
      Guard([&] { fEditor->OnKeyDown(vk, s); });
      // The handler consumes a key by setting vk to zero; the widget then never sees it. A key
      // that maps to no virtual key starts at zero, so it skips the handler and goes on to the
      // widget.
      if (vk == 0) return true;
    }
    // A return the handler left alone is a plain new line, whatever the modifiers.
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // The new line is inserted here and the event swallowed, or the widget would add its own. In
      // the rich edit this starts a new paragraph even with Shift held, where Qt would put a line
      // separator.
      QWidget* w = qobject_cast<QWidget*>(Watched);
      if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) plain->textCursor().insertText(QStringLiteral("\n"));
      else if (auto* rich = qobject_cast<QTextEdit*>(w)) rich->textCursor().insertBlock();
      return true;
    }
    return false;
  }

private:
  TIEInPlaceTextEditor* fEditor;
};

// What both editors share: the widget, its place, colour and handlers.
template <typename TEdit>
class TIEWidgetEditorBase : public TIEInPlaceTextEditor {
public:
  TIEWidgetEditorBase(QWidget* Parent, std::function<void(const std::string&)> Error) : fParent(Parent) {
    fEdit = new TEdit(Parent);
    fEdit->hide();
    fEdit->setFrameShape(QFrame::NoFrame);
    fEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fEdit->document()->setDocumentMargin(2);
    fWatch = new TIEEditorWatch(this, fEdit, std::move(Error));
    fEdit->installEventFilter(fWatch);
    // Qt sends mouse presses to the viewport and keys to the edit itself, so the watch has to sit
    // on both.
    fEdit->viewport()->installEventFilter(fWatch);
    // The edit is the context object of this connection, so the connection ends with the widget.
    // Changes made inside Quietly arrive while fSetting is true and are dropped before OnChange.
    QObject::connect(fEdit, &TEdit::textChanged, fEdit, [this] {
      if (fSetting) return;
      fWatch->Guard([&] { if (OnChange) OnChange(); });
    });
  }
  // The parent may have destroyed the widget already; the QPointer is null then, and deleting null
  // does nothing.
  ~TIEWidgetEditorBase() override { delete fEdit.data(); }

  std::string Text() const override {
    if (!fEdit) return {};
    QString t = fEdit->document()->toPlainText();
    t.replace(QChar(QChar::LineSeparator), QChar('\n'));
    return t.toStdString();
  }
  void SelectAll() override {
    if (fEdit) fEdit->selectAll();
  }
  std::string SelectedText() const override {
    if (!fEdit) return {};
    QString t = fEdit->textCursor().selectedText();
    // Qt separates the paragraphs of a selection with U+2029 instead of a newline. Both separators
    // are turned into newlines so that the result reads like Text().
    t.replace(QChar(QChar::ParagraphSeparator), QChar('\n')).replace(QChar(QChar::LineSeparator), QChar('\n'));
    return t.toStdString();
  }
  // Counts paragraphs from zero, not the rows that word wrap makes on screen.
  int32_t CaretLine() const override { return fEdit ? fEdit->textCursor().blockNumber() : 0; }
  void SetColor(TColor Background) override {
    fColor = Background;
    if (!fEdit) return;
    QPalette p = fEdit->palette();
    p.setColor(QPalette::Base, QColor::fromRgb(IETColorToQRgb(Background)));
    fEdit->setPalette(p);
  }
  TColor Color() const override { return fColor; }
  void SetWordWrap(bool Value) override {
    if (fEdit) fEdit->setLineWrapMode(Value ? TEdit::WidgetWidth : TEdit::NoWrap);
  }
  TRect BoundsRect() const override {
    if (!fEdit) return {};
    const QRect g = fEdit->geometry();
    // The right and bottom edges are exclusive. QRect::right() would be one less: left 10 and
    // width 100 give 110 here, but right() answers 109.
    return Rect(g.left(), g.top(), g.left() + g.width(), g.top() + g.height());
  }
  void SetBoundsRect(const TRect& R) override {
    if (fEdit) fEdit->setGeometry(R.Left, R.Top, std::max(R.Width(), 1), std::max(R.Height(), 1));
  }
  bool Visible() const override { return fEdit && fEdit->isVisible(); }
  void SetVisible(bool Value) override {
    if (!fEdit) return;
    // Read before hiding, because Qt takes the focus away from a widget as it hides. Without the
    // parent taking over, the keyboard could land on some other widget.
    const bool hadFocus = fEdit->hasFocus();
    fEdit->setVisible(Value);
    if (!Value && hadFocus && fParent) fParent->setFocus();
  }
  void SetFocus() override {
    if (fEdit) fEdit->setFocus();
  }
  int32_t LineHeight() const override { return fEdit ? QFontMetrics(fEdit->font()).height() : 0; }
  int32_t TextWidthOf(const std::string& Value) const override {
    return fEdit ? QFontMetrics(fEdit->font()).horizontalAdvance(QString::fromStdString(Value)) : 0;
  }

protected:
  // Content set by code is no edit of the user's.
  template <typename F>
  void Quietly(F&& f) {
    // Qt emits textChanged while f runs, so the flag needs to cover just this call. Any new code
    // that fills the document should go through here, or OnChange will report it as typing.
    fSetting = true;
    f();
    fSetting = false;
  }
  QPointer<QWidget> fParent;
  // Becomes null when Qt destroys the widget along with its parent, which is why the methods test
  // it before use.
  QPointer<TEdit> fEdit;
  TIEEditorWatch* fWatch = nullptr;
  TColor fColor = clWhite;
  bool fSetting = false;
};

// Holds unformatted text: the RTF pair passes plain text through unchanged, and zoom and toolbar
// requests have no effect.
class TIEPlainWidgetEditor : public TIEWidgetEditorBase<TIEEdit> {
public:
  using TIEWidgetEditorBase::TIEWidgetEditorBase;
  TIETextEditorKind Kind() const override { return ietekPlain; }
  void SetPopupMenuItems(const TIEMenuModel& Items) override {
    if (fEdit) fEdit->SetPopupMenuItems(Items);
  }
  void SetText(const std::string& Value) override {
    if (fEdit) Quietly([&] { fEdit->setPlainText(QString::fromStdString(Value)); });
  }
  std::string RtfText() const override { return Text(); }
  void SetRtfText(const std::string& Value) override { SetText(Value); }
  void SetFont(const TFont& Font) override {
    if (!fEdit) return;
    fEdit->setFont(IEMakeQFont(Font, 96));
    QPalette p = fEdit->palette();
    p.setColor(QPalette::Text, QColor::fromRgb(IETColorToQRgb(Font.Color() < 0 ? clBlack : Font.Color())));
    fEdit->setPalette(p);
  }
  void SetZoom(int32_t) override {}
  void SetToolbarVisible(bool) override {}
  int32_t ContentWidth() const override {
    int32_t w = 0;
    std::string line;
    // The added newline closes the last line so that it is measured too: for "ab" and "cdef" on
    // two lines, the loop measures each at its newline and keeps the wider.
    for (const char c : Text() + "\n")
      if (c == '\n') w = std::max(w, TextWidthOf(line)), line.clear();
      else line += c;
    return w;
  }
  int32_t ContentHeight(int32_t) const override {
    // Takes one line height per paragraph and ignores the width, so wrapped rows add nothing.
    // Three paragraphs at a line height of 16 give 48.
    return fEdit ? LineHeight() * std::max(fEdit->document()->blockCount(), 1) : 0;
  }
};

// The formatted editor shows its content at a zoom: sizes are scaled on the way in and back.
class TIERichWidgetEditor : public TIEWidgetEditorBase<QTextEdit> {
public:
  TIERichWidgetEditor(QWidget* Parent, std::function<void(const std::string&)> Error)
      : TIEWidgetEditorBase(Parent, std::move(Error)) {
    // Pasted text arrives without its formatting; styles come from the bar or from a loaded
    // document.
    fEdit->setAcceptRichText(false);
    // The bar is a sibling of the edit, not its child, so both geometries are in the parent's
    // coordinates and placeBar can compare them directly.
    fBar = new QToolBar(Parent);
    fBar->hide();
    fBar->setAutoFillBackground(true);
    addStyle(QStringLiteral("B"), [](QTextCharFormat& f, bool on) { f.setFontWeight(on ? QFont::Bold : QFont::Normal); },
             [](const QTextCharFormat& f) { return f.fontWeight() >= QFont::Bold; });
    addStyle(QStringLiteral("I"), [](QTextCharFormat& f, bool on) { f.setFontItalic(on); },
             [](const QTextCharFormat& f) { return f.fontItalic(); });
    addStyle(QStringLiteral("U"), [](QTextCharFormat& f, bool on) { f.setFontUnderline(on); },
             [](const QTextCharFormat& f) { return f.fontUnderline(); });
    fBar->adjustSize();
  }
  ~TIERichWidgetEditor() override { delete fBar.data(); }
  TIETextEditorKind Kind() const override { return ietekRich; }
  void SetText(const std::string& Value) override {
    TIERtfCharFormat f = fDefault;
    // The text carries no colour of its own; fDefault, with its colour, is handed over separately
    // when SetDocument fills the edit.
    f.Color = clNone;
    SetDocument(IERtfFromPlainText(Value, f));
  }
  std::string RtfText() const override {
    return fEdit ? IEWriteRtf(IEReadQtDocument(*fEdit->document(), fZoom / 100.0)) : std::string();
  }
  void SetRtfText(const std::string& Value) override { SetDocument(IEReadRtf(Value)); }
  void SetFont(const TFont& Font) override {
    fDefault = IERtfFormatOfFont(Font);
    // The content is read back and filled in again so that it is rebuilt against the new default
    // format.
    if (fEdit) SetDocument(IEReadQtDocument(*fEdit->document(), fZoom / 100.0));
  }
  void SetZoom(int32_t Percent) override {
    if (Percent < 1 || Percent == fZoom || !fEdit) return;
    // Read at the old zoom before fZoom changes. Going from 100 to 200, the shown sizes must be
    // divided by 1.0 and then multiplied by 2.0; reading after the change would divide by 2.0 and
    // leave them as they were.
    const TIERtfDocument doc = IEReadQtDocument(*fEdit->document(), fZoom / 100.0);
    fZoom = Percent;
    SetDocument(doc);
  }
  void SetToolbarVisible(bool Value) override {
    // The wish is remembered apart from the bar's state, so a bar asked for while the edit is
    // hidden appears once the edit does.
    fBarWanted = Value;
    placeBar();
  }
  void SetBoundsRect(const TRect& R) override {
    TIEWidgetEditorBase::SetBoundsRect(R);
    placeBar();
  }
  void SetVisible(bool Value) override {
    TIEWidgetEditorBase::SetVisible(Value);
    placeBar();
  }
  int32_t ContentWidth() const override {
    if (!fEdit) return 0;
    QTextDocument* d = fEdit->document();
    const qreal old = d->textWidth();
    // A text width of -1 turns wrapping off, so idealWidth answers the longest unwrapped line. The
    // old width is put back because this is the live document the widget shows.
    d->setTextWidth(-1);
    const int32_t w = int32_t(std::ceil(d->idealWidth()));
    d->setTextWidth(old);
    return w;
  }
  int32_t ContentHeight(int32_t Width) const override {
    if (!fEdit) return 0;
    QTextDocument* d = fEdit->document();
    const qreal old = d->textWidth();
    // The height is that of the text wrapped at Width; a width below 1 measures it unwrapped.
    d->setTextWidth(Width >= 1 ? Width : -1);
    const int32_t h = int32_t(std::ceil(d->size().height()));
    d->setTextWidth(old);
    return h;
  }

private:
  void SetDocument(const TIERtfDocument& Doc) {
    if (!fEdit) return;
    Quietly([&] { IEFillQtDocument(*fEdit->document(), Doc, fDefault, fZoom / 100.0); });
  }
  // The bar sits just above the edit (below it when there is no room above).
  void placeBar() {
    if (!fBar || !fEdit) return;
    const bool show = fBarWanted && fEdit->isVisible();
    if (show) {
      const QRect g = fEdit->geometry();
      // With a bar 30 high, an edit at top 50 puts it at 20. At top 20 it would start at -10, so
      // it goes below instead; QRect::bottom() is the last row inside, hence the 1.
      const int y = g.top() - fBar->height() >= 0 ? g.top() - fBar->height() : g.bottom() + 1;
      fBar->move(g.left(), y);
      fBar->raise();
    }
    if (fBar->isVisible() != show) fBar->setVisible(show);
  }
  template <typename FSet, typename FGet>
  void addStyle(const QString& Caption, FSet Set, FGet Get) {
    QAction* a = fBar->addAction(Caption);
    a->setCheckable(true);
    // Qt emits triggered for a user's click but not for setChecked, so the update of the button
    // below cannot come back here and format the text again.
    QObject::connect(a, &QAction::triggered, fBar, [this, Set](bool on) {
      if (!fEdit) return;
      QTextCharFormat f;
      Set(f, on);
      // The format holds just the one property Set gave it, so merging keeps the other styles of
      // the selection.
      fEdit->mergeCurrentCharFormat(f);
      fEdit->setFocus();
    });
    QObject::connect(fEdit, &QTextEdit::currentCharFormatChanged, a,
                     [a, Get](const QTextCharFormat& f) { a->setChecked(Get(f)); });
  }

  QPointer<QToolBar> fBar;
  bool fBarWanted = false;
  int32_t fZoom = 100;
  TIERtfCharFormat fDefault;
};

} // namespace

std::unique_ptr<TIEInPlaceTextEditor> IEMakeWidgetTextEditor(QWidget* Parent, TIETextEditorKind Kind,
                                                             std::function<void(const std::string&)> Error) {
  // Any kind other than ietekRich gets the plain editor. Either one starts hidden until SetVisible
  // is called.
  if (Kind == ietekRich) return std::make_unique<TIERichWidgetEditor>(Parent, std::move(Error));
  return std::make_unique<TIEPlainWidgetEditor>(Parent, std::move(Error));
}
