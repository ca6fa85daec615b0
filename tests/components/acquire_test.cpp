// Acquisition from SANE's test scanner: pages equal to what scanimage reads from the same device
// with the same options, the single-image and collection components' Acquire, where pages land
// in a collection, and the modeless session page by page.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/acquire_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "support/sane_test_backend.h"
#include "support/tool_runner.h"

namespace {

using pixtest::TSaneTestBackend;

// A netpbm image as scanimage writes it: P4, P5 or P6, maxval 1, 255 or 65535.
struct TNetpbm {
  char Kind = 0;
  int32_t Width = 0, Height = 0, MaxVal = 1;
  std::string Px;
};

TNetpbm ParseNetpbm(const std::string& S) {
  TNetpbm r;
  size_t p = 2;
  auto number = [&] {
    while (p < S.size() && (std::isspace(uint8_t(S[p])) || S[p] == '#')) {
      if (S[p] == '#')
        while (p < S.size() && S[p] != '\n') ++p;
      else
        ++p;
    }
    int32_t v = 0;
    while (p < S.size() && std::isdigit(uint8_t(S[p]))) v = v * 10 + (S[p++] - '0');
    return v;
  };
  if (S.size() < 3 || S[0] != 'P') return r;
  r.Kind = S[1];
  r.Width = number();
  r.Height = number();
  if (r.Kind != '4') r.MaxVal = number();
  r.Px = S.substr(p + 1);
  return r;
}

const TIEScannerOptions kSmall = {{"resolution", "30"}, {"test-picture", "Color pattern"}};

TIEScannerOptions With(TIEScannerOptions Extra) {
  TIEScannerOptions o = kSmall;
  o.insert(o.end(), Extra.begin(), Extra.end());
  return o;
}

// The sample of pixel x, channel c of row y of the bitmap, as the reference writes it (8 bits,
// or the 16-bit word; line art 1 for black).
uint32_t Sample(TIEBitmap* B, int32_t x, int32_t y, int32_t c) {
  const auto* row = static_cast<const uint8_t*>(B->GetScanLine(y));
  switch (B->PixelFormat()) {
    case ie1g: return ((row[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
    case ie8g: return row[x];
    case ie16g: return reinterpret_cast<const uint16_t*>(row)[x];
    case ie24RGB: return row[x * 3 + 2 - c];
    case ie48RGB: return reinterpret_cast<const uint16_t*>(row)[x * 3 + c];
    default: return 0xFFFFFFFF;
  }
}

uint32_t RefSample(const TNetpbm& R, int32_t x, int32_t y, int32_t c, bool High) {
  if (R.Kind == '4') return (uint8_t(R.Px[size_t(y) * size_t((R.Width + 7) / 8) + size_t(x / 8)]) >> (7 - x % 8)) & 1;
  const int32_t ch = R.Kind == '6' ? 3 : 1;
  const size_t i = (size_t(y) * size_t(R.Width) + size_t(x)) * size_t(ch) + size_t(c);
  if (R.MaxVal == 255) return uint8_t(R.Px[i]);
  const uint32_t w = uint32_t(uint8_t(R.Px[2 * i])) << 8 | uint8_t(R.Px[2 * i + 1]);
  return High ? w >> 8 : w;
}

TEST(Acquire, PagesEqualScanimage) {
  ASSERT_TRUE(pixtest::ToolAvailable("scanimage", "sane-utils"));
  TSaneTestBackend sane;
  struct TCase {
    const char* Name;
    TIEScannerOptions Options;
    bool Native;
    TIEPixelFormat Format;
  } cases[] = {
      {"grey", With({{"mode", "Gray"}}), false, ie8g},
      {"colour", With({{"mode", "Color"}}), false, ie24RGB},
      {"line art", With({{"mode", "Gray"}, {"depth", "1"}}), false, ie1g},
      {"grey 16 native", With({{"mode", "Gray"}, {"depth", "16"}}), true, ie16g},
      {"colour 16", With({{"mode", "Color"}, {"depth", "16"}}), false, ie24RGB},
      {"colour 16 native", With({{"mode", "Color"}, {"depth", "16"}}), true, ie48RGB},
      {"three-pass colour", With({{"mode", "Color"}, {"three-pass", "yes"}}), false, ie24RGB},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> args = {"scanimage", "-d", "test:0", "--format=pnm"};
    for (const auto& [name, value] : c.Options) args.push_back("--" + name + "=" + value);
    const pixtest::TToolResult ref = pixtest::RunTool(args, {std::string(), 60000});
    ASSERT_TRUE(ref.Ok()) << ref.Describe();
    const TNetpbm r = ParseNetpbm(ref.Out);

    TIEScannerSession session("test:0", c.Options);
    TIEScannedPage page;
    ASSERT_TRUE(session.ScanPage(page));
    EXPECT_EQ(page.DpiX, 30);
    EXPECT_EQ(page.DpiY, 30);
    TIEBitmap b;
    IEScannedPageToBitmap(page, c.Native, &b);
    ASSERT_EQ(b.PixelFormat(), c.Format);
    ASSERT_EQ(b.Width(), r.Width);
    ASSERT_EQ(b.Height(), r.Height);
    const int32_t channels = r.Kind == '6' ? 3 : 1;
    for (int32_t y = 0; y < r.Height; ++y)
      for (int32_t x = 0; x < r.Width; ++x)
        for (int32_t ch = 0; ch < channels; ++ch)
          ASSERT_EQ(Sample(&b, x, y, ch), RefSample(r, x, y, ch, !c.Native)) << x << "," << y << " channel " << ch;
  }
}

// A device whose rows carry unused bytes after their pixels (scanimage copies them into its
// picture, so the reference is our own scan without them): the same picture, cut to its width.
TEST(Acquire, PaddedRowsAreCutToTheirPixels) {
  TSaneTestBackend sane;
  TIEScannedPage plain, padded;
  ASSERT_TRUE(TIEScannerSession("test:0", With({{"mode", "Color"}})).ScanPage(plain));
  ASSERT_TRUE(TIEScannerSession("test:0", With({{"mode", "Color"}, {"ppl-loss", "3"}})).ScanPage(padded));
  ASSERT_EQ(padded.Width, plain.Width - 3);
  ASSERT_EQ(padded.Height, plain.Height);
  EXPECT_EQ(padded.BytesPerLine, int64_t(padded.Width) * 3);
  for (int32_t y = 0; y < plain.Height; ++y)
    ASSERT_EQ(0, std::memcmp(&padded.Pixels[size_t(y * padded.BytesPerLine)], &plain.Pixels[size_t(y * plain.BytesPerLine)],
                             size_t(padded.BytesPerLine)))
        << "row " << y;
}

// A page whose bytes do not cover its rows, or whose kind has no bitmap, is refused before any
// row is read.
TEST(Acquire, PageWithoutItsBytesIsRefused) {
  TIEScannedPage page;
  page.Width = 4;
  page.Height = 3;
  page.Channels = 3;
  page.Depth = 8;
  page.BytesPerLine = 12;
  page.Pixels.assign(12 * 2 + 11, 0);
  TIEBitmap b;
  EXPECT_THROW(IEScannedPageToBitmap(page, false, &b), EIEException);
  page.Pixels.resize(12 * 3);
  page.BytesPerLine = 11;
  EXPECT_THROW(IEScannedPageToBitmap(page, false, &b), EIEException);
  page.BytesPerLine = 12;
  page.Channels = 2;
  EXPECT_THROW(IEScannedPageToBitmap(page, false, &b), EIEException);
  page.Channels = 3;
  IEScannedPageToBitmap(page, false, &b);
  EXPECT_EQ(b.Height(), 3);
}

TEST(Acquire, DevicesAndSources) {
  TSaneTestBackend sane;
  const std::vector<TIEScannerDevice> devices = IEScannerDevices();
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[0].Name, "test:0");

  TIEAcquireParams p;
  EXPECT_TRUE(p.SetSource(ieaSANE, "test:1"));
  EXPECT_EQ(p.SelectedSource().Location, "test:1");
  EXPECT_FALSE(p.SetSource(ieaSANE, "nothing:0"));
  EXPECT_EQ(p.SelectedSource().Location, "test:1");
  for (TIEAcquireApi api : {ieaTwain, ieaWIA, ieaDCIM}) EXPECT_FALSE(p.SetSource(api, "x")) << api;
  EXPECT_TRUE(TIEAcquireParams::Sources(TIEAcquireApis{ieaTwain, ieaWIA}).empty());

  // The chooser lists the devices; the one picked becomes the source, a cancel changes nothing.
  std::vector<std::string> shown;
  IESetDialogScript([&](TObject* d) {
    auto* list = dynamic_cast<TListChoiceDialog*>(d);
    if (!list) return false;
    shown = list->Items;
    list->ItemIndex = 0;
    return true;
  });
  EXPECT_TRUE(p.SelectSource());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[1].find("test:1"), std::string::npos);
  EXPECT_EQ(p.SelectedSource().Location, "test:0");
  IESetDialogScript([](TObject*) { return false; });
  p.SetSource(ieaSANE, "test:1");
  EXPECT_FALSE(p.SelectSource());
  EXPECT_EQ(p.SelectedSource().Location, "test:1");
  IESetDialogScript({});
}

TEST(Acquire, SingleImageComponent) {
  TSaneTestBackend sane;
  TVevozAdIO io;
  io.AcquireParams()->DeviceOptions = With({{"mode", "Color"}});
  std::vector<int> events;
  io.OnFinishWork = [&](TObject*) { events.push_back(1); };
  int32_t seenDpi = -1;
  io.OnAcquireBitmap = [&](TObject*, TIEBitmap* b, int32_t DpiX, int32_t, bool&) {
    seenDpi = DpiX;
    EXPECT_EQ(b, io.IEBitmap());
  };
  ASSERT_TRUE(io.Acquire()) << io.LastError();
  EXPECT_EQ(io.IEBitmap()->PixelFormat(), ie24RGB);
  EXPECT_EQ(io.IEBitmap()->Width(), 94);
  EXPECT_EQ(io.Params()->DpiX(), 30);
  EXPECT_EQ(seenDpi, 30);
  EXPECT_EQ(events.size(), 1u);

  // Failures come back as False with their reason, the image untouched.
  struct TCase {
    const char* Name;
    std::function<void(TVevozAdIO&)> Set;
    const char* Reason;
  } cases[] = {
      {"unknown option", [](TVevozAdIO& i) { i.AcquireParams()->DeviceOptions = {{"no-such-option", "1"}}; },
       "no option \"no-such-option\""},
      {"bad value", [](TVevozAdIO& i) { i.AcquireParams()->DeviceOptions = {{"resolution", "many"}}; },
       "is not a number"},
      {"read failure", [](TVevozAdIO& i) {
         i.AcquireParams()->DeviceOptions = With({{"read-return-value", "SANE_STATUS_IO_ERROR"}});
       }, "reading the page"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TVevozAdIO other;
    c.Set(other);
    EXPECT_FALSE(other.Acquire());
    EXPECT_TRUE(other.Aborting());
    EXPECT_FALSE(other.LastError().empty());
    EXPECT_NE(other.LastError().find(c.Reason), std::string::npos) << other.LastError();
    EXPECT_TRUE(other.IEBitmap()->IsEmpty());
  }
}

TEST(Acquire, NoScannerOnTheSystem) {
  TSaneTestBackend none("");
  TVevozAdIO io;
  EXPECT_FALSE(io.Acquire());
  EXPECT_NE(io.LastError().find("no scanner was found"), std::string::npos) << io.LastError();
  EXPECT_TRUE(IEScannerDevices().empty());
}

// A collection of Count 8-bit grey images, image i filled with i.
void Fill(TVevozAdMIO& Mio, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    TIEBitmap b;
    b.Allocate(4, 4, ie8g);
    b.Fill(i);
    Mio.IEMBitmap()->AppendImage(&b);
  }
}

TEST(Acquire, CollectionTakesTheFeedersPages) {
  TSaneTestBackend sane;
  TVevozAdMIO mio;
  Fill(mio, 2);
  mio.AcquireParams()->DeviceOptions = With({{"source", "Automatic Document Feeder"}});
  std::vector<int32_t> after;
  mio.OnAfterAcquireBitmap = [&](TObject*, int32_t i) { after.push_back(i); };
  ASSERT_TRUE(mio.Acquire(true)) << mio.LastError();
  // The test feeder holds ten pages; they follow the two images, in order.
  ASSERT_EQ(mio.IEMBitmap()->Count(), 12);
  ASSERT_EQ(after.size(), 10u);
  for (int32_t i = 0; i < 10; ++i) {
    EXPECT_EQ(after[size_t(i)], 2 + i);
    EXPECT_EQ(mio.IEMBitmap()->GetTIEBitmap(2 + i)->Width(), 94);
    mio.IEMBitmap()->ReleaseBitmap(2 + i, false);
    EXPECT_EQ(mio.GetParams(2 + i)->DpiX(), 30);
  }
  EXPECT_EQ(mio.TwainNextToInsert(), 12);

  // A flatbed gives one page.
  mio.AcquireParams()->DeviceOptions = kSmall;
  ASSERT_TRUE(mio.Acquire(false));
  EXPECT_EQ(mio.IEMBitmap()->Count(), 13);
}

TEST(Acquire, CollectionPlacesAndKeepsPages) {
  TSaneTestBackend sane;
  TIEBitmap page;
  page.Allocate(3, 2, ie24RGB);
  page.Fill(0x123456);

  // A handler that takes the page leaves the collection and the next place as they were.
  TVevozAdMIO handled;
  Fill(handled, 3);
  handled.OnAcquireBitmap = [](TObject*, TIEBitmap*, int32_t, int32_t, bool& Handled) { Handled = true; };
  TIOParams* p = nullptr;
  handled.DoAcquireBitmap(&page, p, 200, 200);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(handled.IEMBitmap()->Count(), 3);
  EXPECT_EQ(handled.TwainNextToInsert(), 0);

  // A resolution of 0 keeps the parameters' own; a given one replaces it.
  struct TCase {
    int32_t DpiX, DpiY;
    bool Given;
  } cases[] = {{0, 0, false}, {0, 300, false}, {300, 0, false}, {300, 150, true}};
  for (const TCase& c : cases) {
    TVevozAdMIO mio;
    TIOParams* q = nullptr;
    mio.DoAcquireBitmap(&page, q, c.DpiX, c.DpiY);
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(mio.IEMBitmap()->Count(), 1);
    EXPECT_EQ(q, mio.GetParams(0));
    TIOParams fresh;
    EXPECT_EQ(q->DpiX(), c.Given ? c.DpiX : fresh.DpiX()) << c.DpiX << " " << c.DpiY;
    EXPECT_EQ(q->DpiY(), c.Given ? c.DpiY : fresh.DpiY());
    EXPECT_EQ(mio.TwainNextToInsert(), 1);
  }
}

// Pumps the queued calls until Done or the time is up.
template <typename F> bool PumpUntil(F Done) {
  for (int i = 0; i < 6000 && !Done(); ++i) {
    IEProcessQueuedCalls();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return Done();
}

TEST(Acquire, ModelessPagesUntilClosed) {
  TSaneTestBackend sane;
  TVevozAdMIO mio;
  mio.AcquireParams()->DeviceOptions = kSmall;
  ASSERT_TRUE(mio.AcquireOpen()) << mio.LastError();
  EXPECT_FALSE(mio.AcquireOpen()); // one at a time
  EXPECT_TRUE(mio.Acquire(true));  // nothing more while it is open
  ASSERT_TRUE(PumpUntil([&] { return mio.IEMBitmap()->Count() >= 3; }));
  mio.AcquireClose();
  EXPECT_FALSE(mio.AcquireIsOpen());
  const int32_t count = mio.IEMBitmap()->Count();
  IEProcessQueuedCalls();
  EXPECT_EQ(mio.IEMBitmap()->Count(), count);
  EXPECT_EQ(IEQueuedCallCount(), 0);

  // A feeder ends the session itself once it is empty.
  TVevozAdMIO fed;
  fed.AcquireParams()->DeviceOptions = With({{"source", "Automatic Document Feeder"}});
  int closed = 0;
  fed.OnAcquireClose = [&](TObject*) { ++closed; };
  ASSERT_TRUE(fed.AcquireOpen()) << fed.LastError();
  ASSERT_TRUE(PumpUntil([&] { return closed > 0; }));
  EXPECT_EQ(fed.IEMBitmap()->Count(), 10);
  EXPECT_FALSE(fed.AcquireIsOpen());

  // A session that cannot open says why.
  TVevozAdMIO bad;
  bad.AcquireParams()->SetSource(ieaNone, "");
  bad.AcquireParams()->DeviceOptions = {{"no-such-option", "1"}};
  EXPECT_FALSE(bad.AcquireOpen());
  EXPECT_NE(bad.LastError().find("no-such-option"), std::string::npos);
}

}  // namespace
