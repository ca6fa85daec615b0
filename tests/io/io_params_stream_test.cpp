// TIOParams stream form ("IEIOPARAMSMAGIC"), its damaged-input handling, the containers' stream
// forms, and the copies Assign and AssignCompressionInfo.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "core/dictionary.h"
#include "core/lists.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "io_params_test_support.h"
#include "library/services_testing.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "support/missing_service.h"
#include "support/temp_files.h"

namespace {

// Fields the stream does not carry: the reader keeps its own values (the JFIF density unit is the
// JPEG reader's note for the next JPEG save, not part of the stored form).
bool NotInStream(const std::string& name) {
  // The names are compared with those the field macro turns into text, so they must be spelled
  // exactly as in the field list. A plain field not named here is expected to travel with the
  // stream.
  return name == "NativePixelFormat" || name == "JPEG_Scale_Used" || name == "PDF_ImageOptions" ||
         name == "PDF_FileVersion" || name == "TIFF_EnableAdjustOrientation" || name == "ThumbnailMinWidth" ||
         name == "ThumbnailMinHeight" || name == "JPEG_DensityUnit";
}

// Every field that a copy or a stream carries set to something else than its default. EXIF
// values travel only with the TIFF codec's metadata block, so they are left out here.
void SetStreamedFields(TIOParams& p) {
  // The counter gives each field of the list its own number to derive the new value from.
  int k = 0;
#define IE_SET(T, Name, Def) p.Set##Name(Other(p.Name(), ++k));
  IE_IOPARAMS_PLAIN(IE_SET)
#undef IE_SET
  p.SetWidth(640);
  p.SetHeight(480);
  p.SetLoadToWidth(320);
  p.SetDpiX(72);
  p.SetDpiY(96);
  p.SetImageIndex(3);
  p.SetImageCount(9);
  p.SetEnableAdjustOrientation(!p.EnableAdjustOrientation());
  p.SetGetThumbnail(true);
  p.SetTIFF_Orientation(6);
  p.SetTGA_Date(1234.5);
  for (int32_t i = 0; i < 4; ++i)
    p.SetRAW_UserWhiteBalance(i, 1.5 + i);
  p.IE_UpdateIENProps(7, 3);
  p.SetDICOM_Compression(iedcJPEG);
  // A name with a letter outside ASCII, to exercise the text conversion on the way out and back.
  p.SetFileName("dir/Bild ä.tif");
  p.GIF_Comments()->Add("comment");
  p.PNG_TextKeys()->Add("key");
  p.PNG_TextValues()->Add("value");
  p.PXM_Comments()->Add("pxm");
  // Binary marker data with zeros inside, so its length has to be passed along.
  const uint8_t exif[] = {'E', 'x', 'i', 'f', 0, 0, 1, 2};
  p.JPEG_MarkerList()->AddMarker(0xE1, exif, sizeof exif);
  p.JPEG_MarkerList()->AddMarker(0xFE, "hello", 5);
  p.IPTC_Info()->AddStringItem(2, 120, "caption");
  p.IPTC_Info()->AddStringItem(2, 25, "key");
  const char annot[] = "VEVOZADANNOTdata";
  // One byte less than the array, to leave out the terminating zero.
  p.VevozAdAnnot()->LoadFromBuffer(annot, int32_t(sizeof annot - 1));
  const TRGB map[2] = {{1, 2, 3}, {4, 5, 6}};
  p.InitColorMap(2, map);
  p.DICOM_Tags()->SetTagString(0x0008, 0x0005, "ISO_IR 192", true);
  p.InputICCProfile()->Assign_AdobeRGB1998();
  p.Dict()->Insert("key", 5);
  p.Dict()->Insert("text", "é");
}

void ExpectSameLists(const TStringList* a, const TStringList* b, const char* what) {
  EXPECT_EQ(a->Text(), b->Text()) << what;
}

// Everything a stream carries is equal in b and a.
void ExpectStreamedEqual(TIOParams& a, TIOParams& b) {
// Expands to one check for each plain field, and the field's name appears in the failure message.
#define IE_CHECK(T, Name, Def)                                                                               \
  if (!NotInStream(#Name)) {                                                                                 \
    EXPECT_TRUE(a.Name() == b.Name()) << #Name;                                                              \
  }
  IE_IOPARAMS_PLAIN(IE_CHECK)
#undef IE_CHECK
  EXPECT_EQ(a.Width(), b.Width());
  EXPECT_EQ(a.Height(), b.Height());
  EXPECT_EQ(a.DpiX(), b.DpiX());
  EXPECT_EQ(a.DpiY(), b.DpiY());
  // A braced list of member function pointers needs one common type, so the getters returning an
  // Integer and those returning a bool are checked in separate loops.
  for (auto get : {&TIOParams::ImageIndex, &TIOParams::TIFF_ImageIndex, &TIOParams::GIF_ImageIndex,
                   &TIOParams::ICO_ImageIndex, &TIOParams::CUR_ImageIndex, &TIOParams::ImageCount,
                   &TIOParams::TIFF_ImageCount, &TIOParams::GIF_ImageCount, &TIOParams::AVI_FrameCount,
                   &TIOParams::MEDIAFILE_FrameCount, &TIOParams::TIFF_Orientation, &TIOParams::IEN_LayerCount,
                   &TIOParams::IEN_Version})
    EXPECT_EQ((a.*get)(), (b.*get)());
  for (auto get :
       {&TIOParams::EnableAdjustOrientation, &TIOParams::GetThumbnail, &TIOParams::JPEG_GetExifThumbnail})
    EXPECT_EQ((a.*get)(), (b.*get)());
  EXPECT_EQ(a.TGA_Date(), b.TGA_Date());
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(a.RAW_UserWhiteBalance(i), b.RAW_UserWhiteBalance(i));
  EXPECT_EQ(a.DICOM_Compression(), b.DICOM_Compression());
  ExpectSameLists(a.GIF_Comments(), b.GIF_Comments(), "GIF_Comments");
  ExpectSameLists(a.PNG_TextKeys(), b.PNG_TextKeys(), "PNG_TextKeys");
  ExpectSameLists(a.PNG_TextValues(), b.PNG_TextValues(), "PNG_TextValues");
  ExpectSameLists(a.PXM_Comments(), b.PXM_Comments(), "PXM_Comments");
  // ASSERT stops the loop below from indexing past the end of b. It returns from this helper only;
  // the calling test goes on.
  ASSERT_EQ(a.JPEG_MarkerList()->Count(), b.JPEG_MarkerList()->Count());
  for (int32_t i = 0; i < a.JPEG_MarkerList()->Count(); ++i) {
    EXPECT_EQ(a.JPEG_MarkerList()->GetMarkerType(i), b.JPEG_MarkerList()->GetMarkerType(i));
    // The lengths must agree before memcmp, which would otherwise read beyond the shorter marker.
    ASSERT_EQ(a.JPEG_MarkerList()->GetMarkerLength(i), b.JPEG_MarkerList()->GetMarkerLength(i));
    EXPECT_EQ(0, std::memcmp(a.JPEG_MarkerList()->GetMarkerData(i), b.JPEG_MarkerList()->GetMarkerData(i),
                             a.JPEG_MarkerList()->GetMarkerLength(i)));
  }
  ASSERT_EQ(a.IPTC_Info()->Count(), b.IPTC_Info()->Count());
  for (int32_t i = 0; i < a.IPTC_Info()->Count(); ++i) {
    EXPECT_EQ(a.IPTC_Info()->RecordNumber(i), b.IPTC_Info()->RecordNumber(i));
    EXPECT_EQ(a.IPTC_Info()->DataSet(i), b.IPTC_Info()->DataSet(i));
    EXPECT_EQ(a.IPTC_Info()->Strings(i), b.IPTC_Info()->Strings(i));
  }
  EXPECT_TRUE(a.VevozAdAnnot()->Data() == b.VevozAdAnnot()->Data());
  EXPECT_EQ(a.VevozAdAnnot()->HasVectorialObjects(), b.VevozAdAnnot()->HasVectorialObjects());
  ASSERT_EQ(a.ColorMapCount(), b.ColorMapCount());
  // An empty map has no entries to compare. Each entry takes 3 bytes.
  if (a.ColorMapCount() > 0) {
    EXPECT_EQ(0, std::memcmp(a.ColorMap(), b.ColorMap(), size_t(a.ColorMapCount()) * 3));
  }
  ASSERT_EQ(a.DICOM_Tags()->Count(), b.DICOM_Tags()->Count());
  for (int32_t i = 0; i < a.DICOM_Tags()->Count(); ++i)
    EXPECT_TRUE(a.DICOM_Tags()->GetTag(i)->Data == b.DICOM_Tags()->GetTag(i)->Data);
  for (auto get :
       {&TIOParams::InputICCProfile, &TIOParams::OutputICCProfile, &TIOParams::DefaultICCProfile}) {
    TIEICC* x = (a.*get)();
    TIEICC* y = (b.*get)();
    ASSERT_EQ(x->RawLength(), y->RawLength());
    // Two empty profiles are equal by their length alone.
    if (x->RawLength() > 0) {
      EXPECT_EQ(0, std::memcmp(x->Raw(), y->Raw(), size_t(x->RawLength())));
    }
  }
  // The dictionaries are compared through their JSON text, which covers names, values and nesting
  // at once.
  EXPECT_EQ(a.Dict()->Dump(ieplJSON), b.Dict()->Dump(ieplJSON));
}

// Takes the whole content from the start, whatever the stream's position is.
std::vector<uint8_t> Bytes(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

// Saving is not a read-only step: it creates members of p that did not exist yet, which is why p
// is not const.
std::vector<uint8_t> Save(TIOParams& p) {
  TMemoryStream ms;
  p.SaveToStream(&ms);
  return Bytes(ms);
}

// Loads bytes into p; the stream position after the load.
int64_t Load(TIOParams& p, const std::vector<uint8_t>& bytes) {
  TMemoryStream ms;
  if (!bytes.empty()) ms.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Back to the start, as writing left the position at the end. The position returned after the
  // load lets a test check that every byte was consumed, since a reader out of step with the
  // layout would stop elsewhere.
  ms.SetPosition(0);
  p.LoadFromStream(&ms);
  return ms.Position();
}

// Returns the message of a failed load, or an empty string for success. Just EIEException is
// caught, so any other exception escapes and fails the test.
std::string LoadError(TIOParams& p, const std::vector<uint8_t>& bytes) {
  try {
    Load(p, bytes);
  } catch (const EIEException& e) {
    return e.what();
  }
  return "";
}

// ---- A writer of older streams, laid out from the item table independently of the reader ----

struct Overrides {
  // The first three fields cut the stream short: with a value other than zero, writing stops right
  // after that number, so the reader meets a count with nothing behind it.
  int32_t colorMapCount = 0;
  int32_t blockSize = 0;     // metadata block size written with no data after it
  int32_t photoshopSize = 0; // first Photoshop block size written with no data after it
  // These two normally equal the other indexes and counts in the stream. Setting them apart gives
  // parameters whose fields disagree.
  int32_t curIndex = 5;
  int32_t aviCount = 5;
};

// Writes a complete stream of the wanted version while being constructed. Most items carry the
// same filler (5, 1, 2.5 or a short text), and each version condition marks where an item joined
// or left the format. The order of the lines is the layout itself, so a line moved here makes the
// tests disagree with the reader.
class OldStream {
public:
  // All members are built before the constructor body runs, so Write may use ms although it is
  // declared after v.
  explicit OldStream(int32_t version, Overrides o = {}) : v(version) { Write(o); }
  std::vector<uint8_t> bytes() { return Bytes(ms); }

private:
  void i32(int32_t x) { IEPI32(x); }
  void IEPI32(int32_t x) {
    // Shifting puts the low byte first on any host. The cast before the last shift keeps the sign
    // bit from being extended.
    const uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(uint32_t(x) >> 24)};
    ms.WriteBuffer(b, 4);
  }
  void u8(uint8_t x) { ms.WriteBuffer(&x, 1); }
  void f64(double x) { ms.WriteBuffer(&x, 8); }
  void rgb() { u8(1), u8(2), u8(3); }
  void astr(const std::string& s) { IESaveAnsiStringToStream(&ms, s); }
  void wstr(const std::string& s) { IESaveWideStringToStream(&ms, s); }
  void empty() { i32(0); } // an empty list, blob or profile

  // One line per item of the table (item numbers in the comments).
  // clang-format off
  void Write(const Overrides& o) {
    // Stored as a length of 15 followed by the letters, 19 bytes in all, with the version number
    // next.
    astr("IEIOPARAMSMAGIC");
    i32(v);
    // The dictionary travels as JSON text; this is an empty one.
    if (v >= 51) wstr("{}");
    if (v >= 43) {
      i32(o.blockSize);
      if (o.blockSize) return;
    }
    astr("name");                                         // 5
    // The file type took one byte before version 2 and takes four since.
    if (v < 2) u8(3); else i32(3);                        // 6
    for (int i = 0; i < 4; ++i) i32(5);                   // 7
    if (v >= 100) { i32(5); i32(5); u8(1); }              // 8, 9
    i32(150); i32(150);                                   // 10
    i32(o.colorMapCount);                                 // 11
    if (o.colorMapCount) return;
    if (v >= 25) { i32(5); i32(5); u8(1); }               // 12, 13
    if (v >= 80) u8(1);                                   // 14
    if (v >= 38) u8(1);                                   // 15
    if (v >= 44) u8(1);                                   // 16
    u8(1); i32(5); u8(1); i32(5);                         // 17
    if (v >= 47) i32(5);                                  // 18
    i32(5); i32(5); astr("s"); astr("s"); astr("s"); i32(5); i32(5); // 19
    if (v >= 4) i32(5);
    if (v >= 6) i32(5);
    if (v >= 10) i32(5);
    if (v >= 16) u8(1);
    if (v >= 26) i32(5);
    if (v >= 30) i32(5);
    if (v >= 31) i32(5);
    if (v >= 32) u8(1);
    if (v >= 40) i32(5);
    if (v >= 46) i32(5);
    if (v >= 51) u8(1);
    if (v >= 90) u8(1);
    // Version 50 brought two Photoshop blocks. The first has an adjustable size and the second is
    // empty.
    if (v >= 50) {                                        // 32
      i32(o.photoshopSize);
      if (o.photoshopSize) return;
      empty();
    }
    astr("GIF87a"); for (int i = 0; i < 4; ++i) i32(5);  // 33
    u8(1); rgb(); u8(1); i32(5); i32(5); rgb(); i32(5);
    if (v >= 4) i32(5);
    if (v >= 9) empty();
    if (v >= 12) u8(1);
    if (v >= 49) u8(1);
    u8(1); i32(5); u8(1); u8(1); i32(5); u8(1);          // 38
    if (v >= 1) u8(1);
    // An empty marker list: its own version byte and a count of 0.
    if (v >= 4) { u8(0); i32(0); }                        // 40: marker list
    if (v >= 7) { i32(5); i32(5); }
    if (v >= 20) { u8(1); u8(1); }
    if (v >= 39) u8(1);
    if (v >= 8) { u8(1); f64(2.5); u8(1); }
    if (v >= 83) { i32(5); i32(5); i32(5); f64(2.5); }
    i32(5); u8(1); u8(1); u8(1);                          // 46
    if (v >= 28) u8(1);
    // Version 0 held two Integers here that have since been given up. The reader must step over
    // them, and 77 would show if it stored them anywhere.
    if (v >= 1) i32(5); else { i32(77); i32(77); }        // 48
    if (v >= 3) rgb();
    if (v >= 11) for (int i = 0; i < 96; ++i) i32(5);     // 50
    if (v >= 87) u8(1);
    if (v >= 1) { i32(o.curIndex); i32(5); i32(5); } else { i32(77); i32(77); } // 52
    if (v >= 3) rgb();
    u8(1); rgb(); u8(1); i32(5);                          // 54
    if (v >= 23) { empty(); empty(); }
    // A set of version 3 with one tag, (0002,0010). Its 12-byte record is followed by the data
    // length of 20, the 19 characters of the identifier with their terminating zero, and a nested
    // set count of 0. Saving always has at least this tag, so a stream without it would not be
    // written back unchanged.
    if (v >= 37) {                                        // 56: the tag set with its transfer syntax
      u8(3); i32(1);
      u8(2); u8(0); u8(0x10); u8(0); u8(22);
      for (int i = 0; i < 7; ++i) u8(0);
      i32(20);
      i32(0);
      const char uid[] = "1.2.840.10008.1.2.1";
      ms.WriteBuffer(uid, 20);
      i32(0);
    }
    if (v >= 48) { f64(2.5); u8(1); }
    if (v >= 50) { u8(1); i32(5); f64(2.5); }             // 58: iedcUncompressed
    if (v >= 52) { f64(2.5); f64(2.5); }
    if (v >= 62) { f64(2.5); f64(2.5); }
    if (v >= 91) u8(1);
    if (v >= 27) u8(1);
    if (v >= 34) u8(1);
    if (v >= 36) u8(1);
    if (v >= 51) { u8(1); astr("s"); }
    if (v >= 76) u8(1);
    if (v >= 41) { f64(2.5); u8(1); }
    if (v >= 3) {                                         // 68
      i32(5); i32(5); u8(1); astr("s"); astr("s"); f64(2.5); astr("s"); rgb(); f64(2.5); f64(2.5); u8(1);
    }
    if (v >= 4) { i32(0); i32(0); }                       // 69: IPTC
    if (v >= 5) empty();
    if (v >= 6) i32(o.aviCount);                          // 71
    // The frame delay was an Integer from version 6 on and became a floating point number with
    // version 45. The value 250 tells the old form from the 2.5 of the new one.
    if (v >= 45) f64(2.5); else if (v >= 6) i32(250);     // 72
    if (v >= 14) { i32(5); i32(5); u8(1); astr("s"); i32(5); i32(5); }
    if (v >= 76) i32(5);
    if (v >= 14) u8(1);
    // Eight wide texts since version 101, six 8-bit texts before. The number in each text shows
    // which property it ended up in.
    if (v >= 101) for (int i = 0; i < 8; ++i) wstr("w" + std::to_string(i));
    else if (v >= 15) for (int i = 0; i < 6; ++i) astr("a" + std::to_string(i));
    // An Integer that was dropped after version 114. The reader has to consume it without using
    // it, or all later items would be shifted by four bytes.
    if (v >= 18 && v <= 114) i32(12345);                  // 78
    if (v >= 51) empty();                                 // 80
    if (v >= 17) { empty(); empty(); }                    // 81
    if (v >= 33) empty();
    if (v >= 18) { u8(1); f64(2.5); }
    if (v >= 76) f64(2.5);
    if (v >= 18) f64(2.5);
    if (v >= 76) { u8(1); u8(1); }
    if (v >= 18) { f64(2.5); f64(2.5); }
    if (v >= 76) u8(1);
    if (v >= 18) for (int i = 0; i < 4; ++i) u8(1);
    if (v >= 80) { u8(1); u8(1); for (int i = 0; i < 4; ++i) f64(2.5); }
    if (v >= 91) { i32(5); i32(5); u8(1); }
    if (v >= 18) { astr("s"); u8(1); }
    if (v >= 22) u8(1);
    if (v >= 35) astr("s");
    if (v >= 103) u8(1);
    if (v >= 21) i32(5);
    if (v >= 45) f64(2.5); else if (v >= 21) i32(250);    // 97
    if (v >= 23) { u8(1); u8(1); i32(5); i32(5); }
    if (v >= 42) u8(1);
    if (v >= 70) { i32(5); wstr("w"); i32(5); i32(5); u8(1); }
    if (v >= 81) u8(1);
    if (v >= 70) i32(5);
    // The last item; nothing follows it, so a correct load ends exactly at the stream's size.
    if (v >= 82) { wstr("w"); wstr("w"); wstr("w"); }
  }
  // clang-format on

  int32_t v;
  TMemoryStream ms;
};

// A stand-in for the TIFF codec that leaves the metadata block empty (the usual case in these
// tests); a test that needs the block's content provides its own.
class IOParamsStreamTest : public ::testing::Test {
protected:
  // Built in place and installed for the life of the fixture. Both functions do nothing, which
  // makes the block's size 0. A test may install further services on top; those go out of scope
  // before this one.
  std::optional<TIEScopedServices> fCodec{std::in_place, [](TIEServices& S) {
    S.IO.MetadataCodec = {[](TStream*, TIOParams*) {}, [](TStream*, TIOParams*) {}};
  }};
};

// ---- Round trips ----

TEST_F(IOParamsStreamTest, EveryItemRoundTrips) {
  TIOParams a;
  SetStreamedFields(a);
  const std::vector<uint8_t> bytes = Save(a);
  TIOParams b;
  // Values for fields the stream does not carry, set before loading so that a reader resetting
  // them would be noticed.
  b.SetJPEG_WarningCode(42);
  b.SetPDF_ImageOptions({iepioShrinkOnly});
  b.SetNativePixelFormat(true);
  EXPECT_EQ(Load(b, bytes), int64_t(bytes.size()));
  ExpectStreamedEqual(a, b);
  // Not in the stream: the reader keeps its own values.
  EXPECT_EQ(b.JPEG_WarningCode(), 42);
  EXPECT_TRUE(b.PDF_ImageOptions() == TIOPDFImageOptions{iepioShrinkOnly});
  EXPECT_TRUE(b.NativePixelFormat());
  // Writing what was read gives the same bytes.
  EXPECT_TRUE(Save(b) == bytes);
}

TEST_F(IOParamsStreamTest, TheStreamStartsWithMagicAndVersion) {
  TIOParams p;
  const std::vector<uint8_t> bytes = Save(p);
  // The comparison below reads 4 + 15 + 4 = 23 bytes: the length, the text and the version, 115.
  ASSERT_GT(bytes.size(), 23u);
  const uint8_t head[] = {15,  0,   0,   0,   'I', 'E', 'I', 'O', 'P', 'A', 'R', 'A',
                          'M', 'S', 'M', 'A', 'G', 'I', 'C', 115, 0,   0,   0};
  EXPECT_EQ(0, std::memcmp(bytes.data(), head, sizeof head));
}

TEST_F(IOParamsStreamTest, WritingCreatesTheLazyMembers) {
  TIOParams p;
  // Saving writes the annotation, the DICOM tags and the profiles in any case, and creates those
  // that are not there yet. The result is discarded, as this change to p is what is checked.
  Save(p);
  EXPECT_TRUE(p.ImagingAnnot_Assigned());
  EXPECT_TRUE(p.DICOM_Tags_Assigned());
  EXPECT_EQ(p.DICOM_Tags()->Count(), 1);
  ASSERT_TRUE(p.OutputICCProfile_Assigned());
  EXPECT_GT(p.OutputICCProfile()->RawLength(), 0); // sRGB
  EXPECT_TRUE(p.InputICCProfile_Assigned());
  EXPECT_TRUE(p.DefaultICCProfile_Assigned());
  EXPECT_TRUE(p.ContainsInfo().Contains(ierICC));

  TIOParams q;
  Load(q, Save(p));
  EXPECT_TRUE(q.InputICCProfile_Assigned());
  EXPECT_TRUE(q.OutputICCProfile_Assigned());
  EXPECT_TRUE(q.DefaultICCProfile_Assigned());
  EXPECT_EQ(q.OutputICCProfile()->RawLength(), p.OutputICCProfile()->RawLength());
  EXPECT_EQ(q.DICOM_Tags()->Count(), 1); // the set it made and the one read merge into one tag
  // The one tag that saving creates by itself does not make the parameters count as holding DICOM
  // information.
  EXPECT_FALSE(q.ContainsInfo().Contains(ierDicomTags));
}

TEST_F(IOParamsStreamTest, TheIndependentlyWrittenCurrentStreamReadsAndWritesBackUnchanged) {
  // 115 is the version that saving writes, so this stream must come back byte for byte. It was
  // laid out without the library's own save code, so an error shared by reading and writing would
  // show here.
  const std::vector<uint8_t> bytes = OldStream(115).bytes();
  TIOParams p;
  EXPECT_EQ(Load(p, bytes), int64_t(bytes.size()));
  EXPECT_EQ(p.FileName(), "name");
  EXPECT_EQ(p.GIF_Version(), "GIF87a");
  EXPECT_EQ(p.PDF_ModifyDate(), "w7");
  EXPECT_EQ(p.AVI_FrameDelayTime(), 2.5);
  EXPECT_TRUE(Save(p) == bytes);
}

TEST_F(IOParamsStreamTest, AVersion44StreamLeavesLaterItemsAlone) {
  TIOParams p;
  // None of these values equals the filler of the written stream, so an item read by mistake would
  // overwrite them visibly.
  p.SetLoadToWidth(-42);
  p.SetGetMetaData(false);
  p.SetTIFF_NewSubfileType(-3);
  p.SetTIFF_Normalize32fImages(false);
  p.SetIEN_Compression(-9);
  p.SetIEN_Description("kept");
  p.SetPDF_CreateDate("kept");
  const std::vector<uint8_t> bytes = OldStream(44).bytes();
  EXPECT_EQ(Load(p, bytes), int64_t(bytes.size()));
  EXPECT_EQ(p.LoadToWidth(), -42);
  EXPECT_FALSE(p.GetMetaData());
  EXPECT_EQ(p.TIFF_NewSubfileType(), -3);
  EXPECT_FALSE(p.TIFF_Normalize32fImages());
  EXPECT_EQ(p.IEN_Compression(), -9);
  EXPECT_EQ(p.IEN_Description(), "kept");
  EXPECT_EQ(p.PDF_CreateDate(), "kept");
  EXPECT_EQ(p.AVI_FrameDelayTime(), 250.0); // an Integer then
  EXPECT_EQ(p.MEDIAFILE_FrameDelayTime(), 250.0);
  EXPECT_EQ(p.PDF_Title(), "a0");
  EXPECT_TRUE(p.IsResource());
}

TEST_F(IOParamsStreamTest, AVersion100StreamReadsSixEightBitPDFTexts) {
  TIOParams p;
  // The two dates joined the texts with version 101, so a version 100 stream must leave them as
  // they are.
  p.SetPDF_CreateDate("c");
  p.SetPDF_ModifyDate("m");
  const std::vector<uint8_t> bytes = OldStream(100).bytes();
  EXPECT_EQ(Load(p, bytes), int64_t(bytes.size())); // the obsolete Integer is consumed too
  EXPECT_EQ(p.PDF_Title(), "a0");
  EXPECT_EQ(p.PDF_Producer(), "a5");
  EXPECT_EQ(p.PDF_CreateDate(), "c");
  EXPECT_EQ(p.PDF_ModifyDate(), "m");
  // The load size came with version 100 and is therefore read here, unlike in the version 44 test.
  EXPECT_EQ(p.LoadToWidth(), 5);
}

TEST_F(IOParamsStreamTest, AVersion0StreamZeroesTheIconAndCursorIndexes) {
  TIOParams p;
  // This also sets the icon and cursor indexes to 4. The zeros expected below thus come from the
  // load and are not just the initial values.
  p.SetImageIndex(4);
  p.SetCUR_XHotSpot(8);
  p.SetCUR_YHotSpot(9);
  p.SetTGA_Author("kept");
  const std::vector<uint8_t> bytes = OldStream(0).bytes();
  EXPECT_EQ(Load(p, bytes), int64_t(bytes.size()));
  EXPECT_EQ(p.ICO_ImageIndex(), 0);
  EXPECT_EQ(p.CUR_ImageIndex(), 0);
  EXPECT_EQ(p.CUR_XHotSpot(), 0);
  EXPECT_EQ(p.CUR_YHotSpot(), 0);
  EXPECT_EQ(p.ImageIndex(), 4); // from version 25 on only
  EXPECT_EQ(p.FileType(), iofJPEG);   // a byte then
  EXPECT_EQ(p.TGA_Author(), "kept");
}

TEST_F(IOParamsStreamTest, EveryVersionReadsToItsEnd) {
  // Runs one past the current version. The writer lays 116 out like 115, so the test also states
  // that a higher version number is read with the current layout and not refused.
  for (int32_t v = 0; v <= 116; ++v) {
    const std::vector<uint8_t> bytes = OldStream(v).bytes();
    TIOParams p;
    EXPECT_EQ(Load(p, bytes), int64_t(bytes.size())) << "version " << v;
  }
}

TEST_F(IOParamsStreamTest, AWrongMagicIsRefusedAndChangesNothing) {
  TIOParams p;
  p.SetFileName("before");
  std::vector<uint8_t> bytes = Save(p);
  // Offset 6 is the third letter of the magic text, behind its 4-byte length. The length stays
  // right, so it is the comparison of the text that fails.
  bytes[6] = 'X';
  TIOParams q;
  q.SetFileName("mine");
  EXPECT_EQ(
      LoadError(q, bytes),
      "Invalid TIOParams stream. Do not use TIOParams.LoadFromStream or LoadFromFile to load parameters "
      "from image files");
  EXPECT_EQ(q.FileName(), "mine");
  // Without the magic check the stream starts at the version.
  TMemoryStream ms;
  const std::vector<uint8_t> good = Save(p);
  // Skips the length and the text, 4 + 15 = 19 bytes.
  ms.WriteBuffer(good.data() + 19, int64_t(good.size() - 19));
  ms.SetPosition(0);
  q.LoadFromStream(&ms, false);
  EXPECT_EQ(q.FileName(), "before");
}

TEST_F(IOParamsStreamTest, FilesRoundTripAndAFailedSaveKeepsTheOldFile) {
  pixtest::TTempDir dir("pixmora-ioparams");
  ASSERT_TRUE(dir.Ok());
  const std::string t = dir.Path();
  const std::string name = dir.File("params.dat");
  TIOParams a;
  SetStreamedFields(a);
  a.SaveToFile(name);
  TIOParams b;
  b.LoadFromFile(name);
  ExpectStreamedEqual(a, b);
  // Taken before the failing save, to be compared with the file afterwards.
  const auto size = std::filesystem::file_size(name);
  // A metadata block the codec cannot write: the file stays as it was.
  TIEScopedServices failing([](TIEServices& S) {
    S.IO.MetadataCodec.Write = [](TStream*, TIOParams*) { throw EIEException("the block cannot be written"); };
  });
  EXPECT_THROW(a.SaveToFile(name), EIEException);
  EXPECT_EQ(std::filesystem::file_size(name), size);
  // The directory still holds just the one file, so the failed save left no temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(t), std::filesystem::directory_iterator()), 1);
}

// ---- The metadata block ----

TEST_F(IOParamsStreamTest, TheBlockWithoutTheTIFFCodecIsAProgrammingError) {
  // A stream with a 4-byte block, written through a stand-in codec.
  TIEScopedServices writer([](TIEServices& S) {
    S.IO.MetadataCodec.Write = [](TStream* s, TIOParams*) { s->WriteBuffer("II*\0", 4); };
  });
  TIOParams a;
  a.SetFileName("after the block");
  const std::vector<uint8_t> bytes = Save(a);

  // Installed over the writer above, this takes both functions away for the rest of the test.
  TIEScopedServices none([](TIEServices& S) { S.IO.MetadataCodec = {}; });
  TIOParams p;
  // Loading gets as far as the 4-byte block and needs the codec to read it. A block of size 0
  // would not do, hence the special writer above.
  PIXTEST_EXPECT_MISSING_SERVICE(Load(p, bytes), "MetadataCodec.Read");
  TMemoryStream ms;
  PIXTEST_EXPECT_MISSING_SERVICE(p.SaveToStream(&ms), "MetadataCodec.Write");
}

TEST_F(IOParamsStreamTest, AnInstalledCodecWritesAndReadsTheBlock) {
  // The codec's Read refers to these two variables, so they are declared before the services that
  // hold it and outlive them.
  std::vector<uint8_t> seen;
  int32_t seenIndex = -1;
  TIOParamsMetadataCodec codec;
  codec.Write = [](TStream* s, TIOParams* p) {
    const std::string tag = "EXIF:" + p->EXIF_Make();
    s->WriteBuffer(tag.data(), int64_t(tag.size()));
  };
  codec.Read = [&](TStream* s, TIOParams* p) {
    // The codec is handed a stream with nothing but the block in it: it starts at 0, and its size
    // is the block's size.
    EXPECT_EQ(s->Position(), 0);
    seen.resize(size_t(s->Size()));
    s->ReadBuffer(seen.data(), s->Size());
    seenIndex = p->TIFF_ImageIndex();
    p->SetEXIF_Make("from block");
  };
  TIEScopedServices installed([&](TIEServices& S) { S.IO.MetadataCodec = codec; });
  TIOParams a;
  a.SetEXIF_HasEXIFData(true);
  a.SetEXIF_Make("cam");
  a.SetImageIndex(2);
  TIOParams b;
  Load(b, Save(a));
  EXPECT_EQ(std::string(seen.begin(), seen.end()), "EXIF:cam");
  EXPECT_EQ(seenIndex, 0); // the reader's own index, before the stream's items are read
  EXPECT_EQ(b.EXIF_Make(), "from block");
  // The items behind the block are read after it and bring the index of the source.
  EXPECT_EQ(b.TIFF_ImageIndex(), 2);
}

// ---- Damaged streams ----

TEST_F(IOParamsStreamTest, ImpossibleCountsAreRefusedBeforeAllocation) {
  struct Case {
    const char* what;
    int32_t version;
    Overrides o;
  };
  // The three numbers are the colour map count, the metadata block size and the Photoshop block
  // size. Version 43 is the first with a metadata block and version 50 the first with Photoshop
  // blocks, while the colour map is there from version 0 on. A map of 100000 entries would need
  // 300000 bytes, but the stream ends after the count.
  const Case cases[] = {
      {"huge colour map", 0, {0x7FFFFFFF, 0, 0}},       {"negative colour map", 0, {-1, 0, 0}},
      {"colour map past the end", 115, {100000, 0, 0}}, {"huge metadata block", 43, {0, 0x7FFFFFF0, 0}},
      {"negative metadata block", 115, {0, -5, 0}},     {"huge Photoshop block", 50, {0, 0, 0x40000000}},
      {"negative Photoshop block", 115, {0, 0, -2}},
  };
  for (const Case& c : cases) {
    TIOParams p;
    EXPECT_NE(LoadError(p, OldStream(c.version, c.o).bytes()).find("File stream is corrupt"),
              std::string::npos)
        << c.what;
  }
}

TEST_F(IOParamsStreamTest, AColourMapMayUseExactlyTheBytesLeft) {
  // Version 0 up to the colour map, then the map and nothing else.
  auto build = [](int32_t count, int32_t bytesAfter) {
    // The stream ends with the count, so the bytes appended next are exactly what is left for the
    // map.
    std::vector<uint8_t> b = OldStream(0, Overrides{count, 0, 0}).bytes();
    b.resize(b.size() + size_t(bytesAfter), 7);
    return b;
  };
  TIOParams p;
  // Four entries need 4 * 3 = 12 bytes. With 11 the count is refused; with 12 the map is read and
  // the load fails later, with a different message.
  EXPECT_NE(LoadError(p, build(4, 11)).find("File stream is corrupt"), std::string::npos);
  const std::string err = LoadError(p, build(4, 12)); // the map fits; the next item is missing
  EXPECT_EQ(err.find("File stream is corrupt"), std::string::npos) << err;
  EXPECT_NE(err, "");
  // A failed load is not rolled back: items read before the failure keep their new values.
  EXPECT_EQ(p.ColorMapCount(), 4);
}

TEST_F(IOParamsStreamTest, EveryTruncationFailsCleanly) {
  TIOParams a;
  SetStreamedFields(a);
  const std::vector<uint8_t> bytes = Save(a);
  // Every cut through the items; inside the long profile bytes every 13th is enough.
  for (size_t n = 0; n < bytes.size(); n += (n < 1500 || n + 400 > bytes.size()) ? 1 : 13) {
    TIOParams p;
    const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + long(n));
    EXPECT_NE(LoadError(p, cut), "") << "prefix " << n;
  }
}

TEST_F(IOParamsStreamTest, DamagedBytesNeverCrash) {
  TIOParams a;
  SetStreamedFields(a);
  const std::vector<uint8_t> bytes = Save(a);
  // A fixed seed damages the same bytes in each run, so a failure can be repeated.
  uint32_t seed = 12345;
  // A linear congruential generator on unsigned numbers, whose overflow wraps by definition. Its
  // low bits repeat after a short period, so the uses below shift them away.
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 400; ++round) {
    std::vector<uint8_t> d = bytes;
    // One to four bytes are damaged in each round.
    for (int k = 0; k < 1 + round % 4; ++k)
      d[(next() >> 8) % d.size()] = uint8_t(next() >> 16);
    TIOParams p;
    // Damaged input may still load, or fail with EIEException; both are accepted. Any other
    // exception ends the test as a failure.
    try {
      Load(p, d);
    } catch (const EIEException&) {
    }
  }
}

