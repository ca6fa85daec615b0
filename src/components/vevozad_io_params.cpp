// TVevozAdIO: reading the parameters of a file or stream without its pixels, copying parameters
// from elsewhere, and the save-options dialog entry.
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/buffered_streams.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/zip_archive.h"
#include "components/io_dialog_state.h"
#include "components/io_previews_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// The one failure a parameters-only read passes on: the caller must learn that an external engine
// is missing rather than take it for a damaged file.
constexpr const char* kMissingEngineError =
    "A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) was not found, or is "
    "outdated (Version expected: 7.1.0.0)";

// A name that leads into a ZIP archive ("photos.zip/a.jpg"). Linux allows such names for real
// files and folders too: a name that is an existing file is that file.
bool IsPathIntoZip(const std::string& FileName) {
  const size_t p = UpperCase(FileName).find(".ZIP");
  if (p == std::string::npos || p + 4 >= FileName.size()) return false;
  std::error_code ec;
  return !std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec);
}

} // namespace

bool TVevozAdIO::ParamsFromFile(const std::string& FileName, int32_t Format) {
  return ReadParamsByFileType(FileName, nullptr, Format, true);
}

bool TVevozAdIO::ParamsFromFile(const std::string& FileName, bool bUseExtension) {
  return ParamsFromFile(FileName, bUseExtension ? IEFileTypeOfFileName(FileName) : iofUnknown);
}

bool TVevozAdIO::ParamsFromStream(TStream* Stream, int32_t Format) {
  if (!Stream) {
    Params()->SetFileType(iofUnknown);
    fLastError.Clear();
    FailAborted("No stream to read");
    return false;
  }
  return ReadParamsByFileType(std::string(), Stream, Format, true);
}

bool TVevozAdIO::ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize <= 0) {
    fLastError.Clear();
    Fail("No data to read");
    return false;
  }
  TIEMemStream stream(const_cast<void*>(Buffer), BufferSize);
  return ParamsFromStream(&stream, Format);
}

bool TVevozAdIO::ReadParamsByFileType(const std::string& FileName, TStream* Stream, int32_t Format, bool Notify) {
  fLastError.Clear();
  TIOParams* p = Params();
  const bool isFile = Stream == nullptr;
  if (isFile && IsPathIntoZip(FileName)) {
    Format = iofUnknown;
  } else if (Format == iofUnknown) {
    try {
      if (isFile) {
        Format = FindFileFormat(FileName, 2);
      } else {
        const int64_t pos = Stream->Position();
        Format = FindFileFormatFromContent(Stream);
        Stream->SetPosition(pos);
      }
    } catch (const std::exception&) {
      Format = iofUnknown;
    }
  }
  if (Format == iofUnknown) {
    p->SetFileType(iofUnknown);
    fLastError.Note(isFile ? IEUnknownFormatReason(FileName) : std::string("The format of the stream is unknown"));
    FinishWork(ieftAborted);
    SetAborting(true);
    return false;
  }

  p->SetFileType(Format);
  p->ResetInfo();
  SetAborting(true);
  try {
    std::unique_ptr<TIEWideFileStream> file;
    if (isFile) file = std::make_unique<TIEWideFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
    TIEBufferedReadStream buffered(isFile ? file.get() : Stream, 8192, GetGlobalSettings()->UseRelativeStreams());
    SetAborting(false);
    ReadParamsWithCodec(Format, &buffered);
  } catch (const std::exception& e) {
    fLastError.Note(e);
    if (std::string(e.what()) == kMissingEngineError) throw;
    SetAborting(true);
  }
  if (Aborting()) p->SetFileType(iofUnknown);
  if (isFile) p->SetFileName(FileName);
  if (Notify) FinishWork(ieftAfterOther);
  return !Aborting();
}

