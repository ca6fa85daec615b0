// The thumbnail view's synchronous load: one entry loaded on the calling thread, frame references,
// the icon shown when nothing can be loaded, and the image setters that load from a file.
#include <algorithm>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_icon_cache.h"
#include "browser/mview_icons.h"
#include "browser/mview_loader.h"
#include "components/shell_images.h"
#include "components/vevozad_io.h"
#include "components/vevozad_mio.h"
#include "core/file_helpers.h"
#include "core/geometry.h"
#include "core/url_download.h"
#include "io/detect.h"
#include "io/file_formats.h"
#include "io/io_params.h"
#include "io/multi_bitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// The resource an address names, read whole into memory (through the proxy of the global
// settings); null when it could not be fetched.
std::unique_ptr<TMemoryStream> DownloadURL(const std::string& URL, TObject* Sender) {
  auto data = std::make_unique<TMemoryStream>();
  std::string extension, error;
  if (!IEDownloadURLWithSettings(URL, data.get(), nullptr, Sender, nullptr, extension, error)) return nullptr;
  // The download's writing moved the position on; the load that follows reads from the current
  // position, so it is put back to the first byte.
  data->SetPosition(0);
  return data;
}

constexpr int32_t kFormatGIF = 2, kFormatAVI = 15, kFormatWMV = 22, kFormatMPEG = 23;
constexpr const char* kJpegExtensions = "*.JPEG;*.JPG;*.JPE;*.JIF;*.JFIF";

// Detaches the loader's bitmap however the load ends.
struct TAttach {
  // Not owned. The loader and the bitmap both have to outlive this object, so callers declare the
  // bitmap first: locals go in reverse order, and the loader lets go of it before it is destroyed.
  TVevozAdIO* L;
  TAttach(TVevozAdIO* io, TIEBitmap* b) : L(io) { L->SetAttachedIEBitmap(b); }
  ~TAttach() { L->SetAttachedIEBitmap(nullptr); }
};

// Runs Load; a failure of the file becomes an aborted load, a capability missing on this system
// (EIENotAvailable) still raises.
template <typename F> void RunLoad(TVevozAdIO* L, F&& Load) {
  try {
    Load();
  } catch (const EIENotAvailable&) {
    // This handler has to stand before the general one, which would otherwise turn the missing
    // capability into an ordinary aborted load.
    throw;
  } catch (const std::exception&) {
    // A raise skips whatever Load was about to assign, so a caller's result variable keeps its
    // earlier value. Callers therefore test Aborting() afterwards rather than rely on that
    // variable.
    L->SetAborting(true);
  }
}

}  // namespace

bool TIECustomMView::WantsThumbnail(bool FullResolution) const {
  return !FullResolution && (fStoreType == ietThumb || fStoreType == ietFastThumb);
}

// Readies a loader for one entry; a null L stands for the view's shared one. The entry must exist,
// as its info is used unchecked. The flag of an earlier abort is cleared because loaders are
// reused and the callers read that flag as the outcome of this load.
TVevozAdIO* TIECustomMView::ReadyLoader(int32_t idx, int32_t SourceImageIndex, bool FullResolution, TVevozAdIO* L) {
  if (!L) L = ViewIO();
  L->SetBackground(Info(idx)->Background);
  L->SetAborting(false);
  // Set before PrepareLoadParams, which ends in OnCreateParams, so that a handler sees the index
  // and can still change it.
  L->Params()->SetImageIndex(SourceImageIndex);
  PrepareLoadParams(idx, L->Params(), FullResolution, false);
  return L;
}

