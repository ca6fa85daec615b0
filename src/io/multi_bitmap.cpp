// Image collections: entries, access, building and per-image transforms. Loading and documents
// are in multi_bitmap_load.cpp, the snapshot stream in multi_bitmap_snapshot.cpp.
#include "io/multi_bitmap.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "core/dictionary.h"
#include "core/hash.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"

namespace {

// Gives a checked-out image back on every path out of a transform.
class TCheckOut {
public:
  // Accepts a null bitmap, which GetTIEBitmap returns for an invalid index; Get turns that into an
  // error, Raw passes it on. The index is kept for the release, so no entry at or before it may be
  // inserted or removed in MB while this object lives, or another image would be released.
  TCheckOut(TIECustomMultiBitmap* MB, int32_t Idx) : fMB(MB), fIdx(Idx), fBmp(MB->GetTIEBitmap(Idx)) {}
  ~TCheckOut() {
    // fSave is still false when an exception ends the transform early, so the bitmap is then given
    // back without being written to the store and without a change notification.
    if (fBmp) fMB->ReleaseBitmap(fIdx, fSave);
  }
  // A copy would release the same check-out a second time.
  TCheckOut(const TCheckOut&) = delete;
  TCheckOut& operator=(const TCheckOut&) = delete;
  TIEBitmap* Get() const {
    if (!fBmp) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
    return fBmp;
  }
  TIEBitmap* Raw() const { return fBmp; }
  // Call this after the work on the bitmap has succeeded; the write-back itself happens in the
  // destructor.
  void SaveOnRelease() { fSave = true; }

private:
  TIECustomMultiBitmap* fMB;
  int32_t fIdx;
  TIEBitmap* fBmp;
  bool fSave = false;
};

}  // namespace

// ---- TIEImageInfo ----

TIEImageInfo::TIEImageInfo(TObject* Parent_) : parent(Parent_) {}
// Defined here because userDict is a unique_ptr to a type the header merely declares; destroying
// it needs the full TIEDictionary from core/dictionary.h.
TIEImageInfo::~TIEImageInfo() = default;

// "scan.tif::3" gives "scan.tif" and 3; "scan.tif::x", "scan.tif::3x" and "scan.tif::-1" all give
// "scan.tif" and 0. Name and FileName must be different strings, because Name is read again after
// FileName has been shortened.
void IEParseFilenameAndIndex(const std::string& Name, std::string& FileName, int32_t& Index) {
  FileName = Name;
  Index = 0;
  const size_t p = Name.find("::");
  if (p == std::string::npos) return;
  // Linux allows ':' in names: a name that is an existing file means that file, and a suffix
  // after an existing file whose own name holds "::" belongs to that file.
  auto isFile = [](const std::string& n) {
    // The error_code overload reports a missing or unreadable path as false where the other
    // overload would throw.
    std::error_code ec;
    return std::filesystem::is_regular_file(std::filesystem::u8path(n), ec);
  };
  if (isFile(Name)) return;
  size_t split = p;
  const size_t last = Name.rfind("::");
  // With an existing file "a::b.tif", the name "a::b.tif::2" splits into "a::b.tif" and 2. Without
  // that file the first "::" counts: the path is "a", and "b.tif::2" is no number, so the index is
  // 0.
  if (last != p && isFile(Name.substr(0, last))) split = last;
  FileName = Name.substr(0, split);
  const std::string num = Name.substr(split + 2);
  int32_t v = 0;
  const auto r = std::from_chars(num.data(), num.data() + num.size(), v);
  // The whole suffix must be consumed, so trailing characters reject the number; from_chars also
  // reports a value too large for int32_t as an error. In each of these cases Index keeps the 0
  // set at the start.
  if (r.ec == std::errc() && r.ptr == num.data() + num.size() && v >= 0) Index = v;
}

// ---- Construction and settings ----

TIECustomMultiBitmap::TIECustomMultiBitmap()
    : fParamsList(std::make_unique<TIOMultiParams>()), fImageList(NewStore()) {}

// The default constructor has already built a store that uses the disk. Passing false makes the
// setter replace it through Clear; passing true matches the default and returns at once.
TIECustomMultiBitmap::TIECustomMultiBitmap(bool bCacheToDisk) : TIECustomMultiBitmap() {
  SetImageCacheUseDisk(bCacheToDisk);
}

