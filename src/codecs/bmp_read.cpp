// BMP reader: Windows and OS/2 device-independent bitmaps, uncompressed at 1 to 32 bits, RLE4,
// RLE8 and bit fields. Every number of the file is checked before it sizes a buffer or a bitmap;
// a short stream keeps what was read.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "core/channel_scale.h"
#include "codecs/bmp.h"
#include "codecs/bmp_format.h"
#include "core/resolution.h"
#include "core/rounding.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "io/stream_position_guard.h"
#include "platform/rtl/streams.h"

namespace {

// Width and height are held in 64 bits so that the sign tests and the negation of a top-down
// height cannot overflow. Fields a short header lacks keep their zero defaults.
struct TBMPHeader {
  uint32_t Size = 0;
  int64_t Width = 0;
  int64_t Height = 0; // as stored: negative for top-down rows
  int32_t BitCount = 0;
  uint32_t Compression = IEBI_RGB;
  uint32_t ImageSize = 0;
  int32_t XPelsPerMeter = 0, YPelsPerMeter = 0;
  uint32_t ColorsUsed = 0;
  std::array<uint32_t, 4> Masks{}; // red, green, blue, alpha
  // Set for the 12-byte header, which has no resolution fields and whose palette entries take 3
  // bytes instead of 4.
  bool Core = false;
  TIOBMPVersion Version = ioBMP_BM;
};

// The size alone names the version. Sizes not listed, 52 for example, give ioBMP_BM and are still
// read.
TIOBMPVersion versionOfSize(uint32_t Size) {
  switch (Size) {
  case 12:
    return ioBMP_BMOS2V1;
  case 40:
    return ioBMP_BM3;
  case 56:
    return ioBMP_V3;
  case 64:
    return ioBMP_BMOS2V2;
  case 108:
    return ioBMP_V4;
  case 124:
    return ioBMP_V5;
  default:
    return ioBMP_BM;
  }
}

// Serves a single read: Run takes it through header, parameters, palette and pixels, and each
// stage relies on the fields and the stream position the one before it left. It borrows the
// stream, bitmap and parameters and frees none of them.
class TBMPReader {
public:
  TBMPReader(TStream* Stream, TIEBitmap* Bitmap, int64_t BlockSize, TIOParams* IOParams, TProgressRec& Progress,
             bool ParamsOnly, bool NoFileHeader, std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha)
      : S(Stream), B(Bitmap), fBlockSize(BlockSize), P(IOParams), fProgress(Progress), fParamsOnly(ParamsOnly),
        fNoFileHeader(NoFileHeader), fAlphaMask(AlphaMask), fIgnoreAlpha(IgnoreAlpha),
        fAbort(Progress.Aborting ? Progress.Aborting : &fLocalAbort) {}

  void Run();

private:
  // Sets the flag and reports, but does not unwind: the calling method still has to return by
  // itself. The flag is reached through fAbort, which points to fLocalAbort when the caller
  // supplied none, so no null test is needed.
  void Fail(const std::string& Why) {
    *fAbort = true;
    IEFail(fProgress, "BMP: " + Why);
  }
  bool HasBitFields() const {
    return fH0.Compression == IEBI_BITFIELDS || fH0.Compression == IEBI_ALPHABITFIELDS;
  }
  bool ReadHeader();
  void ReadPalette();
  void SetParams();
  bool Decodable() const;
  TIEPixelFormat ChooseFormat() const;
  bool Allocate(TIEPixelFormat Format);
  void PrepareLookup();
  void Decode();

  // Rows in data order k go to bitmap row H - 1 - k, or k for top-down files.
  int32_t DestRow(int32_t k) const { return fTopDown ? k : fH - 1 - k; }
  bool ReportRow(int32_t k);
  void ZeroRowsFrom(int32_t k);
  // Reads the uncompressed rows one at a time and hands each to Put (dest row, row bytes);
  // Direct reads straight into the bitmap row.
  template <typename F> void ForEachRow(bool Direct, F&& Put);
  void PutIndexRow(int32_t Row, const uint8_t* Indexes);
  void DecodeRLE();
  void Decode16();
  void Decode32();
  void StartAlpha();
  // Both flags start true and are narrowed pixel by pixel: one 255 and one 0 in the same image
  // clear both, and FinishAlpha then keeps the mask.
  void PutAlpha(uint8_t* Row, int32_t x, uint8_t Value) {
    Row[x] = Value;
    fAlphaAll255 = fAlphaAll255 && Value == 255;
    fAlphaAll0 = fAlphaAll0 && Value == 0;
  }
  void FinishAlpha();

