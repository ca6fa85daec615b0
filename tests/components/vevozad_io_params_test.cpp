// Reading only the parameters of a file or stream: every registered reader agrees with its full
// load, the bitmap stays as it was, failures answer False without raising (but the missing-engine
// error), and the pieces around it: AssignParams, DoPreviews, TIOParams::Read.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "library/services_testing.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "io/multi_bitmap.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/missing_service.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// Records the notifications: a parameters-only read sends no start, one finish.
class TRecordingIO : public TVevozAdIO {
public:
  void DoWorkStart(TIEIOWorkType WorkType) override {
    Starts.push_back(WorkType);
    TVevozAdIO::DoWorkStart(WorkType);
  }
  void DoFinishWork(TIEIOWorkType WorkType) override {
    Finishes.push_back(WorkType);
    TVevozAdIO::DoFinishWork(WorkType);
  }
  std::vector<TIEIOWorkType> Starts, Finishes;
};

std::unique_ptr<TIEBitmap> Picture(int32_t W = 37, int32_t H = 21) {
  return RgbBitmap(W, H, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(40 + 4 * x), uint8_t(60 + 6 * y), uint8_t(200 - 2 * x - 3 * y)};
  });
}

// A bitmap the reads must leave alone.
std::unique_ptr<TIEBitmap> Sentinel() {
  return RgbBitmap(5, 3, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 7}; });
}

bool SameBitmap(TIEBitmap& A, TIEBitmap& B) {
  return A.Width() == B.Width() && A.Height() == B.Height() && A.PixelFormat() == B.PixelFormat() &&
         PixelBytes(A) == PixelBytes(B);
}

void WriteWith(const TIEFileFormatInfo* E, TStream* S, TIEBitmap* B) {
  TIOParams params;
  bool aborted = false;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&aborted, false, rec);
  E->WriteFunction(S, B, &params, rec);
  ASSERT_FALSE(aborted);
}

class ParamsOnly : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fHooks = IEDetectionHooks();
    pixtest::UseCodecs();
  }
  void TearDown() override {
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }
  std::string Write(const std::string& Name, const std::string& Bytes) {
    const std::string f = fTempDir.File(Name);
    EXPECT_TRUE(WriteFileText(f, Bytes));
    return f;
  }
  TTempDir fTempDir{"pixmora-params"};
  TIEDetectionHooks fHooks;
};

} // namespace

