// Image collections: the stream form of an entry and the "MULTIBMPSNAPSHOT" stream of a whole
// collection.
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_set>
#include <vector>

#include "bitmap/bitmap.h"
#include "io/multi_bitmap.h"
#include "bitmap/virtual_image_list.h"
#include "core/dictionary.h"
#include "core/ie_streams.h"
#include "core/stream_io.h"
#include "core/stream_numbers.h"
#include "io/io_params.h"
#include "io/multi_params.h"
#include "io/snapshot_stream.h"
#include "io/layer_stream_zlib.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

// Writes a whole image collection to a stream and reads it back. A snapshot starts with a plain
// header of magic text, version, check value and compression flag; the body, deflated if asked,
// holds the count, a parameter flag, the image list and then the entries, each followed by its
// parameters when the flag is set. Entries refer to images by their index in that list, so the
// list must be read first. Loading fills a separate collection and swaps it in only after the last
// entry has been read.
const char* const kSnapshotMagic = "MULTIBMPSNAPSHOT";
constexpr int32_t kSnapshotCheck = 102;
// Snapshots from this version on carry the check value.
constexpr uint8_t kFirstCheckedVersion = 93;

// What continues the sentence after "image collection snapshot", as in "has a negative image
// count".
[[noreturn]] void RaiseCorrupt(const std::string& What) {
  throw EIEException("File stream is corrupt: image collection snapshot " + What);
}

// N must not exceed 8, the size of the buffer; the calls here pass 4 at most.
void Skip(TStream* S, int32_t N) {
  uint8_t b[8];
  S->ReadBuffer(b, N);
}

// The text of a caption record of old snapshots; the formatting around it is skipped.
std::string ReadLegacyText(TStream* S) {
  std::string text, font;
  Skip(S, 1);
  IELoadWideStringFromStream(S, text);
  Skip(S, 1);
  Skip(S, 4);
  Skip(S, 4);
  // This string is read only to move past it: its length varies, so a fixed skip would not do.
  IELoadAnsiStringFromStream(S, font);
  Skip(S, 1);
  Skip(S, 1);
  Skip(S, 4);
  Skip(S, 3);
  return text;
}

}  // namespace

// ---- Entry stream form ----

void TIEImageInfo::SaveToStream(TStream* Stream, bool SaveCache, TIEVirtualImageList* Images,
                                TIEVirtualImageList* Caches) {
  // A pointer means nothing in a later run, so the index in the image list is written, or -1 for
  // an entry without an image. The order of the fields from here on must match CreateFromStream.
  IEStreamWriteI32(Stream, image && Images ? Images->FindImageIndex(image) : -1);
  // The stream does not record whether this field is present, so the reader must be given a
  // LoadCache equal to SaveCache.
  if (SaveCache) IEStreamWriteI32(Stream, cacheImage && Caches ? Caches->FindImageIndex(cacheImage) : -1);
  IEStreamWriteI32(Stream, static_cast<int32_t>(Background));
  IESaveWideStringToStream(Stream, Filename);
  IEStreamWriteI32(Stream, ID);
  IEStreamWriteDouble(Stream, DTime);
  IEStreamWriteI32(Stream, Tag);
  IESaveWideStringToStream(Stream, TopText);
  IESaveWideStringToStream(Stream, InfoText);
  IESaveWideStringToStream(Stream, BottomText);
  IEStreamWriteU8(Stream, Checked ? 1 : 0);
  // An empty text stands for no dictionary, and the reader then creates none.
  IESaveWideStringToStream(Stream, userDict ? userDict->Dump() : std::string());
}

// Reads the fields in the order SaveToStream writes them, with StreamVersion deciding which exist
// and in what form. Version 6, for example, has a floating-point DTime, a Tag and old caption
// records, but neither Checked nor a dictionary.
std::unique_ptr<TIEImageInfo> TIEImageInfo::CreateFromStream(TObject* Parent, TStream* Stream, uint8_t StreamVersion,
                                                             bool LoadCache, TIEVirtualImageList* Images,
                                                             TIEVirtualImageList* Caches) {
  auto info = std::make_unique<TIEImageInfo>(Parent);
  const uint8_t V = StreamVersion;
  const int32_t imageIndex = IEStreamReadI32(Stream);
  info->image = Images && imageIndex >= 0 ? Images->GetImageFromIndex(imageIndex) : nullptr;
  if (LoadCache) {
    const int32_t cacheIndex = IEStreamReadI32(Stream);
    info->cacheImage = Caches && cacheIndex >= 0 ? Caches->GetImageFromIndex(cacheIndex) : nullptr;
  }
  info->Background = static_cast<TColor>(IEStreamReadI32(Stream));
  if (V == 1)
    IELoadAnsiStringFromStream(Stream, info->Filename);
  else
    IELoadWideStringFromStream(Stream, info->Filename);
  info->ID = IEStreamReadI32(Stream);
  // Before version 5 this field was a 32-bit integer; reading it as a double would take too many
  // bytes and shift everything after it.
  info->DTime = V < 5 ? IEStreamReadI32(Stream) : IEStreamReadDouble(Stream);
  if (V >= 6) info->Tag = IEStreamReadI32(Stream);
  if (V <= 7) {
    info->TopText = ReadLegacyText(Stream);
    info->InfoText = ReadLegacyText(Stream);
    info->BottomText = ReadLegacyText(Stream);
  } else {
    IELoadWideStringFromStream(Stream, info->TopText);
    IELoadWideStringFromStream(Stream, info->InfoText);
    IELoadWideStringFromStream(Stream, info->BottomText);
  }
  if (V >= 7) info->Checked = IEStreamReadU8(Stream) != 0;
  if (V >= 9) {
    std::string dump;
    IELoadWideStringFromStream(Stream, dump);
    if (!dump.empty()) {
      info->userDict = std::make_unique<TIEDictionary>();
      info->userDict->Parse(dump);
    }
  }
  // Depends on the image having been resolved above: an entry whose stored image was found is not
  // marked, whatever its name.
  info->OnDemand = info->Filename.find("::") != std::string::npos && !info->image;
  return info;
}

