// Scanning into a view: the view's OnAcquireBitmap reaches its I/O component, a page becomes the
// view's image with the scanner's resolution, and the modeless acquisition delivers page after
// page into the view until it is closed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "platform/gui/queued_call.h"
#include "support/sane_test_backend.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

const TIEScannerOptions kOptions = {{"resolution", "40"}, {"mode", "Color"}, {"test-picture", "Color pattern"}};

TEST(ViewAcquire, PagesBecomeTheViewsImage) {
  pixtest::TSaneTestBackend sane;
  auto v = viewtest::ShownView(200, 150);
  int pages = 0;
  bool keep = false; // the handler takes the page instead
  v->SetOnAcquireBitmap([&](TObject* Sender, TIEBitmap* Page, int32_t DpiX, int32_t DpiY, bool& Handled) {
    EXPECT_EQ(Sender, v->IO());
    EXPECT_EQ(Page->Width(), 125);
    EXPECT_EQ(DpiX, 40);
    EXPECT_EQ(DpiY, 40);
    Handled = keep;
    ++pages;
  });
  v->IO()->AcquireParams()->DeviceOptions = kOptions;
  ASSERT_TRUE(v->IO()->Acquire()) << v->IO()->LastError();
  EXPECT_EQ(pages, 1);
  EXPECT_EQ(v->IEBitmap()->Width(), 125);
  EXPECT_EQ(v->IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(v->IO()->Params()->DpiX(), 40);

  // Modeless: each page replaces the image until the session is closed; a page the handler
  // takes leaves the image alone.
  v->IEBitmap()->Allocate(5, 5, ie8g);
  keep = true;
  pages = 0;
  ASSERT_TRUE(v->IO()->AcquireOpen()) << v->IO()->LastError();
  for (int i = 0; i < 6000 && pages < 1; ++i) {
    IEProcessQueuedCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(pages, 1);
  EXPECT_EQ(v->IEBitmap()->Width(), 5);
  keep = false;
  for (int i = 0; i < 6000 && pages < 3; ++i) {
    IEProcessQueuedCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  v->IO()->AcquireClose();
  EXPECT_GE(pages, 3);
  EXPECT_EQ(v->IEBitmap()->Width(), 125);
  EXPECT_FALSE(v->IO()->AcquireIsOpen());

  // Without a view there is nothing to deliver to.
  TVevozAdIO alone;
  EXPECT_FALSE(alone.AcquireOpen());
}

} // namespace
