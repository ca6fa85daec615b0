// The collection component's dialogs: the open dialog with several files, and the save-options
// dialog on image 0 (copied to all after OK), on the view's image (none here), and cancelled.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/io_previews_dialog.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "support/use_codecs.h"

namespace {

// Runs the collection component's open, save and save-options dialogs without a user and checks
// what comes back. A dialog script stands in for the file dialogs, and a replaced IOPreviewsDialog
// service stands in for the options dialog. Both are installed before the call under test and
// removed afterwards. The fixture's three images start with different JPEG qualities, so an edit
// to one image can be told from a copy to all.
TEST(MioDialogs, OpenDialogWithSeveralFiles) {
  struct TCase {
    bool MultiSelect;
    std::vector<std::string> Files;
    const char* Want;
  } cases[] = {{true, {"/a/1.png", "/a/2.png", "/b/3.tif"}, "/a/1.png|/a/2.png|/b/3.tif"},
               {true, {"/a/1.png"}, "/a/1.png"},
               {false, {"/a/1.png"}, "/a/1.png"}};
  for (const TCase& c : cases) {
    bool allowed = false;
    // The script captures the loop's locals by reference, so it has to be replaced before anything
    // runs a dialog after the loop.
    IESetDialogScript([&](TObject* d) {
      auto* open = dynamic_cast<TOpenDialog*>(d);
      if (!open) return false;
      allowed = open->Options.Contains(ofAllowMultiSelect);
      open->Files = c.Files;
      open->FileName = c.Files.front();
      return true;
    });
    TVevozAdMIO mio;
    // The chosen names come back as one string joined with "|", so three files give
    // "/a/1.png|/a/2.png|/b/3.tif" and a single file has no separator.
    EXPECT_EQ(mio.ExecuteOpenDialog("Open", iofDefault, iofDefault, false, c.MultiSelect), c.Want);
    EXPECT_EQ(allowed, c.MultiSelect);
  }
  // A script that returns false acts as a cancelled dialog, and the result is an empty string.
  IESetDialogScript([](TObject*) { return false; });
  TVevozAdMIO mio;
  EXPECT_EQ(mio.ExecuteOpenDialog("Open", iofDefault, iofDefault, false, true), "");
  IESetDialogScript({});
}

class MioPreviews : public ::testing::Test {
protected:
  void SetUp() override {
    for (int32_t i = 0; i < 3; ++i) {
      TIEBitmap b;
      b.Allocate(6, 4, ie24RGB);
      fMio.IEMBitmap()->AppendImage(&b);
      // Qualities become 50, 51 and 52.
      fMio.GetParams(i)->SetJPEG_Quality(50 + i);
      fMio.GetParams(i)->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    }
  }
  // Members are destroyed in reverse order, so without this reset the service, whose callback
  // holds this, would outlive fMio.
  void TearDown() override { fServices.reset(); }
  // The dialog as a user would answer it: Quality 90, LZW, then OK or Cancel.
  void Answer(TIEIOPreviewsResult Result) {
    // emplace destroys the services already held before building the new ones, so a test can call
    // Answer again; fShown keeps counting across calls.
    fServices.emplace([this, Result](TIEServices& S) {
      S.Components.IOPreviewsDialog = [this, Result](TIEIOPreviewsCall& c) {
        ++fShown;
        fSeen = c.Params;
        EXPECT_EQ(c.Source->Width(), 6);
        if (Result != iepOK) return Result;
        c.Params->SetJPEG_Quality(90);
        c.Params->SetTIFF_Compression(ioTIFF_LZW);
        return Result;
      };
    });
  }
  std::optional<TIEScopedServices> fServices;
  TVevozAdMIO fMio;
  int fShown = 0;
  TIOParams* fSeen = nullptr;
};

TEST_F(MioPreviews, AllImagesTakeImageZerosCompressionAfterOK) {
  Answer(iepOK);
  // Index -7 edits image 0's parameters and, after OK, copies them to every image.
  EXPECT_TRUE(fMio.DoPreviews(-7, TPreviewParams{ppJPEG, ppTIFF}));
  EXPECT_EQ(fSeen, fMio.GetParams(0));
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fMio.GetParams(i)->JPEG_Quality(), 90) << i;
    EXPECT_EQ(fMio.GetParams(i)->TIFF_Compression(), ioTIFF_LZW) << i;
  }
  // One image: only its own.
  EXPECT_TRUE(fMio.DoPreviews(1, TPreviewParams{ppJPEG}));
  EXPECT_EQ(fSeen, fMio.GetParams(1));
}

