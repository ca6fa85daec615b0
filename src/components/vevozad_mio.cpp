// TVevozAdMIO: state, attachment, the collection operations, the dispatch of the general load
// and save entry points by file-type id, parameters-only reading and the format tests.
#include "components/vevozad_mio.h"

#include <algorithm>
#include <memory>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "codecs/extra/wic.h"
#include "io/multi_bitmap.h"
#include "core/file_helpers.h"
#include "core/ie_streams.h"
#include "core/settings.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "io/zip_archive.h"
#include "components/frame_load_room.h"
#include "components/url_loading.h"
#include "io/print_preview_params.h"
#include "components/vevozad_io_internal.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

// ---- Life ----

TVevozAdMIO::TVevozAdMIO(TObject* /*Owner*/)
    : fAcquireParams(std::make_unique<TIEAcquireParams>()), fPrintPreviewParams(std::make_unique<TIOPrintPreviewParams>()),
      fOwnMBitmap(std::make_unique<TIEMultiBitmap>()), fPreviewFont(std::make_unique<TFont>()) {
  // fIEMBitmap never owns. It points to the component's own collection, to the attached view's, to
  // one given by the caller, or to nothing.
  fIEMBitmap = fOwnMBitmap.get();
}

// The constructor's own collection is replaced by MBitmap, which stays the caller's to free. A
// null MBitmap leaves the component without a collection.
std::unique_ptr<TVevozAdMIO> TVevozAdMIO::CreateFromIEMBitmap(TIECustomMultiBitmap* MBitmap) {
  auto mio = std::make_unique<TVevozAdMIO>();
  mio->SetAttachedIEMBitmap(MBitmap);
  return mio;
}

TVevozAdMIO::~TVevozAdMIO() {
  fgrec.reset(); // no page arrives once the component goes
  DetachMView();
}

// Drops the view and its listener. fIEMBitmap is cleared only when a view was attached, so a
// collection of the component's own or of the caller's survives the call.
void TVevozAdMIO::DetachMView() {
  if (fMView && fMViewBitmapChangeHandle) fMView->RemoveBitmapChangeEvent(fMViewBitmapChangeHandle);
  if (fMView) fIEMBitmap = nullptr; // the view's collection goes with the view
  fMView = nullptr;
  fMViewList = nullptr;
  fMViewBitmapChangeHandle = nullptr;
}

std::vector<int32_t> TVevozAdMIO::MViewSelection(bool Sorted) const {
  std::vector<int32_t> out;
  if (!fMViewList) return out;
  // Sorting acts on the view's own selection, so its order changes there as well, although this
  // method is const.
  if (Sorted) fMViewList->MViewSortSelection();
  for (int32_t i = 0; i < fMViewList->MViewMultiSelectedCount(); ++i) out.push_back(fMViewList->MViewMultiSelected(i));
  return out;
}

void TVevozAdMIO::SetIEMBitmap(TIECustomMultiBitmap* Value) {
  // Besides saving work, this return keeps the component's own collection alive when it is handed
  // back: the reset below would delete it. With a view attached, the same pointer still goes on,
  // to leave the view and keep using its collection directly.
  if (Value == fIEMBitmap && !fMView) return;
  DetachMView();
  fOwnMBitmap.reset();
  // Assigned last, since DetachMView may clear fIEMBitmap.
  fIEMBitmap = Value;
}

void TVevozAdMIO::SetAttachedIEMBitmap(TIECustomMultiBitmap* Value) {
  // Null while a view is attached keeps the view.
  if (!Value && fMView) return;
  SetIEMBitmap(Value);
}

void TVevozAdMIO::SetAttachedMView(TIEAttachedView* Value) {
  // Only a repeated view is skipped. Null passes on even when no view is attached, and then gives
  // the component a new, empty collection.
  if (Value == fMView && Value) return;
  TIEAttachedMView* list = Value ? Value->ThumbnailView() : nullptr;
  if (Value && (!list || !list->MViewIEMBitmap()))
    throw EIEException("AttachedMView: the view is not a thumbnail view");
  // Runs after the check above, so a refused view leaves the present attachment as it was.
  DetachMView();
  if (!Value) {
    // No view: a collection of the component's own.
    fOwnMBitmap = std::make_unique<TIEMultiBitmap>();
    fIEMBitmap = fOwnMBitmap.get();
    return;
  }
  // The images in the component's own collection are dropped here, not moved into the view.
  fOwnMBitmap.reset();
  fMView = Value;
  fMViewList = list;
  fIEMBitmap = list->MViewIEMBitmap();
  // The view tells its listeners when it goes; the component then has no collection.
  fMViewBitmapChangeHandle = Value->RegisterBitmapChangeEvent([this](TObject*, TIEChangeType Change) {
    if (Change != iectDestroying) return;
    fMViewBitmapChangeHandle = nullptr; // the view drops its listeners itself
    DetachMView();
  });
}

