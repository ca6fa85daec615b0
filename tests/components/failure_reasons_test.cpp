// Every failure says why: each registered reader, given a truncated, a corrupt, an unsupported
// and an empty copy of a file, fails with a reason that names the format and what is wrong; the
// writers that refuse an image say so; a seam is told apart from a bad file; and a load succeeds
// only with an image. The reasons reach the caller through the I/O components' LastError.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/extra/dicom.h"
#include "components/last_error.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/dicom_tags.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"
#include "support/use_codecs.h"
#include "vector/extended_object.h"
#include "vector/vect_view.h"

namespace {

using TBytes = std::vector<uint8_t>;

std::unique_ptr<TIEBitmap> Picture() {
  return pixtest::RgbBitmap(24, 16, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 10), uint8_t(y * 15), uint8_t(x * y)};
  });
}

TBytes BytesOf(TMemoryStream& S) {
  const auto* p = static_cast<const uint8_t*>(S.Memory());
  return TBytes(p, p + S.Size());
}

// A file of format Id written by its registered writer from Bitmap.
TBytes Written(int32_t Id, TIEBitmap* Bitmap) {
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  TMemoryStream s;
  TIOParams params;
  bool aborted = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborted, false, rec);
  info->WriteFunction(&s, Bitmap, &params, rec);
  EXPECT_FALSE(aborted) << info->FullName;
  return BytesOf(s);
}

TBytes Sample(const std::string& Relative) {
  TMemoryStream s;
  s.LoadFromFile(std::string(PIXMORA_TESTDATA) + "/" + Relative);
  return BytesOf(s);
}

struct TLoad {
  bool Ok = false;
  std::string Error;       // LastError
  bool NotAvailable = false;
  std::string Raised;      // the text of an exception that left the load
};

// Loads Bytes as format Id through a component; raw bitmaps fill a bitmap of the picture's size.
TLoad Load(int32_t Id, const TBytes& Bytes) {
  TIEBitmap target;
  if (Id == 21) target.Allocate(24, 16, ie24RGB);
  auto io = TVevozAdIO::CreateFromBitmap(&target);
  TIEMemStream s(const_cast<uint8_t*>(Bytes.data()), int64_t(Bytes.size()));
  TLoad r;
  try {
    r.Ok = io->LoadFromStream(&s, Id);
  } catch (const EIEException& e) {
    r.Raised = e.what();
  }
  r.Error = io->LastError();
  r.NotAvailable = io->LastErrorIsNotAvailable();
  if (r.Ok) {
    EXPECT_FALSE(target.IsEmpty()) << "a load succeeded without an image";
  }
  return r;
}

void Put16LE(TBytes& B, size_t At, uint16_t V) {
  B[At] = uint8_t(V);
  B[At + 1] = uint8_t(V >> 8);
}

// The byte offset of the value of TIFF tag Tag in the first directory of a little-endian TIFF.
size_t TiffTagValue(const TBytes& B, uint16_t Tag) {
  const size_t ifd = B[4] | B[5] << 8 | B[6] << 16 | size_t(B[7]) << 24;
  const size_t n = B[ifd] | B[ifd + 1] << 8;
  for (size_t i = 0; i < n; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if ((B[e] | B[e + 1] << 8) == Tag) return e + 8;
  }
  ADD_FAILURE() << "no TIFF tag " << Tag;
  return 0;
}

// The offset of the value of DICOM element (Group, Element) in explicit little-endian VR form.
size_t DicomValue(const TBytes& B, uint16_t Group, uint16_t Element) {
  const uint8_t tag[4] = {uint8_t(Group), uint8_t(Group >> 8), uint8_t(Element), uint8_t(Element >> 8)};
  for (size_t i = 132; i + 8 <= B.size(); ++i)
    if (std::memcmp(&B[i], tag, 4) == 0) return i + 8;
  ADD_FAILURE() << "no DICOM element " << Group << "," << Element;
  return 0;
}

