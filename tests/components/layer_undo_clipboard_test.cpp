// Layer undo entries and the layer clipboard of the processing component on a view.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>
#include <string>
#include <vector>

#include "core/file_types.h"
#include "library/init.h"
#include "core/settings.h"
#include "layers/image_layer.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/streams.h"
#include "components/vevozad_proc.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/setting_scope.h"
#include "view/vevozad_view.h"

namespace {

std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, int seed) {
  return pixtest::RgbBitmap(w, h, [seed](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 5 + seed), uint8_t(y * 7 + seed), uint8_t(x ^ y)};
  });
}

class LayerUndo : public ::testing::Test {
protected:
  void SetUp() override {
    v.GetIEBitmap()->Assign(Picture(40, 30, 0).get());
    auto top = Picture(8, 6, 1);
    v.LayersAdd(top.get(), 5, 6, true);
    v.Proc()->SetAutoUndo(true);
  }
  TIEImagingLibraryScope fScope;
  TVevozAdView v;
};

TEST_F(LayerUndo, EachLayerEntryRestoresWhatItHolds) {
  // ieuLayer: properties only; ieuFullLayer: the current layer's pixels too; ieuObjectsAndLayers:
  // the whole stack, removed and added layers included.
  TIELayer* top = v.GetLayer(1);
  const std::vector<uint8_t> pixels = pixtest::PixelBytes(*top->GetBitmap());

  v.Proc()->SaveUndo("props", ieuLayer, true, 0);
  top->SetPosXD(20);
  top->SetName("moved");
  top->GetBitmap()->Fill(0.0);
  v.Proc()->Undo();
  EXPECT_EQ(v.GetLayer(1)->PosX(), 5);
  EXPECT_EQ(v.GetLayer(1)->Name(), "");
  EXPECT_NE(pixtest::PixelBytes(*v.GetLayer(1)->GetBitmap()), pixels);  // pixels are not in it

  v.GetLayer(1)->GetBitmap()->Assign(Picture(8, 6, 1).get());
  v.SetLayersCurrent(1);
  v.Proc()->SaveUndo("full", ieuFullLayer, true, 0);
  v.GetLayer(1)->GetBitmap()->Fill(0.0);
  v.GetLayer(1)->SetPosXD(33);
  v.Proc()->Undo();
  EXPECT_EQ(pixtest::PixelBytes(*v.GetLayer(1)->GetBitmap()), pixels);
  EXPECT_EQ(v.GetLayer(1)->PosX(), 5);

  v.Proc()->SaveUndo("stack", ieuObjectsAndLayers, true, 0);
  auto extra = Picture(3, 3, 2);
  v.LayersAdd(extra.get(), 0, 0, true);
  v.LayersRemove(1);
  ASSERT_EQ(v.LayersCount(), 2);
  v.Proc()->Undo();
  ASSERT_EQ(v.LayersCount(), 2);
  EXPECT_EQ(pixtest::PixelBytes(*v.GetLayer(1)->GetBitmap()), pixels);
  EXPECT_EQ(v.GetLayer(1)->PosX(), 5);
}

TEST_F(LayerUndo, RedoOfAStackEntryBringsTheChangeBack) {
  v.Proc()->SaveUndo("stack", ieuObjectsAndLayers, true, 0);
  auto extra = Picture(3, 3, 2);
  v.LayersAdd(extra.get(), 0, 0, true);
  ASSERT_EQ(v.LayersCount(), 3);
  v.Proc()->UndoAt(0, true);
  EXPECT_EQ(v.LayersCount(), 2);
  v.Proc()->RedoAt(0, true);
  EXPECT_EQ(v.LayersCount(), 3);
}

// Entries that are no change of the picture, or whose change never came: a selection saved for
// undo and undone, and an entry dropped before its change (a creation given up) leave the picture
// the saved one; two entries saved for one change are undone to the saved state at once.
TEST_F(LayerUndo, EntriesWithoutAChangeLeaveTheSavedState) {
  TVevozAdProc* p = v.Proc();
  p->SetUndoLimit(10);
  v.SetModified(false);
  ASSERT_TRUE(p->IsSavedState());
  p->SaveUndo(ieuSelection, true);
  EXPECT_TRUE(p->IsSavedState());
  p->Undo(true);
  EXPECT_TRUE(p->IsSavedState());
  p->SaveUndo(ieuObjectsAndLayers, true);
  EXPECT_FALSE(p->IsSavedState());
  p->ClearUndo();
  EXPECT_TRUE(p->IsSavedState());
  p->SaveUndo(ieuImage, true);
  p->SaveUndo(ieuImage, false);
  v.IEBitmap()->Fill(0.0);
  v.ImageChange(iechgProcessing);
  EXPECT_FALSE(p->IsSavedState());
  EXPECT_TRUE(v.Modified());
  p->Undo(true);
  EXPECT_TRUE(p->IsSavedState());
  EXPECT_FALSE(v.Modified());
  p->Undo(true);  // the older entry holds the same picture
  EXPECT_TRUE(p->IsSavedState());
}