// ---- Properties ----

void TVevozAdMIO::SetPreviewFont(const TFont* Value) {
  // Copies the settings into the component's font, so the caller keeps its own object. Null is
  // ignored.
  if (Value && Value != fPreviewFont.get()) fPreviewFont->Assign(Value);
}

TIEDialogsMeasureUnit TVevozAdMIO::DialogsMeasureUnit() const { return GetGlobalSettings()->DialogMeasureUnit(); }

// The unit lives in the global settings, so a change here is seen by every component that reads
// it.
void TVevozAdMIO::SetDialogsMeasureUnit(TIEDialogsMeasureUnit Value) {
  GetGlobalSettings()->SetDialogMeasureUnit(Value);
}

std::string TVevozAdMIO::VevozAdVersion() const { return GetGlobalSettings()->VevozAdVersion().VersionStr; }

TIOMultiParams* TVevozAdMIO::ParamsList() const { return fIEMBitmap ? fIEMBitmap->ParamsList() : nullptr; }

int32_t TVevozAdMIO::ParamsCount() const {
  TIOMultiParams* l = ParamsList();
  return l ? l->Count() : 0;
}

TIOParams* TVevozAdMIO::GetParams(int32_t idx) const { return fIEMBitmap ? fIEMBitmap->GetParams(idx) : nullptr; }

void TVevozAdMIO::DuplicateCompressionInfo(bool IncludePDFInfo) {
  if (TIOMultiParams* l = ParamsList()) l->DuplicateCompressionInfo(IncludePDFInfo);
}

// ---- Collection operations ----

int32_t TVevozAdMIO::InsertPosition() const {
  if (fMViewList) {
    const int32_t sel = fMViewList->MViewSelectedImage();
    // New images go in front of the selected one: with entry 2 of 5 selected the position is 2.
    // With no selection they go to the end.
    if (sel >= 0) return std::min(sel, fIEMBitmap->Count());
  }
  return fIEMBitmap ? fIEMBitmap->Count() : 0;
}

// Like the operations below, this goes through the thumbnail view when there is one, so the view
// takes part in the change; otherwise it acts on the collection directly.
void TVevozAdMIO::InsertBlank(int32_t Idx) {
  if (fMViewList) return fMViewList->MViewInsertBlank(Idx);
  fIEMBitmap->InsertImage(Idx);
}

void TVevozAdMIO::DeleteImage(int32_t Idx) {
  if (fMViewList) return fMViewList->MViewDeleteImage(Idx);
  fIEMBitmap->DeleteImage(Idx);
}

void TVevozAdMIO::StoreImage(int32_t Idx, TIEBitmap* Bitmap) {
  if (fMViewList) return fMViewList->MViewStoreImage(Idx, Bitmap);
  fIEMBitmap->SetImage(Idx, Bitmap);
}

void TVevozAdMIO::CopyImageTo(int32_t Idx, TIEBitmap* Bitmap) {
  if (fMViewList) return fMViewList->MViewCopyImageTo(Idx, Bitmap);
  fIEMBitmap->CopyToIEBitmap(Idx, Bitmap);
}

// FullResolution matters only with a view. Pair the call with ReleaseImageBitmap for the same
// index.
TIEBitmap* TVevozAdMIO::GetImageBitmap(int32_t Idx, bool FullResolution) {
  if (fMViewList) return fMViewList->MViewGetBitmap(Idx, FullResolution);
  return fIEMBitmap->GetTIEBitmap(Idx);
}

void TVevozAdMIO::ReleaseImageBitmap(int32_t Idx) {
  if (fMViewList) return fMViewList->MViewReleaseBitmap(Idx);
  fIEMBitmap->ReleaseBitmap(Idx, false);
}