// Used for loads on the calling thread and, through TIEMLoader::MakeBase, for the background jobs,
// so a change here reaches both. A load that is not reduced keeps the values set first: no target
// size, no embedded thumbnail, metadata read.
void TIECustomMView::FillLoadParamsSettings(TIEMLoadSettings& s, bool FullResolution, bool AllowThumbnails) {
  s.Reduced = WantsThumbnail(FullResolution);
  s.LoadW = s.LoadH = 0;
  s.AllowThumbnails = false;
  s.GetMetaData = true;
  if (s.Reduced) {
    // Readers that decode at a smaller scale are told the image area, widened by the clipping
    // (the clipped part is cut off the larger picture) and doubled for the fast store.
    const TPoint area = ThumbSizeInfo(itsImage, false);
    // With an area of 100 x 80 and a clipping of 10, the thumbnail store asks for 110 x 88 and the
    // fast store for 220 x 176.
    const int32_t f = fStoreType == ietFastThumb ? 2 : 1;
    s.LoadW = MulDiv(area.X, fLook.ThumbnailClipping + 100, 100) * f;
    s.LoadH = MulDiv(area.Y, fLook.ThumbnailClipping + 100, 100) * f;
    s.AllowThumbnails = AllowThumbnails || fLoader->EXIFThumbnails;
    // Reduced means one of the two thumbnail stores, so the last term leaves the metadata out only
    // for the fast one, and there only when no option needs it.
    s.GetMetaData = fIOOptionsEx.Contains(ieixWantParams) || fLoader->EXIFThumbnails || fLoader->AdjustOrientation ||
                    fStoreType == ietThumb;
  }
  s.AdjustOrientation = fLoader->AdjustOrientation;
}

// The order matters: the view's settings, then the file name, then the event, so that a handler
// has the last word. Null Params does nothing.
void TIECustomMView::PrepareLoadParams(int32_t idx, TIOParams* Params, bool FullResolution, bool AllowThumbnails) {
  if (!Params) return;
  TIEMLoadSettings s;
  FillLoadParamsSettings(s, FullResolution, AllowThumbnails);
  IEApplyLoadSettings(s, Params);
  if (const TIEImageInfo* info = Info(idx)) Params->SetFileName(info->Filename);
  if (OnCreateParams) OnCreateParams(this, idx, Params);
}

// Loads the frame of the file named in the loader's parameters, so the path without its frame part
// must be there beforehand. The name decides the format first and FindFileFormat is asked only
// when that fails; a format still unknown is tried as a video. Failures show in Aborting(), with
// Delay left at 0 for a video.
void TIECustomMView::LoadFrameOnDemand(TVevozAdIO* L, int32_t Frame, double& Delay) {
  const std::string name = L->Params()->FileName();
  int32_t format = IEFileTypeOfFileName(name);
  if (format == iofUnknown) format = FindFileFormat(name);
  Delay = 0;
  if (format == iofUnknown || format == kFormatAVI || format == kFormatWMV || format == kFormatMPEG) {
    // A video stays open in its loader for the next frame asked for.
    if (!L->IsOpenMediaFile() && L->OpenMediaFile(name) <= 0) {
      L->SetAborting(true);
      return;
    }
    if (!L->LoadFromMediaFile(Frame)) {
      L->SetAborting(true);
      return;
    }
    Delay = L->Params()->MEDIAFILE_FrameDelayTime();
    return;
  }
  L->Params()->SetImageIndex(Frame);
  L->LoadFromFileAuto(name);
  // GIF files count delays in hundredths of a second: 5 becomes 50 milliseconds.
  if (format == kFormatGIF) Delay = L->Params()->GIF_DelayTime() * 10.0;
}

// The list owns the loaders, so pointers obtained from GetOnDemandLoader are invalid after this.
void TIECustomMView::FreeOnDemandLoaders() { fMultiOnDemands.clear(); }

TVevozAdIO* TIECustomMView::GetOnDemandLoader(const std::string& FileName) {
  for (const auto& L : fMultiOnDemands)
    if (L->Params()->FileName() == FileName) return L.get();
  // Held by pointer, so that loaders handed out earlier stay where they are when the list grows.
  fMultiOnDemands.push_back(std::make_unique<TVevozAdIO>());
  TVevozAdIO* L = fMultiOnDemands.back().get();
  // The name is the key of the search above; without it the next frame of this file would get
  // another loader.
  L->Params()->SetFileName(FileName);
  return L;
}