// Every row with a codec's reader and writer: a picture written by it gives, read for its
// parameters only, what a full load gives, from a stream (detected and named) and from a file.
TEST_F(ParamsOnly, EveryReaderAgreesWithItsFullLoad) {
  const auto picture = Picture();
  int32_t rows = 0;
  for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats()) {
    if (!e || !e->WriteFunction || IEHasPlaceholderWriter(e) || !e->ReadFunction || IEHasPlaceholderReader(e))
      continue;
    // Raw bitmaps do not describe themselves (their own case is below).
    if (e->FileType == iofBMPRAW) continue;
    SCOPED_TRACE(e->FullName);
    ++rows;
    TMemoryStream memory;
    WriteWith(e, &memory, picture.get());
    const std::string file = fTempDir.File("picture." + IEGetFirstExtension(e));
    {
      TIEWideFileStream f(file, fmCreate);
      f.WriteBuffer(memory.Memory(), memory.Size());
    }

    TVevozAdIO full;
    memory.SetPosition(0);
    ASSERT_TRUE(full.LoadFromStream(&memory, e->FileType));
    const TIOParams* want = full.Params();

    const auto sentinel = Sentinel();
    TRecordingIO io;
    io.IEBitmap()->Assign(sentinel.get());
    auto check = [&](bool Read, const char* How) {
      SCOPED_TRACE(How);
      ASSERT_TRUE(Read);
      EXPECT_FALSE(io.Aborting());
      const TIOParams* got = io.Params();
      EXPECT_EQ(got->FileType(), e->FileType);
      EXPECT_EQ(got->Width(), picture->Width());
      EXPECT_EQ(got->Height(), picture->Height());
      EXPECT_EQ(got->Width(), want->Width());
      EXPECT_EQ(got->Height(), want->Height());
      EXPECT_EQ(got->BitsPerSample(), want->BitsPerSample());
      EXPECT_EQ(got->SamplesPerPixel(), want->SamplesPerPixel());
      EXPECT_EQ(got->ImageCount(), want->ImageCount());
      EXPECT_TRUE(SameBitmap(*io.IEBitmap(), *sentinel)) << "the bitmap changed";
      EXPECT_TRUE(io.Starts.empty());
      ASSERT_FALSE(io.Finishes.empty());
      EXPECT_EQ(io.Finishes.back(), ieftAfterOther);
    };
    memory.SetPosition(0);
    check(io.ParamsFromStream(&memory, e->FileType), "stream, named");
    // WBMP has no content test: known by its extension only.
    if (e->FileType != iofWBMP) {
      memory.SetPosition(0);
      check(io.ParamsFromStream(&memory, iofUnknown), "stream, detected");
      check(io.ParamsFromFile(file, iofUnknown), "file, detected");
    }
    check(io.ParamsFromFile(file, true), "file, by extension");
    EXPECT_EQ(io.Params()->FileName(), file);
    check(io.ParamsFromBuffer(memory.Memory(), memory.Size(), e->FileType), "buffer");
  }
  EXPECT_GE(rows, 12); // TIFF, GIF, JPEG, PCX, BMP, ICO, PNG, DICOM, TGA, PXM, WBMP, JPEG 2000, DCX
}

// Pages: the count of a multi-page file, and the size of the page asked for.
TEST_F(ParamsOnly, ThePageAskedForAndThePageCount) {
  const std::string file = fTempDir.File("pages.tif");
  for (int32_t i = 0; i < 3; ++i) {
    auto page = Picture(10 + i, 20 + i);
    auto io = TVevozAdIO::CreateFromBitmap(page.get());
    io->Params()->SetImageIndex(i); // appended
    if (i == 0)
      io->SaveToFileTIFF(file);
    else
      io->InsertToFileTIFF(file);
    ASSERT_FALSE(io->Aborting());
  }
  TVevozAdIO io;
  io.Params()->SetImageIndex(2);
  ASSERT_TRUE(io.ParamsFromFile(file, iofUnknown));
  EXPECT_EQ(io.Params()->ImageCount(), 3);
  EXPECT_EQ(io.Params()->Width(), 12);
  EXPECT_EQ(io.Params()->Height(), 22);
  // The parameters' own form goes through a component of their own, from the page they name.
  TIOParams p;
  p.SetImageIndex(1);
  ASSERT_TRUE(p.Read(file, true));
  EXPECT_EQ(p.Width(), 11);
  EXPECT_EQ(p.ImageIndex(), 1);
  EXPECT_EQ(p.FileType(), iofTIFF);
  TMemoryStream s;
  s.LoadFromFile(file);
  TIOParams q;
  ASSERT_TRUE(q.Read(&s, int32_t(0)));
  EXPECT_EQ(q.Width(), 10);
  EXPECT_TRUE(q.Read(s.Memory(), int32_t(s.Size()), 1));
  EXPECT_FALSE(q.Read(std::string(fTempDir.File("none.tif")), int32_t(1)));
  EXPECT_EQ(q.FileType(), iofUnknown);
}

