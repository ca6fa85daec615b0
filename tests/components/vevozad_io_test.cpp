// The single-image I/O component on the caller's thread: notifications, dispatch, the per-format
// frame, stream headers, DPI adjustment, JPEG save markers, safe saving, GIF composition and the
// TIEBitmap read and write that go through it. The codecs are small ones of the tests' own,
// installed through the format registry.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/icc.h"
#include "bmts_test_format.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "io/io_params_containers.h"
#include "io/io_routines.h"
#include "components/vevozad_io.h"
#include "library/init.h"
#include "platform/gui/tbitmap.h"
#include "platform/gui/timage.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/missing_service.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// ---- The tiny "BMTS" codec, with a log of what it was asked to do ----

struct TCodecLog {
  // The codecs are plain functions in a process-wide registry, so their log has to be global.
  // SetUp clears it, and tests clear it again just before the call they measure.
  std::vector<TIEPixelFormat> WrittenFormats;
  std::vector<bool> WrittenWithAlpha;
  int32_t Reads = 0;
};
TCodecLog gLog;

// Failure is reported through *Progress.Aborting, not by raising, so the component has to check
// that flag after each read. Reads is counted before any check, so zero proves that the reader was
// not called at all.
void TestRead(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& Progress, bool Preview) {
  ++gLog.Reads;
  uint8_t h[12];
  if (S->Read(h, 12) != 12 || std::memcmp(h, "BMTS", 4) != 0) {
    *Progress.Aborting = true;
    return;
  }
  int32_t w = 0, ht = 0;
  std::memcpy(&w, h + 4, 4);
  std::memcpy(&ht, h + 8, 4);
  // The limits stop garbage from becoming a huge allocation. In "BMTS-not-an-image" the bytes
  // "-not" read as a little-endian width are almost two billion, so the file is refused.
  if (w < 1 || ht < 1 || w > 4096 || ht > 4096) {
    *Progress.Aborting = true;
    return;
  }
  // The size goes into the parameters before the preview exit, because a preview must report it
  // without allocating pixels.
  P->SetWidth(w);
  P->SetHeight(ht);
  if (Preview) return;
  B->Allocate(w, ht, ie24RGB);
  // Rows are stored without padding, 3 bytes a pixel, and go straight into the scan lines. A short
  // read means truncated data and aborts; the rows already read stay in the bitmap.
  for (int32_t y = 0; y < ht; ++y)
    if (S->Read(B->GetScanLine(y), int64_t(w) * 3) != int64_t(w) * 3) {
      *Progress.Aborting = true;
      return;
    }
  IEDoProgress(Progress, 100);
}

void TestWrite(TStream* S, TIEBitmap* B, TIOParams*, TProgressRec& Progress) {
  // The format is logged before it is refused, so a test can see what the component handed over
  // even when this save then aborts.
  gLog.WrittenFormats.push_back(B->PixelFormat());
  gLog.WrittenWithAlpha.push_back(B->HasAlphaChannel());
  if (B->PixelFormat() != ie24RGB) {
    *Progress.Aborting = true;
    return;
  }
  WriteBmts(S, B);
}

void FailingWrite(TStream* S, TIEBitmap*, TIOParams*, TProgressRec& Progress) {
  // The partial output comes before the abort, so a saver that wrote straight into the target file
  // would already have damaged it.
  S->WriteBuffer("partial", 7);
  *Progress.Aborting = true;
}

// Records the notifications in order.
class TWorkLoggingIO : public TVevozAdIO {
public:
  using TVevozAdIO::TVevozAdIO;
  // The kind is logged before the base class runs, so the entry is there even if the base class
  // raises.
  void DoWorkStart(TIEIOWorkType W) override {
    Log.push_back(W);
    TVevozAdIO::DoWorkStart(W);
  }
  void DoFinishWork(TIEIOWorkType W) override {
    Log.push_back(W);
    TVevozAdIO::DoFinishWork(W);
  }
  std::vector<TIEIOWorkType> Log;
};

std::string StreamText(TMemoryStream& M) {
  return std::string(static_cast<const char*>(M.Memory()), size_t(M.Size()));
}

void FillPattern(TIEBitmap& B, int32_t W, int32_t H, TIEPixelFormat PF = ie24RGB) {
  B.Allocate(W, H, PF);
  for (int32_t y = 0; y < H; ++y) {
    auto* row = static_cast<uint8_t*>(B.GetScanLine(y));
    // Filling whole rows as bytes works for any pixel format. Values wrap at 256, and each row
    // starts 7 higher than the one above, so swapped or shifted rows show up in a comparison.
    for (int64_t i = 0; i < B.RowLen(); ++i)
      row[i] = uint8_t(7 * y + i);
  }
}

// The format registry, the detection hooks and the settings belong to the process, not to a
// component. The fixture saves what its tests change and puts it back, so suites in the same
// process do not affect each other.
class VevozAdIO : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fDir = fTempDir.Path();
    TIEGlobalSettings* s = GetGlobalSettings();
    fMaxPixels = s->MaxImagePixels();
    fAutoSetBitDepth = s->AutoSetBitDepth();
    fHooks = IEDetectionHooks();
    // The rows must be registered before codecs can be attached to them. Registering also drops
    // codecs set earlier, so the test codecs have to come second.
    RegisterFileFormats();
    for (int32_t id : {iofTIFF, iofJPEG, iofPCX, iofBMP, iofPNG, iofTGA, iofPXM, iofDCX, iofDICOM})
      IESetFileFormatProcedures(id, TestRead, TestWrite);
    gLog = TCodecLog();
  }
  void TearDown() override {
    TIEGlobalSettings* s = GetGlobalSettings();
    s->SetMaxImagePixels(fMaxPixels);
    s->SetAutoSetBitDepth(fAutoSetBitDepth);
    IEDetectionHooks() = fHooks;
    // The library's own codecs back for the tests after this one (the process's other suites).
    IERegisterLibraryFormats();
  }

  std::string Path(const std::string& Name) const { return fTempDir.File(Name); }
  std::string WriteFile(const std::string& Name, const std::string& Data) {
    WriteFileText(Path(Name), Data);
    return Path(Name);
  }
  // Files in the folder other than those named.
  std::vector<std::string> Leftovers(const std::vector<std::string>& Known) const {
    std::vector<std::string> r;
    // Safe saving must clean up after itself, and this finds any temporary file it left. The
    // "config" entry is skipped because the folder also serves as the configuration home.
    for (const auto& e : fs::directory_iterator(fDir)) {
      const std::string n = e.path().filename().string();
      if (n != "config" && std::find(Known.begin(), Known.end(), n) == Known.end()) r.push_back(n);
    }
    return r;
  }
  // A plug-in format (reading and writing) with its content test.
  static void AddPlugIn(int32_t Id, const std::string& Ext, TIEWriteImageStream Write = TestWrite) {
    // The registry takes ownership of the row. TearDown does not remove it, so each test picks its
    // own id and extension.
    auto info = std::make_unique<TIEFileFormatInfo>();
    info->FileType = Id;
    info->FullName = "Test plug-in";
    info->Extensions = Ext;
    info->ReadFunction = TestRead;
    info->WriteFunction = std::move(Write);
    IEAddFileFormat(std::move(info));
  }

  TTempDir fTempDir{"pixmora-vio"};
  fs::path fDir;
  int64_t fMaxPixels = 0;
  bool fAutoSetBitDepth = false;
  TIEDetectionHooks fHooks;
};

} // namespace

// ---- Notifications ----