// A layer's picture undone while another layer is current comes back as it was saved: the view
// holds nothing to save, and switching layers afterwards tells of no change.
TEST_F(LayerUndo, AnUndoneLayerIsTheSavedPictureWhicheverLayerIsCurrent) {
  v.Proc()->SetUndoLimit(10);
  v.SetLayersCurrent(1);
  v.SetModified(false);
  v.Proc()->SaveUndo(ieuImage, true);
  v.GetLayer(1)->GetBitmap()->Fill(0.0);
  v.ImageChange(iechgProcessing);
  ASSERT_TRUE(v.Modified());
  v.SetLayersCurrent(0);
  v.Proc()->Undo(true);
  EXPECT_FALSE(v.Modified());
  v.SetLayersCurrent(1);
  v.SetLayersCurrent(0);
  EXPECT_FALSE(v.Modified());
  v.Proc()->Redo(true);
  EXPECT_TRUE(v.Modified());
}

// ---- Clipboard ----

class LayerClip : public pixtest::TGuiSuite<"layer_clipboard_test", LayerUndo> {};

TEST_F(LayerClip, CopiesPasteThirtyPixelsFurtherEachTime) {
  v.SetLayersCurrent(1);
  ASSERT_TRUE(v.Proc()->CanCopyToClipboard(iecpLayer));
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpLayer));
  EXPECT_TRUE(v.Proc()->CanPasteFromClipboard(iecpLayer, false));
  const int32_t first = v.Proc()->PasteFromClipboard_Layer();
  ASSERT_EQ(first, 2);
  EXPECT_EQ(v.GetLayer(2)->PosX(), 35);
  EXPECT_EQ(v.GetLayer(2)->PosY(), 36);
  ASSERT_TRUE(v.Proc()->PasteFromClipboard(iecpLayer, false, false, false));
  ASSERT_EQ(v.LayersCount(), 4);
  EXPECT_EQ(v.GetLayer(3)->PosX(), 65);
  EXPECT_EQ(v.GetLayer(3)->PosY(), 66);
  EXPECT_EQ(pixtest::PixelBytes(*v.GetLayer(3)->GetBitmap()), pixtest::PixelBytes(*v.GetLayer(1)->GetBitmap()));
}

TEST_F(LayerClip, CutRemovesTheLayersAndItsUndoBringsThemBack) {
  TIELayerOptions o = v.LayerOptions();
  o.Include(loAutoUndoChangesByUser);
  v.SetLayerOptions(o);
  v.SetLayersCurrent(1);
  ASSERT_TRUE(v.Proc()->CutToClipboard(iecpLayer, false, false));
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_FALSE(v.Proc()->CanCopyToClipboard(iecpLayer));  // only the background is left
  v.Proc()->Undo();
  EXPECT_EQ(v.LayersCount(), 2);
  ASSERT_GE(v.Proc()->PasteFromClipboard_Layer(), 0);
  EXPECT_EQ(v.LayersCount(), 3);
}

// Without a selection the automatic copy and cut take the selected layers; with only the
// background left the copy takes the whole image and the cut nothing.
TEST_F(LayerClip, AutomaticCopyAndCutPickTheSelectedLayers) {
  v.SetLayersCurrent(1);
  ASSERT_TRUE(v.Proc()->CanCopyToClipboard(iecpAuto));
  ASSERT_TRUE(v.Proc()->CanCutToClipboard(iecpAuto));
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpAuto));
  EXPECT_TRUE(v.Proc()->CanPasteFromClipboard(iecpLayer, false));  // the layer format is there
  ASSERT_TRUE(v.Proc()->CutToClipboard(iecpAuto, false, false));
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_FALSE(v.Proc()->CanCutToClipboard(iecpAuto));
  EXPECT_FALSE(v.Proc()->CutToClipboard(iecpAuto, false, false));
  EXPECT_EQ(v.LayersCount(), 1);
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpAuto));
  EXPECT_FALSE(v.Proc()->CanPasteFromClipboard(iecpLayer, false));  // a picture, no layers
  EXPECT_TRUE(v.Proc()->CanPasteFromClipboard(iecpFullImage, false));
}

TEST_F(LayerClip, APictureCountsAsALayerOnlyAboveTheBackground) {
  auto pic = Picture(4, 4, 3);
  ASSERT_TRUE(IECopyBitmapToClipboard(pic.get(), true, false, false, 0, 0, 0, 0, nullptr, 0, 0, 0));
  v.SetLayersCurrent(0);
  EXPECT_FALSE(v.Proc()->CanPasteFromClipboard(iecpLayer, false));
  v.SetLayersCurrent(1);
  EXPECT_TRUE(v.Proc()->CanPasteFromClipboard(iecpLayer, false));
  const int32_t index = v.Proc()->PasteFromClipboard_Layer();
  ASSERT_EQ(index, 2);
  EXPECT_EQ(v.GetLayer(2)->GetBitmap()->Width(), 4);
  EXPECT_EQ(v.GetLayer(2)->BorderWidth(), 0);
}