TIECustomMultiBitmap::~TIECustomMultiBitmap() {
  fImageInfo.clear();
  fImageList.reset();
}

// Also runs in the constructor's initialiser list, so it may use just those members that are
// declared before fImageList in the class. Both cache settings are.
std::unique_ptr<TIEVirtualImageList> TIECustomMultiBitmap::NewStore() const {
  auto store = std::make_unique<TIEVirtualImageList>("ILIST", fImageCacheUseDisk);
  store->SetMaxImagesInMemory(fImageCacheSize);
  return store;
}

void TIECustomMultiBitmap::SetImageCacheSize(int32_t v) {
  fImageCacheSize = v;
  fImageList->SetMaxImagesInMemory(v);
}

void TIECustomMultiBitmap::SetImageCacheUseDisk(bool v) {
  if (v == fImageCacheUseDisk) return;
  fImageCacheUseDisk = v;
  // A store is given its disk mode when it is constructed, so the change takes a new store, and
  // the handles held by the entries would mean nothing there. The flag is set first because Clear
  // calls NewStore, which reads it.
  Clear();
}

// True goes through DoChanged and fires OnChanged; false resets the flag silently.
void TIECustomMultiBitmap::SetModified(bool v) {
  if (v)
    DoChanged(-1);
  else
    fModified = false;
}

// An index of -1 stands for the whole collection: the event fires, but no cached hash is dropped.
// Code that alters the pixels of one entry must pass that entry's index, or GetImageHash goes on
// returning the old value.
void TIECustomMultiBitmap::DoChanged(int32_t idx) {
  fModified = true;
  if (ValidIndex(idx) && fImageInfo[static_cast<size_t>(idx)]) fImageInfo[static_cast<size_t>(idx)]->Hash.clear();
  if (OnChanged) OnChanged(this, idx);
}

void TIECustomMultiBitmap::UpdateParams(int32_t Op, int32_t Idx, int32_t ParamEx) {
  UpdateParams(Op, Idx, ParamEx, TIEArrayOfInteger());
}

// Parameters are found by position, so each insertion, deletion or clearing of entries has to be
// followed by the matching call here; otherwise GetParams returns the parameters of a neighbouring
// image.
void TIECustomMultiBitmap::UpdateParams(int32_t Op, int32_t Idx, int32_t ParamEx, const TIEArrayOfInteger& Group) {
  // Virtual images get fresh parameters from the event every time.
  if (fIsVirtual)
    fParamsList->Clear();
  else
    fParamsList->UpdateEx(static_cast<TIEUpdateParamsOp>(Op), Idx, ParamEx, Group);
}

void TIECustomMultiBitmap::CheckNotVirtual() const {
  if (fIsVirtual) throw EIEException("Unsupported operation for virtual multi-bitmap");
}

// ---- Entries and access ----

int32_t TIECustomMultiBitmap::Count() const { return static_cast<int32_t>(fImageInfo.size()); }

// Slots can be null: virtual mode creates them empty and they are filled at first use. The
// background is copied at that moment, so a later SetBackground leaves existing entries as they
// are. The caller must have checked idx, since the slot is accessed without a range check.
TIEImageInfo* TIECustomMultiBitmap::EnsureImageInfo(int32_t idx) {
  auto& slot = fImageInfo[static_cast<size_t>(idx)];
  if (!slot) {
    slot = std::make_unique<TIEImageInfo>(this);
    slot->Background = fBackground;
  }
  return slot.get();
}

TIEImageInfo* TIECustomMultiBitmap::GetImageInfo(int32_t idx) {
  if (!ValidIndex(idx)) return nullptr;
  return EnsureImageInfo(idx);
}

int32_t TIECustomMultiBitmap::GetImageWidth(int32_t idx) {
  if (!ValidIndex(idx)) return 0;
  if (fIsVirtual) {
    int32_t w = 0, h = 0;
    // Null for image and parameters tells the handler that the size is all that is wanted. Without
    // a handler the size stays 0.
    if (OnGetVirtual) OnGetVirtual(this, idx, w, h, nullptr, nullptr);
    return w;
  }
  // An entry listed by name has no pixels in the store yet, so asking for its size can trigger the
  // load. The handle is read after this call because loading may set it.
  EnsureLoaded(idx);
  return fImageList->GetImageWidth(GetImageInfo(idx)->image);
}