TEST_F(VevozAdIO, EveryOperationIsFramedByOneStartAndOneFinish) {
  const std::string good = WriteFile("a.bmp", EncodeBmts(3, 2, 1));
  const std::string bad = WriteFile("b.bmp", "BMTS-not-an-image");
  constexpr int32_t kPlugInType = 5001; // ids of test plug-ins: no built-in row has them
  AddPlugIn(kPlugInType, "TSP");
  struct TCase {
    const char* Name;
    std::function<void(TVevozAdIO&)> Run;
    std::vector<TIEIOWorkType> Expected;
  };
  // Work that reaches the codec gives a before and after pair, even when the reader then refuses
  // the data. Work refused earlier, for want of a name, a known format or a writer, gives a single
  // ieftAborted and no start.
  const std::vector<TCase> cases = {
      {"file load", [&](TVevozAdIO& io) { io.LoadFromFileBMP(good); }, {ieftBeforeLoad, ieftAfterLoad}},
      {"failed load", [&](TVevozAdIO& io) { io.LoadFromFileBMP(bad); }, {ieftBeforeLoad, ieftAfterLoad}},
      {"general load", [&](TVevozAdIO& io) { io.LoadFromFile(good, false); }, {ieftBeforeLoad, ieftAfterLoad}},
      {"empty name", [&](TVevozAdIO& io) { io.LoadFromFile(std::string(), iofUnknown); }, {ieftAborted}},
      {"unknown content",
       [&](TVevozAdIO& io) { io.LoadFromFile(WriteFile("x.dat", "??"), iofUnknown); },
       {ieftAborted}},
      {"unknown extension", [&](TVevozAdIO& io) { io.LoadFromFile(WriteFile("x.zzz", "??"), false); },
       {ieftAborted}},
      {"buffer of size 0", [&](TVevozAdIO& io) { io.LoadFromBuffer("x", 0); }, {ieftAborted}},
      {"plug-in file", [&](TVevozAdIO& io) { io.SaveToFile(Path("p.tsp")); }, {ieftBeforeSave, ieftAfterSave}},
      {"stream save",
       [&](TVevozAdIO& io) {
         TMemoryStream m;
         io.SaveToStreamBMP(&m);
       },
       {ieftBeforeSave, ieftAfterSave}},
      {"no writer (cursor)", [&](TVevozAdIO& io) { io.SaveToFile(Path("c.cur"), iofCUR); }, {ieftAborted}},
  };
  for (const TCase& c : cases) {
    TWorkLoggingIO io;
    FillPattern(*io.IEBitmap(), 3, 2);
    gLog = TCodecLog();
    // Some cases raise and others only set the aborting flag. Only the notifications matter here,
    // so the exception is dropped.
    try {
      c.Run(io);
    } catch (const EIEException&) {
    }
    EXPECT_EQ(io.Log, c.Expected) << c.Name;
    // The current task must be back to ietUnknown after failures too, or a later progress report
    // would name an operation that has ended.
    EXPECT_EQ(io.ProgressTask(), ietUnknown) << c.Name;
  }
}

TEST_F(VevozAdIO, FinishReportsProgress100AndCallsOnFinishWork) {
  TVevozAdIO io;
  std::vector<int32_t> progress;
  int32_t finished = 0;
  io.OnProgress = [&](TObject* Sender, int32_t per) {
    EXPECT_EQ(Sender, &io);
    progress.push_back(per);
  };
  io.OnFinishWork = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &io);
    ++finished;
  };
  std::string data = EncodeBmts(2, 2, 0);
  TIEMemStream m(data.data(), int64_t(data.size()));
  EXPECT_TRUE(io.LoadFromStreamBMP(&m));
  EXPECT_EQ(finished, 1);
  // The emptiness check has to stop the test, since back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
}

TEST_F(VevozAdIO, WorkStartRejectsFinishKinds) {
  TVevozAdIO io;
  // These three kinds end an operation. Accepting one as a start would break the pairing that
  // listeners depend on, so it raises with a fixed message.
  for (TIEIOWorkType w : {ieftAfterLoad, ieftAfterSave, ieftAborted}) {
    try {
      io.DoWorkStart(w);
      ADD_FAILURE() << "accepted " << w;
    } catch (const EIEException& e) {
      EXPECT_STREQ(e.what(), "Unexpected Error (#11021)");
    }
  }
}

TEST_F(VevozAdIO, MissingFileSetsAbortingAndStillFinishes) {
  TWorkLoggingIO io;
  // The file fails to open before the start notification, so ieftAborted stands alone in the log.
  // The exception still reaches the caller after the flag is set.
  EXPECT_THROW(io.LoadFromFileBMP(Path("missing.bmp")), EIEException);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(io.Log, std::vector<TIEIOWorkType>{ieftAborted});
  // The general entry: the file's content cannot be detected, the extension says BMP.
  TWorkLoggingIO io2;
  EXPECT_THROW(io2.LoadFromFile(Path("missing.bmp"), false), EIEException);
  EXPECT_TRUE(io2.Aborting());
  EXPECT_EQ(io2.Log, std::vector<TIEIOWorkType>{ieftAborted});
}

// ---- Loading and saving through the per-format frame ----

TEST_F(VevozAdIO, FileAndStreamRoundTripKeepPixelsAndRecordTheFile) {
  TVevozAdIO out;
  FillPattern(*out.IEBitmap(), 5, 4);
  const std::string name = Path("r.bmp");
  out.SaveToFile(name);
  ASSERT_FALSE(out.Aborting());
  EXPECT_EQ(out.Params()->FileName(), name);
  EXPECT_EQ(out.Params()->FileType(), iofBMP);

  TVevozAdIO in;
  // The flag is set by hand so that finding it false afterwards proves that loading clears it.
  in.IEBitmap()->SetModified(true);
  ASSERT_TRUE(in.LoadFromFile(name, false));
  EXPECT_EQ(in.Params()->FileType(), iofBMP);
  EXPECT_EQ(in.Params()->FileName(), name);
  EXPECT_FALSE(in.IEBitmap()->Modified());
  ASSERT_EQ(in.IEBitmap()->Width(), 5);
  // Only the 5 x 3 = 15 pixel bytes of each row are compared, so alignment bytes at the end of a
  // scan line cannot matter.
  for (int32_t y = 0; y < 4; ++y)
    EXPECT_EQ(std::memcmp(in.IEBitmap()->GetScanLine(y), out.IEBitmap()->GetScanLine(y), 15), 0);

  // Stream saves leave the file name as it was; stream loads clear it.
  TMemoryStream m;
  out.SaveToStream(&m, iofBMP);
  EXPECT_EQ(out.Params()->FileName(), name);
  EXPECT_EQ(StreamText(m), ReadFileText(name));
  // Saving leaves the position at the end of the data, and loading starts at the current position,
  // so the stream has to be rewound.
  m.SetPosition(0);
  ASSERT_TRUE(in.LoadFromStream(&m, iofUnknown));
  EXPECT_EQ(in.Params()->FileName(), "");
}

TEST_F(VevozAdIO, DefaultDpiIsFilledAfterLoading) {
  TVevozAdIO io;
  // Both 1 and 0 count as no resolution. The test reader sets no DPI, so the values found after
  // loading can only come from the settings.
  io.Params()->SetDpiX(1);
  io.Params()->SetDpiY(0);
  std::string data = EncodeBmts(2, 2, 0);
  TIEMemStream m(data.data(), int64_t(data.size()));
  ASSERT_TRUE(io.LoadFromStreamBMP(&m));
  EXPECT_EQ(io.Params()->DpiX(), GetGlobalSettings()->DefaultDpiX());
  EXPECT_EQ(io.Params()->DpiY(), GetGlobalSettings()->DefaultDpiY());
}

TEST_F(VevozAdIO, StreamLoadWithDetectionReadsFromTheCurrentPosition) {
  std::string data = "prefix" + EncodeBmts(2, 3, 9) + "tail";
  TIEMemStream m(data.data(), int64_t(data.size()));
  // Detection reads ahead and must return to position 6 before the codec starts. The image takes
  // 12 + 2 x 3 x 3 = 30 bytes, so the stream ends at 36 with "tail" unread.
  m.SetPosition(6);
  TVevozAdIO io;
  ASSERT_TRUE(io.LoadFromStream(&m, iofUnknown));
  EXPECT_EQ(io.IEBitmap()->Height(), 3);
  EXPECT_EQ(m.Position(), 6 + int64_t(EncodeBmts(2, 3, 9).size()));
}

TEST_F(VevozAdIO, ExtensionRetryLoadsByContent) {
  // A "BM..." image named as a JPEG: the JPEG reader refuses it; detection finds the BMP.
  IESetFileFormatProcedures(
      iofJPEG, [](TStream*, TIEBitmap*, TIOParams*, TProgressRec& p, bool) { *p.Aborting = true; }, nullptr);
  const std::string name = WriteFile("x.jpg", EncodeBmts(4, 2, 3));
  TVevozAdIO io;
  // With false the extension alone decides, so the refusal is final. With true a failed load is
  // tried again by content, where the leading "BM" leads to the BMP reader.
  EXPECT_FALSE(io.LoadFromFile(name, false));
  EXPECT_TRUE(io.Aborting());
  ASSERT_TRUE(io.LoadFromFile(name, true));
  EXPECT_EQ(io.Params()->FileType(), iofBMP);
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
}

TEST_F(VevozAdIO, LoadFromBufferReadsTheMemory) {
  std::string data = EncodeBmts(3, 1, 0);
  TVevozAdIO io;
  EXPECT_TRUE(io.LoadFromBuffer(data.data(), int64_t(data.size())));
  EXPECT_EQ(io.IEBitmap()->Width(), 3);
  // A null buffer is an ordinary failure: the call returns false and sets the flag without
  // raising.
  EXPECT_FALSE(io.LoadFromBuffer(nullptr, 10));
  EXPECT_TRUE(io.Aborting());
}

