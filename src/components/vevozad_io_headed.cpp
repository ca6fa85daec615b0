// TVevozAdIO: the formats that may carry the 12-byte stream header (JPEG, TIFF, PCX), a JPEG
// file turned without decoding, and the TIFF page operations.
//
// A header's size is never trusted: the codec reads through a view that ends where the data end
// (or where the stream ends, when the header claims more), and after a successful read the stream
// is left right after the data, whatever the codec consumed.
#include <filesystem>
#include <memory>

#include "bitmap/bitmap.h"
#include "codecs/jpeg.h"
#include "codecs/jpeg_tools_lossless.h"
#include "codecs/tiff_write.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

constexpr int32_t kTIFFBuffer = 8192;
constexpr int32_t kJPEGBuffer = 65536;

bool UseRelativeStreams() {
  return GetGlobalSettings()->UseRelativeStreams();
}

// A codec body that reads nothing and fails: a stream whose header is missing or wrong.
std::function<void(TIEBitmap*, TProgressRec&)> FailBody(const char* Format, const char* Magic) {
  const std::string reason = std::string(Format) + ": the stream does not start with a \"" + Magic + "\" header";
  return [reason](TIEBitmap*, TProgressRec& Progress) { IEFail(Progress, reason); };
}

} // namespace

// ---- JPEG ----

bool TVevozAdIO::LoadFromFileJpeg(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    return LoadFileWith(FileName, kJPEGBuffer, true, [&](TStream* s) {
      return RunLoader(FileName, {iofJPEG, "ReadJPEGStream"},
                       [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(iofJPEG, "ReadJPEGStream", s, b, p); });
    });
  });
}

bool TVevozAdIO::LoadFromStreamJpeg(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetBool, true, [=, this] {
    // A "JFIF" header is looked for whatever StreamHeaders says; without one the JPEG starts here.
    TIEStreamHeader h;
    if (IEReadStreamHeader(Stream, h) && h.Magic == "JFIF") {
      TIEStreamWindow data(Stream, h.Start + 12, h.Size);
      const bool ok = RunLoader(std::string(), {iofJPEG, "ReadJPEGStream"}, [&](TIEBitmap* b, TProgressRec& p) {
        ReadWithCodec(iofJPEG, "ReadJPEGStream", &data, b, p);
      });
      if (ok) Stream->SetPosition(h.Start + 12 + h.Size);
      return ok;
    }
    Stream->SetPosition(h.Start);
    return RunLoader(std::string(), {iofJPEG, "ReadJPEGStream"},
                     [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(iofJPEG, "ReadJPEGStream", Stream, b, p); });
  });
}

void TVevozAdIO::SaveToFileJpeg(const std::string& FileName) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, 3, [&](TIESafeSaveFile* f) {
      RunSaver({iofJPEG, "WriteJpegToStream", {ie1g, ie24RGB}, true}, f, [&](TIEBitmap* b, TProgressRec& p) {
        ApplyJpegSaveMarkers();
        WriteWithCodec(iofJPEG, "WriteJpegToStream", f->Stream(), b, p);
      });
    });
  });
}

void TVevozAdIO::SaveToStreamJpeg(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    const bool headed = fStreamHeaders;
    const int64_t start = headed ? IEBeginStreamHeader(Stream) : 0;
    RunSaver({iofJPEG, "WriteJpegToStream", {ie1g, ie24RGB}, true}, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
      ApplyJpegSaveMarkers();
      WriteWithCodec(iofJPEG, "WriteJpegToStream", Stream, b, p);
    });
    if (headed) IEEndStreamHeader(Stream, start, "JFIF");
  });
}

// ---- JPEG turned in its file ----

namespace {

// The JPEG parameters of a datastream (its EXIF block read, the orientation left as stored); false,
// with Why, when they cannot be read.
bool ReadJpegParams(TStream* S, TIOParams& P, std::string& Why) {
  P.SetEnableAdjustOrientation(false);
  P.SetGetMetaData(true);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  progress.Reason = &Why;
  S->SetPosition(0);
  IEJpegRegistryRead(S, nullptr, &P, progress, true);
  if (aborting && Why.empty()) Why = "The JPEG header cannot be read";
  return !aborting;
}

std::string SizeText(int32_t W, int32_t H) {
  return std::to_string(W) + " x " + std::to_string(H);
}

} // namespace

