// One image of the thumbnail view to and from outside: the full picture written to a file or a
// stream while the view keeps thumbnails, and an image replaced from an address served on the
// loopback by Python's http.server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "io/file_formats.h"
#include "mview_test_support.h"
#include "platform/rtl/streams.h"
#include "support/background_process.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

// "http://127.0.0.1:<port>" of python3 -m http.server serving Folder; empty when it did not start.
std::string ServeFolder(std::unique_ptr<pixtest::TBackgroundProcess>& Server, const std::string& Folder) {
  Server = std::make_unique<pixtest::TBackgroundProcess>(
      std::vector<std::string>{"python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", Folder},
      "Serving HTTP");
  if (!Server->Started()) {
    ADD_FAILURE() << Server->Error();
    return {};
  }
  const std::string& line = Server->ReadyLine();
  const size_t at = line.find(" port ");
  if (at == std::string::npos) return {};
  return "http://127.0.0.1:" + std::to_string(std::atoi(line.c_str() + at + 6));
}

}  // namespace

TEST(MViewImageFile, GetImageToFileAndStreamWriteTheFullPicture) {
  pixtest::UseCodecs();
  pixtest::TTempDir dir;
  const TColor colour = pixtest::PictureColour(4);
  const std::string big = pixtest::SaveSolidPicture(dir, "big.png", colour, 300, 200);
  TVevozAdMView v;
  v.SetStoreType(ietThumb);
  v.SetThumbWidth(60);
  v.SetThumbHeight(40);
  pixtest::AddEntries(v, {big});
  ASSERT_TRUE(v.ObtainImageNow(0, false, false));
  ASSERT_LT(v.GetImageWidth(0), 300) << "the view keeps a thumbnail";

  const std::string out = dir.File("out.bmp");
  v.GetImageToFile(0, out);
  TIEBitmap back;
  auto io = TVevozAdIO::CreateFromBitmap(&back);
  ASSERT_TRUE(io->LoadFromFile(out, iofUnknown)) << io->LastError();
  EXPECT_EQ(back.Width(), 300);
  EXPECT_EQ(back.Height(), 200);
  const TRGB p = back.GetPixels_ie24RGB(150, 100);
  EXPECT_TRUE(pixtest::NearColour(TColor(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16), colour, 0));

  TMemoryStream s;
  v.GetImageToStream(0, &s, iofPNG);
  s.SetPosition(0);
  TIEBitmap fromStream;
  auto io2 = TVevozAdIO::CreateFromBitmap(&fromStream);
  ASSERT_TRUE(io2->LoadFromStream(&s, iofUnknown)) << io2->LastError();
  EXPECT_EQ(fromStream.Width(), 300);
  EXPECT_EQ(fromStream.Height(), 200);

  EXPECT_ANY_THROW(v.GetImageToFile(1, dir.File("none.bmp")));
}

TEST(MViewImageFile, SetImageFromFileReadsAnAddress) {
  pixtest::UseCodecs();
  pixtest::TTempDir served, work;
  const TColor colour = pixtest::PictureColour(7);
  pixtest::SaveSolidPicture(served, "web.png", colour, 33, 22);
  std::unique_ptr<pixtest::TBackgroundProcess> server;
  const std::string base = ServeFolder(server, served.Path());
  ASSERT_FALSE(base.empty());

  TVevozAdMView v;
  TIEBitmap blank(4, 4, TColor(0), 255);
  v.AppendImage(&blank);
  ASSERT_TRUE(v.SetImageFromFile(0, base + "/web.png", 0, 0));
  EXPECT_EQ(v.GetImageWidth(0), 33);
  EXPECT_EQ(v.GetImageHeight(0), 22);
  TIEBitmap b;
  v.CopyToIEBitmap(0, &b, false);
  const TRGB p = b.GetPixels_ie24RGB(5, 5);
  EXPECT_TRUE(pixtest::NearColour(TColor(uint32_t(p.r) | uint32_t(p.g) << 8 | uint32_t(p.b) << 16), colour, 0));

  // A missing resource and an index outside the list: False, nothing changes.
  EXPECT_FALSE(v.SetImageFromFile(0, base + "/missing.png", 0, 0));
  EXPECT_EQ(v.GetImageWidth(0), 33);
  EXPECT_FALSE(v.SetImageFromFile(3, base + "/web.png", 0, 0));
  EXPECT_EQ(v.ImageCount(), 1);

  // An entry named by the address loads from it too.
  const int32_t idx = pixtest::AddEntry(v, base + "/web.png");
  ASSERT_TRUE(v.ObtainImageNow(idx, false, false));
  EXPECT_EQ(v.GetImageWidth(idx), 33);

  // ... on the loader's threads as well.
  TVevozAdMView shown;
  pixtest::PrepareShown(shown, 200, 100, 60, 40);
  shown.SetThreadPoolSize(2);
  const int32_t far = pixtest::AddFileEntry(shown, base + "/web.png");
  ASSERT_TRUE(shown.RequestImage(far, 0));
  pixtest::WaitForLoads(shown);
  EXPECT_NE(shown.IEMBitmap()->GetImageInfo(far)->image, nullptr);
  EXPECT_EQ(shown.GetImageWidth(far), 33);
}