  TStream* S;
  TIEBitmap* B;
  int64_t fBlockSize;
  TIOParams* P;
  TProgressRec& fProgress;
  bool fParamsOnly, fNoFileHeader;
  // A reference to the caller's pointer, so creating or resetting the mask here takes effect on
  // the caller's side directly.
  std::unique_ptr<TIEMask>& fAlphaMask;
  bool fIgnoreAlpha;
  bool fLocalAbort = false;
  bool* fAbort;

  // The bitmap may begin in the middle of a stream, so file offsets are counted from fStart and
  // not from 0.
  int64_t fStart = 0, fTotal = 0;
  uint32_t fFileSize = 0, fOffset = 0;
  TBMPHeader fH0;
  int32_t fW = 0, fH = 0;
  bool fTopDown = false;
  int64_t fRowLen = 0;
  int64_t fDataSize = 0;    // compressed data size, capped at what the stream has
  bool fDataCut = false;    // the stream holds less compressed data than declared
  std::vector<TRGB> fPalette;
  std::array<TRGB, 256> fLookup{}; // index -> colour; entries past the palette are black
  bool fInvert1 = false;           // 1 bit, palette white / black
  // Starts at -1 so that the first row's 0 percent already counts as a change.
  int32_t fLastPer = -1;
  bool fAlphaAll255 = true, fAlphaAll0 = true;
};

void TBMPReader::Run() {
  if (!S || !P) return Fail("no stream or parameters");
  fStart = S->Position();
  fTotal = S->Size();
  // Preset to the signature so that a stream without a file header passes the test further down.
  uint16_t type = IEBMP_MAGIC;
  if (fNoFileHeader || P->IsResource()) {
    // Without a file header the stream's whole size stands in for the file size, clamped to what
    // 32 bits can hold.
    fFileSize = uint32_t(std::clamp<int64_t>(fTotal, 0, UINT32_MAX));
  } else {
    uint8_t fh[IEBMP_FILEHEADER_SIZE];
    if (IEBMPReadZeroFilled(S, fh, sizeof fh) < int64_t(sizeof fh)) return Fail("the file ends inside its file header");
    type = IEGetLE16(fh);
    fFileSize = IEGetLE32(fh + 2);
    fOffset = IEGetLE32(fh + 10);
  }
  // A size given by the caller wins; the file header's figure only fills the gap.
  if (fFileSize > 0 && fBlockSize <= 0) fBlockSize = fFileSize;
  if (type != IEBMP_MAGIC) return Fail("no \"BM\" signature");
  // Drops the palette of an earlier load before anything else is read, so a file without a palette
  // does not inherit one.
  P->FreeColorMap();
  if (!ReadHeader()) return;
  SetParams();
  // The palette is read from wherever ReadHeader left the stream, directly after the header and
  // any masks. SetParams does not move the stream, so it may run in between.
  ReadPalette();
  // Placed ahead of the fParamsOnly return, so a parameters-only read also fails on such a depth.
  if (fH0.BitCount > 32) return Fail("cannot read " + std::to_string(fH0.BitCount) + " bits per pixel");
  P->SetImageCount(1);
  if (fH0.Compression == IEBI_RGB || fH0.Compression == IEBI_BITFIELDS)
    P->SetBMP_Compression(ioBMP_UNCOMPRESSED);
  else if (fH0.Compression == IEBI_RLE8 || fH0.Compression == IEBI_RLE4)
    P->SetBMP_Compression(ioBMP_RLE);

  // An offset of 0 means the pixels follow the palette directly. An 8-bit file with a full palette
  // has 14 + 40 + 1024 = 1078 here and is normally in place already, so no seek happens.
  if (fOffset > 0 && S->Position() != fStart + int64_t(fOffset)) S->Seek(fStart + int64_t(fOffset), soBeginning);
  const int64_t left = std::max<int64_t>(fTotal - S->Position(), 0);
  // The block size counts from the start of the bitmap, so the bytes already passed are taken off:
  // a block of 2000 with pixels at 1078 leaves 922.
  int64_t declared = fBlockSize > 0 ? fBlockSize - (S->Position() - fStart) : int64_t(fH0.ImageSize);
  // A size of 0 (often left out by writers) means "up to the end".
  if (declared <= 0) declared = left;
  fDataSize = std::min(declared, left);
  // DecodeRLE needs this to tell a cut file from one that merely lacks its end code.
  fDataCut = declared > left;

  // Must stay ahead of the bitmap test, since a parameters-only read may pass a null bitmap.
  if (fParamsOnly || fW == 0 || fH == 0) return;
  if (!B) return Fail("no bitmap to read into");
  // Tested before Allocate so that a layout the reader cannot decode leaves the caller's bitmap as
  // it was.
  if (!Decodable())
    return Fail("cannot read " + std::to_string(fH0.BitCount) + " bits per pixel with compression " +
                std::to_string(fH0.Compression));
  if (!Allocate(ChooseFormat())) return;
  Decode();
}

bool TBMPReader::ReadHeader() {
  const int64_t headerStart = S->Position();
  uint8_t h[IEBMP_MAXREAD_HEADER] = {};
  // The first four bytes give the header's size, and that decides how the rest is laid out.
  if (IEBMPReadZeroFilled(S, h, 4) < 4) {
    Fail("the file ends before the bitmap header");
    return false;
  }
  fH0.Size = IEGetLE32(h);
  // Even the smallest header has 12 bytes, and none can be longer than the stream.
  if (fH0.Size < uint32_t(IEBMP_COREHEADER_SIZE)) {
    Fail("bitmap header size " + std::to_string(fH0.Size) + " is below 12");
    return false;
  }
  // Compared in 64 bits, so a stated size close to 2^32 is refused instead of turning negative.
  if (int64_t(fH0.Size) > fTotal - headerStart) {
    Fail("the file ends inside the bitmap header");
    return false;
  }
  fH0.Version = versionOfSize(fH0.Size);
  if (fH0.Size == uint32_t(IEBMP_COREHEADER_SIZE)) {
    IEBMPReadZeroFilled(S, h + 4, IEBMP_COREHEADER_SIZE - 4);
    fH0.Core = true;
    // These are unsigned 16-bit values, so neither side can be negative and the sign checks at the
    // end do not apply to this header.
    fH0.Width = IEGetLE16(h + 4);
    fH0.Height = IEGetLE16(h + 6);
    fH0.BitCount = IEGetLE16(h + 10);
    return true;
  }
  // At most 64 bytes are taken, which covers every field used here, the alpha mask at offset 52
  // included. Fields beyond a shorter header read as zero because the buffer starts cleared.
  const int64_t n = std::min<int64_t>(fH0.Size, IEBMP_MAXREAD_HEADER);
  IEBMPReadZeroFilled(S, h + 4, n - 4);
  // The cast to int32_t restores the sign: a stored height of 0xFFFFFFFF becomes -1, one row from
  // the top down.
  fH0.Width = int32_t(IEGetLE32(h + 4));
  fH0.Height = int32_t(IEGetLE32(h + 8));
  fH0.BitCount = IEGetLE16(h + 14);
  fH0.Compression = IEGetLE32(h + 16);
  fH0.ImageSize = IEGetLE32(h + 20);
  fH0.XPelsPerMeter = int32_t(IEGetLE32(h + 24));
  fH0.YPelsPerMeter = int32_t(IEGetLE32(h + 28));
  fH0.ColorsUsed = IEGetLE32(h + 32);
  // Headers from 52 bytes on carry the masks themselves (the OS/2 one has other fields there).
  const bool masksInside = fH0.Size >= 52 && fH0.Size != uint32_t(IEBMP_OS2V2HEADER_SIZE);
  if (masksInside) {
    for (int i = 0; i < 3; ++i)
      fH0.Masks[size_t(i)] = IEGetLE32(h + 40 + 4 * i);
    // The alpha mask occupies bytes 52 to 55, so a 52-byte header has none and keeps 0.
    if (fH0.Size >= 56) fH0.Masks[3] = IEGetLE32(h + 52);
  }
  // Skips by the stated size rather than by the bytes read, passing over the tail of headers
  // longer than 64 bytes.
  S->Seek(headerStart + fH0.Size, soBeginning);
  if (HasBitFields() && !masksInside && fH0.Size != uint32_t(IEBMP_OS2V2HEADER_SIZE) &&
      (fH0.BitCount == 16 || fH0.BitCount == 32)) {
    // After a short header the masks follow it: three, or four with alpha bit fields.
    const bool withAlpha = fH0.Compression == IEBI_ALPHABITFIELDS;
    // Reading the masks also moves the stream past them, to where the palette or the pixels begin.
    uint8_t m[16];
    IEBMPReadZeroFilled(S, m, withAlpha ? 16 : 12);
    for (int i = 0; i < (withAlpha ? 4 : 3); ++i)
      fH0.Masks[size_t(i)] = IEGetLE32(m + 4 * i);
    // Plain bit fields after a short header have no alpha mask: such files carry no alpha.
    if (!withAlpha) {
      fH0.Masks[3] = 0;
      // Decode32 looks at this flag alone, so it has to be set here. Decode16 also asks for a
      // non-empty alpha mask, and the 0 above is enough for it.
      if (fH0.BitCount == 32) fIgnoreAlpha = true;
    }
  }
  // A negative width, or a height whose magnitude has no 32-bit form, describes no image.
  if (fH0.Width >= 0 && fH0.Height != INT32_MIN) return true;
  Fail("invalid size " + std::to_string(fH0.Width) + " x " + std::to_string(fH0.Height));
  return false;
}

void TBMPReader::SetParams() {
  P->SetBMP_Version(fH0.Version);
  fTopDown = fH0.Height < 0;
  fW = int32_t(fH0.Width);
  // ReadHeader has refused -2^31, so the negated height fits: -480 becomes 480 with fTopDown set.
  fH = int32_t(fTopDown ? -fH0.Height : fH0.Height);
  P->SetWidth(fW);
  P->SetHeight(fH);
  P->SetOriginalWidth(fW);
  P->SetOriginalHeight(fH);
  TIEGlobalSettings* g = GetGlobalSettings();
  int32_t dx = fH0.Core ? 0 : IEPixelsPerMetreToDpi(fH0.XPelsPerMeter);
  int32_t dy = fH0.Core ? 0 : IEPixelsPerMetreToDpi(fH0.YPelsPerMeter);
  // No resolution, or a negative one, is no resolution.
  if (dx <= 0 && dy <= 0) {
    P->SetDefaultDpi();
  } else {
    // If only one axis has a usable resolution, the other gets the global default rather than a
    // copy.
    P->SetDpiX(dx > 0 ? dx : g->DefaultDpiX());
    P->SetDpiY(dy > 0 ? dy : g->DefaultDpiY());
  }
  int32_t bps = 8, spp = 3;
  switch (fH0.BitCount) {
  case 1:
  case 4:
  case 8:
    bps = fH0.BitCount, spp = 1;
    break;
  case 16:
    // Reported as 5 bits for any 16-bit file, whatever its masks say.
    bps = 5, spp = 3;
    break;
  case 32:
    spp = 4;
    break;
  default:
    break;
  }
  P->SetBitsPerSample(bps);
  P->SetSamplesPerPixel(spp);
  // For a width of 3 at 24 bits this is 72 bits, rounded up to three 32-bit words, so 12 bytes.
  fRowLen = IEBMPRowLength(fW, fH0.BitCount);
}

void TBMPReader::ReadPalette() {
  int64_t count = 0, entry = 4;
  if (fH0.Core) {
    // The 12-byte header has no colour count, so the full palette for the depth is expected: 16
    // entries at 4 bits.
    if (fH0.BitCount <= 8) count = int64_t(1) << fH0.BitCount;
    entry = 3;
  } else {
    // A count above 256 is treated like one left out, and the next line replaces it with the full
    // palette for the depth. This also bounds the buffer below.
    count = fH0.ColorsUsed <= 256 ? fH0.ColorsUsed : 0;
    if (count == 0 && fH0.BitCount <= 8) count = int64_t(1) << fH0.BitCount;
    if (fH0.BitCount > 8) count = 0;
  }
  if (count <= 0) return;
  std::vector<uint8_t> raw(static_cast<size_t>(count * entry));
  // Entries the stream no longer holds come back as zero, so they turn black instead of failing
  // the load.
  IEBMPReadZeroFilled(S, raw.data(), int64_t(raw.size()));
  fPalette.resize(size_t(count));
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* e = raw.data() + i * entry;
    // TRGB takes blue, green, red, the order stored in the file; the fourth byte of a 4-byte entry
    // is ignored.
    fPalette[size_t(i)] = TRGB{e[0], e[1], e[2]};
  }
  P->InitColorMap(int32_t(count), fPalette.data());
}

