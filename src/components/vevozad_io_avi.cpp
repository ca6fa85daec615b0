// TVevozAdIO: reading frames of AVI files and writing AVI files frame by frame.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "components/io_media.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/image_size_limit.h"
#include "core/settings.h"
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/media_file.h"
#include "platform/gui/media_player.h"
#include "platform/rtl/safe_save.h"

// What is open: a file read (Stream and Reader) or a file written (Save and Writer).
struct TIEIOMedia::TAvi {
  // Declared before Reader, which reads through a raw pointer to it: members are destroyed in
  // reverse order, so the stream outlives its reader. Save and Writer follow the same order.
  std::unique_ptr<TIEWideFileStream> Stream;
  TIEAviFrames Reader;
  std::unique_ptr<TIESafeSaveFile> Save;
  std::unique_ptr<TIEAviWriter> Writer;
  // Only remembered while frames are added; CloseAVIFile reads the file.
  std::string WavFilename;
};

// Defined here, where TAvi is complete, because a std::unique_ptr needs the full type to delete
// it.
TIEIOMedia::TIEIOMedia() = default;
TIEIOMedia::~TIEIOMedia() = default;

// ---- TIEAviFrames ----

TIEAviFrames::TIEAviFrames() = default;
TIEAviFrames::~TIEAviFrames() = default;

// Tries the built-in reader first and opens FFmpeg on the same file only when that reader knows
// the container but not the compression. fReader stays in use either way, since frame count, rate
// and size come from it. On failure Why holds the reason, and fUndecodable is set only when the
// container opened but its frames have no decoder.
bool TIEAviFrames::Open(TStream* Stream, const std::string& FileName, std::string& Why) {
  fMedia.reset();
  fUndecodable = false;
  if (!fReader.Open(Stream, Why)) return false;
  if (fReader.DecodesFrames()) return true;
  // FFmpeg's decoders, which need no GUI thread: the frames of a load on a worker come on that worker.
  auto media = std::make_unique<TIEMediaFile>();
  std::string why;
  if (!media->Open(FileName, why, GetGlobalSettings()->MaxImagePixels())) {
    Why = "AVI: frames in " + fReader.CompressionText() + " cannot be decoded (" + why + ")";
    fUndecodable = true;
    return false;
  }
  fMedia = std::move(media);
  return true;
}

// Without fMedia the built-in reader does it all; otherwise the index is turned into a time and
// FFmpeg is asked for the frame there. Failures, including exceptions from the size check, end up
// in Progress with a false result.
bool TIEAviFrames::ReadFrame(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress) {
  if (!fMedia) return fReader.ReadFrame(Index, Bitmap, Progress);
  TAbortFlagScope scope(Progress);
  if (Index < 0 || Index >= FrameCount()) {
    IEFail(Progress, "AVI: frame " + std::to_string(Index) + " is out of range");
    return false;
  }
  // The frame's start in 100-nanosecond units, from the stream's rate (the media reader's own
  // average frame time when the file gives none); a start beyond the 64-bit range has no frame.
  const double start = fReader.Rate() > 0 && fReader.Scale() > 0
                           ? double(Index) * 1e7 * double(fReader.Scale()) / double(fReader.Rate())
                           : double(Index) * double(fMedia->AverageTimePerFrame());
  // Written as a negated range so that a NaN fails too. The bound lies below the largest int64_t,
  // about 9.22e18, which keeps the cast below defined.
  if (!(start >= 0 && start < 9.0e18)) {
    IEFail(Progress, "AVI: frame " + std::to_string(Index) + " starts beyond the range of times");
    return false;
  }
  // Adding 0.5 rounds to the nearest unit instead of truncating. With Rate 30000 and Scale 1001,
  // frame 1 starts at 333666.67 and becomes 333667, about 33.4 milliseconds.
  const int64_t at = int64_t(start + 0.5);
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
  std::string why;
  try {
    // The size in the headers is checked first, so an oversized file is refused before any
    // decoding.
    IECheckImageSizeLimit(fReader.Width(), fReader.Height(), "AVI");
    // The frame the decoder makes may differ from the headers: it passes the gate too.
    if (!fMedia->FrameAt(at, w, h, bgr, why, [](int32_t W, int32_t H) { IECheckImageSizeLimit(W, H, "AVI"); })) {
      IEFail(Progress, "AVI: frame " + std::to_string(Index) + " cannot be decoded (" + why + ")");
      return false;
    }
  } catch (const std::exception& e) {
    IEFail(Progress, e.what());
    return false;
  }
  IEStoreBGRRows(w, h, bgr, Bitmap);
  return !*Progress.Aborting;
}

