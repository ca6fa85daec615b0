#pragma once
// What the parts of the Photoshop reader share: the state of one read, bounded big-endian input
// and the row sources that decode raw, PackBits and zip channels.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "codecs/psd.h"
#include "codecs/psd_format.h"
#include "core/defs.h"
#include "platform/rtl/errors.h"

class TIEBitmap;
class TIOParams;
class TStream;

// A file the reader stops on; caught at the top and turned into Aborting.
class EPSDFailure : public EIEException {
public:
  using EIEException::EIEException;
};

// Big-endian reads that never pass Limit (the end of the stream, or of a section). A read that
// would raises EPSDFailure naming the field, so a truncated file is told apart from a corrupt
// one by the message only.
class TPSDInput {
public:
  TPSDInput(TStream* S);
  TStream* Stream() const { return fStream; }
  int64_t Position() const { return fPos; }
  int64_t Size() const { return fSize; }
  int64_t Left() const { return fSize - fPos; }
  // Moves to Pos; positions past the end raise.
  void Seek(int64_t Pos, const char* What);
  void Skip(int64_t Count, const char* What) { Seek(fPos + Count, What); }
  void Read(void* Buffer, int64_t Count, const char* What);
  // Reads up to Count bytes; returns how many there were.
  int64_t ReadSome(void* Buffer, int64_t Count);
  uint8_t U8(const char* What);
  uint16_t U16(const char* What);
  uint32_t U32(const char* What);
  uint64_t U64(const char* What);
  // A section or channel length: 64 bits in a PSB where Wide, else 32; raises when it is
  // beyond the bytes left.
  int64_t Length(bool Wide, const char* What);

private:
  TStream* fStream;
  int64_t fBase;
  int64_t fSize; // relative to fBase
  int64_t fPos;  // relative to fBase
};

std::string PSDNum(int64_t V);

// The stored rows of one channel (or, for the merged image, of all channels in a row): each
// Next fills one decoded row of RowLen bytes.
class TPSDRowSource {
public:
  virtual ~TPSDRowSource() = default;
  // Fills Row (RowLen bytes); false when the data ended first (the rest of the row is zero).
  virtual bool Next(uint8_t* Row) = 0;
  // Sources whose rows can be reached in any order (raw and PackBits) answer how many rows, in
  // stored order, have their data wholly before End; zip answers -1 and is read in order.
  virtual int64_t CompleteRows() const { return -1; }
  // Makes stored row Index (at most CompleteRows()) the one the next Next reads.
  virtual void SeekRow(int64_t Index) { (void)Index; }
};

// Creates the source for Rows rows of RowLen bytes at In's position, Compression as stored
// (after its 16-bit value). Data may not pass End. For PackBits the row-count table (16 bits a
// row, 32 in a PSB) is read here. Depth is the bits of a sample (for zip prediction). Unknown
// compressions raise.
std::unique_ptr<TPSDRowSource> PSDCreateRowSource(TPSDInput& In, int64_t End, uint16_t Compression, int64_t Rows,
                                                  int64_t RowLen, int32_t Depth, bool PSB);

// Whether Length bytes of data in this compression could decode Rows rows of RowLen bytes;
// guards every allocation (PackBits expands at most 64-fold, zip about 1000-fold).
bool PSDDataCanHold(uint16_t Compression, int64_t Length, int64_t Rows, int64_t RowLen);

// The pixel format a document of this depth and mode is read into; ieNull when none.
TIEPixelFormat PSDPixelFormat(int32_t Depth, int32_t Mode);

// Places one channel into Bitmap (allocated Width x Height in PSDPixelFormat; channels
// accumulate): colour ids by the mode's layout, alpha ids into the alpha channel, other ids read
// nothing. Mask true places the channel as an ie8g mask. Raises EPSDFailure when the data end.
struct TPSDChannelTarget {
  TIEBitmap* Bitmap = nullptr;
  int64_t Width = 0, Height = 0;
  int32_t Depth = 8, Mode = psdRGB;
  const std::vector<uint8_t>* ColorMap = nullptr; // 768 bytes or empty
  int32_t TranspIndex = -1;
  bool Mask = false;
  int32_t AlphaId = -100; // the channel id besides -1 that is transparency; -100: the first after the colours
  TIEPixelFormat Format = ieNull; // ie24RGB reads 16-bit RGB by its high bytes; ieNull: PSDPixelFormat
};
void PSDReadChannel(const TPSDChannelTarget& T, TPSDRowSource& Source, int32_t ChannelId, TProgressRec& Progress,
                    int32_t& LastPercent);
// Places Channels channels stored one after the other (ids 0..Channels-1), as that many
// PSDReadChannel calls would, leaving the same pixels when the data end early. Sources that can
// seek are read a row of every channel at a time, so each bitmap row is filled while it is in
// the cache.
void PSDReadChannels(const TPSDChannelTarget& T, TPSDRowSource& Source, int32_t Channels, TProgressRec& Progress,
                     int32_t& LastPercent);

// Number of colour channels of a mode (ids 0..n-1); the next id is the first alpha.
int32_t PSDColorChannels(int32_t Mode);

// The stored bytes of a row of Width samples of Depth bits.
inline int64_t PSDRowLength(int64_t Width, int32_t Depth) {
  return (Width * Depth + 7) / 8;
}

struct TPSDReaderContext {
  TPSDInput* In = nullptr;
  TIOParams* IOParams = nullptr;
  TPSDHeader header;
  std::vector<uint8_t> colormap;
  int32_t transpindex = -1;
  TPSDLayerList* layers = nullptr;
  bool LoadLayers = false;
  TProgressRec XProgress;
  TIEBitmap* MergedBitmap = nullptr;
  bool thumbnailLoaded = false;
  bool hasICC = false;
  std::vector<uint32_t> alphaIds; // resource 1053: one id per extra channel, 0 for transparency
  int64_t MaxSide() const { return header.IsPSB() ? kPSBMaxSide : kPSDMaxSide; }
};

// Reads the layer and mask information section into C.layers.
void PSDReadLayerSection(TPSDReaderContext& C);