// Icon belongs to the caller and is kept between calls; it is created here at first use. The two
// names the view can draw itself never fail for want of a resource, while any other name raises.
void TIECustomMView::LoadResourceIcon(std::unique_ptr<TIEBitmap>& Icon, const std::string& ResName, int32_t W,
                                      int32_t H) {
  if (!Icon) Icon = std::make_unique<TIEBitmap>();
  if (Icon->Width() == W || Icon->Height() == H) return;
  if (ResName == "IMVRES_1000" && IsLayerList() && W > 0 && H > 0) {
    // A blank page two thirds of the box: 90 x 60 gives 60 x 40, white inside a gray edge.
    const int32_t w = W * 2 / 3, h = H * 2 / 3;
    Icon->Allocate(w, h, ie24RGB);
    Icon->Fill(TRGBA{192, 192, 192, 255});
    Icon->FillRect(1, 1, w - 2, h - 2, 0xFFFFFF);
    return;
  }
  const bool own = ResName == "IMVRES_1000" || ResName == "IMVRES_1001";
  bool read = false;
  try {
    read = Icon->LoadFromResource(ResName, iofPNG) && Icon->Width() > 0 && Icon->Height() > 0;
  } catch (const EIEException&) {
    if (!own) throw;
  }
  if (!read && own) {
    // A resource file of that name replaces the drawn artwork; without one the view draws its own.
    IEDrawDocumentIcon(Icon.get(), W, H, ResName == "IMVRES_1001");
    return;
  }
  if (!read) throw EIEException("Resource not found (" + ResName + ")");
  int32_t w = 0, h = 0;
  IEFitSizeInBox(Icon->Width(), Icon->Height(), W, H, w, h);
  // Unlike thumbnails shown with no filter, an icon is always resampled with one.
  const TResampleFilter filter = fLook.ThumbnailDisplayFilter == rfNone ? rfFastLinear : fLook.ThumbnailDisplayFilter;
  if (w > 0 && h > 0) Icon->Resample(w, h, filter);
}

TIECachedIconList* TIECustomMView::IconCache() {
  if (!fIconCache) fIconCache = std::make_unique<TIECachedIconList>(this, 50);
  // Set at each call, not just at creation, since the store type can change during the view's
  // life.
  fIconCache->SetEnabled(fStoreType == ietFastThumb);
  return fIconCache.get();
}

// Tries the icon cache, then the stock or file icons. False means no icon was obtained, and the
// caller goes on to its own ones.
bool TIECustomMView::GetShellIcon(TIEBitmap* Bitmap, int32_t Index, const std::string& F, TIESourceType SourceType) {
  const bool folder = SourceType == iestFolderIcon || SourceType == iestDeviceIcon;
  const bool zip = IEIsZipPath(F, true), device = IEIsDevicePath(F);
  if (IconCache()->RetrieveFromCache(citIconOnly, F, folder, Bitmap, true)) return true;
  bool got = false;
  if (device || fLook.IconSize == ieicStretchHD || fLook.IconSize == ieicStretchAll) {
    if (SourceType == iestDeviceIcon) got = IEGetStockIconBitmap(SIID_DEVICE, Bitmap);
    else if ((zip || device) && SourceType == iestFolderIcon) got = IEGetStockIconBitmap(SIID_FOLDER, Bitmap);
    else if (zip || device) got = IEGetStockIconBitmap(SIID_DOCNOASSOC, Bitmap);
    else got = IEGetFileIconBitmap(F, Bitmap, SHIL_JUMBO);
  } else {
    got = IEFileIconToBitmap(F, Bitmap);
    // The larger size doubles the pixels without smoothing: 32 x 32 becomes 64 x 64.
    if (got && fLook.IconSize != ieicStandardSize && Bitmap->Width() > 0)
      Bitmap->Resample(Bitmap->Width() * 2, Bitmap->Height() * 2, rfNone);
  }
  if (!got) return false;
  // The event comes before the saving, so the cache keeps the icon as the handler left it; a later
  // hit returns above without raising the event again.
  if (OnImageOut) OnImageOut(this, Index, Bitmap);
  if (!zip && !device && SourceType != iestDeviceIcon) IconCache()->SaveToCache(Bitmap, citIconOnly, F, folder);
  return true;
}

