// The view's I/O and processing components: loading into the current layer, editing it, undoing
// into the layer the change was made on, and following the view's current layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "library/init.h"
#include "core/settings.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/colors.h"
#include "platform/gui/queued_call.h"
#include "components/vevozad_proc.h"
#include "view/vevozad_view.h"
#include "support/gui_app.h"
#include "view_test_support.h"

namespace {

const std::string kPng = std::string(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn2c08.png";

std::unique_ptr<TVevozAdView> MakeView() {
  return viewtest::ShownView(200, 150);
}

TEST(ViewComponents, LoadingAFileFillsLayerZeroAndReportsTheChange) {
  TIEImagingLibraryScope library;  // the codecs plug in here
  auto v = MakeView();
  int changes = 0;
  v->OnImageChange = [&](TObject*) { ++changes; };
  ASSERT_TRUE(v->IO()->LoadFromFile(kPng));
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->Width(), 32);
  EXPECT_EQ(v->IEBitmap()->Height(), 32);
  EXPECT_GE(changes, 1);
  EXPECT_EQ(v->IO()->AttachedVevozAd(), v.get());
  // Loading made the view lay itself out for the new picture.
  EXPECT_EQ(v->MaxLayerWidth(), 32);
}

// Handlers set on the view before its components exist reach them when they are made; handlers
// set later reach the components that exist. Reading gives the view's own handler.
TEST(ViewComponents, TheViewsHandlersReachItsComponentsWhenMadeAndWhenChanged) {
  auto v = MakeView();
  v->IEBitmap()->Allocate(8, 8, ie24RGB);
  v->IEBitmap()->Fill(double(clWhite));
  std::vector<std::string> seen;
  v->SetOnProgress([&](TObject*, int32_t Percent) { seen.push_back("progress " + std::to_string(Percent)); });
  v->SetOnFinishWork([&](TObject*) { seen.push_back("finish"); });
  v->SetOnAcquireBitmap([&](TObject*, TIEBitmap*, int32_t, int32_t, bool&) { seen.push_back("acquire"); });
  v->SetOnPrintPage([&](TObject*, int32_t, bool, int32_t, int32_t, double, double, std::string&, TFont*) {
    seen.push_back("print");
  });
  v->SetOnSaveUndo([&](TObject*, TIEUndoSource) { seen.push_back("save undo"); });
  v->SetOnUndoRedo([&](TObject*, bool IsUndo, TIEUndoSource, TObject*, int32_t, bool&) {
    seen.push_back(IsUndo ? "undo" : "redo");
  });
  ASSERT_TRUE(v->OnSaveUndo() && v->OnUndoRedo() && v->OnPrintPage());

  // The processing component: an edit with its undo entry, then the undo.
  TVevozAdProc* proc = v->Proc();
  proc->SetAutoUndo(true);
  proc->Negative();
  auto has = [&](const std::string& What) { return std::find(seen.begin(), seen.end(), What) != seen.end(); };
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "save undo");
  EXPECT_TRUE(has("progress 100"));
  EXPECT_EQ(seen.back(), "finish");
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(0, 0).r, 0);
  proc->Undo();
  EXPECT_EQ(seen.back(), "undo");
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(0, 0).r, 255);

  // The I/O component's handlers are the view's.
  seen.clear();
  TVevozAdIO* io = v->IO();
  ASSERT_TRUE(io->OnProgress && io->OnFinishWork && io->OnAcquireBitmap && io->OnPrintPage);
  io->OnProgress(io, 50);
  io->OnFinishWork(io);
  bool handled = false;
  io->OnAcquireBitmap(io, v->IEBitmap(), 72, 72, handled);
  std::string heading;
  io->OnPrintPage(io, 0, false, 300, 300, 8, 11, heading, nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"progress 50", "finish", "acquire", "print"}));

  // Set again once the components exist.
  seen.clear();
  v->SetOnSaveUndo([&](TObject*, TIEUndoSource) { seen.push_back("second save undo"); });
  v->SetOnUndoRedo(nullptr);
  v->SetOnPrintPage(nullptr);
  proc->Negative();
  proc->Undo();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "second save undo");
  EXPECT_FALSE(has("save undo"));
  EXPECT_FALSE(has("undo"));  // the undo handler was taken away
  EXPECT_FALSE(io->OnPrintPage);
  EXPECT_FALSE(v->OnUndoRedo());
}

