// The thumbnail view's snapshot stream "MVIEWSNAPSHOT": the layout numbers, the filter, the
// stored thumbnails, optionally the display thumbnails and every image's parameters, zlib
// compressed after the header when asked.
#include <bit>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "bitmap/virtual_image_list.h"
#include "browser/mview.h"
#include "components/vevozad_mio.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "core/stream_numbers.h"
#include "io/io_params.h"
#include "io/layer_stream_zlib.h"
#include "io/multi_bitmap.h"
#include "io/multi_params.h"
#include "io/snapshot_stream.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

const char* const kMagic = "MVIEWSNAPSHOT";
// Written into each new stream and equal to the newest threshold below, so a fresh stream carries
// each field the loader still keeps. A field added later needs a higher version and a threshold of
// its own, or streams already stored would be misread.
constexpr uint8_t kVersion = 114;
// Version of the first stream with each field.
constexpr uint8_t kWithGaps = 3, kWithParams = 4, kWithTextMargin = 7, kWithSideGaps = 80, kWithFilter = 90,
                  kWithoutOldField = 91, kWithClassID = 92, kWithFilterField = 114;
// Layout numbers beyond these are damage: no view is laid out with them.
constexpr int32_t kMaxThumbSide = 65536, kMaxGap = 65536;
// The least bytes one entry takes in the stream (image index, colour, name length, ID, delay).
constexpr int64_t kMinEntryBytes = 20;

[[noreturn]] void RaiseCorrupt(const std::string& What) {
  throw EIEException("File stream is corrupt: thumbnail view snapshot " + What);
}

// Both bounds are allowed: a thumbnail width of 1 or 65536 passes, while 0 or 65537 raises.
int32_t ReadInRange(TStream* S, int32_t Lo, int32_t Hi, const char* What) {
  const int32_t v = IEStreamReadI32(S);
  if (v < Lo || v > Hi) RaiseCorrupt(std::string("has an impossible ") + What);
  return v;
}

// What the header and fields 5 to 15 say, before anything is applied.
struct TLayoutFields {
  int32_t ThumbWidth = 0, ThumbHeight = 0, UpperGap = 0, BottomGap = 0, LeftGap = 0, RightGap = 0, TextMargin = 0;
  std::string Filter;
  TIEVevozAdMViewSortBy FilterField = iesbFilenameWithoutPath;
  TIEStoreType StoreType = ietNormal;
};

}  // namespace

// The stream has no field tags: LoadSnapshotEx finds each value by its position alone, so a change
// of order or width here must be matched there under a new version.
void TIECustomMView::SaveSnapshotEx(TStream* Stream, int32_t ClassID, bool SaveCache, bool Compressed,
                                    bool SaveParams, const TIEProcessStreamEvent& GetExtraParams) {
  CheckNotVirtual();
  // These four values go to Stream itself and stay readable without inflating; everything after
  // them goes through out.
  IESaveAnsiStringToStream(Stream, kMagic);
  IEStreamWriteU8(Stream, kVersion);
  IEStreamWriteI32(Stream, ClassID);
  IEStreamWriteU8(Stream, Compressed ? 1 : 0);
  std::unique_ptr<TIELayerDeflateStream> z;
  TStream* out = Stream;
  if (Compressed) {
    z = std::make_unique<TIELayerDeflateStream>(Stream);
    out = z.get();
  }
  IEStreamWriteI32(out, fLay.ThumbWidth);
  IEStreamWriteI32(out, fLay.ThumbHeight);
  IEStreamWriteI32(out, fLay.UpperGap);
  IEStreamWriteI32(out, fLay.BottomGap);
  IEStreamWriteI32(out, fLay.LeftGap);
  IEStreamWriteI32(out, fLay.RightGap);
  IEStreamWriteI32(out, fLay.TextMargin);
  IESaveWideStringToStream(out, fFilter);
  IEStreamWriteU8(out, static_cast<uint8_t>(fFilterField));
  IEStreamWriteU8(out, static_cast<uint8_t>(fStoreType));
  // No length is written ahead of the extra bytes, so the handler given to LoadSnapshotEx must
  // read exactly what this one writes, or the image list is read from the wrong place.
  if (GetExtraParams) GetExtraParams(this, out, kVersion);
  // Both picture lists precede the entries, because the loader needs them filled when it creates
  // each entry from the stream.
  TIEVirtualImageList* images = fIEMBitmap->ImageList();
  images->SaveToStream(out, OnProgress, this);
  IEStreamWriteU8(out, SaveCache ? 1 : 0);
  if (SaveCache) CacheList()->SaveToStream(out, OnProgress, this);
  const int32_t count = ImageCount();
  IEStreamWriteI32(out, count);
  for (int32_t i = 0; i < count; ++i) {
    // SaveCache shapes the entry as well as the flag byte above; the loader hands that byte to
    // CreateFromStream so that both sides agree on the entry's form.
    Info(i)->SaveToStream(out, SaveCache, images, SaveCache ? CacheList() : nullptr);
    IEStreamWriteU8(out, SaveParams ? 1 : 0);
    if (SaveParams) MIO()->GetParams(i)->SaveToStream(out);
  }
  // Ends the compressed data, so nothing may be written to out after this.
  if (z) z->Finish();
}

