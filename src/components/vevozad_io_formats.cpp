// TVevozAdIO: the per-format load and save members and the one frame they share.
//
// Each member finds its codec by file-type id in the format registry. A codec that has not
// installed its procedures yet makes the call raise "<codec> is not available yet" (with
// Aborting set and the finish notification sent), so an untouched bitmap never passes for a
// loaded image.
#include <filesystem>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/file_formats.h"
#include "components/io_dispatch.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/rtl/errors.h"

namespace {

// TRGB is filled blue first, by position, while TRGBToColor reads the fields by name. The colour
// 0x00FF8040 becomes {0xFF, 0x80, 0x40}, and TRGBToColor gives the same colour back.
TRGB ColorToTRGB(TColor c) {
  return TRGB{GetBValue(c), GetGValue(c), GetRValue(c)};
}
TColor TRGBToColor(const TRGB& c) {
  return RGBToTColor(c.r, c.g, c.b);
}

} // namespace

// ---- Codec calls ----

void TVevozAdIO::ReadWithCodec(int32_t Id, const char* Name, TStream* Stream, TIEBitmap* Bitmap,
                               TProgressRec& Progress) {
  // Name serves only for the error raised when the format has no reader; the codec itself is
  // chosen by Id. Aborting is set before the raise, so the finish notification already finds the
  // load marked as failed.
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  if (!info || !info->ReadFunction || IEHasPlaceholderReader(info)) {
    if (Progress.Aborting) *Progress.Aborting = true;
    // This call has to throw: info may be null here, and the line after the block dereferences it.
    IENotAvailableYet(Name);
  }
  info->ReadFunction(Stream, Bitmap, Params(), Progress, false);
}

void TVevozAdIO::WriteWithCodec(int32_t Id, const char* Name, TStream* Stream, TIEBitmap* Bitmap,
                                TProgressRec& Progress) {
  // The counterpart of ReadWithCodec for writers. The writer gets the component's own Params, so
  // whatever must be described in the output has to be set there before this call.
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Id);
  if (!info || !info->WriteFunction || IEHasPlaceholderWriter(info)) {
    if (Progress.Aborting) *Progress.Aborting = true;
    IENotAvailableYet(Name);
  }
  info->WriteFunction(Stream, Bitmap, Params(), Progress);
}

// ---- The frames ----

bool TVevozAdIO::RunLoader(const std::string& FileName, const TLoadOptions& O, const TReadBody& Body) {
  // The frame shared by the load members: Body runs the codec, and everything around it prepares
  // the bitmap and Params and then records the result. Aborting is cleared first because
  // OpenLoadFile leaves it set, and it decides the return value at the end.
  return fLastError.Recorded([&] {
    SetAborting(false);
    TIEOpProgress op(this);
    TIEFinishGuard fin(this, ieftAfterLoad);
    if (!PrepareBitmap(TIEPixelFormatSet())) {
      Fail("The bitmap cannot take the image");
    } else {
      DoWorkStart(ieftBeforeLoad);
      TIOParams* p = Params();
      p->ResetInfo();
      // Done before Body, since a mask read by the codec lands in this same alpha channel and
      // would be lost if the removal came later.
      if (!O.KeepBitmap) fIEBitmap->RemoveAlphaChannel(false, TColor(0xFFFFFF));
      // The component's background goes to the codec through Params, and after the read the value
      // then in Params comes back as the component's background.
      if (O.PngBackground) p->SetPNG_Background(ColorToTRGB(Background()));
      // The codec puts a mask it reads into the bitmap's alpha channel itself.
      Body(fIEBitmap, op.Rec);
      op.Commit();
      if (!O.ImageLater) RequireImage(O.Id);
      if (O.PngBackground) SetBackground(TRGBToColor(p->PNG_Background()));
      // Both steps need the size and resolution the codec stored. AdjustDPI does nothing for a
      // resolution of zero or less, so the defaults are filled in first. A 200 x 100 picture at
      // 200 x 100 dpi then becomes 200 x 200 at 200 dpi, unless the pixel limit caps it.
      if (O.FixDpi) {
        FixDefaultDPI();
        if (fAutoAdjustDPI) AdjustDPI();
      }
      // A stream load passes an empty name here. ReducedPictureRefusal takes that as a picture
      // with no source file to protect.
      p->SetFileName(FileName);
      p->SetFileType(O.Id);
      Update();
      ClearModified(false);
    }
    // Read before Finish sends its notification, so a handler that changes Aborting cannot alter
    // the result of this load.
    const bool loaded = !Aborting();
    fin.Finish();
    return loaded;
  });
}

