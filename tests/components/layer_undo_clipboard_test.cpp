// Layer undo entries and the layer clipboard of the processing component on a view.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <map>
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

// The pixels of every layer, bottom up.
std::vector<std::vector<uint8_t>> LayerPixels(TVevozAdView& V) {
  std::vector<std::vector<uint8_t>> all;
  for (int32_t i = 0; i < V.LayersCount(); ++i) all.push_back(pixtest::PixelBytes(*V.GetLayer(i)->GetBitmap()));
  return all;
}

// A full-layer entry keeps the pixels of its own layer: the current one when it was saved, or the
// one whose bitmap was handed in. Undone and redone while the other layer is current, it brings
// that layer back and forth, and the other layer stays as it is.
TEST_F(LayerUndo, AFullLayerEntryStepsItsOwnLayerWhicheverIsCurrent) {
  TVevozAdProc* p = v.Proc();
  p->SetUndoLimit(10);
  for (const bool handedIn : {false, true}) {
    SCOPED_TRACE(handedIn ? "the layer's bitmap handed in" : "the current layer");
    v.SetLayersCurrent(handedIn ? 0 : 1);
    const auto before = LayerPixels(v);
    p->SaveUndo("full", ieuFullLayer, true, 0, handedIn ? v.GetLayer(1)->GetBitmap() : nullptr);
    v.GetLayer(1)->GetBitmap()->Fill(double(TColor(0x336699)));
    v.ImageChange(iechgImage);
    const auto after = LayerPixels(v);
    ASSERT_NE(after, before);
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      v.SetLayersCurrent(0);
      p->Undo(true);
      EXPECT_EQ(LayerPixels(v), before);
      p->Redo(true);
      EXPECT_EQ(LayerPixels(v), after);
      v.SetLayersCurrent(1);
      p->Undo(true);
      EXPECT_EQ(LayerPixels(v), before);
      v.SetLayersCurrent(0);
      p->Redo(true);
      EXPECT_EQ(LayerPixels(v), after);
    }
    p->Undo(true);
    EXPECT_EQ(LayerPixels(v), before);
    p->ClearAllUndo();
    p->ClearAllRedo();
  }
}

// A layer taken away with no undo entry of its own (by code, without loAutoUndoChangesByCode):
// undo and redo of the edits made before bring back the pictures of the layers they were made on,
// wherever those layers are now; the edits of the layer that went are gone with it. Taken away
// with its entry, undo brings it back and then goes back through every edit. The layers are named
// by letter, bottom up.
class LayerUndoAfterRemoval : public ::testing::Test {
protected:
  void SetUp() override { fView.Proc()->SetAutoUndo(true); }
  // A background "0" and the layers "1", "2"... above it, each of its own size and picture.
  void MakeLayers(int32_t Count) {
    fView.GetIEBitmap()->Assign(Picture(40, 30, 0).get());
    fView.GetLayer(0)->SetName("0");
    for (int32_t i = 1; i < Count; ++i) {
      auto b = Picture(20 + i, 10 + i, 40 * i);
      fView.LayersAdd(b.get(), 2 * i, 3 * i, true);
      fView.GetLayer(i)->SetName(std::to_string(i));
    }
    ASSERT_EQ(fView.LayersCount(), Count);
    ASSERT_EQ(fView.Proc()->UndoCount(), 0);
  }
  // Every layer's name and pixels.
  std::map<std::string, std::vector<uint8_t>> Pixels() {
    std::map<std::string, std::vector<uint8_t>> all;
    for (int32_t i = 0; i < fView.LayersCount(); ++i)
      all[fView.GetLayer(i)->Name()] = pixtest::PixelBytes(*fView.GetLayer(i)->GetBitmap());
    return all;
  }
  int32_t IndexOf(const std::string& Name) {
    for (int32_t i = 0; i < fView.LayersCount(); ++i)
      if (fView.GetLayer(i)->Name() == Name) return i;
    return -1;
  }
  TIEImagingLibraryScope fScope;
  TVevozAdView fView;
};

