// AVI writing: frames go into 'movi' behind a reserved header space that Finish fills.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "codecs/extra/avi.h"
#include "codecs/jpeg.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Writes an AVI in one forward pass and fills in what depends on totals at the end. Start reserves
// 4096 bytes and opens the 'movi' list; AddFrame encodes a bitmap into the shared buffer fChunk,
// and WriteHeldChunk sends that out and records it in fIndex. SetAudio only parses a WAV and keeps
// it in memory. Finish appends the audio and the index, then seeks back to write the headers and
// the 'movi' size. So Start must come first, at stream position 0, and Finish last.
constexpr uint32_t IEAviIfKeyFrame = 0x10, IEAviIfNoTime = 0x100;
constexpr uint32_t IEAviHasIndex = 0x10;
constexpr uint32_t IEAviMaxAudioFormat = 1024;

// Maps the codec text to the value that Headers later stores as the format's compression: 0 for
// uncompressed, 1 for RLE8, else the four-character code. Short names are padded with blanks, so
// "RLE" matches "RLE ". Known tells an unknown codec from the valid answer 0.
uint32_t CodecCode(const std::string& Codec, bool& Known) {
  std::string c = Codec.substr(0, 4);
  c.resize(4, ' ');
  Known = true;
  if (c == "DIB " || c == "RGB " || c == "RAW " || Codec == std::string(4, '\0')) return 0;
  if (c == "MRLE" || c == "RLE " || c == "RLE8") return 1;
  if (c == "MJPG" || c == "mjpg") return IEFourCC("MJPG");
  Known = false;
  return 0;
}

// Little-endian appenders of the header block.
struct TOut {
  std::vector<uint8_t> B;
  void U32(uint32_t V) {
    const size_t n = B.size();
    B.resize(n + 4);
    IEPutLE32(B.data() + n, V);
  }
  void U16(uint16_t V) {
    const size_t n = B.size();
    B.resize(n + 2);
    IEPutLE16(B.data() + n, V);
  }
  void Bytes(const std::vector<uint8_t>& V) { B.insert(B.end(), V.begin(), V.end()); }
  // Opens a chunk or list; Close fills in its size.
  size_t Open(uint32_t Id, uint32_t ListType = 0) {
    // The position returned is that of the size field, so Close can patch it once the contents are
    // there. A list type already counts as content: a list with nothing else in it gets size 4.
    U32(Id);
    const size_t at = B.size();
    U32(0);
    if (ListType) U32(ListType);
    return at;
  }
  void Close(size_t At) {
    if (B.size() & 1) B.push_back(0);
    // The four bytes taken off are the size field itself. Nested chunks are closed from the inside
    // out, so that the outer size covers the whole inner chunk.
    IEPutLE32(B.data() + At, uint32_t(B.size() - At - 4));
  }
};

// RLE8 of one key frame: runs of a value, literal stretches in absolute mode, end of line and bitmap.
void EncodeRle8Row(const uint8_t* Row, int32_t Width, std::vector<uint8_t>& Out) {
  int32_t x = 0;
  while (x < Width) {
    int32_t run = 1;
    while (x + run < Width && run < 255 && Row[x + run] == Row[x])
      ++run;
    // The row 5 5 5 7 8 9 9 becomes (3,5), (1,7), (1,8), (2,9): a run of three, two single values
    // too few for a literal stretch, and a run of two.
    if (run >= 2) {
      Out.insert(Out.end(), {uint8_t(run), Row[x]});
      x += run;
      continue;
    }
    int32_t lit = 1; // until a run of two starts
    // The stretch stops before two equal neighbours, since a run stores those in two bytes. The
    // last pixel has no neighbour to compare with and joins the stretch.
    while (x + lit < Width && lit < 255 && !(x + lit + 1 < Width && Row[x + lit] == Row[x + lit + 1]))
      ++lit;
    // After a zero byte, the counts 0, 1 and 2 mean end of line, end of bitmap and delta, so
    // absolute mode starts at three values. One or two literals go out as runs of length one
    // instead.
    if (lit < 3) {
      for (int32_t i = 0; i < lit; ++i)
        Out.insert(Out.end(), {uint8_t(1), Row[x + i]});
    } else {
      Out.insert(Out.end(), {uint8_t(0), uint8_t(lit)});
      Out.insert(Out.end(), Row + x, Row + x + lit);
      // Absolute stretches are padded to a 16-bit boundary: the values 1 2 3 are stored as 0 3 1 2
      // 3 0.
      if (lit & 1) Out.push_back(0);
    }
    x += lit;
  }
}