// An automatic paste is a paste of the whole image: with layers on the clipboard it takes their
// picture into the current image and adds no layer.
TEST_F(LayerClip, AutomaticPasteReplacesTheImageWithThePictureOfCopiedLayers) {
  v.SetLayersCurrent(1);
  ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpLayer));
  v.SetLayersCurrent(0);
  ASSERT_TRUE(v.Proc()->PasteFromClipboard(iecpAuto, true, true, true));
  EXPECT_EQ(v.LayersCount(), 2);
  EXPECT_EQ(v.LayersCurrent(), 0);
  EXPECT_EQ(v.GetLayer(0)->GetBitmap()->Width(), v.GetLayer(1)->GetBitmap()->Width());
  EXPECT_EQ(v.GetLayer(0)->GetBitmap()->Height(), v.GetLayer(1)->GetBitmap()->Height());
}

// A picture pasted as a new layer is one undo step: undo takes the layer away and leaves the
// picture below as it was, redo brings the layer back, and undo again takes it away again. The
// picture is the program's own copy of the image or a PNG from another program, with the
// background in memory and in a temporary file.
TEST_F(LayerClip, APictureAddedAsALayerIsUndoneAndRedoneAsOneStep) {
  auto other = Picture(24, 16, 9);
  TMemoryStream png;
  ASSERT_TRUE(other->Write(&png, iofPNG));
  const QByteArray pngBytes(static_cast<const char*>(png.Memory()), qsizetype(png.Size()));
  pixtest::TMinFileSizeScope minFileSize;
  for (const bool spilled : {false, true}) {
    for (const bool ownCopy : {true, false}) {
      SCOPED_TRACE(std::string(spilled ? "background in a file, " : "background in memory, ") +
                   (ownCopy ? "own copy" : "PNG of another program"));
      // Every bitmap made meanwhile (the layers, the undo states) goes to a file too.
      minFileSize.Set(spilled ? 0 : -1);
      TVevozAdView w;
      w.GetIEBitmap()->Assign(Picture(40, 30, 4).get());
      ASSERT_EQ(w.GetLayer(0)->GetBitmap()->Location(), spilled ? ieFile : ieMemory);
      w.Proc()->SetAutoUndo(true);
      w.Proc()->SetUndoLimit(20);
      const std::vector<uint8_t> background = pixtest::PixelBytes(*w.GetLayer(0)->GetBitmap());
      if (ownCopy) {
        ASSERT_TRUE(w.Proc()->CopyToClipboard(iecpAuto));
      } else {
        auto m = std::make_unique<QMimeData>();
        m->setData("image/png", pngBytes);
        QGuiApplication::clipboard()->setMimeData(m.release());
      }
      const std::vector<uint8_t> picture = ownCopy ? background : pixtest::PixelBytes(*other);
      auto expect = [&](int32_t Layers, const char* Step) {
        SCOPED_TRACE(Step);
        ASSERT_EQ(w.LayersCount(), Layers);
        EXPECT_EQ(pixtest::PixelBytes(*w.GetLayer(0)->GetBitmap()), background);
        if (Layers == 2) EXPECT_EQ(pixtest::PixelBytes(*w.GetLayer(1)->GetBitmap()), picture);
        TIEBitmap merged;
        w.LayersSaveMergedTo(&merged, false);
        if (Layers == 1) EXPECT_EQ(pixtest::PixelBytes(merged), background);
      };
      ASSERT_EQ(w.Proc()->PasteFromClipboard_Layer(), 1);
      expect(2, "pasted");
      EXPECT_EQ(w.Proc()->UndoCount(), 1);
      w.Proc()->Undo(true);
      expect(1, "undone");
      EXPECT_FALSE(w.Proc()->CanUndo());
      EXPECT_EQ(w.Proc()->GetRedoCaptions(0), "Paste");
      w.Proc()->Redo(true);
      expect(2, "redone");
      w.Proc()->Undo(true);
      expect(1, "undone again");
    }
  }
}

// A picture that does not decode adds no layer and no undo entry.
TEST_F(LayerClip, APictureThatDoesNotDecodeAddsNoLayer) {
  auto m = std::make_unique<QMimeData>();
  m->setData("image/png", QByteArray("\x89PNG not a picture"));
  QGuiApplication::clipboard()->setMimeData(m.release());
  v.SetLayersCurrent(1);
  const int32_t undos = v.Proc()->UndoCount();
  EXPECT_EQ(v.Proc()->PasteFromClipboard_Layer(), -1);
  EXPECT_EQ(v.LayersCount(), 2);
  EXPECT_EQ(v.Proc()->UndoCount(), undos);
}

} // namespace