// The depths and compressions whose pixels this reader can produce; anything else would leave
// the bitmap undefined, which must not pass for a loaded image.
bool TBMPReader::Decodable() const {
  const uint32_t c = fH0.Compression;
  switch (fH0.BitCount) {
  case 1:
    return c == IEBI_RGB;
  case 4:
    return c == IEBI_RGB || c == IEBI_RLE4;
  case 8:
    return c == IEBI_RGB || c == IEBI_RLE8;
  case 16:
    return c == IEBI_RGB || HasBitFields();
  case 24:
  case 32:
    return true; // their rows are read as uncompressed whatever the field says
  default:
    return false;
  }
}

TIEPixelFormat TBMPReader::ChooseFormat() const {
  const bool native = P->NativePixelFormat();
  switch (fH0.BitCount) {
  case 1: {
    if (fPalette.size() != 2 || native) return ie1g;
    const TRGB black{0, 0, 0}, white{255, 255, 255};
    // Black and white in either order fit one bit per pixel. Any other pair needs 24 bits to keep
    // its colours.
    const bool plain = fPalette[0] == black && fPalette[1] == white;
    const bool inverted = fPalette[0] == white && fPalette[1] == black;
    return plain || inverted ? ie1g : ie24RGB;
  }
  case 4:
  case 8:
    return native ? ie8p : ie24RGB;
  case 16: {
    if (!native) return ie24RGB;
    // A colour mask with all 32 bits set marks the pixels as 16-bit grey values instead of packed
    // channels.
    const bool grey = HasBitFields() &&
                      std::any_of(fH0.Masks.begin(), fH0.Masks.begin() + 3, [](uint32_t m) { return m == 0xFFFFFFFF; });
    // Colour masks with NativePixelFormat: the channels have no 16-bit grey form, so 24 bits.
    return grey ? ie16g : ie24RGB;
  }
  default:
    return ie24RGB;
  }
}

