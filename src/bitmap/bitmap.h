#pragma once
// TIEBitmap: the in-memory image every codec, view, layer and processing routine works on.
//
// Pixels are stored in one of: one aligned memory block, memory fragments, a temporary file
// (images larger than MinFileSize) or a platform TBitmap (Location ieTBitmap). Row numbers are
// always those of the image as shown (0 = top row), whatever the storage order; rectangles given
// as x1, y1, x2, y2 are inclusive. A bitmap owns its storage, its palette, its alpha channel (an
// ie8g TIEBitmap of the same size, created on first use and filled with 255) and everything it
// creates, unless a call says otherwise (EncapsulateMemory, EncapsulateTBitmap).
//
// Threads: a bitmap has no lock. Distinct rows of a memory-stored bitmap may be used from several
// threads at once; file-stored and virtual bitmaps belong to one thread at a time, and whole-image
// operations must not run while another thread uses the rows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/base_bitmap.h"
#include "bitmap/blend.h"
#include "bitmap/codec_pixels.h"
#include "core/assert.h"
#include "core/defs.h"
#include "core/file_types.h"
#include "core/progress.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TBitmap;
class TImageList;
class TCanvas;
class TIECanvas;
class TIEDibbitmap;
class TIEFileBuffer;
class TIEImageEffectsList;
class TIEMask;
class TZURidezoImage;
class TIEICC;
class TIOParams;
class TStream;
class TIEBitmap;

enum TIELocation : int { ieMemory = 0, ieFile = 1, ieTBitmap = 2 };
enum TIEMemoryAllocator : int { iemaVCL = 0, iemaSystem = 1, iemaAuto = 2 };
enum TIEBitmapOrigin : int { ieboBOTTOMLEFT = 0, ieboTOPLEFT = 1 };
enum TIEMergeMethod : int { iemmMax = 0, iemmMin = 1, iemmAdd = 2, iemmSubtract = 3, iemmReplaceWithSrc = 4 };

// Pixel source of a virtual bitmap: writes the pixel (x, y) to Pixel.
using TIERenderVirtualPixel = std::function<void(TIEBitmap* Sender, int32_t x, void* Pixel, int32_t y)>;

// Row source of a virtual bitmap (the layers supply the providers).
class TIEVirtualBitmapProvider : public TObject {
public:
  // Draws Container's pixels into the ie24RGB DestBitmap (DestWidth x DestHeight) over the
  // inclusive rectangle DestX1..DestX2, DestY1..DestY2: destination column DestX1 + i shows source
  // column SrcCols[i], row DestY1 + k source row SrcRows[k]. Called by the virtual render kernels.
  virtual void Render(TIEBitmap* Container, TIEBitmap* DestBitmap, int32_t DestWidth, int32_t DestHeight,
                      int32_t DestX1, int32_t DestY1, int32_t DestX2, int32_t DestY2, const int32_t* SrcCols,
                      const int32_t* SrcRows, int32_t Transparency, TIERenderOperation RenderOperation,
                      double Opacity) = 0;
  // Address of Width pixels of row Row from column Col, valid until the next call.
  virtual void* GetSegment(TIEBitmap* Container, int32_t Row, int32_t Col, int32_t Width) = 0;
  // Copies the whole of the provided image into Dest.
  virtual void DrawTo(TIEBitmap* Dest) = 0;
};

// The format parameters a bitmap carries while ParamsEnabled. TIOParams belongs to the I/O model,
// a floor above the bitmap: these are the few things the bitmap does with them, defined there.
// Frees a TIOParams owned by a bitmap.
struct TIOParamsDeleter {
  void operator()(TIOParams* p) const noexcept;
};
// Dest takes every value of Source.
void IEAssignBitmapParams(TIOParams* Dest, const TIOParams* Source);
// The resolution the parameters hold.
void IEBitmapParamsDpi(const TIOParams* Params, int32_t& DpiX, int32_t& DpiY);
// Sets the resolution; an axis given a negative value keeps its own.
void IESetBitmapParamsDpi(TIOParams* Params, int32_t DpiX, int32_t DpiY);
// Frees a TIEMask owned by a bitmap (defined with the mask).
struct TIEMaskDeleter {
  void operator()(TIEMask* p) const noexcept;
};
// Frees a TIEICC owned by a bitmap.
struct TIEICCDeleter {
  void operator()(TIEICC* p) const noexcept;
};
// Frees the effect chain of a bitmap (defined with the chain, which applies effects through the
// processing component).
struct TIEEffectsChainDeleter {
  void operator()(TIEImageEffectsList* p) const noexcept;
};

// Rows of a file-stored image read ahead into memory, so that a row sweep does not go through
// the file one row at a time.
struct TIEFileRowBand {
  std::vector<uint8_t> Buffer;
  int32_t First = 0; // stored rows First .. First + Rows - 1 are held
  int32_t Rows = 0;
  TIEDataAccess Access; // the Access the rows were handed out under
  int32_t Pending = -1; // stored row handed out writable: written to the file at the next row call
  int32_t LastFirst = -1, LastRows = 0; // the previous band, to recognise sweeps
};

// Where and how a TIEBitmap holds its pixels: size and format, palette, alpha channel, the memory
// block, fragments, temporary file or TBitmap, and the row caches over them. SwitchTo moves it
// whole, Swap exchanges it whole, and a bitmap switched away is left with a default one; what
// the pixels mean (the colour profile) and the display adjustments are not part of it.
// Raw resources (memory block, fragments) are released by TIEBitmap before it is overwritten.
struct TIEBitmapStorage {
  TIEBitmapStorage();  // with an empty file store
  ~TIEBitmapStorage(); // out of line: the owned types are incomplete here
  TIEBitmapStorage(TIEBitmapStorage&&) noexcept;
  TIEBitmapStorage& operator=(TIEBitmapStorage&&) noexcept;

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  int32_t fBitCount = 0;
  int32_t fChannelCount = 0;
  int64_t fRowLen = 0;
  TIEPixelFormat fPixelFormat = ieNull;
  TIEBitmapOrigin fOrigin = ieboBOTTOMLEFT;
  bool fFull = false;
  bool fFullReallocate = true; // the next Allocate replaces the storage even at the same size
  bool fLeaveUncleared = false; // the next memory block is for AllocateToWrite
  TIEArrayOfTRGB fRGBPalette;
  int32_t fPaletteUsed = 256;
  std::unique_ptr<TIEBitmap> fAlphaChannel;
  // Memory block (or the caller's memory when encapsulated) and fragments.
  uint8_t* fMemory = nullptr;
  void* fRealMemory = nullptr;
  TIEMemoryAllocator fRealMemoryAllocator = iemaAuto; // the allocator that made fRealMemory
  bool fEncapsulatedFromMemory = false;
  int32_t fFragmentsCount = 0;
  int32_t fRowsPerFragment = 0;
  std::vector<void*> fFragments;
  // TBitmap storage.
  TBitmap* fBitmap = nullptr;
  std::unique_ptr<TBitmap> fOwnedBitmap; // fBitmap when not encapsulated
  // The antialiased canvas over the TBitmap's canvas (made on first use; freed before the TBitmap
  // goes, so it is declared after it).
  std::unique_ptr<TIECanvas> fIECanvas;
  bool fEncapsulatedFromTBitmap = false;
  std::vector<uint8_t*> fBitmapScanlines;
  // The temporary file store and the rows mapped from it. The band of file rows GetScanLine has
  // mapped: fWindowRows rows from stored row fWindowFirst, mapped with fWindowAccess. Mapping a
  // band instead of one row keeps the number of map and unmap calls of a row sweep small.
  std::unique_ptr<TIEFileBuffer> fMemMap;
  uint8_t* fWorkingMap = nullptr;
  int32_t fWindowFirst = 0;
  int32_t fWindowRows = 0;
  TIEDataAccess fWindowAccess;
  TIEFileRowBand fBand;
  std::vector<void*> fScanlinesToUnMapPtr;
  std::vector<int32_t> fScanlinesToUnMapRow;
  // Rows supplied by a provider (virtual views).
  std::unique_ptr<TIEVirtualBitmapProvider> fVirtualBitmapProvider;
  std::vector<uint8_t> fVirtualBitmapRowBuffer;
  // Direct row access of a memory block: row Row is at fRow0 + Row * fRowStep.
  bool fDirectRows = false;
  uint8_t* fRow0 = nullptr;
  int64_t fRowStep = 0;
};