TEST_F(VevozAdIO, SaveFormatComesFromExtensionThenParamsThenJpeg) {
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2);
  io.SaveToFile(Path("a.unknownext"));
  // Each save also records the format it used, so this one leaves iofJPEG behind. The next step
  // must set the type again to show that the parameters are consulted.
  EXPECT_EQ(io.Params()->FileType(), iofJPEG); // Params.FileType 0: JPEG
  io.Params()->SetFileType(iofPNG);
  io.SaveToFile(Path("b.unknownext"));
  EXPECT_EQ(io.Params()->FileType(), iofPNG);
  TMemoryStream m;
  io.Params()->SetFileType(iofUnknown);
  // The log is cleared so that the count covers this save alone, where both the argument and the
  // parameters are iofUnknown.
  gLog = TCodecLog();
  io.SaveToStream(&m, iofUnknown);
  EXPECT_EQ(gLog.WrittenFormats.size(), 1u); // written by the JPEG entry
  EXPECT_FALSE(io.Aborting());
  // An empty name does nothing at all.
  TWorkLoggingIO r;
  FillPattern(*r.IEBitmap(), 2, 2);
  r.SaveToFile(std::string());
  EXPECT_TRUE(r.Log.empty());
}

TEST_F(VevozAdIO, SavingAnEmptyBitmapRaises) {
  TVevozAdIO io;
  TMemoryStream m;
  // An empty bitmap is a caller's error and raises, unlike a writer's refusal, which only sets the
  // aborting flag.
  try {
    io.SaveToStream(&m, iofBMP);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Bitmap is not valid");
  }
}

// ---- Placeholders and missing codecs ----

TEST_F(VevozAdIO, CodecsThatAreNotThereFailClearly) {
  // A back end that is not on this system: its row is gone.
  IERemoveFileFormat(iofBMPRAW);
  // Removing the rows affects the whole process until they are registered again, so the rest of
  // this test depends on the order of its steps.
  IERemoveFileFormat(iofJPEG);
  const std::string name = WriteFile("a.bmp", EncodeBmts(2, 2, 0));
  struct TCase {
    const char* Name;
    std::function<void(TVevozAdIO&)> Run;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"JPEG member", [&](TVevozAdIO& io) { io.LoadFromFileJpeg(name); },
       "ReadJPEGStream: no codec for file type 3 on this system"},
      {"raw bitmap save", [&](TVevozAdIO& io) {
         TMemoryStream m;
         io.SaveToStream(&m, iofBMPRAW);
       }, "WriteBMPRAWStream: no codec for file type 21 on this system"},
      {"JPEG save", [&](TVevozAdIO& io) { io.SaveToFile(Path("o.jpg")); },
       "WriteJpegToStream: no codec for file type 3 on this system"},
  };
  for (const TCase& c : cases) {
    TWorkLoggingIO io;
    FillPattern(*io.IEBitmap(), 2, 2);
    try {
      c.Run(io);
      ADD_FAILURE() << c.Name << ": no error";
    } catch (const EIENotAvailable& e) {
      // The message names the routine and the number of the file type. It is compared in full,
      // because it is all a caller gets to find out which codec is absent.
      EXPECT_EQ(std::string(e.what()), c.Message) << c.Name;
    }
    EXPECT_TRUE(io.Aborting()) << c.Name;
    ASSERT_FALSE(io.Log.empty()) << c.Name;
    EXPECT_NE(io.Log.back(), ieftBeforeLoad) << c.Name; // a finish came after the start
  }
  // The failed JPEG save must leave neither o.jpg nor a temporary file, even though it raised.
  EXPECT_EQ(Leftovers({"a.bmp"}), std::vector<std::string>());
  // A built-in row whose codec never came.
  RegisterFileFormats();
  TWorkLoggingIO io;
  EXPECT_THROW(io.LoadFromFileBMP(name), EIENotAvailable);
  EXPECT_TRUE(io.Aborting());
}

// ---- Saving converts a copy ----

TEST_F(VevozAdIO, SaversThatNeed24BitsConvertACopy) {
  constexpr int32_t kPlugInType = 5002;
  AddPlugIn(kPlugInType, "TSQ");
  struct TCase {
    const char* Name;
    TIEPixelFormat Format;
    std::function<void(TVevozAdIO&, TStream*)> Save;
  };
  // TestWrite refuses everything but ie24RGB, so each of these saves would abort without a
  // conversion. The last two go through the registry, once to a stream and once to a file, where a
  // plug-in gets the same treatment as a built-in format.
  const std::vector<TCase> cases = {
      {"JPEG", ie48RGB, [](TVevozAdIO& io, TStream* s) { io.SaveToStreamJpeg(s); }},
      {"PCX", ie8g, [](TVevozAdIO& io, TStream* s) { io.SaveToStreamPCX(s); }},
      {"Targa", ie32RGB, [](TVevozAdIO& io, TStream* s) { io.SaveToStreamTGA(s); }},
      {"PNM", ie8g, [](TVevozAdIO& io, TStream* s) { io.SaveToStreamPXM(s); }},
      {"registry stream", ie16g, [](TVevozAdIO& io, TStream* s) { io.SaveToStream(s, kPlugInType); }},
      {"registry file", ie16g, [this](TVevozAdIO& io, TStream*) { io.SaveToFile(Path("c.tsq")); }},
  };
  for (const TCase& c : cases) {
    TVevozAdIO io;
    TIEBitmap* b = io.IEBitmap();
    FillPattern(*b, 4, 3, c.Format);
    // A constant alpha of 77 is easy to recognise afterwards. It has to reach the converted copy
    // and also stay in the caller's bitmap.
    b->AlphaChannel()->Fill(77);
    std::vector<uint8_t> before(size_t(b->RowLen()));
    std::memcpy(before.data(), b->GetScanLine(1), before.size());
    gLog = TCodecLog();
    TMemoryStream m;
    c.Save(io, &m);
    EXPECT_FALSE(io.Aborting()) << c.Name;
    ASSERT_EQ(gLog.WrittenFormats.size(), 1u) << c.Name;
    EXPECT_EQ(gLog.WrittenFormats[0], ie24RGB) << c.Name;
    // The saved pixels come from a temporary copy, so saving must not change the format of the
    // image being edited.
    EXPECT_TRUE(gLog.WrittenWithAlpha[0]) << c.Name;
    // The caller's image is untouched: format, samples and alpha.
    EXPECT_EQ(b->PixelFormat(), c.Format) << c.Name;
    EXPECT_EQ(std::memcmp(before.data(), b->GetScanLine(1), before.size()), 0) << c.Name;
    ASSERT_TRUE(b->HasAlphaChannel()) << c.Name;
    EXPECT_EQ(b->GetAlpha(2, 2), 77) << c.Name;
  }
}

TEST_F(VevozAdIO, FormatsThatTakeTheirOwnPixelsGetTheBitmapItself) {
  // PXM keeps 48-bit images; BMP converts nothing.
  TVevozAdIO io;
  // The test writer aborts on 48-bit pixels, but it logs the format first. The log is therefore
  // what counts here, and the aborting flag is not checked.
  FillPattern(*io.IEBitmap(), 2, 2, ie48RGB);
  TMemoryStream m;
  io.SaveToStreamPXM(&m);
  io.SaveToStreamBMP(&m);
  EXPECT_EQ(gLog.WrittenFormats, (std::vector<TIEPixelFormat>{ie48RGB, ie48RGB}));
}

// ---- Safe saving ----

TEST_F(VevozAdIO, AFailedSaveKeepsTheOldFile) {
  const std::string name = WriteFile("keep.bmp", "OLD CONTENT");
  constexpr int32_t kPlugInType = 5003;
  AddPlugIn(kPlugInType, "TSF", FailingWrite);
  const std::string other = WriteFile("keep.tsf", "OLD PLUG-IN FILE");
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2, ie8g); // the test BMP writer refuses 8-bit images
  // The new data must be written somewhere else and take the old file's place only after success.
  // The cases cover a writer that refuses at once, one that aborts after some bytes, one that
  // raises and one that writes nothing.
  io.SaveToFileBMP(name);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(name), "OLD CONTENT");
  io.SaveToFile(other);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(other), "OLD PLUG-IN FILE");
  // A writer that raises.
  IESetFileFormatProcedures(iofBMP, nullptr, [](TStream* S, TIEBitmap*, TIOParams*, TProgressRec&) {
    S->WriteBuffer("xx", 2);
    throw EIEException("disk on fire");
  });
  // A writer's exception is passed on to the caller, but only after the flag is set and the
  // partial output removed.
  EXPECT_THROW(io.SaveToFileBMP(name), EIEException);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(name), "OLD CONTENT");
  // A writer that writes nothing has not saved an image.
  IESetFileFormatProcedures(iofBMP, nullptr, [](TStream*, TIEBitmap*, TIOParams*, TProgressRec&) {});
  io.SaveToFileBMP(name);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(ReadFileText(name), "OLD CONTENT");
  EXPECT_EQ(Leftovers({"keep.bmp", "keep.tsf"}), std::vector<std::string>());
  // And a good save replaces the file, keeping its permissions.
  fs::permissions(name, fs::perms::owner_read | fs::perms::owner_write);
  IESetFileFormatProcedures(iofBMP, nullptr, TestWrite);
  FillPattern(*io.IEBitmap(), 2, 2);
  io.SaveToFileBMP(name);
  EXPECT_FALSE(io.Aborting());
  EXPECT_EQ(ReadFileText(name).substr(0, 4), "BMTS");
  // The size is a 12-byte header plus 2 x 2 x 3 = 12 pixel bytes, so nothing of the old content is
  // left at the end.
  EXPECT_EQ(ReadFileText(name).size(), 12u + 12u);
  EXPECT_EQ(fs::status(name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Leftovers({"keep.bmp", "keep.tsf"}), std::vector<std::string>());
}

