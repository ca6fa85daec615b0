/*
 * Places and scales dialogs, prepares their font, converts font records, and finds or resets the
 * printer. The active form, the monitors and the printer list are looked up again in each call
 * that needs them, so results follow the state of that moment. Scaling is relative to 96 PPI, and
 * DialogScaleFactor is where the settings can switch it off. Monitor lookups can come back empty,
 * and each placement function then returns early or does without the monitor's limits. The default
 * dialog font is shared state: it lives in the global settings beside a height that stays
 * unscaled.
 */
#include "bitmap/dialog_helpers.h"

#include <algorithm>
#include <cstring>

#include "bitmap/canvas_helpers.h"
#include "core/message_words.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "platform/rtl/unicode.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/printer.h"
#include "platform/gui/printers.h"
#include "platform/gui/screens.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/string_list.h"

namespace {

// The monitor dialogs appear on: that of the active form, else of the main form, else the first.
std::optional<TIEMonitor> DialogMonitor() {
  const TForm* f = Screen()->ActiveForm();
  if (!f) f = Screen()->MainForm();
  if (f) return IEMonitorFromRect(f->BoundsRect());
  const std::vector<TIEMonitor> all = IEMonitors();
  if (all.empty()) return std::nullopt;
  return all.front();
}

// One template serves both record types because their field names match. A weight of 600 is not
// bold, 700 and above is.
template <typename LOGFONT> TFontStyles Styles(const LOGFONT* L) {
  TFontStyles s;
  if (!L) return s;
  if (L->lfWeight >= 700) s.Include(fsBold);
  if (L->lfItalic) s.Include(fsItalic);
  if (L->lfUnderline) s.Include(fsUnderline);
  if (L->lfStrikeOut) s.Include(fsStrikeOut);
  return s;
}


} // namespace

// ---- Resolution ----

double DialogScaleFactor(const TControl* Control) {
  if (!Control) return 1.0;
  const TIEGlobalSettings* s = IEGlobalSettings();
  if (s && s->AutoScale() == iedsDisabledInternalEx) return 1.0;
  return Control->CurrentPPI() / 96.0;
}

// Only the PPI counts here; the AutoScale setting that can hold DialogScaleFactor at 1.0 plays no
// part.
bool IEIsScreenScaled() {
  const TForm* f = Screen()->ActiveForm();
  return f && f->CurrentPPI() != 96;
}

void IEScaleBounds(TControl* Control, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                   bool UseActiveForm) {
  if (!Control) return;
  const TForm* active = Screen()->ActiveForm();
  // The active form's factor comes straight from its PPI, so on this path AutoScale cannot switch
  // scaling off.
  const double f = UseActiveForm && active ? active->CurrentPPI() / 96.0 : DialogScaleFactor(Control);
  // Clamping comes before the narrowing to 32 bits, since a large coordinate times the factor can
  // leave that range. At 144 PPI the factor is 1.5, so 101 becomes 151 and -101 becomes -151.
  auto scaled = [f](int32_t v) { return int32_t(std::clamp<int64_t>(IETrunc(v * f), INT32_MIN, INT32_MAX)); };
  Control->SetBounds(scaled(Left), scaled(Top), scaled(Width), scaled(Height));
}

TIEFontDesc IEGetDefaultDialogFont(const TControl* Control) {
  TIEGlobalSettings* s = IEGlobalSettings();
  std::optional<TIEFontDesc> font = s->DefaultDialogFont();
  if (!font) {
    font = Screen()->IconFont();
    s->SetDefaultDialogFont(font);
    // Points become a negative pixel height at 96 PPI: 9 points give -(9 * 96) / 72 = -12.
    s->SetDefaultDialogFont_Height(-(font->Size(96) * 96.0) / 72.0);
  }
  if (s->AutoScale() == iedsDisabledInternalEx || s->AutoScale() == iedsDisabledInternalFontEx) return *font;
  // Scaling starts from the stored base height, not from font->Height, which may still hold the
  // previous caller's scaled value; repeated calls would otherwise multiply up. A base of -12 at
  // factor 1.5 gives -18.
  font->Height = int32_t(IETrunc(DialogScaleFactor(Control) * s->DefaultDialogFont_Height()));
  s->SetDefaultDialogFont(font);
  return *font;
}

