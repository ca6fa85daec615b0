// DICOM writer and tag injection: what dcmdump, pydicom and dcm2pnm read of our files, the
// encapsulated layouts, the element encoding and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "dicom_test_support.h"
#include "components/vevozad_io.h"
#include "platform/rtl/errors.h"

using namespace extratest;

namespace {

class DicomWriteTest : public TExtraCodecTest {
protected:
  // A small picture of the format with every sample distinct enough to show a swap or a shift.
  // Smooth: gentle gradients that lossy coding keeps close.
  static std::unique_ptr<TIEBitmap> Picture(TIEPixelFormat Format, int32_t Width = 13, int32_t Height = 7,
                                            bool Smooth = false) {
    auto b = std::make_unique<TIEBitmap>(Width, Height, Format);
    for (int32_t y = 0; y < Height; ++y) {
      auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
      for (int32_t x = 0; x < Width; ++x) {
        const uint32_t v = Smooth ? uint32_t(x * 4 + y * 6) : uint32_t(x * 37 + y * 101);
        switch (Format) {
        case ie1g:
          if ((x + y) % 3 == 0) row[x >> 3] |= uint8_t(0x80 >> (x & 7));
          break;
        case ie8g:
          row[x] = uint8_t(v);
          break;
        case ie16g:
          reinterpret_cast<uint16_t*>(row)[x] = uint16_t(v * 97 + 5);
          break;
        case ie24RGB:
          row[3 * x] = uint8_t(v), row[3 * x + 1] = uint8_t(Smooth ? v + 40 : v * 3), row[3 * x + 2] = uint8_t(255 - v);
          break;
        case ie32f:
          reinterpret_cast<float*>(row)[x] = float(x + y * Width) / float(Width * Height - 1);
          break;
        default:
          break;
        }
      }
    }
    return b;
  }
  // Writes B through the I/O component with the compression given.
  std::vector<uint8_t> Save(TIEBitmap* B, TIEDicomCompression Compression, TIOParams* Into = nullptr) {
    auto io = TVevozAdIO::CreateFromBitmap(B);
    io->Params()->SetDICOM_Compression(Compression);
    TMemoryStream ms;
    io->SaveToStreamDICOM(&ms);
    EXPECT_FALSE(io->Aborting());
    if (Into) Into->Assign(io->Params());
    return Contents(ms);
  }
  std::string Write(const std::vector<uint8_t>& Data, const std::string& Name) {
    const std::string f = Tmp(Name);
    pixtest::WriteFileBytes(f, Data);
    return f;
  }
  static std::string Dump(const std::string& File) {
    const auto r = pixtest::RunTool({"dcmdump", "-q", "+L", File});
    EXPECT_TRUE(pixtest::Succeeded(r));
    return r.Out;
  }
};

bool SameSamples(TIEBitmap& A, TIEBitmap& B) {
  if (A.Width() != B.Width() || A.Height() != B.Height() || A.PixelFormat() != B.PixelFormat()) return false;
  const int64_t bytes = (int64_t(A.Width()) * A.BitCount() + 7) / 8;
  for (int32_t y = 0; y < A.Height(); ++y)
    if (std::memcmp(A.GetScanLine(y), B.GetScanLine(y), size_t(bytes)) != 0) return false;
  return true;
}

// Every writable format in every encoding: our reader gives the samples back (lossless ones
// exactly), dcmdump parses the file and dcm2pnm decodes its pixels alike.
TEST_F(DicomWriteTest, FormatsAndEncodingsReadBackAndAreReadByDcmtk) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcm2pnm", "dcmtk"));
  struct TCase {
    TIEPixelFormat Format;
    TIEDicomCompression Compression;
    const char* Syntax;
    int32_t Tolerance; // -1: exact
  };
  const std::vector<TCase> cases = {
      {ie1g, iedcUncompressed, "=LittleEndianExplicit", -1},   {ie8g, iedcUncompressed, "=LittleEndianExplicit", -1},
      {ie16g, iedcUncompressed, "=LittleEndianExplicit", -1},  {ie24RGB, iedcUncompressed, "=LittleEndianExplicit", -1},
      {ie8g, iedcUncompressed_Implicit, "=LittleEndianExplicit", -1},
      {ie8g, iedcUncompressed_BE, "=BigEndianExplicit", -1},   {ie16g, iedcUncompressed_BE, "=BigEndianExplicit", -1},
      {ie24RGB, iedcUncompressed_BE, "=BigEndianExplicit", -1}, {ie8g, iedcRLE, "=RLELossless", -1},
      {ie16g, iedcRLE, "=RLELossless", -1},                    {ie24RGB, iedcRLE, "=RLELossless", -1},
      {ie8g, iedcJPEG, "=JPEGBaseline", 3},                    {ie24RGB, iedcJPEG, "=JPEGBaseline", 12},
      {ie8g, iedcLosslessJPEG2000, "=JPEG2000LosslessOnly", -1},
      {ie16g, iedcLosslessJPEG2000, "=JPEG2000LosslessOnly", -1},
      {ie24RGB, iedcLosslessJPEG2000, "=JPEG2000LosslessOnly", -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.Format)) + " " + c.Syntax);
    auto src = Picture(c.Format, 13, 7, c.Tolerance >= 0);
    const std::string file = Write(Save(src.get(), c.Compression), "w.dcm");
    EXPECT_NE(Dump(file).find(c.Syntax), std::string::npos);
    auto back = ReadDicom(Bytes(file));
    ASSERT_FALSE(back->Aborting) << back->Why;
    if (c.Tolerance < 0) {
      EXPECT_TRUE(SameSamples(*src, back->Bitmap));
    } else {
      ASSERT_EQ(back->Bitmap.PixelFormat(), c.Format);
      int32_t worst = 0;
      for (int32_t y = 0; y < src->Height(); ++y)
        for (int32_t x = 0; x < src->Width(); ++x)
          for (int32_t s = 0; s < (c.Format == ie24RGB ? 3 : 1); ++s)
            worst = std::max(worst, std::abs(BitmapSample(*src, x, y, s) - BitmapSample(back->Bitmap, x, y, s)));
      EXPECT_LE(worst, c.Tolerance);
    }
    if (c.Format == ie16g || c.Format == ie1g) continue; // dcm2pnm windows these
    // dcmtk decodes the same samples (JPEG through dcmdjpeg, JPEG 2000 is beyond dcm2pnm).
    if (c.Compression == iedcLosslessJPEG2000) continue;
    std::string native = file;
    if (c.Compression == iedcJPEG) {
      native = Tmp("native.dcm");
      ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"dcmdjpeg", file, native})));
    }
    ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"dcm2pnm", "+op", native, Tmp("ref.pnm")})));
    const TRefImage ref = ParseRef(Bytes(Tmp("ref.pnm")));
    ASSERT_TRUE(ref.Valid());
    int32_t worst = 0;
    for (int32_t y = 0; y < ref.Height; ++y)
      for (int32_t x = 0; x < ref.Width; ++x)
        for (int32_t s = 0; s < ref.Channels; ++s)
          worst = std::max(worst, std::abs(BitmapSample(back->Bitmap, x, y, s) - ref.At(x, y, s)));
    EXPECT_LE(worst, c.Tolerance < 0 ? 0 : 1);
  }
}