TEST_F(VevozAdIO, UnwritableFolderFailsCleanly) {
  TWorkLoggingIO r;
  FillPattern(*r.IEBitmap(), 2, 2);
  // The folder does not exist, so the save fails before work starts: one ieftAborted and no
  // before-save entry.
  EXPECT_THROW(r.SaveToFile(Path("no/such/folder/x.bmp")), EIEException);
  EXPECT_TRUE(r.Aborting());
  EXPECT_EQ(r.Log, std::vector<TIEIOWorkType>{ieftAborted});
}

// ---- Stream headers ----

TEST_F(VevozAdIO, JpegStreamHeaderRoundTripEndsRightAfterTheData) {
  TVevozAdIO out;
  FillPattern(*out.IEBitmap(), 3, 2);
  out.SetStreamHeaders(true);
  TMemoryStream m;
  // The leading bytes put the header away from position 0, which catches offsets counted from the
  // start of the stream instead of from the current position.
  m.WriteBuffer("lead", 4);
  out.SaveToStreamJpeg(&m);
  const int64_t end = m.Position();
  m.WriteBuffer("trailing bytes", 14);
  const std::string bytes = StreamText(m);
  EXPECT_EQ(bytes.substr(4, 5), std::string("JFIF\0", 5));
  int32_t size = 0;
  // The header is 12 bytes: a signature padded to 8, then a 32-bit size. After "lead" the size is
  // at 4 + 8 = 12. A 3 x 2 image takes 12 + 18 = 30 bytes, so the data end at 4 + 12 + 30 = 46.
  std::memcpy(&size, bytes.data() + 12, 4);
  EXPECT_EQ(size, int32_t(EncodeBmts(3, 2, 0).size()));
  EXPECT_EQ(end, 4 + 12 + size);

  for (bool headers : {true, false}) { // the JPEG loader looks for the header either way
    TVevozAdIO in;
    in.SetStreamHeaders(headers);
    m.SetPosition(4);
    ASSERT_TRUE(in.LoadFromStreamJpeg(&m));
    // The loader must stop at the end of its own data, so that a caller can go on reading what
    // follows the image in the same stream.
    EXPECT_EQ(m.Position(), end);
    EXPECT_EQ(in.IEBitmap()->Width(), 3);
  }
  // A plain JPEG stream is read from where it stands whatever StreamHeaders says.
  std::string plain = EncodeBmts(2, 2, 0);
  TIEMemStream p(plain.data(), int64_t(plain.size()));
  TVevozAdIO in;
  in.SetStreamHeaders(true);
  EXPECT_TRUE(in.LoadFromStreamJpeg(&p));
}

TEST_F(VevozAdIO, TiffStreamWithHeadersNeedsTheHeader) {
  std::string plain = EncodeBmts(2, 2, 0);
  TIEMemStream p(plain.data(), int64_t(plain.size()));
  TVevozAdIO io;
  io.SetStreamHeaders(true);
  gLog = TCodecLog();
  // The TIFF loader returns a count, so failure is -1 rather than false. Unlike the JPEG loader it
  // insists on the header once StreamHeaders is on, and it gives up before calling the codec.
  EXPECT_EQ(io.LoadFromStreamTIFF(&p), -1);
  EXPECT_TRUE(io.Aborting());
  EXPECT_EQ(gLog.Reads, 0);

  TVevozAdIO out;
  FillPattern(*out.IEBitmap(), 2, 2);
  out.SetStreamHeaders(true);
  TMemoryStream m;
  out.SaveToStreamTIFF(&m);
  m.WriteBuffer("zz", 2);
  m.SetPosition(0);
  EXPECT_EQ(io.LoadFromStreamTIFF(&m), 0); // the test reader reports no page count
  EXPECT_FALSE(io.Aborting());
  // The two trailing bytes stay unread, as the size in the header marks where the image ends.
  EXPECT_EQ(m.Position(), m.Size() - 2);
}

TEST_F(VevozAdIO, HeaderSizesAreNotTrusted) {
  const std::string image = EncodeBmts(2, 2, 5);
  auto headed = [&](int32_t Size, const std::string& Data) {
    // The explicit length keeps the zero bytes, which a plain C string would cut off. The claimed
    // size follows at offset 8, as in a saved header.
    std::string s("JFIF\0\0\0\0", 8);
    PutI32(s, Size);
    return s + Data;
  };
  struct TCase {
    const char* Name;
    int32_t Claimed;
    bool Loads;
  };
  // The image takes 24 bytes. A larger claim is limited to what the stream holds and loads. A
  // claim of 21 cuts the second row to 3 of its 6 bytes, so the reader aborts.
  const std::vector<TCase> cases = {
      {"exact", int32_t(image.size()), true},
      {"claims more than the stream holds", int32_t(image.size()) + 100000, true},
      {"claims less than the data", int32_t(image.size()) - 3, false},
      {"negative", -5, false},
  };
  for (const TCase& c : cases) {
    std::string data = headed(c.Claimed, image);
    TIEMemStream m(data.data(), int64_t(data.size()));
    TVevozAdIO io;
    EXPECT_EQ(io.LoadFromStreamJpeg(&m), c.Loads) << c.Name;
    if (c.Loads) {
      EXPECT_EQ(m.Position(), m.Size()) << c.Name; // never past the end
    }
  }
}

TEST_F(VevozAdIO, PcxHeadersOldAndNew) {
  const std::string image = EncodeBmts(2, 1, 0);
  TVevozAdIO out;
  FillPattern(*out.IEBitmap(), 2, 1);
  out.SetStreamHeaders(true);
  TMemoryStream m;
  out.SaveToStreamPCX(&m);
  m.WriteBuffer("after", 5);
  // The newer PCX header carries a size, so loading can stop before "after". The older one has
  // none, and its data run to the end of the stream.
  EXPECT_EQ(StreamText(m).substr(0, 5), std::string("PCX2\0", 5));
  TVevozAdIO in;
  in.SetStreamHeaders(true);
  m.SetPosition(0);
  ASSERT_TRUE(in.LoadFromStreamPCX(&m));
  EXPECT_EQ(m.Position(), m.Size() - 5);
  // The older header: "PCX", a zero byte, then the data.
  std::string old = std::string("PCX\0", 4) + image;
  TIEMemStream o(old.data(), int64_t(old.size()));
  EXPECT_TRUE(in.LoadFromStreamPCX(&o));
  std::string wrong = std::string("XYZ\0", 4) + image;
  TIEMemStream w(wrong.data(), int64_t(wrong.size()));
  // With StreamHeaders on, an unknown signature is refused, although a valid image starts 4 bytes
  // later.
  EXPECT_FALSE(in.LoadFromStreamPCX(&w));
  // A PCX that could not be written leaves its header empty.
  TVevozAdIO bad;
  FillPattern(*bad.IEBitmap(), 2, 1);
  bad.SetStreamHeaders(true);
  IESetFileFormatProcedures(iofPCX, nullptr, FailingWrite);
  TMemoryStream f;
  bad.SaveToStreamPCX(&f);
  EXPECT_TRUE(bad.Aborting());
  // Room for the header is reserved as zeros and filled in only once the data are written. After a
  // failed write no signature leads a reader to the partial data.
  EXPECT_EQ(StreamText(f).substr(0, 12), std::string(12, '\0'));
}

// ---- DPI adjustment ----

TEST_F(VevozAdIO, AdjustDPIMakesPixelsSquare) {
  struct TCase {
    int32_t W, H, DpiX, DpiY;
    bool Filtered;
    int32_t NewW, NewH, NewDpiX, NewDpiY;
  };
  // The shorter side is resampled to the DPI of the longer one. For 300 x 100 at 200 x 100 DPI the
  // height becomes 100 x 200 / 100 = 200. For 100 x 300 the width becomes 100 x 100 / 200 = 50.
  const std::vector<TCase> cases = {
      {300, 100, 200, 100, false, 300, 200, 200, 200},
      {100, 300, 200, 100, false, 50, 300, 100, 100},
      {300, 100, 200, 100, true, 300, 200, 200, 200},
      {40, 40, 72, 72, false, 40, 40, 72, 72}, // already square: nothing
  };
  for (const TCase& c : cases) {
    TVevozAdIO io;
    FillPattern(*io.IEBitmap(), c.W, c.H);
    io.IEBitmap()->AlphaChannel()->Fill(9);
    io.SetFilteredAdjustDPI(c.Filtered);
    // Nothing was loaded, so the size is put into the parameters by hand to match the bitmap.
    io.Params()->SetWidth(c.W);
    io.Params()->SetHeight(c.H);
    io.Params()->SetDpiX(c.DpiX);
    io.Params()->SetDpiY(c.DpiY);
    io.AdjustDPI();
    EXPECT_EQ(io.IEBitmap()->Width(), c.NewW);
    EXPECT_EQ(io.IEBitmap()->Height(), c.NewH);
    EXPECT_EQ(io.Params()->DpiX(), c.NewDpiX);
    EXPECT_EQ(io.Params()->DpiY(), c.NewDpiY);
    ASSERT_TRUE(io.IEBitmap()->HasAlphaChannel());
    EXPECT_EQ(io.IEBitmap()->AlphaChannel()->Width(), c.NewW);
    // The alpha channel has to be resampled with the pixels. The last corner is checked because a
    // channel filled only up to its old size would fail there.
    EXPECT_EQ(io.IEBitmap()->GetAlpha(c.NewW - 1, c.NewH - 1), 9);
  }
}