TBytes Cut(const TBytes& B, size_t N) {
  return TBytes(B.begin(), B.begin() + std::min(N, B.size()));
}

// One reader's rows: how to make its file and its damaged forms, and the causes they give.
struct TReaderCase {
  int32_t Id;
  const char* Word;             // the format as the reasons name it
  std::function<TBytes()> File; // a small valid file
  size_t CutAt;                 // the truncated copy keeps this many bytes
  const char* Truncated;        // a substring of the truncated copy's reason
  std::function<void(TBytes&)> Corrupt;
  const char* Corrupted;
  std::function<void(TBytes&)> Unsupported; // empty: the format has no variant we do not read
  const char* UnsupportedCause;
  const char* Empty;
};

void Signature(TBytes& B) {
  B[0] = 'X';
  B[1] = 'Y';
}

// A file an outside tool makes from a PNG of ours: Args name the input "IN" and the output "OUT".
TBytes ByTool(std::vector<std::string> Args, const std::string& Extension) {
  static pixtest::TTempDir dir{"pixmora-reason-tools"};
  auto b = Picture();
  const TBytes png = Written(8, b.get());
  const std::string in = dir.File("in.png"), out = dir.File("out" + Extension);
  pixtest::WriteFileBytes(in, png);
  for (std::string& a : Args) a = a == "IN" ? in : a == "OUT" ? out : a;
  EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool(Args)));
  return pixtest::ReadFileBytes(out);
}

// A small camera RAW file: a DNG from tifffile (the camera RAW tests' script).
TBytes Dng() {
  static pixtest::TTempDir dir{"pixmora-reason-raw"};
  const std::string out = dir.File("small.dng");
  EXPECT_TRUE(pixtest::Succeeded(pixtest::RunTool(
      {pixtest::ReferencePython(), std::string(PIXMORA_TESTS_DIR) + "/codecs_extra/raw_dng.py", out + ":1"})));
  return pixtest::ReadFileBytes(out);
}

// A DDS whose pixel format names a compression we do not read.
void UnknownFourCC(TBytes& B) {
  B[4 + 76] = 4;
  std::memcpy(&B[4 + 80], "ZZZZ", 4);
}

