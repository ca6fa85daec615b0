// An image layer taking its picture from the owner's open dialog: the dialog shown, the picture
// read and its aspect taken by the layer's box, the undo entry saved before, undo and redo of the
// whole change, and the ways it ends without a picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/image_layer.h"
#include "platform/gui/dialogs.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/picture_files.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

// Answers the open dialog with a file name ("" cancels) for the test's time; counts the dialogs
// and keeps the filter the last one offered.
class TOpenAnswer {
public:
  explicit TOpenAnswer(std::string File) : fFile(std::move(File)) {
    IESetDialogScript([this](TObject* D) {
      auto* d = dynamic_cast<TOpenDialog*>(D);
      if (!d) return false;
      ++Shown;
      Filter = d->Filter;
      if (fFile.empty()) return false;
      d->FileName = fFile;
      return true;
    });
  }
  ~TOpenAnswer() { IESetDialogScript({}); }
  TOpenAnswer(const TOpenAnswer&) = delete;
  TOpenAnswer& operator=(const TOpenAnswer&) = delete;
  int32_t Shown = 0;
  std::string Filter;

private:
  std::string fFile;
};

// What a layer shows: its box and its pixels.
struct TLayerState {
  int32_t PosX, PosY, Width, Height;
  int32_t BitmapWidth, BitmapHeight;
  std::vector<TRGB> Pixels;
  bool operator==(const TLayerState&) const = default;
};

std::vector<TLayerState> Layers(TVevozAdView& View) {
  std::vector<TLayerState> out;
  for (int32_t i = 0; i < View.LayersCount(); ++i) {
    TIELayer* l = View.GetLayer(i);
    TIEBitmap* b = l->GetBitmap();
    TLayerState s{l->PosX(), l->PosY(), l->Width(), l->Height(), b->Width(), b->Height(), {}};
    for (int32_t y = 0; y < b->Height(); ++y)
      for (int32_t x = 0; x < b->Width(); ++x)
        s.Pixels.push_back(b->GetPixels_ie24RGB(x, y));
    out.push_back(std::move(s));
  }
  return out;
}

class ImageLayerOpen : public pixtest::TGuiSuite<"image_layer_open_test"> {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    auto blue = pixtest::RgbBitmap(60, 20, [](int32_t, int32_t) { return TRGB{255, 0, 0}; });
    ASSERT_NO_FATAL_FAILURE(pixtest::WritePicture(fDir.File("blue.png"), *blue));
    fView.GetIEBitmap()->Allocate(100, 80, clWhite, 255);
    auto red = pixtest::RgbBitmap(40, 30, [](int32_t, int32_t) { return TRGB{0, 0, 255}; });
    fIndex = fView.LayersAdd(red.get(), 10, 12, true);
    ASSERT_EQ(fIndex, 1);
    // A box of its own, which the new picture's aspect is fitted into.
    Layer()->SetWidth(40);
    Layer()->SetHeight(30);
    fView.Proc()->ClearUndo();
  }
  TIEImageLayer* Layer() { return static_cast<TIEImageLayer*>(fView.GetLayer(fIndex)); }
  pixtest::TTempDir fDir{"pixmora-image-layer-open"};
  TVevozAdView fView;
  int32_t fIndex = -1;
};

TEST_F(ImageLayerOpen, ThePictureChosenFillsTheLayerWithItsAspectAndUndoesWhole) {
  const std::vector<TLayerState> before = Layers(fView);
  TOpenAnswer answer(fDir.File("blue.png"));
  ASSERT_TRUE(Layer()->ExecuteOpenDialog());
  EXPECT_EQ(answer.Shown, 1);
  // Images only: no video format among those offered.
  EXPECT_NE(answer.Filter.find("*.png"), std::string::npos) << answer.Filter;
  EXPECT_EQ(answer.Filter.find("Video"), std::string::npos) << answer.Filter;
  TIEBitmap* b = Layer()->Bitmap();
  ASSERT_EQ(b->Width(), 60);
  ASSERT_EQ(b->Height(), 20);
  EXPECT_EQ(b->GetPixels_ie24RGB(30, 10), (TRGB{255, 0, 0}));
  // 3 : 1 inside the 40 x 30 box, centred on it.
  EXPECT_EQ(Layer()->Width(), 40);
  EXPECT_NEAR(Layer()->Height(), 13, 1);
  EXPECT_EQ(Layer()->PosX(), 10);
  EXPECT_NEAR(Layer()->PosY(), 12 + (30 - 13) / 2, 1);
  const std::vector<TLayerState> after = Layers(fView);

  TVevozAdProc* proc = fView.Proc();
  ASSERT_EQ(proc->UndoCount(), 1);
  TIEUndoSource source{};
  int32_t operation = 0;
  std::string caption;
  int32_t index = 0;
  proc->GetUndoInfo(0, source, operation, caption, index);
  EXPECT_EQ(caption, "Select Image");
  EXPECT_EQ(operation, 999);
  proc->Undo(true);
  EXPECT_EQ(Layers(fView), before);
  proc->Redo(true);
  EXPECT_EQ(Layers(fView), after);
}

TEST_F(ImageLayerOpen, NoPictureNoChange) {
  const std::vector<TLayerState> before = Layers(fView);
  {
    TOpenAnswer cancel("");
    EXPECT_FALSE(Layer()->ExecuteOpenDialog());
    EXPECT_EQ(cancel.Shown, 1);
  }
  EXPECT_EQ(Layers(fView), before);
  EXPECT_EQ(fView.Proc()->UndoCount(), 0);

  // A layer without a view has no dialog to show.
  TOpenAnswer answer(fDir.File("blue.png"));
  TIEImageLayer loose(nullptr, 5, 5);
  EXPECT_FALSE(loose.ExecuteOpenDialog());
  EXPECT_EQ(answer.Shown, 0);
  EXPECT_EQ(loose.Bitmap()->Width(), 5);
}

TEST_F(ImageLayerOpen, AFileThatIsNoPictureFailsAfterTheEntryIsSaved) {
  const std::string bad = fDir.File("bad.png");
  std::ofstream(bad) << "not a picture";
  const std::vector<TLayerState> before = Layers(fView);
  TOpenAnswer answer(bad);
  EXPECT_FALSE(Layer()->ExecuteOpenDialog());
  ASSERT_EQ(fView.Proc()->UndoCount(), 1);
  fView.Proc()->Undo();
  EXPECT_EQ(Layers(fView), before);
}

TEST_F(ImageLayerOpen, TheEntryFollowsTheUndoSettings) {
  TOpenAnswer answer(fDir.File("blue.png"));
  TIELayerOptions options = fView.LayerOptions();
  options.Exclude(loAutoUndoChangesByUser);
  fView.SetLayerOptions(options);
  ASSERT_TRUE(Layer()->ExecuteOpenDialog());
  EXPECT_EQ(fView.Proc()->UndoCount(), 0);
  options.Include(loAutoUndoChangesByUser);
  fView.SetLayerOptions(options);
  fView.Proc()->SetAutoUndo(false);
  ASSERT_TRUE(Layer()->ExecuteOpenDialog());
  EXPECT_EQ(fView.Proc()->UndoCount(), 0);
}

} // namespace
