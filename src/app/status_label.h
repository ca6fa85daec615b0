#pragma once
// The status line's text: always one line, so the status bar keeps its height. A text wider than
// the label is drawn cut with an ellipsis; text() keeps it whole, and its tooltip shows it whole.
#include <QLabel>

class TStatusLabel : public QLabel {
public:
  explicit TStatusLabel(const QString& Text, QWidget* Parent = nullptr);
  // True when the text is wider than the room it has.
  bool Elided() const;
  // What is drawn: the text, or its start and an ellipsis.
  QString ShownText() const;
  QSize sizeHint() const override;
  // One line high, and narrow whatever the text: a long text never widens the window.
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* Event) override;
  bool event(QEvent* Event) override;
};