void TVevozAdMIO::FireImageLoaded(int32_t Idx) {
  if (fMViewList) return fMViewList->MViewFireImageLoaded(Idx);
  // With no view to pass it on, the collection's own event is called, if one is set.
  if (fIEMBitmap->OnImageLoaded) fIEMBitmap->OnImageLoaded(fIEMBitmap, Idx);
}

void TVevozAdMIO::LockPaint() {
  if (fMViewList) fMViewList->MViewLockPaint();
}

void TVevozAdMIO::UnlockPaint() {
  if (fMViewList) fMViewList->MViewUnlockPaint();
}

void TVevozAdMIO::Update() {
  if (!fMView) return;
  fMView->SetUpdateReason(ieurIO);
  fMView->Update();
  fMView->ImageChange(iechgRead);
}

// ---- Notifications ----

void TVevozAdMIO::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
  // Reset after both events, so their handlers can still see which task has ended.
  fProgressTask = ietUnknown;
}

// A resolution below 2 counts as missing. If both are missing the default pair is set; otherwise
// only the missing one is filled, so 300 by 0 becomes 300 by DefaultDpiY.
void TVevozAdMIO::FixDefaultDPI(TIOParams* Params) {
  TIEGlobalSettings* s = GetGlobalSettings();
  if (Params->DpiX() < 2 && Params->DpiY() < 2) {
    Params->SetDefaultDpi();
    return;
  }
  if (Params->DpiX() < 2) Params->SetDpiX(s->DefaultDpiX());
  if (Params->DpiY() < 2) Params->SetDpiY(s->DefaultDpiY());
}

// ---- General loading ----

namespace {

// "photos.zip/a.png": an item of an archive, when no file has that very name.
bool PointsIntoArchive(const std::string& FileName) {
  std::string archive, item;
  IESplitZipPath(FileName, archive, item);
  return !item.empty() && !IEFileExists(FileName) && IEFileExists(archive);
}

} // namespace

// Tries the extension's format first and a detected one second. An address goes to LoadFromURL,
// and a path into an archive is loaded as iofZIP.
bool TVevozAdMIO::LoadFromFile(const std::string& FileName, bool bCheckUnknown) {
  return fLastError.Recorded([&] {
    // Assumes failure until a loader clears the flag, so the early return for an empty name leaves
    // it set.
    fAborting = true;
    if (FileName.empty()) {
      fLastError.Note("No file name");
      return false;
    }
    if (IEGetURLType(FileName) != 0) return LoadFromURL(FileName);
    bool result = false;
    const int32_t f = PointsIntoArchive(FileName) ? iofZIP : ExtensionToFileType(FileName, true, false);
    if (f != iofUnknown) result = LoadFromFile(FileName, f);
    if (bCheckUnknown && !result) {
      const int32_t g = FindFileFormat(FileName, 2);
      // The second try runs only for a different format, as the same loader would just fail again.
      // A TIFF named .gif can get here: f is iofGIF, g is iofTIFF.
      if (g != iofUnknown && g != f) result = LoadFromFile(FileName, g);
    }
    // When the extension was known, the loader has given its own reason, and this general one
    // would hide it.
    if (f == iofUnknown && !result)
      fLastError.Note(bCheckUnknown ? IEUnknownFormatReason(FileName)
                                    : "The extension of \"" + FileName + "\" names no known format");
    return result;
  });
}

bool TVevozAdMIO::LoadFromFile(const std::string& FileName, int32_t FileFormat) {
  return fLastError.Recorded([&] { return LoadFromFileFound(FileName, FileFormat); });
}

// Settles the format, then passes the file to the loader for it. Formats without a loader of their
// own go to LoadCollectionFrames. Where no loader gets to run, DoFinishWork is called here so that
// the finish events still come.
bool TVevozAdMIO::LoadFromFileFound(const std::string& FileName, int32_t FileFormat) {
  if (FileName.empty()) {
    Fail("No file name");
    DoFinishWork();
    return false;
  }
  if (IEGetURLType(FileName) != 0) return LoadFromURL(FileName);
  if (FileFormat == iofUnknown) FileFormat = PointsIntoArchive(FileName) ? iofZIP : FindFileFormat(FileName, 0);
  if (FileFormat == iofUnknown) {
    Fail(IEUnknownFormatReason(FileName));
    DoFinishWork();
    return false;
  }
  switch (FileFormat) {
  case iofTIFF:
    return LoadFromFileTIFF(FileName);
  case iofGIF:
    return LoadFromFileGIF(FileName);
  case iofICO:
    return LoadFromFileICO(FileName);
  case iofCUR:
    return LoadFromFileCUR(FileName);
  case iofAVI:
    return LoadFromFileAVI(FileName);
  case iofDCX:
    return LoadFromFileDCX(FileName);
  case iofDICOM:
    return LoadFromFileDICOM(FileName);
  case iofPDF:
  case iofMagickPDF:
  case iofPDFPlugIn:
    return LoadFromFilePDF(FileName, -1, -1, std::string());
  case iofZIP:
    return LoadFromFileZIP(FileName, std::string());
  default:
    return LoadCollectionFrames(nullptr, FileName, FileFormat);
  }
}

