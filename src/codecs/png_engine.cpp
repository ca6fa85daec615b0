// The native PNG engines: every operation is one libpng call, run under its own jump buffer.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "codecs/png_format.h"
#include "core/stream_io.h"
#include "platform/rtl/streams.h"

// Implements the PNG reading and writing engines on libpng, plus the Latin-1 and UTF-8 conversions
// that their text chunks need. An engine first creates its library state, then connects a TStream
// through a small IO record, and after that turns each operation into a libpng call. Calls run
// through Guarded come back as an EIEPngJump exception when libpng jumps out, with the reason
// taken from the TIEPNGErrorInfo that the callbacks fill. That record and the IO record are
// reached by plain pointers, so both must outlive the library state. Reading expects the header
// before the getters and the transforms before the rows; writing expects the header fields before
// Comp_writeInfo and the rows after it.
void TIEPNGErrorInfo::SetMessage(const char* Text) {
  // Copies at most 199 characters, since strncpy leaves no terminator when the text fills the
  // space; the next line sets the last byte for that case. A null Text gives an empty message.
  std::strncpy(Message, Text ? Text : "", sizeof(Message) - 1);
  Message[sizeof(Message) - 1] = 0;
}

std::string IEPngMissingLibraryMessage() {
  return "A required library file (zuridezo.dll, zezavidi32.dll, vizuz.dll or dedev32.dll) was not found, or is "
         "outdated (Version expected: 7.1.0.0)";
}

// ---- Text ----