// Subclasses (clipped and virtual views) supply their rows through a TIEVirtualBitmapProvider:
// GetScanLine itself is not overridden, so that memory rows stay a few instructions away.
class TIEBitmap : public TIEBaseBitmap, private TIEBitmapStorage {
public:
  // ---- Construction (each ends with Modified False) ----
  TIEBitmap();
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
  TIEBitmap(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha);
  // Reads the file through the I/O component (Read).
  TIEBitmap(const std::string& FileName, TIOParams* IOParams);
  // A copy of image (Assign); nullptr gives an empty bitmap.
  explicit TIEBitmap(TIEBitmap* image);
  // A copy of the inclusive rectangle of image, alpha included.
  TIEBitmap(TIEBitmap* image, const TRect& Rect);
  // A copy of the inclusive rectangle of a TBitmap (no alpha).
  TIEBitmap(TBitmap* image, const TRect& Rect);
  explicit TIEBitmap(TBitmap* image);
  // Reads an image of file type Format from memory (Read).
  TIEBitmap(const void* Buffer, int64_t BufferSize, int32_t Format);
  // An opaque alpha channel: ie8g, filled with 255, IsAlpha True; ieTBitmap becomes ieMemory.
  static std::unique_ptr<TIEBitmap> CreateAsAlphaChannel(int32_t ImageWidth, int32_t ImageHeight,
                                                         TIELocation ImageLocation);
  // Writes a region bitmap back into the bitmap it was cut from, then frees everything.
  ~TIEBitmap() override;

  // Width := 0 and Height := 0 through the setters: no storage, format kept.
  void Clear();
  // True when width, height, RowLen or BitCount is 0.
  bool IsEmpty() const { return fWidth == 0 || fHeight == 0 || fRowLen == 0 || fBitCount == 0; }
  // Releases storage, palette and (with freeAlpha) the alpha channel, and empties the colour
  // profile; format and Location stay.
  void FreeImage(bool freeAlpha);

  // ---- Size and format (the setters keep the content) ----
  int32_t Width() const override;
  int32_t Height() const override;
  // New columns / rows are zero; the content stays at the top left; the alpha channel follows.
  void SetWidth(int32_t Value) override;
  void SetHeight(int32_t Value) override;
  int32_t BitCount() const override;
  int32_t ChannelCount() const;
  TIEPixelFormat PixelFormat() const override;
  int64_t RowLen() const override;
  int64_t Rowlen() const { return RowLen(); }
  // For virtual bitmaps: the values are stored as given.
  void SetBitCount(int32_t Value) { fBitCount = Value; }
  void SetChannelCount(int32_t Value) { fChannelCount = Value; }
  void SetRowLen(int64_t Value);
  // Converts the pixels to the new format through the conversion matrix. Converting to ieNull
  // leaves no storage.
  void SetPixelFormat(TIEPixelFormat Value);
  // Row alignment in bits (multiple of 8; default 32). Re-lays a memory image keeping pixels;
  // file and TBitmap storage keep their rows.
  int32_t BitAlignment() const { return fBitAlignment; }
  void SetBitAlignment(int32_t Value);
  // Brings the image into one of AllowedFormats (empty = any): True when it already is one or
  // was converted (AutoConvert); False otherwise.
  bool CheckFormat(const TIEPixelFormatSet& AllowedFormats, bool AutoConvert);

