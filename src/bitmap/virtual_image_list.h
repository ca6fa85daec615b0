#pragma once
// TIEVirtualImageList: a store of many images (thumbnails, cached pages) kept out of the heap,
// packed one after another in one temporary file (TIEFileBuffer) of which only a few images are
// mapped at a time (the least recently used is unmapped first).
//
// Callers hold opaque image handles (void*), valid until the image is deleted or the list is
// replaced by LoadFromStream. A handle the list does not know (nullptr, deleted) is ignored:
// queries answer nullptr, 0 or -1 and operations do nothing.
//
// Stored form of one image: Height rows of ((Width x Bits + 31) div 32) x 4 bytes, the last row
// of the image first; for ie8p 768 bytes of palette (256 TRGB); with alpha one byte (the alpha
// channel's Full flag) and Height alpha rows of ((Width x 8 + 31) div 32) x 4 bytes, last first.
//
// Threads: every operation runs under one re-entrant lock, so a loader thread may add images
// while another thread reads them. A bitmap handed out by GetBitmap is used by its caller outside
// the lock; the list only counts its users, and frees it at the last release (even when the image
// was deleted in between).
//
// Loans: a list made to share another's lock may hold images whose pixels are the other list's
// (AddLoan): read where the lender holds them, no room of their own. The lender never changes or
// frees lent pixels under a loan: before it does (Delete, CopyFromIEBitmap, GetImageBits,
// GetAlphaBits, LoadFromStream, its destruction) the borrower copies them into its own room.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/defs.h"
#include "core/file_buffer.h"
#include "core/progress.h"
#include "platform/rtl/object.h"

class TBitmap;
class TIEVirtualImageList;
class TStream;

// The bookkeeping of one stored image; its address is the image handle.
struct TIEVirtualImageRecord {
  int64_t Position = 0;    // of the data in the storage file
  int64_t Size = 0;        // bytes of the data
  void* Mapping = nullptr; // current mapping, nullptr when not mapped
  bool CheckedOut = false; // a TIEBitmap of this image is handed out
  bool HasAlpha = false;
  TIEDataAccess Access{iedWrite}; // of the current mapping
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 0;
  TIEPixelFormat PixelFormat = ieNull;
  uint32_t Identifier = 0; // hash of the identifier text, 0 when none
  // A borrowed image: the lender's list and image (Position and Size are then 0).
  TIEVirtualImageList* Lender = nullptr;
  TIEVirtualImageRecord* Lent = nullptr;
  int32_t Loans = 0; // borrowers of this image's pixels
};

// Space left by deleted images.
struct TIEVirtualFreeBlock {
  int64_t Position = 0;
  int64_t Size = 0;
};

class TIEVirtualImageList : public TObject {
public:
  static constexpr int64_t DefaultAllocationBlock = 262144;
  static constexpr int32_t DefaultMaxImagesInMemory = 10;
  static constexpr uint32_t IdentifierSeed = 0x9747B28C;
  static constexpr int32_t RecordStreamSize = 48; // bytes of one record in the stream form

  // Descriptor names the temporary file; UseDisk keeps the storage in a file once it is larger
  // than a bitmap's default MinFileSize (until then, and always without UseDisk, it is in
  // memory). The storage starts with one allocation block (256 KB). Raises EIEException when it
  // cannot be allocated.
  TIEVirtualImageList(const std::string& Descriptor, bool UseDisk);
  // The same, sharing LockOf's lock (nullptr: a lock of its own): the two may lend to each other.
  TIEVirtualImageList(const std::string& Descriptor, bool UseDisk, TIEVirtualImageList* LockOf);
  // Frees every image, every checked-out bitmap and the storage.
  ~TIEVirtualImageList() override;
  TIEVirtualImageList(const TIEVirtualImageList&) = delete;
  TIEVirtualImageList& operator=(const TIEVirtualImageList&) = delete;

  int32_t ImageCount();
  // How many images may stay mapped (at most one more is mapped at once).
  int32_t MaxImagesInMemory();
  void SetMaxImagesInMemory(int32_t Value);