TEST_F(VevozAdIO, AdjustDPIAfterLoadingAndItsCap) {
  // The reader reports 1 x 65535 dpi for a 4 x 2 image: the new height stays within the limit.
  IESetFileFormatProcedures(iofBMP, [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool Pv) {
    TestRead(S, B, P, R, Pv);
    // Set after TestRead, these values stand for what the file says. Squaring the pixels would
    // need a height of 2 x 65535 / 2 = 65535.
    P->SetDpiX(65535);
    P->SetDpiY(2);
  }, nullptr);
  // At a width of 4, a limit of 4000 pixels leaves 4000 / 4 = 1000 rows. TearDown restores the old
  // limit.
  GetGlobalSettings()->SetMaxImagePixels(4000);
  std::string data = EncodeBmts(4, 2, 0);
  TIEMemStream m(data.data(), int64_t(data.size()));
  TVevozAdIO io;
  // With this on, loading runs the adjustment itself, so the parameters must already show the new
  // height when the load returns.
  io.SetAutoAdjustDPI(true);
  ASSERT_TRUE(io.LoadFromStreamBMP(&m));
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
  EXPECT_EQ(io.IEBitmap()->Height(), 1000);
  EXPECT_EQ(io.Params()->Height(), 1000);
}

// ---- JPEG save markers ----

namespace {

// An APP13 payload with a resolution resource; Cut shortens the 16 data bytes.
std::string ResolutionBlock(int32_t Cut = 0, uint32_t Claimed = 16) {
  // The block is a 14-byte signature, a resource tag and id, an empty name, a big-endian size and
  // the data, 42 bytes when nothing is cut. Claimed and Cut are independent, so the stated size
  // can disagree with the bytes present.
  std::string s = "Photoshop 3.0";
  s.push_back('\0');
  s += "8BIM";
  s.push_back(char(0x03));
  s.push_back(char(0xED));
  s += std::string("\0\0", 2); // empty name, padded to two bytes
  for (int i = 3; i >= 0; --i)
    s.push_back(char(Claimed >> (8 * i)));
  // The filler differs from any resolution written here, so a test can tell whether the data were
  // replaced.
  s += std::string(size_t(16 - Cut), '\xAA');
  return s;
}

struct TMarkerCopy {
  uint8_t Type;
  std::string Data;
};
std::vector<TMarkerCopy> gMarkers;

// Installed as the JPEG writer, this copies the markers as they stand at the moment of writing,
// since the list can change before the next save. It then writes normally so that the save
// succeeds.
void RecordMarkers(TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R) {
  gMarkers.clear();
  TIEMarkerList* l = P->JPEG_MarkerList();
  for (int32_t i = 0; i < l->Count(); ++i)
    gMarkers.push_back({l->GetMarkerType(i), std::string(reinterpret_cast<const char*>(l->GetMarkerData(i)),
                                                         l->GetMarkerLength(i))});
  TestWrite(S, B, P, R);
}

} // namespace

TEST_F(VevozAdIO, JpegSaveUpdatesTheResolutionBlock) {
  IESetFileFormatProcedures(iofJPEG, nullptr, RecordMarkers);
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2);
  io.Params()->SetDpiX(150);
  io.Params()->SetDpiY(75);
  // As after reading a file: the IPTC records are the file's own (an emptied list would drop APP13).
  io.Params()->IPTC_Info()->SetUserChanged(false);
  const std::string block = ResolutionBlock();
  io.Params()->JPEG_MarkerList()->AddMarker(0xED, block.data(), uint16_t(block.size()));
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  ASSERT_EQ(gMarkers.size(), 1u);
  const std::string& d = gMarkers[0].Data;
  ASSERT_EQ(d.size(), block.size());
  // The resolution data are the last 16 bytes of the marker. Only they may change, so everything
  // before them is compared with the original block.
  const std::string res = d.substr(d.size() - 16);
  // Each resolution is a big-endian 16.16 number followed by two 16-bit units. 150 is 0x96 and 75
  // is 0x4B, both with a zero fraction. The length 16 is given because the text contains zero
  // bytes.
  EXPECT_EQ(res, std::string("\x00\x96\x00\x00\x00\x01\x00\x01\x00\x4B\x00\x00\x00\x01\x00\x01", 16));
  EXPECT_EQ(d.substr(0, d.size() - 16), block.substr(0, block.size() - 16));

  // A block that claims 16 bytes but ends early, or claims fewer: nothing is written.
  for (const std::string& b : {ResolutionBlock(5), ResolutionBlock(0, 15)}) {
    io.Params()->JPEG_MarkerList()->Clear();
    io.Params()->JPEG_MarkerList()->AddMarker(0xED, b.data(), uint16_t(b.size()));
    io.SaveToStreamJpeg(&m);
    ASSERT_EQ(gMarkers.size(), 1u);
    EXPECT_EQ(gMarkers[0].Data, b);
  }
}

TEST_F(VevozAdIO, JpegSaveReplacesXmpAnnotationAndIptcMarkers) {
  IESetFileFormatProcedures(iofJPEG, nullptr, RecordMarkers);
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2);
  TIOParams* p = io.Params();
  // The XMP marker is known by its identifier and a zero byte, not by its type, because EXIF data
  // use 0xE1 as well.
  const std::string oldXmp = std::string(IEXMPJpegIdentifier) + '\0' + "<old/>";
  const std::string com = "a comment";
  p->JPEG_MarkerList()->AddMarker(0xE1, oldXmp.data(), uint16_t(oldXmp.size()));
  p->JPEG_MarkerList()->AddMarker(0xFE, com.data(), uint16_t(com.size()));
  p->JPEG_MarkerList()->AddMarker(0xED, "iptc", 4);
  p->SetXMP_Info("<new/>");
  // An IPTC list emptied by the user removes the APP13 marker.
  p->IPTC_Info()->Clear();
  p->IPTC_Info()->SetUserChanged(true);
  TMemoryStream m;
  io.SaveToStreamJpeg(&m);
  ASSERT_EQ(gMarkers.size(), 2u);
  // The old XMP marker is removed and the new one added at the end, so the comment, which no rule
  // touches, moves to the front.
  EXPECT_EQ(gMarkers[0].Type, 0xFE);
  EXPECT_EQ(gMarkers[1].Type, 0xE1);
  EXPECT_EQ(gMarkers[1].Data, std::string(IEXMPJpegIdentifier) + '\0' + "<new/>");
  // No XMP any more: the XMP marker goes.
  p->SetXMP_Info(std::string());
  io.SaveToStreamJpeg(&m);
  ASSERT_EQ(gMarkers.size(), 1u);
  EXPECT_EQ(gMarkers[0].Type, 0xFE);
  // EXIF data go in an "Exif" APP1.
  p->SetEXIF_HasEXIFData(true);
  p->SetEXIF_Make("Make");
  io.SaveToStreamJpeg(&m);
  ASSERT_EQ(gMarkers.size(), 2u);
  EXPECT_EQ(gMarkers[1].Type, 0xE1);
  // After the identifier and two zero bytes comes a TIFF header, where "II" marks little-endian
  // order.
  EXPECT_EQ(gMarkers[1].Data.substr(0, 8), std::string("Exif\0\0II", 8));
}

// ---- Other members ----

TEST_F(VevozAdIO, DicomSaveTakesOnlyItsPixelFormats) {
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2, ie8p);
  TMemoryStream m;
  try {
    io.SaveToStreamDICOM(&m);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_STREQ(e.what(), "Unsupported pixel format");
  }
  // The format is checked before anything is written, so a refused save leaves the caller's stream
  // as it was.
  EXPECT_EQ(m.Size(), 0);
  FillPattern(*io.IEBitmap(), 3, 2);
  io.SaveToStreamDICOM(&m);
  EXPECT_FALSE(io.Aborting());
  // Saving also brings the parameters in line with the bitmap: 3 pixels wide and three samples for
  // 24-bit colour.
  EXPECT_EQ(io.Params()->Width(), 3);
  EXPECT_EQ(io.Params()->SamplesPerPixel(), 3);
}