// ---- The containers' stream forms ----

std::vector<uint8_t> LE32(int32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(uint32_t(v) >> 24)};
}

// Joins the parts into one stream and loads it into c; returns the message, or an empty string for
// success. The container is passed by reference so that a test can look at what was loaded.
template <typename C> std::string ContainerError(C& c, std::vector<std::vector<uint8_t>> parts) {
  TMemoryStream ms;
  for (const auto& p : parts)
    if (!p.empty()) ms.WriteBuffer(p.data(), int64_t(p.size()));
  ms.SetPosition(0);
  try {
    c.LoadFromStream(&ms);
  } catch (const EIEException& e) {
    return e.what();
  }
  return "";
}

TEST_F(IOParamsStreamTest, ContainersRefuseImpossibleCounts) {
  const std::string corrupt = "File stream is corrupt";
  TIEMarkerList ml;
  // A marker list is a version byte and a count, then for each marker its type, length and data.
  // The first case claims over two thousand million markers with nothing behind the count.
  EXPECT_NE(ContainerError(ml, {{0}, LE32(0x7FFFFFFF)}).find(corrupt), std::string::npos);
  EXPECT_NE(
      ContainerError(ml, {{0}, LE32(1), {0xE1}, LE32(70000), std::vector<uint8_t>(70000)}).find(corrupt),
      std::string::npos); // longer than a JPEG segment
  EXPECT_NE(ContainerError(ml, {{0}, LE32(1), {0xE1}, LE32(-1)}).find(corrupt), std::string::npos);
  // A well-formed list with one 2-byte marker, to show that the checks do not refuse valid input.
  EXPECT_EQ(ContainerError(ml, {{0}, LE32(1), {0xE1}, LE32(2), {1, 2}}), "");
  EXPECT_EQ(ml.GetMarkerLength(0), 2);

  TIEIPTCInfoList iptc;
  // Here a count of 1000 has no bytes behind it. The next case is one item, 2:5, whose text claims
  // 1 << 30 bytes.
  EXPECT_NE(ContainerError(iptc, {LE32(0), LE32(1000)}).find(corrupt), std::string::npos);
  EXPECT_NE(ContainerError(iptc, {LE32(0), LE32(1), LE32(2), LE32(5), LE32(1 << 30)}).find(corrupt),
            std::string::npos);

  TIEVevozAdAnnot annot(nullptr);
  EXPECT_NE(ContainerError(annot, {LE32(1 << 30)}).find(corrupt), std::string::npos);
  EXPECT_NE(ContainerError(annot, {LE32(-7)}).find(corrupt), std::string::npos);

  TIEDicomTags tags;
  EXPECT_NE(ContainerError(tags, {{3}, LE32(1 << 28)}).find(corrupt), std::string::npos);
  // One tag record of 12 bytes, low byte first: group 0002, element 0010, then the data type. The
  // two cases using it claim a huge data length, and then a huge number of nested sets.
  std::vector<uint8_t> rec = {2, 0, 0x10, 0, 22, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_NE(ContainerError(tags, {{3}, LE32(1), rec, LE32(1 << 30), LE32(0)}).find(corrupt),
            std::string::npos);
  EXPECT_NE(ContainerError(tags, {{3}, LE32(1), rec, LE32(0), LE32(0), LE32(1 << 30)}).find(corrupt),
            std::string::npos);
}

TEST_F(IOParamsStreamTest, DeeplyNestedDICOMSequencesAreRefused) {
  // Each level: version 3, one tag without value, one nested set.
  std::vector<uint8_t> bytes;
  // The tag (0008,1115), a sequence, with the group and element stored low byte first.
  const std::vector<uint8_t> rec = {8, 0, 0x15, 0x11, 18, 0, 0, 0, 0, 0, 0, 0};
  for (int level = 0; level < 200; ++level) {
    bytes.push_back(3);
    for (uint8_t b : LE32(1))
      bytes.push_back(b);
    bytes.insert(bytes.end(), rec.begin(), rec.end());
    for (uint8_t b : LE32(0))
      bytes.push_back(b);
    for (uint8_t b : LE32(0))
      bytes.push_back(b);
    // One nested set, which the next round of the loop supplies. The reader calls itself for each
    // level, so without a limit the stream could use up the call stack.
    for (uint8_t b : LE32(1))
      bytes.push_back(b);
  }
  // Closes the innermost level with a version byte of 0, which stands for an empty set with
  // nothing behind it.
  bytes.push_back(0);
  TIEDicomTags tags;
  EXPECT_NE(ContainerError(tags, {bytes}).find("nested too deeply"), std::string::npos);
}

TEST_F(IOParamsStreamTest, DICOMTagSetsRoundTripWithNestedSetsAndReadOlderVersions) {
  TIEDicomTags a;
  a.SetTagString(0x0002, 0x0010, "1.2.840.10008.1.2", true);
  a.SetTagString(0x0008, 0x0005, "ISO_IR 100", true);
  TMemoryStream ms;
  a.SaveToStream(&ms);
  ms.SetPosition(0);
  TIEDicomTags b;
  b.LoadFromStream(&ms);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.GetTagString(0x0008, 0x0005), "ISO_IR 100");
  EXPECT_EQ(b.GetTag(1)->DataType, dvCS);

  // Version 1 has no child counts; version 2 one-byte counts.
  const std::vector<uint8_t> rec = {0x10, 0, 0x10, 0, 15, 0, 0, 0, 0, 0, 0, 0};
  TIEDicomTags v1;
  // Two data bytes and the end of the stream: a reader expecting a nested set count in version 1
  // would fail here.
  EXPECT_EQ(ContainerError(v1, {{1}, LE32(1), rec, LE32(2), LE32(0), {'A', 'B'}}), "");
  EXPECT_EQ(v1.GetTagString(0x0010, 0x0010), "AB");
  TIEDicomTags v2;
  // The {1} is the one-byte count of nested sets, and the {0} is that nested set, empty and a
  // single byte long.
  EXPECT_EQ(ContainerError(v2, {{2}, LE32(1), rec, LE32(0), LE32(0), {1}, {0}}), "");
  ASSERT_EQ(v2.Count(), 1);
  EXPECT_EQ(v2.GetTag(0)->Children.size(), 1u);
  EXPECT_EQ(v2.GetTag(0)->Children[0]->Count(), 0);
}

