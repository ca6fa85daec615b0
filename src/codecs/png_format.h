#pragma once
// The engines behind the PNG reader and writer, and what they share. Private to the PNG codec.
//
// An engine is a thin object over one coding library: the reader and writer speak to it in
// operations (create, read the header, ask for a transform, read rows, ...) and never touch the
// library themselves. The native engines drive the linked libpng. libpng reports errors by
// jumping out of its own frames (setjmp/longjmp), so every library call of a native engine runs
// under a jump buffer of its own and comes back as a C++ exception (EIEPngJump) on our side of
// the call; the callbacks never throw and hold no objects with destructors when they jump.
#include <cstdint>
#include <memory>
#include <string>

#include "core/defs.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/object.h"

class TStream;

// The PNG signature and the colour types of IHDR.
inline constexpr uint8_t IEPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
enum : int32_t {
  IEPNG_COLOR_GRAY = 0,
  IEPNG_COLOR_RGB = 2,
  IEPNG_COLOR_PALETTE = 3,
  IEPNG_COLOR_GRAY_ALPHA = 4,
  IEPNG_COLOR_RGB_ALPHA = 6
};
// Row filter flags of the writer.
enum : int32_t {
  IEPNG_FILTER_NONE = 8,
  IEPNG_FILTER_SUB = 16,
  IEPNG_FILTER_UP = 32,
  IEPNG_FILTER_AVG = 64,
  IEPNG_FILTER_PAETH = 128,
  IEPNG_ALL_FILTERS = 248
};
// Compression of a text entry: uncompressed tEXt, or uncompressed iTXt (UTF-8 text).
enum : int32_t { IEPNG_TEXT_NONE = -1, IEPNG_ITXT_NONE = 1 };

// The record handed to libpng as its error pointer. Plain data: the callbacks write it just
// before they jump, so it must not own anything.
struct TIEPNGErrorInfo {
  enum TSeverity : int32_t { pngesError = 0, pngesWarning = 1 };
  bool* Aborting = nullptr; // the caller's abort flag (may be null: the writer's record)
  TSeverity Severity = pngesError;
  bool StreamEnded = false; // the read callback got fewer bytes than asked for
  char Message[200] = {};   // why the library stopped
  void SetMessage(const char* Text);
};
using PIEPNGErrorInfo = TIEPNGErrorInfo*;

// A library call of a native engine ended by a libpng error (or the end of the stream).
class EIEPngJump : public EIEException {
public:
  using EIEException::EIEException;
};

// The missing-library message of the external engine.
std::string IEPngMissingLibraryMessage();