const std::vector<TReaderCase>& ReaderCases() {
  static const std::vector<TReaderCase> cases = [] {
    auto written = [](int32_t Id) {
      return [Id] {
        auto b = Picture();
        return Written(Id, b.get());
      };
    };
    auto gray = [](int32_t Id) {
      return [Id] {
        auto b = Picture();
        b->SetPixelFormat(ie8g);
        return Written(Id, b.get());
      };
    };
    return std::vector<TReaderCase>{
        {1, "TIFF", written(1), 100, "the first directory lies beyond the end of the file", Signature, "no TIFF header",
         [](TBytes& B) { Put16LE(B, TiffTagValue(B, 0x0103), 99); }, "compression 99 (unknown) is not supported",
         "the file ends inside its header"},
        {2, "GIF", written(2), 400, "GIF", Signature, "no \"GIF\" signature", nullptr, "",
         "the file ends inside its header"},
        {3, "JPEG", written(3), 300, "JPEG Corrupted", Signature, "no start of image marker", nullptr, "",
         "no start of image marker"},
        {4, "PCX", written(4), 200, "end at row", [](TBytes& B) { B[0] = 11; }, "manufacturer 11",
         [](TBytes& B) { B[3] = 3; }, "cannot be decoded", "header is cut short"},
        {5, "BMP", written(5), 500, "ends inside the pixel data", Signature, "no \"BM\" signature",
         [](TBytes& B) { Put16LE(B, 28, 2); }, "cannot read 2 bits per pixel", "file header"},
        {6, "ICO", written(6), 300, "ends inside the pixel data", [](TBytes& B) { B[4] = 0; }, "no image 0",
         [](TBytes& B) {
           const size_t at = B[18] | B[19] << 8;
           Put16LE(B, at + 14, 2);
         },
         "cannot read 2 bits per pixel", "ends inside its header"},
        {7, "Cursor", [] { return Sample("ico/twelvemonkeys/hand.cur"); }, 30, "lies beyond the end of the file",
         [](TBytes& B) { B[4] = 0; }, "no image 0", nullptr, "", "ends inside its header"},
        {8, "PNG", written(8), 200, "Unexpected end", [](TBytes& B) { B[29] ^= 0xFF; }, "CRC error", nullptr, "",
         "Unexpected end"},
        {11, "TGA", written(11), 300, "end at row", [](TBytes& B) { B[2] = 77; }, "image type 77", nullptr, "",
         "header is cut short"},
        {12, "PXM", written(12), 2, "PXM", Signature, "unknown magic", nullptr, "", "PXM"},
        {13, "JPEG 2000", written(13), 60, "JPEG 2000", Signature, "JPEG 2000", nullptr, "", "JPEG 2000"},
        {14, "JPEG 2000", written(14), 60, "JPEG 2000", Signature, "JPEG 2000", nullptr, "", "JPEG 2000"},
        {16, "WBMP", written(16), 20, "raster ends", [](TBytes& B) { B[0] = 1; }, "type 1 is not read", nullptr, "",
         "ends inside its header"},
        {19, "DCX", written(19), 100, "page 0: PCX: the header is cut short", [](TBytes& B) { B[0] = 0; }, "DCX", nullptr, "",
         "DCX: no DCX signature"},
        {20, "Camera RAW", Dng, 3000, "Camera RAW", Signature, "not RAW file", nullptr, "", "not RAW file"},
        {21, "Raw bitmap", written(21), 100, "ends inside the pixel data", nullptr, "", nullptr, "",
         "ends inside the pixel data"},
        {24, "PSD", written(24), 100, "PSD", Signature, "not a Photoshop header",
         [](TBytes& B) { B[23] = 7; }, "depth 7", "PSD"},
        {28, "DICOM", gray(28), 0, "pixel data", [](TBytes& B) { B[DicomValue(B, 0x0028, 0x0002)] = 2; },
         "samples per pixel", nullptr, "", "DICOM"},
        {29, "HD Photo", written(29), 60, "Error", Signature, "not in this format", nullptr, "",
         "not in this format"},
        {32, "DDS", written(32), 100, "truncated", Signature, "not a DirectDraw Surface", UnknownFourCC,
         "compression", "truncated"},
        {33, "HEIF", [] { return ByTool({"heif-enc", "IN", "-o", "OUT"}, ".heic"); }, 200, "HEIF", Signature,
         "HEIF", nullptr, "", "not in this format"},
        {34, "WebP", [] { return ByTool({"cwebp", "-quiet", "IN", "-o", "OUT"}, ".webp"); }, 30,
         "cut short or damaged", Signature, "not in this format", nullptr, "", "not in this format"},
    };
  }();
  return cases;
}

class FailureReasons : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fHooks = IEDetectionHooks();
    pixtest::UseCodecs();
  }
  void TearDown() override {
    IEDetectionHooks() = fHooks;
    // The tests after these expect the codecs in place.
    pixtest::UseCodecs();
  }
  pixtest::TTempDir fTempDir{"pixmora-reasons"};
  TIEDetectionHooks fHooks;
};

void ExpectReason(const TLoad& L, const char* Word, const char* Cause, const std::string& Row) {
  EXPECT_FALSE(L.Ok) << Row;
  const std::string text = L.Error.empty() ? L.Raised : L.Error;
  EXPECT_NE(text.find(Word), std::string::npos) << Row << ": " << text;
  EXPECT_NE(text.find(Cause), std::string::npos) << Row << ": " << text;
  if (!L.Raised.empty()) {
    EXPECT_EQ(L.Error, L.Raised) << Row;
  }
}

} // namespace