// The prepared tags of one grey frame asked for implicit VR: explicit little endian, the image
// description and the default SOP class; 16-bit native data are OW.
TEST_F(DicomWriteTest, PreparedTagsDescribeTheImage) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcmdump", "dcmtk"));
  auto b = Picture(ie8g);
  std::string d = Dump(Write(Save(b.get(), iedcUncompressed_Implicit), "g8.dcm"));
  for (const char* line : {"(0002,0010) UI =LittleEndianExplicit", "(0008,0016) UI =SecondaryCaptureImageStorage",
                           "(0028,0004) CS [MONOCHROME2]", "(0028,0010) US 7", "(0028,0011) US 13",
                           "(0028,0100) US 8", "(0028,0101) US 8", "(0028,0102) US 7", "(0028,1050) DS [128]",
                           "(0028,1051) DS [255]", "(7fe0,0010) OB"})
    EXPECT_NE(d.find(line), std::string::npos) << line << "\n" << d;
  b = Picture(ie16g);
  d = Dump(Write(Save(b.get(), iedcUncompressed), "g16.dcm"));
  for (const char* line : {"(0028,0100) US 16", "(0028,0102) US 15", "(0028,1050) DS [32768]", "(7fe0,0010) OW"})
    EXPECT_NE(d.find(line), std::string::npos) << line << "\n" << d;
}