bool TBMPReader::Allocate(TIEPixelFormat Format) {
  const bool rle = fH0.Compression == IEBI_RLE8 || fH0.Compression == IEBI_RLE4;
  const int64_t left = std::max<int64_t>(fTotal - S->Position(), 0);
  // RLE data is measured by its compressed size, plain rows by all the bytes left after the
  // current position. This has to pass before the bitmap is allocated.
  if (!IEBMPSizeAllowed(fW, fH, fRowLen, rle ? fDataSize : left, rle)) {
    Fail(std::to_string(fW) + " x " + std::to_string(fH) +
         " pixels exceed the pixel limit or what the file could hold");
    return false;
  }
  if (!B->Allocate(fW, fH, Format) || B->IsEmpty()) {
    Fail("no memory for " + std::to_string(fW) + " x " + std::to_string(fH) + " pixels");
    return false;
  }
  if (Format == ie8p) {
    // All 256 entries are written, so an index beyond the file's palette shows black and not a
    // leftover colour.
    for (int32_t i = 0; i < 256; ++i)
      B->SetPalette(i, size_t(i) < fPalette.size() ? fPalette[size_t(i)] : TRGB{0, 0, 0});
    B->SetPaletteUsed(fH0.BitCount == 4 ? 16 : 256);
  }
  if (fH0.BitCount == 1 && Format == ie1g && fPalette.size() == 2)
    fInvert1 = fPalette[0] == TRGB{255, 255, 255} && fPalette[1] == TRGB{0, 0, 0};
  // Run has returned for a height of 0, so the division is sound. With 200 rows each one counts
  // 0.5 percent.
  fProgress.per1 = 100.0 / fH;
  PrepareLookup();
  return true;
}

