// Every format of the registry that can write: a small picture saved through its writer into a
// memory stream and into a file gives the same bytes, is recognised by content detection and
// reads back through the registry as the picture saved; a stream that stops taking bytes and a
// path that cannot be written fail cleanly. A codec is covered here the moment it registers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "support/image_samples.h"
#include "support/temp_files.h"

namespace {

namespace fs = std::filesystem;
using namespace pixtest;

// A stream that takes only its first Capacity bytes, like a full disk.
class TFullStream : public TMemoryStream {
public:
  explicit TFullStream(int64_t Capacity) : fCapacity(Capacity) {}
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t room = std::max<int64_t>(0, fCapacity - Position());
    return TMemoryStream::Write(Buffer, std::min(Count, room));
  }

private:
  int64_t fCapacity;
};

// What a writer or reader reported: its abort flag, or the message of what it raised.
struct TOutcome {
  bool Aborted = false;
  std::string Error;
  bool Ok() const { return !Aborted && Error.empty(); }
  std::string Text() const { return Aborted ? "aborted " + Error : Error; }
};

TOutcome WriteWith(const TIEFileFormatInfo* E, TStream* S, TIEBitmap* B) {
  TOutcome o;
  TIOParams params; // fresh for every write: writers may update them
  TProgressRec rec;
  IEInitProgressRecNoEvent(&o.Aborted, false, rec);
  try {
    E->WriteFunction(S, B, &params, rec);
  } catch (const EIEException& e) {
    o.Error = e.what();
  }
  return o;
}

TOutcome ReadWith(const TIEFileFormatInfo* E, TStream* S, TIEBitmap* B) {
  TOutcome o;
  TIOParams params;
  // DICOM stretches the contrast for display unless told to keep the stored samples.
  params.SetDICOM_Range(iedrSetBlackWhite);
  TProgressRec rec;
  IEInitProgressRecNoEvent(&o.Aborted, false, rec);
  try {
    E->ReadFunction(S, B, &params, rec, false);
  } catch (const EIEException& e) {
    o.Error = e.what();
  }
  return o;
}

// Smooth enough for any coding to keep it close, with an odd size for the row padding.
std::unique_ptr<TIEBitmap> Picture() {
  return RgbBitmap(37, 21, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(40 + 4 * x), uint8_t(60 + 6 * y), uint8_t(200 - 2 * x - 3 * y)};
  });
}

// The picture's samples as 24-bit colour, whatever the pixel format it was read into.
std::vector<uint8_t> RgbSamples(TIEBitmap& B) {
  TIEBitmap rgb;
  rgb.Assign(&B);
  rgb.SetPixelFormat(ie24RGB);
  return PixelBytes(rgb);
}

class RegistryRoundTrip : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTempDir.Ok());
    fTempDir.UseAsConfigHome();
    fHooks = IEDetectionHooks();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override {
    IEDetectionHooks() = fHooks;
    RegisterFileFormats();
  }
  // The registry's rows whose writer is a codec's (not the placeholder of a codec to come).
  static std::vector<const TIEFileFormatInfo*> Writers() {
    std::vector<const TIEFileFormatInfo*> r;
    for (const TIEFileFormatInfo* e : GetGlobalSettings()->FileFormats())
      if (e && e->WriteFunction && !IEHasPlaceholderWriter(e)) r.push_back(e);
    return r;
  }
  TTempDir fTempDir{"pixmora-registry"};
  TIEDetectionHooks fHooks;
};

} // namespace

