#pragma once
// Shared by the Photoshop writer's files: the buffered big-endian output with back-patching, the
// mode table and the channel-data writer.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/defs.h"

class TIEBitmap;
class TStream;
struct TPSDLayer;

// Writes at the end of the stream through a buffer; positions are relative to where the document
// starts. Short writes raise EIEException.
class TPSDOut {
public:
  TPSDOut(TStream* S, bool PSB);
  bool PSB() const { return fPSB; }
  int64_t Position() const { return fWritten + int64_t(fBuf.size()); }
  void Put(const void* P, int64_t N);
  void U8(uint8_t V) { Put(&V, 1); }
  void U16(uint16_t V);
  void U32(uint32_t V);
  void U64(uint64_t V);
  // 64 bits in a PSB, 32 in a PSD: the section and channel lengths.
  void Len(uint64_t V);
  void PatchBytes(int64_t Pos, const void* P, int64_t N);
  void Patch32(int64_t Pos, uint32_t V);
  void PatchLen(int64_t Pos, uint64_t V);
  void Flush();

private:
  static constexpr size_t kFlushSize = size_t(1) << 20;
  TStream* fStream;
  bool fPSB;
  int64_t fStart;
  int64_t fWritten = 0;
  std::vector<uint8_t> fBuf;
};

// Colour mode and bits per channel of a pixel format; false for ieNull and ie32f.
bool PSDModeOf(TIEPixelFormat Format, uint16_t& Mode, int32_t& Depth);
// Brings a layer's bitmap to the document's mode and depth (mask layers keep their format), to the
// layer's size (with its filter), and gives it an alpha channel unless the mode is bitmap.
void PSDPrepareLayerBitmap(TPSDLayer& Layer, uint16_t Mode, int32_t& Depth);

// Channel image data, PackBits coded, with the row byte counts patched in.
class TPSDChannelWriter {
public:
  TPSDChannelWriter(TPSDOut& Out, uint16_t Mode, int32_t Depth) : fOut(Out), fMode(Mode), fDepth(Depth) {}
  std::function<void(int32_t Per)> OnProgress;
  // The merged image: one compression value, one count table for all channels, channel-major;
  // with Alpha, B's alpha channel follows the colours as one more channel.
  void WriteMerged(TIEBitmap* B, bool Alpha = false);
  // A layer's channels: transparency (when B has alpha), colours, then the user mask; each
  // channel's length goes to the next entry of Table.
  void WriteLayer(TIEBitmap* B, TIEBitmap* Mask, const std::vector<int64_t>& Table);

private:
  TPSDOut& fOut;
  uint16_t fMode;
  int32_t fDepth;
  std::vector<uint8_t> fRow;
  std::vector<uint8_t> fPacked;
  std::vector<uint8_t> fCounts;

  int64_t RowBytes(int64_t Width) const;
  void Size(int64_t Bytes);
  // Encodes fRow[0..N) and writes it; Index is the row's count-table entry.
  void EmitRow(int64_t N, size_t Index);
  void BeginTable(int64_t Entries);
  void EndTable(int64_t TablePos);
  int64_t GatherColor(TIEBitmap* B, int32_t C, int32_t Y);
  // Composes the gathered colour row over white by the alpha row.
  void MatteRow(const uint8_t* Alpha, int64_t Width);
  // An 8-bit plane row (alpha or mask) at the document's depth, Width wide, from Src (SrcWidth).
  int64_t GatherPlane(TIEBitmap* Src, int32_t Y, int64_t Width);
  void WritePlane(TIEBitmap* Src, int64_t Width, int64_t Height, int64_t LengthPos);
};