bool TVevozAdIO::TurnFileJpeg(const std::string& FileName, int32_t Transform, int32_t Width, int32_t Height) {
  return fLastError.Recorded([&] {
    return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
      SetAborting(false);
      TIEFinishGuard fin(this, ieftAfterSave);
      DoWorkStart(ieftBeforeSave);
      // A refusal leaves the file as it is and says why.
      auto refuse = [&](const std::string& Why) {
        Fail(Why);
        fin.SetKind(ieftAborted);
        fin.Finish();
        return false;
      };
      TMemoryStream result;
      {
        std::unique_ptr<TIEWideFileStream> source;
        try {
          source = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
        } catch (const std::exception& e) {
          return refuse(e.what());
        }
        TIOParams stored;
        std::string why;
        if (!ReadJpegParams(source.get(), stored, why)) return refuse(why);
        // The picture was shown upright: the file's own orientation comes before the turns.
        const int32_t t =
            IEComposeLosslessTransforms(IEExifOrientationTransform(stored.EXIF_Orientation()), Transform);
        if (t < 0) return refuse("Transform " + std::to_string(Transform) + " is no turn or flip");
        source->SetPosition(0);
        TIEOpProgress op(this);
        try {
          TransformJpegStreamLossless(source.get(), &result, op.Rec, t, false, 2, TRect{}, true);
        } catch (const std::exception& e) {
          return refuse(e.what());
        }
        if (op.Failed()) return refuse(op.Reason.empty() ? std::string("The lossless transform failed") : op.Reason);
      }
      TIOParams made;
      std::string why;
      if (!ReadJpegParams(&result, made, why)) return refuse(why);
      if (made.Width() != Width || made.Height() != Height)
        return refuse("Turned in its blocks the picture would be " + SizeText(made.Width(), made.Height()) +
                      " pixels, not " + SizeText(Width, Height) +
                      ": a side that is no whole number of blocks loses its last partial row");
      if (Aborting()) return refuse("The operation was aborted");
      TIESafeSaveFile out(FileName);
      out.WriteAll(result.Memory(), result.Size());
      out.Commit();
      fin.Finish();
      return true;
    });
  });
}

// ---- TIFF ----

namespace {

int32_t PageCountResult(bool Loaded, TIOParams* Params) {
  return Loaded ? Params->TIFF_ImageCount() : -1;
}

} // namespace

int32_t TVevozAdIO::LoadFromFileTIFF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    const bool ok = LoadFileWith(FileName, kTIFFBuffer, UseRelativeStreams(), [&](TStream* s) {
      return RunLoader(FileName, {iofTIFF, "ReadTIFFStream"},
                       [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(iofTIFF, "ReadTIFFStream", s, b, p); });
    });
    return PageCountResult(ok, Params());
  });
}

int32_t TVevozAdIO::LoadFromStreamTIFF(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetInt, -1, [=, this] {
    if (!fStreamHeaders) {
      TIEBufferedReadStream buffered(Stream, kTIFFBuffer, UseRelativeStreams());
      const bool ok = RunLoader(std::string(), {iofTIFF, "ReadTIFFStream"}, [&](TIEBitmap* b, TProgressRec& p) {
        ReadWithCodec(iofTIFF, "ReadTIFFStream", &buffered, b, p);
      });
      return PageCountResult(ok, Params());
    }
    // With headers a stream without the "TIFF" header is no TIFF stream.
    TIEStreamHeader h;
    if (!IEReadStreamHeader(Stream, h) || h.Magic != "TIFF") {
      RunLoader(std::string(), {iofTIFF, "ReadTIFFStream"}, FailBody("TIFF", "TIFF"));
      return -1;
    }
    bool ok = false;
    {
      // TIFF offsets count from the TIFF header, which is the start of the view.
      TIEStreamWindow data(Stream, h.Start + 12, h.Size);
      TIEBufferedReadStream buffered(&data, kTIFFBuffer, false);
      ok = RunLoader(std::string(), {iofTIFF, "ReadTIFFStream"}, [&](TIEBitmap* b, TProgressRec& p) {
        ReadWithCodec(iofTIFF, "ReadTIFFStream", &buffered, b, p);
      });
    }
    if (ok) Stream->SetPosition(h.Start + 12 + h.Size);
    return PageCountResult(ok, Params());
  });
}

void TVevozAdIO::SaveToFileTIFF(const std::string& FileName) {
  SimpleFileSave(FileName, {iofTIFF, "WriteTIFFStream"});
}

void TVevozAdIO::SaveToStreamTIFF(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    const bool headed = fStreamHeaders;
    const int64_t start = headed ? IEBeginStreamHeader(Stream) : 0;
    RunSaver({iofTIFF, "WriteTIFFStream"}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofTIFF, "WriteTIFFStream", Stream, b, p); });
    if (headed) IEEndStreamHeader(Stream, start, "TIFF");
  });
}