// The frame shared by the save members. File is the target of a file save and is committed or
// discarded here; it is null for a stream save, where what the writer has put in the stream stays
// there.
void TVevozAdIO::RunSaver(const TSaveOptions& O, TIESafeSaveFile* File, const TWriteBody& Body) {
  fLastError.Recorded([&] {
    SetAborting(false);
    TIEOpProgress op(this);
    TIEFinishGuard fin(this, ieftAfterSave);
    if (!PrepareBitmap(TIEPixelFormatSet())) {
      Fail("The bitmap cannot be prepared for saving");
    } else {
      DoWorkStart(ieftBeforeSave);
      // A format that takes fewer pixel formats is written from a converted copy: the caller's
      // image (its alpha, its 16-bit samples) stays as it is.
      TIEBitmap* src = fIEBitmap;
      // Declared outside the block because src may point into it until Body has returned.
      std::unique_ptr<TIEBitmap> copy;
      // With Keep holding ie1g and ie24RGB, an ie8g image is written from a 24-bit copy, while an
      // ie1g one goes to the writer directly.
      if (O.Convert && !O.Keep.Contains(src->PixelFormat())) {
        copy = std::make_unique<TIEBitmap>();
        if (!copy->Allocate(src->Width(), src->Height(), ie24RGB) || copy->IsEmpty())
          IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
        copy->CopyAndConvertFormat(src);
        src = copy.get();
      }
      // Uses the format of src, not of fIEBitmap, so that Params describes the converted copy when
      // there is one.
      if (O.BitDepth && GetGlobalSettings()->AutoSetBitDepth())
        Params()->UpdateBitDepth(src->PixelFormat(), O.Id);
      Body(src, op.Rec);
      op.Commit();
    }
    // The file is settled before Finish, so a handler of the finish notification finds the target
    // in its final state. Fail has to leave Aborting set, because the test right after it chooses
    // between Discard and Commit.
    if (File) {
      // An empty result is no image: keep the old file.
      if (!Aborting() && File->Stream()->Size() == 0) Fail("The writer wrote nothing");
      if (Aborting())
        File->Discard();
      else
        File->Commit();
    }
    fin.Finish();
  });
}

// Opens the file and runs StreamLoad on it, through a read buffer when BufferSize is above zero.
// The streams live only for this call, so StreamLoad must not keep the pointer it is given.
bool TVevozAdIO::LoadFileWith(const std::string& FileName, int32_t BufferSize, bool Relative,
                              const std::function<bool(TStream*)>& StreamLoad) {
  std::unique_ptr<TIEWideFileStream> file = OpenLoadFile(FileName);
  if (BufferSize > 0) {
    TIEBufferedReadStream buffered(file.get(), BufferSize, Relative);
    return StreamLoad(&buffered);
  }
  return StreamLoad(file.get());
}

std::unique_ptr<TIEWideFileStream> TVevozAdIO::OpenLoadFile(const std::string& FileName) {
  // Set in advance so that a failed open leaves the load marked as aborted; RunLoader clears it
  // once there is a stream to read.
  SetAborting(true);
  try {
    return std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception& e) {
    // The load starts here: the system's reason (no such file, no permission) is its reason.
    fLastError.Clear();
    fLastError.Note(e);
    // RunLoader and its finish guard have not started yet, so the notification is sent from here
    // before the exception goes on to the caller.
    FinishWork(ieftAborted);
    throw;
  }
}

void TVevozAdIO::SaveFileWith(const std::string& FileName, int32_t Id,
                              const std::function<void(TIESafeSaveFile*)>& StreamSave) {
  std::unique_ptr<TIESafeSaveFile> file = OpenSaveFile(FileName, false);
  // The new name is stored only after the save. OpenSaveFile compares the target with the name
  // still in Params, and storing it earlier would make the target look like the picture's own
  // source. An exception from StreamSave leaves both values as they were.
  StreamSave(file.get());
  Params()->SetFileName(FileName);
  Params()->SetFileType(Id);
}