TEST_F(IOParamsStreamTest, AnAnnotationHoldsLayersOnlyWhenItReadsAsALayeredStreamWithLayers) {
  // The text a layered stream starts with. The annotation counts as layered only if this text, the
  // complete header and a layer count above zero follow each other; otherwise it is taken to hold
  // vectorial objects.
  const std::vector<uint8_t> magic = {'V', 'E', 'V', 'O', 'Z', 'A', 'D', 'L', 'A', 'Y', 'E', 'R', 'S'};
  struct Case {
    std::vector<std::vector<uint8_t>> parts;
    bool vectorial;
  } cases[] = {
      {{magic, LE32(6400), LE32(-2), LE32(1)}, false},
      {{magic, LE32(6400), LE32(-2), LE32(0)}, true},  // no layer
      {{magic, LE32(1)}, true},                       // header cut short
      {{{'a', 'b', 'c'}}, true},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> data;
    for (const auto& p : c.parts) data.insert(data.end(), p.begin(), p.end());
    TIEVevozAdAnnot annot(nullptr);
    // Content that is not recognised is no error: the load succeeds and keeps all the bytes.
    EXPECT_EQ(ContainerError(annot, {LE32(int32_t(data.size())), data}), "");
    EXPECT_EQ(annot.HasVectorialObjects(), c.vectorial) << data.size();
    EXPECT_EQ(annot.Data().size(), data.size());
  }
}

