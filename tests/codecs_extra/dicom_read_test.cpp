// DICOM reader: the tags of sample files and of files made with dcmtk as dcmdump shows them, the
// reader's edge cases, and damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/file_types.h"
#include "dicom_test_support.h"
#include "io/detect.h"
#include "components/vevozad_io.h"
#include "platform/rtl/streams.h"

using namespace extratest;
namespace fs = std::filesystem;

namespace {

class DicomReadTest : public TExtraCodecTest {
protected:
  // Compares our elements of File with dcmdump's: tags, VRs (explicit files), lengths, values.
  void ExpectTagsAsDcmdump(const std::string& File) {
    SCOPED_TRACE(File);
    bool explicitVR = true;
    const std::vector<TDumpLine> dump = DcmDump(File, explicitVR);
    ASSERT_FALSE(dump.empty());
    auto r = ReadDicom(Bytes(File), true);
    std::vector<TDumpLine> ours;
    Flatten(*r->Params.DICOM_Tags(), 0, ours);
    ASSERT_EQ(ours.size(), dump.size());
    for (size_t i = 0; i < dump.size(); ++i) {
      TDumpLine a = ours[i], b = dump[i];
      if (!explicitVR || a.VR == "??") a.VR = b.VR;
      EXPECT_EQ(a, b) << "element " << i;
    }
  }
};

TEST_F(DicomReadTest, SampleFilesGiveWhatDcmdumpPrints) {
  ASSERT_TRUE(pixtest::ToolAvailable("dcmdump", "dcmtk"));
  for (const char* f : {"MR_small.dcm", "MR_small_implicit.dcm", "MR_small_expb.dcm", "ExplVR_BigEnd.dcm",
                        "rtdose.dcm", "rtdose_expb.dcm", "SC_rgb_rle_2frame.dcm", "JPEG2000.dcm",
                        "ExplVR_LitEndNoMeta.dcm", "SC_ybr_full_422_uncompressed.dcm", "GDCMJ2K_TextGBR.dcm"})
    ExpectTagsAsDcmdump(Sample(std::string("dicom/") + f));
  ExpectTagsAsDcmdump(Sample("dicom/exiftool/DICOM.dcm"));
}

// A dump with nested sequences of undefined length, an empty sequence and a private sequence,
// written by dump2dcm and converted by dcmconv to each byte order and VR encoding.
TEST_F(DicomReadTest, DcmtkMadeFilesInEveryEncoding) {
  ASSERT_TRUE(pixtest::ToolAvailable("dump2dcm", "dcmtk"));
  const std::string dump = R"((0008,0016) UI =SecondaryCaptureImageStorage
(0008,0018) UI [1.2.3.4.5]
(0008,0060) CS [OT]
(0008,1140) SQ (Sequence with undefined length)
  (fffe,e000) na (Item with undefined length)
    (0008,1150) UI [1.2.3]
    (0008,1160) IS [7\8]
    (0040,a730) SQ (Sequence with undefined length)
      (fffe,e000) na (Item with undefined length)
        (0040,a040) CS [TEXT]
        (0040,a160) UT [nested text]
      (fffe,e00d) na (ItemDelimitationItem)
    (fffe,e0dd) na (SequenceDelimitationItem)
  (fffe,e00d) na (ItemDelimitationItem)
  (fffe,e000) na (Item with undefined length)
    (0008,1150) UI [1.2.4]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0008,1199) SQ (Sequence with undefined length)
(fffe,e0dd) na (SequenceDelimitationItem)
(0009,0010) LO [PRIVATE CREATOR]
(0009,1001) SQ (Sequence with undefined length)
  (fffe,e000) na (Item with undefined length)
    (0010,0010) PN [Doe^Jane]
  (fffe,e00d) na (ItemDelimitationItem)
(fffe,e0dd) na (SequenceDelimitationItem)
(0010,0010) PN [Test^Patient]
(0018,0050) DS [1.25]
(0018,1063) DS [40]
(0028,0002) US 1
(0028,0004) CS [MONOCHROME2]
(0028,0010) US 2
(0028,0011) US 2
(0028,0100) US 8
(0028,0101) US 8
(0028,0102) US 7
(0028,0103) US 0
(0028,0106) US 3
(0028,1050) DS [40\400]
(0028,9001) UL 70000
(0018,9089) FD 0.5\-2.25\3
(7fe0,0010) OB 01\02\03\04
)";
  pixtest::WriteFileText(Tmp("d.dump"), dump);
  struct TCase {
    std::vector<std::string> Args;
    const char* Name;
  };
  for (const TCase& c : {TCase{{"-e"}, "le.dcm"}, TCase{{"-e", "+ti"}, "ti.dcm"}, TCase{{"-e", "+tb"}, "tb.dcm"},
                         TCase{{"-e", "-F"}, "bare.dcm"}, TCase{{"+e"}, "defined.dcm"}}) {
    std::vector<std::string> args = {"dump2dcm", "-q"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    args.push_back(Tmp("d.dump"));
    args.push_back(Tmp(c.Name));
    const auto res = pixtest::RunTool(args);
    ASSERT_TRUE(res.Ok()) << res.Describe();
    ExpectTagsAsDcmdump(Tmp(c.Name));
    auto r = ReadDicom(Bytes(Tmp(c.Name)));
    ASSERT_FALSE(r->Aborting) << r->Why;
    // Numbers arrive in host order whatever the byte order of the file.
    const TIEDicomTags* t = r->Params.DICOM_Tags();
    EXPECT_EQ(t->GetTagNumeric(0x0028, 0x9001, 0), 70000);
    if (std::string(c.Name) != "ti.dcm" && std::string(c.Name) != "bare.dcm") {
      const TIEDicomTag* fd = t->GetTag(0x0018, 0x9089);
      ASSERT_NE(fd, nullptr);
      ASSERT_EQ(fd->DataLen, 24);
      double v[3];
      std::memcpy(v, fd->Data.data(), 24);
      EXPECT_EQ(v[1], -2.25);
    }
    EXPECT_EQ(r->Bitmap.Width(), 2);
    EXPECT_EQ(r->Params.DICOM_WindowCenter(), 40);
    // The private sequence is read with its item in every encoding.
    ASSERT_NE(t->GetTagChildren(0x0009, 0x1001), nullptr);
    EXPECT_EQ((*t->GetTagChildren(0x0009, 0x1001))[0]->GetTagString(0x0010, 0x0010), "Doe^Jane");
    // The empty sequence has neither items nor value.
    const TIEDicomTag* empty = t->GetTag(0x0008, 0x1199);
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->Children.empty());
    EXPECT_EQ(empty->DataLen, 0);
  }
}