TEST_F(RegistryRoundTrip, EveryWriterRoundTripsThroughMemoryAndFile) {
  const std::vector<const TIEFileFormatInfo*> writers = Writers();
  ASSERT_GE(writers.size(), 5u); // JPEG, BMP, ICO, PNG, PNM at least
  const auto picture = Picture();
  const std::vector<uint8_t> original = PixelBytes(*picture);
  for (const TIEFileFormatInfo* e : writers) {
    SCOPED_TRACE(e->FullName);
    // Raw bitmaps do not describe themselves: reading needs the caller's allocated bitmap (their
    // own tests round-trip them).
    if (e->FileType == iofBMPRAW) continue;
    TMemoryStream memory;
    const TOutcome m = WriteWith(e, &memory, picture.get());
    ASSERT_TRUE(m.Ok()) << m.Text();
    ASSERT_GT(memory.Size(), 0);
    const std::string file = fTempDir.File("picture." + IEGetFirstExtension(e));
    {
      TIEWideFileStream f(file, fmCreate);
      const TOutcome w = WriteWith(e, &f, picture.get());
      ASSERT_TRUE(w.Ok()) << w.Text();
    }
    const TBytes bytes = ReadFileBytes(file);
    const auto* mem = static_cast<const uint8_t*>(memory.Memory());
    EXPECT_TRUE(bytes == TBytes(mem, mem + memory.Size())) << "the file differs from the memory stream";
    // The picture did not change by being written.
    EXPECT_TRUE(PixelBytes(*picture) == original);

    // Back through the registry: content detection, then the row's reader.
    memory.SetPosition(0);
    // WBMP has no content test: it is known by its extension only.
    if (e->FileType != iofWBMP) {
      EXPECT_EQ(FindFileFormatFromContent(&memory), e->FileType);
    }
    TIEBitmap fromMemory;
    const TOutcome r = ReadWith(e, &memory, &fromMemory);
    ASSERT_TRUE(r.Ok()) << r.Text();
    ASSERT_EQ(fromMemory.Width(), picture->Width());
    ASSERT_EQ(fromMemory.Height(), picture->Height());
    // A bilevel format (WBMP) keeps only the shapes of the picture.
    if (e->FileType != iofWBMP) {
      EXPECT_GT(Psnr(original, RgbSamples(fromMemory)), 30.0);
    }
    // And from the file by its name, through the I/O component.
    TIEBitmap fromFile;
    TIOParams params;
    params.SetDICOM_Range(iedrSetBlackWhite);
    ASSERT_TRUE(fromFile.Read(file, &params));
    EXPECT_EQ(params.FileType(), e->FileType);
    EXPECT_TRUE(PixelBytes(fromFile) == PixelBytes(fromMemory));
  }
}

TEST_F(RegistryRoundTrip, AStreamThatFillsUpFailsEveryWriter) {
  const auto picture = Picture();
  for (const TIEFileFormatInfo* e : Writers()) {
    SCOPED_TRACE(e->FullName);
    TMemoryStream whole;
    ASSERT_TRUE(WriteWith(e, &whole, picture.get()).Ok());
    // Room for the first half only: the writer must not report success.
    TFullStream full(whole.Size() / 2);
    EXPECT_FALSE(WriteWith(e, &full, picture.get()).Ok());
  }
}

TEST_F(RegistryRoundTrip, AnUnwritablePathFailsCleanly) {
  const auto picture = Picture();
  const std::string blocker = fTempDir.File("a-file");
  ASSERT_TRUE(WriteFileText(blocker, "keep"));
  for (const TIEFileFormatInfo* e : Writers()) {
    SCOPED_TRACE(e->FullName);
    const std::string ext = "." + IEGetFirstExtension(e);
    // A folder that does not exist, and a "folder" that is a file.
    for (const std::string& path : {fTempDir.File("missing/picture" + ext), blocker + "/picture" + ext}) {
      bool ok = true;
      try {
        ok = picture->Write(path, e->FileType);
      } catch (const EIEException&) {
        ok = false;
      }
      EXPECT_FALSE(ok) << path;
      EXPECT_FALSE(fs::exists(path)) << path;
    }
    EXPECT_EQ(ReadFileText(blocker), "keep");
  }
  // Nothing was left behind in the folder.
  std::vector<std::string> left;
  for (const auto& f : fs::directory_iterator(fTempDir.Path()))
    if (f.path().filename() != "a-file" && f.path().filename() != "config") left.push_back(f.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
}
