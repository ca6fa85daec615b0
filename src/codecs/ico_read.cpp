// Icon and cursor reading: the directory, bitmap-coded images with their AND mask, PNG-coded
// icon images, the content tests and the image counts. Every size and offset of the directory
// and of the image header is checked against the stream before it is used.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/bmp.h"
#include "codecs/ico.h"
#include "codecs/ico_format.h"
#include "codecs/png.h"
#include "core/checked_math.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

// Decodes one image of a Windows icon or cursor into a bitmap plus an 8-bit mask, and tests or
// counts such files without decoding them. The public readers all end in ReadIcon, which builds a
// TICOReader for a single Run. Run goes through directory, image header, palette, allocation and a
// decoder chosen by bit depth, and each step relies on the stream position and the fields its
// predecessor left. Failures go through the progress record and stop the run. The content tests
// share checkDirectory and need no reader object; the colour-count helper here supplies a depth
// where a directory entry names none.
int32_t IEICOBitCountOfColors(uint32_t Colors) {
  if (Colors == 0) return 0;
  int32_t top = 31;
  // Ends because the zero case has returned above, so some bit is set.
  while (((Colors >> top) & 1u) == 0)
    --top;
  // A power of two gives the index of its bit, other counts round up: 16 has bit 4 alone and gives
  // 4, while 17 has the same top bit plus bit 0 and gives 5.
  return (Colors & (Colors - 1)) == 0 ? top : top + 1;
}

namespace {

// Rows of a large icon below which nothing may be visible for the large-icon check to fire.
constexpr int32_t kLargeIconVisibleRows = 66;

// Single-use reader: the fields start at their defaults and Run fills them in order, so a second
// image needs a new object. It keeps references to the caller's progress record and mask pointer,
// which must outlive it.
class TICOReader {
public:
  TICOReader(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool ParamsOnly, TProgressRec& Progress,
             std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha, int32_t LargeIconCheck, bool Cursor)
      : S(Stream), B(Bitmap), P(IOParams), fParamsOnly(ParamsOnly), fProgress(Progress), fAlphaMask(AlphaMask),
        fIgnoreAlpha(IgnoreAlpha), fLargeIconCheck(LargeIconCheck), fCursor(Cursor),
        fAbort(Progress.Aborting ? Progress.Aborting : &fLocalAbort) {}

  // Reads the image that the parameters select, from the stream's current position; the results
  // land in the bitmap, the parameters and the mask pointer given to the constructor.
  void Run();

private:
  // Sets the abort flag as well as the reason, so a later ReportRow returns false. A decoder that
  // wants to finish its rows must therefore call this after its loop.
  void Fail(const std::string& Why) {
    *fAbort = true;
    IEFail(fProgress, (fCursor ? "Cursor: " : "ICO: ") + Why);
  }
  bool ReadDirectory();
  void ReportSizes(const std::vector<TIEICOEntry>& Entries);
  bool ReadInfoHeader();
  bool ChooseDimensions();
  // Bytes left for the colour rows and the AND mask of the entry after its header and palette.
  int64_t PixelDataBytes() const;
  // Whether Height rows of colour and mask at Width fit in Available bytes.
  bool RowsFit(int64_t Width, int64_t Height, int64_t Available) const;
  void ReadPalette();
  bool AllocateBitmap();
  bool ReportRow(int32_t k);
  // Colour data that ended early: the rows from data row k on become zero.
  void ZeroRowsFrom(int32_t k) {
    for (; k < fH; ++k)
      std::memset(B->GetScanLine(DestRow(k)), 0, size_t(B->RowLen()));
  }
  // Colour rows are stored bottom-up: with 16 rows, data row 0 is bitmap row 15 and data row 15 is
  // bitmap row 0.
  int32_t DestRow(int32_t k) const { return fH - 1 - k; }
  // Reads Count bytes; false when the stream had fewer (the rest is zero).
  bool ReadAll(uint8_t* Buffer, int64_t Count) { return IEBMPReadZeroFilled(S, Buffer, Count) == Count; }
  bool ReadMask(std::vector<uint8_t>& Mask);
  // Row is a bitmap row, so the bottom-up flip happens here, and a set bit means transparent. With
  // 16 rows of 4 mask bytes, row 0 and x = 10 read byte 15 * 4 + 1 = 61, shifted right by 5.
  bool MaskBit(const std::vector<uint8_t>& Mask, int32_t Row, int32_t x) const {
    return (Mask[size_t(int64_t(fH - 1 - Row) * fMaskLen + (x >> 3))] >> (7 - (x & 7))) & 1;
  }
  bool ReadStoredRows();
  void Decode1();
  void DecodeIndexed();
  void Decode24();
  void Decode32();
  void ApplyMaskAsAlpha(const std::vector<uint8_t>& Mask);
  void LargeIcon();