int32_t TIECustomMultiBitmap::GetImageHeight(int32_t idx) {
  if (!ValidIndex(idx)) return 0;
  if (fIsVirtual) {
    int32_t w = 0, h = 0;
    if (OnGetVirtual) OnGetVirtual(this, idx, w, h, nullptr, nullptr);
    return h;
  }
  EnsureLoaded(idx);
  return fImageList->GetImageHeight(GetImageInfo(idx)->image);
}

int32_t TIECustomMultiBitmap::GetImageBitCount(int32_t idx) {
  if (!ValidIndex(idx) || fIsVirtual) return 0;
  EnsureLoaded(idx);
  return fImageList->GetImageBitCount(GetImageInfo(idx)->image);
}

// A stored 0 means unknown and falls back to the current width, which may load the image.
// StoreImage records the size of each new image, so after a later resampling this still gives the
// size before it, such as 2000 for an image reduced to 500.
int32_t TIECustomMultiBitmap::GetImageOriginalWidth(int32_t idx) {
  if (!ValidIndex(idx)) return 0;
  const int32_t v = GetImageInfo(idx)->ImageOriginalWidth;
  return v != 0 ? v : GetImageWidth(idx);
}

int32_t TIECustomMultiBitmap::GetImageOriginalHeight(int32_t idx) {
  if (!ValidIndex(idx)) return 0;
  const int32_t v = GetImageInfo(idx)->ImageOriginalHeight;
  return v != 0 ? v : GetImageHeight(idx);
}

void TIECustomMultiBitmap::SetImageOriginalWidth(int32_t idx, int32_t v) {
  if (ValidIndex(idx)) GetImageInfo(idx)->ImageOriginalWidth = v;
}

void TIECustomMultiBitmap::SetImageOriginalHeight(int32_t idx, int32_t v) {
  if (ValidIndex(idx)) GetImageInfo(idx)->ImageOriginalHeight = v;
}

int32_t TIECustomMultiBitmap::GetImageTag(int32_t idx) { return ValidIndex(idx) ? GetImageInfo(idx)->Tag : -1; }

void TIECustomMultiBitmap::SetImageTag(int32_t idx, int32_t v) {
  if (ValidIndex(idx)) GetImageInfo(idx)->Tag = v;
}

void* TIECustomMultiBitmap::GetImageUserPointer(int32_t idx) {
  return ValidIndex(idx) ? GetImageInfo(idx)->userPointer : nullptr;
}

// The pointer is stored as it is; the entry does not free it.
void TIECustomMultiBitmap::SetImageUserPointer(int32_t idx, void* v) {
  if (ValidIndex(idx)) GetImageInfo(idx)->userPointer = v;
}

TColor TIECustomMultiBitmap::GetImageBackground(int32_t idx) {
  return ValidIndex(idx) ? GetImageInfo(idx)->Background : 0;
}

void TIECustomMultiBitmap::SetImageBackground(int32_t idx, TColor v) {
  if (!ValidIndex(idx)) return;
  GetImageInfo(idx)->Background = v;
  // Goes through DoChanged with the index, so the cached hash is dropped as well and computed
  // again at the next request.
  DoChanged(idx);
}

double TIECustomMultiBitmap::GetImageDelayTime(int32_t idx) { return ValidIndex(idx) ? GetImageInfo(idx)->DTime : 0; }

void TIECustomMultiBitmap::SetImageDelayTime(int32_t idx, double v) {
  if (!ValidIndex(idx)) return;
  GetImageInfo(idx)->DTime = v;
  DoChanged(idx);
}

std::string TIECustomMultiBitmap::GetImageFileName(int32_t idx) {
  return ValidIndex(idx) ? GetImageInfo(idx)->Filename : std::string();
}

// Changes metadata and nothing else: an image already in the store stays there, and OnChanged does
// not fire.
void TIECustomMultiBitmap::SetImageFileName(int32_t idx, const std::string& v) {
  if (!ValidIndex(idx)) return;
  TIEImageInfo* info = GetImageInfo(idx);
  info->Filename = v;
  info->ID = -1;
  if (v.find("::") != std::string::npos) info->OnDemand = true;
}