TEST_F(DicomReadTest, FormatTestCountsAndDetection) {
  const auto data = Bytes(Sample("dicom/MR_small.dcm"));
  auto s = Mem(data);
  s->SetPosition(0);
  EXPECT_TRUE(TryDICOMStream(s.get()));
  EXPECT_EQ(s->Position(), 0);
  EXPECT_EQ(FindFileFormatFromContent(s.get()), iofDICOM);
  EXPECT_FALSE(TryDICOMStream(Mem(Bytes(Sample("dicom/no_meta.dcm"))).get()));
  EXPECT_EQ(GetDICOMImageCount(Mem(Bytes(Sample("dicom/SC_rgb_rle_2frame.dcm"))).get()), 2);
  EXPECT_EQ(GetDICOMFileImageCount(Sample("dicom/rtdose.dcm")), 15);
  EXPECT_EQ(IEFileImageCount(Sample("dicom/rtdose.dcm")), 15);
  EXPECT_EQ(GetDICOMImageCount(Mem({1, 2, 3}).get()), 0);
}


TEST_F(DicomReadTest, EdgeCasesOfTheElementWalk) {
  // An implicit private element of undefined length with an item after it: a sequence.
  TDataSet a;
  a.Tag(0x0029, 0x1010).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
  a.Implicit(0x0010, 0x0010, {'A', 'B'});
  a.Tag(0xFFFE, 0xE00D).U32(0).Tag(0xFFFE, 0xE0DD).U32(0);
  a.Explicit(0x0028, 0x1050, "DS", "").Explicit(0x0028, 0x0008, "IS", "x");
  a.Tag(0x7FE0, 0x0010).Raw({'O', 'B', 0, 0}).U32(4).Raw({1, 2, 3, 4});
  auto r = ReadDicom(a.fBytes, true);
  const TIEDicomTags* t = r->Params.DICOM_Tags();
  ASSERT_NE(t->GetTagChildren(0x0029, 0x1010), nullptr);
  EXPECT_EQ((*t->GetTagChildren(0x0029, 0x1010))[0]->GetTagString(0x0010, 0x0010), "AB");
  EXPECT_EQ(r->Params.DICOM_WindowCenter(), IEDicomNotSet); // empty window: not given
  EXPECT_EQ(r->Params.ImageCount(), 1);                    // a frame count that is no number
  EXPECT_EQ(t->IndexOf(0x7FE0, 0x0010), -1);               // main pixel data not kept
  EXPECT_TRUE(r->Params.DICOM_ContainsImage());

  // Lengths beyond the bytes left are not trusted: the element keeps no value, the walk ends.
  TDataSet b;
  b.Explicit(0x0010, 0x0010, "PN", "Name").Tag(0x0010, 0x0020).Raw({'L', 'O', 0xFF, 0x7F, 'x', 'y'});
  auto rb = ReadDicom(b.fBytes, true);
  EXPECT_EQ(rb->Params.DICOM_Tags()->GetTagString(0x0010, 0x0010), "Name");
  EXPECT_EQ(rb->Params.DICOM_Tags()->GetTag(0x0010, 0x0020)->DataLen, 0);

  // Sequences nested deeper than 64 levels keep the rest as raw bytes.
  TDataSet c;
  for (int i = 0; i < 200; ++i)
    c.Tag(0x0008, 0x1140).Raw({'S', 'Q', 0, 0}).U32(0xFFFFFFFF).Tag(0xFFFE, 0xE000).U32(0xFFFFFFFF);
  auto rc = ReadDicom(c.fBytes, true);
  int32_t depth = 0;
  for (const TIEDicomTags* s = rc->Params.DICOM_Tags(); s && s->GetTagChildren(0x0008, 0x1140);
       s = (*s->GetTagChildren(0x0008, 0x1140))[0].get())
    ++depth;
  EXPECT_LE(depth, 65);
  EXPECT_GE(depth, 60);

  // A descriptor with 0 entries means 65536; Smallest Image Pixel Value (US or SS) in an
  // implicit data set is read as 16 bits.
  TDataSet d(false);
  d.Implicit(0x0028, 0x0106, {0x34, 0x12});
  d.Implicit(0x0028, 0x1101, {0, 0, 0, 0, 16, 0});
  auto rd = ReadDicom(d.fBytes, true);
  EXPECT_EQ(rd->Params.DICOM_Tags()->GetTag(0x0028, 0x0106)->DataLen, 2);
  EXPECT_EQ(rd->Params.DICOM_ContainsImage(), false);
  EXPECT_EQ(rd->Params.ImageCount(), 0);
}