// ---- Placement ----

TSize IEGetMonitorSize(const TForm* Form) {
  if (!Form) Form = Screen()->ActiveForm();
  const std::optional<TIEMonitor> m = Form ? IEMonitorFromRect(Form->BoundsRect()) : IEPrimaryMonitor();
  if (!m) return TSize{0, 0};
  return TSize{m->BoundsRect.Width(), m->BoundsRect.Height()};
}

void IECenterFormOnMonitor(TForm* Form) {
  if (!Form) return;
  const std::optional<TIEMonitor> m = IEMonitorFromRect(Form->BoundsRect());
  if (!m) return;
  const TRect mon = m->BoundsRect, virt = IEVirtualScreenRect();
  // A form larger than the monitor is shrunk to it, so the centring offsets below cannot be
  // negative. On a 1920 x 1080 monitor starting at x = 1920, an 800 x 600 form lands at (2480,
  // 240).
  const int32_t w = std::min(mon.Width(), Form->Width()), h = std::min(mon.Height(), Form->Height());
  // On the monitor the form is on, not on the primary one: its own position counts.
  const int32_t left = std::max(virt.Left, mon.Left + (mon.Width() - w) / 2);
  const int32_t top = std::max(virt.Top, mon.Top + (mon.Height() - h) / 2);
  Form->SetBounds(left, top, w, h);
}

void IECenterDialog(TWinControl* Wnd) {
  // The first instance with a handler wins, and it runs before the null check, so a handler can be
  // called with a null Wnd.
  for (TIEGlobalSettings* s : IEGlobalSettingsInstances()) {
    const TIEDialogCenter center = s->DefDialogCenter();
    if (center) {
      center(Wnd);
      return;
    }
  }
  if (!Wnd) return;
  const std::optional<TIEMonitor> m = DialogMonitor();
  if (!m) return;
  const TRect r = m->BoundsRect;
  // The size is kept, so a window wider than the monitor sticks out on both sides: 1200 on 1000
  // starts 100 left of the edge.
  Wnd->SetBounds(r.Left + (r.Width() - Wnd->Width()) / 2, r.Top + (r.Height() - Wnd->Height()) / 2,
                 Wnd->Width(), Wnd->Height());
}

void IEMoveWindowOnMonitor(TWinControl* Wnd, int32_t X, int32_t Y) {
  if (!Wnd) return;
  if (const std::optional<TIEMonitor> m = DialogMonitor()) {
    // The sum is made in 64 bits so that a huge X cannot wrap and slip past the test. With the
    // monitor's right edge at 1920, a 400 wide window asked for at 1800 goes to 1520.
    if (int64_t(X) + Wnd->Width() > m->BoundsRect.Right) X = m->BoundsRect.Right - Wnd->Width();
    if (int64_t(Y) + Wnd->Height() > m->BoundsRect.Bottom) Y = m->BoundsRect.Bottom - Wnd->Height();
  }
  Wnd->SetBounds(X, Y, Wnd->Width(), Wnd->Height());
}

int32_t IEPositionBelowControl(const TControl* Control) {
  if (!Control) return 0;
  const TPoint p = Control->ClientOrigin();
  return IEPackPosition(p.X, p.Y + Control->Height());
}

// ---- Dialogs ----

bool IEPromptForColorAtControl(TColor& Color, const TControl* Control) {
  int32_t x = 0, y = 0;
  if (Control) IEUnpackPosition(IEPositionBelowControl(Control), x, y);
  return IEPromptForColor(Color, x, y);
}

