/*
 * Keeps the state of controls, forms and the screen without creating windows. Positions and
 * resolutions are worked out on request by climbing the parent chain, and the screen holds unowned
 * pointers to forms, which a form's destructor clears.
 */
#include "platform/gui/forms.h"

#include <QFont>
#include <QGuiApplication>

#include <algorithm>
#include <atomic>

#include "platform/gui/screens.h"

TControl::TControl() : fFont(std::make_unique<TFont>()) {}
TControl::~TControl() = default;

void TControl::SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) {
  fLeft = ALeft;
  fTop = ATop;
  fWidth = std::max(0, AWidth);
  fHeight = std::max(0, AHeight);
}

TPoint TControl::ClientOrigin() const {
  if (!fParent) return TPoint{fLeft, fTop};
  // A form's override ends the climb and adds its border: a form at 100 with border 4 puts a child
  // at 10 on 114.
  const TPoint p = fParent->ClientOrigin();
  return TPoint{p.X + fLeft, p.Y + fTop};
}

int32_t TControl::CurrentPPI() const {
  if (fPPI > 0) return fPPI;
  return fParent ? fParent->CurrentPPI() : 96;
}

void TWinControl::HandleNeeded() {
  // Handles are process-wide counter values, not window system ones; starting above 0 keeps 0 for
  // "none".
  static std::atomic<uintptr_t> next{0x1000};
  if (!fHandle) fHandle = next++;
}

TForm::TForm() = default;
TForm::~TForm() {
  Screen()->FormGone(this);
}

int32_t TForm::CurrentPPI() const {
  if (OwnPPI() > 0 || Parent()) return TControl::CurrentPPI();
  const std::optional<TIEMonitor> m = IEMonitorFromRect(BoundsRect());
  return m ? m->PixelsPerInch : 96;
}

void TForm::SendToBack(TObject* Child) {
  auto it = std::find(fZOrder.begin(), fZOrder.end(), Child);
  if (it == fZOrder.end()) return;
  fZOrder.erase(it);
  // The front of the list is the bottom. Ownership in fChildren stays untouched.
  fZOrder.insert(fZOrder.begin(), Child);
}

TCustomListControl::TCustomListControl() : fItems(std::make_unique<TStringList>()) {}
TCustomListControl::~TCustomListControl() = default;
TStrings* TCustomListControl::Items() const {
  return fItems.get();
}

void TScreen::FormGone(TForm* Form) {
  if (fActive == Form) fActive = nullptr;
  if (fMain == Form) fMain = nullptr;
}

TIEFontDesc TScreen::IconFont() const {
  TIEFontDesc d;
  d.Name = IEDefaultFontName;
  d.SetSize(9);
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    const QFont f = QGuiApplication::font();
    if (!f.family().isEmpty()) d.Name = f.family().toStdString();
    // Qt gives -1 for a font sized in pixels; the 9 points then stay.
    if (f.pointSize() > 0) d.SetSize(f.pointSize());
  }
  return d;
}

TScreen* Screen() {
  static TScreen s;
  return &s;
}