  TStream* S;
  TIEBitmap* B;
  TIOParams* P;
  bool fParamsOnly;
  TProgressRec& fProgress;
  // A reference to the caller's pointer: a mask created or reset here is created or reset for the
  // caller.
  std::unique_ptr<TIEMask>& fAlphaMask;
  bool fIgnoreAlpha;
  int32_t fLargeIconCheck;
  bool fCursor;
  bool fLocalAbort = false;
  // Points at fLocalAbort when the progress record has no flag, so it can be dereferenced without
  // a test. Copying the object would leave the copy pointing into the original.
  bool* fAbort;

  // Stream positions are absolute, while the directory's offsets count from fStart; an icon may
  // therefore begin in the middle of a stream.
  int64_t fStart = 0, fTotal = 0;
  int32_t fCount = 1;
  TIEICOEntry fEntry;
  // False for resource data, where fEntry holds at most a size taken from the image header and its
  // other fields stay 0.
  bool fHasEntry = false;
  bool fAnyWidthByte = false;
  int64_t fHeaderPos = 0;
  uint32_t fInfoSize = 0;
  int64_t fInfoW = 0, fInfoH = 0;
  int32_t fBits = 0;
  int32_t fXppm = 0, fYppm = 0;
  // Palette entries stored in the stream; stays 0 above 8 bits, where no palette is read.
  int64_t fColors = 0;
  int32_t fW = 0, fH = 0;
  int64_t fRowLen = 0, fMaskLen = 0;
  std::vector<TRGB> fPalette;
  TRGB fBackground{255, 255, 255};
  // Starts at -1, a value that no row's percentage takes.
  int32_t fLastPer = -1;
  // Kept apart from the mask because the large-icon check needs it even when the alpha is ignored.
  std::vector<uint8_t> fRowVisible; // per bitmap row: some pixel has non-zero alpha
};

void TICOReader::Run() {
  if (!S || !P) return Fail("no stream or parameters");
  fStart = S->Position();
  fTotal = S->Size();
  fBackground = fCursor ? P->CUR_Background() : P->ICO_Background();
  if (!P->IsResource()) {
    uint8_t h[IEICO_HEADER_SIZE];
    if (!ReadAll(h, sizeof h)) return Fail("the file ends inside its header");
    // Icons only: a cursor stream goes on to the directory whatever its first bytes are. The six
    // bytes already read belong to the bitmap file, hence the seek back to fStart.
    if (!fCursor && IEGetLE16(h) == IEBMP_MAGIC) {
      S->Seek(fStart, soBeginning);
      ReadBMPStream(S, B, P,
                    {.BlockSize = fTotal - fStart,
                     .ParamsOnly = fParamsOnly,
                     .Progress = &fProgress,
                     .AlphaMask = &fAlphaMask,
                     .IgnoreAlpha = fIgnoreAlpha});
      return;
    }
    fCount = TIEICOHeader::From(h).Count;
    if (!ReadDirectory()) return Fail("the directory is damaged");
  } else if (fCursor) {
    // A cursor resource has no directory to hold the hot spot; it stands in four bytes ahead of
    // the image header, so it must be read before fHeaderPos is taken.
    uint8_t hs[4];
    if (!ReadAll(hs, sizeof hs)) return Fail("the resource ends inside its hot spot");
    P->SetCUR_XHotSpot(IEGetLE16(hs));
    P->SetCUR_YHotSpot(IEGetLE16(hs + 2));
  }
  fHeaderPos = S->Position();
  uint8_t info[IEBMP_INFOHEADER_SIZE];
  if (!ReadAll(info, sizeof info)) return Fail("the file ends inside the image header");
  if (std::memcmp(info, IEICO_PNG_SIGNATURE, sizeof IEICO_PNG_SIGNATURE) == 0) {
    if (fCursor) return Fail("a PNG image in a cursor is not read"); // cursors hold bitmaps only
    S->Seek(fHeaderPos, soBeginning);
    // Without a bitmap there is nothing to decode into: parameters only.
    ReadPNGStream(S, B, P, fProgress, fParamsOnly || !B);
    // Set after the PNG reader has run, so that the icon's count and format have the last word in
    // the parameters.
    P->SetImageCount(fCount);
    P->SetICO_Format(ieifPNG);
    return;
  }
  fInfoSize = IEGetLE32(info);
  // The casts to signed 32 bits let a negative size reach the sign test in ReadInfoHeader instead
  // of turning into a value in the billions.
  fInfoW = int32_t(IEGetLE32(info + 4));
  fInfoH = int32_t(IEGetLE32(info + 8));
  fBits = IEGetLE16(info + 14);
  fXppm = int32_t(IEGetLE32(info + 24));
  fYppm = int32_t(IEGetLE32(info + 28));
  if (!ReadInfoHeader()) return Fail("the image header is damaged");
  // Must come between ReadInfoHeader, which leaves the stream at the palette, and AllocateBitmap,
  // which takes the position after the palette as the start of the pixel data.
  ReadPalette();
  P->SetWidth(fW);
  P->SetHeight(fH);
  P->SetOriginalWidth(fW);
  P->SetOriginalHeight(fH);
  if (fParamsOnly) return;
  if (!B) return Fail("no bitmap to read into");
  if (!AllocateBitmap()) return;
  switch (fBits) {
  case 1:
    Decode1();
    break;
  case 4:
  case 8:
    DecodeIndexed();
    break;
  case 24:
    Decode24();
    break;
  default:
    Decode32();
    break;
  }
  // A mask that is all opaque says nothing (cursors hand theirs back as it is).
  if (!fIgnoreAlpha && fAlphaMask && !fCursor) {
    bool full = true;
    for (int32_t y = 0; y < fH && full; ++y) {
      const auto* a = static_cast<const uint8_t*>(fAlphaMask->GetScanLine(y));
      full = std::all_of(a, a + fW, [](uint8_t v) { return v == 255; });
    }
    if (full) fAlphaMask.reset();
  }
  // Decode32 sizes fRowVisible before its first exit, so this check can index the rows even after
  // a cancelled or short read.
  if (!fCursor && fBits == 32) LargeIcon();
}

// Reads the entries up to the wanted one or up to the reporting limit, whichever is further, and
// leaves the stream at the image. Fills fEntry and, for cursors, the hot spot.
bool TICOReader::ReadDirectory() {
  const int32_t index = fCursor ? P->CUR_ImageIndex() : P->ICO_ImageIndex();
  if (index < 0 || index >= fCount) {
    Fail("there is no image " + std::to_string(index) + " (the file holds " + std::to_string(fCount) + ")");
    return false;
  }
  const int32_t reported = std::min(fCount, IEICO_MAX_REPORTED);
  // With 40 images and index 35, 32 entries are reported but 36 are read. The index test above
  // keeps this from exceeding fCount.
  const int32_t needed = std::max(index + 1, reported);
  if (fStart + IEICO_HEADER_SIZE + int64_t(needed) * IEICO_ENTRY_SIZE > fTotal) {
    Fail("the file ends inside the directory");
    return false;
  }
  P->SetImageCount(fCount);
  std::vector<uint8_t> raw(size_t(needed) * IEICO_ENTRY_SIZE);
  if (!ReadAll(raw.data(), int64_t(raw.size()))) return false;
  std::vector<TIEICOEntry> entries(static_cast<size_t>(needed));
  for (int32_t i = 0; i < needed; ++i)
    entries[size_t(i)] = TIEICOEntry::From(raw.data() + size_t(i) * IEICO_ENTRY_SIZE);
  for (int32_t i = 0; i < reported; ++i)
    fAnyWidthByte = fAnyWidthByte || entries[size_t(i)].Width != 0;
  if (!fCursor) ReportSizes(entries);
  fEntry = entries[size_t(index)];
  fHasEntry = true;
  if (fCursor) {
    P->SetCUR_XHotSpot(fEntry.Planes);
    P->SetCUR_YHotSpot(fEntry.BitCount);
  }
  // The image needs at least its header inside the stream.
  const int64_t at = fStart + int64_t(fEntry.ImageOffset);
  // An image that ends with its header is refused too: offset 22 in a 62-byte stream gives 22 + 40
  // = 62, which is not below the total.
  if (at + IEBMP_INFOHEADER_SIZE >= fTotal) {
    Fail("image " + std::to_string(index) + " lies beyond the end of the file");
    return false;
  }
  S->Seek(at, soBeginning);
  return true;
}

// Entries holds at least the reported number, as ReadDirectory reads that many. An entry with
// width byte 0, bit count 0 and 16 colours is reported as 256 wide at 4 bits; with 0 colours as
// well, the depth becomes 24.
void TICOReader::ReportSizes(const std::vector<TIEICOEntry>& Entries) {
  TIOICOSizes sizes{};
  TIOICOBitCount bits{};
  for (int32_t i = 0; i < std::min(fCount, IEICO_MAX_REPORTED); ++i) {
    const TIEICOEntry& e = Entries[size_t(i)];
    sizes[size_t(i)] = TSize{e.Width ? e.Width : 256, e.Height ? e.Height : 256};
    int32_t b = e.BitCount;
    if (b == 0) b = IEICOBitCountOfColors(e.ColorCount);
    bits[size_t(i)] = b != 0 ? b : 24;
  }
  P->SetICO_Sizes(sizes);
  P->SetICO_BitCount(bits);
}

// Settles resolution, depth, palette length, size and row lengths, in that order: ChooseDimensions
// needs the depth and the palette length to work out how many bytes are left for rows.
bool TICOReader::ReadInfoHeader() {
  // Only bitmap info headers (40 bytes and the larger versions) describe icon images.
  if (fInfoSize < uint32_t(IEBMP_INFOHEADER_SIZE) || int64_t(fInfoSize) > fTotal - fHeaderPos) {
    Fail("image header size " + std::to_string(fInfoSize) + " is not read");
    return false;
  }
  if (fInfoW < 0 || fInfoH < 0) {
    Fail("invalid size " + std::to_string(fInfoW) + " x " + std::to_string(fInfoH));
    return false;
  }
  if (!fCursor) P->SetICO_Format(ieifICO);
  if (!fHasEntry) {
    // Resource data: the header's own size stands in for the directory entry.
    fEntry.Width = uint8_t(fInfoW);
    fEntry.Height = uint8_t(fInfoH / 2);
    // Keeps LargeIcon from acting on resource data, which has no directory bytes to judge by.
    fAnyWidthByte = true;
    if (!fCursor) {
      TIOICOSizes sizes = P->ICO_Sizes();
      sizes[0] = TSize{int32_t(fInfoW), int32_t(fInfoH / 2)};
      P->SetICO_Sizes(sizes);
    }
  }
  TIEGlobalSettings* g = GetGlobalSettings();
  if (fXppm <= 0 && fYppm <= 0) {
    P->SetDefaultDpi();
  } else {
    P->SetDpiX(fXppm > 0 ? IEPixelsPerMetreToDpi(fXppm) : g->DefaultDpiX());
    P->SetDpiY(fYppm > 0 ? IEPixelsPerMetreToDpi(fYppm) : g->DefaultDpiY());
  }
  // A cursor's entry holds the hot spot in this field, so a cursor goes straight to the colour
  // count on the next line.
  if (fBits == 0 && !fCursor && fHasEntry) fBits = fEntry.BitCount;
  if (fBits == 0 && fHasEntry) fBits = IEICOBitCountOfColors(fEntry.ColorCount);
  if (fBits == 0) {
    Fail("the image names no bit count");
    return false;
  }
  if (fBits <= 8) {
    fColors = int64_t(1) << fBits;
    // A cursor's colour count can shorten the palette, which also moves the start of the pixels:
    // 16 colours at 8 bits mean 64 palette bytes instead of 1024. The byte cannot hold 256, so 255
    // is read as 256.
    if (fCursor && fHasEntry && fEntry.ColorCount != 0) fColors = fEntry.ColorCount == 255 ? 256 : fEntry.ColorCount;
  }
  P->SetBitsPerSample(fBits <= 8 ? fBits : 8);
  P->SetSamplesPerPixel(fCursor || fBits <= 8 ? 1 : (fBits == 32 ? 4 : 3));
  if (!ChooseDimensions()) return false;
  fRowLen = IEBMPRowLength(fW, fBits);
  fMaskLen = IEBMPRowLength(fW, 1);
  // The palette and the pixels follow the whole header, whatever its version.
  S->Seek(fHeaderPos + fInfoSize, soBeginning);
  return true;
}

// Picks the size from directory and header. An icon of 32 x 32 with header 32 x 64 takes the
// directory's size; a 256-wide one has width byte 0 and takes the header's width and half its
// height. A cursor with an entry follows the directory, where 0 means 256.
bool TICOReader::ChooseDimensions() {
  int64_t w = fInfoW, h = fInfoH / 2;
  if (fCursor) {
    if (fHasEntry) {
      w = fEntry.Width ? fEntry.Width : 256;
      h = fEntry.Height ? fEntry.Height : 256;
    }
  } else if (fEntry.Width != 0 && fEntry.Height != 0 && (fInfoH <= 255 || fInfoH == fEntry.Height) &&
             (fInfoW == fEntry.Width || fInfoW == 0)) {
    w = fEntry.Width;
    h = fEntry.Height;
  }
  // Some writers repeat the header's doubled height in the directory (16 x 32 for a 16 x 16
  // icon with its mask): that many rows are not there, half the header's height is.
  const int64_t half = fInfoH / 2;
  if (fHasEntry && h != half && half >= 1) {
    const int64_t avail = PixelDataBytes();
    // For a 16 x 32 entry at 32 bits a row takes 64 + 4 = 68 bytes. With 1088 bytes available, 32
    // rows need 2176 and do not fit, but 16 rows need exactly 1088, so the height becomes 16.
    if (!RowsFit(w, h, avail) && RowsFit(w, half, avail)) h = half;
  }
  if (w > INT32_MAX || h > INT32_MAX) {
    Fail("invalid size " + std::to_string(w) + " x " + std::to_string(h));
    return false;
  }
  fW = int32_t(w);
  fH = int32_t(h);
  return true;
}

// The entry's size includes header and palette, so both are taken off: an 8-bit entry of 1384
// bytes less 40 and 1024 leaves 320, which is 16 rows of 16 + 4 bytes. Never negative.
int64_t TICOReader::PixelDataBytes() const {
  const int64_t palette = fBits <= 8 ? fColors * 4 : 0;
  const int64_t start = fHeaderPos + fInfoSize + palette;
  int64_t avail = fTotal - start;
  // The entry's own size bounds it too: the next image may follow in the stream.
  if (fHasEntry && fEntry.BytesInRes > 0)
    avail = std::min<int64_t>(avail, int64_t(fEntry.BytesInRes) - (start - fHeaderPos));
  return std::max<int64_t>(avail, 0);
}

// A product that overflows counts as not fitting.
bool TICOReader::RowsFit(int64_t Width, int64_t Height, int64_t Available) const {
  int64_t need = 0;
  return IETryMul(IEBMPRowLength(Width, fBits) + IEBMPRowLength(Width, 1), Height, need) && need <= Available;
}

void TICOReader::ReadPalette() {
  P->FreeColorMap();
  if (fBits > 8 || fColors <= 0 || fColors > 256) return;
  std::vector<uint8_t> raw(static_cast<size_t>(fColors * 4));
  IEBMPReadZeroFilled(S, raw.data(), int64_t(raw.size()));
  fPalette.resize(size_t(fColors));
  for (size_t i = 0; i < fPalette.size(); ++i)
    fPalette[i] = TRGB{raw[4 * i], raw[4 * i + 1], raw[4 * i + 2]};
  P->InitColorMap(int32_t(fColors), fPalette.data());
}

// Chooses the pixel format, checks the size against the data left, then prepares bitmap, mask and
// progress step. It reports its own failures, so Run just returns. Cursors ignore
// NativePixelFormat and get ie24RGB at 4 and 8 bits.
bool TICOReader::AllocateBitmap() {
  const bool native = !fCursor && P->NativePixelFormat();
  TIEPixelFormat pf = ieNull;
  switch (fBits) {
  case 1:
    pf = ie1g;
    break;
  case 4:
  case 8:
    pf = native ? ie8p : ie24RGB;
    break;
  case 24:
  case 32:
    pf = ie24RGB;
    break;
  default:
    if (native) IERaise(IEERR_UNSUPPORTED_PIXEL_FORMAT, 0);
    // A depth with no decoder must not pass for a loaded image.
    Fail("cannot read " + std::to_string(fBits) + " bits per pixel");
    return false;
  }
  const int64_t left = fTotal - S->Position();
  if (fW < 1 || fH < 1 || !IEBMPSizeAllowed(fW, fH, fRowLen + fMaskLen, left, false)) {
    Fail(std::to_string(fW) + " x " + std::to_string(fH) +
         " pixels are empty, exceed the pixel limit or what the file could hold");
    return false;
  }
  if (!B->Allocate(fW, fH, pf) || B->IsEmpty()) {
    Fail("no memory for " + std::to_string(fW) + " x " + std::to_string(fH) + " pixels");
    return false;
  }
  if (pf == ie8p) {
    for (int32_t i = 0; i < 256; ++i)
      B->SetPalette(i, size_t(i) < fPalette.size() ? fPalette[size_t(i)] : TRGB{0, 0, 0});
    B->SetPaletteUsed(int32_t(std::min<int64_t>(fColors, 256)));
  }
  if (!fIgnoreAlpha) {
    if (!fAlphaMask) fAlphaMask = std::make_unique<TIEMask>();
    fAlphaMask->AllocateBits(fW, fH, 8);
    // The decoders rely on this opaque start: DecodeIndexed writes only the transparent pixels,
    // and Decode24 writes nothing when the mask is absent.
    fAlphaMask->Fill(255);
    fAlphaMask->SetFull(false);
  }
  fProgress.per1 = 100.0 / fH;
  return true;
}

// False when the progress event cancels, and also once the abort flag is set by anything else.
bool TICOReader::ReportRow(int32_t k) {
  return IEDoProgressIfChanged(fProgress, int32_t(IETrunc(k * fProgress.per1)), fLastPer) && !*fAbort;
}

bool TICOReader::ReadMask(std::vector<uint8_t>& Mask) {
  Mask.assign(size_t(fMaskLen * fH), 0);
  // A missing or short mask leaves the pixels opaque (its bits read 0).
  return IEBMPReadZeroFilled(S, Mask.data(), int64_t(Mask.size())) == int64_t(Mask.size());
}

// Rebuilds fRowVisible from the mask, replacing what the decoder had noted. With the alpha
// ignored, the row flags are all it writes.
void TICOReader::ApplyMaskAsAlpha(const std::vector<uint8_t>& Mask) {
  fRowVisible.assign(size_t(fH), 0);
  for (int32_t y = 0; y < fH; ++y) {
    uint8_t* a = fIgnoreAlpha ? nullptr : static_cast<uint8_t*>(fAlphaMask->GetScanLine(y));
    for (int32_t x = 0; x < fW; ++x) {
      const bool clear = MaskBit(Mask, y, x);
      if (a) a[x] = clear ? 0 : 255;
      if (!clear) fRowVisible[size_t(y)] = 1;
    }
  }
}

// Reads the colour rows as stored (bottom-up) straight into the bitmap. A short read zeroes the
// rows not reached and fails; false then, or when the progress event cancels.
bool TICOReader::ReadStoredRows() {
  // Stored rows are padded to four bytes and can be longer than the bitmap's own rows; reading
  // those directly would write past the row's end, so they go through the buffer and are cut to
  // RowLen.
  const bool inPlace = B->RowLen() >= fRowLen;
  std::vector<uint8_t> buf(static_cast<size_t>(fRowLen));
  for (int32_t k = 0; k < fH; ++k) {
    if (!ReportRow(k)) return false;
    uint8_t* row = static_cast<uint8_t*>(B->GetScanLine(DestRow(k)));
    const bool ok = ReadAll(inPlace ? row : buf.data(), fRowLen);
    if (!inPlace) std::memcpy(row, buf.data(), size_t(B->RowLen()));
    if (!ok) {
      // Row k needs no clearing: it holds the bytes that did arrive, and the read zeroed the rest.
      ZeroRowsFrom(k + 1);
      Fail("the file ends inside the pixel data");
      return false;
    }
  }
  return true;
}

void TICOReader::Decode1() {
  if (!ReadStoredRows()) return;
  std::vector<uint8_t> mask;
  ReadMask(mask);
  ApplyMaskAsAlpha(mask);
  // Transparent pixels show the background, inverting ones its opposite.
  const bool white = fBackground == TRGB{255, 255, 255};
  // With any other background the stored bits stay as they are, since one bit cannot show that
  // colour. On white, a masked 0 becomes 1 and a masked 1 becomes 0.
  if (!white) return;
  for (int32_t y = 0; y < fH; ++y) {
    auto* row = static_cast<uint8_t*>(B->GetScanLine(y));
    for (int32_t x = 0; x < fW; ++x)
      if (MaskBit(mask, y, x)) row[x >> 3] ^= uint8_t(0x80 >> (x & 7));
  }
}

// Reads all the colour rows before the mask, because the mask follows them in the stream and each
// pixel needs both.
void TICOReader::DecodeIndexed() {
  std::vector<uint8_t> colour(static_cast<size_t>(fRowLen * fH));
  const bool complete = ReadAll(colour.data(), int64_t(colour.size()));
  std::vector<uint8_t> mask;
  ReadMask(mask);
  std::array<TRGB, 256> lookup{};
  for (size_t i = 0; i < fPalette.size() && i < lookup.size(); ++i)
    lookup[i] = fPalette[i];
  const bool palette = B->PixelFormat() == ie8p;
  fRowVisible.assign(size_t(fH), 0);
  for (int32_t y = 0; y < fH; ++y) {
    if (!ReportRow(y)) return;
    const uint8_t* src = colour.data() + int64_t(fH - 1 - y) * fRowLen;
    void* dst = B->GetScanLine(y);
    uint8_t* a = fIgnoreAlpha ? nullptr : static_cast<uint8_t*>(fAlphaMask->GetScanLine(y));
    for (int32_t x = 0; x < fW; ++x) {
      // At 4 bits the even pixel is the high half of the byte: x = 4 and x = 5 both read byte 2,
      // the first its upper and the second its lower four bits.
      const uint8_t idx = fBits == 8 ? src[x] : ((x & 1) ? uint8_t(src[x >> 1] & 15) : uint8_t(src[x >> 1] >> 4));
      const bool clear = MaskBit(mask, y, x);
      if (a && clear) a[x] = 0;
      if (!clear) fRowVisible[size_t(y)] = 1;
      if (palette)
        static_cast<uint8_t*>(dst)[x] = idx;
      else
        static_cast<TRGB*>(dst)[x] = clear ? fBackground : lookup[idx];
    }
  }
  // Reported after the loop, since an abort flag set earlier would make ReportRow stop at the
  // first row and lose the part that was read.
  if (!complete) Fail("the file ends inside the pixel data");
}

void TICOReader::Decode24() {
  if (!ReadStoredRows()) return;
  fRowVisible.assign(size_t(fH), 1);
  // Unlike the lower depths, this takes the mask only if all of it is present; otherwise the alpha
  // stays at 255. A 16 x 16 image needs 4 * 16 = 64 bytes.
  if (fTotal - S->Position() >= fMaskLen * fH) {
    std::vector<uint8_t> mask;
    ReadMask(mask);
    ApplyMaskAsAlpha(mask);
  }
}

// Takes the fourth byte of each pixel as alpha. One non-zero alpha byte anywhere settles that the
// alpha is real, and the AND mask is then left unread.
void TICOReader::Decode32() {
  std::vector<uint8_t> buf(static_cast<size_t>(fRowLen));
  bool allZero = true;
  fRowVisible.assign(size_t(fH), 0);
  for (int32_t k = 0; k < fH; ++k) {
    if (!ReportRow(k)) return;
    const int32_t y = DestRow(k);
    const bool ok = ReadAll(buf.data(), fRowLen);
    auto* d = static_cast<TRGB*>(B->GetScanLine(y));
    uint8_t* a = fIgnoreAlpha ? nullptr : static_cast<uint8_t*>(fAlphaMask->GetScanLine(y));
    for (int32_t x = 0; x < fW; ++x) {
      const uint8_t* s = buf.data() + 4 * x;
      d[x] = TRGB{s[0], s[1], s[2]};
      if (a) a[x] = s[3];
      if (s[3] != 0) {
        allZero = false;
        fRowVisible[size_t(y)] = 1;
      }
    }
    if (!ok) {
      ZeroRowsFrom(k + 1);
      return Fail("the file ends inside the pixel data");
    }
  }
  // Old-style 32-bit icons leave the alpha bytes 0 and keep the transparency in the AND mask.
  if (allZero && fTotal - S->Position() >= fMaskLen * fH) {
    std::vector<uint8_t> mask;
    ReadMask(mask);
    ApplyMaskAsAlpha(mask);
  }
}

// Acts when no reported entry has a width byte, the image has 256 rows and its lowest visible row
// is above row 66: a last visible row of 65 triggers it, 66 does not. A wholly transparent image
// is left alone.
void TICOReader::LargeIcon() {
  if (fLargeIconCheck == ieLargeIconNone || fAnyWidthByte || fH != 256) return;
  int32_t lowest = -1;
  for (int32_t y = fH - 1; y >= 0 && lowest < 0; --y)
    if (fRowVisible[size_t(y)]) lowest = y;
  if (lowest < 0 || lowest >= kLargeIconVisibleRows) return;
  if (fLargeIconCheck == ieLargeIconFail) return Fail("a 256-row image that shows fewer rows is refused");
  if (!fAlphaMask) return;
  // Crop the image and its mask to the visible pixels, so that both keep one size.
  int32_t x1 = fW, y1 = fH, x2 = -1, y2 = -1;
  for (int32_t y = 0; y < fH; ++y) {
    const auto* a = static_cast<const uint8_t*>(fAlphaMask->GetScanLine(y));
    for (int32_t x = 0; x < fW; ++x)
      if (a[x] != 0) {
        x1 = std::min(x1, x), x2 = std::max(x2, x);
        y1 = std::min(y1, y), y2 = std::max(y2, y);
      }
  }
  // The mask goes into the bitmap before the crop and comes back after it, so a single crop serves
  // both.
  B->AlphaChannel()->CopyFromTIEMask(fAlphaMask.get());
  if (x2 < 0) return;
  B->Crop(x1, y1, x2, y2);
  B->AlphaChannel()->CopyToTIEMask(fAlphaMask.get());
  fAlphaMask->SetFull(false);
}

// ---- Content tests ----

// The image count of an icon (Type 1) or cursor (Type 2) directory that holds together; -1
// otherwise. Position restored.
int32_t checkDirectory(TStream* Stream, uint16_t Type) {
  if (!Stream) return -1;
  TIEStreamPositionGuard keep(Stream);
  const int64_t start = keep.Start();
  int32_t result = -1;
  const int64_t left = Stream->Size() - start;
  uint8_t h[IEICO_HEADER_SIZE];
  if (left >= 23 && IEBMPReadZeroFilled(Stream, h, sizeof h) == int64_t(sizeof h)) {
    const TIEICOHeader hd = TIEICOHeader::From(h);
    // At most 6 + 65535 * 16 = 1048566 bytes; compared with what the stream has left before the
    // buffer is allocated.
    const int64_t dirEnd = IEICO_HEADER_SIZE + int64_t(hd.Count) * IEICO_ENTRY_SIZE;
    if (hd.Reserved == 0 && hd.Type == Type && hd.Count >= 1 && dirEnd <= left) {
      std::vector<uint8_t> raw(size_t(hd.Count) * IEICO_ENTRY_SIZE);
      bool ok = IEBMPReadZeroFilled(Stream, raw.data(), int64_t(raw.size())) == int64_t(raw.size());
      for (int32_t i = 0; ok && i < hd.Count; ++i) {
        const TIEICOEntry e = TIEICOEntry::From(raw.data() + size_t(i) * IEICO_ENTRY_SIZE);
        // Each offset is measured against the end of its own entry, not of the whole directory: at
        // least 22 for the first entry and 54 for the third.
        const int64_t after = IEICO_HEADER_SIZE + int64_t(i + 1) * IEICO_ENTRY_SIZE;
        ok = e.Reserved == 0 && e.BytesInRes != 0 && int64_t(e.ImageOffset) >= after;
      }
      if (ok) result = hd.Count;
    }
  }
  return result;
}

} // namespace

