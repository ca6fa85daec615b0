// TIEBitmap's Read and Write and its clipboard members: declared with the bitmap, they run
// through the components (a temporary I/O or processing component on the bitmap), so they are
// defined on the components' floor.
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "io/io_params.h"

// ---- Reading and writing through a temporary I/O component ----

namespace {

// A component on Bitmap with the settings' DPI adjustment, the caller's parameters and the
// bitmap's progress event.
std::unique_ptr<TVevozAdIO> ReaderFor(TIEBitmap* Bitmap, TIOParams* IOParams) {
  // The readers need a format to allocate into.
  if (Bitmap->PixelFormat() == ieNull) Bitmap->SetPixelFormat(ie24RGB);
  auto io = TVevozAdIO::CreateFromBitmap(Bitmap);
  io->SetAutoAdjustDPI(GetGlobalSettings()->AutoAdjustDPI());
  if (IOParams) io->Params()->Assign(IOParams);
  io->OnProgress = Bitmap->OnProgress;
  return io;
}

std::unique_ptr<TVevozAdIO> WriterFor(TIEBitmap* Bitmap, TIOParams* IOParams) {
  auto io = TVevozAdIO::CreateFromBitmap(Bitmap);
  if (IOParams)
    io->Params()->Assign(IOParams);
  else
    io->Params()->UpdateBPSAndSPP(Bitmap->PixelFormat());
  io->OnProgress = Bitmap->OnProgress;
  return io;
}

// The image view that shows Bitmap (its owner) shows what was read, as after a load: a read leaves
// the view nothing to save. Any other owner is refreshed as after any change.
void ShowRead(TIEBitmap* Bitmap) {
  auto* view = dynamic_cast<TIEAttachedView*>(Bitmap->IE_Owner());
  if (!view || !view->LayeredView()) {
    Bitmap->UpdateOwner();
    return;
  }
  view->SetUpdateReason(ieurIO);
  view->Update();
  view->ImageChange(iechgRead);
}

// True when the component did not abort; the bitmap keeps the component's reason otherwise.
bool Outcome(const TVevozAdIO& IO, std::string& Reason) {
  const bool ok = !IO.Aborting();
  Reason = ok ? std::string() : IO.LastError().empty() ? std::string("The image could not be read or written")
                                                        : IO.LastError();
  return ok;
}

} // namespace

bool TIEBitmap::Read(const std::string& FileName, TIOParams* IOParams, bool bCheckUnknown) {
  bool ok = false;
  {
    auto io = ReaderFor(this, IOParams);
    io->SetWicFastLoading(fWicFastLoading);
    io->LoadFromFile(FileName, bCheckUnknown);
    ok = Outcome(*io, fLastIOError);
    fFilename = FileName;
    fFileType = io->Params()->FileType();
    if (IOParams && IOParams != io->Params()) IOParams->Assign(io->Params());
  }
  ShowRead(this);
  if (OnChanged) OnChanged(this);
  return ok;
}

bool TIEBitmap::Read(TStream* Stream, int32_t FileType, TIOParams* IOParams) {
  bool ok = false;
  {
    auto io = ReaderFor(this, IOParams);
    io->SetWicFastLoading(fWicFastLoading);
    if (fIsResource) io->Params()->SetIsResource(true);
    // iofDefault (or any negative type) asks for detection, like iofUnknown.
    io->LoadFromStream(Stream, FileType < 0 ? iofUnknown : FileType);
    ok = Outcome(*io, fLastIOError);
    if (IOParams && IOParams != io->Params()) IOParams->Assign(io->Params());
  }
  ShowRead(this);
  if (OnChanged) OnChanged(this);
  return ok;
}

bool TIEBitmap::Read(const void* Buffer, int64_t BufferSize, int32_t FileType, TIOParams* IOParams) {
  bool ok = false;
  {
    auto io = ReaderFor(this, IOParams);
    io->LoadFromBuffer(Buffer, BufferSize, FileType < 0 ? iofUnknown : FileType);
    ok = Outcome(*io, fLastIOError);
    if (IOParams && IOParams != io->Params()) IOParams->Assign(io->Params());
  }
  ShowRead(this);
  if (OnChanged) OnChanged(this);
  return ok;
}

bool TIEBitmap::Write(const std::string& FileName, int32_t FileType, TIOParams* IOParams) {
  auto io = WriterFor(this, IOParams);
  io->SaveToFile(FileName, FileType);
  const bool ok = Outcome(*io, fLastIOError);
  fFilename = io->Params()->FileName();
  fFileType = io->Params()->FileType();
  return ok;
}

bool TIEBitmap::Write(const std::string& FileName, TIOParams* IOParams) {
  return Write(FileName, iofDefault, IOParams);
}

bool TIEBitmap::Write(TStream* Stream, int32_t FileType, TIOParams* IOParams) {
  auto io = WriterFor(this, IOParams);
  io->SaveToStream(Stream, FileType);
  return Outcome(*io, fLastIOError);
}

bool TIEBitmap::CopyToClipboard(bool IncludeVevozAdFormat, bool IncludePNGFormat, int32_t DpiX, int32_t DpiY) {
  return IECopyBitmapToClipboard(this, true, IncludeVevozAdFormat, IncludePNGFormat, 0, 0, 0, 0, nullptr, 0, DpiX,
                                 DpiY);
}
bool TIEBitmap::PasteFromClipboard() {
  return TVevozAdProc::CreateFromBitmap(this)->PasteFromClipboard(iecpFullImage);
}