// Returns false when the stream does not open as a snapshot or a picture list does not load, and
// raises for impossible values. Both happen before the view's own lists are touched.
bool TIECustomMView::LoadSnapshotEx(TStream* Stream, int32_t ClassID, const TIEProcessStreamEvent& SetExtraParams) {
  CheckNotVirtual();
  TMemoryStream inflated;
  uint8_t version = 0;
  TStream* in = IEOpenSnapshotStream(Stream, kMagic, kWithClassID, ClassID, "thumbnail view snapshot", inflated, version);
  if (!in) return false;

  // Fields the stream's version lacks keep the view's own values.
  TLayoutFields f;
  f.ThumbWidth = ReadInRange(in, 1, kMaxThumbSide, "thumbnail width");
  f.ThumbHeight = ReadInRange(in, 1, kMaxThumbSide, "thumbnail height");
  // A version 50 stream, for example, supplies the upper and bottom gaps, the text margin and the
  // store type, but the side gaps, filter and filter field stay the view's.
  f.UpperGap = version >= kWithGaps ? ReadInRange(in, -kMaxGap, kMaxGap, "gap") : fLay.UpperGap;
  f.BottomGap = version >= kWithGaps ? ReadInRange(in, -kMaxGap, kMaxGap, "gap") : fLay.BottomGap;
  f.LeftGap = version >= kWithSideGaps ? ReadInRange(in, -kMaxGap, kMaxGap, "gap") : fLay.LeftGap;
  f.RightGap = version >= kWithSideGaps ? ReadInRange(in, -kMaxGap, kMaxGap, "gap") : fLay.RightGap;
  // Versions 7 to 90 hold one more integer ahead of the text margin. It is read only to move past
  // it; otherwise it would be taken for the margin.
  if (version >= kWithTextMargin && version < kWithoutOldField) IEStreamReadI32(in);
  f.TextMargin = version >= kWithTextMargin ? ReadInRange(in, 0, kMaxGap, "text margin") : fLay.TextMargin;
  f.Filter = fFilter;
  if (version >= kWithFilter) IELoadWideStringFromStream(in, f.Filter);
  f.FilterField = fFilterField;
  if (version >= kWithFilterField) {
    const uint8_t v = IEStreamReadU8(in);
    // Checked while still a plain byte, before the cast. A sort key numbered above iesbNone would
    // be refused here.
    if (v > iesbNone) RaiseCorrupt("has an unknown filter field");
    f.FilterField = static_cast<TIEVevozAdMViewSortBy>(v);
  }
  f.StoreType = fStoreType;
  if (version >= kWithParams) {
    const uint8_t v = IEStreamReadU8(in);
    if (v > ietFastThumb) RaiseCorrupt("has an unknown store type");
    f.StoreType = static_cast<TIEStoreType>(v);
  }
  // Runs before the lists are read, so the load can still fail after the handler has returned.
  if (SetExtraParams) SetExtraParams(this, in, version);

  // The lists are read aside: damage anywhere leaves the view as it was.
  TIEMultiBitmap loaded(fIEMBitmap->ImageCacheUseDisk());
  loaded.SetImageCacheSize(fIEMBitmap->ImageCacheSize());
  loaded.SetParamsEnabled(fIEMBitmap->ParamsEnabled());
  TIEVirtualImageList* images = loaded.ImageList();
  if (!images->LoadFromStream(in, OnProgress, this)) return false;
  const bool cacheSaved = IEStreamReadU8(in) != 0;
  // Sharing the store's lock, as CacheList() makes it.
  auto caches = std::make_unique<TIEVirtualImageList>("ICACHE", fIEMBitmap->ImageCacheUseDisk(), images);
  // Declared after loaded, the thumbnail list is destroyed first on an early return, while the
  // image list whose lock it shares still exists.
  caches->SetMaxImagesInMemory(fIEMBitmap->ImageCacheSize());
  if (cacheSaved && !caches->LoadFromStream(in, OnProgress, this)) return false;
  const int32_t count = IEStreamReadI32(in);
  if (count < 0) RaiseCorrupt("has a negative image count");
  const int64_t left = IEStreamBytesLeft(in);
  // Stops a damaged count before the loop starts: with 2010 bytes left, 100 entries pass and 101
  // raise. A negative left skips the test.
  if (left >= 0 && count > left / kMinEntryBytes) RaiseCorrupt("lists more images than it holds");
  // One set serves pictures and thumbnails alike. Null pointers are not entered, so several
  // entries may lack either.
  std::unordered_set<void*> used;
  for (int32_t i = 0; i < count; ++i) {
    auto info = TIEImageInfo::CreateFromStream(&loaded, in, version, cacheSaved, images, caches.get());
    // Two entries sharing one stored picture would lose it to each other's edits and deletes.
    if (info->image && !used.insert(info->image).second) RaiseCorrupt("lists one image twice");
    if (info->cacheImage && !used.insert(info->cacheImage).second) RaiseCorrupt("lists one thumbnail twice");
    loaded.IE_ImageInfo().push_back(std::move(info));
    // Gives entry i its parameter slot even when the stream holds no parameters for it, which
    // keeps the two lists in step and lets GetParams(i) find the slot.
    loaded.ParamsList()->UpdateEx(iepuInsert, i, 0);
    // The version is tested first because older streams have no flag byte here, and reading one
    // would eat into the next entry.
    if (version >= kWithParams && IEStreamReadU8(in) != 0) loaded.ParamsList()->GetParams(i)->LoadFromStream(in);
  }

  // Everything was read: the view takes it over.
  ClearEx(true, true);
  fIEMBitmap->ExchangeContent(loaded);
  if (cacheSaved) fCacheList = std::move(caches);
  else fCacheList.reset(); // made again with the store taken over
  fLay.ThumbWidth = f.ThumbWidth;
  fLay.ThumbHeight = f.ThumbHeight;
  fLay.UpperGap = f.UpperGap;
  fLay.BottomGap = f.BottomGap;
  fLay.LeftGap = f.LeftGap;
  fLay.RightGap = f.RightGap;
  fLay.TextMargin = f.TextMargin;
  fFilter = f.Filter;
  fFilterField = f.FilterField;
  fStoreType = f.StoreType;
  fCheckedCount = -1;
  fSelectedBitmapIdx = -1;
  // A band is on when the view has a default text for it or at least one entry has its own: a
  // single InfoText among 500 entries is enough.
  bool top = fDefaultTopText != iedtNone, info = fDefaultInfoText != iedtNone, bottom = fDefaultBottomText != iedtNone;
  for (int32_t i = 0; i < ImageCount(); ++i) {
    const TIEImageInfo* e = Info(i);
    top = top || !e->TopText.empty();
    info = info || !e->InfoText.empty();
    bottom = bottom || !e->BottomText.empty();
  }
  SetBandOn(fTopTextHeight, fTopTextFont.get(), top);
  SetBandOn(fInfoTextHeight, fInfoTextFont.get(), info);
  SetBandOn(fBottomTextHeight, fBottomTextFont.get(), bottom);
  // Handlers run only now, when entries, layout and text bands all belong to the new content.
  CallBitmapChangeEvents(iectGeneral);
  UpdateEx(!cacheSaved, false);
  return true;
}

void TIECustomMView::SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams) {
  SaveSnapshotEx(Stream, SnapshotClassID, SaveCache, Compressed, SaveParams, nullptr);
}

void TIECustomMView::SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams) {
  // Written beside the file and renamed over it: a failed save leaves the old snapshot.
  TIESafeSaveFile file(FileName);
  SaveSnapshot(file.Stream(), SaveCache, Compressed, SaveParams);
  file.Commit();
}

// Passes no handler, so a snapshot saved with extra bytes must be loaded through LoadSnapshotEx
// instead.
bool TIECustomMView::LoadSnapshot(TStream* Stream) { return LoadSnapshotEx(Stream, SnapshotClassID, nullptr); }

bool TIECustomMView::LoadSnapshot(const std::string& FileName) {
  // Others may read the file during the load but not write to it.
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshot(&fs);
}
