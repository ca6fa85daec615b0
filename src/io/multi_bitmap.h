#pragma once
// Image collections: TIECustomMultiBitmap is the ordered list of images behind multi-page
// documents and the thumbnail browser. Each entry (TIEImageInfo) keeps its metadata; its pixels
// live in a TIEVirtualImageList store, its TIOParams in a TIOMultiParams list kept in step with
// the entries. An entry can be stored at once, listed by file name and loaded on first use
// ("path::N" is frame N of a file), or supplied on demand by OnGetVirtual (virtual mode). The
// whole collection saves to and loads from a snapshot stream ("MULTIBMPSNAPSHOT", optionally
// zlib-compressed).
//
// Index-taking getters answer a neutral value for an invalid index (0, nullptr, "", -1 for the
// tag); setters ignore it. The collection takes no lock of its own: entries, parameters and
// events belong to one thread; only the pixel store serialises itself.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/defs.h"
#include "core/file_types.h"
#include "core/iset.h"
#include "core/progress.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"

class TBitmap;
class TIEBaseBitmap;
class TIEBitmap;
class TIEDictionary;
class TIEVirtualImageList;
class TIOMultiParams;
class TIOParams;
class TStream;

enum TIESourceType : int {
  iestDefault = 0,
  iestFileIcon = 1,
  iestFolderIcon = 2,
  iestDeviceIcon = 3,
  iestCustomImage = 4
};

enum TIESaveSnapshotOption : int { iessoCompressed = 0, iessoSaveIOParams = 1 };
using TIESaveSnapshotOptions = TIESet<TIESaveSnapshotOption, 8>;

using TIEImageNotifyEvent = std::function<void(TObject* Sender, int32_t idx)>;
using TIEMViewImageNotifyEvent = std::function<void(TObject* Sender, int32_t idx)>;
// Virtual mode: asked for image idx. Image and Params may be null (only the size, or only the
// parameters, are wanted); Width and Height come back set.
using TIEMBitmapGetVirtualEvent =
    std::function<void(TObject* Sender, int32_t idx, int32_t& Width, int32_t& Height, TIEBitmap* Image, TIOParams* Params)>;

// The version byte of snapshots written now ('r').
constexpr uint8_t IEMultiBitmapSnapshotVersion = 114;

// One entry of a collection.
class TIEImageInfo : public TObject {
public:
  explicit TIEImageInfo(TObject* Parent_);
  ~TIEImageInfo() override;

  // Reads the stream form of StreamVersion (older layouts included); the stored indexes become
  // handles of Images and Caches (either may be null: the handle stays null). Raises the stream's
  // errors on damage.
  static std::unique_ptr<TIEImageInfo> CreateFromStream(TObject* Parent, TStream* Stream, uint8_t StreamVersion,
                                                        bool LoadCache, TIEVirtualImageList* Images,
                                                        TIEVirtualImageList* Caches);
  // Writes the newest layout; the cache index only with SaveCache.
  void SaveToStream(TStream* Stream, bool SaveCache, TIEVirtualImageList* Images, TIEVirtualImageList* Caches);

  TObject* parent = nullptr;
  void* image = nullptr;       // handle in the collection's store; null until stored
  void* cacheImage = nullptr;  // handle of a cached thumbnail (kept for the thumbnail view)
  int32_t X = 0, Y = 0, row = 0, col = 0;
  TColor Background = clWhite;
  std::string Filename;  // "path::N" for frame N
  int32_t ID = -1;
  double DTime = 0;  // display (delay) time in milliseconds
  std::string TopText, BottomText, InfoText;
  TRect InternalRect{};
  int32_t Tag = 0;
  void* userPointer = nullptr;
  std::unique_ptr<TIEDictionary> userDict;  // created on demand
  TIESourceType SourceType = iestDefault;
  bool Checked = false;
  TDateTime CreateDate = 0, EditDate = 0;
  int64_t FileSize = 0;
  int32_t FileTypeIndex = 0;
  std::string Hash;  // cached pixel hash, "" when not computed
  bool Filtered = false;
  int32_t ImageOriginalWidth = 0, ImageOriginalHeight = 0;  // 0: unknown
  bool OnDemand = false;  // listed by name, loaded on first use
};

// Splits "path::N" into path and N (0 when N is not a number); a name without "::" comes back
// whole with 0. The split is at the first "::", except that a name that is an existing file
// comes back whole, and a name whose part before the last "::" is an existing file splits there.
void IEParseFilenameAndIndex(const std::string& Name, std::string& FileName, int32_t& Index);

