#pragma once
// Helpers with which dialogs and windows follow the screen's resolution, appear on the right
// monitor and ask for a colour, a font or a file name; font-record conversions; the printer
// helpers. Monitors come from platform/gui/screens.h, printers from platform/gui/printers.h, the
// dialogs from the dialog service (platform/gui/dialogs.h), so everything here can be driven
// without a display.
#include <cstdint>
#include <string>

#include "platform/gui/font_desc.h"
#include "platform/rtl/types.h"

class TControl;
class TForm;
class TFont;
class TStrings;
class TObject;
class TWinControl;

// ---- Resolution ----

// 1.0 without a control or when AutoScale is iedsDisabledInternalEx; else the control's
// CurrentPPI / 96.
double DialogScaleFactor(const TControl* Control);
// True when there is an active form and its resolution is not 96.
bool IEIsScreenScaled();
// Sets the control's bounds to the four values times the factor (cut toward zero): the active
// form's PPI / 96 when UseActiveForm is set and there is one, else DialogScaleFactor(Control).
void IEScaleBounds(TControl* Control, int32_t Left, int32_t Top, int32_t Width, int32_t Height,
                   bool UseActiveForm);
// The settings' default dialog font (made from the screen's icon font on first use), its height
// set for Control unless AutoScale keeps fonts unscaled. The font is shared: every call sets its
// height for the calling control.
TIEFontDesc IEGetDefaultDialogFont(const TControl* Control);

// ---- Placement ----

// Width and height of the monitor of Form (of the active form when Form is nullptr; the primary
// monitor when there is neither). (0, 0) without monitors.
TSize IEGetMonitorSize(const TForm* Form);
// Centres Form on its monitor, at most the monitor's size, never above or left of the virtual
// screen.
void IECenterFormOnMonitor(TForm* Form);
// Centres the window on the monitor of the active form (else the main form, else the first
// monitor), keeping its size; a DefDialogCenter of any settings instance takes over instead.
void IECenterDialog(TWinControl* Wnd);
// Moves the window to (X, Y) on that monitor, pulled back where its right or bottom edge would
// pass the monitor's (positions left of or above it are kept).
void IEMoveWindowOnMonitor(TWinControl* Wnd, int32_t X, int32_t Y);
// The packed screen position (IEPackPosition) of the control's left edge and bottom; 0 for
// nullptr.
int32_t IEPositionBelowControl(const TControl* Control);

// ---- Dialogs ----

// IEPromptForColor at the position below Control ((0, 0), the dialog's own placement, without).
bool IEPromptForColorAtControl(TColor& Color, const TControl* Control);
// The font dialog at (X, Y) when either is not 0; Font takes the choice when confirmed.
bool IEPromptForFont(TFont* Font, int32_t X, int32_t Y);

// ---- Font records ----

struct LOGFONTA {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
          lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char lfFaceName[32] = {};
};
struct LOGFONTW {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
          lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  char16_t lfFaceName[32] = {};
};
// Bold from weight 700, italic, underline and strike-out from the flags; empty for nullptr.
TFontStyles IELogFontAToFontStyles(const LOGFONTA* LogFont);
TFontStyles IELogFontWToFontStyles(const LOGFONTW* LogFont);
// Numbers and flags copied; the face name (Windows-1252) widened, always terminated.
void IELogFontAToLogFontW(const LOGFONTA& Source, LOGFONTW& Dest);

// ---- Windows and printers ----

// The handle of the first windowed control from Control up its parent chain; 0 when there is
// none or its handle does not exist yet.
uintptr_t IEGetParentHandle(const TControl* Control);
// Gives the program's printer the current printer's default settings again, keeping the number of
// copies, the orientation and the title. Nothing while a job runs.
void IEResetPrinter();
// The current printer (the system's default, else the first) by name; empty when there are no
// printers or they cannot be listed.
std::string IEGetCurrentPrinterName();