namespace {

// Why Params' picture may not be saved as FileName: it is a JPEG decoded at a fraction of its
// size (a reduced picture shown while, or because, the whole one could not be decoded), and
// FileName is the file it came from, which holds more. Empty when it may.
std::string ReducedPictureRefusal(TIOParams* Params, const std::string& FileName) {
  if (Params->FileType() != iofJPEG || Params->JPEG_Scale_Used() <= 1 || Params->FileName().empty()) return {};
  std::error_code ec;
  // Compares the files themselves, not the spelling of their paths, so a relative path to the
  // source is recognised too. A target that does not exist yet gives false or an error, and either
  // way the save may go on.
  if (!std::filesystem::equivalent(std::filesystem::u8path(FileName), std::filesystem::u8path(Params->FileName()),
                                   ec) ||
      ec)
    return {};
  // For a 4000 x 3000 JPEG decoded at scale 4 the text names 1/4 of 4000 x 3000 pixels.
  return "The picture is a reduced decode (1/" + std::to_string(Params->JPEG_Scale_Used()) + " of " +
         std::to_string(Params->OriginalWidth()) + " x " + std::to_string(Params->OriginalHeight()) +
         " pixels): saving it would replace " + FileName + " with less than it holds";
}

} // namespace

std::unique_ptr<TIESafeSaveFile> TVevozAdIO::OpenSaveFile(const std::string& FileName, bool CopyExisting) {
  SetAborting(true);
  // Checked before the TIESafeSaveFile is created, so a refused save never gets as far as opening
  // the target.
  if (const std::string refusal = ReducedPictureRefusal(Params(), FileName); !refusal.empty()) {
    fLastError.Clear();
    fLastError.Note(refusal);
    FinishWork(ieftAborted);
    throw EIEException(refusal);
  }
  try {
    return std::make_unique<TIESafeSaveFile>(FileName, CopyExisting);
  } catch (const std::exception& e) {
    // The save starts here: the system's reason (no such folder, no permission) is its reason.
    fLastError.Clear();
    fLastError.Note(e);
    FinishWork(ieftAborted);
    throw;
  }
}

bool TVevozAdIO::SimpleFileLoad(const std::string& FileName, const TLoadOptions& O) {
  CheckBitmap(false);
  // The outer lambda copies FileName and O, so it does not depend on the caller's arguments if
  // Dispatch runs it later. The inner ones may capture by reference because they are called before
  // it returns.
  return Dispatch(ieLoadSaveFileRetBool, true, [=, this] {
    return LoadFileWith(FileName, 0, false, [&](TStream* s) {
      return RunLoader(FileName, O, [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(O.Id, O.Reader, s, b, p); });
    });
  });
}

bool TVevozAdIO::SimpleStreamLoad(TStream* Stream, const TLoadOptions& O) {
  CheckBitmap(false);
  // Only the pointer is copied: the caller's stream must stay alive until the dispatched work is
  // done.
  return Dispatch(ieLoadSaveStreamRetBool, true, [=, this] {
    return RunLoader(std::string(), O,
                     [&](TIEBitmap* b, TProgressRec& p) { ReadWithCodec(O.Id, O.Reader, Stream, b, p); });
  });
}

void TVevozAdIO::SimpleFileSave(const std::string& FileName, const TSaveOptions& O) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, O.Id, [&](TIESafeSaveFile* f) {
      RunSaver(O, f, [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(O.Id, O.Writer, f->Stream(), b, p); });
    });
  });
}

void TVevozAdIO::SimpleStreamSave(TStream* Stream, const TSaveOptions& O) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    // Without a file there is no check for empty output, and the name and type in Params stay as
    // they were.
    RunSaver(O, nullptr, [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(O.Id, O.Writer, Stream, b, p); });
  });
}

// ---- BMP, ICO, CUR, PNG, TGA, PXM, DCX, DICOM ----