class TIECustomMultiBitmap : public TObject {
public:
  TIECustomMultiBitmap();
  explicit TIECustomMultiBitmap(bool bCacheToDisk);
  ~TIECustomMultiBitmap() override;

  // ---- Settings ----
  int32_t ImageCacheSize() const { return fImageCacheSize; }
  void SetImageCacheSize(int32_t v);
  bool ImageCacheUseDisk() const { return fImageCacheUseDisk; }
  // Changing it clears the collection.
  void SetImageCacheUseDisk(bool v);
  TIOMultiParams* ParamsList() const { return fParamsList.get(); }
  bool ParamsEnabled() const { return fParamsEnabled; }
  void SetParamsEnabled(bool v) { fParamsEnabled = v; }
  int32_t LockUpdateCount() const { return fLockUpdate; }
  bool Modified() const { return fModified; }
  // True notifies a change of the whole collection.
  void SetModified(bool v);
  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& v) { fFilename = v; }
  TColor Background() const { return fBackground; }
  void SetBackground(TColor v) { fBackground = v; }
  TObject* IE_Owner() const { return fOwner; }
  void SetIE_Owner(TObject* v) { fOwner = v; }
  TIEVirtualImageList* ImageList() const { return fImageList.get(); }

  // ---- Entries and access ----
  int32_t Count() const;
  TIEImageInfo* GetImageInfo(int32_t idx);
  int32_t GetImageWidth(int32_t idx);
  int32_t GetImageHeight(int32_t idx);
  int32_t GetImageBitCount(int32_t idx);
  int32_t GetImageOriginalWidth(int32_t idx);
  int32_t GetImageOriginalHeight(int32_t idx);
  void SetImageOriginalWidth(int32_t idx, int32_t v);
  void SetImageOriginalHeight(int32_t idx, int32_t v);
  int32_t GetImageTag(int32_t idx);
  void SetImageTag(int32_t idx, int32_t v);
  void* GetImageUserPointer(int32_t idx);
  void SetImageUserPointer(int32_t idx, void* v);
  TColor GetImageBackground(int32_t idx);
  void SetImageBackground(int32_t idx, TColor v);
  double GetImageDelayTime(int32_t idx);
  void SetImageDelayTime(int32_t idx, double v);
  std::string GetImageFileName(int32_t idx);
  // Stores the name, sets ID to -1 and, for a name with "::", marks the entry to load on demand.
  void SetImageFileName(int32_t idx, const std::string& v);
  TIEDictionary* GetImageDictionary(int32_t idx);
  // Owned by the list (virtual mode: by the collection, replaced at the next call).
  TIOParams* GetParams(int32_t idx);
  // MD5 of the pixels (lower-case hex), cached until the entry changes; "" in virtual mode or for
  // an entry without image.
  std::string GetImageHash(int32_t idx);
  // First index whose hash equals Hash (any case); -1 for "", virtual mode or no match.
  int32_t IndexOf(const std::string& Hash);
  int32_t IndexOf(TIEBitmap* Bitmap);

  // Copies image idx into bmp. "Index out of bounds (idx)" for an invalid index, "Bitmap is
  // unavailable" for an entry without image.
  void CopyToIEBitmap(int32_t idx, TIEBitmap* bmp);
  // Checks image idx out (loading it on demand first); null for an invalid index. Must be
  // matched by ReleaseBitmap. Owned by the store (virtual mode: by the collection).
  TIEBitmap* GetTIEBitmap(int32_t idx);
  // GetTIEBitmap for reading the pixels only: the bitmap's parameters are left as they are (filling
  // them costs an allocation and a copy per call). Given back with ReleaseBitmap(idx, false).
  TIEBitmap* BorrowTIEBitmap(int32_t idx);
  // Calls Use once with image idx's pixels, to be read only during the call (loading it on
  // demand first), and returns true; false, Use not called, for an invalid index or an entry
  // that cannot be read. The pixels are read where the store holds them when it can (see
  // TIEVirtualImageList::ReadBitmap): no copy, no parameters. Use must not change this list.
  bool ReadTIEBitmap(int32_t idx, const std::function<void(TIEBitmap*)>& Use);
  TBitmap* GetBitmap(int32_t idx);
  // SaveChanges writes the bitmap back and notifies a change of idx.
  void ReleaseBitmap(int32_t idx, bool SaveChanges);
  // Writes image idx with the given parameters (null: the entry's). "Bitmap is unavailable" for
  // an entry without image.
  void GetImageToFile(int32_t idx, const std::string& FileName, TIOParams* IOParams = nullptr);
  void GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat, TIOParams* IOParams = nullptr);
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);
  void DuplicateCompressionInfo(bool IncludePDFInfo);

  // ---- Building ----
  // Insert at Idx (Idx >= Count appends); every form returns... nothing: the Append forms return
  // the new index. In virtual mode only the plain InsertImage (VirtualCount + 1) does anything.
  virtual void InsertImage(int32_t Idx);
  virtual void InsertImage(int32_t Idx, TIEBitmap* Bitmap);
  virtual void InsertImage(int32_t Idx, TIECustomMultiBitmap* MBitmap);
  virtual void InsertImage(int32_t Idx, TBitmap* Bitmap);
  virtual void InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  virtual void InsertImage(int32_t Idx, const std::string& FileName);
  virtual void InsertImage(int32_t Idx, const std::string& FileName, int32_t FrameIndex);
  virtual void InsertImage(int32_t Idx, TStream* Stream, int32_t FileFormat);
  virtual int32_t AppendImage();
  virtual int32_t AppendImage(TIEBitmap* Bitmap);
  virtual int32_t AppendImage(TIECustomMultiBitmap* MBitmap);
  virtual int32_t AppendImage(TBitmap* Bitmap);
  virtual int32_t AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  virtual int32_t AppendImage(const std::string& FileName);
  virtual int32_t AppendImage(const std::string& FileName, int32_t FrameIndex);
  virtual int32_t AppendImage(TStream* Stream, int32_t FileFormat);
  virtual void SetImage(int32_t idx, TBitmap* srcImage);
  virtual void SetImage(int32_t idx, TIEBaseBitmap* srcImage);
  virtual void SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat);
  // True when the image was read and stored; otherwise LastLoadError says why.
  virtual bool SetImage(int32_t idx, const std::string& FileName, int32_t SourceImageIndex, int32_t FileFormat);
  virtual bool SetImage(int32_t idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat);
  // The reason the last SetImage from a file or stream failed ("" after a success).
  const std::string& LastLoadError() const { return fLastLoadError; }
  virtual void DeleteImage(int32_t idx);
  void Clear();

  // ---- Transforms ("Bitmap is unavailable" for an entry without image) ----
  virtual void Flip(int32_t idx, TFlipDir Dir);
  virtual void Rotate(int32_t idx, double Angle, TIEAntialiasMode AntialiasMode = ierFast,
                      TColor BackgroundColor = clNone);
  virtual void Resample(int32_t idx, double ScaleBy, TResampleFilter FilterType = rfNone);
  virtual void Resample(int32_t idx, int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                        bool MaintainAspectRatio = false, bool ShrinkOnly = false);
  void FlipAll(TFlipDir Dir);
  void RotateAll(double Angle, TIEAntialiasMode AntialiasMode = ierFast, TColor BackgroundColor = clNone);
  void ResampleAll(double ScaleBy, TResampleFilter FilterType = rfNone);
  void ResampleAll(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                   bool MaintainAspectRatio = false, bool ShrinkOnly = false);

  // ---- Update locking ----
  void LockUpdate() { ++fLockUpdate; }
  int32_t UnlockUpdate();
  virtual void Update() { UpdateEx(true); }
  virtual void UpdateEx(bool bFullUpdate);

  // ---- Snapshots ----
  void SaveSnapshot(TStream* Stream, TIESaveSnapshotOptions Options = TIESaveSnapshotOptions{iessoCompressed});
  void SaveSnapshot(const std::string& FileName,
                    TIESaveSnapshotOptions Options = TIESaveSnapshotOptions{iessoCompressed});
  // False, collection unchanged, for another magic or check value. The whole snapshot is read
  // into a new collection first; damage raises EIEException (or the stream's error) and leaves
  // this collection unchanged.
  bool LoadSnapshot(TStream* Stream);
  bool LoadSnapshot(const std::string& FileName);
  // Exchanges the whole content (entries, store, parameters) with Other: a reader that built a
  // collection aside puts it in place at once.
  void ExchangeContent(TIECustomMultiBitmap& Other) { SwapContent(Other); }

  // ---- Documents ("Unsupported operation for virtual multi-bitmap" in virtual mode) ----
  // OnDemand lists one entry per page, named FileName::i, without loading pixels; true when the
  // file has pages, else false. The other forms go through the multi-image I/O component and
  // raise what it raises (a file that cannot be opened: the file stream's EIEException). After a
  // failure LastIOError says why (a file that cannot be opened gives the system's reason); it is
  // empty after a success.
  bool Read(const std::string& FileName, TIOMultiParams* IOParams = nullptr, bool bCheckUnknown = false,
            bool OnDemand = false);
  bool Read(TStream* Stream, int32_t FileType = iofUnknown, TIOMultiParams* IOParams = nullptr);
  bool Read(const void* Buffer, int32_t BufferSize, int32_t FileType = iofUnknown, TIOMultiParams* IOParams = nullptr);
  bool Write(const std::string& FileName, TIOMultiParams* IOParams = nullptr);
  bool Write(const std::string& FileName, int32_t FileType, TIOMultiParams* IOParams);
  bool Write(TStream* Stream, int32_t FileType, TIOMultiParams* IOParams = nullptr);
  const std::string& LastIOError() const { return fLastIOError; }

  // ---- Virtual mode ----
  bool IsVirtual() const { return fIsVirtual; }
  void SetIsVirtual(bool v);
  int32_t VirtualCount() const { return fVirtualCount; }
  void SetVirtualCount(int32_t v);
  // Replaces bmp (owned by the collection) with a new bitmap filled by OnGetVirtual.
  void GetVirtualBitmap(TIEBitmap*& bmp, int32_t idx);

  // ---- Hooks for descendants ----
  virtual void IE_SetActiveImage(int32_t /*idx*/) {}
  virtual bool IE_InternalLoadImageByID_Assigned() { return false; }
  virtual void IE_InternalLoadImageByID(TObject* /*Sender*/, int32_t /*Index*/, int32_t /*ID*/,
                                        TIEBitmap*& /*Bitmap*/, TIOParams* /*IOParams*/) {}
  // Reads frame SourceImageIndex of a stream (or, without one, of FileName) into entry idx.
  virtual bool IE_SetImageFromStreamOrFile(int32_t idx, TStream* Stream, const std::string& FileName,
                                           int32_t SourceImageIndex, int32_t FileFormat);
  // The entries in order (owned by the collection).
  std::vector<std::unique_ptr<TIEImageInfo>>& IE_ImageInfo() { return fImageInfo; }

  TIEImageNotifyEvent OnChanged;
  TIEProgressEvent OnProgress;
  TIEMViewImageNotifyEvent OnImageLoaded;
  TIEMBitmapGetVirtualEvent OnGetVirtual;

