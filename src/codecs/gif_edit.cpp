// Editing multi-frame GIFs: the file is copied block by block into memory with one change (a
// frame inserted, a frame left out, the looping block put in) and the copy replaces the
// original only when the whole of it was read; files are written beside and renamed over.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/gif.h"
#include "codecs/gif_internal.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"

namespace {

constexpr const char* kNoGIFToEdit = "GIF: the file to edit is no GIF or ends inside its colour tables";

// The GIF bytes being walked.
class TGIFBytes {
public:
  explicit TGIFBytes(std::vector<uint8_t> Data) : fData(std::move(Data)) {}

  bool IsGIF() const { return fData.size() >= size_t(kGIFHeaderSize) && std::memcmp(fData.data(), "GIF", 3) == 0; }
  size_t Size() const { return fData.size(); }
  const uint8_t* At(size_t Pos) const { return fData.data() + Pos; }
  int32_t Byte(size_t Pos) const { return Pos < fData.size() ? fData[Pos] : -1; }

  // The end of the header and global table; false when the table is cut short.
  bool TablesEnd(size_t& End) const {
    End = size_t(kGIFHeaderSize);
    if (fData[10] & 0x80) End += 3 * size_t(GIFTableEntries(fData[10]));
    return End <= fData.size();
  }
  // The end of the sub-blocks starting at Pos (after their terminator); false when they run
  // past the end of the data.
  bool SubBlocksEnd(size_t Pos, size_t& End) const {
    for (;;) {
      if (Pos >= fData.size()) return false;
      const size_t n = fData[Pos];
      Pos += 1 + n;
      if (n == 0) break;
    }
    End = Pos;
    return End <= fData.size();
  }
  // The end of the image whose descriptor starts at Pos (after the 0x2C): descriptor, local
  // table, code size and sub-blocks.
  bool ImageEnd(size_t Pos, size_t& End) const {
    if (Pos + size_t(kGIFDescriptorSize) > fData.size()) return false;
    const uint8_t packed = fData[Pos + 8];
    size_t at = Pos + size_t(kGIFDescriptorSize);
    if (packed & 0x80) at += 3 * size_t(GIFTableEntries(packed));
    return SubBlocksEnd(at + 1, End);
  }

  // The header with the version "89a" (and the screen widened) and the global table.
  void CopyHeader(std::vector<uint8_t>& Out, size_t TablesEnd, int32_t MinWidth = 0, int32_t MinHeight = 0) const {
    Out.assign(fData.begin(), fData.begin() + int64_t(TablesEnd));
    std::memcpy(Out.data() + 3, "89a", 3);
    IEPutLE16(Out.data() + 6,
              uint16_t(std::clamp<int32_t>(std::max<int32_t>(MinWidth, IEGetLE16(At(6))), 0, 65535)));
    IEPutLE16(Out.data() + 8,
              uint16_t(std::clamp<int32_t>(std::max<int32_t>(MinHeight, IEGetLE16(At(8))), 0, 65535)));
  }
  void Copy(std::vector<uint8_t>& Out, size_t From, size_t To) const {
    Out.insert(Out.end(), fData.begin() + int64_t(From), fData.begin() + int64_t(To));
  }

private:
  std::vector<uint8_t> fData;
};

std::vector<uint8_t> ReadRest(TStream* S) {
  std::vector<uint8_t> data;
  const int64_t left = S->Size() - S->Position();
  if (left <= 0) return data;
  data.resize(size_t(left));
  data.resize(size_t(std::max<int64_t>(0, S->Read(data.data(), left))));
  return data;
}

std::vector<uint8_t> ReadFile(const std::string& FileName) {
  TMemoryStream m;
  m.LoadFromFile(FileName);
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  return std::vector<uint8_t>(p, p + m.Size());
}

void SaveFile(const std::string& FileName, const std::vector<uint8_t>& Data) {
  TIESafeSaveFile f(FileName);
  f.WriteAll(Data.data(), int64_t(Data.size()));
  f.Commit();
}

// The inserted frame: control extension, descriptor with a local table, and its data.
void AppendFrame(std::vector<uint8_t>& Out, TIEBitmap* Bitmap, TIOParams* P, const TGIFCodedFrame& F) {
  GIFAppendControl(Out, P->GIF_FlagTranspColor(), P->GIF_Action(), P->GIF_DelayTime(), F.TranspIndex);
  Out.push_back(kGIFImage);
  uint8_t d[8];
  IEPutLE16(d, uint16_t(std::clamp(P->GIF_XPos(), 0, 65535)));
  IEPutLE16(d + 2, uint16_t(std::clamp(P->GIF_YPos(), 0, 65535)));
  IEPutLE16(d + 4, uint16_t(Bitmap->Width()));
  IEPutLE16(d + 6, uint16_t(Bitmap->Height()));
  Out.insert(Out.end(), d, d + 8);
  Out.push_back(uint8_t(0x80 | (P->GIF_Interlaced() ? 0x40 : 0) | (F.Bits - 1)));
  GIFAppendTable(Out, F.Table);
  GIFAppendImageData(Out, F, Bitmap->Width(), Bitmap->Height(), P->GIF_Interlaced());
}

// Builds the GIF with the new frame at index I into Out; false when the source is cut short.
bool BuildInserted(const TGIFBytes& G, size_t TablesEnd, int32_t I, TIEBitmap* Bitmap, TIOParams* P,
                   const TGIFCodedFrame& F, TProgressRec& Progress, std::vector<uint8_t>& Out) {
  G.CopyHeader(Out, TablesEnd);
  auto insert = [&] {
    AppendFrame(Out, Bitmap, P, F);
    I = -1;
  };
  int32_t k = 0;
  size_t pos = TablesEnd;
  for (;;) {
    const int32_t b = G.Byte(pos);
    if (b < 0 || b == kGIFTrailer) {
      if (k == I) insert();
      Out.push_back(kGIFTrailer);
      return true;
    }
    size_t end = 0;
    if (b == kGIFExtension) {
      if (G.Byte(pos + 1) == kGIFControlLabel && k == I) {
        insert();
        ++k;
      }
      if (G.Byte(pos + 1) < 0 || !G.SubBlocksEnd(pos + 2, end)) return false;
      G.Copy(Out, pos, end);
    } else if (b == kGIFImage) {
      if (I == 0 && k == 0) {
        insert();
        ++k;
      }
      if (!G.ImageEnd(pos + 1, end)) return false;
      G.Copy(Out, pos, end);
      if (++k == I) {
        if (!IEDoProgress(Progress, 60)) return false;
        insert();
        ++k;
      }
    } else {
      end = pos + 1; // any other byte is skipped
    }
    pos = end;
  }
}

} // namespace