std::vector<uint8_t> PaletteOf(TIEBitmap* Bitmap) {
  // The table has 256 four-byte entries whatever the bitmap's palette length; entries beyond that
  // length stay black.
  std::vector<uint8_t> pal(1024, 0);
  for (int32_t i = 0; i < 256 && i < Bitmap->GetPaletteLen(); ++i) {
    const TRGB c = Bitmap->GetPalette(i);
    pal[size_t(i) * 4] = c.b;
    pal[size_t(i) * 4 + 1] = c.g;
    pal[size_t(i) * 4 + 2] = c.r;
  }
  return pal;
}

} // namespace

TIECreateAVIFileResult TIEAviWriter::Start(TStream* Stream, uint32_t Rate, uint32_t Scale, const std::string& Codec) {
  bool known = false;
  fCodec = CodecCode(Codec, known);
  if (!known) return ieaviUNSUPPORTED;
  // Headers divides by the rate, so zero is refused here, before anything reaches the stream.
  if (Rate == 0 || Scale == 0) return ieaviUNKNOWNERROR;
  fStream = Stream;
  fRate = Rate;
  fScale = Scale;
  const std::vector<uint8_t> space(size_t(IEAviHeaderSpace), 0);
  fStream->WriteBuffer(space.data(), int64_t(space.size()));
  TOut movi;
  movi.Open(IEFourCC("LIST"), IEFourCC("movi"));
  fStream->WriteBuffer(movi.B.data(), int64_t(movi.B.size()));
  // Index offsets count from the 'movi' type code, eight bytes into the list header. The first
  // chunk starts at 4096 + 12 = 4108 and so gets offset 4108 - 4104 = 4.
  fMoviPos = IEAviHeaderSpace + 8;
  return ieaviOK;
}

void TIEAviWriter::WriteChunk(uint32_t Id, const uint8_t* Data, uint32_t Size, bool Key) {
  // Shrinking to the header room drops the chunk before but keeps the buffer's capacity.
  // WriteHeldChunk overwrites these eight bytes.
  fChunk.resize(8);
  if (Size) fChunk.insert(fChunk.end(), Data, Data + Size);
  WriteHeldChunk(Id, Key);
}

void TIEAviWriter::WriteHeldChunk(uint32_t Id, bool Key) {
  // fChunk holds eight bytes for the chunk header and then the data: header, data and pad byte
  // leave in one write, so a frame costs one system call.
  const uint32_t size = uint32_t(fChunk.size() - 8);
  // The position is read before the write because the index needs the start of the chunk. Its
  // offset is stored in 32 bits, hence the limit checked next.
  const int64_t at = fStream->Position();
  if (at - fMoviPos > int64_t(UINT32_MAX) - int64_t(fChunk.size()) - 16)
    throw EIEException("AVI: the file would exceed 4 GB");
  IEPutLE32(fChunk.data(), Id);
  IEPutLE32(fChunk.data() + 4, size);
  // The pad byte comes after the size was taken, so neither the chunk header nor the index counts
  // it.
  if (size & 1) fChunk.push_back(0);
  fStream->WriteBuffer(fChunk.data(), int64_t(fChunk.size()));
  // The code is stored little-endian, so its upper half holds the last two characters: "00pc"
  // gives 'p' and 'c'. Palette changes are marked as taking no playing time.
  const uint16_t kind = uint16_t(Id >> 16);
  const uint32_t flags = kind == uint16_t('p' | 'c' << 8) ? IEAviIfNoTime : (Key ? IEAviIfKeyFrame : 0);
  fIndex.push_back({Id, flags, uint32_t(at - fMoviPos), size});
  fMaxChunk = std::max(fMaxChunk, size);
}

