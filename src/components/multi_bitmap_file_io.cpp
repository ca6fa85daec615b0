// Image collections: reading images into entries (at once or on first use), documents and
// single-image output.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_io_internal.h"
#include "components/vevozad_mio.h"
#include "platform/rtl/errors.h"

void TIECustomMultiBitmap::TakeLoadedImage(int32_t idx, TIEBitmap* Bitmap, TIOParams* Params, TColor Background) {
  TIEImageInfo* info = GetImageInfo(idx);
  if (fParamsEnabled) fParamsList->GetParams(idx)->Assign(Params);
  info->Background = Background;
  void* added = fImageList->AddIEBitmapNoMap(Bitmap);
  if (!added) IERaise(IEERR_WRITE, 0);
  if (info->image) fImageList->Delete(info->image);
  info->image = added;
  info->ImageOriginalWidth = Params->OriginalWidth();
  info->ImageOriginalHeight = Params->OriginalHeight();
  if (IEGlobalSettings()->UseEXIFDateTime() && Params->EXIF_DateTimeOriginal2() > 0)
    info->CreateDate = Params->EXIF_DateTimeOriginal2();
}

bool TIECustomMultiBitmap::IE_SetImageFromStreamOrFile(int32_t idx, TStream* Stream, const std::string& FileName,
                                                       int32_t SourceImageIndex, int32_t FileFormat) {
  fLastLoadError.clear();
  if (fIsVirtual || !ValidIndex(idx)) {
    fLastLoadError = "There is no image " + std::to_string(idx) + " to load into";
    return false;
  }
  const bool url = !Stream && IEGetURLType(FileName) != 0;
  TIEImageInfo* info = GetImageInfo(idx);
  // A name "path::N" read without a stream is frame N of path (unless a file has that very name).
  std::string path = FileName;
  if (!Stream && !url && FileName.find("::") != std::string::npos)
    IEParseFilenameAndIndex(FileName, path, SourceImageIndex);

  auto bmp = std::make_unique<TIEBitmap>();
  auto io = TVevozAdIO::CreateFromBitmap(bmp.get());
  io->SetBackground(info->Background);
  io->Params()->SetImageIndex(SourceImageIndex);
  if (Stream) {
    io->LoadFromStream(Stream, FileFormat);
  } else if (url) {
    io->LoadFromURL(FileName);
    if (!io->Aborting() && info->Filename.empty()) info->Filename = FileName;
  } else {
    if (FileFormat == iofUnknown) FileFormat = FindFileFormat(path, 2);
    io->LoadFromFile(path, FileFormat);
    if (!io->Aborting() && info->Filename.empty()) info->Filename = FileName;
  }
  if (io->Aborting()) {
    fLastLoadError = io->LastError();
    return false;
  }
  const TIESourceType keep = info->SourceType;
  TakeLoadedImage(idx, bmp.get(), io->Params(), io->Background());
  info->SourceType = keep;
  DoChanged(idx);
  return true;
}

void TIECustomMultiBitmap::EnsureLoaded(int32_t idx) {
  if (fIsVirtual || !ValidIndex(idx)) return;
  TIEImageInfo* info = GetImageInfo(idx);
  if (info->image) return;
  if (info->ID >= 0 && IE_InternalLoadImageByID_Assigned()) {
    TIEBitmap* bmp = nullptr;
    TIOParams params(nullptr);
    IE_InternalLoadImageByID(this, idx, info->ID, bmp, &params);
    if (!bmp) IERaise(IEERR_READ, 0);
    TakeLoadedImage(idx, bmp, &params, info->Background);
    return;
  }
  if (info->Filename.empty()) return;
  std::string path;
  int32_t frame = 0;
  IEParseFilenameAndIndex(info->Filename, path, frame);
  auto bmp = std::make_unique<TIEBitmap>();
  auto io = TVevozAdIO::CreateFromBitmap(bmp.get());
  io->SetBackground(info->Background);
  io->Params()->SetImageIndex(frame);
  io->LoadFromFileAuto(path);
  if (io->Aborting() || (bmp->Width() < 2 && bmp->Height() < 2)) IERaise(IEERR_READ, 0);
  // The suffix goes only once the frame is in: a failed load can be tried again.
  info->Filename = path;
  // Loading what was listed is not an edit: Modified and the change notification stay as they were.
  TakeLoadedImage(idx, bmp.get(), io->Params(), io->Background());
  info->SourceType = iestDefault;
}

// ---- Documents ----