// Covering all 256 indexes lets PutIndexRow look up any byte without a range check.
void TBMPReader::PrepareLookup() {
  for (size_t i = 0; i < fLookup.size(); ++i)
    fLookup[i] = i < fPalette.size() ? fPalette[i] : TRGB{0, 0, 0};
}

bool TBMPReader::ReportRow(int32_t k) {
  return IEDoProgressIfChanged(fProgress, int32_t(IETrunc(k * fProgress.per1)), fLastPer) && !*fAbort;
}

// Goes through DestRow, so it clears the rows that come later in the file whether they lie above
// or below in the bitmap.
void TBMPReader::ZeroRowsFrom(int32_t k) {
  const int64_t len = B->RowLen();
  for (; k < fH; ++k)
    std::memset(B->GetScanLine(DestRow(k)), 0, size_t(len));
}

template <typename F> void TBMPReader::ForEachRow(bool Direct, F&& Put) {
  // Rows the bitmap lays out like the file are read in place; otherwise through one buffer.
  const bool inPlace = Direct && B->RowLen() >= fRowLen;
  std::vector<uint8_t> buf(inPlace ? 0 : size_t(fRowLen));
  for (int32_t k = 0; k < fH; ++k) {
    // A stop clears row k as well, because it has not been read yet; the rows before it stay.
    if (!ReportRow(k)) return ZeroRowsFrom(k);
    const int32_t row = DestRow(k);
    uint8_t* dst = inPlace ? static_cast<uint8_t*>(B->GetScanLine(row)) : buf.data();
    const int64_t got = IEBMPReadZeroFilled(S, dst, fRowLen);
    if (Direct && !inPlace)
      std::memcpy(B->GetScanLine(row), buf.data(), size_t(std::min(fRowLen, B->RowLen())));
    else if (!Direct)
      Put(row, buf.data());
    // Tested after the row was stored, so a partly read row is kept with its missing bytes as
    // zero.
    if (got < fRowLen) {
      // Truncated: the rows read stay, the rest is zero, and the load counts as failed.
      ZeroRowsFrom(k + 1);
      return Fail("the file ends inside the pixel data");
    }
  }
}