void TIEAviWriter::EncodeFrame(TIEBitmap* Bitmap, int32_t BitCount, int32_t JpegQuality) {
  if (fCodec == IEFourCC("MJPG")) {
    fChunk.resize(8);
    // The JPEG is written to a memory stream first, then appended behind the header room; its size
    // is not known before encoding.
    TMemoryStream ms;
    TIOParams params;
    params.SetJPEG_Quality(JpegQuality);
    bool aborting = false;
    TProgressRec rec;
    rec.Aborting = &aborting;
    WriteJpegToStream(&ms, Bitmap, &params, rec);
    if (aborting) throw EIEException("AVI: the frame could not be compressed");
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    fChunk.insert(fChunk.end(), p, p + ms.Size());
    return;
  }
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  // Rows are rounded up to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words,
  // so 16 bytes, of which one is padding.
  const int64_t rowLen = ((int64_t(w) * BitCount + 31) / 32) * 4;
  if (fCodec == 1) {
    fChunk.resize(8);
    // RLE8: rows bottom up, each closed by end of line, the last by end of bitmap.
    for (int32_t y = h - 1; y >= 0; --y) {
      EncodeRle8Row(static_cast<const uint8_t*>(Bitmap->GetScanLine(y)), w, fChunk);
      fChunk.insert(fChunk.end(), {uint8_t(0), uint8_t(y == 0 ? 1 : 0)});
    }
    return;
  }
  // Uncompressed: bottom-up rows padded to four bytes, copied straight into the chunk (of the
  // same size every frame, so the buffer is not cleared in between).
  fChunk.resize(size_t(8 + rowLen * h));
  // The colour rows hold three bytes a pixel and alpha sits in a bitmap of its own; the loop below
  // interleaves the two into four-byte pixels.
  TIEBitmap* alpha = BitCount == 32 ? Bitmap->AlphaChannel() : nullptr;
  const size_t used = size_t(w) * size_t(BitCount / 8);
  for (int32_t y = h - 1; y >= 0; --y) {
    const auto* src = static_cast<const uint8_t*>(Bitmap->GetScanLine(y));
    uint8_t* row = fChunk.data() + 8 + size_t(h - 1 - y) * size_t(rowLen);
    if (BitCount == 32) {
      const auto* a = static_cast<const uint8_t*>(alpha->GetScanLine(y));
      for (int32_t x = 0; x < w; ++x) {
        std::memcpy(row + size_t(x) * 4, src + size_t(x) * 3, 3);
        row[size_t(x) * 4 + 3] = a[x];
      }
    } else {
      std::memcpy(row, src, used);
    }
    // The buffer may still hold bytes of the frame before, so the padding is cleared explicitly.
    std::memset(row + used, 0, size_t(rowLen) - used);
  }
}

void TIEAviWriter::AddFrame(TIEBitmap* Bitmap, bool Palette, bool Alpha, int32_t JpegQuality) {
  // The first frame fixes the size and depth that the single format header describes; later frames
  // must match it.
  const bool first = fIndex.empty();
  const int32_t bits = fCodec == 1 || Palette ? 8 : (fCodec == 0 && Alpha ? 32 : 24);
  if (first) {
    fWidth = Bitmap->Width();
    fHeight = Bitmap->Height();
    fBitCount = bits;
  } else if (Bitmap->Width() != fWidth || Bitmap->Height() != fHeight || bits != fBitCount) {
    throw EIEException("AVI: every frame must have the size and depth of the first");
  }
  if (bits == 8) {
    // Every palette frame carries its palette: the first in the format, the others in a change chunk.
    std::vector<uint8_t> pal = PaletteOf(Bitmap);
    if (first) {
      fPalette = pal;
    } else {
      // A change chunk has four bytes (first entry, entry count with 0 for 256, two flag bytes)
      // and then entries in red, green, blue order, so red and blue of the BGRx palette trade
      // places.
      std::vector<uint8_t> change(4 + 1024);
      change[0] = 0;
      change[1] = 0; // 256 entries
      for (size_t i = 0; i < 256; ++i) {
        change[4 + i * 4] = pal[i * 4 + 2];
        change[4 + i * 4 + 1] = pal[i * 4 + 1];
        change[4 + i * 4 + 2] = pal[i * 4];
      }
      WriteChunk(IEFourCC("00pc"), change.data(), uint32_t(change.size()), false);
    }
  }
  // Encoding must follow the palette chunk, for both use fChunk; it also puts the change ahead of
  // the frame it applies to.
  EncodeFrame(Bitmap, bits, JpegQuality);
  WriteHeldChunk(IEFourCC("00dc"), true);
  // WriteHeldChunk has just added this frame's entry, so the last index entry is the frame and not
  // its palette change.
  fVideo.push_back(fIndex.back());
}

