#pragma once
// TIEQuantizer: builds a palette of at most NCol colours for a bitmap and maps colours to indexes
// into it. Palette-writing codecs, the 24-bit -> ie8p conversion and colour reduction use it.
//
// The strategy is chosen once, at construction:
//   - grey sources (every format but ie8p/ie24RGB/ie32RGB/ie48RGB, and colour formats whose
//     colours all have r = g = b): the ramp trunc(256 / NCol * i), index trunc(red * NCol / 256);
//   - ie8p: the bitmap's own palette, index = first equal palette entry (a palette of greys
//     counts as a grey source for the index);
//   - ie24RGB with at most NCol distinct colours: those colours, in scan order (rows from the
//     top, pixels from the left);
//   - other ie24RGB: NeuQuant (NCol >= 128) or box splitting (NCol < 128), as the global settings
//     ColorReductionAlgorithm (-1 automatic, 0 NeuQuant, 1 box splitting) and
//     ColorReductionQuality (-1 automatic, 0..100) choose.
// Other colour sources (colour ie32RGB / ie48RGB) leave ColorMap alone and map every colour to 0.
//
// Threads: construction reads the bitmap and the settings; afterwards the lookups read tables
// (NeuQuant's answer cache is written entry by entry, atomically), so several threads may call
// GetRGBIndex / GetNearestRGBIndex / MapRow at once.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/defs.h"

class TIEBitmap;

class TIEQuantizer {
public:
  // Reads SrcBitmap (not owned; not used after construction) and writes the
  // palette into ColorMap[0 .. min(FoundColors, NCol) - 1]; entries past the colours found are
  // left as they were. Raises EIEException when NCol < 1 or ColorMap holds fewer than NCol
  // entries, or when SrcBitmap is null.
  TIEQuantizer(TIEBitmap* SrcBitmap, std::span<TRGB> ColorMap, int32_t NCol);
  ~TIEQuantizer();
  TIEQuantizer(const TIEQuantizer&) = delete;
  TIEQuantizer& operator=(const TIEQuantizer&) = delete;

  // The palette index that stands for cl, as the strategy defines it. It is -1 when the exact
  // colour list does not hold cl, and can be the palette length for an ie8p source whose
  // palette lacks cl: such a result is no valid index. Use GetNearestRGBIndex to index a palette.
  int32_t GetRGBIndex(TRGB cl) const;
  // GetRGBIndex when that is a valid index of the palette written (0 .. PaletteSize() - 1),
  // otherwise the nearest palette colour (least squared RGB distance, first of equals).
  // Always a valid index.
  int32_t GetNearestRGBIndex(TRGB cl) const;
  // GetNearestRGBIndex of Count pixels into Dst, for palettes of at most 256 entries
  // (EIEException otherwise: the indexes would not fit a byte).
  void MapRow(const TRGB* Src, uint8_t* Dst, int64_t Count) const;

  // True when the source is grey (IsGrayScale with tolerance 0).
  bool GrayScale() const { return fGrayScale; }
  // NCol, or the number of distinct colours when the exact list is used.
  int32_t FoundColors() const { return fFoundColors; }
  // How many leading ColorMap entries the quantiser wrote (0 when it left ColorMap alone).
  int32_t PaletteSize() const { return int32_t(fPalette.size()); }
  // 0 NeuQuant, 1 box splitting, -1 when neither runs (grey, palette or exact colours).
  int32_t Method() const { return fMethod; }

  struct TNeuQuant;
  struct TBoxSplit;

private:
  void BuildExactList(TIEBitmap* Src);
  void InsertSQ(uint32_t key, int32_t index);
  int32_t FindSQ(uint32_t key) const;
  int32_t NearestInPalette(TRGB cl) const;

  int32_t fMethod = -1;
  std::unique_ptr<TNeuQuant> fNeuQuant;
  // NeuQuant's answers by colour (colour + 1 in the high half, index in the low half; 0 empty):
  // its search walks the network, and images repeat colours. Entries are written whole and
  // atomically, so concurrent lookups at worst compute an answer twice.
  std::unique_ptr<std::atomic<uint64_t>[]> fSearchCache;
  std::unique_ptr<TBoxSplit> fBoxSplit;
  bool fGrayScale = false;
  // Exact colours in scan order, and a lookup from packed colour to position.
  std::vector<TRGB> fSQ;
  bool fHasSQ = false;
  std::vector<uint32_t> fSQKeys; // open-addressing table: colour + 1, 0 = empty
  std::vector<int32_t> fSQIndex;
  int32_t fNCol = 0;
  int32_t fFoundColors = 0;
  TIEBitmap* fSrcBmp = nullptr; // the source as given; only read during construction
  TIEPixelFormat fSrcFormat = ieNull;
  std::vector<TRGB> fSrcPalette; // an ie8p source's palette, for its index lookups
  // The colours written to ColorMap, for nearest-colour answers.
  std::vector<TRGB> fPalette;
};

// Details of the NeuQuant learning, exposed for tests.
// The sampling factor for a source of PixelCount pixels: Quality 0..100 (or -1 for automatic).
int32_t IENeuQuantSamplingFactor(int64_t PixelCount, int32_t Quality);
// The prime step (in pixels) through a source of PixelCount pixels.
int32_t IENeuQuantStep(int64_t PixelCount);
