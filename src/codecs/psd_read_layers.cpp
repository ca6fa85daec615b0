// Photoshop reader: the layer and mask information section, read into layer records.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bitmap/bitmap.h"
#include "codecs/psd_read_internal.h"
#include "platform/rtl/unicode.h"
#include "io/io_params.h"
#include "core/image_size_limit.h"

// Turns the layer and mask section into a list of layers with their own bitmaps.
// PSDReadLayerSection finds the layer info, either in its usual place or in a tagged block, and
// ReadLayerInfo reads it in two passes, because the file stores all layer records first and the
// channel data of all layers after them. Each record becomes a list entry, then its channels are
// decoded into that entry, a user mask being inserted right after its layer. Stored lengths, not
// the amount decoded, decide where the next item starts. Layers left without pixels are removed at
// the end, also when reading fails midway.
TPSDLayer::TPSDLayer() = default;
TPSDLayer::TPSDLayer(TPSDLayer&&) noexcept = default;
TPSDLayer& TPSDLayer::operator=(TPSDLayer&&) noexcept = default;
TPSDLayer::~TPSDLayer() = default;

namespace {

struct TPSDChannelInfo {
  int16_t Id = 0;
  // Counts the 2-byte compression value in front of the data as well as the data.
  int64_t Length = 0;
};

// One layer as stored. Fields the file leaves out keep these defaults; a missing mask rectangle,
// for example, has no width, so no mask is read.
struct TPSDLayerRecord {
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  std::vector<TPSDChannelInfo> Channels;
  char Key[4] = {'n', 'o', 'r', 'm'};
  uint8_t Opacity = 255, Clipping = 0, Flags = 0;
  int64_t MaskLength = 0;
  int32_t MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  uint8_t MaskDefaultColor = 0, MaskFlags = 0;
  std::string Name;
  std::string UnicodeName; // the "luni" block, when there is one
  // Widened before subtracting, since corners at opposite ends of the 32-bit range would overflow.
  // An inverted rectangle gives a negative size, which ReadChannels skips.
  int64_t Width() const { return int64_t(Right) - Left; }
  int64_t Height() const { return int64_t(Bottom) - Top; }
  int64_t MaskWidth() const { return int64_t(MaskRight) - MaskLeft; }
  int64_t MaskHeight() const { return int64_t(MaskBottom) - MaskTop; }
};

int32_t I32(TPSDInput& In, const char* What) {
  return int32_t(In.U32(What));
}

void ReadUnicodeName(TPSDInput& In, int64_t Length, TPSDLayerRecord& R) {
  if (Length < 4) return;
  const int64_t n = In.U32("a unicode layer name");
  // The count is in UTF-16 units: a name of 5 needs 4 + 10 = 14 bytes. A count that does not fit
  // leaves the name empty, and the Pascal name is used instead.
  if (n < 0 || 4 + 2 * n > Length) return;
  std::u16string w(size_t(n), u'\0');
  for (int64_t i = 0; i < n; ++i)
    w[size_t(i)] = char16_t(In.U16("a unicode layer name"));
  // Stored terminators are dropped, as they would keep the name from matching a layer selected by
  // name.
  while (!w.empty() && w.back() == u'\0')
    w.pop_back();
  R.UnicodeName = IEUtf16ToUtf8(w);
}

// Reads one record and leaves the input exactly at its end, where the next record or the first
// channel's data begin. Each nested length is checked against the part that encloses it.
void ReadRecord(TPSDInput& In, int64_t End, bool PSB, TPSDLayerRecord& R) {
  R.Top = I32(In, "a layer rectangle");
  R.Left = I32(In, "a layer rectangle");
  R.Bottom = I32(In, "a layer rectangle");
  R.Right = I32(In, "a layer rectangle");
  // Read as signed, so a value with the top bit set is refused as negative.
  const int16_t count = int16_t(In.U16("a layer channel count"));
  if (count < 0 || count > kPSDMaxLayerChannels)
    throw EPSDFailure("PSD: a layer of " + PSDNum(count) + " channels (at most " + PSDNum(kPSDMaxLayerChannels) + ")");
  R.Channels.resize(size_t(count));
  for (TPSDChannelInfo& c : R.Channels) {
    c.Id = int16_t(In.U16("a channel id"));
    c.Length = In.Length(PSB, "a channel length");
  }
  // Read to move past it; the value is not compared.
  char sig[4];
  In.Read(sig, 4, "a blend mode signature");
  In.Read(R.Key, 4, "a blend mode key");
  R.Opacity = In.U8("a layer opacity");
  R.Clipping = In.U8("a layer clipping");
  R.Flags = In.U8("layer flags");
  In.U8("a layer filler");
  const int64_t extra = In.Length(false, "the extra data of a layer");
  const int64_t extraEnd = In.Position() + extra;
  if (extraEnd > End) throw EPSDFailure("PSD: the extra data of a layer pass the layer section");
  // Mask data.
  R.MaskLength = In.U32("a layer mask length");
  if (R.MaskLength > extraEnd - In.Position()) throw EPSDFailure("PSD: a layer mask passes the layer's extra data");
  const int64_t maskEnd = In.Position() + R.MaskLength;
  // The rectangle takes 16 bytes, the default colour and flags two more. A shorter block leaves
  // the missing fields at their defaults.
  if (R.MaskLength >= 16) {
    R.MaskTop = I32(In, "a mask rectangle");
    R.MaskLeft = I32(In, "a mask rectangle");
    R.MaskBottom = I32(In, "a mask rectangle");
    R.MaskRight = I32(In, "a mask rectangle");
  }
  if (R.MaskLength >= 18) {
    R.MaskDefaultColor = In.U8("a mask default colour");
    R.MaskFlags = In.U8("mask flags");
  }
  // Skips whatever else the mask block holds, so the blending ranges are read from the right
  // place.
  In.Seek(maskEnd, "the layer mask data");
  // Blending ranges.
  const int64_t ranges = In.U32("the blending ranges");
  if (ranges > extraEnd - In.Position()) throw EPSDFailure("PSD: blending ranges pass the layer's extra data");
  In.Skip(ranges, "the blending ranges");
  // Name: a Pascal string padded to a multiple of 4 bytes.
  if (In.Position() < extraEnd) {
    const uint8_t n = In.U8("a layer name");
    const int64_t take = std::min<int64_t>(n, extraEnd - In.Position());
    R.Name.resize(size_t(take));
    In.Read(R.Name.data(), take, "a layer name");
    // The name ends at an embedded zero, though the stored length still governs the position.
    const size_t zero = R.Name.find('\0');
    if (zero != std::string::npos) R.Name.resize(zero);
    // The length byte counts towards the multiple of 4: a name of 5 takes 6 bytes and is followed
    // by 2 of padding.
    const int64_t pad = (4 - (1 + int64_t(n)) % 4) % 4;
    In.Seek(std::min(extraEnd, In.Position() + pad), "a layer name");
  }
  // Additional information blocks.
  while (extraEnd - In.Position() >= 12) {
    char bsig[4], key[4];
    In.Read(bsig, 4, "a layer information signature");
    In.Read(key, 4, "a layer information key");
    const int64_t len = In.U32("a layer information length");
    const int64_t start = In.Position();
    // A block longer than what is left ends the scan without failing the layer; the final seek
    // below puts the input back in step.
    if (len > extraEnd - start) break;
    if (std::memcmp(key, "luni", 4) == 0) ReadUnicodeName(In, len, R);
    // Counted from the start of the block, so it does not matter how much of the name was read.
    In.Seek(start + len, "a layer information block");
  }
  In.Seek(extraEnd, "the extra data of a layer");
}

// A record with an empty bitmap of its own.
TPSDLayer NewLayer() {
  // The bitmap lives on the heap, so the plain pointer beside its owner stays valid when the layer
  // is moved or the list grows.
  TPSDLayer l;
  l.Owned = std::make_unique<TIEBitmap>();
  l.Bitmap = l.Owned.get();
  return l;
}

TPSDLayer MakeLayer(const TPSDLayerRecord& R) {
  TPSDLayer l = NewLayer();
  l.PosX = R.Left;
  l.PosY = R.Top;
  l.Operation = BlendKeyToOperation(R.Key);
  l.Opacity = R.Opacity / 255.0;
  // The Unicode name wins when there is one.
  l.Name = R.UnicodeName.empty() ? R.Name : R.UnicodeName;
  l.Visible = (R.Flags & kPSDLayerHidden) == 0;
  l.Cropped = R.Clipping == 0;
  return l;
}

// Summed in 64 bits and clamped, because both offsets come from the file and could overflow
// together.
int32_t ClampedSum(int32_t A, int32_t B) {
  return int32_t(std::clamp<int64_t>(int64_t(A) + B, INT32_MIN, INT32_MAX));
}

// The record of a layer's user mask, placed in the document.
TPSDLayer MakeMask(const TPSDLayerRecord& R) {
  TPSDLayer m = NewLayer();
  // With this flag the mask rectangle counts from the layer's corner: a layer at 100 with a mask
  // at 20 puts the mask at 120.
  const bool relative = (R.MaskFlags & kPSDMaskRelativePosition) != 0;
  m.PosX = relative ? ClampedSum(R.Left, R.MaskLeft) : R.MaskLeft;
  m.PosY = relative ? ClampedSum(R.Top, R.MaskTop) : R.MaskTop;
  m.IsMask = true;
  m.Visible = false;
  m.MaskDefaultColor = R.MaskDefaultColor;
  m.MaskDisabled = (R.MaskFlags & kPSDMaskDisabled) != 0;
  return m;
}

// Checks a layer or mask rectangle before anything is allocated for it.
void CheckSize(const TPSDReaderContext& C, int64_t W, int64_t H, int64_t Length, uint16_t Compression) {
  // The side limit comes first, which keeps the later size arithmetic on W and H within range.
  const int64_t maxSide = C.MaxSide();
  if (W > maxSide || H > maxSide)
    throw EPSDFailure("PSD: a layer of " + PSDNum(W) + " x " + PSDNum(H) + " pixels (sides up to " + PSDNum(maxSide) +
                      ")");
  if (!PSDDataCanHold(Compression, Length, H, PSDRowLength(W, C.header.Depth)))
    throw EPSDFailure("PSD: a layer channel of " + PSDNum(Length) + " bytes cannot hold " + PSDNum(W) + " x " +
                      PSDNum(H) + " pixels");
  IECheckImageSizeLimit(W, H, "PSD");
}

// Reads the channels of the layer at Index of the list; a user mask goes in right after it.
// Returns whether it did.
bool ReadChannels(TPSDReaderContext& C, const TPSDLayerRecord& R, size_t Index, int64_t SectionEnd,
                  int32_t& LastPercent) {
  TPSDInput& in = *C.In;
  TPSDLayerList& list = *C.layers;
  const std::string& select = C.IOParams->PSD_SelectLayer();
  // An empty selection takes every layer; otherwise either of the two stored names may match.
  const bool wanted = select.empty() || select == R.Name || select == R.UnicodeName;
  if (wanted && !select.empty())
    C.XProgress.tot = int32_t(std::min<int64_t>(std::max(R.Height(), R.MaskHeight()) * int64_t(R.Channels.size()),
                                                INT32_MAX));
  // Set by the first user mask channel; a further one would be read into the same bitmap instead
  // of inserting a second mask.
  TIEBitmap* mask = nullptr;
  for (const TPSDChannelInfo& ch : R.Channels) {
    const int64_t start = in.Position();
    if (ch.Length > SectionEnd - start) throw EPSDFailure("PSD: a layer channel passes the layer section");
    const int64_t end = start + ch.Length;
    const bool isMask = ch.Id == kPSDChannelUserMask;
    const int64_t w = isMask ? R.MaskWidth() : R.Width(), h = isMask ? R.MaskHeight() : R.Height();
    // Channels that are not wanted or not placed are skipped by their stored length.
    if (wanted && ch.Length >= 2 && w > 0 && h > 0 && ch.Id >= kPSDChannelUserMask) {
      const uint16_t compression = in.U16("a channel compression");
      // The compression value has been consumed, so two bytes fewer remain for pixels.
      CheckSize(C, w, h, ch.Length - 2, compression);
      if (isMask && !mask) {
        TPSDLayer m = MakeMask(R);
        mask = m.Bitmap;
        // Inserting may move the whole list, so the layer is looked up again by index below, and
        // the mask is kept as a pointer to its bitmap, not to its list entry.
        list.insert(list.begin() + std::ptrdiff_t(Index + 1), std::move(m));
      }
      TPSDChannelTarget t;
      t.Bitmap = isMask ? mask : list[Index].Bitmap;
      t.Width = w;
      t.Height = h;
      t.Depth = C.header.Depth;
      t.Mode = C.header.Mode;
      t.ColorMap = &C.colormap;
      t.TranspIndex = C.transpindex;
      t.Mask = isMask;
      auto source =
          PSDCreateRowSource(in, end, compression, h, PSDRowLength(w, C.header.Depth), C.header.Depth, C.header.IsPSB());
      // A mask is placed as channel 0 of a single-plane target, as its own negative id means
      // nothing there.
      PSDReadChannel(t, *source, isMask ? 0 : ch.Id, C.XProgress, LastPercent);
    }
    // Also passes over skipped channels and any bytes the decoder did not use.
    in.Seek(end, "a layer channel");
  }
  return mask != nullptr;
}

// Removes layers without pixels together with the mask that follows each; the others are shown at
// their bitmap's size.
void RemoveEmptyLayers(TPSDLayerList& L) {
  TPSDLayerList kept;
  for (size_t i = 0; i < L.size(); ++i) {
    TIEBitmap* b = L[i].Bitmap;
    if (!b || b->IsEmpty()) {
      // Stepping over the mask here keeps it from attaching to the layer before. A mask that is
      // empty itself is dropped alone, and its layer stays.
      if (!L[i].IsMask && i + 1 < L.size() && L[i + 1].IsMask) ++i;
      continue;
    }
    L[i].Width = b->Width();
    L[i].Height = b->Height();
    kept.push_back(std::move(L[i]));
  }
  L = std::move(kept);
}

// The layer info from the layer count on; End is where it ends.
void ReadLayerInfo(TPSDReaderContext& C, int64_t End) {
  TPSDInput& in = *C.In;
  const bool psb = C.header.IsPSB();
  const int16_t stored = int16_t(in.U16("the layer count"));
  C.IOParams->SetPSD_HasPremultipliedAlpha(stored < 0);
  // The sign is only a flag about the alpha, so the count is the absolute value, widened first
  // because -32768 has no positive 16-bit counterpart.
  const int32_t count = std::abs(int32_t(stored));
  // A single layer is read even when layers were not asked for. Returning early is harmless to the
  // position, as PSDReadLayerSection seeks to the end of the section.
  if ((count > 1 && !C.LoadLayers) || !C.layers) return;
  std::vector<TPSDLayerRecord> records(static_cast<size_t>(count));
  for (TPSDLayerRecord& r : records)
    ReadRecord(in, End, psb, r);
  // Entries already in the list are kept, and the new layers are indexed from behind them.
  size_t index = C.layers->size();
  int64_t tot = 0;
  for (const TPSDLayerRecord& r : records) {
    C.layers->push_back(MakeLayer(r));
    // An estimate in rows: it counts every channel at the larger of layer and mask height,
    // including channels that are skipped later.
    tot += std::max<int64_t>(0, std::max(r.Height(), r.MaskHeight())) * int64_t(r.Channels.size());
  }
  C.XProgress.val = 0;
  C.XProgress.per1 = 0;
  C.XProgress.tot = int32_t(std::min<int64_t>(tot, INT32_MAX));
  int32_t last = -1;
  // Every layer is in the list before the first channel is read; a mask moves the ones after it.
  for (const TPSDLayerRecord& r : records)
    index += ReadChannels(C, r, index, End, last) ? 2 : 1;
}

// Documents of 16 and 32 bits keep their layers in a tagged block after the global layer mask
// info ("Lr16", "Lr32"), the layer info proper being empty.
void ReadTaggedLayerInfo(TPSDReaderContext& C, int64_t End) {
  TPSDInput& in = *C.In;
  if (End - in.Position() < 4) return;
  const int64_t globalMask = in.U32("the global layer mask info");
  // A length that does not fit ends the search without an error, leaving the document with no
  // layers from here.
  if (globalMask > End - in.Position()) return;
  in.Skip(globalMask, "the global layer mask info");
  while (End - in.Position() >= 12) {
    char sig[4], key[4];
    in.Read(sig, 4, "a layer information signature");
    in.Read(key, 4, "a layer information key");
    // An unknown signature means the block boundaries are lost, so the scan stops instead of
    // guessing where the next one is.
    if (std::memcmp(sig, kPSDResourceSignature, 4) != 0 && std::memcmp(sig, kPSDResourceSignature64, 4) != 0) return;
    const bool layerInfo = std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0 ||
                           std::memcmp(key, "Layr", 4) == 0;
    // A PSB stores the lengths of these blocks in 64 bits.
    const bool wide = C.header.IsPSB() && (layerInfo || std::memcmp(key, "LMsk", 4) == 0 ||
                                           std::memcmp(key, "Mt16", 4) == 0 || std::memcmp(key, "Mt32", 4) == 0 ||
                                           std::memcmp(key, "Mtrn", 4) == 0 || std::memcmp(key, "Alph", 4) == 0 ||
                                           std::memcmp(key, "FMsk", 4) == 0 || std::memcmp(key, "lnk2", 4) == 0 ||
                                           std::memcmp(key, "FEid", 4) == 0 || std::memcmp(key, "FXid", 4) == 0 ||
                                           std::memcmp(key, "PxSD", 4) == 0);
    // Capped before the cast so that a huge 64-bit value stays positive and is refused by the
    // check below.
    const int64_t len = wide ? int64_t(std::min<uint64_t>(in.U64("a layer information length"), uint64_t(INT64_MAX)))
                             : int64_t(in.U32("a layer information length"));
    const int64_t start = in.Position();
    if (len > End - start) return;
    if (layerInfo) {
      if (len >= 2) ReadLayerInfo(C, start + len);
      // The first layer block ends the search, even when it is too short to hold a count.
      return;
    }
    // Blocks are padded to 4 bytes, so a length of 10 moves on by 12. The limit covers a last
    // block whose padding is missing.
    in.Seek(std::min(End, start + ((len + 3) & ~int64_t(3))), "a layer information block");
  }
}

void ReadLayers(TPSDReaderContext& C, int64_t SectionEnd) {
  TPSDInput& in = *C.In;
  const int64_t infoLen = in.Length(C.header.IsPSB(), "the layer info");
  const int64_t infoStart = in.Position();
  if (infoLen > SectionEnd - infoStart) throw EPSDFailure("PSD: the layer info passes the layer section");
  // Two bytes are the least that can hold the layer count; anything shorter counts as empty, and
  // the tagged blocks are tried.
  if (infoLen >= 2) {
    ReadLayerInfo(C, infoStart + infoLen);
    return;
  }
  in.Seek(infoStart + infoLen, "the layer info");
  ReadTaggedLayerInfo(C, SectionEnd);
}

} // namespace

void PSDReadLayerSection(TPSDReaderContext& C) {
  TPSDInput& in = *C.In;
  const int64_t len = in.Length(C.header.IsPSB(), "the layer and mask information");
  const int64_t end = in.Position() + len;
  try {
    if (len > 0) ReadLayers(C, end);
  } catch (...) {
    // Layers decoded before the failure stay in the list for the caller. The clean-up is needed
    // here too, as entries were added before any of their pixels were read.
    if (C.layers) RemoveEmptyLayers(*C.layers);
    throw;
  }
  if (C.layers) RemoveEmptyLayers(*C.layers);
  // Whatever was left unread, the input ends up right behind the section, where the caller goes
  // on.
  in.Seek(end, "the end of the layer section");
}