TIEDictionary* TIECustomMultiBitmap::GetImageDictionary(int32_t idx) {
  if (!ValidIndex(idx)) return nullptr;
  TIEImageInfo* info = GetImageInfo(idx);
  // Asking creates the dictionary. Code that merely wants to know whether there is one should look
  // at userDict, as the collection form of InsertImage does.
  if (!info->userDict) info->userDict = std::make_unique<TIEDictionary>();
  return info->userDict.get();
}

TIOParams* TIECustomMultiBitmap::GetParams(int32_t idx) {
  if (!ValidIndex(idx)) return nullptr;
  if (fIsVirtual) {
    // A fresh object each time keeps values from the previously requested image out of this one.
    // It also ends the life of the pointer returned by the previous call.
    fVirtualParams = std::make_unique<TIOParams>(nullptr);
    int32_t w = 0, h = 0;
    if (OnGetVirtual) OnGetVirtual(this, idx, w, h, nullptr, fVirtualParams.get());
    return fVirtualParams.get();
  }
  return fParamsList->GetParams(idx);
}

std::string TIECustomMultiBitmap::GetImageHash(int32_t idx) {
  if (!ValidIndex(idx) || fIsVirtual) return std::string();
  TIEImageInfo* info = GetImageInfo(idx);
  if (info->Hash.empty()) {
    // Checked out without SaveOnRelease: a release that saves would call DoChanged, mark the
    // collection modified and clear the hash. The destructor gives the bitmap back at the end of
    // this block.
    TCheckOut co(this, idx);
    TIEBitmap* bmp = co.Get();
    info->Hash = bmp->GetHash(CALG_MD5, 0);
  }
  return info->Hash;
}

int32_t TIECustomMultiBitmap::IndexOf(const std::string& Hash) {
  if (Hash.empty() || fIsVirtual) return -1;
  // Hashes are computed as the search goes, so the first search may load and hash every entry up
  // to the match; later ones use the cached values.
  for (int32_t i = 0; i < Count(); ++i)
    if (SameText(GetImageHash(i), Hash)) return i;
  return -1;
}

int32_t TIECustomMultiBitmap::IndexOf(TIEBitmap* Bitmap) {
  if (!Bitmap) return -1;
  // Must use the same algorithm and arguments as GetImageHash, or equal pixels would not match.
  return IndexOf(Bitmap->GetHash(CALG_MD5, 0));
}

// ---- Check-out ----

void TIECustomMultiBitmap::GetVirtualBitmap(TIEBitmap*& bmp, int32_t idx) {
  // There is a single slot for virtual images: a new request destroys the bitmap handed out
  // before, so two virtual images cannot be held at the same time.
  fVirtualImage = std::make_unique<TIEBitmap>();
  int32_t w = 0, h = 0;
  if (OnGetVirtual) OnGetVirtual(this, idx, w, h, fVirtualImage.get(), nullptr);
  bmp = fVirtualImage.get();
}

TIEBitmap* TIECustomMultiBitmap::GetTIEBitmap(int32_t idx) {
  if (!ValidIndex(idx)) return nullptr;
  TIEBitmap* bmp = BorrowTIEBitmap(idx);
  // A virtual bitmap is returned as the handler filled it; its parameters are requested separately
  // through GetParams.
  if (fIsVirtual) return bmp;
  if (bmp && fParamsEnabled) {
    bmp->SetParamsEnabled(true);
    bmp->Params()->Assign(GetParams(idx));
  }
  return bmp;
}

TIEBitmap* TIECustomMultiBitmap::BorrowTIEBitmap(int32_t idx) {
  if (!ValidIndex(idx)) return nullptr;
  // Checked before EnsureLoaded because virtual entries have no pixels in the store; their bitmap
  // comes from the event.
  if (fIsVirtual) {
    TIEBitmap* bmp = nullptr;
    GetVirtualBitmap(bmp, idx);
    return bmp;
  }
  EnsureLoaded(idx);
  return fImageList->GetBitmap(GetImageInfo(idx)->image);
}