// ---- Reading ----
class TIEGenericPngR : public TObject {
public:
  ~TIEGenericPngR() override = default;
  virtual void Decomp_destroy() = 0;
  // Creates the library state with errorPtr as its error record. False when that fails.
  virtual bool Decomp_create(PIEPNGErrorInfo errorPtr) = 0;
  virtual void Decomp_setReadFunction(TStream* ioPtr) = 0;
  // Largest width and height the library accepts before it allocates anything.
  virtual void Decomp_setLimits(uint32_t maxWidth, uint32_t maxHeight) = 0;
  virtual void Decomp_readInfo() = 0;
  virtual uint32_t Decomp_getIHDR(uint32_t& width, uint32_t& height, int32_t& bitDepth, int32_t& colorType,
                                  int32_t& interlaceType, int32_t& compressionType, int32_t& filterType) = 0;
  // Number of text entries; the text cursor goes to the first.
  virtual uint32_t Decomp_getText() = 0;
  // The bKGD colour scaled from the image's bit depth to 8 bits; defaultValue without bKGD.
  virtual TRGB Decomp_getBackground(TRGB defaultValue) = 0;
  virtual void Decomp_setExpand() = 0;
  virtual void Decomp_setStrip16() = 0;
  virtual void Decomp_setPacking() = 0;
  virtual void Decomp_setGrayToRGB() = 0;
  virtual void Decomp_setBGR() = 0;
  virtual void Decomp_setSwap() = 0;
  virtual void Decomp_setTRNStoAlpha() = 0;
  virtual int32_t Decomp_setInterlaceHandling() = 0;
  virtual void Decomp_readUpdateInfo() = 0;
  virtual uint32_t Decomp_getXPixelsPerMeter() = 0;
  virtual uint32_t Decomp_getYPixelsPerMeter() = 0;
  // PLTE entry count; the palette cursor goes to the first entry.
  virtual uint32_t Decomp_getPalette(int32_t& numPalette) = 0;
  virtual TRGB getPalette() = 0;
  virtual void getPaletteNext() = 0;
  virtual uint8_t Decomp_getInterlaceType() = 0;
  virtual uint8_t Decomp_getChannels() = 0;
  // Bytes of one row after the transforms.
  virtual uint64_t Decomp_getRowBytes() = 0;
  virtual void Decomp_readRows(void* row, void* displayRow, uint32_t numRows) = 0;
  virtual void Decomp_readEnd() = 0;
  // The tRNS alpha table of a palette image (0 and null when there is none).
  virtual uint32_t Decomp_getTRNS(const uint8_t*& trans, int32_t& numTrans) = 0;
  // Whether the image has a tRNS chunk (a palette alpha table or a transparent grey or colour).
  virtual bool Decomp_hasTRNS() = 0;
  // The transparent level of a grey image's tRNS chunk, at the image's depth (false when none).
  virtual bool Decomp_getTRNSGray(uint16_t& gray) = 0;
  virtual int32_t sigCmp(const void* sig, uint32_t start, uint32_t numToCheck) = 0;
  // Keyword and text of the entry at the cursor, as UTF-8.
  virtual std::string getTextKey() = 0;
  virtual std::string getTextText() = 0;
  virtual void getTextNext() = 0;
};

// ---- Writing ----
class TIEGenericPngW : public TObject {
public:
  ~TIEGenericPngW() override = default;
  virtual void Comp_destroy() = 0;
  virtual bool Comp_create(PIEPNGErrorInfo errorPtr) = 0;
  // Output goes to ioPtr; a short write sets *aborting.
  virtual void Comp_setWriteFunction(TStream* ioPtr, bool* aborting) = 0;
  virtual void setPalette(const TRGB* inPalette, int32_t numPalette) = 0;
  virtual void setTRNS(const uint8_t* trans, int32_t numTrans) = 0;
  virtual void setIHDR(uint32_t width, uint32_t height, int32_t bitDepth, int32_t colorType, int32_t interlaceType,
                       int32_t compressionType, int32_t filterType) = 0;
  virtual void setPHYS(uint32_t resX, uint32_t resY, int32_t unitType) = 0;
  virtual void setFilter(int32_t method, int32_t filters) = 0;
  // bKGD as stored: the palette index, or red, green and blue, or grey, at the image's bit depth.
  virtual void setBackground(uint8_t colorIndex, uint16_t red, uint16_t green, uint16_t blue, uint16_t gray) = 0;
  virtual void setCompressionLevel(int32_t level) = 0;
  virtual void setBGR() = 0;
  virtual void Comp_writeInfo() = 0;
  virtual int32_t Comp_setInterlaceHandling() = 0;
  virtual void Comp_writeRows(uint8_t** rows, uint32_t numRows) = 0;
  virtual void Comp_writeEnd() = 0;
  virtual void Comp_setText() = 0;
  virtual void createTextList(int32_t size) = 0;
  // key and text are UTF-8; the engine stores them as the chunk kind needs.
  virtual void textListSet(int32_t index, int32_t compression, const std::string& key, const std::string& text) = 0;
  virtual void destroyTextList() = 0;
};

// The engines over the linked libpng.
std::unique_ptr<TIEGenericPngR> IECreateNativePngR();
std::unique_ptr<TIEGenericPngW> IECreateNativePngW();

// Text conversions of PNG chunks: Latin-1 bytes <-> UTF-8.
std::string IEPngLatin1ToUtf8(const std::string& S);
// Whether every character of the UTF-8 text S is in Latin-1; Out receives the Latin-1 bytes
// (characters outside become '?').
bool IEPngUtf8ToLatin1(const std::string& S, std::string& Out);