TEST_F(ParamsOnly, TheLayeredFormatReadsItsHeader) {
  auto picture = Picture(14, 9);
  auto writer = TVevozAdIO::CreateFromBitmap(picture.get());
  TMemoryStream s;
  writer->SaveToStreamIEN(&s);
  ASSERT_FALSE(writer->Aborting());
  TVevozAdIO io;
  s.SetPosition(0);
  ASSERT_TRUE(io.ParamsFromStream(&s, iofPXL));
  EXPECT_EQ(io.Params()->Width(), 14);
  EXPECT_EQ(io.Params()->Height(), 9);
  EXPECT_EQ(io.Params()->FileType(), iofPXL);
  EXPECT_TRUE(io.IEBitmap()->IsEmpty());
}

// A raw bitmap has no header: there is nothing to read and nothing fails.
TEST_F(ParamsOnly, ARawBitmapHasNothingToRead) {
  TVevozAdIO io;
  TMemoryStream s;
  s.WriteBuffer("abcdef", 6);
  s.SetPosition(0);
  EXPECT_TRUE(io.ParamsFromStream(&s, iofBMPRAW));
  EXPECT_EQ(io.Params()->FileType(), iofBMPRAW);
}

// Formats whose readers come later, ids nobody knows and damaged data all answer False with file
// type 0, raising nothing; the bitmap stays.
TEST_F(ParamsOnly, WhatCannotBeReadAnswersFalse) {
  auto png = Picture(8, 8);
  TMemoryStream pngBytes;
  {
    auto w = TVevozAdIO::CreateFromBitmap(png.get());
    w->SaveToStreamPNG(&pngBytes);
  }
  struct TCase {
    const char* Name;
    int32_t Format;
    int64_t Bytes; // of the PNG file; -1 all
  };
  const TCase cases[] = {
      {"metafile", iofWMF, -1},    {"enhanced metafile", iofEMF, -1}, {"PDF", iofPDF, -1},
      {"camera raw", iofRAW, -1},  {"HD Photo", iofHDP, -1},          {"system images", iofWIC, -1},
      {"ZIP", iofZIP, -1},         {"unknown id", 12345, -1},         {"no content", iofUnknown, 0},
      {"cut PNG header", iofPNG, 20}, {"PNG read as TIFF", iofTIFF, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int64_t n = c.Bytes < 0 ? pngBytes.Size() : c.Bytes;
    const auto sentinel = Sentinel();
    TRecordingIO io;
    io.IEBitmap()->Assign(sentinel.get());
    io.Params()->SetWidth(99);
    bool read = true;
    if (n == 0) {
      TMemoryStream empty;
      read = io.ParamsFromStream(&empty, c.Format);
    } else {
      read = io.ParamsFromBuffer(pngBytes.Memory(), n, c.Format);
    }
    EXPECT_FALSE(read);
    EXPECT_TRUE(io.Aborting());
    EXPECT_EQ(io.Params()->FileType(), iofUnknown);
    EXPECT_TRUE(SameBitmap(*io.IEBitmap(), *sentinel));
    ASSERT_EQ(io.Finishes.size(), 1u);
    EXPECT_EQ(io.Finishes[0], c.Format == iofUnknown ? ieftAborted : ieftAfterOther);
    EXPECT_TRUE(io.Starts.empty());
  }
}

TEST_F(ParamsOnly, FilesThatCannotBeRead) {
  TRecordingIO io;
  // A missing file: False, file type 0, nothing raised; detection finds nothing for Format 0.
  const std::string missing = fTempDir.File("missing.jpg");
  EXPECT_FALSE(io.ParamsFromFile(missing, iofJPEG));
  EXPECT_EQ(io.Params()->FileType(), iofUnknown);
  EXPECT_EQ(io.Params()->FileName(), missing);
  EXPECT_EQ(io.Finishes.back(), ieftAfterOther);
  EXPECT_FALSE(io.ParamsFromFile(missing, iofUnknown));
  EXPECT_EQ(io.Finishes.back(), ieftAborted);
  EXPECT_FALSE(io.ParamsFromFile(missing, true));

  // A name that leads into a ZIP archive is not read...
  auto png = Picture(6, 4);
  const std::string archive = fTempDir.File("photos.zip");
  png->Write(archive, iofPNG); // whatever it holds, it is a file
  EXPECT_FALSE(io.ParamsFromFile(archive + "/a.png", iofPNG));
  EXPECT_EQ(io.Params()->FileType(), iofUnknown);
  // ...but a real file whose folder name holds ".zip" is that file.
  fs::create_directory(fTempDir.File("old.zip.d"));
  const std::string real = fTempDir.File("old.zip.d/a.png");
  ASSERT_TRUE(png->Write(real, iofPNG));
  EXPECT_TRUE(io.ParamsFromFile(real, iofUnknown));
  EXPECT_EQ(io.Params()->Width(), 6);

  // Null and empty buffers, a null stream.
  io.SetAborting(false);
  EXPECT_FALSE(io.ParamsFromBuffer(nullptr, 10, iofPNG));
  EXPECT_TRUE(io.Aborting());
  io.SetAborting(false);
  const uint8_t one = 0;
  EXPECT_FALSE(io.ParamsFromBuffer(&one, 0, iofPNG));
  EXPECT_TRUE(io.Aborting());
  EXPECT_FALSE(io.ParamsFromStream(nullptr, iofPNG));
}

// The missing-engine error of an external library reaches the caller, with no finish notification.
TEST_F(ParamsOnly, TheMissingEngineErrorIsRaised) {
  auto picture = Picture(6, 6);
  TMemoryStream j2k;
  WriteWith(IEFindFileFormatInfo(iofJ2K), &j2k, picture.get());
  TIEGlobalSettings* g = GetGlobalSettings();
  const TIEImagingEngine old = g->JPEG2000Engine();
  g->SetJPEG2000Engine(ieenDLL);
  TRecordingIO io;
  j2k.SetPosition(0);
  try {
    io.ParamsFromStream(&j2k, iofJ2K);
    ADD_FAILURE() << "nothing raised";
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("7.1.0.0"), std::string::npos);
  }
  g->SetJPEG2000Engine(old);
  EXPECT_TRUE(io.Finishes.empty());
  j2k.SetPosition(0);
  EXPECT_TRUE(io.ParamsFromStream(&j2k, iofJ2K));
}

