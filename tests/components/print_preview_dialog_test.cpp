// What the I/O components hand the print-preview forms, and when they open none.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/print_preview_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/multi_bitmap.h"
#include "io/print_preview_params.h"
#include "library/services_testing.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/missing_service.h"

namespace {

// A recorder stands in for the print-preview service, so no window opens. Each call a component
// makes is copied into fCalls, its BeforeShow hook is run if it has one, and fAnswer is returned
// as the user's answer. The tests set fAnswer, call the component, then compare the copies with
// the component's own state. The last test drops the recorder and checks the calls with no service
// at all.
class PrintPreviewCall : public pixtest::TGuiSuite<"print_preview_call"> {
protected:
  void SetUp() override {
    fServices.emplace([this](TIEServices& S) {
      S.Components.PrintPreviewDialog = [this](TIEPrintPreviewCall& Call) {
        fCalls.push_back(Call);
        if (Call.BeforeShow) Call.BeforeShow(nullptr);
        return fAnswer;
      };
    });
  }
  // The recorder's lambda holds this and writes to fCalls. Members are destroyed in reverse order,
  // so without this reset fCalls would go before the override that uses it.
  void TearDown() override { fServices.reset(); }
  std::optional<TIEScopedServices> fServices;
  std::vector<TIEPrintPreviewCall> fCalls;
  bool fAnswer = false;
};

TEST_F(PrintPreviewCall, OneImageHandsOverCaptionTaskNameAndSettings) {
  TIEBitmap img;
  img.Allocate(40, 30, ie24RGB);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  io->SetResetPrinter(false);
  io->SetPrintingMaintainAR(false);
  // Set once for both calls below, yet only the ieppfMaxi one reports Maximized; the plain dialog
  // keeps it false.
  io->PrintPreviewParams()->SetMaxiDlgMaximized(true);
  int previews = 0;
  io->OnIOPreview = [&](TObject* Sender, TObject*) {
    EXPECT_EQ(Sender, io.get());
    ++previews;
  };
  fAnswer = true;
  EXPECT_TRUE(io->DoPrintPreviewDialog());
  fAnswer = false;
  EXPECT_FALSE(io->DoPrintPreviewDialog(iedtMaxi, "Job", true, "Mine"));
  ASSERT_EQ(fCalls.size(), 2u);
  const TIEPrintPreviewCall& a = fCalls[0];
  EXPECT_EQ(a.Form, ieppfDialog);
  EXPECT_EQ(a.IO, io.get());
  EXPECT_EQ(a.Caption, "Print");
  // The program's name: this test executable's, without folder and extension.
  EXPECT_EQ(a.TaskName, "test_components");
  EXPECT_EQ(a.Params, io->PrintPreviewParams());
  EXPECT_FALSE(a.PrintingMaintainAR);
  EXPECT_FALSE(a.Maximized);
  const TIEPrintPreviewCall& b = fCalls[1];
  EXPECT_EQ(b.Form, ieppfMaxi);
  EXPECT_EQ(b.Caption, "Mine");
  EXPECT_EQ(b.TaskName, "Job");
  EXPECT_TRUE(b.PrintAnnotations);
  EXPECT_TRUE(b.Maximized);
  // One event for each call, including the one answered false.
  EXPECT_EQ(previews, 2);
  // The print bitmap lives only while the form is open.
  EXPECT_EQ(io->IE_PrintBitmap(), nullptr);
}

TEST_F(PrintPreviewCall, NothingToPrintOpensNothing) {
  TIEBitmap dot;
  dot.Allocate(1, 1, ie24RGB);
  auto io = TVevozAdIO::CreateFromBitmap(&dot);
  io->SetResetPrinter(false);
  // With the answer set to true, a false result can only come from the component declining before
  // it asks the service.
  fAnswer = true;
  EXPECT_FALSE(io->DoPrintPreviewDialog());
  TVevozAdIO empty;
  EXPECT_FALSE(empty.DoPrintPreviewDialog());
  // Checked before the 2 x 1 image below, whose call is recorded too.
  EXPECT_TRUE(fCalls.empty());
  // A line of pixels is something to print.
  TIEBitmap line;
  line.Allocate(2, 1, ie24RGB);
  EXPECT_TRUE(TVevozAdIO::CreateFromBitmap(&line)->DoPrintPreviewDialog());
}

TEST_F(PrintPreviewCall, CollectionFormsAndThumbnailPrinting) {
  // Left empty on purpose of the check: unlike the 1 x 1 single image, a collection without images
  // still reaches the form.
  TIEMultiBitmap images;
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&images);
  mio.SetResetPrinter(false);
  EXPECT_FALSE(mio.PrintPreviewParams()->PrintThumbnails());
  // The fourth argument turns thumbnail printing on; fAnswer is still false here, so the form
  // counts as cancelled.
  EXPECT_FALSE(mio.DoPrintPreviewDialog("", false, "", true));
  // Set before the form opens and left set, whatever the answer.
  EXPECT_TRUE(mio.PrintPreviewParams()->PrintThumbnails());
  fAnswer = true;
  EXPECT_TRUE(mio.DoSavePreviewDialog("", "Holiday"));
  ASSERT_EQ(fCalls.size(), 2u);
  EXPECT_EQ(fCalls[0].Form, ieppfMulti);
  EXPECT_EQ(fCalls[0].MIO, &mio);
  EXPECT_EQ(fCalls[0].Caption, "Print");
  EXPECT_EQ(fCalls[0].TaskName, "test_components");
  EXPECT_EQ(fCalls[1].Form, ieppfSaveSheets);
  EXPECT_EQ(fCalls[1].Caption, "Save Contact Sheets");
  EXPECT_EQ(fCalls[1].Heading, "Holiday");
}

// A program that uses the library alone has no print previews: each call says so, in the checked
// trees too, and changes nothing.
TEST_F(PrintPreviewCall, WithoutFormsTheCallSaysTheProgramProvidesNone) {
  // The recorder goes first, leaving the null service as the fixture's only override; the reset in
  // TearDown then finds an empty optional and does nothing.
  fServices.reset();
  TIEScopedServices none([](TIEServices& S) { S.Components.PrintPreviewDialog = nullptr; });
  TIEBitmap img;
  // At 4 x 4 there is something to print, so the calls get past the check that stops a 1 x 1
  // image.
  img.Allocate(4, 4, ie24RGB);
  auto io = TVevozAdIO::CreateFromBitmap(&img);
  io->SetResetPrinter(false);
  TIEMultiBitmap images;
  images.AppendImage(&img);
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&images);
  mio.SetResetPrinter(false);
  const std::function<void()> calls[] = {
      [&] { io->DoPrintPreviewDialog(); },
      [&] { io->DoPrintPreviewDialog(iedtMaxi); },
      [&] { mio.DoPrintPreviewDialog("", false, "", true); },
      [&] { mio.DoSavePreviewDialog("", "Holiday"); },
  };
  for (const auto& call : calls) pixtest::ExpectProgramDialogMissing(call, "The print preview", "PrintPreviewDialog");
  // The third call asked for thumbnails, which sets this flag when a form is provided; here it
  // must stay off.
  EXPECT_FALSE(mio.PrintPreviewParams()->PrintThumbnails());
  EXPECT_EQ(img.Width(), 4);
}

} // namespace