TEST_F(VevozAdIO, DcxStreamSaveReplacesWhatTheStreamHeld) {
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2);
  TMemoryStream m;
  // The old content is far longer than the image, so leftovers would show in the size. Other
  // formats write at the current position and keep what precedes it, but DCX starts the stream
  // afresh with 12 + 12 bytes.
  m.WriteBuffer(std::string(1000, 'x').data(), 1000);
  io.SaveToStreamDCX(&m);
  EXPECT_EQ(StreamText(m).substr(0, 4), "BMTS");
  EXPECT_EQ(m.Size(), 24);
}

TEST_F(VevozAdIO, PngLoadExchangesTheBackground) {
  IESetFileFormatProcedures(iofPNG, [](TStream* S, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool Pv) {
    EXPECT_EQ(P->PNG_Background().r, 0x11); // the component's background on the way in
    TestRead(S, B, P, R, Pv);
    // TRGB lists blue first, so {3, 2, 1} is red 1, green 2, blue 3. The component takes this over
    // as its own background once the reader has finished.
    P->SetPNG_Background(TRGB{3, 2, 1});
  }, nullptr);
  TVevozAdIO io;
  io.SetBackground(RGBToTColor(0x11, 0x22, 0x33));
  std::string data = EncodeBmts(1, 1, 0);
  TIEMemStream m(data.data(), int64_t(data.size()));
  ASSERT_TRUE(io.LoadFromStreamPNG(&m));
  EXPECT_EQ(io.Background(), RGBToTColor(1, 2, 3));
}

TEST_F(VevozAdIO, AutoSetBitDepthUpdatesTheParametersBeforeWriting) {
  GetGlobalSettings()->SetAutoSetBitDepth(true);
  TVevozAdIO io;
  FillPattern(*io.IEBitmap(), 2, 2, ie16g);
  TMemoryStream m;
  io.SaveToStreamBMP(&m);
  // The test writer refuses 16-bit grey, yet the parameters are already updated. This shows that
  // they are set before the codec is called.
  EXPECT_EQ(io.Params()->BitsPerSample(), 16);
  EXPECT_EQ(io.Params()->SamplesPerPixel(), 1);
  EXPECT_EQ(io.Params()->TIFF_PhotometInterpret(), ioTIFF_BLACKISZERO);
}

// ---- Attachment ----

TEST_F(VevozAdIO, AttachedBitmapIsLoadedIntoAndParamsFollowIt) {
  TIEBitmap target;
  auto io = TVevozAdIO::CreateFromBitmap(&target);
  EXPECT_EQ(io->AttachedIEBitmap(), &target);
  TIOParams* own = io->Params();
  target.SetParamsEnabled(true);
  // Once the bitmap has parameters of its own, the component uses those instead of its private
  // set. A pointer fetched earlier, like own here, then no longer names the parameters in use.
  EXPECT_EQ(io->Params(), target.Params());
  EXPECT_NE(io->Params(), own);
  std::string data = EncodeBmts(3, 3, 0);
  TIEMemStream m(data.data(), int64_t(data.size()));
  ASSERT_TRUE(io->LoadFromStream(&m, iofBMP));
  EXPECT_EQ(target.Width(), 3);
  EXPECT_EQ(target.Params()->FileType(), iofBMP);
  // Detaching leaves the component without a bitmap: loading fails, saving raises.
  io->SetAttachedIEBitmap(nullptr);
  EXPECT_EQ(io->IEBitmap(), nullptr);
  // The file does not exist either, but the call returns false instead of raising. The lack of a
  // bitmap is noticed before the file is opened.
  EXPECT_FALSE(io->LoadFromFile(Path("x.bmp"), iofBMP));
  TMemoryStream out;
  EXPECT_THROW(io->SaveToStream(&out, iofBMP), EIEException);
}

TEST_F(VevozAdIO, AnAttachedTBitmapIsWrappedAndLoadedInto) {
  TBitmap vcl;
  vcl.SetSize(3, 2); // device-dependent until attached
  auto io = TVevozAdIO::CreateFromBitmap(&vcl);
  EXPECT_EQ(vcl.PixelFormat(), pf24bit);
  EXPECT_EQ(io->AttachedBitmap(), &vcl);
  std::string data = EncodeBmts(4, 3, 50);
  TIEMemStream m(data.data(), int64_t(data.size()));
  ASSERT_TRUE(io->LoadFromStream(&m, iofBMP));
  ASSERT_EQ(vcl.Width(), 4);
  ASSERT_EQ(vcl.Height(), 3);
  // 50 is the starting value given to EncodeBmts, so it must turn up in the first byte of the
  // first row of the TBitmap itself, not just in a copy held by the component.
  EXPECT_EQ(static_cast<const uint8_t*>(vcl.ScanLine(0))[0], 50);
  TMemoryStream out;
  io->SaveToStream(&out, iofBMP);
  EXPECT_EQ(StreamText(out), data);
}

// A TImage's picture bitmap is what the component loads into and saves from; while it is
// attached, detaching a bitmap changes nothing; attaching another bitmap detaches it, and null
// frees the picture.
TEST_F(VevozAdIO, AnAttachedTImageIsLoadedIntoAndRepainted) {
  TImage image;
  int32_t paints = 0;
  image.OnPaint = [&](TObject*) { ++paints; };
  image.Picture()->Bitmap()->SetSize(3, 2); // device-dependent until attached
  TVevozAdIO io;
  // Attaching the image also attaches its picture's bitmap and changes that bitmap to 24 bits, a
  // format the component can read and write directly.
  io.SetAttachedTImage(&image);
  EXPECT_EQ(io.AttachedTImage(), &image);
  EXPECT_EQ(io.AttachedBitmap(), image.Picture()->Bitmap());
  EXPECT_EQ(image.Picture()->Bitmap()->PixelFormat(), pf24bit);
  std::string data = EncodeBmts(4, 3, 50);
  TIEMemStream m(data.data(), int64_t(data.size()));
  ASSERT_TRUE(io.LoadFromStream(&m, iofBMP));
  // Loading has to trigger a repaint, but how many is left open, so the test asks for at least
  // one.
  EXPECT_GE(paints, 1);
  TBitmap* shown = image.Picture()->Bitmap();
  ASSERT_EQ(shown->Width(), 4);
  ASSERT_EQ(shown->Height(), 3);
  EXPECT_EQ(static_cast<const uint8_t*>(shown->ScanLine(0))[0], 50);
  TMemoryStream out;
  io.SaveToStream(&out, iofBMP);
  EXPECT_EQ(StreamText(out), data);

  // The picture's bitmap belongs to the attached image, so detaching a bitmap alone must not
  // separate the two. Only a null image or another bitmap does that.
  io.SetAttachedIEBitmap(nullptr);
  io.SetAttachedBitmap(nullptr);
  EXPECT_EQ(io.AttachedTImage(), &image);
  EXPECT_EQ(io.IEBitmap()->Width(), 4);

  io.SetAttachedTImage(nullptr);
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.AttachedBitmap(), nullptr);
  // The component is left with an empty bitmap of its own, not a null one, so it can be used again
  // at once.
  EXPECT_EQ(io.IEBitmap()->Width(), 0);
  EXPECT_EQ(shown->Width(), 4); // the picture itself stays

  io.SetAttachedTImage(&image);
  TIEBitmap other;
  io.SetAttachedIEBitmap(&other);
  EXPECT_EQ(io.AttachedTImage(), nullptr);
  EXPECT_EQ(io.IEBitmap(), &other);
}

TEST_F(VevozAdIO, AttachingNoViewKeepsABitmapOfItsOwn) {
  TVevozAdIO io;
  EXPECT_EQ(io.AttachedVevozAd(), nullptr);
  // Compare SetAttachedIEBitmap(nullptr), after which IEBitmap() is null. Without a view the
  // component still has a bitmap to load into.
  io.SetAttachedVevozAd(nullptr);
  EXPECT_NE(io.IEBitmap(), nullptr);
}

// ---- GIF composition ----