bool TIECustomMultiBitmap::ReadTIEBitmap(int32_t idx, const std::function<void(TIEBitmap*)>& Use) {
  if (!ValidIndex(idx)) return false;
  if (!fIsVirtual) {
    EnsureLoaded(idx);
    return fImageList->ReadBitmap(GetImageInfo(idx)->image, Use);
  }
  TIEBitmap* bmp = nullptr;
  GetVirtualBitmap(bmp, idx);
  // A local guard, so that the virtual bitmap is freed even when Use throws.
  struct TGiveBack {
    TIECustomMultiBitmap* Owner;
    int32_t Idx;
    ~TGiveBack() { Owner->ReleaseBitmap(Idx, false); }
  } giveBack{this, idx};
  Use(bmp);
  return true;
}

// This is a check-out too, made through GetTIEBitmap, so it has to be matched by ReleaseBitmap
// with the same index.
TBitmap* TIECustomMultiBitmap::GetBitmap(int32_t idx) {
  TIEBitmap* bmp = GetTIEBitmap(idx);
  return bmp ? bmp->VclBitmap() : nullptr;
}

// The handle is looked up by the current index. If entries shifted since the check-out, this would
// release a different image.
void TIECustomMultiBitmap::ReleaseBitmap(int32_t idx, bool SaveChanges) {
  if (fIsVirtual) {
    fVirtualImage.reset();
    return;
  }
  if (!ValidIndex(idx)) return;
  fImageList->ReleaseBitmapByImage(GetImageInfo(idx)->image, SaveChanges);
  // Follows the write-back, so an OnChanged handler that reads the image gets the new pixels, and
  // the cached hash is cleared.
  if (SaveChanges) DoChanged(idx);
}

void TIECustomMultiBitmap::CopyToIEBitmap(int32_t idx, TIEBitmap* bmp) {
  if (!ValidIndex(idx)) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, idx);
  if (fIsVirtual) {
    TIEBitmap* v = nullptr;
    GetVirtualBitmap(v, idx);
    // The virtual bitmap belongs to the collection and is replaced at the next request, so the
    // caller receives its content rather than the pointer.
    bmp->Assign(v);
    return;
  }
  EnsureLoaded(idx);
  TIEImageInfo* info = GetImageInfo(idx);
  if (!info->image) IERaise(IEERR_BITMAP_UNAVAILABLE, 0);
  fImageList->CopyToIEBitmap(info->image, bmp);
}

void TIECustomMultiBitmap::PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount) {
  fImageList->PrepareSpaceFor(Width, Height, Bitcount, ImageCount);
}

void TIECustomMultiBitmap::DuplicateCompressionInfo(bool IncludePDFInfo) {
  if (fParamsEnabled && !fIsVirtual) fParamsList->DuplicateCompressionInfo(IncludePDFInfo);
}

// ---- Building ----

void TIECustomMultiBitmap::StoreImage(int32_t idx, TIEBaseBitmap* Source) {
  if (fIsVirtual || !Source || !ValidIndex(idx)) return;
  TIEImageInfo* info = GetImageInfo(idx);
  // The new image is added before the old one is deleted: if adding fails, the error is raised
  // while the entry still has its previous image.
  void* added = fImageList->AddIEBitmapNoMap(Source);
  if (!added) IERaise(IEERR_WRITE, 0);
  if (info->image) fImageList->Delete(info->image);
  info->image = added;
  info->ImageOriginalWidth = Source->Width();
  info->ImageOriginalHeight = Source->Height();
  DoChanged(idx);
}