  // ---- Storage ----
  // Allocates Width x Height in the format; keeps the pixels when nothing changed (unless a full
  // reallocation is pending). False, with a 0 x 0 image, when storage cannot be had: sizes below
  // 1, ieNull, memory and disk exhausted, or a format TBitmap storage cannot hold.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat) override;
  // Allocate for a caller that writes every row of the image before anything reads it (a
  // decoder): new memory is not cleared first, only the bytes past the end of each row are. A
  // caller that stops early clears the rows it did not write with ClearRows.
  bool AllocateToWrite(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
  // Rows From up to the last set to zero (nothing for From past the end).
  void ClearRows(int32_t From);
  // ie24RGB filled with FillColor; clNone gives alpha 0, Alpha < 255 that alpha.
  bool Allocate(int32_t ImageWidth, int32_t ImageHeight, TColor FillColor, int32_t Alpha) override;
  // Uses obj's pixels in place (obj stays the caller's; it must outlive this use).
  void EncapsulateTBitmap(TBitmap* obj, bool DoFreeImage);
  // Uses mem in place: Height rows of RowLen bytes in memory-block order (bottom row first for
  // ieboBOTTOMLEFT). mem stays the caller's and must outlive this use.
  void EncapsulateMemory(void* mem, int32_t bmpWidth, int32_t bmpHeight, TIEPixelFormat bmpPixelFormat,
                         bool DoFreeImage, TIEBitmapOrigin Origin);
  TIELocation Location() const { return fLocation; }
  // Moves the pixels to the other kind of storage (memory and file: the size rule may keep
  // them where they are). A format TBitmap storage cannot hold leaves a 0 x 0 image.
  void SetLocation(TIELocation Value);
  // Images larger than this many bytes go to a temporary file.
  int64_t MinFileSize() const { return fMinFileSize; }
  void SetMinFileSize(int64_t Value) { fMinFileSize = Value; }
  TIEMemoryAllocator MemoryAllocator() const { return fMemoryAllocator; }
  // Discards the image, then stores the allocator.
  void SetMemoryAllocator(TIEMemoryAllocator Value);
  int32_t FragmentsCount() const { return fFragmentsCount; }
  int32_t RowsPerFragment() const { return fRowsPerFragment; }
  // Which stored row is row 0. Changing it keeps the image as shown (the rows are reordered).
  TIEBitmapOrigin Origin() const { return fOrigin; }
  void SetOrigin(TIEBitmapOrigin Value);
  // First byte of the pixel block (the lowest address for TBitmap storage); nullptr for files
  // and fragments.
  void* Memory() const;
  bool EncapsulatedFromTBitmap() const { return fEncapsulatedFromTBitmap; }
  bool EncapsulatedFromMemory() const { return fEncapsulatedFromMemory; }

  // ---- Rows ----
  // Address of row Row. Memory: plain address arithmetic, stable until the storage changes.
  // File: a copy of the row; the previous GetScanLine row is written to the file (when Access
  // has iedWrite) and its pointer becomes invalid. Raises EIEException when the file cannot be
  // read or written. 0 <= Row < Height: checked in the debug and sanitizer builds only.
  void* GetScanLine(int32_t Row) final {
    IE_ASSERT(Row >= 0 && Row < fHeight);
    if (fDirectRows) return fRow0 + int64_t(Row) * fRowStep;
    return GetScanLineSlow(Row);
  }
  // Like GetScanLine, but a file row stays mapped until FreeRow(Row) or FreeImage.
  void* GetRow(int32_t Row);
  void FreeRow(int32_t Row);
  // Address of pixel Col of row Row (row start for ie1g); 0 <= Col < Width, 0 <= Row < Height
  // (checked like GetScanLine's Row). A virtual bitmap cuts a segment longer than its row.
  void* GetSegment(int32_t Row, int32_t Col, int32_t Width);
  const std::vector<uint8_t*>& TBitmapScanlines() const { return fBitmapScanlines; }

  // ---- Pixels (0 <= x < Width, 0 <= y < Height: checked in the debug and sanitizer builds only) ----
  bool GetPixels_ie1g(int32_t x, int32_t y);
  void SetPixels_ie1g(int32_t x, int32_t y, bool Value);
  uint8_t GetPixels_ie8(int32_t x, int32_t y);
  void SetPixels_ie8(int32_t x, int32_t y, uint8_t Value);
  uint16_t GetPixels_ie16g(int32_t x, int32_t y);
  void SetPixels_ie16g(int32_t x, int32_t y, uint16_t Value);
  float GetPixels_ie32f(int32_t x, int32_t y);
  void SetPixels_ie32f(int32_t x, int32_t y, float Value);
  TCMYK GetPixels_ieCMYK(int32_t x, int32_t y);
  void SetPixels_ieCMYK(int32_t x, int32_t y, TCMYK Value);
  TCIELab GetPixels_ieCIELab(int32_t x, int32_t y);
  void SetPixels_ieCIELab(int32_t x, int32_t y, TCIELab Value);
  TRGB GetPixels_ie24RGB(int32_t x, int32_t y);
  void SetPixels_ie24RGB(int32_t x, int32_t y, TRGB Value);
  TRGBA GetPixels_ie32RGB(int32_t x, int32_t y);
  void SetPixels_ie32RGB(int32_t x, int32_t y, TRGBA Value);
  TRGB48 GetPixels_ie48RGB(int32_t x, int32_t y);
  void SetPixels_ie48RGB(int32_t x, int32_t y, TRGB48 Value);
  TRGB* GetPPixels_ie24RGB(int32_t x, int32_t y);
  TRGBA* GetPPixels_ie32RGB(int32_t x, int32_t y);
  TRGB48* GetPPixels_ie48RGB(int32_t x, int32_t y);
  // The pixel as a colour, for every format (black for ieNull).
  TRGB GetPixels(int32_t x, int32_t y);
  // Writes a colour in the format's terms (grey by the settings' weights); ie8p and ieNull are
  // left unchanged.
  void SetPixels(int32_t x, int32_t y, TRGB Value);
  TRGB Pixels(int32_t x, int32_t y) { return GetPixels(x, y); }

  // Alpha of (x, y): 255 without a channel (which is then created).
  uint8_t GetAlpha(int32_t x, int32_t y);
  void SetAlpha(int32_t x, int32_t y, uint8_t Value);

  // ---- Palette (ie8p: 256 entries) ----
  TRGB* GetPaletteBuffer() override { return fRGBPalette.empty() ? nullptr : fRGBPalette.data(); }
  TRGB GetPalette(int32_t Index) const override;
  void SetPalette(int32_t Index, TRGB Value) override;
  int32_t GetPaletteLen() const override { return int32_t(fRGBPalette.size()); }
  int32_t GetPaletteUsed() const override { return fPaletteUsed; }
  void SetPaletteUsed(int32_t Value) override { fPaletteUsed = Value; }
  // Copies the palette to a TIEBitmap Dest (other kinds are left alone).
  void CopyPaletteTo(TIEBaseBitmap* Dest) override;
  // For TBitmap storage: hands the palette to the TBitmap's colour table.
  void SyncPaletteToTBitmap();
  // 256 entries, the first Count from bitmap's colour table (zero past its end).
  void CopyPaletteFromTBitmap(TBitmap* bitmap, int32_t Count);
  // The colour map of the renderer: empty or 256 entries. Other lengths raise EIEException
  // "Color map must have 256 entries" and keep the old map.
  void AssignColorMap(const TIEArrayOfTRGB& Map);
  const TIEArrayOfTRGB& ColorMap() const { return fColorMap; }

  // ---- Alpha channel ----
  // The channel, created opaque when missing; nullptr for a bitmap that is itself an alpha channel.
  TIEBitmap* AlphaChannel();
  TIEBitmap* AlphaChannelOpt() const { return fAlphaChannel.get(); }
  // Whether a channel exists; with Validate a fully opaque channel is freed first.
  bool HasAlphaChannel(bool Validate = false);
  // Adopts Value as the channel (size not checked); nullptr removes it.
  void ReplaceAlphaChannel(std::unique_ptr<TIEBitmap> Value);
  // Hands the channel to the caller (created first with CreateIfNotExists); nullptr when none.
  std::unique_ptr<TIEBitmap> DetachAlphaChannel(bool CreateIfNotExists);
  // Makes the channel ie8g and of the image's size (creates an opaque one when missing).
  void SyncAlphaChannel(bool AntiAlias = false);
  // Frees the channel; with Merge an ie24RGB image is first composed onto BackgroundColor.
  void RemoveAlphaChannel(bool Merge = false, TColor BackgroundColor = clWhite);
  void FeatherAlphaEdges(int32_t FeatherDepth, bool Quick);
  void SetTransparentColors(TRGB MinColor, TRGB MaxColor, int32_t Alpha);
  void SetTransparentColors(TColor MinColor, TColor MaxColor, int32_t Alpha);
  // ie24RGB with a channel: pixels whose alpha lies in [MinAlpha, MaxAlpha] become Color.
  void SetColorFromAlpha(int32_t MinAlpha, int32_t MaxAlpha, TColor Color);
  // Fills the alpha (this bitmap when it is a channel, else its channel) with Value; Scaled
  // multiplies every sample by Value / 255 instead.
  void AlphaFill(int32_t Value, bool Scaled = false);
  void AlphaFill(int32_t StartValue, int32_t EndValue, TIEGradientDir Direction);
  void AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t Value, bool Scaled = false);
  void AlphaFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t StartValue, int32_t EndValue,
                     TIEGradientDir Direction);
  bool IsAlpha() const { return fIsAlpha; }
  void SetIsAlpha(bool Value) { fIsAlpha = Value; }
  // Every sample at its maximum (for an alpha channel: fully opaque).
  bool Full() const { return fFull; }
  void SetFull(bool Value) { fFull = Value; }
  // Full := every byte of every row is 255; returns it.
  bool SyncFull();

  // ---- Rendering (render*.cpp; the pipeline is described in bitmap/render.h) ----
  // Draws the source rectangle (xSrc, ySrc, dxSrc, dySrc) scaled into the destination rectangle
  // (xDst, yDst, dxDst, dyDst) of Dest, which must be ie24RGB (else EIEException "Dest bitmap must
  // be ie24RGB", nothing drawn). Both rectangles are clipped; nothing outside *UpdRect (inclusive,
  // nullptr = no limit) is written. XLUT / YLUT point to the caller's table variables (or are
  // nullptr): a non-null table is read from the destination origin; a table built here is handed
  // to the caller (free it with IEFreeRenderTable) when the variable was null and FreeTables is
  // false. This bitmap is only read. Errors inside the pixel stage are swallowed.
  void RenderToTIEBitmap(TIEBitmap* Dest, int32_t** XLUT, int32_t** YLUT, const TRect* UpdRect, int32_t xDst,
                         int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc,
                         int32_t dySrc, bool EnableAlpha, bool SolidBackground, int32_t Transparency,
                         TResampleFilter Filter, bool FreeTables, TIERenderOperation RenderOperation,
                         double Opacity);
  // RenderToTIEBitmap without tables, update rectangle or solid background.
  void RenderToTIEBitmapEx(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                           int32_t ySrc, int32_t dxSrc, int32_t dySrc, bool bEnableAlpha = true,
                           int32_t Transparency = 255, TResampleFilter Filter = rfNone,
                           TIERenderOperation RenderOperation = ielNormal, double Opacity = 1.0);
  // RenderToTIEBitmap into a 24-bit TBitmap (its pixels are used in place).
  void RenderToTBitmap(TBitmap* Dest, int32_t** XLUT, int32_t** YLUT, const TRect* UpdRect, int32_t xDst, int32_t yDst,
                       int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc,
                       bool EnableAlpha, bool SolidBackground, int32_t Transparency, TResampleFilter Filter,
                       bool FreeTables, TIERenderOperation RenderOperation, double Opacity);
  // A whole opaque ie24RGB image without alpha at its own size is block-copied (the image moves
  // to ieTBitmap storage); anything else goes through RenderToTBitmap with alpha enabled.
  void RenderToTBitmapEx(TBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                         int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                         TResampleFilter Filter = rfNone, TIERenderOperation RenderOperation = ielNormal,
                         double Opacity = 1.0);
  // Composites over what the canvas shows in the destination rectangle.
  void RenderToCanvasWithAlpha(TCanvas* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst,
                               int32_t xSrc, int32_t ySrc, int32_t dxSrc, int32_t dySrc, int32_t Transparency = 255,
                               TResampleFilter Filter = rfNone, TIERenderOperation RenderOperation = ielNormal,
                               double Opacity = 1.0);
  void DrawToCanvasWithAlpha(TCanvas* DestCanvas, int32_t xDst, int32_t yDst, int32_t Transparency = 255,
                             double Opacity = 1.0);
  // The whole image (or SrcRect, its size limited to the image) 1:1 at (XDest, YDest), alpha on.
  void DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest);
  void DrawToTIEBitmap(TIEBitmap* Dest, int32_t XDest, int32_t YDest, const TIERectangle& SrcRect);
  // SrcRect scaled into DestRect with Filter, alpha on; any size of 0 draws nothing.
  void DrawToTIEBitmap(TIEBitmap* Dest, const TIERectangle& DestRect, const TIERectangle& SrcRect,
                       TResampleFilter Filter);
  // Copies the source rectangle, scaled, into the ie24RGB Dest without blending and writes Dest's
  // alpha channel (Trunc(min(Transparency, alpha) x Opacity)). Both rectangles are clipped first.
  // Another Dest format raises EIEException "Dest bitmap must be ie24RGB". Ends with Dest.Changed.
  void StretchRectTo(TIEBitmap* Dest, int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc,
                     int32_t ySrc, int32_t dxSrc, int32_t dySrc, TResampleFilter Filter = rfNone,
                     int32_t Transparency = 255, double Opacity = 1.0);

  // The per-format kernels of RenderToTIEBitmap, one opaque and one translucent per source format
  // (plus virtual sources). They draw destination rows Top..Bottom, columns Left..Right (inclusive,
  // inside Dest); destination column Left + i shows source column XTable[i], row Top + k source
  // row YTable[k]. Tables are null only in the 1:1 opaque ie24RGB case. xstep / ystep are the
  // 18.14 fixed-point steps (16384 = 1:1). Translucent kernels take the alpha of source pixel
  // (sx, sy) from the alpha channel (UseAlpha) or from AlphaRow[sx]. A derived class may replace
  // one.
  virtual void RenderOpaque24RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                 int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                 int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                 TIERenderOperation RenderOperation);
  virtual void RenderTranslucent24RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                      const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                      int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                      int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                      TIERenderOperation RenderOperation, double Opacity);
  virtual void RenderOpaque32RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                 int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                 int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                 TIERenderOperation RenderOperation);
  virtual void RenderTranslucent32RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                      const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                      int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                      int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                      TIERenderOperation RenderOperation, double Opacity);
  virtual void RenderOpaque1g(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucent1g(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaque8g(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucent8g(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaque8p(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucent8p(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaque16g(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucent16g(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaque32f(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucent32f(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaqueCMYK(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucentCMYK(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaqueCIELab(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                               int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                               int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground);
  virtual void RenderTranslucentCIELab(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                    const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                    int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                    int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                    double Opacity);
  virtual void RenderOpaque48RGB(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                 int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                 int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                 TIERenderOperation RenderOperation);
  virtual void RenderTranslucent48RGB(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha, const uint8_t* AlphaRow,
                                      const int32_t* XTable, const int32_t* YTable, int32_t xSrc, int32_t ySrc,
                                      int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                      int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                      TIERenderOperation RenderOperation, double Opacity);
  virtual void RenderOpaqueVirtual(TIEBitmap* Dest, const int32_t* XTable, const int32_t* YTable, int32_t xSrc,
                                   int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left, int32_t Top, int32_t Right,
                                   int32_t Bottom, int32_t xstep, int32_t ystep, bool SolidBackground,
                                   TIERenderOperation RenderOperation);
  virtual void RenderTranslucentVirtual(TIEBitmap* Dest, int32_t Transparency, bool UseAlpha,
                                        const uint8_t* AlphaRow, const int32_t* XTable, const int32_t* YTable,
                                        int32_t xSrc, int32_t ySrc, int32_t xDst, int32_t yDst, int32_t Left,
                                        int32_t Top, int32_t Right, int32_t Bottom, int32_t xstep, int32_t ystep,
                                        bool SolidBackground, TIERenderOperation RenderOperation, double Opacity);

  // ---- Fill ----
  // The value's meaning depends on the format: 0 / non-zero for ie1g, the sample for grey and
  // palette formats, a TColor for the colour formats.
  void Fill(double Value);
  // ie32RGB takes Value as is; other formats its colour; the alpha channel gets Value.a.
  void Fill(TRGBA Value);
  void FillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double Value);
  void GradientFill(double StartValue, double EndValue, TIEGradientDir Direction);
  void GradientFillRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, double StartValue, double EndValue,
                        TIEGradientDir Direction);

  // ---- Geometry (a BackgroundValue or FillColor of clNone means a transparent background) ----
  // Changes the canvas size without scaling: the old image is placed by the alignments, new areas
  // get BackgroundValue and, in the alpha channel, FillAlpha (0 for clNone; below 255 the channel
  // is created). A negative size raises EIEException "Invalid size" and changes nothing.
  void Resize(int32_t NewWidth, int32_t NewHeight, double BackgroundValue = 0, int32_t FillAlpha = 255,
              TIEHAlign HorizAlign = iehLeft, TIEVAlign VertAlign = ievTop);
  // The same with a TColor or level background (keeps integer calls unambiguous).
  void Resize(int32_t NewWidth, int32_t NewHeight, int32_t BackgroundValue, int32_t FillAlpha, TIEHAlign HorizAlign,
              TIEVAlign VertAlign) {
    Resize(NewWidth, NewHeight, double(BackgroundValue), FillAlpha, HorizAlign, VertAlign);
  }
  // Adds (or, negative, cuts) columns and rows on each side.
  void Resize(int32_t AddLeft, int32_t AddTop, int32_t AddRight, int32_t AddBottom, double BackgroundValue,
              int32_t FillAlpha);
  // Copies the inclusive rectangle to (DstX, DstY) (clipped; overlaps allowed); with FillSource
  // the rectangle is first filled with BackgroundValue. The alpha channel is not touched.
  void MoveRegion(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t DstX, int32_t DstY,
                  double BackgroundValue, bool FillSource);
  // Keeps the inclusive rectangle, which may reach outside the image: the outside part takes
  // FillColor (alpha 255), or with clNone zero pixels and alpha 0. An inverted rectangle or the
  // whole image does nothing.
  void Crop(int32_t x1, int32_t y1, int32_t x2, int32_t y2, TColor FillColor = clNone);
  void Crop(const TRect& Rect, TColor FillColor = clNone);
  void Crop(const TRect& Rect, double Rotation, TIEAntialiasMode AntialiasMode);
  void Crop(const std::vector<TDPoint>& Quadrilater);
  // Crops to the smallest rectangle of non-zero alpha; False (image unchanged) when none.
  bool CropAlpha();
  // Scales in place through the resampling engine (alpha included). -1 sides and
  // MaintainAspectRatio complete the size; ShrinkOnly scales only when both sides get smaller.
  void Resample(int32_t NewWidth, int32_t NewHeight, TResampleFilter FilterType = rfNone,
                bool MaintainAspectRatio = false, bool ShrinkOnly = false);
  void Resample(double ScaleBy, TResampleFilter FilterType = rfNone);
  // Rotates in place (positive angles counter-clockwise) through the rotation engines; the
  // uncovered area takes BackgroundColor and alpha 0 in an alpha channel (created for clNone).
  void Rotate(double Angle, TIEAntialiasMode AntiAliasMode = ierFast, TColor BackgroundColor = clNone);
  void Rotate(double Angle, bool AntiAlias, TIEAntialiasMode AntialiasMode, TColor BackgroundColor);
  void RotateEx(double Angle, TIEAntialiasMode AntialiasMode, TColor BackgroundColor,
                const TIEProgressEvent& OnProgress, TObject* Sender);
  // Mirrors the image (alpha included); fdNone does nothing.
  void Flip(TFlipDir Dir);
  // Draws a rectangle with the antialiased canvas.
  void Rectangle(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor PenColor, int32_t PenWidth,
                 int32_t PenTransparency, TColor BrushColor, int32_t BrushTransparency);
  // Joins two images (nullptr = this bitmap) side by side or one above the other into this one;
  // returns the overlap removed.
  int32_t JoinBitmaps(TIEBitmap* Source1, TIEBitmap* Source2, bool JoinVertically, TColor BGColor,
                      bool StripOverlap, double MinEquality, double Coverage);

  // ---- Copy, assign and interchange ----
  // Source: TIEBitmap (pixels, alpha, attributes), TBitmap, TPicture (its bitmap; a 32-bit one
  // brings its alpha), TMetafile (drawn at its size over white); nullptr does nothing; anything
  // else raises EIEException "Invalid Source".
  void Assign(TObject* Source) override;
  void AssignEx(TObject* Source, bool AssignParams);
  // Pixels, palette and colour profile of a TIEBitmap Source; this bitmap's alpha stays.
  void AssignImage(TIEBaseBitmap* Source) override;
  // The inclusive rectangle of Source (TIEBitmap or TBitmap), alpha included.
  void AssignRect(TObject* Source, const TRect& SourceRect, bool AssignParams);
  // Copies a rectangle into Dest (clipped to both); only equal formats and ie1g -> ie1g/ie24RGB
  // copy pixels, other pairs copy nothing. CopyAlpha carries the alpha with AlphaMerge.
  void CopyToEx(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                int32_t RectHeight, bool CopyAlpha, TIEMergeMethod AlphaMerge, bool EllipticalCopy);
  void CopyRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                  int32_t RectHeight, bool CopyAlpha = false);
  // ie8g onto ie8g by MergeMethod; otherwise this bitmap goes into Dest's alpha channel.
  void MergeRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY, int32_t RectWidth,
                   int32_t RectHeight, TIEMergeMethod MergeMethod, double MergePercent, bool EllipticalMerge);
  void MergeAlphaRectTo(TIEBitmap* Dest, int32_t SrcX, int32_t SrcY, int32_t DstX, int32_t DstY,
                        int32_t RectWidth, int32_t RectHeight, TIEMergeMethod MergeMethod,
                        double MergePercent);
  void CopyFromTBitmap(TBitmap* Source);
  // Raises EIEException for ieCMYK, ie48RGB and ieCIELab.
  void CopyToTBitmap(TBitmap* Dest);
  // Adds the image to Dest: with Alpha32Bit as a 32-bit image with its alpha (this image becomes
  // ie32RGB); otherwise with a mask made from the alpha channel (255 where alpha is below 125,
  // else 255 - alpha). Raises "Invalid Alpha channel" when the mask cannot be made.
  void AddToImageList(TImageList* Dest, bool Alpha32Bit);
  // Reads the program resource ResName (see IEReadResource) as file type Format.
  bool LoadFromResource(const std::string& ResName, int32_t Format);
  // Takes size and format from the TBitmap of ieTBitmap storage.
  void UpdateFromTBitmap();
  void AdjustCanvasOrientation();
  // Copies SrcHeight rows of SrcRowLen bytes (at most this bitmap's RowLen) in SrcOrigin order.
  void CopyFromMemory(const void* SrcBuffer, int32_t SrcWidth, int32_t SrcHeight,
                      TIEPixelFormat SrcPixelFormat, TIEBitmapOrigin SrcOrigin, int64_t SrcRowLen);
  void CopyFromTIEMask(TIEMask* Source);
  void CopyToTIEMask(TIEMask* Dest);
  void CopyFromTDibBitmap(TIEDibbitmap* Source);
  void MergeFromTDibBitmap(TIEDibbitmap* Source, int32_t x, int32_t y);
  void CopyToTDibBitmap(TIEDibbitmap* Dest, int32_t source_x, int32_t source_y, int32_t sourceWidth,
                        int32_t sourceHeight);
  // Imports a packed DIB (validated against its length; EIEException when it does not hold
  // together, the bitmap then unchanged).
  void CopyFromDIB(const TIEPackedDIB& Source);
  void CopyFromDIB(const void* BitmapInfo, int64_t BitmapInfoSize, const void* Pixels, int64_t PixelsSize);
  // The whole image, or the columns x1..x2-1 and rows y1..y2-1 (x2 or y2 of 0: the width or
  // height), as a packed DIB (empty when memory fails).
  TIEPackedDIB CreateDIB();
  TIEPackedDIB CreateDIB(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  bool CopyToClipboard(bool IncludeVevozAdFormat = true, bool IncludePNGFormat = true, int32_t DpiX = -1,
                       int32_t DpiY = -1);
  bool PasteFromClipboard();
  // Through the I/O component; True when the reader / writer did not abort. After a failure
  // LastIOError says why (the component's LastError); it is empty after a success.
  bool Read(const std::string& FileName, TIOParams* IOParams = nullptr, bool bCheckUnknown = false);
  bool Read(TStream* Stream, int32_t FileType = iofDefault, TIOParams* IOParams = nullptr);
  bool Read(const void* Buffer, int64_t BufferSize, int32_t FileType = iofDefault,
            TIOParams* IOParams = nullptr);
  bool Write(const std::string& FileName, int32_t FileType, TIOParams* IOParams = nullptr);
  bool Write(const std::string& FileName, TIOParams* IOParams = nullptr);
  bool Write(TStream* Stream, int32_t FileType, TIOParams* IOParams = nullptr);
  const std::string& LastIOError() const { return fLastIOError; }

  // Fills this bitmap (allocated in its target format, Source's size) from Source, converting.
  void CopyAndConvertFormat(TIEBitmap* Source);

  // ---- Analysis, baked adjustments and the raw buffer ----
  // The tests read each row's first ceil(Width * BitCount / 8) bytes (not the row padding).
  // Every byte is 0; an image without rows is all black.
  bool IsAllBlack();
  // Every byte equals the first byte of row 0 (so a 24-bit colour counts only when b = g = r); an
  // image without rows is blank.
  bool IsBlank();
  // Every colour has |r - b| <= Tolerance and |b - g| <= Tolerance: ie8p tests its whole palette
  // array, ie24RGB, ie32RGB (fourth byte ignored) and ie48RGB every pixel; other formats are grey.
  bool IsGrayScale(int32_t Tolerance = 0);
  // BlackValue / WhiteValue := the minimum / maximum sample of ie8g, ie16g, ie24RGB (all three
  // channels) and ie32f; other formats keep both.
  void AutoCalcBWValues();
  // Bakes the levels window BlackValue..WhiteValue into ie8g, ie24RGB, ie16g and ie32f pixels
  // (inside a non-empty adjustments mask), then both values become 0. Nothing at all when they
  // are equal; other formats only reset the values.
  void StretchValues();
  // ie32f only: stretches the values to 0..1 (inside a non-empty adjustments mask).
  void Normalize();
  // Bakes Contrast into ie24RGB, ie32RGB and ie48RGB pixels (inside a non-empty adjustments
  // mask); Contrast becomes 0.
  void FixContrast();
  // Bakes the channel offsets into ie24RGB, ie32RGB and ie48RGB pixels (inside a non-empty
  // adjustments mask); all four offsets become 0.
  void FixChannelOffset();
  // Negates all channels, or the given ones, through the processing engine.
  void Negative();
  void Negative(TIEChannels Ch);
  // ie24RGB becomes grey (the settings' weights); other formats are left alone.
  void ConvertToGray();
  // RGBAtoAlpha False: the alpha channel goes into the fourth byte of ie32RGB pixels (with
  // UpdatePixelFormat the image becomes ie32RGB first). True: the fourth bytes go into the alpha
  // channel (created when missing); with UpdatePixelFormat an ie32RGB image then becomes ie24RGB.
  void SynchronizeRGBA(bool RGBAtoAlpha, bool UpdatePixelFormat);
  // Composites Bitmap (ie24RGB with its alpha channel, or ie32RGB with alpha in the fourth byte;
  // other formats change nothing) onto this image at (DstX, DstY) and updates this image's alpha
  // channel (created when missing). DstWidth / DstHeight -1 take Bitmap's size; with Resample and
  // another size Bitmap is first scaled by ResampleFilter. (SrcX, SrcY) is the source pixel drawn
  // at (DstX, DstY); source positions outside Bitmap are skipped. Operation blends by IEBlendRGB;
  // Transparency (0..255) and Opacity (0..1) scale the source alpha.
  void MergeWithAlpha(TIEBitmap* Bitmap, int32_t DstX = 0, int32_t DstY = 0, int32_t DstWidth = -1,
                      int32_t DstHeight = -1, int32_t Transparency = 255, TResampleFilter ResampleFilter = rfNone,
                      TIERenderOperation Operation = ielNormal, bool Resample = false, int32_t SrcX = 0,
                      int32_t SrcY = 0, double Opacity = 1.0);
  // Bytes of the raw buffer "TIEBITMAPRAW" of this image.
  int64_t CalcRAWSize();
  // Writes the raw buffer into Buffer (BufferSize bytes, at least CalcRAWSize, else EIEException
  // and nothing written) when Buffer is not nullptr, else into Stream when given; StreamHasSize
  // grows the stream before the rows. Stream errors raise EIEException.
  void SaveRAWToBufferOrStream(void* Buffer, int64_t BufferSize, TStream* Stream, bool StreamHasSize);
  // Reads a raw buffer from Buffer (BufferSize bytes) when not nullptr, else from Stream. False,
  // image unchanged, for a wrong magic or a negative version. A header that does not hold
  // together (counts, pixel format above 10, sizes beyond the bytes available) raises
  // EIEException before anything is allocated; so does a stream that ends early.
  bool LoadRAWFromBufferOrStream(const void* Buffer, int64_t BufferSize, TStream* Stream);
  // Cuts the selection of SourceMask (this image's size) into Dest, sized to the mask's
  // rectangle: the rectangle of this image (or Background) with alpha 0 outside the selection.
  // An empty mask does nothing.
  void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask);
  void CopyWithMask1(TIEBitmap* Dest, TIEMask* SourceMask, TColor Background);
  // Pastes this image (the size of DestMask's rectangle) into Dest through DestMask.
  void CopyWithMask2(TIEBitmap* Dest, TIEMask* DestMask);
  // The hash text (lower-case hex) of the pixels by Algorithm (CALG_MD5, CALG_SHA1,
  // CALG_SHA_256): SampleCount > 0 hashes that many sampled bytes, otherwise every row from the
  // last to the first (ie8p adds its palette). Raises EIEException for an unknown algorithm.
  std::string GetHash(uint32_t Algorithm, int32_t SampleCount);
  // The image as an image object of the external vision library (zuridezo), sharing the pixels
  // unless Clone; AssignZURidezoImage takes the image from such an object. That library has no
  // build for this system, so both raise EIEException "A required library file (zuridezo.dll)
  // has not been initialized or is outdated (Version expected: 7.1.0.0)" and change nothing.
  std::shared_ptr<TZURidezoImage> GetZURidezoImage(bool Clone);
  void AssignZURidezoImage(TZURidezoImage* Source);

  // ---- State ----
  // Moves the pixel storage (size, format, palette, alpha channel, rows) into Target, whose own
  // storage is released, and leaves this bitmap empty. Target also takes Location, IsAlpha,
  // DefaultDitherMethod, BitAlignment, MemoryAllocator, OnRenderVirtualPixel, OnChanged,
  // OnProgress and Modified, which this bitmap keeps as well. What the pixels mean and how they
  // are shown stay with each bitmap: colour profile, display adjustments, colour map, parameters
  // and MinFileSize (the re-layouts move the pixels through a temporary and keep these).
  void SwitchTo(TIEBitmap* Target);
  // Exchanges the images of the two bitmaps: what SwitchTo hands over, and the colour profile.
  void Swap(TIEBitmap* Target);
  // Pushes a copy of the image (alpha, colour profile and display adjustments included);
  // RestoreState pops it back (nothing when empty).
  void SaveState();
  void RestoreState();
  int32_t SavedStateCount() const { return int32_t(fSavedBitmaps.size()); }
  // Refreshes the view that shows this bitmap at once (repaint and change notification); nothing
  // without an owner or an installed updater.
  void UpdateOwner();
  // A new bitmap (the caller owns it) holding the inclusive rectangle, in ROIPixelFormat unless
  // ieNull; with PerformAlphaCompositing an ie32RGB bitmap filled with 0. When it is freed it is
  // written back into this bitmap, which must still exist then.
  std::unique_ptr<TIEBitmap> CreateROIBitmap(const TRect& Rect, TIEPixelFormat ROIPixelFormat = ieNull,
                                             bool PerformAlphaCompositing = false);
  TIECanvas* CreateROICanvas(const TRect& Rect, bool AntiAlias = true, bool UseGDIPlus = true,
                             bool PerformAlphaCompositing = false);
  TCanvas* Canvas();
  TIECanvas* IECanvas();
  int32_t CanvasCurrentAlpha() const { return fCanvasCurrentAlpha; }
  void SetCanvasCurrentAlpha(int32_t Value);
  // Moves the image to TBitmap storage and returns the TBitmap (owned by this bitmap unless
  // encapsulated); an image in a format a TBitmap cannot hold is left 0 x 0.
  TBitmap* VclBitmap();

  // ---- Change notification and attributes ----
  // Modified := True and OnChanged(this).
  void Changed();
  bool Modified() const { return fModified; }
  void SetModified(bool Value);
  std::function<void(TObject* Sender)> OnChanged;
  TIEProgressEvent OnProgress;

  bool ParamsEnabled() const { return fIOParams != nullptr; }
  void SetParamsEnabled(bool Value);
  TIOParams* Params() const { return fIOParams.get(); }
  TIEImageEffectsList* EffectsChain();
  bool EffectsChain_Enabled() const;
  void SetEffectsChain_Enabled(bool Value);
  TIEMask* AdjustmentsMask();
  // The adjustments mask without creating it (nullptr before first use).
  TIEMask* AdjustmentsMaskOpt() const { return fAdjustmentsMask.get(); }
  // The image's colour profile: empty until a reader or the caller loads one. Copies of the image
  // take it (assign, attributes); re-layouts (size, alignment, format, location, resampling,
  // crops, saved states) keep it; FreeImage and a new Allocate empty it. Created on first use.
  TIEICC* ColorProfile();
  // The profile without creating it (nullptr before first use).
  TIEICC* ColorProfileOpt() const { return fColorProfile.get(); }
  // The profile of the rendering target: sRGB. Created on first use, as opening a profile costs
  // more than most bitmaps ever need.
  TIEICC* RenderColorProfile();

  bool IsVirtual() const { return fIsVirtual; }
  const TIERenderVirtualPixel& OnRenderVirtualPixel() const { return fOnRenderVirtualPixel; }
  void SetOnRenderVirtualPixel(TIERenderVirtualPixel Value);
  TIEVirtualBitmapProvider* VirtualBitmapProvider() const { return fVirtualBitmapProvider.get(); }
  void SetVirtualBitmapProvider(std::unique_ptr<TIEVirtualBitmapProvider> Value);

  const std::string& Filename() const { return fFilename; }
  void SetFilename(const std::string& Value) { fFilename = Value; }
  int32_t FileType() const { return fFileType; }
  void SetFileType(int32_t Value) { fFileType = Value; }
  TIEDitherMethod DefaultDitherMethod() const { return fDefaultDitherMethod; }
  void SetDefaultDitherMethod(TIEDitherMethod Value) { fDefaultDitherMethod = Value; }
  double BlackValue() const { return fBlackValue; }
  void SetBlackValue(double Value) { fBlackValue = Value; }
  double WhiteValue() const { return fWhiteValue; }
  void SetWhiteValue(double Value) { fWhiteValue = Value; }
  int32_t Contrast() const { return fContrast; }
  void SetContrast(int32_t Value) { fContrast = Value; }
  // Offset of channel Index (0 red, 1 green, 2 blue, 3 stored only); 0 for any other Index.
  int32_t ChannelOffset(int32_t Index) const { return Index >= 0 && Index <= 3 ? fChannelOffset[Index] : 0; }
  int32_t GetChannelOffset(int32_t Index) const { return ChannelOffset(Index); }
  // Stores Value for Index 0..3 (another Index stores nothing), then EnableChannelOffset := any
  // of the four offsets is non-zero, and Changed.
  void SetChannelOffset(int32_t Index, int32_t Value);
  bool EnableChannelOffset() const { return fEnableChannelOffset; }
  void SetEnableChannelOffset(bool Value) { fEnableChannelOffset = Value; }
  bool WicFastLoading() const { return fWicFastLoading; }
  void SetWicFastLoading(bool Value) { fWicFastLoading = Value; }
  TObject* IE_Owner() const { return fOwner; }
  void IE_SetOwner(TObject* Value) { fOwner = Value; }
  // The region-of-interest origin (nullptr for an ordinary bitmap).
  TIEBitmap* ROIOriginalBitmap() const { return fROIOriginalBitmap; }

  // Storage allocation for the current width, height and format (no release first).
  bool AllocateBitmapStorage();
  // The temporary-file store (allocated only for ieFile).
  TIEFileBuffer* MemMap() const { return fMemMap.get(); }

private:
  friend void CopyBitmapAttributes(TIEBitmap* Dest, TIEBitmap* Source, bool AssignParams);

  void InitDefaults();
  void SetSide(bool IsWidth, int32_t Value);
  void* GetScanLineSlow(int32_t Row);
  // The pixel accessors' check (debug and sanitizer builds).
  void AssertPixel(int32_t x, int32_t y) const { IE_ASSERT(x >= 0 && x < fWidth && y >= 0 && y < fHeight); }
  int32_t StoredRow(int32_t Row) const { return fOrigin == ieboBOTTOMLEFT ? Row : fHeight - 1 - Row; }
  uint8_t* MemoryRowAddress(int32_t r) const;
  void UpdateRowAccess();
  void RecomputeLayout();
  void UnMapAll();
  void UnMapWorkingRow();
  uint8_t* FileRow(int32_t r);
  uint8_t* MappedFileRow(int32_t r);
  uint8_t* BandFileRow(int32_t r);
  void WriteBackPendingRow();
  void FreeFragments();
  void FreeMemoryBlock();
  bool AllocateMemoryBlock(int64_t Size);
  void ClearOutsideRows(int64_t Size);
  bool AllocateFragments();
  bool AllocateFileStore(int64_t Size);
  bool AllocateTBitmapStore();
  void RebuildScanlineCache();
  void ReleaseStorage(bool freeAlpha);
  bool AllocateReleased(int32_t ImageWidth, int32_t ImageHeight, TIEPixelFormat ImagePixelFormat);
  template <class F> static void HandedSettings(TIEBitmap& A, TIEBitmap& B, F&& Each);
  void UpdateIsVirtual() { fIsVirtual = bool(fOnRenderVirtualPixel) || fVirtualBitmapProvider != nullptr; }
  void ReleaseTBitmap();
  void EnsureTBitmap();
  void SetTBitmapFormatFor(TIEPixelFormat pf);
  uint8_t* VirtualRow(int32_t Row, int32_t Col, int32_t Count, bool OriginRule);
  void CopyRowsFrom(TIEBitmap* Source);
  void AssignGraphic(TObject* Source);
  void FlipStoredRows();
  void WriteBackROI();
  void ClearFullIfBelow(bool below) {
    if (below) fFull = false;
  }

  // ---- Settings SwitchTo hands to its target (and keeps) and Swap exchanges: see HandedSettings ----
  TIELocation fLocation = ieFile;
  bool fIsAlpha = false;
  TIEDitherMethod fDefaultDitherMethod = ieThreshold;
  int32_t fBitAlignment = 32;
  TIEMemoryAllocator fMemoryAllocator = iemaAuto;
  TIERenderVirtualPixel fOnRenderVirtualPixel;
  bool fModified = false;
  bool fIsVirtual = false; // fOnRenderVirtualPixel or fVirtualBitmapProvider set

  // ---- Attributes of the bitmap that no move or exchange touches ----
  std::string fFilename;
  std::string fLastIOError; // why the last Read or Write failed
  int32_t fFileType = iofUnknown;
  int64_t fMinFileSize = 0;
  double fBlackValue = 0;
  double fWhiteValue = 0;
  int32_t fChannelOffset[4] = {0, 0, 0, 0};
  bool fEnableChannelOffset = false;
  int32_t fContrast = 0;
  TIEArrayOfTRGB fColorMap;
  int32_t fCanvasCurrentAlpha = -1;
  TIEBitmap* fROIOriginalBitmap = nullptr;
  TRect fROIOriginalRect;
  bool fIsResource = false;
  std::vector<std::unique_ptr<TIEBitmap>> fSavedBitmaps;
  bool fWicFastLoading = false;
  TObject* fOwner = nullptr;
  std::unique_ptr<TIOParams, TIOParamsDeleter> fIOParams;
  std::unique_ptr<TIEMask, TIEMaskDeleter> fAdjustmentsMask; // created on first use
  // What the pixel values mean: stays through every re-layout; Swap exchanges it with the image.
  std::unique_ptr<TIEICC, TIEICCDeleter> fColorProfile;       // created on first use
  std::unique_ptr<TIEICC, TIEICCDeleter> fRenderColorProfile; // created on first use
  // Created on first use with this bitmap as its owner; declared last so it goes first.
  std::unique_ptr<TIEImageEffectsList, TIEEffectsChainDeleter> fEffectsChain;
};

// Copies the attributes that travel with an image besides its pixels: palette, dithering, the
// display adjustments, the colour map and (AssignParams, both ParamsEnabled) the parameters.
void CopyBitmapAttributes(TIEBitmap* Dest, TIEBitmap* Source, bool AssignParams);
// Dest's colour profile becomes a copy of Source's (emptied when Source has none).
void IEAssignColorProfile(TIEBitmap* Dest, TIEBitmap* Source);

// Narrows a bitmap's Access to [iedRead] for the scope (rows are only read, so a file-stored
// image is not written back) and restores the old Access however the scope ends.
class TIEReadAccess {
public:
  explicit TIEReadAccess(TIEBitmap* Bitmap) : fBitmap(Bitmap), fSaved(Bitmap->Access()) {
    Bitmap->SetAccess(TIEDataAccess{iedRead});
  }
  ~TIEReadAccess() { fBitmap->SetAccess(fSaved); }
  TIEReadAccess(const TIEReadAccess&) = delete;
  TIEReadAccess& operator=(const TIEReadAccess&) = delete;

private:
  TIEBitmap* fBitmap;
  TIEDataAccess fSaved;
};

// Draws a packed DIB on a canvas, and prints a rectangle of Bitmap through one (rendering).
void _DIBDrawTo(TCanvas* Canvas, const TIEPackedDIB& DIB, int32_t orgx, int32_t orgy, int32_t orgdx,
                int32_t orgdy, int32_t destx, int32_t desty, int32_t destdx, int32_t destdy);
void PrintPict(TCanvas* Canvas, int32_t x, int32_t y, TIEBitmap* Bitmap, int32_t sx, int32_t sy,
               int32_t width, int32_t height);