TEST_F(ParamsOnly, AssignParamsFromAComponentOrParameters) {
  TVevozAdIO a, b;
  a.Params()->SetWidth(123);
  a.Params()->SetJPEG_Quality(42);
  b.AssignParams(&a);
  EXPECT_EQ(b.Params()->Width(), 123);
  EXPECT_EQ(b.Params()->JPEG_Quality(), 42);
  TIOParams p;
  p.SetWidth(7);
  b.AssignParams(&p);
  EXPECT_EQ(b.Params()->Width(), 7);
  EXPECT_EQ(b.Params()->JPEG_Quality(), p.JPEG_Quality());
  // Anything else changes nothing; neither does the component itself.
  TIEBitmap other;
  b.AssignParams(&other);
  b.AssignParams(&b);
  b.AssignParams(nullptr);
  EXPECT_EQ(b.Params()->Width(), 7);
}

// The dialog is shown a 24-bit copy of a picture in any other format, converted as saving converts
// it; the picture itself keeps its format and pixels, whatever the dialog answers.
TEST_F(ParamsOnly, DoPreviewsLeavesThePictureAsItIs) {
  for (TIEPixelFormat pf : {ie8p, ie8g, ie16g, ieCMYK, ie48RGB, ie32f, ie1g, ie24RGB}) {
    SCOPED_TRACE(IEPixelFormatName(pf));
    auto picture = Picture(9, 6);
    picture->SetPixelFormat(pf);
    TIEBitmap before(picture.get());
    TIEBitmap expected(picture.get());
    if (pf != ie1g && pf != ie24RGB) expected.SetPixelFormat(ie24RGB);
    auto io = TVevozAdIO::CreateFromBitmap(picture.get());
    for (TIEIOPreviewsResult answer : {iepCancelled, iepOK}) {
      bool seen = false;
      TIEScopedServices dialog([&](TIEServices& S) {
        S.Components.IOPreviewsDialog = [&](TIEIOPreviewsCall& c) {
          seen = true;
          EXPECT_EQ(c.Params, io->Params());
          EXPECT_TRUE(SameBitmap(*c.Source, expected));
          return answer;
        };
      });
      EXPECT_EQ(io->DoPreviews(TPreviewParams{ppJPEG}), answer == iepOK);
      EXPECT_TRUE(seen);
      EXPECT_EQ(io->IEBitmap(), picture.get());
      EXPECT_TRUE(SameBitmap(*picture, before));
    }
  }
}