// ---- Copies ----

TEST_F(IOParamsStreamTest, AssignCopiesEveryParameter) {
  TIOParams a;
  SetStreamedFields(a);
  // From here on come values that the stream does not carry but Assign does: PDF options, XMP, the
  // EXIF fields and the EXIF bitmap.
  a.SetNativePixelFormat(true);
  a.SetPDF_ImageOptions({iepioCentered});
  a.SetPDF_FileVersion("1.7");
  a.SetXMP_Info("<x><y>1</y></x>");
  a.SetEXIF_Make("cam");
  a.SetEXIF_FNumber(2.8);
  a.SetEXIF_WhitePoint(1, 0.25);
  a.SetEXIF_XResolution(72.5); // DpiX becomes 72
  a.SetDpiY(150);
  a.SetEXIF_Orientation(8);
  // Both orientations are coupled and the later call wins, so the copy is expected to show 3 twice
  // and not the 8 set just before.
  a.SetTIFF_Orientation(3);
  a.SetEXIF_Bitmap(std::make_unique<TIEBitmap>(3, 2, ie24RGB));
  a.SetJPEG_WarningCode(5);
  // Called for its side effect: the first access creates the annotation object, and the copy must
  // then have one too.
  a.ImagingAnnot();
  a.DefaultICCProfile()->Assign_sRGBProfile();

  TIOParams b;
  b.SetJPEG_WarningCode(77);
  b.Assign(&a);
// Unlike the stream comparison this leaves out no plain field, as a copy has to carry them all.
#define IE_CHECK(T, Name, Def) EXPECT_TRUE(a.Name() == b.Name()) << #Name;
  IE_IOPARAMS_PLAIN(IE_CHECK)
  IE_IOPARAMS_EXIF(IE_CHECK)
#undef IE_CHECK
#define IE_CHECK_TAGGED(T, Name, Unset, Tag) EXPECT_EQ(a.Name(), b.Name()) << #Name;
  IE_IOPARAMS_EXIF_TAGGED(IE_CHECK_TAGGED)
#undef IE_CHECK_TAGGED
#define IE_CHECK_ARRAY(T, Name, Len, Unset)                                                                  \
  for (int32_t i = 0; i < Len; ++i)                                                                          \
    EXPECT_EQ(a.Name(i), b.Name(i)) << #Name;
  IE_IOPARAMS_EXIF_ARRAYS(IE_CHECK_ARRAY)
#undef IE_CHECK_ARRAY
  ExpectStreamedEqual(a, b);
  EXPECT_EQ(b.DpiX(), 72);
  EXPECT_EQ(b.DpiY(), 150);
  EXPECT_EQ(b.EXIF_XResolution(), 72.5);
  EXPECT_EQ(b.EXIF_Orientation(), 3);
  EXPECT_EQ(b.TIFF_Orientation(), 3);
  EXPECT_EQ(b.EXIF_Tags()->Count(), a.EXIF_Tags()->Count());
  ASSERT_NE(b.EXIF_Bitmap(), nullptr);
  // The copy must own a bitmap of its own; a shared pointer would be freed twice.
  EXPECT_NE(b.EXIF_Bitmap(), a.EXIF_Bitmap());
  EXPECT_EQ(b.EXIF_Bitmap()->Width(), 3);
  EXPECT_EQ(b.XMP_Info(), a.XMP_Info());
  EXPECT_TRUE(b.ImagingAnnot_Assigned());
  EXPECT_EQ(b.JPEG_WarningCode(), 77); // not copied
  // Deep copies: changing the source leaves the copy alone.
  a.GIF_Comments()->Add("more");
  a.JPEG_MarkerList()->Clear();
  a.DICOM_Tags()->Clear();
  EXPECT_EQ(b.GIF_Comments()->Count(), 1);
  EXPECT_EQ(b.JPEG_MarkerList()->Count(), 2);
  EXPECT_EQ(b.DICOM_Tags()->Count(), 2);
}