bool TVevozAdMIO::LoadFromFileAuto(const std::string& FileName) {
  int32_t f = FindFileFormat(FileName, 2);
  if (f == iofUnknown && IEFileExtInList(FileName, "*.MPEG;*.MPG;*.MP4")) return LoadFromFile(FileName, iofMPEG);
  if (f == iofUnknown && IEFileExtInList(FileName, "*.WMV")) f = iofWMV;
  // f may still be iofUnknown here; LoadFromFile then looks once more and reports the reason if it
  // finds nothing.
  return LoadFromFile(FileName, f);
}

bool TVevozAdMIO::LoadFromStream(TStream* Stream, int32_t FileFormat) {
  return fLastError.Recorded([&] { return LoadFromStreamFound(Stream, FileFormat); });
}

bool TVevozAdMIO::LoadFromStreamFound(TStream* Stream, int32_t FileFormat) {
  // An id given by the caller is taken as it is; the content is looked at only for iofUnknown.
  if (FileFormat == iofUnknown) FileFormat = FindFileFormatFromContent(Stream);
  switch (FileFormat) {
  case iofUnknown:
    Fail("The format of the stream is unknown");
    return false;
  case iofTIFF:
    return LoadFromStreamTIFF(Stream);
  case iofGIF:
    return LoadFromStreamGIF(Stream);
  case iofICO:
    return LoadFromStreamICO(Stream);
  case iofCUR:
    return LoadFromStreamCUR(Stream);
  case iofDCX:
    return LoadFromStreamDCX(Stream);
  case iofDICOM:
    return LoadFromStreamDICOM(Stream);
  case iofPDF:
  case iofMagickPDF:
  case iofPDFPlugIn:
    return LoadFromStreamPDF(Stream, -1, -1, std::string());
  case iofZIP:
    return LoadFromStreamZIP(Stream, std::string());
  default:
    return LoadCollectionFrames(Stream, std::string(), FileFormat);
  }
}