protected:
  virtual TIEImageInfo* EnsureImageInfo(int32_t idx);
  bool ValidIndex(int32_t idx) const { return idx >= 0 && idx < Count(); }
  // An entry whose image is listed by name (or ID) is loaded now.
  void EnsureLoaded(int32_t idx);
  void StoreImage(int32_t idx, TIEBaseBitmap* Source);
  void DoChanged(int32_t idx);
  void UpdateParams(int32_t Op, int32_t Idx, int32_t ParamEx);
  void UpdateParams(int32_t Op, int32_t Idx, int32_t ParamEx, const TIEArrayOfInteger& Group);
  // Takes over the loader's parameters, background, size and capture date after a read.
  void TakeLoadedImage(int32_t idx, TIEBitmap* Bitmap, TIOParams* Params, TColor Background);
  void CheckNotVirtual() const;
  std::unique_ptr<TIEVirtualImageList> NewStore() const;
  // Exchanges the whole content (entries, store, parameters, flags) with Other.
  void SwapContent(TIECustomMultiBitmap& Other);

  int32_t fImageCacheSize = 100;
  bool fImageCacheUseDisk = true;
  std::unique_ptr<TIOMultiParams> fParamsList;
  bool fParamsEnabled = true;
  int32_t fLockUpdate = 0;
  bool fModified = false;
  std::string fFilename;
  std::string fLastLoadError;
  std::string fLastIOError;
  TColor fBackground = clWindow;
  std::unique_ptr<TIEBitmap> fVirtualImage;
  std::unique_ptr<TIOParams> fVirtualParams;
  TObject* fOwner = nullptr;
  bool fUpdatePending = true;
  std::unique_ptr<TIEVirtualImageList> fImageList;
  std::vector<std::unique_ptr<TIEImageInfo>> fImageInfo;
  bool fIsVirtual = false;
  int32_t fVirtualCount = 0;
};

