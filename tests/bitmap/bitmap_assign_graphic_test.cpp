// Assigning the desktop's pictures to a bitmap: a TPicture's bitmap (its 32-bit fourth bytes as
// alpha) and a metafile drawn at its size.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/tmetafile.h"
#include "core/settings.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "support/gui_app.h"
#include "support/raised_message.h"
#include "support/wmf_records.h"

namespace {

class AssignGraphic : public pixtest::TGuiSuite<"bitmap_assign_graphic_test"> {
protected:
  void TearDown() override { IEGlobalSettings()->SetUseGDIPlus(true); }
};

TEST_F(AssignGraphic, APicturesBitmapIsCopiedWithItsAlpha) {
  struct TCase {
    TPixelFormat Format;
    bool Alpha;
  } cases[] = {{pf32bit, true}, {pf24bit, false}};
  for (const TCase& c : cases) {
    TPicture picture;
    TBitmap* tb = picture.Bitmap();
    tb->SetPixelFormat(c.Format);
    tb->SetSize(5, 3);
    const int32_t bpp = c.Format == pf32bit ? 4 : 3;
    for (int32_t y = 0; y < 3; ++y) {
      auto* row = static_cast<uint8_t*>(tb->ScanLine(y));
      for (int32_t x = 0; x < 5; ++x) {
        row[x * bpp] = uint8_t(10 * x);     // blue
        row[x * bpp + 1] = uint8_t(20 * y); // green
        row[x * bpp + 2] = 200;             // red
        if (bpp == 4) row[x * bpp + 3] = uint8_t(50 * x + y);
      }
    }
    TIEBitmap b(2, 2, ie8g);
    b.Assign(&picture);
    SCOPED_TRACE(int(c.Format));
    ASSERT_EQ(b.Width(), 5);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.PixelFormat(), ie24RGB);
    EXPECT_EQ(b.GetPixels_ie24RGB(3, 2), (TRGB{30, 40, 200}));
    ASSERT_EQ(b.HasAlphaChannel(), c.Alpha);
    if (c.Alpha) {
      EXPECT_EQ(b.GetAlpha(3, 2), 152);
      EXPECT_EQ(b.GetAlpha(0, 0), 0);
    }
    // The picture keeps its own bitmap as it was.
    EXPECT_EQ(tb->PixelFormat(), c.Format);
  }
}

TEST_F(AssignGraphic, AMetafileIsDrawnAtItsSizeOverWhite) {
  const std::vector<uint8_t> wmf = pixtest::RedRectangleWmf(true);
  TMetafile m;
  m.LoadFromBytes(wmf.data(), int64_t(wmf.size()));
  ASSERT_FALSE(m.Empty());
  TIEBitmap b;
  b.Assign(&m);
  ASSERT_EQ(b.Width(), m.Width());
  ASSERT_EQ(b.Height(), m.Height());
  EXPECT_EQ(b.PixelFormat(), ie24RGB);
  const int32_t w = m.Width(), h = m.Height();
  EXPECT_EQ(b.GetPixels_ie24RGB(w * 2 / 5, h * 2 / 5), (TRGB{0, 0, 255})); // inside the red rectangle
  EXPECT_EQ(b.GetPixels_ie24RGB(w / 20, h / 20), (TRGB{255, 255, 255}));
  EXPECT_EQ(b.GetPixels_ie24RGB(w - 2, h - 2), (TRGB{255, 255, 255}));

  // An empty metafile leaves an empty image; other objects are still refused.
  TMetafile empty;
  b.Assign(&empty);
  EXPECT_TRUE(b.IsEmpty());
  TObject other;
  EXPECT_EQ(pixtest::RaisedMessage([&] { b.Assign(&other); }), "Invalid Source");
}

} // namespace