namespace {

struct TGifFrame {
  int32_t X, Y, W, H;
  TIEGIFAction Action;
  TRGB Color;
  bool TransparentCorner = false; // the frame's top-left pixel is transparent
};

struct TGifFile {
  int32_t WinW = 0, WinH = 0;
  TRGB Background{0, 0, 0};
  std::vector<TGifFrame> Frames;
};
// The readers below take their frames from here and ignore the stream. The files on disk hold just
// a signature and serve to be opened and told apart by name.
TGifFile gGif;

// What the frame readers were asked for.
struct TGifReads {
  int32_t Opens = 0;
  std::vector<int32_t> Decoded;    // frames read with their pixels
  std::vector<int32_t> ParamsOnly; // frames read for their parameters
  // At -1 no frame is damaged, since frame indexes start at 0.
  int32_t FailAt = -1;             // a frame that reads as damaged
};
TGifReads gGifReads;

// Frame i of gGif: its parameters, and its pixels when B is given. False for a frame that is not there.
bool FillGifFrame(int32_t i, TIEBitmap* B, TIOParams* P) {
  // Returning before any parameter is set keeps a failed frame from changing the caller's
  // parameters.
  if (i < 0 || i >= int32_t(gGif.Frames.size()) || i == gGifReads.FailAt) return false;
  const TGifFrame& f = gGif.Frames[size_t(i)];
  P->SetGIF_ImageCount(int32_t(gGif.Frames.size()));
  P->SetGIF_WinWidth(gGif.WinW);
  P->SetGIF_WinHeight(gGif.WinH);
  P->SetGIF_Background(gGif.Background);
  P->SetGIF_XPos(f.X);
  P->SetGIF_YPos(f.Y);
  P->SetGIF_Action(f.Action);
  // A null bitmap means that only the parameters are wanted, so they have to be filled in before
  // this exit.
  if (!B) return true;
  B->Allocate(f.W, f.H, ie24RGB);
  for (int32_t y = 0; y < f.H; ++y)
    for (int32_t x = 0; x < f.W; ++x)
      B->SetPixels_ie24RGB(x, y, f.Color);
  // Other frames get no alpha channel and count as opaque. Here everything is made opaque first,
  // and then pixel (0, 0) alone is cleared.
  if (f.TransparentCorner) {
    B->AlphaChannel()->Fill(255);
    B->SetAlpha(0, 0, 0);
  }
  return true;
}

// The one-frame reader of the registry (frame ImageIndex, as stored).
void GifRead(TStream*, TIEBitmap* B, TIOParams* P, TProgressRec& R, bool) {
  if (!FillGifFrame(P->ImageIndex(), B, P)) *R.Aborting = true;
}

// The codec's frame reader: forward only, each frame once.
class TFakeGifFrames : public TIEGIFFrameReader {
public:
  void ReadFrame(int32_t Index, TIEBitmap* Frame, TIOParams* P, TProgressRec& R) override {
    // Starting at -1 lets frame 0 through. After that each index must be higher than the last, as
    // in a codec that decodes a file from front to back and cannot return.
    EXPECT_GT(Index, fLast) << "a frame asked for again or backwards";
    fLast = Index;
    (Frame ? gGifReads.Decoded : gGifReads.ParamsOnly).push_back(Index);
    // The index is recorded before the frame is built, so a damaged frame also appears among the
    // decoded ones.
    if (!FillGifFrame(Index, Frame, P)) *R.Aborting = true;
  }

private:
  int32_t fLast = -1;
};

TRGB GifPixel(TIEBitmap* B, int32_t x, int32_t y) {
  return B->GetPixels_ie24RGB(x, y);
}

const TRGB kGifRed{0, 0, 255}, kGifGreen{0, 255, 0}, kGifBlue{255, 0, 0}, kGifWhite{255, 255, 255},
    kGifBg{10, 10, 10};

} // namespace

class GifLoading : public VevozAdIO {
protected:
  void SetUp() override {
    // The base SetUp registers the format rows, so the GIF reader can be attached only after it.
    VevozAdIO::SetUp();
    IESetFileFormatProcedures(iofGIF, GifRead, nullptr);
    fFactory = IEGIFFrameReaderFactory();
    IEGIFFrameReaderFactory() = [](TStream*) {
      ++gGifReads.Opens;
      return std::make_unique<TFakeGifFrames>();
    };
    gGifReads = TGifReads();
    // The five frames use each disposal in turn on a 6 x 4 screen. Their rectangles do not
    // overlap, except for the first one, which covers everything, so one pixel is enough to show
    // what became of each frame.
    gGif = TGifFile{6, 4, kGifBg,
                    {{0, 0, 6, 4, ioGIF_None, kGifWhite},
                     {1, 1, 2, 2, ioGIF_DrawBackground, kGifRed},
                     {3, 0, 2, 2, ioGIF_RestorePrev, kGifGreen},
                     {4, 2, 2, 2, ioGIF_RestorePrev, kGifBlue},
                     {0, 3, 1, 1, ioGIF_None, kGifRed}}};
    fFile = WriteFile("anim.gif", "GIF89a");
    fOther = WriteFile("other.gif", "GIF89a");
  }
  void TearDown() override {
    // The factory is global too and must be put back, or later suites would get the fake reader.
    IEGIFFrameReaderFactory() = fFactory;
    VevozAdIO::TearDown();
  }
  // Loads frame Index of Name with the decoded frames recorded afresh.
  void Load(TVevozAdIO& IO, const std::string& Name, int32_t Index) {
    // Only the two lists are cleared. FailAt and Opens keep their values, so a test can set up a
    // failure before it calls this.
    gGifReads.Decoded.clear();
    gGifReads.ParamsOnly.clear();
    IO.Params()->SetGIF_ImageIndex(Index);
    IO.LoadFromFileGIF(Name);
  }
  std::string fFile, fOther;
  TIEGIFFrameReaderFactory fFactory;
};

TEST_F(GifLoading, FramesAreComposedWithTheirDisposal) {
  TVevozAdIO io;
  io.Params()->SetGIF_ImageIndex(4);
  // The result is the number of images in the file, not the index loaded.
  EXPECT_EQ(io.LoadFromFileGIF(fFile), 5);
  // One walk through the file: each frame read once, in order.
  EXPECT_EQ(gGifReads.Opens, 1);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2, 3, 4}));
  TIEBitmap* b = io.IEBitmap();
  ASSERT_EQ(b->Width(), 6);
  ASSERT_EQ(b->Height(), 4);
  // Frame 1 disposed to the background: its rectangle is the background colour, transparent.
  EXPECT_EQ(GifPixel(b, 1, 1), kGifBg);
  EXPECT_EQ(b->GetAlpha(1, 1), 0);
  // Frames 2 and 3 restore what stood before them: they are gone again.
  EXPECT_EQ(GifPixel(b, 3, 0), kGifWhite);
  EXPECT_EQ(GifPixel(b, 4, 2), kGifWhite);
  EXPECT_EQ(b->GetAlpha(4, 2), 255);
  EXPECT_EQ(GifPixel(b, 0, 3), kGifRed);
  EXPECT_EQ(io.Params()->GIF_ImageIndex(), 4);
  // The parameters describe the composed picture.
  EXPECT_EQ(io.Params()->GIF_XPos(), 0);
  EXPECT_EQ(io.Params()->GIF_Action(), ioGIF_DrawBackground);
  EXPECT_EQ(io.Params()->FileType(), iofGIF);
  EXPECT_EQ(io.Background(), RGBToTColor(10, 10, 10));
}

TEST_F(GifLoading, TheCacheComposesOnlyTheNextFrame) {
  TVevozAdIO io;
  io.SetGIFFrameCaching(iefcAlways);
  Load(io, fFile, 2);
  Load(io, fFile, 3);
  // The kept picture shows frame 2, so frame 3 needs just that frame's disposal and its own
  // pixels. Frames 0 to 2 are not decoded again.
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{3}));
  EXPECT_EQ(GifPixel(io.IEBitmap(), 4, 2), kGifBlue);
  EXPECT_EQ(GifPixel(io.IEBitmap(), 3, 0), kGifWhite); // frame 2 restored what stood before it
  EXPECT_EQ(GifPixel(io.IEBitmap(), 1, 1), kGifBg);    // frame 1 disposed to the background
  // Another file starts from frame 0.
  Load(io, fOther, 3);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2, 3}));
  Load(io, fOther, 4);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{4}));
  // So do an earlier frame and one further on than the next.
  Load(io, fOther, 1);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1}));
  Load(io, fOther, 3);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2, 3}));
  // Without caching every load starts again.
  io.SetGIFFrameCaching(iefcNever);
  Load(io, fOther, 2);
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(GifLoading, TheCachedFrameAgainIsThePictureItWas) {
  // Frame 1 disposes to the background and lets frame 0 show through its corner.
  gGif.Frames[1].TransparentCorner = true;
  TVevozAdIO io;
  io.SetGIFFrameCaching(iefcAlways);
  Load(io, fFile, 1);
  // Frame 1 stands at (1, 1) and its own pixel (0, 0) is transparent, so canvas pixel (1, 1) keeps
  // the white of frame 0 while (2, 2) is red.
  EXPECT_EQ(GifPixel(io.IEBitmap(), 1, 1), kGifWhite);
  EXPECT_EQ(GifPixel(io.IEBitmap(), 2, 2), kGifRed);
  Load(io, fFile, 1);
  // Nothing is drawn again (its own disposal must not clear it first); its parameters are read.
  EXPECT_TRUE(gGifReads.Decoded.empty());
  EXPECT_EQ(gGifReads.ParamsOnly, (std::vector<int32_t>{1}));
  EXPECT_EQ(io.Params()->GIF_ImageCount(), 5);
  EXPECT_EQ(io.Params()->GIF_XPos(), 0);
  EXPECT_EQ(io.IEBitmap()->Width(), 6);
  // Disposing of frame 1 first and then drawing it again would leave the background colour here,
  // because its transparent corner would have nothing white below it.
  EXPECT_EQ(GifPixel(io.IEBitmap(), 1, 1), kGifWhite);
  EXPECT_EQ(io.IEBitmap()->GetAlpha(1, 1), 255);
  EXPECT_EQ(GifPixel(io.IEBitmap(), 2, 2), kGifRed);
}