std::string IEPngLatin1ToUtf8(const std::string& S) {
  std::string r;
  r.reserve(S.size());
  for (unsigned char c : S) {
    if (c < 0x80) {
      r.push_back(char(c));
    } else {
      // Splits the byte into its top two and low six bits. 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 |
      // 0x29 = 0xA9.
      r.push_back(char(0xC0 | (c >> 6)));
      r.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return r;
}

bool IEPngUtf8ToLatin1(const std::string& S, std::string& Out) {
  // Out is emptied before S is read, so the two must not be the same string.
  Out.clear();
  bool all = true;
  for (size_t i = 0; i < S.size();) {
    const unsigned char c = S[i];
    if (c < 0x80) {
      Out.push_back(char(c));
      ++i;
      continue;
    }
    // Lead bytes C2 and C3 with one continuation byte are exactly U+0080..U+00FF.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < S.size() && (static_cast<unsigned char>(S[i + 1]) & 0xC0) == 0x80) {
      // Reverses the split of IEPngLatin1ToUtf8: C3 A9 gives (3 << 6) | 0x29 = 0xE9.
      Out.push_back(char(((c & 0x03) << 6) | (static_cast<unsigned char>(S[i + 1]) & 0x3F)));
      i += 2;
      continue;
    }
    // One '?' stands for a whole character outside Latin-1: the lead byte is consumed here and the
    // loop below skips its continuation bytes, so E2 82 AC becomes a single '?'. A stray run of
    // continuation bytes also collapses to one. Conversion goes on to the end, so Out is complete
    // even when the result is false.
    all = false;
    Out.push_back('?');
    ++i;
    while (i < S.size() && (static_cast<unsigned char>(S[i]) & 0xC0) == 0x80)
      ++i;
  }
  return all;
}

namespace {

std::string TextToUtf8(const png_text& t, const char* s, size_t len) {
  const std::string raw(s ? s : "", s ? len : 0);
  // iTXt holds UTF-8 already; tEXt and zTXt are Latin-1.
  return t.compression >= PNG_ITXT_COMPRESSION_NONE ? raw : IEPngLatin1ToUtf8(raw);
}

// ---- The jump guard ----

using TPngBody = void (*)(void* Context);

// Runs Body under libpng's jump buffer; false when libpng jumped out. No object with a
// destructor lives in this frame or in Body's.
bool RunUnderJumpBuffer(png_structp Png, TPngBody Body, void* Context) {
  // The jump target dies when this function returns, which is why each guarded call arms it anew.
  // A libpng error lands here a second time with a non-zero value and Body is abandoned where it
  // stood.
  if (setjmp(png_jmpbuf(Png))) return false;
  Body(Context);
  return true;
}

// Turns a libpng jump into a C++ exception. The callable travels as a void pointer through a
// captureless lambda, because the function holding setjmp takes a plain function pointer. The
// throw happens only after that function has returned normally, so C++ unwinding never crosses
// libpng's frames. Call should not create objects with destructors, as a jump would skip them.
template <typename F> void Guarded(png_structp Png, const TIEPNGErrorInfo* Info, F&& Call) {
  using TCall = std::remove_reference_t<F>;
  if (!RunUnderJumpBuffer(Png, [](void* c) { (*static_cast<TCall*>(c))(); }, &Call))
    throw EIEPngJump(std::string("PNG: ") + (Info && Info->Message[0] ? Info->Message : "library error"));
}

// ---- Callbacks (never throw) ----

void ErrorCallback(png_structp Png, png_const_charp Msg) {
  // Even the message treated as a warning ends the current libpng call with a jump, because libpng
  // does not expect its error handler to return. The difference lies in Severity and in leaving
  // the abort flag alone, which lets the caller judge the outcome.
  auto* info = static_cast<TIEPNGErrorInfo*>(png_get_error_ptr(Png));
  if (info) {
    if (Msg && std::strcmp(Msg, "Extra compressed data") == 0) {
      info->Severity = TIEPNGErrorInfo::pngesWarning;
    } else {
      info->Severity = TIEPNGErrorInfo::pngesError;
      if (info->Aborting) *info->Aborting = true;
    }
    info->SetMessage(Msg);
  }
  png_longjmp(Png, 1);
}

// libpng reports a chunk longer than its allocation limit as a benign error, which the reader
// tolerates, and would then allocate the length the chunk claims (up to 2 GB) before finding that
// the stream holds far less. Such a chunk is corrupt: stop there.
void WarningCallback(png_structp Png, png_const_charp Msg) {
  // Searches for a substring because libpng puts the chunk name in front of such messages.
  // png_error leads to ErrorCallback and does not return; other warnings are dropped without a
  // trace in the error record.
  if (Msg && std::strstr(Msg, "chunk data is too large")) png_error(Png, Msg);
}

struct TReadIO {
  TStream* Stream = nullptr;
  TIEPNGErrorInfo* Info = nullptr;
};

// Delivers exactly Length bytes or does not return. Exceptions from the stream are caught here
// because they must not travel through libpng's C frames.
void ReadCallback(png_structp Png, png_bytep Data, size_t Length) {
  auto* io = static_cast<TReadIO*>(png_get_io_ptr(Png));
  int64_t got = -1;
  bool failed = false;
  try {
    got = io->Stream->Read(Data, int64_t(Length));
  } catch (...) {
    failed = true;
  }
  if (!failed && got == int64_t(Length)) return;
  if (io->Info) {
    // Set both for a short read and for a stream that threw; only the message tells them apart.
    // The abort flag stays untouched and ErrorCallback is bypassed by jumping directly, so the
    // caller can decide whether the end of the data matters, for instance after the last row.
    io->Info->StreamEnded = true;
    io->Info->SetMessage(failed ? "The stream could not be read" : "Unexpected end of the PNG stream");
  }
  png_longjmp(Png, 1);
}

struct TWriteIO {
  TStream* Stream = nullptr;
  bool* Aborting = nullptr;
};

// Unlike the read side, a failure here does not jump: libpng carries on as if the bytes were
// written, and the flag is the only sign. Code that writes rows has to check it between calls.
void WriteCallback(png_structp Png, png_bytep Data, size_t Length) {
  auto* io = static_cast<TWriteIO*>(png_get_io_ptr(Png));
  int64_t put = -1;
  try {
    put = io->Stream->Write(Data, int64_t(Length));
  } catch (...) {
    put = -1;
  }
  if (put != int64_t(Length) && io->Aborting) *io->Aborting = true;
}

// Does nothing, yet must be supplied: given a null flush function libpng falls back to its
// default, which treats the IO pointer as a C FILE.
void FlushCallback(png_structp) {}

// ---- Reader ----

class TIENativePngR final : public TIEGenericPngR {
public:
  ~TIENativePngR() override { Decomp_destroy(); }

  // Can be called repeatedly, and also after a half-finished Decomp_create, since the pointers are
  // cleared. Text, palette and tRNS pointers obtained from fInfo are dead afterwards.
  void Decomp_destroy() override {
    if (fPng) png_destroy_read_struct(&fPng, fInfo ? &fInfo : nullptr, nullptr);
    fPng = nullptr;
    fInfo = nullptr;
  }
  // Overwrites fPng, so an earlier state has to be destroyed first. errorPtr is kept both by
  // libpng and in fError, which Decomp_setReadFunction and Guarded use later.
  bool Decomp_create(PIEPNGErrorInfo errorPtr) override {
    fError = errorPtr;
    fPng = png_create_read_struct(PNG_LIBPNG_VER_STRING, errorPtr, ErrorCallback, WarningCallback);
    if (!fPng) return false;
    fInfo = png_create_info_struct(fPng);
    if (!fInfo) {
      Decomp_destroy();
      return false;
    }
    // libpng 1.6 reports "Extra compressed data" and similar slips as benign errors: tolerate them
    // as the library always did.
    png_set_benign_errors(fPng, 1);
    return true;
  }
  void Decomp_setReadFunction(TStream* ioPtr) override {
    fIO.Stream = ioPtr;
    fIO.Info = fError;
    png_set_read_fn(fPng, &fIO, ReadCallback);
    // A chunk the stream holds is never too large, however far above libpng's default limit.
    const int64_t left = IEStreamBytesLeft(ioPtr);
    // Only ever raises the limit: with 20,000,000 bytes left and a limit of 8,000,000 it becomes
    // 20,000,000, while a short stream keeps the existing limit. Chunks above it end in
    // WarningCallback.
    if (left > 0 && uint64_t(left) > png_get_chunk_malloc_max(fPng)) png_set_chunk_malloc_max(fPng, png_alloc_size_t(left));
  }
  void Decomp_setLimits(uint32_t maxWidth, uint32_t maxHeight) override {
    // Has to precede Decomp_readInfo, where libpng checks the header against these limits; a
    // larger image then ends that call with EIEPngJump.
    png_set_user_limits(fPng, maxWidth, maxHeight);
  }
  void Decomp_readInfo() override {
    Guarded(fPng, fError, [&] { png_read_info(fPng, fInfo); });
  }
  uint32_t Decomp_getIHDR(uint32_t& width, uint32_t& height, int32_t& bitDepth, int32_t& colorType,
                          int32_t& interlaceType, int32_t& compressionType, int32_t& filterType) override {
    // Locals of libpng's own types receive the values. They start at zero, so the outputs are zero
    // when the header is not available and the result is 0.
    png_uint_32 w = 0, h = 0;
    int bd = 0, ct = 0, it = 0, cm = 0, fm = 0;
    const png_uint_32 r = png_get_IHDR(fPng, fInfo, &w, &h, &bd, &ct, &it, &cm, &fm);
    width = w, height = h, bitDepth = bd, colorType = ct, interlaceType = it, compressionType = cm,
    filterType = fm;
    return r;
  }
  uint32_t Decomp_getText() override {
    // The entries stay owned by fInfo. With none present the count is 0, and that keeps getTextKey
    // and getTextText from touching fText.
    fTextCount = png_get_text(fPng, fInfo, &fText, nullptr);
    fTextIndex = 0;
    return uint32_t(fTextCount);
  }
  TRGB Decomp_getBackground(TRGB defaultValue) override {
    png_color_16p bk = nullptr;
    if (!png_get_bKGD(fPng, fInfo, &bk) || !bk) return defaultValue;
    // Depth and colour type come from fInfo as it is now, and png_read_update_info replaces them
    // with the transformed ones. Ask before Decomp_readUpdateInfo: a 4-bit grey of 10 scales to
    // 170, but would stay 10 once the depth reads 8.
    const int depth = png_get_bit_depth(fPng, fInfo);
    if (png_get_color_type(fPng, fInfo) == PNG_COLOR_TYPE_PALETTE) {
      // The library hands out the palette entry's own 8-bit components.
      return TRGB{uint8_t(bk->blue), uint8_t(bk->green), uint8_t(bk->red)};
    }
    return TRGB{ScaleTo8(bk->blue, depth), ScaleTo8(bk->green, depth), ScaleTo8(bk->red, depth)};
  }
  void Decomp_setExpand() override { png_set_expand(fPng); }
  void Decomp_setStrip16() override { png_set_strip_16(fPng); }
  void Decomp_setPacking() override { png_set_packing(fPng); }
  void Decomp_setGrayToRGB() override { png_set_gray_to_rgb(fPng); }
  void Decomp_setBGR() override { png_set_bgr(fPng); }
  void Decomp_setSwap() override { png_set_swap(fPng); }
  void Decomp_setTRNStoAlpha() override { png_set_tRNS_to_alpha(fPng); }
  int32_t Decomp_setInterlaceHandling() override {
    int32_t passes = 1;
    // Gives 7 for an Adam7 image and 1 otherwise; the caller must then read all rows once per
    // pass. It belongs between Decomp_readInfo and Decomp_readUpdateInfo.
    Guarded(fPng, fError, [&] { passes = png_set_interlace_handling(fPng); });
    return passes;
  }
  void Decomp_readUpdateInfo() override {
    Guarded(fPng, fError, [&] { png_read_update_info(fPng, fInfo); });
  }
  uint32_t Decomp_getXPixelsPerMeter() override { return png_get_x_pixels_per_meter(fPng, fInfo); }
  uint32_t Decomp_getYPixelsPerMeter() override { return png_get_y_pixels_per_meter(fPng, fInfo); }
  uint32_t Decomp_getPalette(int32_t& numPalette) override {
    int n = 0;
    fPalette = nullptr;
    if (!png_get_PLTE(fPng, fInfo, &fPalette, &n)) n = 0;
    fPaletteCount = n;
    fPaletteIndex = 0;
    numPalette = n;
    return uint32_t(n);
  }
  TRGB getPalette() override {
    // Reading past the end yields black, so a 1-bit image whose palette has a single entry still
    // gets a colour for index 1.
    if (!fPalette || fPaletteIndex >= fPaletteCount) return TRGB{0, 0, 0};
    const png_color& c = fPalette[fPaletteIndex];
    return TRGB{c.blue, c.green, c.red};
  }
  void getPaletteNext() override { ++fPaletteIndex; }
  uint8_t Decomp_getInterlaceType() override { return png_get_interlace_type(fPng, fInfo); }
  uint8_t Decomp_getChannels() override { return png_get_channels(fPng, fInfo); }
  uint64_t Decomp_getRowBytes() override { return png_get_rowbytes(fPng, fInfo); }
  void Decomp_readRows(void* row, void* displayRow, uint32_t numRows) override {
    auto* r = static_cast<png_bytep>(row);
    auto* d = static_cast<png_bytep>(displayRow);
    // The pointers do not advance, so after several rows the buffers hold the last one. Each
    // non-null buffer needs Decomp_getRowBytes bytes, as measured after Decomp_readUpdateInfo. For
    // interlaced images libpng fills row with just the pixels of the pass and displayRow with
    // those pixels spread over their blocks.
    Guarded(fPng, fError, [&] {
      for (uint32_t i = 0; i < numRows; ++i)
        png_read_row(fPng, r, d);
    });
  }
  void Decomp_readEnd() override {
    // Without an info struct, chunks behind the pixel data are read but not kept, so text placed
    // there does not reach the text cursor.
    Guarded(fPng, fError, [&] { png_read_end(fPng, nullptr); });
  }
  uint32_t Decomp_getTRNS(const uint8_t*& trans, int32_t& numTrans) override {
    png_bytep t = nullptr;
    int n = 0;
    trans = nullptr;
    numTrans = 0;
    // Checks the type held in fInfo, which becomes RGB once a palette expansion has been applied
    // by Decomp_readUpdateInfo; the table must be fetched before that. The returned pointer
    // belongs to fInfo.
    if (png_get_color_type(fPng, fInfo) != PNG_COLOR_TYPE_PALETTE) return 0;
    if (!png_get_tRNS(fPng, fInfo, &t, &n, nullptr) || !t) return 0;
    trans = t;
    numTrans = n;
    return uint32_t(n);
  }
  bool Decomp_hasTRNS() override { return png_get_valid(fPng, fInfo, PNG_INFO_tRNS) != 0; }
  bool Decomp_getTRNSGray(uint16_t& gray) override {
    png_color_16p c = nullptr;
    if (png_get_color_type(fPng, fInfo) != PNG_COLOR_TYPE_GRAY) return false;
    if (!png_get_tRNS(fPng, fInfo, nullptr, nullptr, &c) || !c) return false;
    gray = c->gray;
    return true;
  }
  int32_t sigCmp(const void* sig, uint32_t start, uint32_t numToCheck) override {
    return png_sig_cmp(static_cast<png_const_bytep>(sig), start, numToCheck);
  }
  std::string getTextKey() override {
    if (!fText || fTextIndex >= fTextCount) return std::string();
    const png_text& t = fText[fTextIndex];
    return IEPngLatin1ToUtf8(t.key ? t.key : "");
  }
  std::string getTextText() override {
    if (!fText || fTextIndex >= fTextCount) return std::string();
    const png_text& t = fText[fTextIndex];
    // libpng keeps the length of iTXt text in itxt_length and leaves text_length at 0, so the
    // field depends on the chunk kind. A length of 0 falls back to strlen.
    const size_t len = t.compression >= PNG_ITXT_COMPRESSION_NONE ? t.itxt_length : t.text_length;
    return TextToUtf8(t, t.text, t.text ? (len ? len : std::strlen(t.text)) : 0);
  }
  void getTextNext() override { ++fTextIndex; }

private:
  // Maps the full range of each depth onto 0 to 255: at 2 bits 2 becomes 170 and 3 becomes 255, at
  // 4 bits 15 * 17 = 255. 16-bit values keep their high byte, so 0x80FF gives 0x80.
  static uint8_t ScaleTo8(uint32_t v, int depth) {
    switch (depth) {
    case 1:
      return v ? 255 : 0;
    case 2:
      return uint8_t((v & 3) * 85);
    case 4:
      return uint8_t((v & 15) * 17);
    case 8:
      return uint8_t(v);
    default:
      return uint8_t(v >> 8);
    }
  }

  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  PIEPNGErrorInfo fError = nullptr;
  TReadIO fIO;
  png_textp fText = nullptr;
  int fTextCount = 0, fTextIndex = 0;
  png_colorp fPalette = nullptr;
  int fPaletteCount = 0, fPaletteIndex = 0;
};

// ---- Writer ----

class TIENativePngW final : public TIEGenericPngW {
public:
  ~TIENativePngW() override {
    Comp_destroy();
    destroyTextList();
  }

  void Comp_destroy() override {
    if (fPng) png_destroy_write_struct(&fPng, fInfo ? &fInfo : nullptr);
    fPng = nullptr;
    fInfo = nullptr;
  }
  bool Comp_create(PIEPNGErrorInfo errorPtr) override {
    fError = errorPtr;
    fPng = png_create_write_struct(PNG_LIBPNG_VER_STRING, errorPtr, ErrorCallback, WarningCallback);
    if (!fPng) return false;
    fInfo = png_create_info_struct(fPng);
    if (!fInfo) {
      Comp_destroy();
      return false;
    }
    return true;
  }
  void Comp_setWriteFunction(TStream* ioPtr, bool* aborting) override {
    fIO.Stream = ioPtr;
    fIO.Aborting = aborting;
    png_set_write_fn(fPng, &fIO, WriteCallback, FlushCallback);
  }
  void setPalette(const TRGB* inPalette, int32_t numPalette) override {
    // The vector lives outside the guarded call, so it is freed normally when libpng rejects the
    // palette and Guarded throws. libpng takes its own copy, and a negative count is treated as 0.
    std::vector<png_color> pal(size_t(numPalette > 0 ? numPalette : 0));
    for (size_t i = 0; i < pal.size(); ++i)
      pal[i] = png_color{inPalette[i].r, inPalette[i].g, inPalette[i].b};
    Guarded(fPng, fError, [&] { png_set_PLTE(fPng, fInfo, pal.data(), int(pal.size())); });
  }
  void setTRNS(const uint8_t* trans, int32_t numTrans) override {
    Guarded(fPng, fError, [&] { png_set_tRNS(fPng, fInfo, trans, numTrans, nullptr); });
  }
  void setIHDR(uint32_t width, uint32_t height, int32_t bitDepth, int32_t colorType, int32_t interlaceType,
               int32_t compressionType, int32_t filterType) override {
    // libpng validates the combination here; a colour type and bit depth that do not go together,
    // such as RGB at 4 bits, raise EIEPngJump.
    Guarded(fPng, fError, [&] {
      png_set_IHDR(fPng, fInfo, width, height, bitDepth, colorType, interlaceType, compressionType, filterType);
    });
  }
  void setPHYS(uint32_t resX, uint32_t resY, int32_t unitType) override {
    png_set_pHYs(fPng, fInfo, resX, resY, unitType);
  }
  void setFilter(int32_t method, int32_t filters) override {
    Guarded(fPng, fError, [&] { png_set_filter(fPng, method, filters); });
  }
  void setBackground(uint8_t colorIndex, uint16_t red, uint16_t green, uint16_t blue, uint16_t gray) override {
    // Carries every form of the colour at once; libpng writes the index, the grey or the RGB part
    // according to the image's colour type.
    png_color_16 c{};
    c.index = colorIndex;
    c.red = red;
    c.green = green;
    c.blue = blue;
    c.gray = gray;
    png_set_bKGD(fPng, fInfo, &c);
  }
  void setCompressionLevel(int32_t level) override { png_set_compression_level(fPng, level); }
  void setBGR() override { png_set_bgr(fPng); }
  void Comp_writeInfo() override {
    Guarded(fPng, fError, [&] { png_write_info(fPng, fInfo); });
  }
  int32_t Comp_setInterlaceHandling() override {
    int32_t passes = 1;
    // Must follow Comp_writeInfo, because the writer learns of interlacing when the header is
    // written. With 7 passes the complete set of rows has to be supplied 7 times.
    Guarded(fPng, fError, [&] { passes = png_set_interlace_handling(fPng); });
    return passes;
  }
  void Comp_writeRows(uint8_t** rows, uint32_t numRows) override {
    Guarded(fPng, fError, [&] { png_write_rows(fPng, rows, numRows); });
  }
  void Comp_writeEnd() override {
    // Passing fInfo lets libpng write text that was set after Comp_writeInfo; text set earlier is
    // already in front of the pixel data.
    Guarded(fPng, fError, [&] { png_write_end(fPng, fInfo); });
  }
  void Comp_setText() override {
    if (fTexts.empty()) return;
    // libpng copies the strings, so the list may be destroyed once this returns.
    Guarded(fPng, fError, [&] { png_set_text(fPng, fInfo, fTexts.data(), int(fTexts.size())); });
  }
  void createTextList(int32_t size) override {
    destroyTextList();
    const size_t n = size_t(size > 0 ? size : 0);
    // All three vectors get their final size here and do not grow while entries are filled, which
    // keeps the pointers stored by textListSet valid. Entries never set keep a null key, and
    // libpng skips those.
    fTexts.assign(n, png_text{});
    fKeys.assign(n, std::string());
    fValues.assign(n, std::string());
  }
  void textListSet(int32_t index, int32_t compression, const std::string& key, const std::string& text) override {
    if (index < 0 || size_t(index) >= fTexts.size()) return;
    std::string k;
    // PNG keywords are Latin-1 for both chunk kinds, so the key is converted even when the text
    // stays UTF-8. Characters that do not fit turn into '?' and the result is not reported.
    IEPngUtf8ToLatin1(key, k);
    fKeys[size_t(index)] = k;
    png_text& t = fTexts[size_t(index)];
    t.compression = compression;
    if (compression >= PNG_ITXT_COMPRESSION_NONE) {
      fValues[size_t(index)] = text;
      t.itxt_length = fValues[size_t(index)].size();
      t.lang = nullptr;
      t.lang_key = nullptr;
    } else {
      IEPngUtf8ToLatin1(text, fValues[size_t(index)]);
      t.text_length = fValues[size_t(index)].size();
    }
    // The pointers are taken last, after both strings have their final content, since assigning to
    // a string may move its buffer.
    t.key = fKeys[size_t(index)].data();
    t.text = fValues[size_t(index)].data();
  }
  void destroyTextList() override {
    fTexts.clear();
    fKeys.clear();
    fValues.clear();
  }

private:
  png_structp fPng = nullptr;
  png_infop fInfo = nullptr;
  PIEPNGErrorInfo fError = nullptr;
  TWriteIO fIO;
  std::vector<png_text> fTexts;
  std::vector<std::string> fKeys, fValues;
};

} // namespace

std::unique_ptr<TIEGenericPngR> IECreateNativePngR() {
  return std::make_unique<TIENativePngR>();
}

std::unique_ptr<TIEGenericPngW> IECreateNativePngW() {
  return std::make_unique<TIENativePngW>();
}