bool IEPromptForFont(TFont* Font, int32_t X, int32_t Y) {
  TFontDialog dialog;
  if (Font) dialog.Font.Assign(Font);
  // The position travels to the dialog packed in its Tag, which stays untouched for (0, 0).
  if (X != 0 || Y != 0) dialog.Tag = IEPackPosition(X, Y);
  if (!dialog.Execute()) return false;
  if (Font) Font->Assign(&dialog.Font);
  return true;
}


// ---- Font records ----

TFontStyles IELogFontAToFontStyles(const LOGFONTA* LogFont) {
  return Styles(LogFont);
}
TFontStyles IELogFontWToFontStyles(const LOGFONTW* LogFont) {
  return Styles(LogFont);
}

void IELogFontAToLogFontW(const LOGFONTA& Source, LOGFONTW& Dest) {
  Dest.lfHeight = Source.lfHeight;
  Dest.lfWidth = Source.lfWidth;
  Dest.lfEscapement = Source.lfEscapement;
  Dest.lfOrientation = Source.lfOrientation;
  Dest.lfWeight = Source.lfWeight;
  Dest.lfItalic = Source.lfItalic;
  Dest.lfUnderline = Source.lfUnderline;
  Dest.lfStrikeOut = Source.lfStrikeOut;
  Dest.lfCharSet = Source.lfCharSet;
  Dest.lfOutPrecision = Source.lfOutPrecision;
  Dest.lfClipPrecision = Source.lfClipPrecision;
  Dest.lfQuality = Source.lfQuality;
  Dest.lfPitchAndFamily = Source.lfPitchAndFamily;
  // The stored name need not be terminated: at most 31 bytes are taken.
  const std::string name(Source.lfFaceName, strnlen(Source.lfFaceName, sizeof Source.lfFaceName - 1));
  const std::u16string wide = IEUtf8ToUtf16(IEAnsiToUtf8(name, 1252));
  std::fill(std::begin(Dest.lfFaceName), std::end(Dest.lfFaceName), u'\0');
  // At most 31 units are copied over the zeroed array, so the last one stays 0 as terminator.
  std::copy_n(wide.begin(), std::min<size_t>(wide.size(), 31), Dest.lfFaceName);
}

// ---- Windows and printers ----

uintptr_t IEGetParentHandle(const TControl* Control) {
  while (Control && !dynamic_cast<const TWinControl*>(Control))
    Control = Control->Parent();
  // The loop ends on null or on a control that passed the dynamic_cast, which makes the
  // static_cast valid.
  const auto* w = static_cast<const TWinControl*>(Control);
  return w && w->HandleAllocated() ? w->Handle() : 0;
}

namespace {
std::optional<TIEPrinterInfo> CurrentPrinter() {
  std::vector<TIEPrinterInfo> all;
  // A failure to list the printers is treated like having none, so callers need not catch anything
  // for it.
  try {
    all = IEPrinterList();
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (all.empty()) return std::nullopt;
  for (const TIEPrinterInfo& p : all)
    if (p.Default) return p;
  return all.front();
}
} // namespace

std::string IEGetCurrentPrinterName() {
  const std::optional<TIEPrinterInfo> p = CurrentPrinter();
  return p ? p->Name : std::string();
}

void IEResetPrinter() {
  TPrinter* printer = Printer();
  if (!printer || printer->Printing()) return;
  const int32_t copies = printer->Copies();
  const TPrinterOrientation orientation = printer->Orientation();
  const std::string title = printer->Title();
  // Without a printer the paper size comes from a default-constructed record.
  const TIEPrinterInfo fresh = CurrentPrinter().value_or(TIEPrinterInfo{});
  printer->SetPaperSize(fresh.PaperWidth, fresh.PaperHeight);
  printer->SetResolution(300);
  // The three saved values go back last, after the paper size and resolution have been set.
  printer->SetCopies(copies);
  printer->SetOrientation(orientation);
  printer->SetTitle(title);
}