// SourceType works both ways: on entry it tells folders and devices from files, on return it says
// what the bitmap holds. Folders and devices keep theirs; others become a custom image when the
// handler took over, a file icon otherwise. The choices run in order: event, drives folder,
// desktop icon, question mark, the view's own icon.
void TIECustomMView::GetItemIcon(TIEBitmap* Bitmap, int32_t Index, TIESourceType& SourceType) {
  const TPoint area = ThumbSizeInfo(itsImage, true);
  const std::string f = GetImageFileName(Index);
  const bool folder = SourceType == iestFolderIcon || SourceType == iestDeviceIcon;
  if (!folder && OnWrongImage && !fThumbnailOptionsEx.Contains(ietxOnlyShowIcons)) {
    // Sized before the event, so that a handler has a picture of the cell's image area to draw on.
    Bitmap->Allocate(area.X, area.Y, ie24RGB);
    bool handled = false;
    OnWrongImage(this, Bitmap, Index, handled);
    if (handled) {
      SourceType = iestCustomImage;
      return;
    }
  }
  if (!folder) SourceType = iestFileIcon;
  if (SameText(f, "IEF_DRIVES_FOLDER")) {
    std::string name;
    IEGetThisPCNameAndIcon(Bitmap, name);
    if (Bitmap->Width() > 0) {
      IconCache()->SaveToCache(Bitmap, citIconOnly, f, false);
      return;
    }
  }
  const bool zip = IEIsZipPath(f, true);
  const bool shell = zip || folder || fThumbnailOptionsEx.Contains(ietxShowIconForUnknownFormat);
  // The desktop's icon when it has one; the view's own icons otherwise.
  if (shell && (zip || IEIsDevicePath(f) || IEFileExists(f) || IEDirectoryExists(f)) &&
      GetShellIcon(Bitmap, Index, f, SourceType))
    return;
  if (!fThumbnailOptionsEx.Contains(ietxEnableInternalIcons)) {
    IEDrawQuestionMark(Bitmap, area.X, area.Y);
    return;
  }
  const bool known = !fThumbnailOptionsEx.Contains(ietxShowIconForUnknownFormat) && IEFileExists(f);
  // A reference to the member, so that the icon LoadResourceIcon makes is still there for the next
  // entry.
  auto& icon = known ? fDefaultFileIcon : fMissingFileIcon;
  LoadResourceIcon(icon, known ? "IMVRES_1000" : "IMVRES_1001", area.X, area.Y);
  Bitmap->AssignEx(icon.get(), false);
}

// The result does not tell success: it says whether the loader's parameters belong to the entry
// and may be stored. Failure goes through Aborting(), which is why several branches set the flag
// and still return true.
bool TIECustomMView::LoadFileInto(TVevozAdIO* L, int32_t idx, const std::string& F, bool FullResolution,
                                  bool ParamsOnly) {
  TIEImageInfo* info = Info(idx);
  if (ParamsOnly) return L->ParamsFromFile(F, true);
  if (F.find("::") != std::string::npos) {
    std::string path;
    int32_t frame = 0;
    IEParseFilenameAndIndex(F, path, frame);
    // PrepareLoadParams put the entry's whole name there, frame included. The bare path goes back
    // because LoadFrameOnDemand reads it from the parameters and GetOnDemandLoader finds the
    // loader by it.
    L->Params()->SetFileName(path);
    if (fMIO && fMIO->Aborting()) {
      L->SetAborting(true);
      return true;
    }
    double delay = 0;
    LoadFrameOnDemand(L, frame, delay);
    info->DTime = delay;
    return true;
  }
  // RunLoad lets this exception through, so it reaches the caller instead of ending as an icon.
  if (IEIsDevicePath(F)) throw EIENotAvailable("Portable devices are not available on this system");
  if (info->SourceType == iestFolderIcon || info->SourceType == iestDeviceIcon) {
    // Nothing to read: the flag makes ObtainImageNow fetch the folder's icon.
    L->SetAborting(true);
    return true;
  }
  // With ExplorerThumbnails on, ObtainImageNow has asked the desktop already; this is for the file
  // types that are to use it even with the option off.
  if (!fLoader->ExplorerThumbnails && WantsThumbnail(FullResolution) && IEUseExplorerThumbnail(F)) {
    const TPoint area = ThumbSizeInfo(itsImage, false);
    L->SetAborting(!IEGetShellThumbnail(F, L->IEBitmap(), area.X, area.Y));
    return false;
  }
  // JPEG thumbnails are reduced by the reader itself.
  L->SetWicFastLoading(fLoader->WicFastLoading && !fLoader->EXIFThumbnails && !fLoader->ExplorerThumbnails &&
                       (FullResolution || fStoreType == ietNormal || !IEFileExtInList(F, kJpegExtensions)));
  if (fIOOptionsEx.Contains(ieixLoadOnlyByFileExt))
    L->LoadFromFile(F, false);
  else
    L->LoadFromFileAuto(F);
  // Both sides have to be 1 or less: a 1 x 1 picture counts as a failed load, a 1 x 5 one does
  // not.
  if (!L->Aborting() && L->IEBitmap()->Width() <= 1 && L->IEBitmap()->Height() <= 1) L->SetAborting(true);
  return true;
}