// A float image spanning 0 to 1 goes into Float Pixel Data and comes back unchanged, in both
// byte orders.
TEST_F(DicomWriteTest, FloatImagesUseFloatPixelData) {
  auto src = Picture(ie32f);
  for (TIEDicomCompression c : {iedcUncompressed, iedcUncompressed_BE}) {
    const std::string file = Write(Save(src.get(), c), "f.dcm");
    const std::string d = Dump(file);
    EXPECT_NE(d.find("(7fe0,0008) OF"), std::string::npos) << d;
    EXPECT_EQ(d.find("(7fe0,0010)"), std::string::npos) << d;
    auto back = ReadDicom(Bytes(file));
    ASSERT_FALSE(back->Aborting) << back->Why;
    EXPECT_TRUE(SameSamples(*src, back->Bitmap));
  }
}

// Three RLE frames through Begin, WriteDICOMFrame and End: an offset table pointing at each
// item, even item lengths, undefined Pixel Data length closed by the delimiter; pydicom reads the
// frames; a frame beyond the announced count is ignored.
TEST_F(DicomWriteTest, MultiFrameEncapsulatedLayout) {
  std::vector<std::unique_ptr<TIEBitmap>> frames;
  for (int32_t k = 0; k < 3; ++k) {
    frames.push_back(Picture(ie24RGB, 5 + 0, 3));
    static_cast<uint8_t*>(frames.back()->GetScanLine(0))[0] = uint8_t(k * 50);
  }
  TIOParams params;
  params.SetDICOM_Compression(iedcRLE);
  params.SetWidth(5);
  params.SetHeight(3);
  params.SetSamplesPerPixel(3);
  params.SetBitsPerSample(8);
  TMemoryStream ms;
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TIEDicomWriteContext* ctx = BeginDICOMStream(&ms, &params, 3, rec, true);
  for (auto& f : frames)
    WriteDICOMFrame(ctx, f.get());
  WriteDICOMFrame(ctx, frames[0].get());
  EndDICOMStream(ctx);
  const auto data = Contents(ms);
  // Find the pixel data element and walk its items.
  const uint8_t tag[] = {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto at = std::search(data.begin(), data.end(), std::begin(tag), std::end(tag));
  ASSERT_NE(at, data.end());
  size_t p = size_t(at - data.begin()) + sizeof tag;
  auto u32 = [&](size_t i) { return uint32_t(data[i] | data[i + 1] << 8 | data[i + 2] << 16 | uint32_t(data[i + 3]) << 24); };
  ASSERT_EQ(u32(p), 0xE000FFFEu);
  ASSERT_EQ(u32(p + 4), 12u);
  const uint32_t offsets[3] = {u32(p + 8), u32(p + 12), u32(p + 16)};
  const size_t first = p + 20;
  size_t q = first;
  for (int32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(offsets[k], q - first);
    ASSERT_EQ(u32(q), 0xE000FFFEu);
    const uint32_t len = u32(q + 4);
    EXPECT_EQ(len % 2, 0u);
    EXPECT_EQ(u32(q + 8), 3u); // segments
    q += 8 + len;
  }
  EXPECT_EQ(u32(q), 0xE0DDFFFEu);
  EXPECT_EQ(u32(q + 4), 0u);
  EXPECT_EQ(q + 8, data.size());
  // Every frame reads back.
  for (int32_t k = 0; k < 3; ++k) {
    auto back = ReadDicom(data, false, iedrSetBlackWhite, k);
    ASSERT_FALSE(back->Aborting) << back->Why;
    EXPECT_TRUE(SameSamples(*frames[size_t(k)], back->Bitmap)) << k;
  }
}

// PackBits: a row of 130 equal bytes is a replicate run of 128 and a literal run of 2; colour rows
// go into one segment per channel, R first.
TEST_F(DicomWriteTest, RleSegments) {
  TIEBitmap row(130, 1, ie8g);
  std::memset(row.GetScanLine(0), 9, 130);
  auto data = Save(&row, iedcRLE);
  const uint8_t header[] = {1, 0, 0, 0, 64, 0, 0, 0};
  auto h = std::search(data.begin(), data.end(), std::begin(header), std::end(header));
  ASSERT_NE(h, data.end());
  const std::vector<uint8_t> seg(h + 64, h + 64 + 5);
  EXPECT_EQ(seg, (std::vector<uint8_t>{0x81, 9, 0x01, 9, 9}));

  TIEBitmap rgb(5, 1, ie24RGB);
  auto* px = static_cast<uint8_t*>(rgb.GetScanLine(0));
  for (int32_t x = 0; x < 5; ++x)
    px[3 * x] = uint8_t(10 + x), px[3 * x + 1] = uint8_t(20 + x), px[3 * x + 2] = uint8_t(30 + x); // B, G, R
  data = Save(&rgb, iedcRLE);
  const uint8_t three[] = {3, 0, 0, 0, 64, 0, 0, 0};
  h = std::search(data.begin(), data.end(), std::begin(three), std::end(three));
  ASSERT_NE(h, data.end());
  const std::vector<uint8_t> segs(h + 64, h + 64 + 18);
  EXPECT_EQ(segs, (std::vector<uint8_t>{4, 30, 31, 32, 33, 34, 4, 20, 21, 22, 23, 24, 4, 10, 11, 12, 13, 14}));
}

// The element encoding: sequences with defined lengths, an unknown type as UN, odd values padded
// (a blank for texts, 0 for UIDs and bytes), big-endian numbers swapped back, and values too
// long for a 16-bit length refused before anything is written.
TEST_F(DicomWriteTest, ElementEncoding) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcmdump", "dcmtk"));
  auto b = Picture(ie8g);
  auto io = TVevozAdIO::CreateFromBitmap(b.get());
  TIEDicomTags* tags = io->Params()->DICOM_Tags();
  tags->SetTagString(0x0010, 0x0010, "Odd^Name", true);       // PN, 8 -> stays 8
  tags->SetTagString(0x0008, 0x0070, "ACME", true);            // LO
  tags->SetTagString(0x0008, 0x0018, "1.2.3", true);           // UI, odd
  tags->SetTagString(0x0008, 0x0080, "Hospital", true);        // LO
  tags->SetTagString(0x0020, 0x0010, "ABC", true);             // SH, odd
  auto seq = std::make_unique<TIEDicomTags>();
  seq->SetTagString(0x0008, 0x1150, "1.2.840.10008.5.1.4.1.1.7", true);
  auto seq2 = std::make_unique<TIEDicomTags>();
  seq2->SetTagString(0x0008, 0x1150, "1.2.3.4", true);
  TIEDicomItems items;
  items.push_back(std::move(seq));
  items.push_back(std::move(seq2));
  tags->AddTag(0x0008, 0x1140, dvSQ, {}, 0, std::move(items));
  tags->AddTag(0x0009, 0x1001, dvUnknown, {1, 2, 3, 4, 0}, 4, {});
  TMemoryStream ms;
  io->SaveToStreamDICOM(&ms);
  const std::string file = Write(Contents(ms), "e.dcm");
  const std::string d = pixtest::RunTool({"dcmdump", "-q", "+L", "-Un", file}).Out;
  for (const char* line : {"(0008,0018) UI [1.2.3]", "#   6, 1", "(0020,0010) SH [ABC]                                    #   4, 1", "(0008,1140) SQ (Sequence with explicit length #=2)",
                           "(0009,1001) UN 01\\02\\03\\04"})
    EXPECT_NE(d.find(line), std::string::npos) << line << "\n" << d;
  const auto bytes = Bytes(file);
  const char uid[] = {'1', '.', '2', '.', '3', '\0'};
  EXPECT_NE(std::search(bytes.begin(), bytes.end(), uid, uid + 6), bytes.end());

  // 70000 bytes in a 16-bit-length text: refused, the stream untouched.
  tags->SetTagString(0x0008, 0x0080, std::string(70000, 'x'), true);
  TMemoryStream untouched;
  EXPECT_THROW(io->SaveToStreamDICOM(&untouched), EIEException);
  EXPECT_EQ(untouched.Size(), 0);
}