// A sequence element whose value holds no item keeps its bytes; a JPEG stream stored directly as
// the pixel data's value is the image.
TEST_F(DicomReadTest, SequenceWithoutItemsAndJpegPixelData) {
  TDataSet a;
  a.Tag(0x0008, 0x1140).Raw({'S', 'Q', 0, 0}).U32(4).Raw({1, 2, 3, 4});
  a.Explicit(0x0010, 0x0010, "PN", "Next");
  auto ra = ReadDicom(a.fBytes, true);
  const TIEDicomTag* sq = ra->Params.DICOM_Tags()->GetTag(0x0008, 0x1140);
  ASSERT_NE(sq, nullptr);
  EXPECT_EQ(sq->DataLen, 4);
  ASSERT_GE(sq->Data.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(sq->Data.begin(), sq->Data.begin() + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(ra->Params.DICOM_Tags()->GetTagString(0x0010, 0x0010), "Next");

  TIEBitmap red(16, 8, ie24RGB);
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x)
      std::memcpy(static_cast<uint8_t*>(red.GetScanLine(y)) + 3 * x, "\x00\x00\xFF", 3);
  TVevozAdIO io;
  io.SetAttachedIEBitmap(&red);
  TMemoryStream jpeg;
  io.SaveToStreamJpeg(&jpeg);
  std::vector<uint8_t> stream = Contents(jpeg);
  ASSERT_GE(stream.size(), 4u);
  ASSERT_EQ(std::vector<uint8_t>(stream.begin(), stream.begin() + 4),
            (std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0}));
  if (stream.size() % 2) stream.push_back(0);
  TDataSet b;
  b.US(0x0028, 0x0002, 3).Explicit(0x0028, 0x0004, "CS", "RGB").US(0x0028, 0x0010, 8).US(0x0028, 0x0011, 16);
  b.US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8);
  b.Tag(0x7FE0, 0x0010).Raw({'O', 'B', 0, 0}).U32(uint32_t(stream.size()));
  b.fBytes.insert(b.fBytes.end(), stream.begin(), stream.end());
  auto rb = ReadDicom(b.fBytes);
  ASSERT_FALSE(rb->Aborting) << rb->Why;
  ASSERT_EQ(rb->Bitmap.Width(), 16);
  ASSERT_EQ(rb->Bitmap.Height(), 8);
  const TRGB p = rb->Bitmap.GetPixels(8, 4);
  EXPECT_GT(p.r, 240);
  EXPECT_LT(p.g, 16);
  EXPECT_LT(p.b, 16);
}