int32_t InsertGIFFrameToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress) {
  TAbortFlagScope flag(Progress);
  bool& abort = *Progress.Aborting;
  if (!IEDoProgress(Progress, 0)) return 0;
  abort = false;
  const int64_t start = Stream->Position();
  const int32_t index = IOParams->GIF_ImageIndex();
  const TGIFBytes g(ReadRest(Stream));
  size_t tablesEnd = 0;
  TGIFCodedFrame f;
  const bool gif = g.IsGIF() && g.TablesEnd(tablesEnd);
  if (!gif || !GIFCodeFrame(Bitmap, IOParams, true, f)) {
    // Nothing was inserted; the stream stays as it was.
    IEFail(Progress, gif ? GIFCodeFailure(Bitmap) : std::string(kNoGIFToEdit));
    Stream->SetPosition(start);
    return 0;
  }
  if (!IEDoProgress(Progress, 30)) return 0;
  std::vector<uint8_t> out;
  if (!BuildInserted(g, tablesEnd, index, Bitmap, IOParams, f, Progress, out)) {
    // A cut GIF keeps what it has rather than being replaced by a partial copy.
    IEFail(Progress, "GIF: the file ends inside a frame before the insertion point");
    Stream->SetPosition(start);
    return 0;
  }
  Stream->SetPosition(start);
  IESafeStreamWrite(Stream, abort, out.data(), int64_t(out.size()));
  if (abort) IEFailReason(Progress, "GIF: the stream did not take all the data written");
  if (!abort) Stream->SetSize(start + int64_t(out.size()));
  return 0;
}

int32_t InsertGIFFrameToFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* IOParams,
                             TProgressRec& Progress) {
  TAbortFlagScope flag(Progress);
  TMemoryStream m;
  m.LoadFromFile(FileName);
  m.SetPosition(0);
  InsertGIFFrameToStream(&m, Bitmap, IOParams, Progress);
  if (*Progress.Aborting) return 0;
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  SaveFile(FileName, std::vector<uint8_t>(p, p + m.Size()));
  return 0;
}