void TBMPReader::PutIndexRow(int32_t Row, const uint8_t* Indexes) {
  // An ie8p bitmap carries its own palette, so the indexes are stored as they are; otherwise each
  // becomes a colour here.
  if (B->PixelFormat() == ie8p) {
    std::memcpy(B->GetScanLine(Row), Indexes, size_t(fW));
    return;
  }
  auto* d = static_cast<TRGB*>(B->GetScanLine(Row));
  for (int32_t x = 0; x < fW; ++x)
    d[x] = fLookup[Indexes[x]];
}

void TBMPReader::Decode() {
  switch (fH0.BitCount) {
  case 24:
    // The file's byte order already matches TRGB, so rows are copied directly and the empty
    // callback is not called.
    ForEachRow(true, [](int32_t, const uint8_t*) {});
    break;
  case 32:
    Decode32();
    break;
  case 16:
    Decode16();
    break;
  case 8:
  case 4:
    // Decodable has let through only the RLE kind that fits the depth, so any other value than
    // IEBI_RGB means RLE here.
    if (fH0.Compression != IEBI_RGB) return DecodeRLE();
    if (fH0.BitCount == 8) {
      ForEachRow(false, [&](int32_t row, const uint8_t* src) { PutIndexRow(row, src); });
    } else {
      std::vector<uint8_t> idx(size_t(fW) + 1);
      ForEachRow(false, [&](int32_t row, const uint8_t* src) {
        // The high nibble is the left pixel: a byte of 0x3A gives index 3, then 10.
        for (int32_t x = 0; x < fW; ++x)
          idx[size_t(x)] = (x & 1) ? uint8_t(src[x >> 1] & 15) : uint8_t(src[x >> 1] >> 4);
        PutIndexRow(row, idx.data());
      });
    }
    break;
  case 1:
    if (B->PixelFormat() == ie1g) {
      // Rows can go straight into the bitmap unless the palette is reversed; then they pass
      // through the buffer so the callback can flip them.
      ForEachRow(!fInvert1, [&](int32_t row, const uint8_t* src) {
        // An ie1g bit 1 is white: a palette of white, black needs every bit inverted.
        auto* d = static_cast<uint8_t*>(B->GetScanLine(row));
        for (int64_t i = 0; i < fRowLen; ++i)
          d[i] = uint8_t(~src[i]);
      });
    } else {
      ForEachRow(false, [&](int32_t row, const uint8_t* src) {
        auto* d = static_cast<TRGB*>(B->GetScanLine(row));
        // Bit 7 is the leftmost pixel: x = 10 reads byte 1 shifted right by 5.
        for (int32_t x = 0; x < fW; ++x)
          d[x] = fLookup[(src[x >> 3] >> (7 - (x & 7))) & 1];
      });
    }
    break;
  default:
    break;
  }
}

