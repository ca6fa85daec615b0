// The defaults of the master settings that are not plain constants, and the system facts
// measured when the master is created.
#include <ctime>

#include "platform/rtl/errors.h"
#include "core/file_helpers.h"
#include "core/settings_data.h"

const char* const IEDefaultMeasureUnits[ieuMiles + 1] = {
    "pixels", "inches", "km", "m", "cm", "mm", "microns", "nanometers", "feet", "yards", "miles"};

// Virtual-key code in the low byte; 0x2000 Shift, 0x4000 Ctrl, 0x8000 Alt.
const TShortCut IEDefaultKeyboardShortcuts[IEKeyboardShortcutCount] = {
    0x404C, // iesLeftAlign         Ctrl+L
    0x4045, // iesCenterAlign       Ctrl+E
    0x4052, // iesRightAlign        Ctrl+R
    0x404A, // iesJustified         Ctrl+J
    0x4043, // iesCopy              Ctrl+C
    0x4058, // iesCut               Ctrl+X
    0x4056, // iesPaste             Ctrl+V
    0x4044, // iesFontSelect        Ctrl+D
    0x4042, // iesBold              Ctrl+B
    0x4049, // iesItalic            Ctrl+I
    0x4055, // iesUnderline         Ctrl+U
    0x4047, // iesBackColorSelect   Ctrl+G
    0x40BE, // iesIncreaseFontSize  Ctrl+period
    0x40BC, // iesDecreaseFontSize  Ctrl+comma
    0x4020, // iesClearFormatting   Ctrl+Space
    0x4041, // iesSelectAll         Ctrl+A
    0x800D, // iesProperties        Alt+Enter
    0x002E, // iesDelete            Delete
    0x40DB, // iesSendBackward      Ctrl+[
    0x40DD, // iesBringForward      Ctrl+]
    0x0071, // iesEditText          F2
    0x40BE, // iesIncreaseBorder    Ctrl+period
    0x40BC, // iesDecreaseBorder    Ctrl+comma
    0x8026, // iesIncreaseCurve     Alt+Up
    0x8028, // iesDecreaseCurve     Alt+Down
    0x8049, // iesInvertAngle       Alt+I
    0x4046, // iesFind              Ctrl+F
    0x2073, // iesFindNext          Shift+F4
    0x4048, // iesReplace           Ctrl+H
    0x0071, // iesRename            F2
    0x0074, // iesRefresh           F5
    0x8025, // iesOpenParent        Alt+Left
    0x2079, // iesSystemMenu        Shift+F10
};

bool IEProcessorHasMMX() { return IEIsMMXPresent(); }

namespace {

// The release date in the process's short date format.
std::string ReleaseDateText(const TIEVersion& v) {
  std::tm t{};
  t.tm_year = v.Year - 1900;
  t.tm_mon = v.Month - 1;
  t.tm_mday = v.Day;
  char buf[64];
  const size_t n = std::strftime(buf, sizeof buf, "%x", &t);
  return std::string(buf, n);
}

} // namespace

TIEGlobalSettingsData::TIEGlobalSettingsData() {
  for (int i = 0; i < IEKeyboardShortcutCount; ++i)
    fKeyboardShortcuts[i] = IEDefaultKeyboardShortcuts[i];
  for (int i = 0; i <= ieuMiles; ++i)
    fMeasureUnits[i] = IEDefaultMeasureUnits[i];
  fVersion.DateStr = ReleaseDateText(fVersion);

  // System facts. Screen metrics keep the classic desktop values (96 DPI, 32-bit colour, the
  // standard edge, border and scroll-bar sizes): the imaging layer has no screen of its own.
  fOpSys = IEGetOpSys();
  fIsRemoteSession = IEIsRemoteSession();
  fPdfViewerDefaults.DPI = fSystemDpiX < 2 ? 72 : fSystemDpiX;
}
