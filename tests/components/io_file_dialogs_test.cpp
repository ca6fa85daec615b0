// The open and save dialogs of the I/O components, answered by a dialog script: the preview pane's
// picture and text of a file (each frame of an animated one), the frame chosen there becoming the
// one to load, the filter of one format, and the save dialog's options button showing the
// save-options pages of the format typed.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/io_previews_dialog.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "support/image_samples.h"
#include "support/picture_files.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

// Answers every dialog with Script for the test's time.
class TScript {
public:
  explicit TScript(TIEDialogScript Script) { IESetDialogScript(std::move(Script)); }
  ~TScript() { IESetDialogScript({}); }
  TScript(const TScript&) = delete;
  TScript& operator=(const TScript&) = delete;
};

const TRGB kFrameColours[] = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}; // red, green, blue

class FileDialogs : public ::testing::Test {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    // Three 16 x 12 frames of one colour each, 50 ms apart.
    ASSERT_NO_FATAL_FAILURE(pixtest::WriteColourFramesGif(
        fDir.File("three.gif"), 16, 12, {std::begin(kFrameColours), std::end(kFrameColours)}, 5));
    auto still = pixtest::RgbBitmap(20, 10, [](int32_t x, int32_t) { return TRGB{uint8_t(x * 10), 0, 0}; });
    ASSERT_NO_FATAL_FAILURE(pixtest::WritePicture(fDir.File("still.png"), *still));
  }
  pixtest::TTempDir fDir{"pixmora-file-dialogs"};
};

TEST_F(FileDialogs, OpenDialogPreviewsTheFileAndTakesTheFrameChosen) {
  std::vector<TIEFilePreview> previews;
  bool animate = false;
  std::string filter;
  TScript script([&](TObject* D) {
    auto* d = dynamic_cast<TOpenDialog*>(D);
    if (!d || !d->Preview) return false;
    animate = d->AlwaysAnimate;
    filter = d->Filter;
    for (int32_t frame = 0; frame < 3; ++frame) {
      TIEFilePreview p;
      EXPECT_TRUE(d->Preview(fDir.File("three.gif"), frame, p)) << p.Text;
      previews.push_back(p);
    }
    TIEFilePreview still, missing;
    EXPECT_TRUE(d->Preview(fDir.File("still.png"), 0, still));
    EXPECT_EQ(still.Text.find("20 x 10 pixels, 24 bit\nPortable Network Graphics"), 0u) << still.Text;
    EXPECT_EQ(still.FrameCount, 1);
    EXPECT_EQ(still.Text.find("Frame"), std::string::npos);
    EXPECT_FALSE(d->Preview(fDir.File("missing.png"), 0, missing));
    d->FileName = fDir.File("three.gif");
    d->SelectedFrame = 2;
    return true;
  });
  TVevozAdIO io;
  EXPECT_EQ(io.ExecuteOpenDialog("Open", iofDefault, iofGIF, true), fDir.File("three.gif"));
  EXPECT_TRUE(animate);
  // Limited to GIF: its item alone.
  EXPECT_EQ(filter.find('|'), filter.rfind('|'));
  EXPECT_NE(filter.find("*.gif"), std::string::npos) << filter;
  EXPECT_EQ(io.Params()->ImageIndex(), 2);
  ASSERT_EQ(previews.size(), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const TIEFilePreview& p = previews[size_t(i)];
    EXPECT_EQ(p.FrameCount, 3);
    EXPECT_EQ(p.DelayMs, 50);
    ASSERT_EQ(p.Width, 16);
    ASSERT_EQ(p.Height, 12);
    ASSERT_EQ(p.BGR.size(), size_t(16 * 12 * 3));
    // Each frame its own colour, in the pane's blue, green, red order.
    const TRGB c = kFrameColours[i];
    EXPECT_EQ(std::vector<uint8_t>(p.BGR.begin(), p.BGR.begin() + 3), (std::vector<uint8_t>{c.b, c.g, c.r}));
    EXPECT_NE(p.Text.find("16 x 12 pixels"), std::string::npos) << p.Text;
    EXPECT_NE(p.Text.find("GIF"), std::string::npos) << p.Text;
    EXPECT_NE(p.Text.find("Frame " + std::to_string(i + 1) + " of 3"), std::string::npos) << p.Text;
  }

  // Cancelled: no name, and the frame to load stays.
  TScript cancel([](TObject*) { return false; });
  EXPECT_EQ(io.ExecuteOpenDialog(), "");
  EXPECT_EQ(io.Params()->ImageIndex(), 2);
}