void TBMPReader::DecodeRLE() {
  // Run capped fDataSize at what the stream has left, so a huge declared size cannot inflate this
  // buffer.
  std::vector<uint8_t> data(static_cast<size_t>(fDataSize));
  const int64_t got = IEBMPReadZeroFilled(S, data.data(), fDataSize);
  TIERLEDecodeTarget t;
  t.Width = fW;
  t.Rows = fH;
  t.Context = this;
  // The target takes plain function pointers, so the lambdas capture nothing and get the reader
  // back through Context.
  t.PutRow = [](void* c, int32_t r, const uint8_t* idx) {
    auto* self = static_cast<TBMPReader*>(c);
    self->PutIndexRow(self->DestRow(r), idx);
  };
  t.OnRowStart = [](void* c, int32_t begun) { return static_cast<TBMPReader*>(c)->ReportRow(begun - 1); };
  const bool complete = IEDecodeRLE(data.data(), got, fH0.BitCount, t);
  // Data that ends without its end code is accepted when every declared byte was present; only a
  // shortage counts as a failure.
  if (!complete && (fDataCut || got < fDataSize)) Fail("the file ends inside the compressed pixel data");
}

void TBMPReader::Decode16() {
  // Without bit fields a 16-bit pixel holds 5 bits per channel with the top bit unused: 0x7C00 is
  // full red, 31 scaled to 255.
  std::array<uint32_t, 4> m = {0x7C00, 0x03E0, 0x001F, 0};
  if (HasBitFields()) m = fH0.Masks;
  const bool grey = std::any_of(m.begin(), m.begin() + 3, [](uint32_t v) { return v == 0xFFFFFFFF; });
  // The alpha mask is cut to 16 bits because the pixel has no more; mask bits above them would
  // select nothing.
  const TIEMaskField r = IEMakeMaskField(m[0]), g = IEMakeMaskField(m[1]), b = IEMakeMaskField(m[2]),
                     a = IEMakeMaskField(m[3] & 0xFFFF);
  const bool to16 = B->PixelFormat() == ie16g;
  // An alpha mask (4444, 1555 and the like) gives alpha as the 32-bit layouts do.
  const bool alphaWanted = !fIgnoreAlpha && !grey && a.Length > 0;
  if (alphaWanted) StartAlpha();
  ForEachRow(false, [&](int32_t row, const uint8_t* src) {
    void* dst = B->GetScanLine(row);
    // Uses the same destination row as the colours, so the mask stays aligned with the bitmap in
    // either row order.
    uint8_t* alpha = alphaWanted ? static_cast<uint8_t*>(fAlphaMask->GetScanLine(row)) : nullptr;
    for (int32_t x = 0; x < fW; ++x) {
      const uint16_t v = IEGetLE16(src + 2 * x);
      if (to16) {
        static_cast<uint16_t*>(dst)[x] = v;
      } else if (grey) {
        // An 8-bit channel keeps the high byte of the grey value: 0xABCD becomes 0xAB.
        const uint8_t hi = uint8_t(v >> 8);
        static_cast<TRGB*>(dst)[x] = TRGB{hi, hi, hi};
      } else {
        static_cast<TRGB*>(dst)[x] = TRGB{IEExtractMaskField(v, b), IEExtractMaskField(v, g), IEExtractMaskField(v, r)};
      }
      if (alpha) PutAlpha(alpha, x, IEExtractMaskField(v, a));
    }
  });
  if (alphaWanted) FinishAlpha();
}

