// The processing frame on an image view: operations act on the current layer's bitmap only, wait
// for an image loading on the view's worker, and the clipboard carries the image's resolution.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/codec_pixels.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/resolution.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "library/init.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/raised_message.h"
#include "view/vevozad_view.h"

namespace {

const std::string kFramePages = std::string(PIXMORA_TESTS_DIR) + "/data/samples/tiff/pillow/multipage-mmap.tiff";

class ProcViewFrame : public pixtest::TGuiSuite<"proc_view_frame_test"> {
protected:
  void SetUp() override {
    v.GetIEBitmap()->Allocate(20, 10, ie24RGB);
    v.GetIEBitmap()->Fill(double(TColor(0x404040)));
    v.Update();
    v.Proc()->SetAutoUndo(true);
    v.Proc()->SetUndoLimit(20);
  }
  TRGB Background(int32_t x, int32_t y) { return v.GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(x, y); }

  TIEImagingLibraryScope fScope;
  TVevozAdView v;
};

// With a layer that holds no pixels current, the working bitmap is the background's: every
// operation refuses it instead of changing the background behind the user's back.
TEST_F(ProcViewFrame, ALayerWithoutPixelsIsRefusedAndTheBackgroundStays) {
  struct TCase {
    const char* Name;
    std::function<void(TVevozAdProc&)> Run;
  } cases[] = {
      {"Negative", [](TVevozAdProc& p) { p.Negative(); }},
      {"Blur", [](TVevozAdProc& p) { p.Blur(2); }},
      {"Flip", [](TVevozAdProc& p) { p.Flip(fdHorizontal); }},
      {"ConvertToGray", [](TVevozAdProc& p) { p.ConvertToGray(); }},
      {"Resample", [](TVevozAdProc& p) { p.Resample(40, 20); }},
  };
  for (TIELayerKind kind : {ielkText, ielkShape, ielkLine}) {
    v.LayersAdd(kind, 2, 2, 10, 5);
    ASSERT_FALSE(v.IsIEBitmapValid(true));
    for (const TCase& c : cases) {
      const int32_t undo = v.Proc()->UndoCount();
      EXPECT_EQ(pixtest::RaisedMessage([&] { c.Run(*v.Proc()); }), "Active layer does not contain bitmap")
          << c.Name << " on kind " << int(kind);
      EXPECT_EQ(v.Proc()->UndoCount(), undo) << c.Name;
      EXPECT_EQ(v.GetLayer(0)->GetBitmap()->Width(), 20) << c.Name;
      EXPECT_EQ(v.GetLayer(0)->GetBitmap()->PixelFormat(), ie24RGB) << c.Name;
      EXPECT_EQ(Background(3, 3), (TRGB{0x40, 0x40, 0x40})) << c.Name;
    }
    v.LayersRemove(v.LayersCurrent());
  }
  // Back on an image layer the same operation works.
  v.SetLayersCurrent(0);
  v.Proc()->Negative();
  EXPECT_EQ(Background(3, 3), (TRGB{0xBF, 0xBF, 0xBF}));
}

// An image layer above the background is the one changed.
TEST_F(ProcViewFrame, AnImageLayerCurrentIsTheOneChanged) {
  TIEBitmap pic(6, 4, ie24RGB);
  pic.Fill(double(TColor(0x101010)));
  const int32_t idx = v.LayersAdd(&pic, 1, 1, true);
  v.Proc()->Negative();
  EXPECT_EQ(v.GetLayer(idx)->GetBitmap()->GetPixels_ie24RGB(2, 2), (TRGB{0xEF, 0xEF, 0xEF}));
  EXPECT_EQ(Background(2, 2), (TRGB{0x40, 0x40, 0x40}));
}

// The operation starts once the view's worker has put the whole picture in place.
TEST_F(ProcViewFrame, AnOperationWaitsForTheViewsAsynchronousLoad) {
  TIEBitmap expected;
  ASSERT_TRUE(expected.Read(kFramePages, nullptr, true));
  expected.Negative();
  v.SetAsyncLoading(true);
  ASSERT_TRUE(v.AsyncLoading());
  ASSERT_TRUE(v.IO()->LoadFromFile(kFramePages, true));
  v.Proc()->Negative();
  v.SetAsyncLoading(false);
  TIEBitmap* b = v.GetIEBitmap();
  ASSERT_EQ(b->Width(), expected.Width());
  ASSERT_EQ(b->Height(), expected.Height());
  ASSERT_EQ(b->PixelFormat(), expected.PixelFormat());
  EXPECT_EQ(pixtest::PixelBytes(*b), pixtest::PixelBytes(expected));
}

// The clipboard's DIB carries the resolution of the view's image, not the default one.
TEST_F(ProcViewFrame, AClipboardCopyKeepsTheImagesResolution) {
  ASSERT_NE(IEGlobalSettings()->DefaultDpiX(), 240);
  struct TCase {
    int32_t DpiX, DpiY;
  } cases[] = {{240, 240}, {240, 120}};
  for (const TCase& c : cases) {
    v.SetDPI(c.DpiX, c.DpiY);
    EXPECT_EQ(v.Proc()->GetDpiX(), c.DpiX);
    EXPECT_EQ(v.Proc()->GetDpiY(), c.DpiY);
    ASSERT_TRUE(v.Proc()->CopyToClipboard(iecpFullImage));
    std::vector<uint8_t> dib;
    ASSERT_TRUE(IEClipboardOpen());
    IEClipboardGetData(CF_DIB, dib);
    IEClipboardClose();
    ASSERT_GE(dib.size(), size_t(40));
    EXPECT_EQ(IEPixelsPerMetreToDpi(IEGetLE32(dib.data() + IEDIB_biXPelsPerMeter)), c.DpiX);
    EXPECT_EQ(IEPixelsPerMetreToDpi(IEGetLE32(dib.data() + IEDIB_biYPelsPerMeter)), c.DpiY);
  }
  // Without a view: the settings' default.
  TIEBitmap bare(4, 4, ie24RGB);
  auto p = TVevozAdProc::CreateFromBitmap(&bare);
  EXPECT_EQ(p->GetDpiX(), IEGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(p->GetDpiY(), IEGlobalSettings()->DefaultDpiY());
}

// The component's selection is the attached view's: whether there is one, and its box (right and
// bottom inclusive, as the view gives it).
TEST_F(ProcViewFrame, TheViewsSelectionIsTheComponentsSelection) {
  TVevozAdProc* p = v.Proc();
  EXPECT_FALSE(p->Selected());
  EXPECT_EQ(p->SelectedRect(), (TRect{0, 0, 20, 10}));
  v.SetSelectionBase(iesbBitmap);
  v.Select(4, 2, 12, 8);
  ASSERT_TRUE(v.Selected());
  EXPECT_TRUE(p->Selected());
  EXPECT_EQ(p->SelectedRect(), (TRect{v.SelX1(), v.SelY1(), v.SelX2(), v.SelY2()}));
  EXPECT_EQ(p->SelectedRect().Left, 4);
  EXPECT_EQ(p->SelectedRect().Top, 2);
  v.Deselect();
  EXPECT_FALSE(p->Selected());
  EXPECT_EQ(p->SelectedRect(), (TRect{0, 0, 20, 10}));
}

// The chroma-key guess measures the view's selection when there is one, else the whole image.
TEST_F(ProcViewFrame, AChromaKeyGuessSamplesTheViewsSelection) {
  const TRGB green{0, 200, 0}, red{30, 20, 220};
  TIEBitmap* image = v.GetIEBitmap();
  image->Allocate(60, 60, ie24RGB);
  image->Fill(double(TColor(0x00C800)));
  for (int32_t y = 30; y < 52; ++y)
    for (int32_t x = 30; x < 52; ++x) image->SetPixels_ie24RGB(x, y, red);
  v.Update();
  ASSERT_EQ(image->GetPixels_ie24RGB(0, 0), green);
  double tolerance = -1;
  EXPECT_EQ(v.Proc()->GuessChromaKeyColor(tolerance), green);
  v.SetSelectionBase(iesbBitmap);
  v.Select(32, 32, 50, 50);
  tolerance = -1;
  EXPECT_EQ(v.Proc()->GuessChromaKeyColor(tolerance), red);
  EXPECT_EQ(tolerance, 0.0);
}

// The task of the component's work is the view's task while it runs (the view reports it with
// its progress), and the view's is back to none after it.
TEST_F(ProcViewFrame, TheViewReportsTheTaskOfTheComponentsWork) {
  TVevozAdProc* p = v.Proc();
  std::vector<TIETask> seen;
  p->OnProgress = [&](TObject*, int32_t) { seen.push_back(v.ProgressTask()); };
  p->Negative();
  ASSERT_FALSE(seen.empty());
  for (TIETask t : seen) EXPECT_EQ(t, ietProcessing);
  EXPECT_EQ(v.ProgressTask(), ietUnknown);
  seen.clear();
  v.SetSelectionBase(iesbBitmap);
  v.Select(2, 2, 8, 8);
  p->GuessChromaKeyColor();
  ASSERT_FALSE(seen.empty());
  for (TIETask t : seen) EXPECT_EQ(t, ietAnalysis);
  EXPECT_EQ(v.ProgressTask(), ietUnknown);
  p->SetProgressTask(ietRotating);
  EXPECT_EQ(v.ProgressTask(), ietRotating);
  p->SetProgressTask(ietUnknown);
}

} // namespace