TEST_F(IOParamsStreamTest, AssignKeepsTheResolutionOfFreshParameters) {
  // Defaults leave the EXIF resolution unset (0) beside a real resolution: the copy must keep
  // the resolution rather than take it from the unset EXIF value.
  TIOParams a;
  // The case under test exists only while the default is unset, so a changed default stops the
  // test here.
  ASSERT_EQ(a.EXIF_XResolution(), 0.0);
  TIOParams b;
  // A resolution other than the source's, so that a copy which left it alone would be noticed.
  b.SetDpi(96);
  b.Assign(&a);
  EXPECT_EQ(b.DpiX(), a.DpiX());
  EXPECT_EQ(b.DpiY(), a.DpiY());
  EXPECT_EQ(b.EXIF_XResolution(), 0.0);
}

TEST_F(IOParamsStreamTest, AssignEndsWithTheSourcesCursorIndexAndFrameCount) {
  // Index and count fields that disagree with each other come only from a stream.
  Overrides o;
  // The setters keep these fields equal, so a stream is needed to make them differ: 9 beside the
  // index 5, and 6 beside the count 5.
  o.curIndex = 9;
  o.aviCount = 6;
  TIOParams a;
  Load(a, OldStream(115, o).bytes());
  ASSERT_EQ(a.TIFF_ImageIndex(), 5);
  ASSERT_EQ(a.CUR_ImageIndex(), 9);
  ASSERT_EQ(a.ImageCount(), 5);
  ASSERT_EQ(a.AVI_FrameCount(), 6);
  TIOParams b;
  b.Assign(&a);
  // Copying goes through the coupled setters, each of which overwrites the whole group, so the
  // value assigned last remains everywhere. Another order of copying inside Assign would change
  // this result.
  for (auto get : {&TIOParams::ImageIndex, &TIOParams::TIFF_ImageIndex, &TIOParams::GIF_ImageIndex,
                   &TIOParams::ICO_ImageIndex, &TIOParams::CUR_ImageIndex})
    EXPECT_EQ((b.*get)(), 9);
  for (auto get : {&TIOParams::ImageCount, &TIOParams::TIFF_ImageCount, &TIOParams::GIF_ImageCount,
                   &TIOParams::AVI_FrameCount, &TIOParams::MEDIAFILE_FrameCount})
    EXPECT_EQ((b.*get)(), 6);
}

