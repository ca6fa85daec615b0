// Dialog helpers: resolution scaling, placement on fixed monitors, the prompts through scripted
// dialogs, font records, parent handles and the printer helpers over a fixed printer list.
#include "bitmap/dialog_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "bitmap/canvas_helpers.h"
#include "core/file_types.h"
#include "io/file_dialogs.h"
#include "library/init.h"
#include "core/settings.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/forms.h"
#include "platform/gui/printer.h"
#include "platform/gui/printers.h"
#include "platform/gui/screens.h"
#include "platform/rtl/string_list.h"
#include "support/gui_app.h"

namespace {

// A 1920 x 1080 primary monitor at 96 PPI and a 1280 x 1024 one to its right at 144 PPI.
const TIEMonitor kPrimary{TRect{0, 0, 1920, 1080}, 96, true};
// The tests work with these numbers: the monitor spans x from 1920 to 3200, and its scale is 144 /
// 96 = 1.5.
const TIEMonitor kSecond{TRect{1920, 0, 3200, 1024}, 144, false};

// The monitors, the dialog script, the printer list and the screen's forms are global, so TearDown
// resets them and no test inherits another's setup.
class DialogHelpers : public pixtest::TGuiSuite<"dialog_helpers_test"> {
protected:
  void SetUp() override { IESetMonitors(std::vector<TIEMonitor>{kPrimary, kSecond}); }
  void TearDown() override {
    IESetMonitors(std::nullopt);
    IESetDialogScript({});
    IESetPrinterList(std::nullopt);
    Screen()->SetActiveForm(nullptr);
    Screen()->SetMainForm(nullptr);
  }
  // As a member it is constructed before SetUp and destroyed after TearDown, so the library scope
  // covers both.
  TIEImagingLibraryScope fScope;
};

TEST_F(DialogHelpers, ScaleFactorsAndTheDefaultDialogFont) {
  TIEGlobalSettings* s = IEGlobalSettings();
  TForm form;
  form.SetBounds(2000, 100, 400, 300); // on the 144 PPI monitor
  TControl child;
  child.SetParent(&form);
  EXPECT_DOUBLE_EQ(DialogScaleFactor(nullptr), 1.0);
  // The child has no position on a monitor of its own; its parent form, at x = 2000, decides the
  // scale.
  EXPECT_DOUBLE_EQ(DialogScaleFactor(&child), 1.5);

  s->SetAutoScale(iedsEnabled);
  const TIEFontDesc plain = IEGetDefaultDialogFont(nullptr);
  const double stored = s->DefaultDialogFont_Height();
  EXPECT_LT(stored, 0);
  EXPECT_EQ(plain.Height, int32_t(stored));
  // Heights are negative here and the cast cuts toward zero, so a stored -11 would give -16, not
  // -17.
  EXPECT_EQ(IEGetDefaultDialogFont(&child).Height, int32_t(1.5 * stored));
  s->SetAutoScale(iedsDisabledInternalFontEx);
  EXPECT_EQ(IEGetDefaultDialogFont(&child).Height, int32_t(1.5 * stored)); // left as the last call set it
  s->SetAutoScale(iedsDisabledInternalEx);
  EXPECT_DOUBLE_EQ(DialogScaleFactor(&child), 1.0);
  // Scaling has to be on again for the checks below, which expect the factor 1.5.
  s->SetAutoScale(iedsEnabled);

  EXPECT_FALSE(IEIsScreenScaled());
  Screen()->SetActiveForm(&form);
  EXPECT_TRUE(IEIsScreenScaled());
  TControl box;
  // Position and size are scaled separately and cut: 11 gives 16, and 33 gives 49, so the bottom
  // is 65. Scaling the bottom edge itself, 44 * 1.5, would give 66.
  IEScaleBounds(&box, 10, 11, 101, 33, true);
  EXPECT_EQ(box.BoundsRect(), (TRect{15, 16, 15 + 151, 16 + 49}));
}

TEST_F(DialogHelpers, PlacementOnTheRightMonitor) {
  TForm form;
  form.SetBounds(2500, 500, 400, 2000); // on the second monitor, taller than it
  EXPECT_EQ(IEGetMonitorSize(&form).cx, 1280);
  // The left edge is 1920 + (1280 - 400) / 2 = 2360.
  IECenterFormOnMonitor(&form);
  // Centred on its own monitor (its position counts), cut to its height.
  EXPECT_EQ(form.BoundsRect(), (TRect{1920 + 440, 0, 1920 + 840, 1024}));

  TForm active;
  active.SetBounds(2000, 10, 100, 100);
  TForm dialog;
  dialog.SetBounds(0, 0, 200, 100);
  // Must come before the active form is set, since that form's monitor would then be the answer.
  EXPECT_EQ(IEGetMonitorSize(nullptr).cx, 1920); // neither given nor active: the primary one
  Screen()->SetActiveForm(&active);
  // The dialog starts on the primary monitor but follows the active form to the second: 1920 +
  // (1280 - 200) / 2 = 2460 and (1024 - 100) / 2 = 462.
  IECenterDialog(&dialog);
  EXPECT_EQ(dialog.BoundsRect(), (TRect{1920 + 540, 462, 1920 + 740, 562}));

  // At 3150 the right edge would be 3350, past 3200, so left becomes 3000; in the same way top
  // becomes 1024 - 100 = 924.
  IEMoveWindowOnMonitor(&dialog, 3150, 1000);
  EXPECT_EQ(dialog.BoundsRect().TopLeft(), (TPoint{3000, 924}));
  TForm wide;
  wide.SetBounds(0, 0, 1500, 50);
  IEMoveWindowOnMonitor(&wide, 2000, 0);
  EXPECT_EQ(wide.Left(), 3200 - 1500); // left of the monitor: only right and bottom are guarded

  TObject* centred = nullptr;
  // An installed handler replaces the built-in centring: it receives the dialog, which stays where
  // it was. It captures a local variable, so it is removed right after the call.
  IEGlobalSettings()->SetDefDialogCenter([&](TObject* W) { centred = W; });
  IECenterDialog(&dialog);
  IEGlobalSettings()->SetDefDialogCenter(nullptr);
  EXPECT_EQ(centred, &dialog);
  EXPECT_EQ(dialog.BoundsRect().TopLeft(), (TPoint{3000, 924}));

  TControl button;
  button.SetParent(&active);
  button.SetBounds(5, 7, 30, 20);
  int32_t x = 0, y = 0;
  // Packing and unpacking must give back both coordinates: 2000 + 5 across, and 10 + 7 + 20 down
  // to the button's lower edge.
  IEUnpackPosition(IEPositionBelowControl(&button), x, y);
  EXPECT_EQ(x, 2005);
  EXPECT_EQ(y, 37);
  EXPECT_EQ(IEPositionBelowControl(nullptr), 0);
}

TEST_F(DialogHelpers, PromptsThroughTheDialogService) {
  const std::string filter =
      "All images (*.png;*.jpg;*.jpeg)|*.png;*.jpg;*.jpeg|JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|PNG (*.png)|*.png";
  // What the dialogs were given (they live only while they are shown).
  int32_t tag = 0, filterIndex = 0;
  std::string initialDir, title;
  // The script stands in for the user: it records what the dialog was given, fills in the choice,
  // and its result says whether the dialog was accepted.
  IESetDialogScript([&](TObject* d) {
    if (auto* f = dynamic_cast<TFontDialog*>(d)) {
      tag = f->Tag;
      f->Font.SetName("Chosen");
      return true;
    }
    auto* o = dynamic_cast<TOpenDialog*>(d);
    if (!o) return false;
    filterIndex = o->FilterIndex;
    initialDir = o->InitialDir;
    title = o->Title;
    o->Files = {"/a/one.png", "/a/two.png"};
    o->FileName = o->Files.front();
    // A save dialog is also a TOpenDialog, so it has passed the cast above and just overrides the
    // name and the filter item here.
    if (dynamic_cast<TSaveDialog*>(d)) {
      o->FileName = "/a/picture";
      o->FilterIndex = 2;
    }
    return true;
  });

  TFont font;
  font.SetName("Before");
  EXPECT_TRUE(IEPromptForFont(&font, 10, 20));
  EXPECT_EQ(font.Name(), "Chosen");
  EXPECT_EQ(tag, IEPackPosition(10, 20));

  // Filter indices count from 1, so PNG, the last of three items, is 3. With true the "all" item
  // counts too, and it lists *.png.
  EXPECT_EQ(IEFilterIndexOfFileType(filter, iofPNG, false), 3); // PNG, skipping the "all" item
  EXPECT_EQ(IEFilterIndexOfFileType(filter, iofPNG, true), 1);
  // The argument 8 outweighs the filter index 2, so the dialog shows item 3; with -1 in its place,
  // as in the next call, the index passed is used.
  EXPECT_EQ(IEPromptForOpenFile(filter, "Open", "/start", "", 2, 8, 0, nullptr), "/a/one.png");
  EXPECT_EQ(filterIndex, 3);
  EXPECT_EQ(initialDir, "/start");
  EXPECT_EQ(title, "Open");
  // With multiple selection and no list, the names come back joined by "|". The start folder is
  // taken from the old file name, as no folder is given.
  EXPECT_EQ(IEPromptForOpenFile(filter, "", "", "/pics/old.png", 2, -1, 1u << ofAllowMultiSelect, nullptr),
            "/a/one.png|/a/two.png");
  EXPECT_EQ(filterIndex, 2);
  EXPECT_EQ(initialDir, "/pics/");
  TStringList files;
  // Given a list, the call puts all chosen names there and returns the first.
  EXPECT_EQ(IEPromptForOpenFile(filter, "", "", "", 1, -1, 0, &files), "/a/one.png");
  EXPECT_EQ(files.Count(), 2);

  // A name without extension takes that of the chosen item: the jpg one of "*.jpg;*.jpeg".
  EXPECT_EQ(IEPromptForSaveFile(filter, "", "", "/pics/old.png", 1, -1, 0), "/a/picture.jpg");
  // The static_cast holds because nothing but colour prompts runs under this script.
  IESetDialogScript([&](TObject* d) {
    tag = static_cast<TColorDialog*>(d)->Tag;
    return false;
  });
  TForm form;
  form.SetBounds(100, 200, 300, 300);
  TControl button;
  button.SetParent(&form);
  button.SetBounds(10, 20, 50, 25);
  TColor colour = 0x123456;
  EXPECT_FALSE(IEPromptForColorAtControl(colour, &button));
  // The form's corner plus the button's offset and height: 100 + 10 = 110 and 200 + 20 + 25 = 245.
  EXPECT_EQ(tag, IEPackPosition(110, 245)); // below the button
  EXPECT_EQ(colour, TColor(0x123456));
  EXPECT_FALSE(IEPromptForColorAtControl(colour, nullptr));
  EXPECT_EQ(tag, 0);

  // A cancelled save gives an empty name, and a cancelled font prompt leaves the caller's font as
  // it was.
  IESetDialogScript([](TObject*) { return false; });
  EXPECT_EQ(IEPromptForSaveFile(filter, "", "", "", 1, -1, 0), "");
  font.SetName("Kept");
  EXPECT_FALSE(IEPromptForFont(&font, 0, 0));
  EXPECT_EQ(font.Name(), "Kept");
}

TEST_F(DialogHelpers, FontRecordsAndParentHandles) {
  LOGFONTA a;
  a.lfHeight = -13;
  a.lfWeight = 700;
  a.lfItalic = 1;
  a.lfStrikeOut = 1;
  a.lfCharSet = 238;
  std::memset(a.lfFaceName, 'x', sizeof a.lfFaceName); // not terminated
  a.lfFaceName[0] = char(0xE9);                        // é in Windows-1252
  EXPECT_EQ(IELogFontAToFontStyles(&a), (TFontStyles{fsBold, fsItalic, fsStrikeOut}));
  EXPECT_TRUE(IELogFontAToFontStyles(nullptr).Empty());
  // One below the 700 that counted as bold above, which pins the limit.
  a.lfWeight = 699;
  LOGFONTW w;
  IELogFontAToLogFontW(a, w);
  EXPECT_FALSE(IELogFontWToFontStyles(&w).Contains(fsBold));
  EXPECT_EQ(w.lfHeight, -13);
  EXPECT_EQ(w.lfCharSet, 238);
  EXPECT_EQ(w.lfFaceName[0], u'\u00E9');
  // The wide name has 32 elements and the last must be the terminator, so a full source name loses
  // its final character.
  EXPECT_EQ(w.lfFaceName[30], u'x');
  EXPECT_EQ(w.lfFaceName[31], u'\0');

  TForm form;
  TControl label;
  label.SetParent(&form);
  // Asking for the handle does not create one: the result is 0 until HandleNeeded has run.
  EXPECT_EQ(IEGetParentHandle(&label), 0u);
  form.HandleNeeded();
  EXPECT_EQ(IEGetParentHandle(&label), form.Handle());
  EXPECT_EQ(IEGetParentHandle(nullptr), 0u);
}

TEST_F(DialogHelpers, PrinterHelpers) {
  // An empty list means that there are no printers, whereas the std::nullopt in TearDown removes
  // the fixed list.
  IESetPrinterList(std::vector<TIEPrinterInfo>{});
  EXPECT_EQ(IEGetCurrentPrinterName(), "");
  IESetPrinterList(std::vector<TIEPrinterInfo>{{"Office", 8.5, 11, false}, {"Lab", 8.5, 14, true}});
  EXPECT_EQ(IEGetCurrentPrinterName(), "Lab");

  TPrinter* p = Printer();
  p->SetCopies(3);
  p->SetOrientation(poLandscape);
  p->SetTitle("Job");
  p->SetResolution(600);
  p->SetPaperSize(4, 6);
  // The job settings, copies, orientation and title, survive the reset, while resolution and paper
  // go back to the printer's own. The height of 14 shows that the paper comes from "Lab", the
  // current printer, since "Office" has 11.
  IEResetPrinter();
  EXPECT_EQ(p->Copies(), 3);
  EXPECT_EQ(p->Orientation(), poLandscape);
  EXPECT_EQ(p->Title(), "Job");
  EXPECT_EQ(p->Resolution(), 300);
  EXPECT_DOUBLE_EQ(p->PaperWidth(), 8.5);
  EXPECT_DOUBLE_EQ(p->PaperHeight(), 14);
}

} // namespace