// Loads the entry before returning. False means there is no such entry, the list is virtual or the
// load failed; after a failed file load an icon is stored all the same. An entry without a file
// name returns true with nothing stored.
bool TIECustomMView::ObtainImageNow(int32_t idx, bool FullResolution, bool ParamsOnly) {
  if (IsVirtualList()) return false;
  // Comes first, so that a background job for the same entry cannot later replace the picture
  // loaded here.
  CancelRequest(idx);
  TIEImageInfo* info = Info(idx);
  if (!info) return false;
  // An entry known by its ID comes from the image list or the events; without any of them it is
  // loaded from its file name like the others.
  if (info->ID > -1 && (fIEMBitmap->IE_InternalLoadImageByID_Assigned() || OnImageIDRequest || OnImageIDRequestEx))
    return ObtainImageByID(idx, info, FullResolution);
  std::string f = info->Filename;
  if (f.empty()) return true;
  TIESourceType source = info->SourceType;
  // A frame of a file has a loader of that file's own, which keeps a video open between frames.
  std::string framePath;
  int32_t frameIndex = 0;
  if (f.find("::") != std::string::npos) IEParseFilenameAndIndex(f, framePath, frameIndex);
  TVevozAdIO* L =
      ReadyLoader(idx, 0, FullResolution, framePath.empty() ? nullptr : GetOnDemandLoader(framePath));
  // The load's progress goes to OnIOProgress, and its end to OnFinishWork when that is set.
  struct TEvents {
    TVevozAdIO* L;
    // Runs on a raise too. The loader is used again for other loads, which must not report to
    // these handlers.
    ~TEvents() {
      L->OnProgress = nullptr;
      L->OnFinishWork = nullptr;
    }
  } events{L};
  L->OnProgress = OnIOProgress;
  if (OnIOProgress) L->OnFinishWork = OnFinishWork;
  if (fMIO) L->SetAutoAdjustDPI(fMIO->AutoAdjustDPI());
  if (OnGetLoadFilename) {
    OnGetLoadFilename(this, idx, f);
    // The handler may have changed the list, so the entry is looked up again. The name it gives
    // serves this load only; the entry's Filename stays.
    info = Info(idx);
    if (!info) return false;
  }
  // An entry named by an address is read from what the address serves.
  const bool isURL = IEGetURLType(f) != 0;
  TIEBitmap b;
  TAttach attach(L, &b);
  bool loaded = true;
  const bool onlyIcons = fThumbnailOptionsEx.Contains(ietxOnlyShowIcons);
  const TPoint area = ThumbSizeInfo(itsImage, false);
  if (!ParamsOnly && fLoader->ExplorerThumbnails && WantsThumbnail(FullResolution) && !onlyIcons &&
      source != iestFolderIcon && source != iestDeviceIcon && IEGetShellThumbnail(f, &b, area.X, area.Y)) {
    // The desktop's thumbnail; the file is read for its parameters at most.
    loaded = false;
    if (fIOOptionsEx.Contains(ieixWantParams)) RunLoad(L, [&] { loaded = L->ParamsFromFile(f, true); });
    // Failing to read the parameters must not cost the thumbnail: a flag left set would replace it
    // with an icon below.
    L->SetAborting(false);
  } else if (!ParamsOnly && onlyIcons) {
    // Icons only: the file is read for its parameters at most.
    GetItemIcon(&b, idx, source);
    loaded = false;
    if (fIOOptionsEx.Contains(ieixWantParams)) RunLoad(L, [&] { loaded = L->ParamsFromFile(f, true); });
    L->SetAborting(false);
  } else if (isURL) {
    RunLoad(L, [&] { loaded = L->LoadFromURL(f); });
  } else {
    RunLoad(L, [&] { loaded = LoadFileInto(L, idx, f, FullResolution, ParamsOnly); });
  }
  bool result = true;
  if (L->Aborting()) {
    GetItemIcon(&b, idx, source);
    loaded = false;
    result = false;
  }
  info->SourceType = source;
  SetIEBitmapEx(idx, &b, loaded ? L->Params() : nullptr, ParamsOnly, true);
  return result;
}

