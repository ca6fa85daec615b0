#pragma once
// Photoshop documents: PSD (version 1) and PSB (version 2, the large document format), file type 24.
//
// The reader reports failure only through Progress.Aborting (which may be null) and raises
// nothing for bad input; what was decoded before the failure stays in the bitmap and the layer
// list. Sides are at most 30,000 pixels in a PSD and 300,000 in a PSB, and every table and
// channel length is bounded by the bytes the stream still holds.
//
// Layers travel as plain records: turning them into layer objects, and composing a document
// that has no merged image, belong to the layers (layers/psd_layers.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/blend.h"
#include "core/defs.h"
#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// One layer of a document. A user mask is a record of its own, with IsMask set, right after its
// layer.
struct TPSDLayer {
  TIEBitmap* Bitmap = nullptr; // the pixels; a read layer's point into Owned
  std::unique_ptr<TIEBitmap> Owned;
  std::string Name;
  int32_t PosX = 0, PosY = 0;
  // The size the layer is shown at; the writer brings Bitmap to it (a side below 1: as it is).
  // A read layer is shown at its bitmap's size.
  int32_t Width = 0, Height = 0;
  // What the writer resizes with; rfNone also for a layer that does not use a filter of its own.
  TResampleFilter Filter = rfNone;
  double Opacity = 1.0;
  TIERenderOperation Operation = ielNormal;
  bool Visible = true, Cropped = false, IsMask = false;
  // A mask's grey outside its rectangle (as stored: 0 hides, 255 shows), and whether the document
  // has it switched off.
  uint8_t MaskDefaultColor = 0;
  bool MaskDisabled = false;

  TPSDLayer();
  TPSDLayer(TPSDLayer&&) noexcept;
  TPSDLayer& operator=(TPSDLayer&&) noexcept;
  ~TPSDLayer();
};

// The layers a read delivers, in file order (bottom first); the list owns their bitmaps.
using TPSDLayerList = std::vector<TPSDLayer>;

// True when the 26 header bytes at the stream position are a PSD or PSB header the reader takes
// ("8BPS", version 1 or 2, 1 to 24 channels, depth 1 to 16 or 32, mode 0 to 9). The position is
// restored; never raises.
bool TryPSDStream(TStream* Stream);

// Reads one document from the stream position. Bitmap may be null (parameters and layers only);
// Layers may be null (no layers wanted). With LoadLayers false a document of more than one layer
// skips its layer section; one layer is still delivered. The merged image is read into Bitmap
// unless layers were delivered while LoadLayers is set, PSD_SelectLayer names a layer, or the
// thumbnail was asked for and found. Pixel formats: ie1g (bitmap mode), ie8g (grey, duotone,
// multichannel), ie16g, ie8p (indexed; a transparency index gives alpha), ie24RGB, ie48RGB (16
// and 32-bit RGB), ieCMYK, ieCIELab; alpha channels go to the bitmap's alpha channel. Unless
// NativePixelFormat is set the result is converted to ie24RGB (through the ICC profile when
// colour management applies). Rows may be raw, PackBits or zip (with or without prediction).
// Fills ImageCount, Width, Height, OriginalWidth/Height, BitsPerSample, SamplesPerPixel, DpiX,
// DpiY, PSD_HasPremultipliedAlpha, PSD_HasMergedImage and the metadata of the image resources.
// A layer record gets its own bitmap, the stored (or Unicode) name, rectangle, blend mode, opacity,
// visibility and Cropped (not clipped); a user mask gets an ie8g bitmap, its rectangle in the
// document (also when stored relative to its layer), its default colour, whether it is disabled
// and Visible false. Layers without pixels are dropped with their masks.
// A bad header, sizes beyond the limits, data that end early (rows read so far are kept) or an
// allocation that cannot be made set Aborting.
void ReadPSDStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TPSDLayerList* Layers, bool LoadLayers,
                   TProgressRec& Progress);

// The operation a 4-byte blend-mode key reads as; unknown keys give ielNormal.
TIERenderOperation BlendKeyToOperation(const char* Key);

// Decodes PackBits data (Src, SrcLen) into Dst of DstLen bytes: 0..127 copies c + 1 bytes,
// -127..-1 repeats the next byte 1 - c times, -128 does nothing. Runs are cut at the end of Dst
// and decoding stops when the data end. Returns the bytes written.
int64_t PSDUnpackBits(const uint8_t* Src, int64_t SrcLen, uint8_t* Dst, int64_t DstLen);

// A 32-bit float sample as 16 and 8 bits: clamped to 0..1 (NaN is 0), then Trunc(s^(1/2.19921875) * max).
uint16_t PSDFloatTo16(float S);
uint8_t PSDFloatTo8(float S);

// ---- writer declarations below ----

// Writes one document at the stream position: PSD, or PSB when IOParams.PSD_LargeDocumentFormat
// is set. Bitmap is the merged image; Layers (bottom first, each user mask right after its layer
// with IsMask set, stored with its default colour and disabled flag) may be null or empty. Modes
// and depths by Bitmap's format: ie1g bitmap, ie8g and ie16g grey, ie8p indexed, ie24RGB, ie32RGB
// and ie48RGB RGB, ieCMYK, ieCIELab; ie32f is written as ie16g (its alpha kept); ieNull is
// refused. The layers' bitmaps are brought to the document's format and to their record's size
// in place and given an alpha channel. All channel data is PackBits coded. Without layers
// PSD_HasMergedImage is set; with layers and PSD_HasMergedImage false a white merged image is
// written. A merged image whose transparency is in use carries it as one more channel (the layer
// count is stored negative); without layers the picture is also written as one layer ("Layer 0")
// with its colours exact and its transparency, an ie8p picture in RGB and an ie1g one in grey. A
// refused format, sides beyond PSDMaxSide of the version (PSDWriteRefusal tells why) and failed
// writes set Aborting; nothing is written for a refusal.
void WritePSDStream(TStream* Stream, TIOParams* IOParams, TProgressRec& Progress, TPSDLayerList* Layers,
                    TIEBitmap* Bitmap);
// The registry's form: the bitmap alone.
void PSDRegistryWrite(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
// Why WritePSDStream would refuse Bitmap with these layers (null: none; already brought to the
// document's format), empty when it would not: an unwritable pixel format, or a side above 30,000
// pixels in a PSD (the message names ".psb") or above 300,000 in a PSB.
std::string PSDWriteRefusal(TIEBitmap* Bitmap, const TPSDLayerList* Layers, bool LargeDocument);

// PackBits: runs of 4 to 128 equal bytes become 1 - n and the byte, everything else literal runs
// of up to 128 bytes (n - 1 and the bytes). Destination holds at least Count + (Count + 127) / 128
// bytes. OutCount is the bytes written.
void PSDPackBitsEncode(const uint8_t* Source, int64_t Count, uint8_t* Destination, int64_t& OutCount);
// The 4-byte key an operation is written with; operations without one are "norm".
const char* OperationToBlendKey(TIERenderOperation Operation);
// A layer name as stored: Windows-1252 bytes ('?' for characters outside it), at most 255.
std::string PSDLayerNameBytes(const std::string& Name);