bool TVevozAdIO::LoadFromFileBMP(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofBMP, "ReadBMPStream"});
}
bool TVevozAdIO::LoadFromStreamBMP(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofBMP, "ReadBMPStream"});
}
void TVevozAdIO::SaveToFileBMP(const std::string& FileName) {
  SimpleFileSave(FileName, {iofBMP, "WriteBMPStream"});
}
void TVevozAdIO::SaveToStreamBMP(TStream* Stream) {
  SimpleStreamSave(Stream, {iofBMP, "WriteBMPStream"});
}

bool TVevozAdIO::LoadFromFileICO(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofICO, "ReadICOStream"});
}
bool TVevozAdIO::LoadFromStreamICO(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofICO, "ReadICOStream"});
}
bool TVevozAdIO::LoadFromFileCUR(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofCUR, "ReadCURStream"});
}
bool TVevozAdIO::LoadFromStreamCUR(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofCUR, "ReadCURStream"});
}

bool TVevozAdIO::LoadFromFilePNG(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofPNG, "ReadPNGStream", true, true});
}
bool TVevozAdIO::LoadFromStreamPNG(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofPNG, "ReadPNGStream", true, true});
}
void TVevozAdIO::SaveToFilePNG(const std::string& FileName) {
  SimpleFileSave(FileName, {iofPNG, "WritePNGStream"});
}
void TVevozAdIO::SaveToStreamPNG(TStream* Stream) {
  SimpleStreamSave(Stream, {iofPNG, "WritePNGStream"});
}

bool TVevozAdIO::LoadFromFileTGA(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofTGA, "ReadTGAStream"});
}
bool TVevozAdIO::LoadFromStreamTGA(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofTGA, "ReadTGAStream"});
}
void TVevozAdIO::SaveToFileTGA(const std::string& FileName) {
  // Any pixel format other than these two is written from the 24-bit copy that RunSaver makes.
  SimpleFileSave(FileName, {iofTGA, "WriteTGAStream", {ie1g, ie24RGB}, true});
}
void TVevozAdIO::SaveToStreamTGA(TStream* Stream) {
  SimpleStreamSave(Stream, {iofTGA, "WriteTGAStream", {ie1g, ie24RGB}, true});
}

bool TVevozAdIO::LoadFromFilePXM(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofPXM, "ReadPXMStream"});
}
bool TVevozAdIO::LoadFromStreamPXM(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofPXM, "ReadPXMStream"});
}
void TVevozAdIO::SaveToFilePXM(const std::string& FileName) {
  // ie48RGB is among the kept formats, so such an image reaches the writer with its 16-bit samples
  // instead of as a 24-bit copy.
  SimpleFileSave(FileName, {iofPXM, "WritePXMStream", {ie1g, ie24RGB, ie48RGB}, true});
}
void TVevozAdIO::SaveToStreamPXM(TStream* Stream) {
  SimpleStreamSave(Stream, {iofPXM, "WritePXMStream", {ie1g, ie24RGB, ie48RGB}, true});
}

bool TVevozAdIO::LoadFromFileWBMP(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofWBMP, "ReadWBMPStream"});
}
bool TVevozAdIO::LoadFromStreamWBMP(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofWBMP, "ReadWBMPStream"});
}
void TVevozAdIO::SaveToFileWBMP(const std::string& FileName) {
  SimpleFileSave(FileName, {iofWBMP, "WriteWBMPStream", {ie1g, ie24RGB}, true});
}
void TVevozAdIO::SaveToStreamWBMP(TStream* Stream) {
  SimpleStreamSave(Stream, {iofWBMP, "WriteWBMPStream", {ie1g, ie24RGB}, true});
}

bool TVevozAdIO::LoadFromFileBMPRAW(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofBMPRAW, "ReadBMPRAWStream", false, false, true});
}
bool TVevozAdIO::LoadFromStreamBMPRAW(TStream* Stream) {
  return SimpleStreamLoad(Stream,
                          {iofBMPRAW, "ReadBMPRAWStream", false, false, true});
}
void TVevozAdIO::SaveToFileBMPRAW(const std::string& FileName) {
  // An empty name ends the call silently: nothing is dispatched, Aborting keeps its value and no
  // notification is sent.
  if (FileName.empty()) return;
  // The image is written in whatever pixel format it has. The empty set of kept formats matters
  // only when conversion is on, where it would send every image through a 24-bit copy.
  SimpleFileSave(FileName, {iofBMPRAW, "WriteBMPRAWStream", {}, false, false});
}
void TVevozAdIO::SaveToStreamBMPRAW(TStream* Stream) {
  SimpleStreamSave(Stream, {iofBMPRAW, "WriteBMPRAWStream", {}, false, false});
}