// A negative index raises, while one past the end appends. The forms that take an image call this
// first to create the empty entry and then fill it, so a listener sees one change for the new
// entry and another for its pixels.
void TIECustomMultiBitmap::InsertImage(int32_t Idx) {
  if (Idx < 0) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Idx);
  if (fIsVirtual) {
    ++fVirtualCount;
    // A null slot is enough here; EnsureImageInfo fills it when its metadata is first requested.
    // The count and the slots must grow together.
    fImageInfo.insert(fImageInfo.begin() + std::min(Idx, Count()), nullptr);
    return;
  }
  auto info = std::make_unique<TIEImageInfo>(this);
  info->Background = fBackground;
  if (Idx >= Count()) {
    fImageInfo.push_back(std::move(info));
  } else {
    fImageInfo.insert(fImageInfo.begin() + Idx, std::move(info));
  }
  UpdateParams(iepuInsert, Idx, 0);
  DoChanged(-1);
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, TIEBitmap* Bitmap) {
  if (fIsVirtual) return;
  InsertImage(Idx);
  // An index past the end was appended, so it is brought back to the real position: with 3 images
  // and Idx 9 the count is now 4 and the new entry is 3.
  Idx = std::min(Idx, Count() - 1);
  SetImage(Idx, static_cast<TIEBaseBitmap*>(Bitmap));
  if (Bitmap && fParamsEnabled && Bitmap->ParamsEnabled()) GetParams(Idx)->Assign(Bitmap->Params());
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, TIECustomMultiBitmap* MBitmap) {
  if (fIsVirtual || !MBitmap) return;
  if (MBitmap == this) {
    // Inserting a collection into itself reads from a copy, so the source does not shift under it.
    TIECustomMultiBitmap copy(fImageCacheUseDisk);
    // Set before the images go in, because parameters are copied during the insertion and just
    // when they are enabled on the receiving side.
    copy.SetParamsEnabled(fParamsEnabled);
    copy.InsertImage(0, this);
    InsertImage(Idx, &copy);
    return;
  }
  const int32_t n = MBitmap->Count();
  for (int32_t i = 0; i < n; ++i) {
    TCheckOut co(MBitmap, i);
    // Advancing with i keeps the source order: Idx 2 puts three images at 2, 3 and 4. Past the end
    // the limit applies: with 3 images and Idx 100 they go to 3, 4 and 5.
    const int32_t at = std::min(Idx + i, Count());
    InsertImage(at, co.Raw());  // an entry without image stays without one
    TIEImageInfo* src = MBitmap->GetImageInfo(i);
    // Tests the field directly, since GetImageDictionary would create an empty dictionary in the
    // source. The content travels as text, so the two entries share no dictionary.
    if (src && src->userDict) {
      TIEDictionary* d = GetImageDictionary(at);
      d->Clear();
      d->Parse(src->userDict->Dump());
    }
  }
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, TBitmap* Bitmap) {
  if (fIsVirtual) return;
  InsertImage(Idx);
  SetImage(std::min(Idx, Count() - 1), Bitmap);
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  if (fIsVirtual) return;
  InsertImage(Idx);
  SetImage(std::min(Idx, Count() - 1), Width, Height, PixelFormat);
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, const std::string& FileName) {
  if (fIsVirtual) return;
  InsertImage(Idx);
  Idx = std::min(Idx, Count() - 1);
  // When the file cannot be read, the new entry remains without image and without name, and
  // LastLoadError has the reason. The name is written straight to the field, so "path::N" does not
  // mark the entry to load on demand, as SetImageFileName would.
  if (SetImage(Idx, FileName, 0, iofUnknown)) GetImageInfo(Idx)->Filename = FileName;
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, const std::string& FileName, int32_t FrameIndex) {
  // The frame travels inside the name: "scan.tif" with frame 2 becomes "scan.tif::2", which is
  // also what the entry keeps as its Filename.
  InsertImage(Idx, FileName + "::" + std::to_string(FrameIndex));
}

void TIECustomMultiBitmap::InsertImage(int32_t Idx, TStream* Stream, int32_t FileFormat) {
  if (fIsVirtual) return;
  InsertImage(Idx);
  SetImage(std::min(Idx, Count() - 1), Stream, 0, FileFormat);
}