TEST_F(IOParamsStreamTest, AssignCompressionInfoCopiesOnlyTheWritingOptions) {
  TIOParams a;
  SetStreamedFields(a);
  TIOParams b;
  // With false the page layout of the PDF is left out. The same call with true at the end of the
  // test adds it.
  b.AssignCompressionInfo(&a, false);
  EXPECT_EQ(b.BitsPerSample(), a.BitsPerSample());
  EXPECT_EQ(b.TIFF_Compression(), a.TIFF_Compression());
  EXPECT_EQ(b.TIFF_Orientation(), a.TIFF_Orientation());
  EXPECT_EQ(b.EXIF_Orientation(), a.TIFF_Orientation()); // through the coupled setter
  EXPECT_EQ(b.JPEG_Quality(), a.JPEG_Quality());
  EXPECT_EQ(b.J2000_Quality(), a.J2000_Quality());
  EXPECT_EQ(b.PNG_Filter(), a.PNG_Filter());
  EXPECT_EQ(b.PDF_Compression(), a.PDF_Compression());
  EXPECT_EQ(b.DICOM_Compression(), iedcJPEG);
  EXPECT_EQ(b.HDP_Lossless(), a.HDP_Lossless());
  EXPECT_EQ(b.GIF_Interlaced(), a.GIF_Interlaced());
  // Not writing options.
  TIOParams fresh;
  // Compared with untouched parameters: each of these fields must still have its default, although
  // the source holds something else.
  EXPECT_EQ(b.FileName(), fresh.FileName());
  EXPECT_EQ(b.GIF_XPos(), fresh.GIF_XPos());
  EXPECT_EQ(b.PNG_Background().r, fresh.PNG_Background().r);
  EXPECT_EQ(b.JPEG_Scale(), fresh.JPEG_Scale());
  EXPECT_EQ(b.PDF_PaperWidth(), fresh.PDF_PaperWidth());
  EXPECT_TRUE(b.PDF_ImageOptions() == fresh.PDF_ImageOptions());
  b.AssignCompressionInfo(&a, true);
  EXPECT_EQ(b.PDF_PaperWidth(), a.PDF_PaperWidth());
  EXPECT_EQ(b.PDF_PageMargin(), a.PDF_PageMargin());
  EXPECT_TRUE(b.PDF_ImageOptions() == a.PDF_ImageOptions());
}

} // namespace