class TStrings;
class TIETransitionParams;
enum TIETransitionType : int;
enum TIETransitionTiming : int;

// The public image collection: constructors, assignment and editing over the whole collection.
class TIEMultiBitmap : public TIECustomMultiBitmap {
public:
  TIEMultiBitmap() = default;
  explicit TIEMultiBitmap(bool bCacheToDisk) : TIECustomMultiBitmap(bCacheToDisk) {}
  // PageCount black images of that size and format; Modified false.
  TIEMultiBitmap(int32_t ImageWidth, int32_t ImageHeight, int32_t PageCount, TIEPixelFormat ImagePixelFormat);
  // A copy of MBitmap with its parameters; Modified false.
  explicit TIEMultiBitmap(TIECustomMultiBitmap* MBitmap);
  // Reads the document (through the multi-image I/O component).
  explicit TIEMultiBitmap(const std::string& FileName);

  // Source: TIEBitmap, TBitmap, an image collection or what owns one (a thumbnail view: all its
  // images), or a TImageList (each glyph with its alpha); the collection is cleared first.
  // CopyParams decides whether parameters come along. nullptr does nothing; anything else raises
  // "Invalid Source".
  void Assign(TObject* Source, bool CopyParams = true);

  // Deletes blank pages (the dominant colour covers at least 1 - Tolerance of the page) from the
  // first (LeftToRight) or the last page on; Complete goes past non-blank pages. The number removed.
  int32_t RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight);
  // Deletes every image equal in pixels to an earlier one; an image that cannot be hashed stays.
  // The number removed.
  int32_t RemoveDuplicates();
  // Appends the cells of a grid, rows from the top, cells from the left (at most maxCount when
  // above 0); cells keep their full size at the edges. The number appended; 0 for a cell side
  // below 1.
  int32_t AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount = 0);
  // Moves image idx to destination (at or past the end: last). Ignored unless idx is valid,
  // destination >= 0 and they differ. Virtual mode raises "Not available for virtual multi-bitmaps".
  void MoveImage(int32_t idx, int32_t destination);
  // Exchanges two images; ignored when either index is outside the collection.
  void SwapImages(int32_t idx1, int32_t idx2);
  // Stores the inclusive rectangle (x1, y1) - (x2, y2) of srcImage as image idx. The TBitmap form
  // limits the corners to the bitmap; an empty rectangle leaves the image as it was.
  void SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // Inserts FrameCount transition frames at Idx, between image Idx - 1 and image Idx (from or to
  // a background bitmap at either end). "Index out of bounds (Idx)" for Idx outside 0 .. Count;
  // "Invalid index for iettPanZoom" for Idx 0 with a pan-zoom.
  void InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect, const TRect& StartRect,
                              const TRect& EndRect, bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                              bool bStretchSmall, TColor BackgroundColor, TResampleFilter ResamplingFilter,
                              TIETransitionParams* Params);
  void InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect, const TRect& StartRect,
                              const TRect& EndRect, bool RectMaintainAspectRatio, int32_t iWidth, int32_t iHeight,
                              bool bStretchSmall, TColor BackgroundColor, TResampleFilter ResamplingFilter,
                              int32_t Smoothing, TIETransitionTiming Timing);
  void InsertTransitionFrames(int32_t Idx, int32_t FrameCount, TIETransitionType Effect, int32_t iWidth,
                              int32_t iHeight, TColor BackgroundColor, TResampleFilter ResamplingFilter,
                              TIETransitionParams* Params);
  // Appends Directory/name for every name (loaded at once).
  void FillFromList(TStrings* ssFiles, const std::string& Directory);
  // Appends the files of a folder that can be read (or any with AllowUnknownFormats), skipping
  // the extensions of ExcludeExtensions and, when FilterMask lists some, keeping only those
  // (both comma or blank separated, with or without "*." / "."). Limit >= 0 stops after that
  // many files.
  void FillFromDirectory(const std::string& Directory, int32_t Limit = -1, bool AllowUnknownFormats = false,
                         const std::string& ExcludeExtensions = std::string(), bool DetectFileFormat = false,
                         const std::string& FilterMask = std::string(), bool bGetHiddenFiles = false);
};