// The library's start leaves no built-in row without its codec, but for the formats that their
// own components read and write (vector objects, layers, documents, metafiles).
TEST_F(FailureReasons, EveryBuiltInRowHasItsCodec) {
  const std::vector<int32_t> ownComponent = {iofIEV, iofALL, iofPXL, iofPDF, iofEMF, iofWMF, iofPS, iofSVG};
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || std::find(ownComponent.begin(), ownComponent.end(), e->FileType) != ownComponent.end()) continue;
    EXPECT_FALSE(IEHasPlaceholderReader(e)) << e->FullName;
    EXPECT_FALSE(IEHasPlaceholderWriter(e)) << e->FullName;
  }
}

TEST_F(FailureReasons, EveryRegisteredReaderSaysWhyItFails) {
  // Every reader a codec installed has a row: a new codec must add its own.
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || !e->ReadFunction || IEHasPlaceholderReader(e)) continue;
    bool listed = false;
    for (const TReaderCase& c : ReaderCases()) listed = listed || c.Id == e->FileType;
    EXPECT_TRUE(listed) << e->FullName << " has no row";
  }
  for (const TReaderCase& c : ReaderCases()) {
    const std::string name = IEFindFileFormatInfo(c.Id)->FullName;
    const TBytes good = c.File();
    ASSERT_GT(good.size(), 0u) << name;
    ASSERT_TRUE(Load(c.Id, good).Ok) << name << ": " << Load(c.Id, good).Error;
    // A DICOM cut right before its pixel data.
    const size_t cut = c.CutAt > 0 ? c.CutAt : DicomValue(good, 0x7FE0, 0x0010) - 8;
    ExpectReason(Load(c.Id, Cut(good, cut)), c.Word, c.Truncated, name + " truncated");
    if (c.Corrupt) {
      TBytes bad = good;
      c.Corrupt(bad);
      ExpectReason(Load(c.Id, bad), c.Word, c.Corrupted, name + " corrupt");
    }
    if (c.Unsupported) {
      TBytes odd = good;
      c.Unsupported(odd);
      ExpectReason(Load(c.Id, odd), c.Word, c.UnsupportedCause, name + " unsupported");
    }
    ExpectReason(Load(c.Id, TBytes()), c.Word, c.Empty, name + " empty");
  }
}

TEST_F(FailureReasons, WritersThatRefuseAnImageSayWhy) {
  struct TRefusal {
    int32_t Id;
    TIEPixelFormat Format;
    const char* Reason;
    int32_t Width = 8;
  };
  // PCX writes any pixel format (as an 8-bit palette or 24 bits): it refuses sizes only.
  const TRefusal refusals[] = {
      {4, ie24RGB, "PCX: size 70000 x 1 is outside 1..65536", 70000},
      {24, ie8g, "PSD: an image of 30001 x 1 pixels is beyond 30000 a side", 30001},
      {11, ie32f, "TGA: cannot write pixel format ie32f"},
      {21, ieCIELab, "Raw bitmap: cannot write pixel format ieCIELab"},
  };
  for (const TRefusal& r : refusals) {
    TIEBitmap b(r.Width, r.Width == 8 ? 8 : 1, r.Format);
    TMemoryStream s;
    TIOParams params;
    params.UpdateBPSAndSPP(r.Format);
    bool aborted = false;
    std::string reason;
    TProgressRec rec;
    IEInitProgressRecNoEvent(&aborted, false, rec);
    rec.Reason = &reason;
    IEFindFileFormatInfo(r.Id)->WriteFunction(&s, &b, &params, rec);
    EXPECT_TRUE(aborted) << r.Reason;
    EXPECT_EQ(reason.substr(0, std::strlen(r.Reason)), r.Reason);
  }
  // Through the component the reason is LastError, and no file is left.
  TIEBitmap f(30001, 1, ie8g);
  auto io = TVevozAdIO::CreateFromBitmap(&f);
  const std::string file = fTempDir.File("wide.psd");
  io->SaveToFile(file, 24);
  EXPECT_TRUE(io->Aborting());
  EXPECT_EQ(io->LastError().rfind("PSD: an image of 30001 x 1 pixels is beyond 30000 a side", 0), 0u)
      << io->LastError();
  EXPECT_FALSE(io->LastErrorIsNotAvailable());
}

