/*
 * Draws a label's text on one line, cut to the room there is at each paint, while the stored text
 * stays whole. The paint and tooltip code both measure against the current contents rectangle, so
 * a resize needs no cached state to be renewed.
 */
#include "app/status_label.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>

TStatusLabel::TStatusLabel(const QString& Text, QWidget* Parent) : QLabel(Text, Parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored lets the layout set the width without regard to the text's length; Fixed holds the
  // height to the hint.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
}

bool TStatusLabel::Elided() const {
  return fontMetrics().horizontalAdvance(text()) > contentsRect().width();
}

QString TStatusLabel::ShownText() const {
  QString line = text();
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  return fontMetrics().elidedText(line, Qt::ElideRight, contentsRect().width());
}

QSize TStatusLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin(),
          fontMetrics().height() + m.top() + m.bottom() + 2 * margin()};
}

QSize TStatusLabel::minimumSizeHint() const {
  const QSize full = sizeHint();
  // With an average character 7 pixels wide, the minimum is 28 pixels, or less for a shorter text.
  return {std::min(full.width(), fontMetrics().averageCharWidth() * 4), full.height()};
}

void TStatusLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  style()->drawItemText(&p, contentsRect(), int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), ShownText(),
                        foregroundRole());
}

bool TStatusLabel::event(QEvent* Event) {
  // A tooltip set explicitly takes precedence and goes to QLabel.
  if (Event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
    auto* help = static_cast<QHelpEvent*>(Event);
    if (Elided())
      QToolTip::showText(help->globalPos(), text(), this);
    else
      QToolTip::hideText();
    return true;
  }
  return QLabel::event(Event);
}