int32_t TVevozAdIO::OpenAVIFile(const std::string& FileName) {
  SetAborting(false);
  // Closing a file that was being written also completes it, and may throw.
  if (fMedia->Avi) CloseAVIFile();
  return fLastError.Recorded([&] { return OpenAVIStream(FileName); });
}

// Returns the number of frames; 0 means either a failure, with its reason noted, or a file without
// frames. The image count is zeroed first so that a failure leaves no count from an earlier file.
int32_t TVevozAdIO::OpenAVIStream(const std::string& FileName) {
  TIOParams* p = Params();
  p->SetImageCount(0);
  p->SetFileName(FileName);
  p->SetFileType(0);
  // Held locally until the open has succeeded; an early return closes the file and leaves
  // fMedia->Avi empty.
  std::unique_ptr<TIEIOMedia::TAvi> state(new TIEIOMedia::TAvi);
  std::string why;
  try {
    state->Stream = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    if (!state->Reader.Open(state->Stream.get(), FileName, why)) {
      Fail(why);
      return 0;
    }
  } catch (const std::exception& e) {
    Fail(e.what());
    return 0;
  }
  const int32_t frames = state->Reader.FrameCount();
  p->SetImageCount(frames);
  p->SetAVI_FrameDelayTime(state->Reader.Reader().FrameDelayTime());
  fMedia->Avi = std::move(state);
  return frames;
}

// True only for a file opened for reading: one being written has a Writer but no Stream.
bool TVevozAdIO::IsOpenAVI() const { return fMedia->Avi && fMedia->Avi->Stream; }

bool TVevozAdIO::LoadFromAVI(int32_t FrameIndex) {
  CheckBitmap(false);
  // The work may run on a worker after this call has returned, hence the copy of FrameIndex in the
  // capture.
  return Dispatch(ieLoadSaveIndexRetBool, false, [=, this] {
    return fLastError.Recorded([&] {
      SetAborting(false);
      TIEOpProgress op(this);
      // Should anything below throw, the guard's destructor sets Aborting and still sends the
      // finish notification.
      TIEFinishGuard fin(this, ieftAfterLoad);
      // The order matters: IsOpenAVI guards the access to fMedia->Avi. The unsigned comparison
      // also rejects negative indexes, as -1 becomes 4294967295.
      if (!PrepareBitmap(TIEPixelFormatSet()) || !IsOpenAVI() || uint32_t(FrameIndex) >= uint32_t(fMedia->Avi->Reader.FrameCount())) {
        Fail("AVI: frame " + std::to_string(FrameIndex) + " is not available");
      } else {
        DoWorkStart(ieftBeforeLoad);
        const TIEAviReader& r = fMedia->Avi->Reader.Reader();
        TIOParams* p = Params();
        p->SetImageCount(r.FrameCount());
        p->SetAVI_FrameDelayTime(r.FrameDelayTime());
        fIEBitmap->RemoveAlphaChannel(false, TColor(0xFFFFFF));
        fMedia->Avi->Reader.ReadFrame(FrameIndex, fIEBitmap, op.Rec);
        op.Commit();
        r.DescribeFrame(fIEBitmap, p);
        Update();
        ClearModified(false);
      }
      // Taken before Finish, whose event handler may start another operation and reset the flag.
      const bool loaded = !Aborting();
      fin.Finish();
      return loaded;
    });
  });
}

bool TVevozAdIO::LoadAVIFrameFile(const std::string& FileName) {
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    // Read before OpenAVIFile, which resets the image count and the file data in the parameters.
    const int32_t index = Params()->ImageIndex();
    if (OpenAVIFile(FileName) == 0) {
      // No recorded reason means the open itself worked and the file was merely empty.
      if (fLastError.Text().empty()) fLastError.Note("AVI: the file holds no frames");
      // LoadFromAVI, which normally sends the finish, is not reached on this path.
      FinishWork(ieftAborted);
      return false;
    }
    const bool loaded = LoadFromAVI(index);
    CloseAVIFile();
    Params()->SetFileName(FileName);
    // OpenAVIStream left the type at 0.
    Params()->SetFileType(iofAVI);
    return loaded;
  });
}