TEST_F(LayerUndoAfterRemoval, EveryUndoAndRedoGoesToTheLayerItWasMadeOn) {
  struct TCase {
    const char* Name;
    int32_t Layers;
    std::vector<std::string> Edits;  // the layer of each edit, in order
    std::string Removed;
    bool RemovalUndone;  // taken away with its undo entry
  };
  const TCase cases[] = {
      {"three layers, the middle one goes", 3, {"2", "1", "2"}, "1", false},
      {"four layers, one below the edited ones goes", 4, {"2", "3", "2"}, "1", false},
      {"the background goes", 3, {"1", "2", "1", "0"}, "0", false},
      {"the top layer goes", 3, {"2", "1", "2"}, "2", false},
      {"the middle layer goes with its entry", 3, {"2", "1", "2"}, "1", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fView.LayersClear(true);
    fView.Proc()->ClearAllUndo();
    fView.Proc()->ClearAllRedo();
    fView.Proc()->SetUndoLimit(20);
    TIELayerOptions o = fView.LayerOptions();
    o.Exclude(loAutoUndoChangesByCode);
    fView.SetLayerOptions(o);
    ASSERT_NO_FATAL_FAILURE(MakeLayers(c.Layers));
    if (c.RemovalUndone) o.Include(loAutoUndoChangesByCode);
    fView.SetLayerOptions(o);
    const auto start = Pixels();
    // Each edit fills its layer with a colour of its own; each is an undo entry.
    struct TEdit {
      std::string Layer;
      std::vector<uint8_t> Before, After;
    };
    std::vector<TEdit> edits;
    for (size_t k = 0; k < c.Edits.size(); ++k) {
      fView.SetLayersCurrent(IndexOf(c.Edits[k]));
      TEdit e{c.Edits[k], Pixels()[c.Edits[k]], {}};
      fView.Proc()->Fill(TRGB{uint8_t(30 * k + 10), uint8_t(200 - 20 * k), uint8_t(7 * k)});
      e.After = Pixels()[c.Edits[k]];
      ASSERT_NE(e.After, e.Before);
      edits.push_back(e);
    }
    const auto edited = Pixels();
    fView.SetLayersCurrent(0);
    fView.LayersRemove(IndexOf(c.Removed));
    ASSERT_EQ(fView.LayersCount(), c.Layers - 1);
    TVevozAdProc* p = fView.Proc();

    if (c.RemovalUndone) {
      ASSERT_EQ(p->UndoCount(), int32_t(edits.size()) + 1);
      p->Undo(true);
      EXPECT_EQ(Pixels(), edited);
      for (size_t k = edits.size(); k-- > 0;) p->Undo(true);
      EXPECT_EQ(Pixels(), start);
      for (size_t k = 0; k <= edits.size(); ++k) p->Redo(true);
      EXPECT_EQ(fView.LayersCount(), c.Layers - 1);
      auto left = edited;
      left.erase(c.Removed);
      EXPECT_EQ(Pixels(), left);
      continue;
    }
    // The edits of the layers left, undone one by one and redone one by one.
    std::vector<TEdit> left;
    for (const TEdit& e : edits)
      if (e.Layer != c.Removed) left.push_back(e);
    auto expected = Pixels();
    ASSERT_EQ(expected.count(c.Removed), 0u);
    EXPECT_EQ(p->UndoCount(), int32_t(left.size()));
    for (size_t k = left.size(); k-- > 0;) {
      SCOPED_TRACE("undo of edit " + std::to_string(k) + " on layer " + left[k].Layer);
      p->Undo(true);
      expected[left[k].Layer] = left[k].Before;
      EXPECT_EQ(Pixels(), expected);
    }
    EXPECT_FALSE(p->CanUndo());
    for (const TEdit& e : left) {
      SCOPED_TRACE("redo of an edit on layer " + e.Layer);
      p->Redo(true);
      expected[e.Layer] = e.After;
      EXPECT_EQ(Pixels(), expected);
    }
  }
}

// Entries older than one that brings back the whole stack know the stack it brings back: the
// layer taken away afterwards comes back with it, and the oldest edit goes back to its layer.
TEST_F(LayerUndoAfterRemoval, AStackEntryBringsBackTheLayersTheOlderEntriesKnow) {
  fView.Proc()->SetUndoLimit(20);
  ASSERT_NO_FATAL_FAILURE(MakeLayers(3));
  const auto start = Pixels();
  TVevozAdProc* p = fView.Proc();
  fView.SetLayersCurrent(2);
  p->Fill(TRGB{200, 10, 10});
  const auto first = Pixels();
  p->SaveUndo("stack", ieuObjectsAndLayers, true, 0);
  fView.GetLayer(1)->SetName("1 renamed");
  fView.SetLayersCurrent(2);
  p->Fill(TRGB{10, 200, 10});
  fView.LayersRemove(1);
  ASSERT_EQ(fView.LayersCount(), 2);
  p->Undo(true);  // the second fill, on the layer now at index 1
  auto expected = first;
  expected.erase("1");
  EXPECT_EQ(Pixels(), expected);
  p->Undo(true);  // the stack: layer 1 is back
  EXPECT_EQ(Pixels(), first);
  p->Undo(true);  // the first fill
  EXPECT_EQ(Pixels(), start);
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