  // Grows the storage by room for ImageCount images of that geometry (nothing for sizes below 1).
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);

  // ---- Adding (each returns the new image's handle, nullptr when no image could be made) ----
  // Reserves room and a record for an image with undefined content. nullptr for a width or height
  // below 1, bits below 1 or above 64, ieNull, or storage that cannot grow. MapNow maps it
  // (writable) at once.
  void* AddBlankImage(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                      bool HasAlpha, bool MapNow);
  // Stores a copy of a platform bitmap (its pixel format decides the stored format).
  void* AddBitmap(TBitmap* bitmap);
  // Stores a copy (pixels, ie8p palette, and the alpha channel of a TIEBitmap) through a mapping.
  // When the mapping fails nothing is written and the handle is still returned.
  void* AddIEBitmap(TIEBaseBitmap* bitmap);
  // The same, written straight into the file without mapping.
  void* AddIEBitmapNoMap(TIEBaseBitmap* bitmap);
  // An image whose pixels are Lender's image, not copied: ReadBitmap reads them where Lender holds
  // them. Any other use of the pixels here (GetBitmap, CopyToIEBitmap, GetImageBits, ...,
  // SaveToStream) first copies them into this list, as Lender does before it changes or frees
  // them; when there is no room for that copy the image is deleted. nullptr (nothing added) when
  // the lists do not share a lock, for Lender itself, an unknown image, a palette image or one
  // checked out of Lender.
  void* AddLoan(TIEVirtualImageList* Lender, void* image);
  // True while the image's pixels are another list's.
  bool IsLoan(void* image);
  // Stores the rectangle (xsrc, ysrc, dxsrc x dysrc) of a platform bitmap, without alpha. The
  // rectangle is clipped to the bitmap; nullptr when nothing is left.
  void* AddBitmapRect(TBitmap* bitmap, int32_t xsrc, int32_t ysrc, int32_t dxsrc, int32_t dysrc);

  // ---- Reading and writing back ----
  // Makes bitmap a copy of the image (of the checked-out bitmap while there is one).
  void CopyToIEBitmap(void* image, TIEBitmap* bitmap);
  // Replaces the stored image with bitmap (new room when the stored size changes; the old room is
  // free for other images).
  void CopyFromIEBitmap(void* image, TIEBitmap* bitmap);
  // Checks the image out: a bitmap owned by the list, the same one for every GetBitmap until the
  // last ReleaseBitmap. nullptr when the image cannot be read.
  TIEBitmap* GetBitmap(void* image);
  // Gives a checked-out bitmap back; changed writes it into the store first. At the last release
  // the bitmap is freed. A bitmap the list did not hand out is ignored.
  void ReleaseBitmap(TIEBitmap* bitmap, bool changed);
  void ReleaseBitmapByImage(void* image, bool changed);
  // Calls Use once with the image's pixels and returns true; false (Use not called) when the
  // image cannot be read. The bitmap is only to be read and lives for the call: where it can, it
  // wraps the stored bytes in place (storage held in memory, or the image's current mapping), its
  // alpha channel's too, instead of copying them out; otherwise (a palette image, or one checked
  // out) it is the checked-out bitmap. Use runs under the list's lock and must not change this
  // list.
  bool ReadBitmap(void* image, const std::function<void(TIEBitmap*)>& Use);
  // Removes the image; its room is reused by later images (its mapping is dropped, not written
  // back). A checked-out bitmap of it stays valid until its last release. Room left free at the
  // end goes back with the storage once that holds more than two growth steps to spare; the
  // last image gone, the storage and the growth step are again those of a new list.
  void Delete(void* image);

  // ---- Queries (from the checked-out bitmap while there is one) ----
  int32_t GetImageWidth(void* image);
  int32_t GetImageHeight(void* image);
  int32_t GetImageBitCount(void* image);
  TIEPixelFormat GetImagePixelFormat(void* image);
  // The pixel rows: the checked-out bitmap's Memory, else the mapping (ieboBOTTOMLEFT). Valid until
  // the next call that adds, deletes or maps another image. nullptr when unavailable.
  void* GetImageBits(void* image, TIEBitmapOrigin& origin);
  // The 768-byte palette (ie8p).
  void* GetImagePalette(void* image);
  // The alpha rows; nullptr without alpha or when the stored alpha is fully opaque.
  void* GetAlphaBits(void* image, TIEBitmapOrigin& origin);
  int64_t GetImageFilePos(void* image);
  // Stores the hash of Value (0 for an empty Value) as the image's identifier.
  void SetImageIdentifier(void* image, const std::string& Value);
  // The first image whose identifier hash equals that of value; nullptr for "" or no match.
  void* GetImageByIdentifier(const std::string& value);
  // Index in insertion order; -1 when absent.
  int32_t FindImageIndex(void* image);
  // nullptr for an index outside the list.
  void* GetImageFromIndex(int32_t index);

  // ---- Stream form "VIRTUALIMAGELIST" ----
  // Writes magic, version 1, the count, the 48-byte records and the data blocks. OnProgress (may
  // be empty) gets the percentage before each block, each value once.
  void SaveToStream(TStream* Stream, const TIEProgressEvent& OnProgress, TObject* Sender);
  // Replaces the content with the stream's. False, content unchanged, for another magic. Records
  // that do not hold together (sizes against geometry, formats, data beyond the bytes left) and
  // short data raise EIEException with the content unchanged. A count of 0 leaves it unchanged.
  // Bitmaps checked out before stay valid until their last release.
  bool LoadFromStream(TStream* Stream, const TIEProgressEvent& OnProgress, TObject* Sender);

  // ---- Storage state (for the collections' cache limits and diagnostics) ----
  int64_t StorageSize();     // bytes of the storage file
  bool StorageOnDisk();      // the storage is a temporary file
  int64_t InsertPosition();  // end of the used part
  int64_t AllocationBlock(); // growth step
  int32_t ImagesInMemory();  // images mapped now
  bool IsImageMapped(void* image);
  int32_t FreeBlockCount();
  TIEVirtualFreeBlock FreeBlock(int32_t index); // {0, 0} outside the list
  // The bytes one image of that geometry takes; -1 for a geometry that cannot be stored.
  static int64_t ImageDataSize(int32_t Width, int32_t Height, int32_t Bitcount, TIEPixelFormat PixelFormat,
                               bool HasAlpha);

