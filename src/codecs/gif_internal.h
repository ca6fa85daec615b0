#pragma once
// What the GIF reader, writer, file operations and frame reader share inside the codec.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codecs/gif_format.h"
#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIEGIFFrameReader;
class TIOParams;
class TStream;

// ---- Reading ----

// One frame as read: its descriptor, control values, colour lookup (256 entries, black past the
// table) and decoded indexes (Width x Height, row after row).
struct TGIFFrame {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool Interlaced = false;
  bool OneBit = false; // a 1-bit black/white table
  int32_t TableLen = 0, Bits = 0;
  TGIFControl Control;
  std::array<TRGB, 256> Map{};
  std::vector<uint8_t> Pixels;
};

// Header, resolution, comments and frame count of the index into P.
void GIFSetHeaderParams(const TGIFIndex& Ix, TIOParams* P);
// Reads frame K of the index: fills the frame's parameters and, unless ParamsOnly, decodes its
// pixels. False (Aborting set, or the progress asked to stop) on a cut descriptor or table, a
// frame the gate refuses, or data that do not decode.
bool GIFReadFrame(TStream* S, const TGIFIndex& Ix, size_t K, TIOParams* P, TProgressRec& Prog, bool ParamsOnly,
                  TGIFFrame& F);
// ie1g for OneBit frames, ie8p when Native, else ie24RGB; an empty frame frees B. False when B
// cannot be allocated.
bool GIFFillBitmap(const TGIFFrame& F, TIEBitmap* B, bool Native);
// Whether the frame has the transparency flag and a pixel of the transparent index.
bool GIFFrameHasTransparency(const TGIFFrame& F);
// 0 at transparent pixels, 255 elsewhere, into the rows Row gives.
void GIFFillAlpha(const TGIFFrame& F, const std::function<uint8_t*(int32_t)>& Row);
// A read buffer over Stream when it is not in memory (null for memory streams).
std::unique_ptr<TStream> GIFBufferFor(TStream* Stream);
// The frame reader that the single-image component composes animations with.
std::unique_ptr<TIEGIFFrameReader> GIFMakeFrameReader(TStream* Stream);

// ---- Writing ----

// A bitmap made ready for GIF coding.
struct TGIFCodedFrame {
  int32_t Bits = 8;       // bits per index (1..8)
  int32_t Colors = 256;   // table entries the colours use (2^Bits, less one with alpha)
  bool Alpha = false;     // the last used entry (index Colors) is the transparent one
  std::vector<TRGB> Table; // 2^Bits entries, memory order (B, G, R)
  std::vector<uint8_t> Indexes;
  uint8_t TranspIndex = 0;     // for the control extension
  uint8_t BackgroundIndex = 0; // for the screen descriptor
};

// Quantises Bitmap to BitsPerSample bits (at most 8; a larger value is stored as 8 in P) and
// finds the transparent and background indexes (the entries nearest to GIF_TranspColor and
// GIF_Background). With an alpha channel GIF_FlagTranspColor becomes true. Insert: a bitmap of
// neither one bit nor two colours asked for at 1 bit is coded at 8 bits instead of being
// thresholded. False for an empty bitmap or one whose size GIF cannot hold.
bool GIFCodeFrame(TIEBitmap* Bitmap, TIOParams* P, bool Insert, TGIFCodedFrame& Out);
// Why GIFCodeFrame refused Bitmap.
std::string GIFCodeFailure(TIEBitmap* Bitmap);

// Appends the bytes of a colour table (R, G, B per entry).
void GIFAppendTable(std::vector<uint8_t>& Out, const std::vector<TRGB>& Table);
// Appends a graphic control extension.
void GIFAppendControl(std::vector<uint8_t>& Out, bool Transparent, int32_t Disposal, int32_t Delay,
                      uint8_t TranspIndex);
// Appends a comment extension holding Lines (sub-blocks of at most 255 bytes; empty lines are
// left out).
void GIFAppendComments(std::vector<uint8_t>& Out, const std::vector<std::string>& Lines);
// Appends the LZW data of the frame's indexes.
void GIFAppendImageData(std::vector<uint8_t>& Out, const TGIFCodedFrame& F, int32_t Width, int32_t Height,
                        bool Interlaced);