TEST_F(DicomReadTest, WindowCenterTakesTheFirstValue) {
  EXPECT_EQ(ParseDicomDS("40\\400", 0), 40);
  EXPECT_EQ(ParseDicomDS(" 12,5 ", 0), 12.5);
  EXPECT_EQ(ParseDicomDS("+3", 0), 3);
  EXPECT_EQ(ParseDicomDS("", 7), 7);
  EXPECT_EQ(ParseDicomDS("abc", 7), 7);
}

// A data set of many small elements listed backwards loads in O(n log n) work on the tag set, not
// a walk over the set per element; the tags end up in order.
TEST_F(DicomReadTest, ManyElementsInDescendingOrderLoadInLogLinearWork) {
  constexpr int32_t kElements = 77801;
  TDataSet d;
  for (int32_t i = kElements; i >= 1; --i)
    d.US(uint16_t(0x0009 + 2 * (i >> 12)), uint16_t(0x1000 + (i & 0xFFF)), uint16_t(i));
  d.US(0x0028, 0x0002, 1).Explicit(0x0028, 0x0004, "CS", "MONOCHROME2");
  d.US(0x0028, 0x0010, 1).US(0x0028, 0x0011, 2).US(0x0028, 0x0100, 8).US(0x0028, 0x0101, 8);
  d.Tag(0x7FE0, 0x0010).Raw({'O', 'B', 0, 0}).U32(2).Raw({10, 200});
  const uint64_t before = IEDicomTagListWork();
  auto r = ReadDicom(d.fBytes);
  const uint64_t work = IEDicomTagListWork() - before;
  ASSERT_FALSE(r->Aborting) << r->Why;
  EXPECT_EQ(r->Bitmap.Width(), 2);
  const TIEDicomTags* t = r->Params.DICOM_Tags();
  ASSERT_EQ(t->Count(), kElements + 1 + 6);
  for (int32_t i = 1; i < t->Count(); ++i) {
    const TIEDicomTag *a = t->GetTag(i - 1), *b = t->GetTag(i);
    ASSERT_LT((uint32_t(a->Group) << 16) | a->Element, (uint32_t(b->Group) << 16) | b->Element) << i;
  }
  EXPECT_EQ(t->GetTagNumeric(0x0009, 0x1001, 0), 1);
  // n log2 n is about 1.3 million here; a walk per element would be billions.
  EXPECT_LT(work, uint64_t(4) * kElements * 17);
}

// Damaged files, truncations and flipped bytes fail cleanly or decode partly with Aborting.
TEST_F(DicomReadTest, DamagedInputFailsCleanly) {
  for (const auto& e : fs::recursive_directory_iterator(Sample("malformed/dicom"))) {
    if (!e.is_regular_file()) continue;
    SCOPED_TRACE(e.path().string());
    auto r = ReadDicom(Bytes(e.path().string()));
    (void)r;
  }
  for (const char* f : {"dicom/MR_small.dcm", "dicom/MR_small_RLE.dcm", "dicom/JPEG2000.dcm", "dicom/rtdose.dcm",
                        "dicom/SC_rgb_jpeg_dcmtk.dcm", "dicom/ExplVR_BigEnd.dcm"}) {
    SCOPED_TRACE(f);
    const auto data = Bytes(Sample(f));
    for (size_t cut : {size_t(0), size_t(131), size_t(140), data.size() / 4, data.size() / 2, data.size() - 3}) {
      auto r = ReadDicom(std::vector<uint8_t>(data.begin(), data.begin() + long(cut)));
      // Cut inside an element: a failure; inside the pixel data: a failure or the first frame.
      // A cut between two elements before the pixel data leaves a valid file without an image.
      if (cut > 131) {
        EXPECT_TRUE(r->Aborting || !r->Bitmap.IsEmpty() || !r->Params.DICOM_ContainsImage()) << cut;
      }
    }
    uint32_t seed = 5;
    for (int i = 0; i < 60; ++i) {
      auto flipped = data;
      for (int k = 0; k < 3; ++k) {
        seed = seed * 1664525u + 1013904223u;
        flipped[(seed >> 8) % flipped.size()] ^= uint8_t((seed >> 24) | 1);
      }
      auto r = ReadDicom(flipped);
      (void)r;
    }
  }
}

} // namespace