// A large picture comes to the pane reduced to the pane's side, its proportions kept, while the
// text tells its size in the file: a JPEG decoded smaller by its reader, a PNG shrunk after.
TEST_F(FileDialogs, PreviewsOfLargePicturesAreReducedToThePane) {
  // Left half dark, right half light: the reduced picture keeps the halves.
  auto big = pixtest::RgbBitmap(1000, 600, [](int32_t x, int32_t) {
    const uint8_t v = x < 500 ? 20 : 230;
    return TRGB{v, v, v};
  });
  struct TCase {
    const char* File;
  } cases[] = {{"big.png"}, {"big.jpg"}};
  std::vector<TIEFilePreview> made;
  TScript script([&](TObject* D) {
    auto* d = dynamic_cast<TOpenDialog*>(D);
    if (!d || !d->Preview) return false;
    for (const TCase& c : cases) {
      TIEFilePreview p;
      EXPECT_TRUE(d->Preview(fDir.File(c.File), 0, p)) << c.File << ": " << p.Text;
      made.push_back(p);
    }
    return false;
  });
  for (const TCase& c : cases) ASSERT_NO_FATAL_FAILURE(pixtest::WritePicture(fDir.File(c.File), *big));
  TVevozAdIO io;
  io.ExecuteOpenDialog();
  ASSERT_EQ(made.size(), std::size(cases));
  for (size_t i = 0; i < made.size(); ++i) {
    SCOPED_TRACE(cases[i].File);
    const TIEFilePreview& p = made[i];
    EXPECT_EQ(p.Width, kIEFilePreviewSide);
    EXPECT_EQ(p.Height, kIEFilePreviewSide * 600 / 1000);
    ASSERT_EQ(p.BGR.size(), size_t(p.Width) * size_t(p.Height) * 3);
    const size_t mid = size_t(p.Height / 2) * size_t(p.Width) * 3;
    EXPECT_LT(p.BGR[mid + 3 * 10], 60);
    EXPECT_GT(p.BGR[mid + 3 * size_t(p.Width - 10)], 190);
    EXPECT_EQ(p.Text.find("1000 x 600 pixels"), 0u) << p.Text;
  }
}

TEST_F(FileDialogs, SaveDialogOptionsShowTheFormatsPages) {
  auto picture = pixtest::RgbBitmap(8, 8, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 30), uint8_t(y * 30), 9};
  });
  TVevozAdIO io;
  io.SetAttachedIEBitmap(picture.get());
  std::vector<TPreviewParams> shown;
  TIEScopedServices dialog([&](TIEServices& S) {
    S.Components.IOPreviewsDialog = [&](TIEIOPreviewsCall& c) {
      shown.push_back(c.Pages);
      EXPECT_EQ(c.Params, io.Params());
      return iepCancelled;
    };
  });
  struct TCase {
    const char* Typed;
    int32_t Limit;
    TPreviewParams Pages; // empty: no dialog
  } cases[] = {
      {"a.jpg", iofDefault, TPreviewParams{ppJPEG}}, {"a.TIF", iofDefault, TPreviewParams{ppTIFF}},
      {"", iofPNG, TPreviewParams{ppPNG}},     // no name yet: the format the dialog is limited to
      {"a", iofDefault, TPreviewParams()},     // nothing tells the format
      {"a.svg", iofDefault, TPreviewParams()}, // a format without options
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Typed);
    shown.clear();
    bool overwritePrompt = false;
    TScript script([&](TObject* D) {
      auto* d = dynamic_cast<TSaveDialog*>(D);
      if (!d || !d->OnOptions) return false;
      overwritePrompt = d->Options.Contains(ofOverwritePrompt);
      d->OnOptions(c.Typed, 1);
      d->FileName = fDir.File("out.jpg");
      return true;
    });
    EXPECT_EQ(io.ExecuteSaveDialog("Save", iofDefault, c.Limit), fDir.File("out.jpg"));
    EXPECT_TRUE(overwritePrompt);
    if (c.Pages.Empty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_TRUE(shown[0] == c.Pages);
    }
  }
}

} // namespace