private:
  struct TCheckedOut {
    TIEVirtualImageRecord* Image; // nullptr once the image was deleted or replaced
    std::unique_ptr<TIEBitmap> Bitmap;
    int32_t Count;
  };
  using TLock = std::lock_guard<std::recursive_mutex>;

  TIEVirtualImageRecord* Find(void* image) const;
  TCheckedOut* CheckedOutOf(TIEVirtualImageRecord* r);
  bool MapImage(TIEVirtualImageRecord* r, TIEDataAccess Access);
  void UnMapImage(TIEVirtualImageRecord* r, bool WriteBack = true);
  void UnMapAllImages();
  bool ResizeFile(int64_t NewSize);
  bool MoveStorageToDisk(int64_t NewSize);
  bool ReserveSpace(int64_t Size, int64_t& Position);
  // Adds the room to the free list.
  void FreeRoom(int64_t Position, int64_t Size);
  // After a deletion: free room at the end of the used part goes, and the storage shrinks when it
  // has much more than it uses.
  void ReleaseUnusedRoom();
  TIEVirtualImageRecord* AllocImage(int32_t Width, int32_t Height, int32_t Bitcount,
                                    TIEPixelFormat PixelFormat, bool HasAlpha, bool MapNow);
  void* AddIEBitmapEx(TIEBaseBitmap* bitmap, bool Map);
  bool FillBitmap(TIEVirtualImageRecord* r, TIEBitmap* bitmap, bool KeepMatching);
  void FreeAll();
  // The stored bytes of r, where they are now (mapping it when needed); nullptr when unavailable.
  const void* StoredBytes(TIEVirtualImageRecord* r);
  // Lender side: every borrower of r (of any image for nullptr) takes its own copy first.
  void CallInLoans(TIEVirtualImageRecord* r);
  // Borrower side: r gets room of its own holding the lent pixels; false (r deleted) without room.
  bool TakeOwnCopy(TIEVirtualImageRecord* r);
  // Borrower side: the loan of r ends without a copy.
  void ForgetLoan(TIEVirtualImageRecord* r);
  // Before the whole content goes: loans out are called in, loans held end.
  void EndAllLoans();
  // Every borrowed image gets room of its own.
  void TakeOwnCopies();
  void RemoveRecord(TIEVirtualImageRecord* r);

  std::unique_ptr<TIEFileBuffer> fmemmap;
  bool fUseDisk;
  int64_t fSize = 0;
  std::vector<std::unique_ptr<TIEVirtualImageRecord>> fImageInfo;
  std::unordered_set<const TIEVirtualImageRecord*> fKnown; // the handles of fImageInfo
  std::vector<TIEVirtualImageRecord*> fToDiscardList;      // mapped, least recently used first
  std::vector<TIEVirtualFreeBlock> fFreeBlocks;
  int64_t fInsPos = 0;
  int64_t fAllocationBlock = DefaultAllocationBlock;
  int32_t fMaxImagesInMemory = DefaultMaxImagesInMemory;
  int32_t fImagesInMemory = 0;
  std::vector<TCheckedOut> fBmpToRelease;
  int64_t fLastVImageSize = 0;
  std::string fDescriptor;
  struct TLoanOut {
    TIEVirtualImageRecord* Image;      // of this list
    TIEVirtualImageList* Borrower;
    TIEVirtualImageRecord* Borrowed;   // of Borrower
  };
  std::vector<TLoanOut> fLoansOut;
  std::shared_ptr<std::recursive_mutex> fLockShared;
  std::recursive_mutex& fLock; // *fLockShared
};