int32_t TIECustomMultiBitmap::AppendImage() {
  // Virtual calls lead to InsertImage here and in the other Append forms, so a descendant that
  // overrides an insertion also affects appending.
  InsertImage(Count());
  return Count() - 1;
}
int32_t TIECustomMultiBitmap::AppendImage(TIEBitmap* Bitmap) {
  const int32_t n = Count();
  InsertImage(n, Bitmap);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(TIECustomMultiBitmap* MBitmap) {
  // The count before the insertion is the index of the first image added.
  const int32_t n = Count();
  InsertImage(n, MBitmap);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(TBitmap* Bitmap) {
  const int32_t n = Count();
  InsertImage(n, Bitmap);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
  const int32_t n = Count();
  InsertImage(n, Width, Height, PixelFormat);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(const std::string& FileName) {
  const int32_t n = Count();
  InsertImage(n, FileName);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(const std::string& FileName, int32_t FrameIndex) {
  const int32_t n = Count();
  InsertImage(n, FileName, FrameIndex);
  return n;
}
int32_t TIECustomMultiBitmap::AppendImage(TStream* Stream, int32_t FileFormat) {
  const int32_t n = Count();
  InsertImage(n, Stream, FileFormat);
  return n;
}

void TIECustomMultiBitmap::SetImage(int32_t idx, TBitmap* srcImage) {
  if (fIsVirtual || !srcImage || !ValidIndex(idx)) return;
  // The temporary can go at the end of the function, since StoreImage puts the pixels into the
  // store.
  TIEBitmap tmp(srcImage);
  StoreImage(idx, &tmp);
}

void TIECustomMultiBitmap::SetImage(int32_t idx, TIEBaseBitmap* srcImage) { StoreImage(idx, srcImage); }

void TIECustomMultiBitmap::SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat) {
  if (fIsVirtual || !ValidIndex(idx)) return;
  TIEBitmap tmp(width, height, PixelFormat);
  tmp.Fill(0.0);
  StoreImage(idx, &tmp);
}

bool TIECustomMultiBitmap::SetImage(int32_t idx, const std::string& FileName, int32_t SourceImageIndex,
                                    int32_t FileFormat) {
  return IE_SetImageFromStreamOrFile(idx, nullptr, FileName, SourceImageIndex, FileFormat);
}

bool TIECustomMultiBitmap::SetImage(int32_t idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat) {
  if (!Stream) return false;
  return IE_SetImageFromStreamOrFile(idx, Stream, std::string(), SourceImageIndex, FileFormat);
}

void TIECustomMultiBitmap::DeleteImage(int32_t idx) {
  if (!ValidIndex(idx)) return;
  if (fIsVirtual) {
    --fVirtualCount;
    fImageInfo.erase(fImageInfo.begin() + idx);
    return;
  }
  // The pixels go first because the entry holds the handle needed to delete them; once it is
  // erased they could no longer be reached.
  if (fImageInfo[static_cast<size_t>(idx)] && fImageInfo[static_cast<size_t>(idx)]->image)
    fImageList->Delete(fImageInfo[static_cast<size_t>(idx)]->image);
  fImageInfo.erase(fImageInfo.begin() + idx);
  UpdateParams(iepuDelete, idx, 0);
  DoChanged(-1);
}

// Entries go before the store is replaced, because their handles belong to the old one. The new
// store picks up the current cache settings.
void TIECustomMultiBitmap::Clear() {
  fVirtualCount = 0;
  fImageInfo.clear();
  UpdateParams(iepuClear, 0, 0);
  fImageList = NewStore();
  DoChanged(-1);
}

// ---- Transforms ----

void TIECustomMultiBitmap::Flip(int32_t idx, TFlipDir Dir) {
  {
    // The inner block ends the check-out before Update, so the bitmap is written back and the
    // change reported by the time a view refreshes. Get raises for an entry without image, and
    // Update is then skipped.
    TCheckOut co(this, idx);
    co.Get()->Flip(Dir);
    co.SaveOnRelease();
  }
  Update();
}

void TIECustomMultiBitmap::Rotate(int32_t idx, double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
  {
    TCheckOut co(this, idx);
    co.Get()->RotateEx(Angle, AntialiasMode, BackgroundColor, OnProgress, this);
    co.SaveOnRelease();
  }
  Update();
}

void TIECustomMultiBitmap::Resample(int32_t idx, double ScaleBy, TResampleFilter FilterType) {
  {
    TCheckOut co(this, idx);
    // The bitmap reports its own progress while resampling, so the collection's handler is lent to
    // it and taken off again before the bitmap returns to the store.
    co.Get()->OnProgress = OnProgress;
    co.Get()->Resample(ScaleBy, FilterType);
    co.Get()->OnProgress = nullptr;
    co.SaveOnRelease();
  }
  Update();
}

void TIECustomMultiBitmap::Resample(int32_t idx, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                                    bool MaintainAspectRatio, bool ShrinkOnly) {
  {
    TCheckOut co(this, idx);
    co.Get()->OnProgress = OnProgress;
    co.Get()->Resample(NewWidth, NewHeight, FilterType, MaintainAspectRatio, ShrinkOnly);
    co.Get()->OnProgress = nullptr;
    co.SaveOnRelease();
  }
  Update();
}

namespace {
// Runs Op on every image with updates locked, reporting progress before each.
template <typename F> void ForAll(TIECustomMultiBitmap* MB, const F& Op) {
  // Each Op calls Update itself; with the lock held this merely marks an update as pending, and
  // the final UnlockUpdate turns them into one refresh.
  MB->LockUpdate();
  try {
    const int32_t n = MB->Count();
    for (int32_t i = 0; i < n; ++i) {
      // Four images report 0, 25, 50 and 75, so 100 is not sent. The 64-bit product avoids
      // overflow, which 32 bits would reach at i = 21474837. An empty collection skips the loop
      // and with it the division by n.
      if (MB->OnProgress) MB->OnProgress(MB, static_cast<int32_t>(static_cast<int64_t>(i) * 100 / n));
      Op(i);
    }
  } catch (...) {
    // The lock is a counter, so it must be given back on failure too or updates would stay pending
    // for good. Images processed before the exception keep their change.
    MB->UnlockUpdate();
    throw;
  }
  MB->UnlockUpdate();
}
}  // namespace

void TIECustomMultiBitmap::FlipAll(TFlipDir Dir) {
  // Calls the virtual single-image form, so an override in a descendant applies here as well.
  ForAll(this, [&](int32_t i) { Flip(i, Dir); });
}

void TIECustomMultiBitmap::RotateAll(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor) {
  ForAll(this, [&](int32_t i) { Rotate(i, Angle, AntialiasMode, BackgroundColor); });
}

void TIECustomMultiBitmap::ResampleAll(double ScaleBy, TResampleFilter FilterType) {
  ForAll(this, [&](int32_t i) { Resample(i, ScaleBy, FilterType); });
}

void TIECustomMultiBitmap::ResampleAll(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType,
                                       bool MaintainAspectRatio, bool ShrinkOnly) {
  ForAll(this, [&](int32_t i) { Resample(i, NewWidth, NewHeight, FilterType, MaintainAspectRatio, ShrinkOnly); });
}

// ---- Update locking ----

int32_t TIECustomMultiBitmap::UnlockUpdate() {
  // Extra calls have no effect, as the counter stops at 0. Locks nest: after two LockUpdate calls,
  // the second UnlockUpdate is the one that runs the pending update.
  if (fLockUpdate > 0) --fLockUpdate;
  if (fLockUpdate == 0 && fUpdatePending) UpdateEx(true);
  return fLockUpdate;
}

void TIECustomMultiBitmap::UpdateEx(bool /*bFullUpdate*/) {
  // The thumbnail view that owns a collection refreshes here once it can be attached.
  fUpdatePending = fLockUpdate > 0;
}

// ---- Virtual mode ----

void TIECustomMultiBitmap::SetIsVirtual(bool v) {
  if (v == fIsVirtual) return;
  fIsVirtual = v;
  if (v) {
    // A count set before virtual mode was merely remembered and is applied now. This goes through
    // Clear, so switching to virtual mode drops the stored images.
    SetVirtualCount(fVirtualCount);
  } else {
    // The empty virtual entries do not become images.
    fImageInfo.clear();
    fVirtualCount = 0;
    fParamsList->Clear();
    DoChanged(-1);
  }
}

void TIECustomMultiBitmap::SetVirtualCount(int32_t v) {
  v = std::max(v, 0);
  if (!fIsVirtual) {
    fVirtualCount = v;
    return;
  }
  // Clear resets fVirtualCount to 0, so the count is assigned after it. v is a copy, which keeps
  // the value intact when SetIsVirtual passes fVirtualCount itself.
  Clear();
  fImageInfo.resize(static_cast<size_t>(v));
  fVirtualCount = v;
  UpdateParams(iepuAllocate, 0, v);
  Update();
}

void TIECustomMultiBitmap::SwapContent(TIECustomMultiBitmap& Other) {
  // Entries, store and parameters must move together: the handles are valid just in their own
  // store, and the parameters are matched by position. No change is notified here.
  std::swap(fImageInfo, Other.fImageInfo);
  std::swap(fImageList, Other.fImageList);
  std::swap(fParamsList, Other.fParamsList);
  std::swap(fParamsEnabled, Other.fParamsEnabled);
  // Entries point back to the collection that holds them, so both sides are corrected after the
  // swap. Null slots from virtual mode are skipped.
  for (auto& e : fImageInfo)
    if (e) e->parent = this;
  for (auto& e : Other.fImageInfo)
    if (e) e->parent = &Other;
}