int32_t TVevozAdIO::InsertToFileTIFF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(FileName), ec);
    const bool insert = !ec && size > 0;
    // The pages are added to a copy beside the file, which replaces it only when all went well.
    std::unique_ptr<TIESafeSaveFile> file = OpenSaveFile(FileName, insert);
    int32_t pages = -1;
    RunSaver({iofTIFF, "WriteTIFFStream"}, file.get(), [&](TIEBitmap* b, TProgressRec& p) {
      pages = WriteTIFFStream(file->Stream(), insert, b, Params(), p);
    });
    return Aborting() ? -1 : pages;
  });
}

int32_t TVevozAdIO::InsertToStreamTIFF(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetInt, -1, [=, this] {
    const bool insert = Stream->Size() > 0;
    Stream->SetPosition(0);
    int32_t pages = -1;
    RunSaver({iofTIFF, "WriteTIFFStream"}, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
      pages = WriteTIFFStream(Stream, insert, b, Params(), p);
    });
    return Aborting() ? -1 : pages;
  });
}

int32_t TVevozAdIO::ReplaceFileTIFF(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetInt, -1, [=, this] {
    // The page is deleted and the new one inserted in one copy beside the file: a failure on the
    // way leaves the file as it was.
    std::unique_ptr<TIESafeSaveFile> file = OpenSaveFile(FileName, true);
    int32_t pages = -1;
    RunSaver({iofTIFF, "WriteTIFFStream"}, file.get(), [&](TIEBitmap* b, TProgressRec& p) {
      TStream* s = file->Stream();
      s->SetPosition(0);
      DeleteTIFFStreamPage(s, Params()->TIFF_ImageIndex());
      s->SetPosition(0);
      pages = WriteTIFFStream(s, true, b, Params(), p);
    });
    return Aborting() ? -1 : pages;
  });
}

// ---- PCX ----

bool TVevozAdIO::LoadFromFilePCX(const std::string& FileName) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    return LoadFileWith(FileName, 0, false, [&](TStream* s) {
      return RunLoader(FileName, {iofPCX, "ReadPCXStream"},
                       [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(iofPCX, "ReadPCXStream", s, b, p); });
    });
  });
}

bool TVevozAdIO::LoadFromStreamPCX(TStream* Stream) {
  CheckBitmap(false);
  return Dispatch(ieLoadSaveStreamRetBool, true, [=, this] {
    if (!fStreamHeaders)
      return RunLoader(std::string(), {iofPCX, "ReadPCXStream"},
                       [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(iofPCX, "ReadPCXStream", Stream, b, p); });
    TIEStreamHeader h;
    if (!IEReadStreamHeader(Stream, h) || h.Magic.compare(0, 3, "PCX") != 0)
      return RunLoader(std::string(), {iofPCX, "ReadPCXStream"}, FailBody("PCX", "PCX"));
    // "PCX2" gives the data size; the older 4-byte header ("PCX" and a zero) is followed by the
    // data up to the end of the stream. The codec learns the data length from its view's size.
    const bool sized = h.Magic == "PCX2";
    const int64_t dataStart = sized ? h.Start + 12 : h.Start + 4;
    const int64_t dataSize = sized ? h.Size : Stream->Size() - dataStart;
    TIEStreamWindow data(Stream, dataStart, dataSize);
    const bool ok = RunLoader(std::string(), {iofPCX, "ReadPCXStream"}, [&](TIEBitmap* b, TProgressRec& p) {
      ReadWithCodec(iofPCX, "ReadPCXStream", &data, b, p);
    });
    if (ok && sized) Stream->SetPosition(h.Start + 12 + h.Size);
    return ok;
  });
}

void TVevozAdIO::SaveToFilePCX(const std::string& FileName) {
  SimpleFileSave(FileName, {iofPCX, "WritePCXStream", {ie1g, ie24RGB}, true});
}

void TVevozAdIO::SaveToStreamPCX(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    const bool headed = fStreamHeaders;
    const int64_t start = headed ? IEBeginStreamHeader(Stream) : 0;
    RunSaver({iofPCX, "WritePCXStream", {ie1g, ie24RGB}, true}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofPCX, "WritePCXStream", Stream, b, p); });
    // The PCX header is filled in only for data that were written completely.
    if (headed && !Aborting()) IEEndStreamHeader(Stream, start, "PCX2");
  });
}