void TVevozAdIO::ReadParamsWithCodec(int32_t Format, TStream* Stream) {
  switch (Format) {
  case iofWMF:
  case iofEMF:
    ParamsFromMetafileStream(Stream);
    return;
  case iofPDF:
    LoadPDFWithEngine(Stream, "", -1, -1, std::string(), true);
    return;
  case iofPXL:
    // The layered format's header holds the size and the layer count.
    ReadIENStreamHeader(Stream, false);
    return;
  case iofZIP: {
    // The item count only; the caller frames the read.
    TIEZipArchive z;
    if (!z.OpenStream(Stream, std::string())) throw EIEException(z.LastError());
    TIOParams* p = Params();
    p->SetImageCount(z.EntryCount());
    p->SetWidth(0);
    p->SetHeight(0);
    p->SetOriginalWidth(0);
    p->SetOriginalHeight(0);
    return;
  }
  default:
    break;
  }
  const TIEFileFormatInfo* info = IEFindFileFormatInfo(Format);
  if (!info || !info->ReadFunction) {
    Fail(info ? info->FullName + " files cannot be read" : "No reader for file type " + std::to_string(Format));
    return;
  }
  // No bitmap: a parameters-only read never touches pixels. A row whose codec has not come yet
  // raises "... is not available yet" here, which the caller turns into False.
  bool failed = false;
  std::string reason;
  TProgressRec rec;
  IEInitProgressRecNoEvent(&failed, false, rec);
  rec.Reason = &reason;
  info->ReadFunction(Stream, nullptr, Params(), rec, true);
  if (failed) Fail(reason.empty() ? info->FullName + ": the parameters could not be read" : reason);
}

void TVevozAdIO::AssignParams(TObject* Source) {
  if (auto* io = dynamic_cast<TVevozAdIO*>(Source)) {
    if (io != this) Params()->Assign(io->Params());
  } else if (auto* params = dynamic_cast<TIOParams*>(Source)) {
    if (params != Params()) Params()->Assign(params);
  }
}

bool TVevozAdIO::DoPreviews(TPreviewParams pp) {
  if (OnDoPreviews) {
    bool handled = false;
    OnDoPreviews(this, handled);
    if (handled) return true;
  }
  // No bitmap to show (or a view whose layer holds none): nothing to preview.
  bool prepared = false;
  try {
    prepared = PrepareBitmap(TIEPixelFormatSet());
  } catch (const EIEException&) {
    prepared = false;
  }
  if (!prepared) return false;
  // Nothing is changed before there is a dialog to show.
  IEIOPreviewsRunner();
  // The dialog previews 1-bit and 24-bit pictures: other formats are shown as a converted copy,
  // as saving converts them; the caller's bitmap stays as it is.
  TIEBitmap converted;
  TIEBitmap* shown = fIEBitmap;
  if (fIEBitmap->PixelFormat() != ie1g && fIEBitmap->PixelFormat() != ie24RGB) {
    converted.Assign(fIEBitmap);
    converted.SetPixelFormat(ie24RGB);
    shown = &converted;
  }
  TIEIOPreviewsCall call;
  IEPrepareIOPreviewsCall(call, this, pp, Params(), shown, fDialogs->PreviewsParams,
                          fDialogs->SimplifiedParamsDialogs, fDefaultDitherMethod, fDialogs->DialogFont());
  call.View = fVevozAdView;
  call.BeforeShow = [this](TObject* Form) {
    if (OnIOPreview) OnIOPreview(this, Form);
    if (fVevozAdView) fVevozAdView->DoShowDialog(iefIOPreview, Form);
  };
  const bool ok = IERunIOPreviews(call) == iepOK;
  Update();
  return ok;
}

TIEIODialogState::TIEIODialogState() : PreviewFont(std::make_unique<TFont>()) {}
TIEIODialogState::~TIEIODialogState() = default;

TIOPreviewsParams TVevozAdIO::PreviewsParams() const { return fDialogs->PreviewsParams; }
void TVevozAdIO::SetPreviewsParams(TIOPreviewsParams Value) { fDialogs->PreviewsParams = Value; }
TFont* TVevozAdIO::PreviewFont() const { return fDialogs->PreviewFont.get(); }
bool TVevozAdIO::PreviewFontEnabled() const { return fDialogs->PreviewFontEnabled; }
void TVevozAdIO::SetPreviewFontEnabled(bool Value) { fDialogs->PreviewFontEnabled = Value; }
bool TVevozAdIO::SimplifiedParamsDialogs() const { return fDialogs->SimplifiedParamsDialogs; }
void TVevozAdIO::SetSimplifiedParamsDialogs(bool Value) { fDialogs->SimplifiedParamsDialogs = Value; }
int32_t TVevozAdIO::LastDialogFilterIndex() const { return fDialogs->LastDialogFilterIndex; }

void TVevozAdIO::SetPreviewFont(const TFont* Value) {
  if (Value && Value != fDialogs->PreviewFont.get()) fDialogs->PreviewFont->Assign(Value);
}

TIEDialogsMeasureUnit TVevozAdIO::DialogsMeasureUnit() const {
  return GetGlobalSettings()->DialogMeasureUnit();
}

void TVevozAdIO::SetDialogsMeasureUnit(TIEDialogsMeasureUnit Value) {
  GetGlobalSettings()->SetDialogMeasureUnit(Value);
}