namespace {

void ReadIcon(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, const TIEIconReadOptions& O,
              bool Cursor) {
  TProgressRec silent;
  std::unique_ptr<TIEMask> ownMask;
  TICOReader(Stream, Bitmap, IOParams, O.ParamsOnly, O.Progress ? *O.Progress : silent,
             O.AlphaMask ? *O.AlphaMask : ownMask, O.IgnoreAlpha, Cursor ? ieLargeIconNone : O.LargeIconCheck,
             Cursor)
      .Run();
}

} // namespace

void ReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEIconReadOptions& Options) {
  ReadIcon(Stream, Bitmap, IOParams, Options, false);
}

void ReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEIconReadOptions& Options) {
  ReadIcon(Stream, Bitmap, IOParams, Options, true);
}

void ReadICOStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool ParamsOnly, TProgressRec& Progress,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha, int32_t LargeIconCheck) {
  ReadICOStream(Stream, Bitmap, IOParams,
                {.ParamsOnly = ParamsOnly,
                 .Progress = &Progress,
                 .AlphaMask = &AlphaMask,
                 .IgnoreAlpha = IgnoreAlpha,
                 .LargeIconCheck = LargeIconCheck});
}

void ReadCURStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, bool IgnoreAlpha,
                   std::unique_ptr<TIEMask>& AlphaMask, TProgressRec& Progress, bool ParamsOnly) {
  ReadCURStream(
      Stream, Bitmap, IOParams,
      {.ParamsOnly = ParamsOnly, .Progress = &Progress, .AlphaMask = &AlphaMask, .IgnoreAlpha = IgnoreAlpha});
}

bool TryICOStream(TStream* Stream) {
  // The result is either -1 or a count of at least 1, so the comparison with 0 separates the two.
  return checkDirectory(Stream, IEICO_TYPE_ICON) >= 0;
}

bool TryCURStream(TStream* Stream) {
  return GetCURImageCount(Stream) >= 0;
}

// Looks at neither type nor entries, so a cursor file yields its count as well; TryICOStream is
// the test for content. The position is put back by hand.
int32_t GetICOImageCount(TStream* Stream) {
  if (!Stream) return 0;
  const int64_t start = Stream->Position();
  uint8_t h[IEICO_HEADER_SIZE];
  IEBMPReadZeroFilled(Stream, h, sizeof h);
  Stream->Seek(start, soBeginning);
  return TIEICOHeader::From(h).Count;
}

int32_t GetCURImageCount(TStream* Stream) {
  return checkDirectory(Stream, IEICO_TYPE_CURSOR);
}
