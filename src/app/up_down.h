#pragma once
// Up and down arrows beside an edit: the edit's text is the field's one value, the arrows only
// step it. They read the number in the edit at each step (what was typed counts at once), add or
// take the increment within Min..Max and write the result back into the edit, whose change
// handlers then run as for typing. Up and Down typed in the edit step it too; the arrows take no
// keyboard focus, so Tab goes from field to field.
#include <QWidget>

#include <cstdint>
#include <functional>

class QLineEdit;
class QToolButton;
class QWheelEvent;

class TUpDown : public QWidget {
public:
  TUpDown(QLineEdit* Associate, int32_t Min, int32_t Max, QWidget* Parent = nullptr, int32_t Increment = 1);
  QLineEdit* Associate() const { return fEdit; }
  int32_t Min() const { return fMin; }
  int32_t Max() const { return fMax; }
  int32_t Increment() const { return fIncrement; }
  void SetRange(int32_t Min, int32_t Max);
  // The edit's whole number within Min..Max. Text that is not a whole number gives the last one
  // the edit held (Min before any).
  int32_t Position() const;
  // Writes Value, kept within Min..Max, into the edit.
  void SetPosition(int32_t Value);
  // Delta steps of the increment from Position.
  void Step(int32_t Delta);
  QToolButton* Up() const { return fUp; }
  QToolButton* Down() const { return fDown; }
  // An up-down whose edit holds no whole number (a fraction, say): the arrows call this with +1
  // or -1 instead of stepping the number.
  std::function<void(int32_t Direction)> OnStep;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;

private:
  void Click(int32_t Direction);
  QLineEdit* fEdit;
  int32_t fMin, fMax, fIncrement;
  int32_t fLast;
  QToolButton* fUp;
  QToolButton* fDown;
};
