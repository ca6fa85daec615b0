// Whether the view holds an edit to save: every change of the image marks it, whoever made it; a
// load (on this thread, on the worker, of a layered file) and the frames of a playing file do not.
// Also the placement and lock counts by name, the selected rectangle in client coordinates, and
// the shared layer bitmap that goes with the view.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/layer_stream.h"
#include "layers/layer.h"
#include "library/init.h"
#include "library/services_testing.h"
#include "components/io_previews_dialog.h"
#include "platform/rtl/streams.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/timer.h"
#include "support/temp_files.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

// Four 2x2 frames with delays of their own.
const std::string kFramedGif =
    std::string(PIXMORA_TESTS_DIR) + "/data/samples/gif/pygif-suite/animation-speed.gif";
// Three pages: 10x10, 10x10, 20x20.
const std::string kPagedTiff =
    std::string(PIXMORA_TESTS_DIR) + "/data/samples/tiff/pillow/multipage-mmap.tiff";

// A picture with a line, a text and a shape above it, saved as a layered file.
void SaveLayeredFile(const std::string& Name) {
  auto v = viewtest::ShownView(120, 100);
  v->IEBitmap()->Allocate(60, 40, ie24RGB);
  v->IEBitmap()->Fill(double(clGreen));
  v->LayersAdd(TPoint{2, 3}, TPoint{40, 30}, clRed, 2);
  v->LayersAdd(std::string("Text"), 12, clBlue, std::string("Arial"), TFontStyles{});
  v->LayersAdd(iesEllipse, 5, 5, 20, 10);
  v->LayersSaveToFile(Name, IELayersRawPixels);
}

TEST(ViewModified, LoadsAndPlayedFramesLeaveNothingToSave) {
  TIEImagingLibraryScope library;
  pixtest::TTempDir dir;
  const std::string layered = dir.File("three.pxl");
  SaveLayeredFile(layered);
  struct Case {
    const char* what;
    std::function<void(TVevozAdView&)> load;
  } cases[] = {
      {"a file", [](TVevozAdView& v) { ASSERT_TRUE(v.IO()->LoadFromFile(kPagedTiff)); }},
      {"a file on the worker",
       [](TVevozAdView& v) {
         v.SetAsyncLoading(true);
         ASSERT_TRUE(v.IO()->LoadFromFile(kPagedTiff, true));
         v.WaitForImageReady();
         IEProcessQueuedCalls();
       }},
      {"a layered file",
       [&](TVevozAdView& v) {
         ASSERT_TRUE(v.IO()->LoadFromFile(layered));
         ASSERT_EQ(v.LayersCount(), 4);
       }},
      {"the frames of a playing file",
       [](TVevozAdView& v) {
         ASSERT_TRUE(v.IO()->LoadFromFile(kFramedGif));
         v.SetPlaying(true);
         IEAdvanceTimerClock(250 + 500 + 1000);
         ASSERT_EQ(v.IO()->Params()->ImageIndex(), 3);
         v.SetPlaying(false);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = viewtest::ShownView(120, 100);
    v->SetHasParent(true);
    c.load(*v);
    // The view shows what it loaded, more than once.
    v->Update();
    v->Repaint();
    v->Update();
    v->Repaint();
    EXPECT_FALSE(v->Modified());
  }
}

// A picture read into the bitmap a view shows by the bitmap's own Read (from a file, a stream, memory),
// and the save options dialog, answered either way, leave nothing to save; an edit made before
// stays to save.
TEST(ViewModified, ReadsIntoTheBitmapAndTheSaveOptionsLeaveNothingToSave) {
  TIEImagingLibraryScope library;
  pixtest::TTempDir dir;
  const std::string png = dir.File("a.png");
  {
    TIEBitmap b(12, 8, ie24RGB);
    b.Fill(double(clRed));
    ASSERT_TRUE(b.Write(png));
  }
  TMemoryStream bytes;
  bytes.LoadFromFile(png);
  struct Case {
    const char* what;
    std::function<void(TVevozAdView&)> act;
  } cases[] = {
      {"a file read into the bitmap", [&](TVevozAdView& v) { ASSERT_TRUE(v.IEBitmap()->Read(png)); }},
      {"a stream read into the bitmap",
       [&](TVevozAdView& v) {
         bytes.SetPosition(0);
         ASSERT_TRUE(v.IEBitmap()->Read(&bytes, iofUnknown));
       }},
      {"memory read into the bitmap",
       [&](TVevozAdView& v) { ASSERT_TRUE(v.IEBitmap()->Read(bytes.Memory(), bytes.Size(), iofUnknown)); }},
      {"the save options accepted", [](TVevozAdView& v) { v.IO()->DoPreviews(TPreviewParams{ppJPEG}); }},
      {"the save options cancelled", [](TVevozAdView& v) { v.IO()->DoPreviews(TPreviewParams{ppJPEG}); }},
  };
  for (const bool edited : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (edited ? " after an edit" : ""));
      const bool accept = std::string(c.what) != "the save options cancelled";
      TIEScopedServices dialog([&](TIEServices& S) {
        S.Components.IOPreviewsDialog = [&](TIEIOPreviewsCall&) { return accept ? iepOK : iepCancelled; };
      });
      // The program's own bitmap, shown by the view: its owner.
      TIEBitmap shown;
      auto v = viewtest::ShownView(120, 100);
      v->SetHasParent(true);
      v->SetExternalBitmap(&shown);
      ASSERT_EQ(shown.IE_Owner(), v.get());
      ASSERT_TRUE(v->IO()->LoadFromFile(png));
      ASSERT_FALSE(v->Modified());
      if (edited) v->Proc()->Negative();
      c.act(*v);
      EXPECT_EQ(v->IEBitmap()->Width(), 12);
      EXPECT_EQ(v->Modified(), edited);
    }
  }
}

