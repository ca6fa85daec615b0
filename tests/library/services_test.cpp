// The services record: what the start-up is given reaches every floor, test overrides swap one
// service for their lifetime, and a service nobody provided is a programming error.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/io_previews_dialog.h"
#include "components/previews_dialog.h"
#include "components/print_preview_dialog.h"
#include "core/settings.h"
#include "library/init.h"
#include "library/services.h"
#include "library/services_testing.h"
#include "platform/rtl/object.h"
#include "support/missing_service.h"
#include "view/tool_brush.h"

namespace {

TEST(LibraryServices, TheStartUpHandsEveryFloorItsPart) {
  // The record of the first start is the one that counts, so a start left over from an earlier
  // test would hide the one given here.
  ASSERT_FALSE(IEImagingLibraryInitialized());
  std::vector<std::string> heard;
  // Begins with the library's own record, so the services not replaced below keep working.
  TIEServices record = IELibraryServices();
  record.Core.FillPopupMenuImages = [&](TImageList*, int32_t Hue) { heard.push_back("glyphs " + std::to_string(Hue)); };
  record.Components.Translate = [](const std::string& English) { return "[" + English + "]"; };
  record.View.ToolText = [](const std::string& English) { return "<" + English + ">"; };
  record.Bitmap.UpdateOwner = [&](TObject*) { heard.push_back("owner"); };
  {
    TIEImagingLibraryScope library(record);
    // A later start inside the first one keeps the first record.
    TIEImagingLibraryScope nested;
    // The hue is set before the list is asked for, because the filling service receives it: 40
    // becomes "glyphs 40".
    IEGlobalSettings()->SetPopupMenuImageHue(40);
    IEGlobalSettings()->PopupMenuImageList();
    EXPECT_EQ(OtherEffectNames(32), "[Wave]");
    EXPECT_EQ(IEToolText("Brush"), "<Brush>");
    TObject owner;
    TIEBitmap b;
    b.IE_SetOwner(&owner);
    b.UpdateOwner();
    b.IE_SetOwner(nullptr);
    // Two entries in this order: each recorded service was called once, and the nested start put
    // no other record in place.
    EXPECT_EQ(heard, (std::vector<std::string>{"glyphs 40", "owner"}));
  }
  // The library's own record: English texts.
  TIEImagingLibraryScope library;
  EXPECT_EQ(OtherEffectNames(32), "Wave");
  EXPECT_EQ(IEToolText("Brush"), "Brush");
}

TEST(LibraryServices, AnOverrideSwapsOneServiceForItsLifetime) {
  TIEImagingLibraryScope library;
  {
    // The function edits the record in force, so it changes one service and leaves the others as
    // they are.
    TIEScopedServices outer([](TIEServices& S) { S.Components.Translate = [](const std::string&) { return "outer"; }; });
    {
      // This one edits the record the outer override left. Had it begun from the library's own,
      // the translation below would be back to English.
      TIEScopedServices inner([](TIEServices& S) { S.View.ToolText = [](const std::string&) { return "inner"; }; });
      EXPECT_EQ(IEToolText("Brush"), "inner");
      EXPECT_EQ(OtherEffectNames(0), "outer");  // the outer override still holds
    }
    // The end of the inner override brings back the tool text but not the translation, which is
    // still the outer one's.
    EXPECT_EQ(IEToolText("Brush"), "Brush");
    EXPECT_EQ(OtherEffectNames(0), "outer");
  }
  EXPECT_EQ(OtherEffectNames(0), "Inner Shadow");
}

TEST(LibraryServices, AMissingServiceIsAProgrammingError) {
  TIEImagingLibraryScope library;
  // Replaces the whole record with an empty one, so no service is provided until this object ends.
  TIEScopedServices none([](TIEServices& S) { S = TIEServices(); });
  TObject owner;
  TIEBitmap owned;
  // The bitmap needs an owner for the UpdateOwner row below to have someone to notify.
  owned.IE_SetOwner(&owner);
  TIEPreviewsDialogCall previews;
  TIEIOPreviewsCall ioPreviews;
  TIEPrintPreviewCall printPreview;
  struct Case {
    const char* service;
    std::function<void()> call;
  };
  // Each row pairs a service's name with a short call that needs it; the name is what the error is
  // checked against.
  const Case cases[] = {
      {"FillPopupMenuImages", [] { IEGlobalSettings()->PopupMenuImageList(); }},
      {"UpdateOwner", [&] { owned.UpdateOwner(); }},
      {"MakeEffectWorkView", [] { MakeEffectWorkView(); }},
      {"Translate", [] { OtherEffectNames(0); }},
      {"ToolText", [] { IEToolText("Brush"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.service);
    PIXTEST_EXPECT_MISSING_SERVICE(c.call(), c.service);
  }
  // The dialogs the components show are the program's: without them the call says so.
  pixtest::ExpectProgramDialogMissing([&] { IERunPreviewsDialog(previews); }, "The effects dialog", "PreviewsDialog");
  pixtest::ExpectProgramDialogMissing([&] { IERunIOPreviews(ioPreviews); }, "The save options dialog",
                                      "IOPreviewsDialog");
  pixtest::ExpectProgramDialogMissing([&] { IERunPrintPreview(printPreview); }, "The print preview",
                                      "PrintPreviewDialog");
  // The owner is detached before the locals go, as in the first test.
  owned.IE_SetOwner(nullptr);
}

}  // namespace