TEST(ViewComponents, LayerChangesByCodeSaveUndoWhenAsked) {
  auto v = MakeView();
  std::vector<TIEUndoSource> saved;
  v->Proc()->OnSaveUndo = [&](TObject*, TIEUndoSource s) { saved.push_back(s); };
  TIELayerOptions o = v->LayerOptions();
  o.Exclude(loAutoUndoChangesByCode);
  v->SetLayerOptions(o);
  v->Proc()->SetAutoUndo(true);
  v->LayersAdd(ielkImage, 0, 0, 4, 4);
  EXPECT_TRUE(saved.empty());
  o.Include(loAutoUndoChangesByCode);
  v->SetLayerOptions(o);
  v->LayersAdd(ielkImage, 0, 0, 4, 4);
  v->LayersArrange(2, 1, false);
  v->LayersRemove(1);
  EXPECT_EQ(saved, (std::vector<TIEUndoSource>(3, ieuObjectsAndLayers)));
  v->Proc()->SetAutoUndo(false);
  v->LayersRemove(1);
  EXPECT_EQ(saved.size(), 3u);
}

TEST(ViewComponents, ATranslucentPngZoomedOverTheChessboard) {
  TIEImagingLibraryScope library;
  auto v = MakeView();
  v->SetSize(300, 270);
  v->SetBackgroundStyle(iebsChessboard);
  ASSERT_TRUE(v->IO()->LoadFromFile(std::string(PIXMORA_TESTS_DIR) + "/data/samples/png/pngsuite/basn6a08.png"));
  TIEBitmap* png = v->GetLayer(0)->GetBitmap();
  ASSERT_TRUE(png->HasAlphaChannel());
  v->SetZoom(800);
  v->Repaint();
  ASSERT_EQ(v->RW(), 256);
  // Cells of 16 pixels from the client's corner, the first in the second colour (white beside
  // the button face); each 8 x 8 block is one picture pixel over them.
  const TColor face = ColorToRGB(clBtnFace);
  int bad = 0;
  for (int32_t y = 0; y < 270; ++y)
    for (int32_t x = 0; x < 300; ++x) {
      const bool white = ((x / 16 + y / 16) & 1) == 0;
      const int cell[3] = {white ? 255 : int((face >> 16) & 255), white ? 255 : int((face >> 8) & 255),
                           white ? 255 : int(face & 255)};
      const TRGB got = v->BackBuffer()->GetPixels_ie24RGB(x, y);
      const int have[3] = {got.b, got.g, got.r};
      int want[3] = {cell[0], cell[1], cell[2]};
      if (x < 256 && y < 256) {
        const TRGB p = png->GetPixels_ie24RGB(x / 8, y / 8);
        const int a = png->GetAlpha(x / 8, y / 8), src[3] = {p.b, p.g, p.r};
        for (int c = 0; c < 3; ++c) want[c] = (src[c] * a + cell[c] * (255 - a)) / 255;
      }
      for (int c = 0; c < 3; ++c)
        if (std::abs(have[c] - want[c]) > 1 && bad++ < 5) ADD_FAILURE() << x << "," << y << " channel " << c;
    }
  EXPECT_EQ(bad, 0);
}

TEST(ViewComponents, ProcessingActsOnTheCurrentLayerAndUndoGoesBackIntoIt) {
  auto v = MakeView();
  v->GetIEBitmap()->Allocate(8, 8, ie24RGB);
  v->GetIEBitmap()->Fill(double(clBlack));
  TIEBitmap pic(6, 6, ie24RGB);
  pic.Fill(double(clWhite));
  const int32_t idx = v->LayersAdd(&pic, 0, 0, true);
  TVevozAdProc* proc = v->Proc();
  ASSERT_EQ(proc->IEBitmap(), v->GetLayer(idx)->GetBitmap());  // follows the current layer
  proc->SetAutoUndo(true);
  proc->Negative();
  EXPECT_EQ(v->GetLayer(idx)->GetBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{0, 0, 0}));
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{0, 0, 0}));
  v->SetLayersCurrent(0);
  EXPECT_EQ(proc->IEBitmap(), v->GetLayer(0)->GetBitmap());
  proc->Undo();  // restores the layer the change was made on, not the current one
  EXPECT_EQ(v->GetLayer(idx)->GetBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{255, 255, 255}));
  EXPECT_EQ(v->GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{0, 0, 0}));
}