namespace {

// Builds G without frame Index (and the control extension before it) into Out; Kept counts the
// frames left. False when G's blocks run past its end.
bool BuildDeleted(const TGIFBytes& G, size_t TablesEnd, int32_t Index, std::vector<uint8_t>& Out, int32_t& Kept) {
  G.CopyHeader(Out, TablesEnd);
  int32_t k = 0;
  Kept = 0;
  for (size_t pos = TablesEnd;;) {
    const int32_t b = G.Byte(pos);
    if (b < 0 || b == kGIFTrailer) {
      Out.push_back(kGIFTrailer);
      return true;
    }
    size_t end = pos + 1;
    if (b == kGIFExtension) {
      if (G.Byte(pos + 1) < 0 || !G.SubBlocksEnd(pos + 2, end)) return false;
      // The control extension of the deleted frame goes with it.
      if (!(G.Byte(pos + 1) == kGIFControlLabel && k == Index)) G.Copy(Out, pos, end);
    } else if (b == kGIFImage) {
      const bool ok = G.ImageEnd(pos + 1, end);
      if (k != Index) ++Kept;
      if (!ok) return false;
      if (k != Index) G.Copy(Out, pos, end);
      ++k;
    }
    pos = end;
  }
}

// Builds G with version "89a", a screen of at least MinWidth x MinHeight and the looping block
// right after the global table (one already there is replaced, not doubled).
void BuildLooping(const TGIFBytes& G, size_t TablesEnd, uint16_t LoopCount, int32_t MinWidth, int32_t MinHeight,
                  std::vector<uint8_t>& Out) {
  G.CopyHeader(Out, TablesEnd, MinWidth, MinHeight);
  size_t rest = TablesEnd;
  static const uint8_t kId[] = {kGIFExtension, kGIFApplicationLabel, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  size_t end = 0;
  if (G.Size() >= TablesEnd + sizeof(kId) && std::memcmp(G.At(TablesEnd), kId, sizeof(kId)) == 0 &&
      G.SubBlocksEnd(TablesEnd + 3 + 11, end))
    rest = end;
  uint8_t loop[] = {3, 1, 0, 0, 0}; // one sub-block: id 1 and the count, then the terminator
  IEPutLE16(loop + 2, LoopCount);
  Out.insert(Out.end(), kId, kId + sizeof(kId));
  Out.insert(Out.end(), loop, loop + sizeof(loop));
  G.Copy(Out, rest, G.Size());
}

} // namespace

int32_t DeleteGIFFileFrame(const std::string& FileName, int32_t Index, bool Save) {
  const TGIFBytes g(ReadFile(FileName));
  size_t tablesEnd = 0;
  if (!g.IsGIF() || !g.TablesEnd(tablesEnd)) return 0;
  std::vector<uint8_t> out;
  int32_t kept = 0;
  const bool whole = BuildDeleted(g, tablesEnd, Index, out, kept);
  // A cut file is left as it is rather than replaced by what could be read of it.
  if (Save && whole) SaveFile(FileName, out);
  return kept;
}

void UpdateGIFFileHeader(const std::string& FileName, uint16_t LoopCount, int32_t MinWidth, int32_t MinHeight) {
  const TGIFBytes g(ReadFile(FileName));
  size_t tablesEnd = 0;
  if (!g.IsGIF() || !g.TablesEnd(tablesEnd)) return;
  std::vector<uint8_t> out;
  BuildLooping(g, tablesEnd, LoopCount, MinWidth, MinHeight, out);
  SaveFile(FileName, out);
}

void EditGIFFileFrame(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                      bool Replace, int32_t MinWidth, int32_t MinHeight) {
  TAbortFlagScope flag(Progress);
  bool& abort = *Progress.Aborting;
  TMemoryStream m;
  m.LoadFromFile(FileName);
  if (Replace) {
    const auto* p = static_cast<const uint8_t*>(m.Memory());
    const TGIFBytes g(std::vector<uint8_t>(p, p + m.Size()));
    size_t tablesEnd = 0;
    std::vector<uint8_t> out;
    int32_t kept = 0;
    if (!g.IsGIF() || !g.TablesEnd(tablesEnd)) return IEFail(Progress, kNoGIFToEdit);
    if (!BuildDeleted(g, tablesEnd, IOParams->GIF_ImageIndex(), out, kept))
      return IEFail(Progress, "GIF: frame " + std::to_string(IOParams->GIF_ImageIndex()) + " cannot be replaced");
    m.Clear();
    m.WriteBuffer(out.data(), int64_t(out.size()));
  }
  m.SetPosition(0);
  InsertGIFFrameToStream(&m, Bitmap, IOParams, Progress);
  if (abort) return;
  const auto* p = static_cast<const uint8_t*>(m.Memory());
  const TGIFBytes g(std::vector<uint8_t>(p, p + m.Size()));
  size_t tablesEnd = 0;
  if (!g.IsGIF() || !g.TablesEnd(tablesEnd)) return IEFail(Progress, kNoGIFToEdit);
  std::vector<uint8_t> out;
  BuildLooping(g, tablesEnd, 0, MinWidth, MinHeight, out);
  SaveFile(FileName, out);
}