// A program that uses the library alone has no save options dialog: the single and the multi-image
// component say so, in the checked trees too, and change nothing.
TEST_F(ParamsOnly, WithoutTheProgramTheSaveOptionsDialogSaysSo) {
  TIEScopedServices none([](TIEServices& S) { S.Components.IOPreviewsDialog = nullptr; });
  auto picture = Picture(6, 5);
  picture->SetPixelFormat(ie8g);
  TIEBitmap before(picture.get());
  auto io = TVevozAdIO::CreateFromBitmap(picture.get());
  TIEMultiBitmap images;
  images.AppendImage(picture.get());
  TVevozAdMIO mio;
  mio.SetAttachedIEMBitmap(&images);
  pixtest::ExpectProgramDialogMissing([&] { io->DoPreviews(TPreviewParams{ppJPEG}); }, "The save options dialog",
                                      "IOPreviewsDialog");
  pixtest::ExpectProgramDialogMissing([&] { mio.DoPreviews(0, TPreviewParams{ppJPEG}); }, "The save options dialog",
                                      "IOPreviewsDialog");
  EXPECT_TRUE(SameBitmap(*picture, before));
}

TEST_F(ParamsOnly, DoPreviews) {
  auto picture = Picture(4, 4);
  auto io = TVevozAdIO::CreateFromBitmap(picture.get());
  int32_t calls = 0;
  io->OnDoPreviews = [&](TObject* Sender, bool& Handled) {
    EXPECT_EQ(Sender, io.get());
    ++calls;
    Handled = true;
  };
  EXPECT_TRUE(io->DoPreviews());
  EXPECT_EQ(calls, 1);
  // Not handled: the program's save-options dialog, shown the picture in 24 bits.
  io->OnDoPreviews = [&](TObject*, bool&) { ++calls; };
  picture->SetPixelFormat(ie8g);
  int32_t shown = 0;
  {
    TIEScopedServices dialog([&](TIEServices& S) {
      S.Components.IOPreviewsDialog = [&](TIEIOPreviewsCall& c) {
        ++shown;
        EXPECT_EQ(c.Source->PixelFormat(), ie24RGB);
        return iepCancelled;
      };
    });
    EXPECT_FALSE(io->DoPreviews(TPreviewParams{ppJPEG}));
  }
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(shown, 1);
  // Without a bitmap there is nothing to preview.
  io->SetAttachedIEBitmap(nullptr);
  EXPECT_FALSE(io->DoPreviews());

  // The properties around it.
  EXPECT_TRUE(io->SimplifiedParamsDialogs());
  EXPECT_TRUE(io->PreviewsParams().Empty());
  TFont font;
  font.SetName("Preview Sans");
  io->SetPreviewFont(&font);
  font.SetName("changed");
  EXPECT_EQ(io->PreviewFont()->Name(), "Preview Sans");
  const TIEDialogsMeasureUnit unit = io->DialogsMeasureUnit();
  io->SetDialogsMeasureUnit(ieduCm);
  EXPECT_EQ(GetGlobalSettings()->DialogMeasureUnit(), ieduCm);
  io->SetDialogsMeasureUnit(unit);
}