// ---- Snapshots ----

void TIECustomMultiBitmap::SaveSnapshot(TStream* Stream, TIESaveSnapshotOptions Options) {
  const bool compressed = Options.Contains(iessoCompressed);
  // The flag written to the stream comes from this combined result, not from the option alone, so
  // the reader expects parameters only where they were really written.
  const bool withParams = Options.Contains(iessoSaveIOParams) && fParamsEnabled && !fIsVirtual;
  IESaveAnsiStringToStream(Stream, kSnapshotMagic);
  IEStreamWriteU8(Stream, IEMultiBitmapSnapshotVersion);
  IEStreamWriteI32(Stream, kSnapshotCheck);
  IEStreamWriteU8(Stream, compressed ? 1 : 0);
  std::unique_ptr<TIELayerDeflateStream> z;
  TStream* out = Stream;
  if (compressed) {
    // From here on the output passes through the deflate stream; the header before it stays plain,
    // so the reader can see the flag before inflating.
    z = std::make_unique<TIELayerDeflateStream>(Stream);
    out = z.get();
  }
  IEStreamWriteI32(out, Count());
  IEStreamWriteU8(out, withParams ? 1 : 0);
  fImageList->SaveToStream(out, OnProgress, this);
  for (int32_t i = 0; i < Count(); ++i) {
    GetImageInfo(i)->SaveToStream(out, false, fImageList.get(), nullptr);
    if (withParams) GetParams(i)->SaveToStream(out);
  }
  // Must follow the last write, as it completes the compressed data.
  if (z) z->Finish();
}

void TIECustomMultiBitmap::SaveSnapshot(const std::string& FileName, TIESaveSnapshotOptions Options) {
  // Written beside the file and renamed over it: a failed save leaves the old snapshot.
  TIESafeSaveFile file(FileName);
  SaveSnapshot(file.Stream(), Options);
  file.Commit();
}

// Returns false when the stream cannot be opened as a snapshot or the image list does not load,
// and throws on a negative count or a repeated image. This collection's content is replaced only
// at the swap.
bool TIECustomMultiBitmap::LoadSnapshot(TStream* Stream) {
  TMemoryStream inflated;
  uint8_t version = 0;
  TStream* in = IEOpenSnapshotStream(Stream, kSnapshotMagic, kFirstCheckedVersion, kSnapshotCheck,
                                     "image collection snapshot", inflated, version);
  if (!in) return false;
  const int32_t count = IEStreamReadI32(in);
  const bool withParams = IEStreamReadU8(in) != 0;
  if (count < 0) RaiseCorrupt("has a negative image count");

  // Everything goes into a new collection first: damage leaves this one as it was.
  TIECustomMultiBitmap loaded(fImageCacheUseDisk);
  loaded.SetImageCacheSize(fImageCacheSize);
  loaded.fParamsEnabled = fParamsEnabled;
  if (!loaded.fImageList->LoadFromStream(in, OnProgress, this)) return false;
  std::unordered_set<void*> used;
  for (int32_t i = 0; i < count; ++i) {
    auto info = TIEImageInfo::CreateFromStream(&loaded, in, version, false, loaded.fImageList.get(), nullptr);
    // Two entries sharing one stored image would lose it to each other's edits and deletes.
    if (info->image && !used.insert(info->image).second) RaiseCorrupt("lists one image twice");
    loaded.fImageInfo.push_back(std::move(info));
    // Makes the parameter slot for entry i, which GetParams(i) below relies on.
    loaded.fParamsList->UpdateEx(iepuInsert, i, 0);
    if (withParams) {
      // Parameters found in the stream turn the setting on, even if it was copied above as off.
      loaded.fParamsEnabled = true;
      loaded.fParamsList->GetParams(i)->LoadFromStream(in);
    }
  }
  SwapContent(loaded);
  // The loaded entries are not virtual, whatever this collection was before.
  fVirtualCount = 0;
  fIsVirtual = false;
  DoChanged(-1);
  return true;
}

bool TIECustomMultiBitmap::LoadSnapshot(const std::string& FileName) {
  TIEWideFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LoadSnapshot(&fs);
}