// The save dialog's options button edits every image's compression on the pages of the format of
// the name typed (else the format the dialog is limited to); a format without pages shows nothing.
TEST_F(MioPreviews, SaveDialogOptionsEditEveryImageOnTheFormatsPages) {
  pixtest::UseCodecs();
  std::vector<TPreviewParams> pages;
  fMio.OnDoPreviews = nullptr;
  fServices.emplace([&](TIEServices& S) {
    S.Components.IOPreviewsDialog = [&](TIEIOPreviewsCall& c) {
      ++fShown;
      pages.push_back(c.Pages);
      EXPECT_EQ(c.Params, fMio.GetParams(0));
      c.Params->SetTIFF_Compression(ioTIFF_LZW);
      return iepOK;
    };
  });
  struct TCase {
    const char* Typed;
    int32_t Limit;
    TPreviewParams Pages; // empty: no dialog
  } cases[] = {{"pages.tif", iofDefault, TPreviewParams{ppTIFF}},
               {"", iofGIF, TPreviewParams{ppGIF}},
               {"pages.svg", iofDefault, TPreviewParams()}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    // The list is shared by all cases, so each one starts empty.
    pages.clear();
    bool offered = false;
    IESetDialogScript([&](TObject* d) {
      auto* save = dynamic_cast<TSaveDialog*>(d);
      if (!save) return false;
      // Recorded apart from the pages: for "pages.svg" the button is there, yet pressing it shows
      // no dialog.
      offered = static_cast<bool>(save->OnOptions);
      if (offered) save->OnOptions(c.Typed, 1);
      // The save dialog itself is cancelled, hence the empty name below, but the options already
      // accepted stay in the images.
      return false;
    });
    EXPECT_EQ(fMio.ExecuteSaveDialog("Save", iofDefault, c.Limit), "");
    IESetDialogScript({});
    EXPECT_TRUE(offered);
    if (c.Pages.Empty()) {
      EXPECT_TRUE(pages.empty());
    } else {
      ASSERT_EQ(pages.size(), 1u);
      EXPECT_EQ(pages[0], c.Pages);
    }
  }
  // OK copied image 0's compression to every image.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(fMio.GetParams(i)->TIFF_Compression(), ioTIFF_LZW) << i;
}

TEST_F(MioPreviews, CancelAndTheCasesThatShowNothing) {
  Answer(iepCancelled);
  EXPECT_FALSE(fMio.DoPreviews(-7, TPreviewParams{ppALL}));
  EXPECT_EQ(fShown, 1);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(fMio.GetParams(i)->JPEG_Quality(), 50 + i);

  // Three images make 0 to 2 the valid indexes, so 3 is the first one past the end.
  struct TCase {
    const char* What;
    int32_t Idx;
  } cases[] = {{"the view's image without a view", -9}, {"past the end", 3}};
  for (const TCase& c : cases) EXPECT_FALSE(fMio.DoPreviews(c.Idx, TPreviewParams{ppALL})) << c.What;
  Answer(iepNotShown);
  EXPECT_FALSE(fMio.DoPreviews(0, TPreviewParams{ppPDF}));
  // One cancelled call plus one not-shown call make 2, which proves that -9 and 3 never reached
  // the service.
  EXPECT_EQ(fShown, 2);

  // A handler that shows its own dialog.
  int handled = 0;
  fMio.OnDoPreviews = [&](TObject*, bool& Handled) {
    ++handled;
    Handled = true;
  };
  // Setting Handled keeps the built-in dialog from opening, so fShown stays at 2, and the call
  // still returns false.
  EXPECT_FALSE(fMio.DoPreviews(-7, TPreviewParams{ppALL}));
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(fShown, 2);

  TVevozAdMIO empty;
  EXPECT_FALSE(empty.DoPreviews(-7, TPreviewParams{ppALL}));
}

} // namespace