// Adds one entry for each frame and loads into it, deleting the entry again if its load fails. It
// stops at the first failure and keeps the frames before it: with 4 frames and a failure at i = 2,
// two new entries stay and the result is false.
bool TVevozAdMIO::LoadCollectionFrames(TStream* Stream, const std::string& FileName, int32_t FileFormat) {
  fAborting = false;
  if (!HasContainer()) {
    Fail("There is no image collection to load into");
    return false;
  }
  // Only the formats of the system codec bridge are asked for a frame count; any other format is
  // loaded as one frame.
  int32_t n = 1;
  if (FileFormat == iofHDP || FileFormat == iofDDS || FileFormat == iofHEIF || FileFormat == iofWEBP ||
      FileFormat == iofWIC) {
    if (Stream) {
      const int64_t at = Stream->Position();
      n = GetWICImageCount(Stream, iofUnknown);
      // Counting reads from the stream, and the start taken below must be the image's first byte.
      Stream->SetPosition(at);
    } else {
      n = GetWICFileImageCount(FileName, iofUnknown);
    }
  }
  if (n < 1) {
    Fail("\"" + FileName + "\" holds no image");
    return false;
  }
  const int64_t start = Stream ? Stream->Position() : 0;
  // The frames follow one another from the insert position (a view selects each new entry, so
  // asking for the position again would put every frame before the previous one).
  const int32_t first = InsertPosition();
  // The frames stored stay within the room every multi-frame load has.
  TIEFrameLoadRoom room(FileName.empty() ? "File type " + std::to_string(FileFormat) : FileName, fIEMBitmap);
  bool ok = false;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t Idx = first + i;
    InsertBlank(Idx);
    ok = false;
    try {
      if (Stream) {
        // Each frame is found by its number i from the image's start, so the stream goes back
        // there every time.
        Stream->SetPosition(start);
        ok = fMViewList ? fMViewList->MViewSetImageFromStream(Idx, Stream, i, FileFormat)
                        : fIEMBitmap->SetImage(Idx, Stream, i, FileFormat);
      } else {
        ok = fMViewList ? fMViewList->MViewSetImageFromFile(Idx, FileName, i, FileFormat)
                        : fIEMBitmap->IE_SetImageFromStreamOrFile(Idx, nullptr, FileName, i, FileFormat);
      }
      // Filling an entry from a file is not an edit, so the collection is not left marked as
      // modified.
      fIEMBitmap->SetModified(false);
    } catch (...) {
      fAborting = true;
      // The blank entry made for this frame must not stay behind when its load throws.
      DeleteImage(Idx);
      DoFinishWork();
      throw;
    }
    fAborting = !ok;
    if (fAborting) {
      fLastError.Note(fIEMBitmap->LastLoadError());
      DeleteImage(Idx);
    } else if (n > 1) {
      // Counted as the store holds it (an entry a view loads on demand holds no picture yet).
      TIEImageInfo* info = fIEMBitmap->GetImageInfo(Idx);
      TIEVirtualImageList* store = fIEMBitmap->ImageList();
      // A virtual collection is left out of the count, as is an entry without a stored picture.
      if (info && info->image && store && !fIEMBitmap->IsVirtual()) {
        const int32_t w = store->GetImageWidth(info->image), h = store->GetImageHeight(info->image);
        const std::string refused =
            room.Take(i, w, h, StoredFrameBytes(w, h, store->GetImagePixelFormat(info->image)));
        // Take gives an empty text when the frame fits, otherwise the reason. A frame that does
        // not fit was loaded already, so it is taken out again.
        if (!refused.empty()) {
          Fail(refused);
          DeleteImage(Idx);
          ok = false;
        }
      }
    }
    // Inside the loop, so a file of several frames raises OnFinishWork once for each frame tried.
    DoFinishWork();
    if (!ok) break;
  }
  return ok;
}

bool TVevozAdMIO::LoadFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize < 1) {
    // No Recorded scope is open here, so an older reason has to be cleared by hand.
    fLastError.Clear();
    Fail("No data to read");
    return false;
  }
  // The cast is needed because the stream takes a non-const pointer; loading only reads from it.
  TIEMemStream s(const_cast<void*>(Buffer), BufferSize);
  return LoadFromStream(&s, Format);
}

bool TVevozAdMIO::LoadFromURL(const std::string& URL) {
  fAborting = false;
  SetProgressTask(ietLoading);
  TMemoryStream data;
  std::string why;
  // The lambda lets the download see fAborting, so an OnProgress handler that sets it can end the
  // transfer.
  if (!IEDownloadForLoading(URL, data, OnProgress, this, [this] { return fAborting; }, why)) {
    Fail(why);
    DoFinishWork();
    return false;
  }
  const int32_t f = IEDownloadedFormat(&data, URL);
  if (f == iofUnknown) {
    Fail("The format of \"" + URL + "\" is unknown");
    DoFinishWork();
    return false;
  }
  switch (f) {
  case iofTIFF:
  case iofGIF:
  case iofICO:
  case iofCUR:
  case iofDCX:
  case iofDICOM: {
    // These loaders read from memory and get no name, so the address is kept here while they run.
    fLoadingFileName = URL;
    const bool ok = LoadFromStream(&data, f);
    fLoadingFileName.clear();
    return ok;
  }
  default: {
    // The other formats are read from a file of their own, named after the format found: what the
    // server's content type suggests may be no extension at all ("html; charset=utf-8").
    const std::string ext = IEGetFirstExtension(IEFindFileFormatInfo(f));
    auto temp = TIETemporaryFileStream::CreateUnique("", "", ext.empty() ? std::string() : "." + ext);
    temp->WriteBuffer(data.Memory(), data.Size());
    // The bytes are in the temporary file now, so the memory copy is freed before the images take
    // theirs.
    data.Clear();
    // temp is destroyed only after this call has returned, so the file is there for the whole
    // load.
    return LoadFromFile(temp->FileName(), true);
  }
  }
}