// The bitmap's own Read and Write say why they failed, as the component does, and a success
// clears the reason.
TEST_F(FailureReasons, BitmapReadAndWriteSayWhyTheyFail) {
  auto pic = Picture();
  TMemoryStream png;
  ASSERT_TRUE(pic->Write(&png, 8));
  const auto* bytes = static_cast<const uint8_t*>(png.Memory());
  const TBytes whole(bytes, bytes + png.Size()), cut(bytes, bytes + png.Size() / 2);
  const std::string text = fTempDir.File("text.png"), wideFile = fTempDir.File("wide.psd");
  ASSERT_TRUE(pixtest::WriteFileText(text, "no picture here"));
  // Wider than a Photoshop document holds.
  auto wide = [](TIEBitmap& b) { return b.Allocate(30001, 1, ie8g); };
  const char* const tooWide = "PSD: an image of 30001 x 1 pixels is beyond 30000 a side";
  struct TCase {
    const char* Name;
    std::function<bool(TIEBitmap&)> Run;
    const char* Reason; // what the reason holds; empty: a success
  } cases[] = {
      {"read of a file that holds no picture", [&](TIEBitmap& b) { return b.Read(text, nullptr, true); }, "is unknown"},
      {"read of a cut PNG", [&](TIEBitmap& b) { return b.Read(cut.data(), int64_t(cut.size()), 8); }, "PNG"},
      {"read of a cut PNG stream",
       [&](TIEBitmap& b) {
         TIEMemStream s(const_cast<uint8_t*>(cut.data()), int64_t(cut.size()));
         return b.Read(&s, 8);
       },
       "PNG"},
      {"write to a stream",
       [&](TIEBitmap& b) {
         TMemoryStream s;
         return wide(b) && b.Write(&s, 24);
       },
       tooWide},
      {"write to a file", [&](TIEBitmap& b) { return wide(b) && b.Write(wideFile, 24); }, tooWide},
      {"read of the whole PNG", [&](TIEBitmap& b) { return b.Read(whole.data(), int64_t(whole.size()), 8); },
       ""},
  };
  TIEBitmap b;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(c.Run(b), !*c.Reason);
    if (*c.Reason)
      EXPECT_NE(b.LastIOError().find(c.Reason), std::string::npos) << b.LastIOError();
    else
      EXPECT_EQ(b.LastIOError(), "");
  }
}

// A JPEG read reduced (the picture a viewer shows while, or because, the whole one cannot be
// decoded) is never saved over the file it came from, in any format; elsewhere it may be, and once
// the whole image is read the file may be replaced again.
TEST_F(FailureReasons, AReducedPictureDoesNotReplaceItsFile) {
  auto big = pixtest::RgbBitmap(400, 300, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x), uint8_t(y), uint8_t(x + y)};
  });
  const std::string file = fTempDir.File("photo.jpg");
  ASSERT_TRUE(big->Write(file, 3));
  const TBytes held = pixtest::ReadFileBytes(file);
  auto readReduced = [&](TVevozAdIO& io) {
    io.Params()->SetJPEG_Scale(ioJPEG_AUTOCALC);
    io.Params()->SetLoadToWidth(60);
    io.Params()->SetLoadToHeight(60);
    ASSERT_TRUE(io.LoadFromFile(file, true)) << io.LastError();
    ASSERT_GT(io.Params()->JPEG_Scale_Used(), 1);
  };
  struct TCase {
    const char* Name;
    std::string Target;
    int32_t Format;
    bool Refused;
  } cases[] = {
      {"over its file", file, iofJPEG, true},
      {"over its file as a PNG", file, iofPNG, true},
      {"under another name", fTempDir.File("small.jpg"), iofJPEG, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TIEBitmap b;
    auto io = TVevozAdIO::CreateFromBitmap(&b);
    readReduced(*io);
    if (c.Refused) {
      EXPECT_THROW(io->SaveToFile(c.Target, c.Format), EIEException);
      EXPECT_TRUE(io->Aborting());
      EXPECT_NE(io->LastError().find("reduced decode (1/"), std::string::npos) << io->LastError();
      EXPECT_NE(io->LastError().find("400 x 300"), std::string::npos) << io->LastError();
      EXPECT_EQ(pixtest::ReadFileBytes(file), held);
    } else {
      io->SaveToFile(c.Target, c.Format);
      EXPECT_FALSE(io->Aborting()) << io->LastError();
    }
  }
  // The whole image read, the file may be replaced.
  TIEBitmap whole;
  auto io = TVevozAdIO::CreateFromBitmap(&whole);
  ASSERT_TRUE(io->LoadFromFile(file, true));
  io->SaveToFile(file, iofJPEG);
  EXPECT_FALSE(io->Aborting()) << io->LastError();
}