bool TVevozAdIO::LoadFromFileDCX(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofDCX, "ReadDCXStream"});
}
bool TVevozAdIO::LoadFromStreamDCX(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofDCX, "ReadDCXStream"});
}
void TVevozAdIO::SaveToFileDCX(const std::string& FileName) {
  // Starts from an empty document, unlike InsertToFileDCX, which hands the same writer a copy of
  // the existing one.
  SimpleFileSave(FileName, {iofDCX, "WriteDCXStream"});
}
void TVevozAdIO::SaveToStreamDCX(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    // A new document: whatever the stream held goes.
    Stream->SetSize(0);
    // The clearing belongs to the dispatched work and comes before RunSaver, so the old content is
    // gone even when the save then fails.
    Stream->SetPosition(0);
    RunSaver({iofDCX, "WriteDCXStream"}, nullptr,
             [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofDCX, "WriteDCXStream", Stream, b, p); });
  });
}
void TVevozAdIO::InsertToFileDCX(const std::string& FileName) {
  Dispatch(ieLoadSaveFile, [=, this] {
    // The page goes into a copy of the document, which replaces it only when the writer succeeded.
    std::unique_ptr<TIESafeSaveFile> file = OpenSaveFile(FileName, true);
    // SaveFileWith is not used here, so the name and type in Params do not change to those of the
    // document.
    RunSaver({iofDCX, "WriteDCXStream"}, file.get(),
             [&](TIEBitmap* b, TProgressRec& p) { WriteWithCodec(iofDCX, "WriteDCXStream", file->Stream(), b, p); });
  });
}

bool TVevozAdIO::LoadFromFileDICOM(const std::string& FileName) {
  return SimpleFileLoad(FileName, {iofDICOM, "ReadDICOMStream", false});
}
bool TVevozAdIO::LoadFromStreamDICOM(TStream* Stream) {
  return SimpleStreamLoad(Stream, {iofDICOM, "ReadDICOMStream", false});
}

namespace {

// The DICOM writer takes grey, 24-bit and float images only.
void WriteDICOM(TVevozAdIO* IO, TIEBitmap* Bitmap, const std::function<void()>& Write) {
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  // RunSaver is given no formats to convert for DICOM, so an ie48RGB image, for example, raises
  // here before a byte is written.
  if (pf != ie1g && pf != ie8g && pf != ie16g && pf != ie24RGB && pf != ie32f)
    IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
  TIOParams* p = IO->Params();
  // Write ends in WriteWithCodec, which passes this same Params to the writer. Sample layout and
  // size must therefore match the bitmap before it is called.
  p->UpdateBPSAndSPP(pf);
  p->SetWidth(Bitmap->Width());
  p->SetHeight(Bitmap->Height());
  Write();
}

} // namespace

void TVevozAdIO::SaveToFileDICOM(const std::string& FileName) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveFile, [=, this] {
    SaveFileWith(FileName, 28, [&](TIESafeSaveFile* f) {
      RunSaver({iofDICOM, "WriteDICOMFrame"}, f, [&](TIEBitmap* b, TProgressRec& p) {
        WriteDICOM(this, b, [&] { WriteWithCodec(iofDICOM, "WriteDICOMFrame", f->Stream(), b, p); });
      });
    });
  });
}
void TVevozAdIO::SaveToStreamDICOM(TStream* Stream) {
  CheckBitmap(true);
  Dispatch(ieLoadSaveStream, [=, this] {
    // The format check runs inside RunSaver's frame, after the start notification, as it does for
    // the file save.
    RunSaver({iofDICOM, "WriteDICOMFrame"}, nullptr, [&](TIEBitmap* b, TProgressRec& p) {
      WriteDICOM(this, b, [&] { WriteWithCodec(iofDICOM, "WriteDICOMFrame", Stream, b, p); });
    });
  });
}
