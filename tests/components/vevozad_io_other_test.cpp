// TVevozAdIO's icon saving (checked with icotool), images from program resources, replacing a
// TIFF page and the print log.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "support/pe_builder.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"

namespace {

class VevozAdIOOther : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTemp.Ok());
    fTemp.UseAsConfigHome();
    pixtest::UseCodecs();
    fIO.SetIEBitmap(&fBitmap);
  }
  // A bitmap of the format whose rows differ.
  void Fill(int32_t W, int32_t H, TIEPixelFormat Format) {
    fBitmap.Allocate(W, H, Format);
    for (int32_t y = 0; y < H; ++y) {
      auto* row = static_cast<uint8_t*>(fBitmap.GetScanLine(y));
      for (int64_t i = 0; i < fBitmap.RowLen(); ++i) row[i] = uint8_t(i * 5 + y * 17);
    }
  }
  pixtest::TTempDir fTemp{"pixmora-io-other"};
  TIEBitmap fBitmap;
  TVevozAdIO fIO;
};

TEST_F(VevozAdIOOther, IconSizesListedOrTheBitmapsOwn) {
  ASSERT_TRUE(pixtest::ToolAvailable("icotool", "icoutils"));
  const struct {
    const char* Name;
    std::vector<TSize> Sizes;
    std::string Listing;
  } cases[] = {
      {"none", {}, "--icon --index=1 --width=20 --height=10 --bit-depth=24 --palette-size=0\n"},
      {"two", {{32, 32}, {16, 16}},
       "--icon --index=1 --width=32 --height=32 --bit-depth=24 --palette-size=0\n"
       "--icon --index=2 --width=16 --height=16 --bit-depth=24 --palette-size=0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Fill(20, 10, ie8g);
    TIOICOSizes sizes{};
    TIOICOBitCount bits = fIO.Params()->ICO_BitCount();
    for (size_t i = 0; i < c.Sizes.size(); ++i) sizes[i] = c.Sizes[i], bits[i] = 24;
    fIO.Params()->SetICO_Sizes(sizes);
    fIO.Params()->SetICO_BitCount(bits);
    const std::string file = fTemp.File(std::string(c.Name) + ".ico");
    fIO.SaveToFile(file);
    ASSERT_FALSE(fIO.Aborting()) << fIO.LastError();
    const auto listing = pixtest::RunTool({"icotool", "-l", file});
    ASSERT_TRUE(pixtest::Succeeded(listing));
    EXPECT_EQ(listing.Out, c.Listing);
    EXPECT_EQ(fBitmap.PixelFormat(), ie8g); // written from a 24-bit copy
    if (c.Sizes.empty()) {
      EXPECT_EQ(fIO.Params()->ICO_Sizes()[0], (TSize{20, 10}));
    }
  }
}

TEST_F(VevozAdIOOther, ResourceOfAProgramFileLoads) {
  Fill(7, 5, ie24RGB);
  TMemoryStream png;
  fIO.SaveToStream(&png, iofPNG);
  const auto* p = static_cast<const uint8_t*>(png.Memory());
  const pebuild::Bytes data(p, p + png.Size());
  using namespace pebuild;
  const PE pe = BuildPE(BuildResources({{Name(u"PNG"), {{Id(3000), {{1033, data}}}}}}, kRsrcRva), false);
  const std::string dll = fTemp.File("images.dll");
  pixtest::WriteFileBytes(dll, pe.file);
  TIEBitmap loaded;
  TVevozAdIO io;
  io.SetIEBitmap(&loaded);
  ASSERT_TRUE(io.LoadFromResource(dll, "PNG", "#3000", iofPNG));
  EXPECT_EQ(loaded.Width(), 7);
  EXPECT_EQ(loaded.Height(), 5);
  EXPECT_FALSE(io.Params()->IsResource());
  EXPECT_FALSE(io.LoadFromResource(dll, "PNG", "#3001", iofPNG));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(VevozAdIOOther, ReplaceStreamTIFFSwapsOnePage) {
  TMemoryStream tiff;
  for (int32_t w : {4, 6, 8}) {
    Fill(w, 3, ie24RGB);
    fIO.Params()->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
    tiff.SetPosition(0);
    fIO.InsertToStreamTIFF(&tiff);
  }
  Fill(11, 3, ie24RGB);
  fIO.Params()->SetTIFF_ImageIndex(1);
  tiff.SetPosition(0);
  fIO.ReplaceStreamTIFF(&tiff);
  std::vector<int32_t> widths;
  for (int32_t i = 0; i < 3; ++i) {
    TIEBitmap page;
    TVevozAdIO reader;
    reader.SetIEBitmap(&page);
    reader.Params()->SetTIFF_ImageIndex(i);
    tiff.SetPosition(0);
    ASSERT_EQ(reader.LoadFromStreamTIFF(&tiff), 3) << i;
    widths.push_back(page.Width());
  }
  // Each page went in at index 0, so the file held 8, 6, 4 before the middle one was replaced.
  EXPECT_EQ(widths, (std::vector<int32_t>{8, 11, 4}));
}

TEST_F(VevozAdIOOther, PrintLogFileIsCreatedAndClosed) {
  const std::string first = fTemp.File("first.log"), second = fTemp.File("second.log");
  pixtest::WriteFileText(first, "old text");
  TVevozAdIO::SetPrintLogFile(first);
  EXPECT_EQ(TVevozAdIO::PrintLogFile(), first);
  TVevozAdIO::WritePrintLog("page 1");
  TVevozAdIO::SetPrintLogFile(second);
  TVevozAdIO::WritePrintLog("page 2");
  TVevozAdIO::SetPrintLogFile("");
  TVevozAdIO::WritePrintLog("nowhere");
  EXPECT_EQ(TVevozAdIO::PrintLogFile(), "");
  EXPECT_EQ(pixtest::ReadFileText(first), "page 1\n");
  EXPECT_EQ(pixtest::ReadFileText(second), "page 2\n");
}

} // namespace
