// Loading from addresses served on loopback: the single-image component, the multi-image component
// and a collection's image set from an address. The format comes from the content first, then the
// address's extension; every failure of the transfer is a failed load.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "components/vevozad_io.h"
#include "mio_support.h"
#include "support/loopback_servers.h"
#include "support/temp_files.h"

namespace miotest {
namespace {
using namespace pixtest;

const auto* const kURLTestCodecs = ::testing::AddGlobalTestEnvironment(new CodecsEnvironment);

TRGB ShadeAt(int32_t x, int32_t y) { return TRGB{uint8_t(x * 9), uint8_t(y * 13), uint8_t(x + y)}; }

class URLLoad : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fDir = std::make_unique<TTempDir>("pixmora-url-load");
    auto picture = Picture(23, 17, ShadeAt);
    auto io = TVevozAdIO::CreateFromBitmap(picture.get());
    // A PNG under a JPEG name, a PCX (read by the multi-image component from a file of its own)
    // and a TIFF of three pages.
    io->SaveToFile(fDir->File("png.png"), iofPNG);
    std::filesystem::rename(fDir->File("png.png"), fDir->File("png-named.jpg"));
    io->SaveToFile(fDir->File("page.pcx"), iofPCX);
    TIEMultiBitmap mb;
    for (int32_t i = 0; i < 3; ++i) mb.AppendImage(Solid(10 + i, 8, TRGB{uint8_t(50 * i), 9, 9}).get());
    TVevozAdMIO::CreateFromIEMBitmap(&mb)->SaveToFileTIFF(fDir->File("pages.tif"));
    fServers = std::make_unique<TLoopbackServers>(fDir->Path());
    fBase = fServers->Http();
  }
  static void TearDownTestSuite() {
    fServers.reset();
    fDir.reset();
  }

  static void ExpectPicture(TIEBitmap& b) {
    ASSERT_EQ(b.Width(), 23);
    ASSERT_EQ(b.Height(), 17);
    for (int32_t y = 0; y < 17; y += 4)
      for (int32_t x = 0; x < 23; x += 5) {
        const TRGB c = PixelAt(b, x, y).c, e = ShadeAt(x, y);
        EXPECT_TRUE(c.r == e.r && c.g == e.g && c.b == e.b) << x << "," << y;
      }
  }

  static std::unique_ptr<TTempDir> fDir;
  static std::unique_ptr<TLoopbackServers> fServers;
  static std::string fBase;
};
std::unique_ptr<TTempDir> URLLoad::fDir;
std::unique_ptr<TLoopbackServers> URLLoad::fServers;
std::string URLLoad::fBase;

} // namespace

TEST_F(URLLoad, SingleImageComponent) {
  ASSERT_FALSE(fBase.empty());
  struct TCase {
    std::string Path;
    int32_t FileType; // iofUnknown: the load fails
    const char* Why;
  } cases[] = {
      // The content says PNG, whatever the name and the content type say.
      {"/png-named.jpg", iofPNG, ""},
      {"/type/png-named.jpg?ct=text/html;%20charset=utf-8", iofPNG, ""},
      {"/nolength/page.pcx", iofPCX, ""},
      {"/status/404", iofUnknown, "answered 404"},
      {"/status/503", iofUnknown, "answered 503"},
      {"/short/png-named.jpg", iofUnknown, "remaining"},
  };
  for (const TCase& c : cases) {
    for (bool throughLoadFromFile : {false, true}) {
      TIEBitmap b;
      auto io = TVevozAdIO::CreateFromBitmap(&b);
      const std::string url = fBase + c.Path;
      const bool ok = throughLoadFromFile ? io->LoadFromFile(url, iofUnknown) : io->LoadFromURL(url);
      EXPECT_EQ(ok, c.FileType != iofUnknown) << url;
      EXPECT_EQ(io->Aborting(), !ok) << url;
      if (ok) {
        EXPECT_EQ(io->Params()->FileType(), c.FileType) << url;
        ExpectPicture(b);
      } else {
        EXPECT_NE(io->LastError().find(c.Why), std::string::npos) << url << ": " << io->LastError();
      }
    }
  }
}

TEST_F(URLLoad, ABodyBeyondTheLimitIsRefused) {
  const int64_t keep = GetGlobalSettings()->MaxDownloadSize();
  GetGlobalSettings()->SetMaxDownloadSize(100);
  TIEBitmap b;
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  EXPECT_FALSE(io->LoadFromURL(fBase + "/png-named.jpg"));
  EXPECT_NE(io->LastError().find("MaxDownloadSize"), std::string::npos) << io->LastError();
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  EXPECT_FALSE(mio->LoadFromURL(fBase + "/pages.tif"));
  EXPECT_TRUE(mio->Aborting());
  EXPECT_EQ(mb.Count(), 0);
  GetGlobalSettings()->SetMaxDownloadSize(keep);
}

TEST_F(URLLoad, MultiImageComponent) {
  ASSERT_FALSE(fBase.empty());
  struct TCase {
    std::string Path;
    int32_t Images; // 0: the load fails
  } cases[] = {
      {"/pages.tif", 3},
      // Read from a file of its own, named after the format found, not after the content type.
      {"/type/page.pcx?ct=text/html;%20charset=utf-8", 1},
      {"/png-named.jpg", 1},
      {"/status/500", 0},
      {"/short/pages.tif", 0},
  };
  for (const TCase& c : cases) {
    TIEMultiBitmap mb;
    auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
    int32_t last = -1;
    mio->OnProgress = [&](TObject*, int32_t per) { last = per; };
    const bool ok = mio->LoadFromFile(fBase + c.Path);
    EXPECT_EQ(ok, c.Images > 0) << c.Path << ": " << mio->LastError();
    EXPECT_EQ(mio->Aborting(), !ok) << c.Path;
    EXPECT_EQ(mb.Count(), c.Images) << c.Path;
    EXPECT_EQ(last, 100) << c.Path;
    if (c.Images == 1) {
      auto img = ImageOf(mb, 0);
      ExpectPicture(*img);
    }
  }
}

TEST_F(URLLoad, ACollectionImageFromAnAddress) {
  TIEMultiBitmap mb;
  mb.AppendImage(Solid(4, 4, TRGB{1, 2, 3}).get());
  EXPECT_TRUE(mb.SetImage(0, fBase + "/png-named.jpg", 0, iofUnknown));
  auto img = ImageOf(mb, 0);
  ExpectPicture(*img);
  EXPECT_FALSE(mb.SetImage(0, fBase + "/status/404", 0, iofUnknown));
}

} // namespace miotest