// The view holds an image of its own once its picture changed, whatever changed it, except while
// only its own settings are shown.
TEST(ViewContent, AnyChangeGivesABlankViewAnImageOfItsOwn) {
  for (const int32_t source : {int32_t(iechgRead), int32_t(iechgProcessing), int32_t(iechgImage), int32_t(iechgLayers)}) {
    SCOPED_TRACE(source);
    auto v = viewtest::ShownView(120, 100);
    v->IEBitmap()->Allocate(60, 40, ie24RGB);
    v->Blank();
    ASSERT_FALSE(v->ImageHasContent());
    v->SetBackground(clGreen);
    v->ImageChange(source);
    EXPECT_FALSE(v->ImageHasContent());  // the view's settings shown
    v->Update();
    v->ImageChange(source);
    EXPECT_TRUE(v->ImageHasContent());
  }
}

TEST(ViewModified, EveryChangeOfTheImageMarksTheView) {
  // Changes that leave the working bitmap's own flag alone: only the view can tell of them.
  struct Case {
    const char* what;
    std::function<void(TVevozAdView&)> change;
  } cases[] = {
      {"a layer moved by code",
       [](TVevozAdView& v) {
         v.GetLayer(1)->SetPosX(7);
         v.Update();
       }},
      {"layers arranged and told of", [](TVevozAdView& v) { v.LayersArrangeEx(1, 2, false, true, false); }},
      {"a layer removed", [](TVevozAdView& v) { v.LayersRemove(2); }},
      {"a layer property set by name",
       [](TVevozAdView& v) { v.LayersSetProperties(1, "IELP_Visible", false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto v = viewtest::ShownView(120, 100);
    v->IEBitmap()->Allocate(60, 40, ie24RGB);
    v->LayersAdd(iesRectangle, 2, 2, 10, 10);
    v->LayersAdd(iesEllipse, 20, 5, 10, 10);
    v->SetLayersCurrent(0);
    v->Update();
    v->SetModified(false);
    ASSERT_FALSE(v->Modified());
    int notices = 0;
    v->OnImageChangeEx = [&](TObject*, int32_t) { ++notices; };
    c.change(*v);
    EXPECT_GT(notices, 0);
    EXPECT_TRUE(v->Modified());
    v->SetModified(false);
    EXPECT_FALSE(v->Modified());
  }
}

TEST(ViewPlacement, OffsetsExtentsAndLockCountsUnderTheirNames) {
  auto v = viewtest::ShownView(300, 200, false);
  v->IEBitmap()->Allocate(100, 50, ie24RGB);
  v->SetCenter(true);
  v->SetZoom(150);
  v->Update();
  // Centred: the image's 150 x 75 screen pixels in the middle of the room for it.
  EXPECT_EQ(v->ExtentX(), 150);
  EXPECT_EQ(v->ExtentY(), 75);
  EXPECT_EQ(v->OffsetX(), (v->GetExtentX() - 150) / 2);
  EXPECT_EQ(v->OffsetY(), (v->GetExtentY() - 75) / 2);
  EXPECT_EQ(v->GetExtentX(), 300);
  v->LockPaint();
  v->LockUpdate();
  v->LockUpdate();
  EXPECT_EQ(v->LockPaintCount(), 1);
  EXPECT_EQ(v->LockUpdateCount(), 2);
  v->UnlockUpdate();
  v->UnlockUpdate();
  v->UnlockPaint();
  EXPECT_EQ(v->LockPaintCount(), 0);
  EXPECT_EQ(v->LockUpdateCount(), 0);
}

TEST(ViewPlacement, TheSelectedRectangleIsGivenInClientCoordinates) {
  for (TIESelectionBase base : {iesbClientArea, iesbBitmap}) {
    SCOPED_TRACE(int(base));
    auto v = viewtest::ShownView(300, 200, false);
    v->IEBitmap()->Allocate(100, 60, ie24RGB);
    v->SetZoom(200);
    v->SetViewXY(20, 10);
    v->Update();
    v->SetSelectionBase(base);
    // Bitmap (15, 10) to (35, 25) under the client rectangle.
    const int32_t x = v->XBmp2Scr(15), y = v->YBmp2Scr(10);
    v->SetSelectedRect(TIERectangle{x, y, 40, 30});
    ASSERT_TRUE(v->Selected());
    EXPECT_EQ(v->SelX1(), 15);
    EXPECT_EQ(v->SelY1(), 10);
    EXPECT_EQ(v->SelX2(), 35);
    EXPECT_EQ(v->SelY2(), 25);
    EXPECT_EQ(v->SelectionBase(), base);
  }
}

TEST(ViewLifetime, TheSharedLayerBitmapGoesWithTheView) {
  {
    auto v = viewtest::ShownView(400, 300, false);
    v->IEBitmap()->Allocate(300, 200, ie24RGB);
    v->LayersAdd(iesEllipse, 0, 0, 280, 180);
    v->LayersDeselectAll(false);
    v->Update();
    v->Repaint();
    ASSERT_GE(IESharedLayerBitmap()->Width(), 280);
  }
  EXPECT_EQ(IESharedLayerBitmap()->Width(), 0);
}

} // namespace