// Takes several names separated by '|'. With LoadWhenViewed and a view, an entry gets only its
// file name; AutoDetect comes first and loads at once.
void TVevozAdMIO::LoadFromFiles(const std::string& FileName, bool AutoDetect, bool LoadWhenViewed) {
  SetProgressTask(ietLoading);
  LockPaint();
  std::vector<std::string> names;
  size_t from = 0;
  while (from <= FileName.size()) {
    const size_t bar = FileName.find('|', from);
    const std::string name = Trim(FileName.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) {
      if (!name.empty()) names.push_back(name);
      break;
    }
    // Blanks around a name are cut, and an empty tail is dropped: "a.tif| b.png|" gives two names.
    // An empty part between two bars stays in the list as an empty name.
    names.push_back(name);
    from = bar + 1;
  }
  const int32_t n = int32_t(names.size());
  for (int32_t k = 0; k < n; ++k) {
    const std::string& name = names[size_t(k)];
    // Taken before the load, which may move the selection. It marks where the file's first frame
    // goes, and that entry alone gets the caption below.
    int32_t Idx = InsertPosition();
    if (AutoDetect) {
      LoadFromFileAuto(name);
    } else if (LoadWhenViewed && fMViewList) {
      // The view loads the entry when it is shown.
      Idx = fIEMBitmap->Count();
      InsertBlank(Idx);
      fMViewList->MViewSetImageFileName(Idx, name + "::0");
    } else {
      // Without a view there is nothing to show later: every name is loaded now.
      LoadFromFile(name, false);
    }
    // A failed load at the end adds nothing, and Idx then equals the count.
    if (fMViewList && Idx < fIEMBitmap->Count()) fMViewList->MViewSetImageBottomText(Idx, ExtractFileName(name));
    // Four files report 0, 25, 50 and 75; the 100 comes from DoFinishWork.
    if (OnProgress) OnProgress(this, int32_t(int64_t(k) * 100 / n));
  }
  UnlockPaint();
  DoFinishWork();
}

// ---- Parameters only ----

bool TVevozAdMIO::ReadParams(const std::string& FileName, TStream* Stream, int32_t Format) {
  fAborting = false;
  fLastError.Clear();
  TIOMultiParams* list = ParamsList();
  if (!list) {
    Fail("There is no parameter list to read into");
    return false;
  }
  // A separate component reads the pages' parameters, so the images in this collection are not
  // touched.
  auto io = std::make_unique<TVevozAdIO>();
  // Starts at 1 so that the first page is read; that page then tells how many there are.
  int32_t count = 1;
  for (int32_t i = 0; i < count; ++i) {
    io->Params()->SetImageIndex(i);
    bool ok;
    if (Stream) {
      // Every page is read from the very start of the stream, not from where the caller left it.
      Stream->SetPosition(0);
      ok = io->ParamsFromStream(Stream, Format);
    } else {
      ok = io->ParamsFromFile(FileName, Format);
    }
    if (!ok) {
      Fail(io->LastError());
      // A failure at a later page leaves the list already resized, with the pages before it filled
      // in.
      return false;
    }
    if (i == 0) {
      // A reader that reports no count still gave one page.
      count = std::max(io->Params()->ImageCount(), 1);
      list->Allocate(count);
    }
    // Assign copies the values, which is needed because io is used again for the next page.
    list->GetParams(i)->Assign(io->Params());
  }
  fAborting = false;
  DoFinishWork();
  return true;
}

bool TVevozAdMIO::ParamsFromFile(const std::string& FileName, int32_t Format) {
  return ReadParams(FileName, nullptr, Format);
}

bool TVevozAdMIO::ParamsFromFile(const std::string& FileName, bool bUseExtension) {
  // Without the extension the id stays iofUnknown, and the format is left to the component that
  // ReadParams creates.
  return ReadParams(FileName, nullptr, bUseExtension ? ExtensionToFileType(FileName, true, false) : iofUnknown);
}

bool TVevozAdMIO::ParamsFromStream(TStream* Stream, int32_t Format) { return ReadParams(std::string(), Stream, Format); }

bool TVevozAdMIO::ParamsFromBuffer(const void* Buffer, int64_t BufferSize, int32_t Format) {
  if (!Buffer || BufferSize < 1) {
    // ReadParams, which otherwise clears the last reason, is not reached on this path.
    fLastError.Clear();
    Fail("No data to read");
    return false;
  }
  TIEMemStream s(const_cast<void*>(Buffer), BufferSize);
  return ReadParams(std::string(), &s, Format);
}