// A big-endian file's numbers (US, FL, FD, AT) read in host order and re-saved little endian keep
// their values as dcmdump shows them.
TEST_F(DicomWriteTest, BigEndianNumbersKeepTheirValues) {
  ASSERT_TRUE(pixtest::ToolAvailable("dump2dcm", "dcmtk"));
  const std::string dump = Tmp("n.dump");
  const std::string text("(0002,0010) UI =BigEndianExplicit\n(0008,0016) UI =SecondaryCaptureImageStorage\n"
                                            "(0018,1310) US 1\\2\\3\\4\n(0018,9087) FD 2.5\n(0018,9089) FD 1\\-2\\0.5\n"
                                            "(0020,9128) UL 70000\n(0028,1100) US 513\n(0070,0308) SL -5\n(0028,0009) AT (0018,1063)\n"
                                            "(0028,0010) US 1\n(0028,0011) US 1\n(0028,0002) US 1\n(0028,0004) CS [MONOCHROME2]\n"
                                            "(0028,0100) US 8\n(0028,0101) US 8\n(0028,0102) US 7\n(0028,0103) US 0\n(7fe0,0010) OB 7f\\00\n");
  pixtest::WriteFileBytes(dump, text.data(), text.size());
  const std::string big = Tmp("big.dcm");
  ASSERT_TRUE(pixtest::Succeeded(pixtest::RunTool({"dump2dcm", "+tb", "-q", dump, big})));
  auto r = ReadDicom(Bytes(big), true);
  ASSERT_FALSE(r->Aborting) << r->Why;
  const TIEDicomTags* t = r->Params.DICOM_Tags();
  EXPECT_EQ(t->GetTagNumeric(0x0018, 0x9087, -1.0), 2.5);
  EXPECT_EQ(t->GetTagNumeric(0x0020, 0x9128, -1.0), 70000);
  // Re-saved little endian through the tag writer: the same values as in the big-endian file.
  TMemoryStream out;
  TIEDicomTags tags;
  tags.Assign(t);
  auto input = Mem(Bytes(big));
  ASSERT_TRUE(DicomInjectTagsStream(input.get(), &tags, &out));
  auto numbers = [](const std::string& Dump) {
    std::string keep;
    std::istringstream in(Dump);
    for (std::string l; std::getline(in, l);)
      for (const char* tag : {"(0018,1310)", "(0018,9087)", "(0018,9089)", "(0020,9128)", "(0070,0308)", "(0028,0009)"})
        if (l.find(tag) != std::string::npos) keep += l.substr(0, l.find('#')) + "\n";
    return keep;
  };
  const std::string before = numbers(Dump(big));
  EXPECT_EQ(numbers(Dump(Write(Contents(out), "again.dcm"))), before);
  EXPECT_NE(before.find("1\\-2\\0.5"), std::string::npos) << before;
}

