/*
 * Steps the whole number in an associated edit from arrow buttons, the Up and Down keys and the
 * mouse wheel. All three inputs meet in one click handler, which either calls the owner's callback
 * or reads the edit, adds the increment, clamps and writes back. The last whole number seen is
 * kept as a fallback for text that can't be parsed.
 */
#include "app/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {

// The text's whole number; false for anything else.
bool WholeNumber(const QString& Text, int64_t& Value) {
  bool ok = false;
  const qlonglong v = Text.trimmed().toLongLong(&ok);
  if (ok) Value = v;
  return ok;
}

}  // namespace

// Max is raised to Min when it is smaller, because std::clamp needs ordered bounds, and the
// increment is at least 1. Associate may be null; the position then lives in fLast alone.
TUpDown::TUpDown(QLineEdit* Associate, int32_t Min, int32_t Max, QWidget* Parent, int32_t Increment)
    : QWidget(Parent), fEdit(Associate), fMin(Min), fMax(std::max(Min, Max)), fIncrement(std::max(1, Increment)),
      fLast(Min) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  fUp = new QToolButton;
  fDown = new QToolButton;
  fUp->setObjectName("Up");
  fDown->setObjectName("Down");
  fUp->setArrowType(Qt::UpArrow);
  fDown->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {fUp, fDown}) {
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(12, 8);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    l->addWidget(b);
  }
  setFocusPolicy(Qt::NoFocus);
  setMinimumSize(16, 22);
  connect(fUp, &QToolButton::clicked, this, [this] { Click(1); });
  connect(fDown, &QToolButton::clicked, this, [this] { Click(-1); });
  if (fEdit) {
    int64_t v = 0;
    if (WholeNumber(fEdit->text(), v)) fLast = int32_t(std::clamp<int64_t>(v, fMin, fMax));
    // The last whole number typed is where a step from text that is none starts.
    connect(fEdit, &QLineEdit::textChanged, this, [this](const QString& Text) {
      int64_t n = 0;
      if (WholeNumber(Text, n)) fLast = int32_t(std::clamp<int64_t>(n, fMin, fMax));
    });
    fEdit->installEventFilter(this);
  }
}

// The edit's text is not rewritten here; a number now out of range is clamped when Position next
// reads it.
void TUpDown::SetRange(int32_t Min, int32_t Max) {
  fMin = Min;
  fMax = std::max(Min, Max);
  fLast = std::clamp(fLast, fMin, fMax);
}

int32_t TUpDown::Position() const {
  int64_t v = 0;
  if (!fEdit || !WholeNumber(fEdit->text(), v)) return fLast;
  return int32_t(std::clamp<int64_t>(v, fMin, fMax));
}

void TUpDown::SetPosition(int32_t Value) {
  const int32_t v = std::clamp(Value, fMin, fMax);
  // Set before the edit changes, since setText runs the textChanged handlers at once and they may
  // ask for the position.
  fLast = v;
  if (fEdit && fEdit->text() != QString::number(v)) fEdit->setText(QString::number(v));
}

void TUpDown::Step(int32_t Delta) {
  // The sum is made in 64 bits so it can't overflow before the clamp: 95 plus one step of 10 in
  // 0..100 gives 105, stored as 100.
  const int64_t v = int64_t(Position()) + int64_t(Delta) * fIncrement;
  SetPosition(int32_t(std::clamp<int64_t>(v, fMin, fMax)));
}

void TUpDown::Click(int32_t Direction) {
  // Needed for the keys, which arrive through the edit even while this widget is disabled.
  if (!isEnabled()) return;
  if (OnStep) OnStep(Direction);
  else Step(Direction);
}

bool TUpDown::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == fEdit && Event->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(Event);
    const bool plain = !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    if (plain && (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && !fEdit->isReadOnly()) {
      Click(k->key() == Qt::Key_Up ? 1 : -1);
      // Returning true keeps the key from the edit itself.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

void TUpDown::wheelEvent(QWheelEvent* Event) {
  const int dy = Event->angleDelta().y();
  // A purely horizontal scroll has no vertical part and is left to the base class.
  if (dy == 0) {
    QWidget::wheelEvent(Event);
    return;
  }
  // One step per wheel event, however large the delta.
  Click(dy > 0 ? 1 : -1);
  Event->accept();
}
