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
#include "core/string_helpers.h"
#include "platform/rtl/errors.h"
#include "platform/gui/media_file.h"
#include "platform/gui/media_player.h"
#include "platform/rtl/safe_save.h"

// What is open: a file read (Stream and Reader) or a file written (Save and Writer).
struct TIEIOMedia::TAvi {
  std::unique_ptr<TIEWideFileStream> Stream;
  TIEAviReader Reader;
  std::unique_ptr<TIESafeSaveFile> Save;
  std::unique_ptr<TIEAviWriter> Writer;
  std::string WavFilename;
};

TIEIOMedia::TIEIOMedia() = default;
TIEIOMedia::~TIEIOMedia() = default;

int32_t TVevozAdIO::OpenAVIFile(const std::string& FileName) {
  SetAborting(false);
  if (fMedia->Avi) CloseAVIFile();
  return fLastError.Recorded([&] { return OpenAVIStream(FileName); });
}

int32_t TVevozAdIO::OpenAVIStream(const std::string& FileName) {
  TIOParams* p = Params();
  p->SetImageCount(0);
  p->SetFileName(FileName);
  p->SetFileType(0);
  std::unique_ptr<TIEIOMedia::TAvi> state(new TIEIOMedia::TAvi);
  std::string why;
  try {
    state->Stream = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    if (!state->Reader.Open(state->Stream.get(), why)) {
      Fail(why);
      return 0;
    }
  } catch (const std::exception& e) {
    Fail(e.what());
    return 0;
  }
  const int32_t frames = state->Reader.FrameCount();
  p->SetImageCount(frames);
  p->SetAVI_FrameDelayTime(state->Reader.FrameDelayTime());
  fMedia->Avi = std::move(state);
  return frames;
}

bool TVevozAdIO::IsOpenAVI() const { return fMedia->Avi && fMedia->Avi->Stream; }

bool TVevozAdIO::LoadFromAVI(int32_t FrameIndex) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveIndexRetBool, false, [=, this] {
    return fLastError.Recorded([&] {
      SetAborting(false);
      TIEOpProgress op(this);
      TIEFinishGuard fin(this, ieftAfterLoad);
      if (!PrepareBitmap(TIEPixelFormatSet()) || !IsOpenAVI() || uint32_t(FrameIndex) >= uint32_t(fMedia->Avi->Reader.FrameCount())) {
        Fail("AVI: frame " + std::to_string(FrameIndex) + " is not available");
      } else {
        DoWorkStart(ieftBeforeLoad);
        const TIEAviReader& r = fMedia->Avi->Reader;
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
      const bool loaded = !Aborting();
      fin.Finish();
      return loaded;
    });
  });
}

bool TVevozAdIO::LoadAVIFrameFile(const std::string& FileName) {
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    const int32_t index = Params()->ImageIndex();
    if (OpenAVIFile(FileName) == 0) {
      if (fLastError.Text().empty()) fLastError.Note("AVI: the file holds no frames");
      FinishWork(ieftAborted);
      return false;
    }
    const bool loaded = LoadFromAVI(index);
    CloseAVIFile();
    Params()->SetFileName(FileName);
    Params()->SetFileType(iofAVI);
    return loaded;
  });
}

TIECreateAVIFileResult TVevozAdIO::CreateAVIFile(const std::string& FileName, double Rate, const std::string& codec,
                                                 const std::string& WavFilename) {
  SetAborting(false);
  if (!WavFilename.empty() && IEExtractFileExt(WavFilename) != ".wav" && IEExtractFileExt(WavFilename) != ".WAV")
    throw EIEException("Only WAV supported for AVI audio");
  // There is no compressor choice to show here: no codec is like a choice cancelled.
  if (codec.empty()) {
    SetAborting(true);
    return ieaviNOCOMPRESSOR;
  }
  int32_t num = 0, den = 1;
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
  const TIECreateAVIFileResult r = state->Writer->Start(state->Save->Stream(), uint32_t(num), uint32_t(den), codec);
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
  if (!fMedia->Avi || !fMedia->Avi->Writer || !PrepareBitmap(TIEPixelFormatSet())) return;
  TIOParams* p = Params();
  const bool palette = (p->SamplesPerPixel() == 1 && p->BitsPerSample() == 8) || fMedia->Avi->Writer->NeedsPalette();
  // A copy in memory: 1-bit and other formats go to 24 bits (a 1-bit frame under a 24-bit header
  // would not agree with its rows), palette frames to ie8p with their own palette.
  TIEBitmap copy;
  copy.Assign(fIEBitmap);
  if (copy.PixelFormat() != ie24RGB) copy.SetPixelFormat(ie24RGB);
  const bool alpha = copy.HasAlphaChannel();
  if (palette) copy.SetPixelFormat(ie8p);
  fMedia->Avi->Writer->AddFrame(&copy, palette, alpha, p->JPEG_Quality());
}

void TVevozAdIO::CloseAVIFile() {
  if (!fMedia->Avi) return;
  // Whatever happens below, the file and its streams are released.
  std::unique_ptr<TIEIOMedia::TAvi> state = std::move(fMedia->Avi);
  if (!state->Writer) return;
  if (!state->WavFilename.empty()) {
    std::ifstream wav(std::filesystem::u8path(state->WavFilename), std::ios::binary);
    if (!wav) throw EIEException("Unable to open WAV file");
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(wav), std::istreambuf_iterator<char>()};
    state->Writer->SetAudio(bytes);
  }
  try {
    state->Writer->Finish();
    state->Save->Commit();
  } catch (const std::exception& e) {
    throw EIEException(std::string("Unable to write output file: ") + e.what());
  }
}