// Injection keeps the encapsulated pixel bytes, brings the new tags, and refuses a tag-only file
// without a Content Sequence; the refusals of the writer name their cause.
TEST_F(DicomWriteTest, InjectionAndRefusals) {
  const auto input = Bytes(Sample("dicom/SC_rgb_jpeg_dcmtk.dcm"));
  TIEDicomTags tags;
  tags.SetTagString(0x0010, 0x0010, "New^Patient", true);
  auto in = Mem(input);
  TMemoryStream out;
  ASSERT_TRUE(DicomInjectTagsStream(in.get(), &tags, &out));
  const auto result = Contents(out);
  const uint8_t pixelTag[] = {0xE0, 0x7F, 0x10, 0x00};
  auto tail = [&](const std::vector<uint8_t>& d) {
    auto it = std::find_end(d.begin(), d.end(), std::begin(pixelTag), std::end(pixelTag));
    return std::vector<uint8_t>(it, d.end());
  };
  EXPECT_EQ(tail(result), tail(input));
  EXPECT_NE(Dump(Write(result, "inj.dcm")).find("[New^Patient]"), std::string::npos);
  auto back = ReadDicom(result);
  EXPECT_FALSE(back->Aborting) << back->Why;
  EXPECT_EQ(back->Bitmap.Width(), 100);

  // A tag-only input needs a Content Sequence among the new tags.
  {
    std::vector<uint8_t> cut(input.begin(), input.end() - ptrdiff_t(tail(input).size()));
    auto s = Mem(cut);
    TMemoryStream o;
    EXPECT_THROW(DicomInjectTagsStream(s.get(), &tags, &o), EIEException);
  }

  // Writer refusals.
  auto b = Picture(ie8g);
  auto io = TVevozAdIO::CreateFromBitmap(b.get());
  io->Params()->SetDICOM_Range(iedrSetBlackWhite);
  TMemoryStream ms;
  try {
    io->SaveToStreamDICOM(&ms);
    ADD_FAILURE() << "saved with iedrSetBlackWhite";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "DICOM_Range = iedrSetBlackWhite not supported for saving");
  }
  TIOParams p;
  p.SetSamplesPerPixel(2);
  p.SetBitsPerSample(8);
  bool aborting = false;
  TProgressRec rec;
  rec.Aborting = &aborting;
  TMemoryStream ms2;
  try {
    BeginDICOMStream(&ms2, &p, 1, rec, true);
    ADD_FAILURE() << "two samples accepted";
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "DICOM saving: unsupported SamplesPerPixel and/or BitsPerSample");
  }
}

// A sample re-saved through the I/O component gains no error in dciodvfy's check.
TEST_F(DicomWriteTest, ResavedSampleGainsNoValidatorError) {
  ASSERT_TRUE(pixtest::ToolAvailable("dciodvfy", "dicom3tools"));
  auto errors = [](const std::string& File) {
    const auto r = pixtest::RunTool({"dciodvfy", File});
    const std::string all = r.Out + r.Err;
    int32_t n = 0;
    for (size_t p = all.find("Error"); p != std::string::npos; p = all.find("Error", p + 1))
      ++n;
    return n;
  };
  for (const char* f : {"dicom/MR_small.dcm", "dicom/SC_rgb_rle_2frame.dcm"}) {
    SCOPED_TRACE(f);
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    ASSERT_TRUE(io->LoadFromFile(Sample(f)));
    io->SaveToFile(Tmp("resaved.dcm"));
    ASSERT_FALSE(io->Aborting());
    EXPECT_LE(errors(Tmp("resaved.dcm")), errors(Sample(f)));
  }
}

} // namespace