// An object whose drawing is a part still to come.
class TPendingDrawing : public TIEExtendedObject {
public:
  void Draw(TIEBitmap*, int32_t, int32_t, int32_t, int32_t, bool, double, double) override {
    IENotAvailableYet("PendingDrawing");
  }
};

TEST_F(FailureReasons, ASeamReportsTheNotAvailableType) {
  EXPECT_THROW(IENotAvailableYet("Something"), EIENotAvailable);
  TIEBitmap b;
  auto io = TVevozAdIO::CreateFromBitmap(&b);
  // A drawing whose object draws through a part still to come opens into a plain image with
  // that part's name.
  IERegisterExtendedObject("PendingDrawing", [] { return std::make_unique<TPendingDrawing>(); });
  TMemoryStream s;
  {
    std::unique_ptr<TVevozAdVect> drawing = TVevozAdVect::CreateInternal();
    drawing->SetExtendedObjectToPut("PendingDrawing");
    drawing->SetObjKind(IEV_NEW_OBJECT, iekEXTENDED);
    drawing->AddNewObject(false);
    drawing->SaveToStreamIEV(&s, IEV_ALL_OBJECTS);
  }
  s.SetPosition(0);
  EXPECT_THROW(io->LoadFromStream(&s, iofIEV), EIENotAvailable);
  IEUnregisterExtendedObject("PendingDrawing");
  EXPECT_EQ(io->LastError(), "PendingDrawing is not available yet");
  EXPECT_TRUE(io->LastErrorIsNotAvailable());
  // A bad file after it is no seam.
  const TBytes junk{'B', 'M', 1, 2, 3};
  TIEMemStream m(const_cast<uint8_t*>(junk.data()), int64_t(junk.size()));
  EXPECT_FALSE(io->LoadFromStream(&m, 5));
  EXPECT_FALSE(io->LastErrorIsNotAvailable());
  EXPECT_NE(io->LastError().find("BMP:"), std::string::npos) << io->LastError();
}

TEST(LastError, KeepsTheFirstReasonUntilCleared) {
  TIELastError e;
  EXPECT_EQ(e.Text(), "");
  e.Note("");
  EXPECT_EQ(e.Text(), "");
  e.Note("first");
  e.Note("second", true);
  EXPECT_EQ(e.Text(), "first");
  EXPECT_FALSE(e.IsNotAvailable());
  e.Clear();
  EXPECT_THROW(e.Recorded([] { IENotAvailableYet("X"); }), EIENotAvailable);
  EXPECT_EQ(e.Text(), "X is not available yet");
  EXPECT_TRUE(e.IsNotAvailable());
  // Recorded clears first, and a result passes through.
  EXPECT_EQ(e.Recorded([] { return 7; }), 7);
  EXPECT_EQ(e.Text(), "");
  try {
    throw EIEException("caught");
  } catch (...) {
    e.NoteCurrent();
  }
  EXPECT_EQ(e.Text(), "caught");
}