TEST_F(GifLoading, AFailedFrameLeavesNothingCached) {
  TVevozAdIO io;
  io.SetGIFFrameCaching(iefcAlways);
  gGifReads.FailAt = 3;
  Load(io, fFile, 3);
  EXPECT_TRUE(io.Aborting());
  // Frame 3 is in the list because the reader was asked for it. The load fails on it after 0 to 2
  // have been drawn.
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2, 3}));
  // The picture stops at frame 2; the next frame starts from the beginning again.
  gGifReads.FailAt = -1;
  Load(io, fFile, 4);
  EXPECT_FALSE(io.Aborting());
  // Had the cache survived as if frame 3 were done, only frame 4 would be decoded, on top of an
  // incomplete picture.
  EXPECT_EQ(gGifReads.Decoded, (std::vector<int32_t>{0, 1, 2, 3, 4}));
}

TEST_F(GifLoading, WithoutTheGifCodecLoadingIsAMissingService) {
  IEGIFFrameReaderFactory() = nullptr;
  TWorkLoggingIO io;
  PIXTEST_EXPECT_MISSING_SERVICE(io.LoadFromFileGIF(fFile), "OpenGIFFrameReader");
  if (IE_CHECKS_ENABLED) return;
  EXPECT_TRUE(io.Aborting());
  // The service is missed after work has started, so the log holds the full pair and not a lone
  // ieftAborted.
  EXPECT_EQ(io.Log, (std::vector<TIEIOWorkType>{ieftBeforeLoad, ieftAfterLoad}));
}

TEST_F(GifLoading, RawLoadGivesTheFrameAsStored) {
  TVevozAdIO io;
  io.Params()->SetGIF_RAWLoad(true);
  io.Params()->SetGIF_ImageIndex(3);
  io.LoadFromFileGIF(fFile);
  // The frame keeps its stored 2 x 2 size and its position. The registry's one-frame reader does
  // the work, so the composing reader is not opened.
  EXPECT_EQ(io.IEBitmap()->Width(), 2);
  EXPECT_EQ(io.IEBitmap()->Height(), 2);
  EXPECT_EQ(io.Params()->GIF_XPos(), 4);
  EXPECT_EQ(gGifReads.Opens, 0);
}

TEST_F(GifLoading, FramesOutsideTheCanvasAreClipped) {
  gGif.Frames = {{0, 0, 4, 4, ioGIF_DrawBackground, TRGB{1, 2, 3}, true},
                 {3, 3, 5, 5, ioGIF_None, TRGB{9, 9, 9}}};
  gGif.WinW = 4;
  gGif.WinH = 4;
  TVevozAdIO io;
  io.Params()->SetGIF_ImageIndex(1);
  EXPECT_EQ(io.LoadFromFileGIF(fFile), 2);
  EXPECT_EQ(io.IEBitmap()->Width(), 5);
  EXPECT_EQ(GifPixel(io.IEBitmap(), 3, 3), (TRGB{9, 9, 9}));
  // A file of that frame alone is its screen: the frame is cut at the screen's edges.
  gGif.Frames.erase(gGif.Frames.begin());
  io.Params()->SetGIF_ImageIndex(0);
  // The 5 x 5 frame begins at (3, 3) on a 4 x 4 screen, so just one of its pixels is visible. The
  // rest of the canvas was not drawn on and stays transparent.
  EXPECT_EQ(io.LoadFromFileGIF(fFile), 1);
  EXPECT_EQ(io.IEBitmap()->Width(), 4);
  EXPECT_EQ(io.IEBitmap()->Height(), 4);
  EXPECT_EQ(GifPixel(io.IEBitmap(), 3, 3), (TRGB{9, 9, 9}));
  EXPECT_EQ(io.IEBitmap()->GetAlpha(3, 3), 255);
  EXPECT_EQ(io.IEBitmap()->GetAlpha(2, 2), 0);
}

TEST_F(GifLoading, AHugeLogicalScreenFailsClearly) {
  // The two sides are valid 16-bit sizes, but their product is about 4.29 billion pixels, more
  // than a signed 32-bit count can hold. The size has to be refused before the canvas is
  // allocated.
  gGif.WinW = 65535;
  gGif.WinH = 65535;
  TWorkLoggingIO io;
  io.Params()->SetGIF_ImageIndex(1);
  try {
    io.LoadFromFileGIF(fFile);
    ADD_FAILURE();
  } catch (const EIEException& e) {
    EXPECT_NE(std::string(e.what()).find("GIF canvas: 65535 x 65535 pixels exceed the limit"), std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(io.Aborting());
  // The sizes are known only once the file is being read, so the failure comes after the start and
  // the finish is ieftAfterLoad.
  EXPECT_EQ(io.Log, (std::vector<TIEIOWorkType>{ieftBeforeLoad, ieftAfterLoad}));
}

// ---- TIEBitmap through the component ----

TEST_F(VevozAdIO, BitmapReadAndWriteGoThroughTheComponent) {
  TIEBitmap b;
  FillPattern(b, 3, 2);
  TMemoryStream m;
  ASSERT_TRUE(b.Write(&m, iofBMP));
  // A 3 x 2 image has a 12-byte header and 3 x 2 x 3 = 18 bytes of pixels.
  EXPECT_EQ(m.Size(), 12 + 18);
  m.SetPosition(0);
  TIEBitmap r;
  ASSERT_TRUE(r.Read(&m)); // detection
  EXPECT_EQ(r.Width(), 3);
  EXPECT_EQ(std::memcmp(r.GetScanLine(1), b.GetScanLine(1), 9), 0);

  const std::string name = Path("b.bmp");
  ASSERT_TRUE(b.Write(name));
  EXPECT_EQ(b.Filename(), name);
  EXPECT_EQ(b.FileType(), iofBMP);
  TIEBitmap f;
  TIOParams params;
  // The caller's parameters are filled in by the load, although the bitmap has none enabled
  // itself.
  ASSERT_TRUE(f.Read(name, &params));
  EXPECT_EQ(params.FileType(), iofBMP);
  EXPECT_EQ(params.Width(), 3);
  EXPECT_EQ(f.FileType(), iofBMP);
  // The bitmap reports a missing file by returning false, so callers need no exception handler for
  // it.
  EXPECT_FALSE(f.Read(Path("missing.zzz")));

  std::string data = EncodeBmts(2, 2, 0);
  TIEBitmap fromBuffer(data.data(), int64_t(data.size()), 0);
  EXPECT_EQ(fromBuffer.Width(), 2);
}

TEST_F(VevozAdIO, BitmapParamsAreCreatedCopiedAndUsedForTheDib) {
  TIEBitmap a, b;
  FillPattern(a, 2, 2);
  a.SetParamsEnabled(true);
  ASSERT_NE(a.Params(), nullptr);
  a.Params()->SetDpiX(123);
  a.Params()->SetDpiY(45);
  b.SetParamsEnabled(true);
  // With true the parameters are copied along with the pixels. Both bitmaps have to own a set
  // beforehand, which is why it is enabled on b as well.
  b.AssignEx(&a, true);
  EXPECT_EQ(b.Params()->DpiX(), 123);
  // The DIB carries the resolution in pixels per metre, and reading it back gives it again.
  const TIEPackedDIB dib = a.CreateDIB();
  TIEBitmap c;
  c.SetParamsEnabled(true);
  c.CopyFromDIB(dib);
  EXPECT_EQ(c.Params()->DpiX(), 123);
  EXPECT_EQ(c.Params()->DpiY(), 45);
  a.SetParamsEnabled(false);
  EXPECT_EQ(a.Params(), nullptr);
}

// A loaded image comes with its own profile or none: the one of the image it replaces never
// stays behind, even when both have the same size and format.
TEST_F(VevozAdIO, LoadingDropsThePreviousImagesProfile) {
  TVevozAdIO out;
  FillPattern(*out.IEBitmap(), 5, 4);
  TMemoryStream m;
  out.SaveToStream(&m, iofBMP);

  TVevozAdIO in;
  // With the same size and format the loader may find nothing to reallocate, so it cannot rely on
  // a new allocation to drop the old profile.
  FillPattern(*in.IEBitmap(), 5, 4);
  in.IEBitmap()->ColorProfile()->Assign_CMYKProfile();
  m.SetPosition(0);
  ASSERT_TRUE(in.LoadFromStream(&m, iofUnknown));
  const TIEICC* p = in.IEBitmap()->ColorProfileOpt();
  // No profile object and one without raw data both count as having no profile.
  EXPECT_TRUE(!p || p->RawLength() == 0);
}