void TBMPReader::Decode32() {
  std::array<uint32_t, 4> m = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  if (HasBitFields()) m = fH0.Masks;
  const TIEMaskField r = IEMakeMaskField(m[0]), g = IEMakeMaskField(m[1]), b = IEMakeMaskField(m[2]),
                     a = IEMakeMaskField(m[3]);
  // The usual layout is already in byte order blue, green, red, alpha, so its bytes are copied
  // without extracting masks for every pixel.
  const bool plain = m == std::array<uint32_t, 4>{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
  if (!fIgnoreAlpha) StartAlpha();
  ForEachRow(false, [&](int32_t row, const uint8_t* src) {
    auto* d = static_cast<TRGB*>(B->GetScanLine(row));
    uint8_t* alpha = fIgnoreAlpha ? nullptr : static_cast<uint8_t*>(fAlphaMask->GetScanLine(row));
    for (int32_t x = 0; x < fW; ++x) {
      const uint8_t* s = src + 4 * x;
      uint8_t av;
      if (plain) {
        d[x] = TRGB{s[0], s[1], s[2]};
        av = s[3];
      } else {
        const uint32_t v = IEGetLE32(s);
        d[x] = TRGB{IEExtractMaskField(v, b), IEExtractMaskField(v, g), IEExtractMaskField(v, r)};
        av = IEExtractMaskField(v, a);
      }
      if (alpha) PutAlpha(alpha, x, av);
    }
  });
  // May be called with fIgnoreAlpha set: it then returns at once and leaves the caller's mask
  // untouched.
  FinishAlpha();
}

void TBMPReader::StartAlpha() {
  // A mask the caller already holds is reused and resized; a new one is created only for a null
  // pointer.
  if (!fAlphaMask) fAlphaMask = std::make_unique<TIEMask>();
  fAlphaMask->AllocateBits(fW, fH, 8);
  // Rows that a cut or stopped read does not reach therefore stay opaque, and they do not affect
  // the two alpha flags.
  fAlphaMask->Fill(255);
  fAlphaMask->SetFull(false);
}

void TBMPReader::FinishAlpha() {
  if (fIgnoreAlpha || !fAlphaMask) return;
  // Alpha that is all opaque, or all clear (the bytes were only padding), carries nothing.
  if (fAlphaAll255 || fAlphaAll0) fAlphaMask.reset();
}

} // namespace

void ReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, const TIEBMPReadOptions& O) {
  TProgressRec silent;
  std::unique_ptr<TIEMask> ownMask;
  TBMPReader(Stream, Bitmap, O.BlockSize, IOParams, O.Progress ? *O.Progress : silent, O.ParamsOnly,
             O.NoFileHeader, O.AlphaMask ? *O.AlphaMask : ownMask, O.IgnoreAlpha)
      .Run();
}

void ReadBMPStream(TStream* Stream, TIEBitmap* Bitmap, int64_t BlockSize, TIOParams* IOParams,
                   TProgressRec& Progress, bool ParamsOnly, bool NoFileHeader,
                   std::unique_ptr<TIEMask>& AlphaMask, bool IgnoreAlpha) {
  ReadBMPStream(Stream, Bitmap, IOParams,
                {.BlockSize = BlockSize,
                 .ParamsOnly = ParamsOnly,
                 .NoFileHeader = NoFileHeader,
                 .Progress = &Progress,
                 .AlphaMask = &AlphaMask,
                 .IgnoreAlpha = IgnoreAlpha});
}

bool IETryBMPStream(TStream* Stream) {
  if (!Stream) return false;
  // Puts the stream position back on every return path from here on.
  TIEStreamPositionGuard keep(Stream);
  const int64_t pos = keep.Start();
  // Eighteen bytes are enough: the 14-byte file header and the four that give the bitmap header's
  // size. A shorter stream is not accepted.
  uint8_t h[IEBMP_FILEHEADER_SIZE + 4];
  const int64_t got = IEBMPReadZeroFilled(Stream, h, sizeof h);
  if (got < int64_t(sizeof h) || IEGetLE16(h) != IEBMP_MAGIC) return false;
  const uint32_t size = IEGetLE32(h + IEBMP_FILEHEADER_SIZE);
  // The stated header must also fit into what follows the file header, the same bounds ReadHeader
  // applies.
  return size >= uint32_t(IEBMP_COREHEADER_SIZE) && int64_t(size) <= Stream->Size() - pos - IEBMP_FILEHEADER_SIZE;
}