// The compressors our writer has, as the compression dialog offers them.
namespace {
struct TAviCompressor {
  const char* Name;
  const char* FourCC;
};
// The dialog's row number indexes this table. Codes are four characters long, so the trailing
// space in "DIB " counts.
constexpr TAviCompressor IEAviCompressors[] = {
    {"Full Frames (Uncompressed)", "DIB "}, {"Microsoft RLE", "MRLE"}, {"Motion JPEG", "MJPG"}};

// The compression dialog: the four-character code chosen, empty when it was cancelled.
std::string ChooseAVICompressor() {
  TListChoiceDialog dialog;
  dialog.Caption = "Video Compression";
  dialog.Prompt = "Compressor:";
  for (const TAviCompressor& c : IEAviCompressors) dialog.Items.push_back(c.Name);
  dialog.ItemIndex = 0;
  if (!dialog.Execute() || dialog.ItemIndex < 0 || size_t(dialog.ItemIndex) >= std::size(IEAviCompressors))
    return std::string();
  return IEAviCompressors[dialog.ItemIndex].FourCC;
}
} // namespace

// Starts a file that SaveToAVI then fills frame by frame and CloseAVIFile completes. The new state
// is stored in fMedia only after the writer has started; a cancelled dialog, an unusable rate or a
// failed start returns an error code with Aborting set.
TIECreateAVIFileResult TVevozAdIO::CreateAVIFile(const std::string& FileName, double Rate, const std::string& codec,
                                                 const std::string& WavFilename) {
  SetAborting(false);
  if (!WavFilename.empty() && IEExtractFileExt(WavFilename) != ".wav" && IEExtractFileExt(WavFilename) != ".WAV")
    throw EIEException("Only WAV supported for AVI audio");
  const std::string chosen = codec.empty() ? ChooseAVICompressor() : codec;
  if (chosen.empty()) {
    SetAborting(true);
    return ieaviNOCOMPRESSOR;
  }
  int32_t num = 0, den = 1;
  // The writer takes the rate as a fraction: 25 frames per second become 25/1. A zero or negative
  // rate is refused below.
  IEFloatToRational(num, den, Rate, 5e-9);
  if (num <= 0 || den <= 0) {
    SetAborting(true);
    return ieaviUNKNOWNERROR;
  }
  std::unique_ptr<TIEIOMedia::TAvi> state(new TIEIOMedia::TAvi);
  try {
    state->Save = std::make_unique<TIESafeSaveFile>(FileName, false);
  } catch (const std::exception& e) {
    Fail(e.what());
    return ieaviUNKNOWNERROR;
  }
  state->Writer = std::make_unique<TIEAviWriter>();
  const TIECreateAVIFileResult r = state->Writer->Start(state->Save->Stream(), uint32_t(num), uint32_t(den), chosen);
  if (r != ieaviOK) {
    SetAborting(true);
    return r;
  }
  state->WavFilename = WavFilename;
  fMedia->Avi = std::move(state);
  return ieaviOK;
}

void TVevozAdIO::SaveToAVI() {
  CheckBitmap(true);
  // With no file open for writing the call does nothing and reports no error.
  if (!fMedia->Avi || !fMedia->Avi->Writer || !PrepareBitmap(TIEPixelFormatSet())) return;
  TIOParams* p = Params();
  const bool palette = (p->SamplesPerPixel() == 1 && p->BitsPerSample() == 8) || fMedia->Avi->Writer->NeedsPalette();
  // A copy in memory: 1-bit and other formats go to 24 bits (a 1-bit frame under a 24-bit header
  // would not agree with its rows), palette frames to ie8p with their own palette.
  TIEBitmap copy;
  copy.Assign(fIEBitmap);
  if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);
  // Asked before the palette conversion, so the answer describes the 24-bit copy.
  const bool alpha = copy.HasAlphaChannel();
  if (palette) copy.SetPixelFormat(ie8p);
  fMedia->Avi->Writer->AddFrame(&copy, palette, alpha, p->JPEG_Quality());
}

// For a file that was read, releasing the state is enough. A written one gets its audio, is
// finished and then committed; an exception on the way leaves it uncommitted.
void TVevozAdIO::CloseAVIFile() {
  if (!fMedia->Avi) return;
  // Whatever happens below, the file and its streams are released.
  std::unique_ptr<TIEIOMedia::TAvi> state = std::move(fMedia->Avi);
  if (!state->Writer) return;
  if (!state->WavFilename.empty()) {
    std::ifstream wav(std::filesystem::u8path(state->WavFilename), std::ios::binary);
    if (!wav) throw EIEException("Unable to open WAV file");
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(wav), std::istreambuf_iterator<char>()};
    // The audio has to be handed over before Finish completes the file.
    state->Writer->SetAudio(bytes);
  }
  try {
    // Finish comes first because the writer works on the stream of Save, and Commit must find the
    // file complete.
    state->Writer->Finish();
    state->Save->Commit();
  } catch (const std::exception& e) {
    throw EIEException(std::string("Unable to write output file: ") + e.what());
  }
}