void TIEAviWriter::SetAudio(const std::vector<uint8_t>& Wav) {
  // Earlier audio is dropped first, so a failed call leaves the writer without a sound stream.
  fAudioFormat.clear();
  fAudioData.clear();
  if (Wav.size() < 12 || IEGetLE32(Wav.data()) != IEFourCC("RIFF") || IEGetLE32(Wav.data() + 8) != IEFourCC("WAVE"))
    throw EIEException("Unable to get audio stream");
  size_t p = 12;
  while (p + 8 <= Wav.size()) {
    const uint32_t id = IEGetLE32(Wav.data() + p);
    // A size beyond the end of the file is cut to the bytes left, so a truncated WAV keeps the
    // samples it has.
    const size_t size = std::min<size_t>(IEGetLE32(Wav.data() + p + 4), Wav.size() - p - 8);
    const uint8_t* d = Wav.data() + p + 8;
    if (id == IEFourCC("fmt ") && size >= 16 && size <= IEAviMaxAudioFormat)
      fAudioFormat.assign(d, d + size);
    else if (id == IEFourCC("data"))
      fAudioData.assign(d, d + size);
    p += 8 + size + (size & 1);
  }
  // Offset 12 holds the block size in bytes. Headers and Finish divide by it, so zero is refused.
  if (fAudioFormat.empty() || fAudioData.empty() || IEGetLE16(fAudioFormat.data() + 12) == 0) {
    fAudioFormat.clear();
    fAudioData.clear();
    throw EIEException("Unable to get audio stream");
  }
  if (fAudioFormat.size() < 18) fAudioFormat.resize(18, 0); // WAVEFORMATEX with cbSize 0
}

std::vector<uint8_t> TIEAviWriter::Headers(int64_t MoviSize) const {
  const bool audio = !fAudioFormat.empty();
  const uint32_t frames = uint32_t(fVideo.size());
  TOut o;
  const size_t riff = o.Open(IEFourCC("RIFF"), IEFourCC("AVI "));
  const size_t hdrl = o.Open(IEFourCC("LIST"), IEFourCC("hdrl"));
  const size_t avih = o.Open(IEFourCC("avih"));
  // Microseconds per frame: rate 25 and scale 1 give 40000. The cap keeps the conversion from
  // double within 32 bits.
  o.U32(uint32_t(std::min<double>(1e6 * fScale / fRate, UINT32_MAX)));
  o.U32(0);
  o.U32(0);
  o.U32(IEAviHasIndex);
  o.U32(frames);
  o.U32(0);
  o.U32(audio ? 2 : 1);
  o.U32(fMaxChunk);
  o.U32(uint32_t(fWidth));
  o.U32(uint32_t(fHeight));
  for (int32_t i = 0; i < 4; ++i)
    o.U32(0);
  o.Close(avih);
  const size_t strl = o.Open(IEFourCC("LIST"), IEFourCC("strl"));
  const size_t strh = o.Open(IEFourCC("strh"));
  o.U32(IEFourCC("vids"));
  // The stream header names the handler by a four-character code, while the format below stores
  // fCodec itself, 0 or 1 for the first two.
  o.U32(fCodec == 0 ? IEFourCC("DIB ") : (fCodec == 1 ? IEFourCC("MRLE") : fCodec));
  for (uint32_t v : {0u, 0u, 0u, fScale, fRate, 0u, frames, fMaxChunk, 0xFFFFFFFFu, 0u})
    o.U32(v);
  for (uint16_t v : {uint16_t(0), uint16_t(0), uint16_t(fWidth), uint16_t(fHeight)})
    o.U16(v);
  o.Close(strh);
  const size_t strf = o.Open(IEFourCC("strf"));
  o.U32(40);
  o.U32(uint32_t(fWidth));
  // A positive height declares bottom-up rows, the order in which EncodeFrame writes them.
  o.U32(uint32_t(fHeight));
  o.U16(1);
  o.U16(uint16_t(fBitCount));
  o.U32(fCodec);
  o.U32(uint32_t(((int64_t(fWidth) * fBitCount + 31) / 32) * 4 * fHeight));
  for (uint32_t v : {0u, 0u, fBitCount == 8 ? 256u : 0u, 0u})
    o.U32(v);
  if (fBitCount == 8) o.Bytes(fPalette);
  o.Close(strf);
  o.Close(strl);
  if (audio) {
    const uint16_t align = IEGetLE16(fAudioFormat.data() + 12);
    const uint32_t perSecond = IEGetLE32(fAudioFormat.data() + 8);
    const size_t astrl = o.Open(IEFourCC("LIST"), IEFourCC("strl"));
    const size_t astrh = o.Open(IEFourCC("strh"));
    o.U32(IEFourCC("auds"));
    // Rate over scale is bytes per second over block size: 176400 / 4 = 44100 blocks a second. The
    // length is likewise counted in blocks.
    for (uint32_t v : {0u, 0u, 0u, 0u, uint32_t(align), perSecond, 0u, uint32_t(fAudioData.size() / align),
                       perSecond, 0xFFFFFFFFu, uint32_t(align), 0u, 0u})
      o.U32(v);
    o.Close(astrh);
    const size_t astrf = o.Open(IEFourCC("strf"));
    o.Bytes(fAudioFormat);
    o.Close(astrf);
    o.Close(astrl);
  }
  o.Close(hdrl);
  // Fill the reserved space up to 'movi' with JUNK.
  if (int64_t(o.B.size()) + 8 > IEAviHeaderSpace) throw EIEException("AVI: headers too large");
  const size_t junk = o.Open(IEFourCC("JUNK"));
  o.B.resize(size_t(IEAviHeaderSpace), 0);
  // JUNK ends exactly where the 'movi' list begins, at 4096, whatever the headers took.
  IEPutLE32(o.B.data() + junk, uint32_t(IEAviHeaderSpace - int64_t(junk) - 4));
  // The RIFF chunk is patched by hand instead of closed, because its size also covers the frames
  // and index, which are not in this buffer.
  IEPutLE32(o.B.data() + riff, uint32_t(IEAviHeaderSpace + MoviSize - 8));
  return o.B;
}