TEST(ProgressReason, IEFailKeepsTheFirstReasonAndSetsTheFlag) {
  bool aborting = false;
  std::string reason;
  TProgressRec rec;
  rec.Aborting = &aborting;
  rec.Reason = &reason;
  IEFail(rec, "PNG: first");
  IEFail(rec, "PNG: second");
  EXPECT_TRUE(aborting);
  EXPECT_EQ(reason, "PNG: first");
  EXPECT_TRUE(IEHasFailReason(rec));
  // Without a flag or a text nothing breaks.
  TProgressRec bare;
  IEFail(bare, "nowhere");
  EXPECT_FALSE(IEHasFailReason(bare));
  EXPECT_EQ(IEFormatReason("TGA", "TGA: x"), "TGA: x");
  EXPECT_EQ(IEFormatReason("TGA", "Read Error"), "TGA: Read Error");
}

TEST_F(FailureReasons, ATiffCutInsideItsFirstDirectoryHasNoPage) {
  auto b = Picture();
  const TBytes good = Written(1, b.get());
  const size_t ifd = good[4] | good[5] << 8 | good[6] << 16 | size_t(good[7]) << 24;
  const TLoad l = Load(1, Cut(good, ifd + 2 + 12 * 3));
  EXPECT_FALSE(l.Ok);
  EXPECT_EQ(l.Error, "TIFF: no page (the file ends inside its first directory)");
}

TEST_F(FailureReasons, DicomWithoutAnImageFails) {
  auto pic = Picture();
  // Three samples of 32 bits: a layout no decoder takes.
  TBytes wide = Written(28, pic.get());
  Put16LE(wide, DicomValue(wide, 0x0028, 0x0100), 32);
  Put16LE(wide, DicomValue(wide, 0x0028, 0x0101), 32);
  TLoad l = Load(28, wide);
  EXPECT_FALSE(l.Ok);
  EXPECT_EQ(l.Error, "DICOM: three samples of 32 bits are not read");
  // Cut before its pixel data.
  const TBytes good = Written(28, pic.get());
  l = Load(28, Cut(good, DicomValue(good, 0x7FE0, 0x0010) - 8));
  EXPECT_FALSE(l.Ok);
  EXPECT_EQ(l.Error, "DICOM: no pixel data (the file holds tags only)");
  // Tags only: the load fails, the tags stay readable.
  TMemoryStream s;
  TIOParams params;
  params.DICOM_Tags()->SetTagString(0x0010, 0x0010, "Doe^Jane", true);
  bool aborted = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborted, false, rec);
  EndDICOMStream(BeginDICOMStream(&s, &params, 0, rec, true));
  ASSERT_FALSE(aborted);
  const TBytes tags = BytesOf(s);
  TIEBitmap target;
  auto io = TVevozAdIO::CreateFromBitmap(&target);
  TIEMemStream m(const_cast<uint8_t*>(tags.data()), int64_t(tags.size()));
  EXPECT_FALSE(io->LoadFromStream(&m, 28));
  EXPECT_EQ(io->LastError(), "DICOM: no pixel data (the file holds tags only)");
  EXPECT_EQ(io->Params()->DICOM_Tags()->GetTagString(0x0010, 0x0010), "Doe^Jane");
  TIOParams read;
  m.SetPosition(0);
  EXPECT_TRUE(read.Read(&m, 28));
  EXPECT_FALSE(read.DICOM_ContainsImage());
  EXPECT_EQ(read.DICOM_Tags()->GetTagString(0x0010, 0x0010), "Doe^Jane");
  // The multi-image component fails the same way and says so.
  TIEMultiBitmap mb;
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(&mb);
  m.SetPosition(0);
  EXPECT_FALSE(mio->LoadFromStream(&m, 28));
  EXPECT_EQ(mb.Count(), 0);
  EXPECT_NE(mio->LastError().find("DICOM"), std::string::npos) << mio->LastError();
}