// The first source assigned decides, and the later ones are not tried. The image list reports a
// missing picture as false; the events return true even when they hand back nothing.
bool TIECustomMView::ObtainImageByID(int32_t idx, TIEImageInfo* info, bool FullResolution) {
  // The bitmap the image list or an event hands back is the view's to free.
  if (fIEMBitmap->IE_InternalLoadImageByID_Assigned()) {
    TIOParams params(nullptr);
    PrepareLoadParams(idx, &params, FullResolution, false);
    TIEBitmap* given = nullptr;
    try {
      fIEMBitmap->IE_InternalLoadImageByID(this, idx, info->ID, given, &params);
    } catch (const std::exception&) {
      // The callback may have created the bitmap before it raised, and no owner holds it yet.
      delete given;
      return false;
    }
    std::unique_ptr<TIEBitmap> own(given);
    if (!own) return false;
    SetIEBitmapEx(idx, own.get(), &params, false, true);
    return true;
  }
  if (OnImageIDRequest) {
    TBitmap* given = nullptr;
    OnImageIDRequest(this, idx, info->ID, given);
    std::unique_ptr<TBitmap> own(given);
    if (own) SetImageEx(idx, own.get());
    return true;
  }
  if (OnImageIDRequestEx) {
    TIEBitmap* given = nullptr;
    OnImageIDRequestEx(this, idx, info->ID, given);
    std::unique_ptr<TIEBitmap> own(given);
    if (own) SetIEBitmapEx(idx, own.get(), nullptr, false, false);
  }
  return true;
}

bool TIECustomMView::SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat) {
  if (IsVirtualList()) return fIEMBitmap->SetImage(idx, Stream, SourceImageIndex, FileFormat);
  if (!Info(idx) || !Stream) return false;
  TVevozAdIO* L = ReadyLoader(idx, SourceImageIndex, false);
  TIEBitmap b;
  TAttach attach(L, &b);
  RunLoad(L, [&] { L->LoadFromStream(Stream, FileFormat); });
  return FinishSetImage(idx, L, &b, std::string());
}

bool TIECustomMView::SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex,
                                      int32_t FileFormat) {
  // Tested before the virtual list, so addresses are downloaded for it as well. The picture then
  // goes on as a stream, and the entry does not take the address as its name.
  if (IEGetURLType(FileName) != 0) {
    std::unique_ptr<TMemoryStream> data = DownloadURL(FileName, this);
    if (!data) return false;
    return SetImageFromStream(idx, data.get(), SourceImageIndex, FileFormat);
  }
  if (IsVirtualList()) return fIEMBitmap->SetImage(idx, FileName, SourceImageIndex, FileFormat);
  if (!Info(idx)) return false;
  TVevozAdIO* L = ReadyLoader(idx, SourceImageIndex, false);
  TIEBitmap b;
  TAttach attach(L, &b);
  RunLoad(L, [&] {
    // Inside RunLoad, so that a failure while finding the format also ends as an aborted load.
    const int32_t format = FileFormat == iofUnknown ? FindFileFormat(FileName) : FileFormat;
    if (format == iofUnknown)
      L->SetAborting(true);
    else
      L->LoadFromFile(FileName, format);
  });
  return FinishSetImage(idx, L, &b, FileName);
}

// The common end of both setters: stores the picture, or an icon when the load aborted, and
// returns whether it loaded. The entry must exist.
bool TIECustomMView::FinishSetImage(int32_t idx, TVevozAdIO* L, TIEBitmap* b, const std::string& FileName) {
  TIEImageInfo* info = Info(idx);
  TIESourceType source = info->SourceType;
  const bool ok = !L->Aborting();
  // Only an entry without a name takes the file's, and only after a successful load.
  if (ok && info->Filename.empty() && !FileName.empty()) SetImageFileName(idx, FileName);
  if (!ok) GetItemIcon(b, idx, source);
  // Looked up again, as the naming and the icon's events ran since the first look-up.
  info = Info(idx);
  info->SourceType = source;
  info->OnDemand = false;
  SetIEBitmapEx(idx, b, ok ? L->Params() : nullptr, false, false);
  // Before the update, so that the repaint does not use what was cached for the previous picture.
  ClearImageCache(idx);
  UpdateEx(false, false);
  return ok;
}

void TIECustomMView::DoFinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

void TIECustomMView::SetVisibleFrame(int32_t Value) {
  // The current frame and values outside 0 to ImageCount() - 1 are ignored, so an empty view
  // accepts none.
  if (Value == fFrame || Value < 0 || Value >= ImageCount()) return;
  if (fTransitionEffect != iettNone) {
    RunFrameTransition(Value);
    return;
  }
  fFrame = Value;
  UpdateEx(false, false);
}