TEST(ViewComponents, UndoOfARemovedLayerGoesIntoTheTopLayer) {
  auto v = MakeView();
  v->GetIEBitmap()->Allocate(4, 4, ie24RGB);
  TIEBitmap pic(4, 4, ie24RGB);
  pic.Fill(double(clRed));
  v->LayersAdd(&pic, 0, 0, true);
  const int32_t top = v->LayersAdd(&pic, 0, 0, true);
  TVevozAdProc* proc = v->Proc();
  proc->SetAutoUndo(true);
  proc->Negative();
  v->LayersRemove(top);
  ASSERT_EQ(v->LayersCount(), 2);
  proc->Undo();  // the entry names layer 2, which is gone: layer 1 takes it, nothing is written past the end
  EXPECT_EQ(v->GetLayer(1)->GetBitmap()->GetPixels_ie24RGB(0, 0), (TRGB{0, 0, 255}));
}

TEST(ViewComponents, DetachingTheBitmapKeepsFollowingTheView) {
  auto v = MakeView();
  TVevozAdProc proc;
  proc.SetAttachedVevozAd(v.get());
  proc.SetAttachedIEBitmap(nullptr);  // ignored while a view is attached
  TIEBitmap pic(3, 3, ie24RGB);
  v->LayersAdd(&pic, 0, 0, true);
  EXPECT_EQ(proc.IEBitmap(), v->IEBitmap());
  v->SetBackground(clRed);
  EXPECT_EQ(proc.Background(), clRed);
  v.reset();  // the component lets go of a view that goes
  EXPECT_EQ(proc.AttachedVevozAd(), nullptr);
  EXPECT_NE(proc.IEBitmap(), nullptr);
}

TEST(ViewComponents, ClearingModifiedTouchesTheViewOnlyWithOneLayerOrWhenForced) {
  auto v = MakeView();
  v->SetModified(true);
  v->IO()->ClearModified(false);
  EXPECT_FALSE(v->Modified());
  TIEBitmap pic(3, 3, ie24RGB);
  v->LayersAdd(&pic, 0, 0, true);
  v->SetModified(true);
  v->IO()->ClearModified(false);
  EXPECT_TRUE(v->Modified());
  v->IO()->ClearModified(true);
  EXPECT_FALSE(v->Modified());
}

class ViewClipboard : public pixtest::TGuiSuite<"view_clipboard_test"> {};

TEST_F(ViewClipboard, PointPasteTakesClientCoordinatesWhenTheViewSelectsInThem) {
  TIEImagingLibraryScope library;
  const TIEClipboardCopyFormats saved = IEGlobalSettings()->ClipboardCopyFormats();
  IEGlobalSettings()->SetClipboardCopyFormats(TIEClipboardCopyFormats{iefVevozAd});
  TIEBitmap dot(2, 2, ie24RGB);
  dot.Fill(double(clWhite));
  ASSERT_TRUE(dot.CopyToClipboard(true, false));
  IEGlobalSettings()->SetClipboardCopyFormats(saved);
  auto v = MakeView();
  v->SetBorderStyle(bsNone);
  v->GetIEBitmap()->Allocate(20, 20, ie24RGB);
  v->GetIEBitmap()->Fill(double(clBlack));
  v->Update();
  v->SetZoom(200);
  const int32_t cx = v->XBmp2Scr(5), cy = v->YBmp2Scr(7);
  ASSERT_TRUE(v->Proc()->PointPasteFromClip(cx, cy));
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(5, 7), (TRGB{255, 255, 255}));
  v->SetSelectionBase(iesbBitmap);
  ASSERT_TRUE(v->Proc()->PointPasteFromClip(2, 3));
  EXPECT_EQ(v->IEBitmap()->GetPixels_ie24RGB(2, 3), (TRGB{255, 255, 255}));
}

}  // namespace