void TIEAviWriter::Finish() {
  if (!fAudioData.empty()) {
    const uint16_t align = IEGetLE16(fAudioFormat.data() + 12);
    const uint32_t perSecond = std::max<uint32_t>(IEGetLE32(fAudioFormat.data() + 8), align);
    // Audio is cut into pieces of about one second, a whole number of blocks each and at least one
    // block, so no sample is split between chunks.
    const size_t piece = std::max<size_t>(align, perSecond / align * align);
    for (size_t p = 0; p < fAudioData.size(); p += piece) {
      const size_t n = std::min(piece, fAudioData.size() - p);
      WriteChunk(IEFourCC("01wb"), fAudioData.data() + p, uint32_t(n), true);
    }
  }
  // Taken after the audio and before the index: 'idx1' stands beside the 'movi' list, not in it.
  const int64_t moviEnd = fStream->Position();
  TOut idx;
  const size_t at = idx.Open(IEFourCC("idx1"));
  for (const TEntry& e : fIndex) {
    idx.U32(e.Id);
    idx.U32(e.Flags);
    idx.U32(e.Offset);
    idx.U32(e.Size);
  }
  idx.Close(at);
  fStream->WriteBuffer(idx.B.data(), int64_t(idx.B.size()));
  const int64_t end = fStream->Position();
  if (end > int64_t(UINT32_MAX)) throw EIEException("AVI: the file would exceed 4 GB");
  uint8_t moviSize[4];
  IEPutLE32(moviSize, uint32_t(moviEnd - (IEAviHeaderSpace + 8)));
  // Built only now, when the frame count and the largest chunk, audio included, are final.
  const std::vector<uint8_t> headers = Headers(end - IEAviHeaderSpace);
  fStream->SetPosition(0);
  fStream->WriteBuffer(headers.data(), int64_t(headers.size()));
  // The size field follows the four bytes of "LIST" at 4096. The value leaves out those eight
  // bytes but counts the 'movi' code.
  fStream->SetPosition(IEAviHeaderSpace + 4);
  fStream->WriteBuffer(moviSize, 4);
  fStream->SetPosition(end);
}