namespace {
// A multi-image component working on MB, with the settings' AutoAdjustDPI and MB's progress.
std::unique_ptr<TVevozAdMIO> ComponentFor(TIECustomMultiBitmap* MB) {
  auto mio = TVevozAdMIO::CreateFromIEMBitmap(MB);
  mio->SetAutoAdjustDPI(GetGlobalSettings()->AutoAdjustDPI());
  mio->OnProgress = MB->OnProgress;
  return mio;
}

// Given parameters are the caller's choice for the images there are: they go into the slots of
// existing images only, so the list stays as long as the collection.
void TakeParams(TIECustomMultiBitmap* MB, TIOMultiParams* IOParams) {
  if (!IOParams) return;
  const int32_t n = std::min(MB->Count(), IOParams->Count());
  for (int32_t i = 0; i < n; ++i) MB->ParamsList()->GetParams(i)->Assign(IOParams->GetParams(i));
}

// True when the component did not abort; Reason gets the component's reason otherwise.
bool Outcome(const TVevozAdMIO& MIO, bool Done, std::string& Reason) {
  const bool ok = Done && !MIO.Aborting();
  Reason = ok ? std::string() : MIO.LastError().empty() ? std::string("The images could not be read or written")
                                                         : MIO.LastError();
  return ok;
}

bool ReadWith(TIECustomMultiBitmap* MB, TIOMultiParams* IOParams, std::string& Reason,
              const std::function<bool(TVevozAdMIO&)>& Load) {
  auto mio = ComponentFor(MB);
  bool loaded = false;
  try {
    loaded = Load(*mio);
  } catch (const std::exception& e) {
    // Raised on (a file that cannot be opened gives the system's reason), and kept as well.
    Reason = e.what();
    MB->Update();
    throw;
  }
  const bool ok = Outcome(*mio, loaded, Reason);
  if (IOParams) IOParams->Assign(MB->ParamsList());
  MB->Update();
  return ok;
}

// Why a file lists no page: it cannot be opened (the system's reason), it is empty, or nothing in
// it can be read.
std::string NoPagesReason(const std::string& FileName) {
  const std::string unreadable = IEUnreadableFileReason(FileName);
  return unreadable.empty() ? "\"" + FileName + "\" holds no image that can be read" : unreadable;
}
}  // namespace

bool TIECustomMultiBitmap::Read(const std::string& FileName, TIOMultiParams* IOParams, bool bCheckUnknown,
                                bool OnDemand) {
  CheckNotVirtual();
  fLastIOError.clear();
  if (!OnDemand)
    return ReadWith(this, IOParams, fLastIOError,
                    [&](TVevozAdMIO& m) { return m.LoadFromFile(FileName, bCheckUnknown); });
  const int32_t n = IEFileImageCount(FileName);
  for (int32_t i = 0; i < n; ++i) {
    InsertImage(i);
    SetImageFileName(i, FileName + "::" + std::to_string(i));
  }
  Update();
  if (n <= 0) fLastIOError = NoPagesReason(FileName);
  return n > 0;
}

bool TIECustomMultiBitmap::Read(TStream* Stream, int32_t FileType, TIOMultiParams* IOParams) {
  CheckNotVirtual();
  fLastIOError.clear();
  return ReadWith(this, IOParams, fLastIOError, [&](TVevozAdMIO& m) { return m.LoadFromStream(Stream, FileType); });
}

bool TIECustomMultiBitmap::Read(const void* Buffer, int32_t BufferSize, int32_t FileType, TIOMultiParams* IOParams) {
  CheckNotVirtual();
  fLastIOError.clear();
  return ReadWith(this, IOParams, fLastIOError,
                  [&](TVevozAdMIO& m) { return m.LoadFromBuffer(Buffer, BufferSize, FileType); });
}

bool TIECustomMultiBitmap::Write(const std::string& FileName, TIOMultiParams* IOParams) {
  return Write(FileName, iofUnknown, IOParams);
}

bool TIECustomMultiBitmap::Write(const std::string& FileName, int32_t FileType, TIOMultiParams* IOParams) {
  fLastIOError.clear();
  TakeParams(this, IOParams);
  auto mio = ComponentFor(this);
  mio->SaveToFile(FileName, FileType, false);
  return Outcome(*mio, true, fLastIOError);
}

bool TIECustomMultiBitmap::Write(TStream* Stream, int32_t FileType, TIOMultiParams* IOParams) {
  fLastIOError.clear();
  TakeParams(this, IOParams);
  auto mio = ComponentFor(this);
  mio->SaveToStream(Stream, FileType, false);
  return Outcome(*mio, true, fLastIOError);
}

// ---- One image out ----

namespace {
// Writes a checked-out image through a single-image component; a failed write raises.
void WriteOne(TIECustomMultiBitmap* MB, int32_t idx, TIOParams* IOParams,
              const std::function<void(TVevozAdIO*)>& Save) {
  TIEBitmap* bmp = MB->GetTIEBitmap(idx);
  if (!bmp) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  try {
    auto io = TVevozAdIO::CreateFromBitmap(bmp);
    io->OnProgress = MB->OnProgress;
    TIOParams* params = IOParams ? IOParams : (MB->ParamsEnabled() ? MB->GetParams(idx) : nullptr);
    if (params) io->Params()->Assign(params);
    Save(io.get());
    if (io->Aborting()) IERaise(IEERR_WRITE, 0);
  } catch (...) {
    MB->ReleaseBitmap(idx, false);
    throw;
  }
  MB->ReleaseBitmap(idx, false);
}
}  // namespace

void TIECustomMultiBitmap::GetImageToFile(int32_t idx, const std::string& FileName, TIOParams* IOParams) {
  WriteOne(this, idx, IOParams, [&](TVevozAdIO* io) { io->SaveToFile(FileName, iofUnknown); });
}

void TIECustomMultiBitmap::GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat, TIOParams* IOParams) {
  WriteOne(this, idx, IOParams, [&](TVevozAdIO* io) { io->SaveToStream(Stream, ImageFormat); });
}
