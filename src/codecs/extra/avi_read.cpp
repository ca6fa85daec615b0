// AVI reading: the RIFF structure, the frame list of the first video stream and the frame decoders.
#include <algorithm>
#include <cstring>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/bmp.h"
#include "codecs/extra/avi.h"
#include "codecs/jpeg.h"
#include "core/ie_streams.h"
#include "core/image_size_limit.h"
#include "core/numeric.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"

namespace {

// Turns a RIFF AVI stream into a list of frame positions and decodes single frames from it on
// request. Opening walks the nested chunks, takes the size, compression and palette of the first
// usable video stream, and records where its frame and palette change chunks lie without reading
// their pixels. Reading a frame goes back to the stream, which therefore has to stay open, and
// picks a decoder by compression code. Uncompressed and RLE8 frames are wrapped as a DIB in memory
// for the BMP reader, while Motion JPEG goes to the JPEG reader. RLE8 also keeps an index canvas
// between calls, so reading frames in order avoids decoding again from the key frame.
constexpr uint32_t ccRIFF = IEFourCC("RIFF"), ccLIST = IEFourCC("LIST"), ccAVI = IEFourCC("AVI "),
                   ccAVIX = IEFourCC("AVIX"), ccHdrl = IEFourCC("hdrl"), ccStrl = IEFourCC("strl"),
                   ccStrh = IEFourCC("strh"), ccStrf = IEFourCC("strf"), ccVids = IEFourCC("vids"),
                   ccMovi = IEFourCC("movi"), ccRec = IEFourCC("rec "), ccIdx1 = IEFourCC("idx1");
// Bounds the recursion into nested 'rec ' lists, whose depth is set by the file.
constexpr int32_t IEAviMaxNesting = 4;
constexpr uint32_t IEAviKeyFrame = 0x10;

// Two ASCII digits of a chunk id ("00dc" is stream 0), -1 otherwise.
int32_t ChunkStream(uint32_t Id) {
  // Ids are read little-endian, so the first character is the low byte: "12dc" gives a = 1, b = 2
  // and stream 12.
  const int32_t a = int32_t(Id & 0xFF) - '0', b = int32_t((Id >> 8) & 0xFF) - '0';
  if (a < 0 || a > 9 || b < 0 || b > 9) return -1;
  return a * 10 + b;
}

// The last two characters of an id sit in its upper half. KindOf packs its text in the same byte
// order, so "dc" is 0x6364 on both sides of a comparison.
uint16_t ChunkKind(uint32_t Id) { return uint16_t(Id >> 16); }
constexpr uint16_t KindOf(const char (&S)[3]) { return uint16_t(uint8_t(S[0]) | uint8_t(S[1]) << 8); }

bool IsMjpeg(uint32_t Code) {
  static const uint32_t codes[] = {IEFourCC("MJPG"), IEFourCC("mjpg"), IEFourCC("AVRn"), IEFourCC("jpeg"),
                                   IEFourCC("JPEG"), IEFourCC("dmb1")};
  return std::find(std::begin(codes), std::end(codes), Code) != std::end(codes);
}

bool IsUncompressed(uint32_t Code) {
  return Code == 0 || Code == IEFourCC("DIB ") || Code == IEFourCC("RGB ") || Code == IEFourCC("RAW ");
}

bool IsRle8(uint32_t Code) { return Code == 1 || Code == IEFourCC("RLE8") || Code == IEFourCC("MRLE"); }

// Small values are BI_ numbers and print as digits. Others print as four characters, low byte
// first, with '?' for unprintable bytes so that the text can go into a message.
std::string FourCCText(uint32_t Code) {
  if (Code < 32) return std::to_string(Code);
  std::string s;
  for (int32_t i = 0; i < 4; ++i) {
    const char c = char((Code >> (8 * i)) & 0xFF);
    s += (c >= 32 && c < 127) ? c : '?';
  }
  return s;
}

} // namespace

// Walks the chunks of [Start, End): each has a header whose size fits in what is left.
struct TIEAviReader::TRiffWalk {
  TIEAviReader& R;
  int64_t Pos, End;
  bool Clamp = false; // a chunk cut off by the end keeps what is there (truncated recordings)
  uint32_t Id = 0, Size = 0;
  int64_t Data = 0;
  bool Next() {
    if (Pos + 8 > End) return false;
    uint8_t h[8];
    if (!R.ReadAt(Pos, h, 8)) return false;
    Id = IEGetLE32(h);
    Size = IEGetLE32(h + 4);
    Data = Pos + 8;
    // A size reaching past the parent ends the walk, or with Clamp is cut to what is there: 1000
    // announced with 600 left becomes 600. Callers can thus allocate Size bytes without exceeding
    // the file.
    if (int64_t(Size) > End - Data) {
      if (!Clamp) return false;
      Size = uint32_t(End - Data);
    }
    // Chunks start at even offsets, and the padding byte is not counted in Size: 5 bytes of data
    // advance by 6.
    Pos = Data + Size + (Size & 1);
    return true;
  }
  uint32_t ListType() {
    uint8_t t[4] = {0, 0, 0, 0};
    // The 0 for a short or unreadable list matches none of the list types compared against, so
    // callers skip the four type bytes only when they exist.
    if (Size < 4 || !R.ReadAt(Data, t, 4)) return 0;
    return IEGetLE32(t);
  }
};

bool TIEAviReader::ReadAt(int64_t Offset, void* Buffer, int64_t Count) {
  // Comparing Count with the remaining bytes avoids the overflow that Offset + Count could cause.
  // A short read counts as failure, and the stream is left wherever the read ended.
  if (Offset < 0 || Count < 0 || Offset > fSize || Count > fSize - Offset) return false;
  fStream->SetPosition(Offset);
  return fStream->Read(Buffer, Count) == Count;
}

double TIEAviReader::FrameDelayTime() const {
  // A rate of 30000 with scale 1001 gives about 33.37 ms; a zero in either field gives 0 instead
  // of a division by zero.
  if (fRate == 0 || fScale == 0) return 0;
  return 1000.0 / (double(fRate) / double(fScale));
}

bool TIEAviReader::Open(TStream* Stream, std::string& Why) {
  *this = TIEAviReader();
  fStream = Stream;
  fSize = Stream->Size();
  uint8_t h[12];
  if (!ReadAt(0, h, 12) || IEGetLE32(h) != ccRIFF || IEGetLE32(h + 8) != ccAVI) {
    Why = "AVI: not a RIFF AVI file";
    return false;
  }
  // The two outer levels clamp, so a recording that was cut off, with sizes larger than the file,
  // still yields the frames written before the cut.
  TRiffWalk top{*this, 0, fSize, true};
  bool headers = false;
  while (top.Next()) {
    if (top.Id != ccRIFF) continue;
    const uint32_t form = top.ListType();
    if (form != ccAVI && form != ccAVIX) continue;
    TRiffWalk part{*this, top.Data + 4, top.Data + top.Size, true};
    while (part.Next()) {
      const uint32_t type = part.Id == ccLIST ? part.ListType() : 0;
      // The first 'hdrl' alone is used. It has to come before 'movi', because frame chunks are
      // recognised by the stream number found there.
      if (type == ccHdrl && !headers) {
        headers = true;
        if (!ReadHeaders(part.Data + 4, part.Data + part.Size, Why)) return false;
      } else if (type == ccMovi && fVideoStream >= 0) {
        // Stays at the first 'movi' even when further parts follow, since ReadIdx1 measures its
        // offsets from there.
        if (fMoviStart < 0) fMoviStart = part.Data + 4;
        WalkMovi(part.Data + 4, part.Data + part.Size, 0);
      } else if (part.Id == ccIdx1 && fVideoStream >= 0) {
        ReadIdx1(part.Data, part.Data + part.Size);
      }
    }
  }
  if (fVideoStream < 0) {
    Why = "AVI: no video stream";
    return false;
  }
  return true;
}

bool TIEAviReader::ReadHeaders(int64_t Start, int64_t End, std::string& Why) {
  TRiffWalk w{*this, Start, End};
  while (w.Next() && fVideoStream < 0) {
    if (w.Id != ccLIST || w.ListType() != ccStrl) continue;
    if (fStreams >= 100) break; // chunk ids have two digits
    // The position of the 'strl' list is the stream's number, the same one that the two digits of
    // a chunk id carry, so streams that are not video are counted too.
    if (!ReadStreamList(w.Data + 4, w.Data + w.Size, fStreams)) {
      Why = "AVI: damaged video stream header";
      return false;
    }
    ++fStreams;
  }
  if (fVideoStream >= 0 && (fWidth < 1 || fHeight < 1)) {
    Why = "AVI: invalid frame size";
    return false;
  }
  return true;
}

bool TIEAviReader::ReadStreamList(int64_t Start, int64_t End, int32_t StreamNo) {
  TRiffWalk w{*this, Start, End};
  bool video = false;
  while (w.Next()) {
    if (w.Id == ccStrh && w.Size >= 36) {
      uint8_t s[36];
      if (!ReadAt(w.Data, s, 36)) return false;
      video = IEGetLE32(s) == ccVids;
      // Another kind of stream is no error: true lets ReadHeaders go on to the next list.
      if (!video) return true;
      fHandler = IEGetLE32(s + 4);
      fScale = IEGetLE32(s + 20);
      fRate = IEGetLE32(s + 24);
    } else if (w.Id == ccStrf && video) {
      if (w.Size < 40) return false;
      uint8_t b[40];
      if (!ReadAt(w.Data, b, 40)) return false;
      const uint32_t headerSize = std::max<uint32_t>(40, IEGetLE32(b));
      const int32_t height = int32_t(IEGetLE32(b + 8));
      fWidth = int32_t(IEGetLE32(b + 4));
      fTopDown = height < 0;
      // A negative height marks rows stored top-down. INT32_MIN has no positive counterpart and
      // becomes 0, which ReadHeaders then rejects.
      fHeight = height == INT32_MIN ? 0 : (height < 0 ? -height : height);
      fBitCount = IEGetLE16(b + 14);
      fCompression = IEGetLE32(b + 16);
      uint32_t colours = IEGetLE32(b + 32);
      // A count of zero stands for the full table of the depth, 256 entries at 8 bits.
      if (colours == 0 && fBitCount <= 8) colours = 1u << fBitCount;
      // The palette is what the chunk holds after the header, at most 256 entries.
      const int64_t room = headerSize < w.Size ? (int64_t(w.Size) - headerSize) / 4 : 0;
      colours = uint32_t(std::min<int64_t>({int64_t(colours), room, 256}));
      fPalette.assign(size_t(colours) * 4, 0);
      if (colours && !ReadAt(w.Data + headerSize, fPalette.data(), int64_t(fPalette.size()))) return false;
      // Set after the format has been read whole, so a number of 0 or more means that size, depth
      // and palette are filled in.
      fVideoStream = StreamNo;
    }
  }
  return true;
}

void TIEAviReader::WalkMovi(int64_t Start, int64_t End, int32_t Depth) {
  // No clamping here: a frame chunk that runs past the end of its list is not recorded and ends
  // the walk of that list.
  TRiffWalk w{*this, Start, End};
  while (w.Next()) {
    if (w.Id == ccLIST) {
      if (Depth < IEAviMaxNesting && w.ListType() == ccRec) WalkMovi(w.Data + 4, w.Data + w.Size, Depth + 1);
      continue;
    }
    if (ChunkStream(w.Id) != fVideoStream) continue;
    const uint16_t kind = ChunkKind(w.Id);
    // The last field counts the palette changes met so far. For the order frame, change, frame,
    // the two frames store 0 and 1, and PaletteAt replays that many.
    TChunk c{w.Data, w.Size, false, int32_t(fPaletteChanges.size())};
    if (kind == KindOf("pc"))
      fPaletteChanges.push_back(c);
    else if (kind == KindOf("db") || kind == KindOf("dc"))
      fFrames.push_back(c);
  }
  // The first frame has nothing before it to draw over. Marking it as key gives the backward
  // search in ReadRle8 a place to stop, also in files without an index.
  if (!fFrames.empty()) fFrames.front().Key = true;
}

// Key frame flags: idx1 lists the chunks in file order, with offsets from 'movi' or from the file.
void TIEAviReader::ReadIdx1(int64_t Start, int64_t End) {
  if (fFrames.empty() || fMoviStart < 0) return;
  uint8_t first[16];
  if (End - Start < 16 || !ReadAt(Start, first, 16)) return;
  // Entries point at chunk headers, counted from the file start or from the 'movi' code four bytes
  // before its data. With fMoviStart 4108, a first offset of 4108 is taken as absolute, while 4
  // gives base 4104; both lead to data at 4116.
  const int64_t base = int64_t(IEGetLE32(first + 8)) >= fMoviStart ? 0 : fMoviStart - 4;
  std::vector<uint8_t> e(16);
  size_t frame = 0;
  for (int64_t p = Start; p + 16 <= End && frame < fFrames.size(); p += 16) {
    if (!ReadAt(p, e.data(), 16)) return;
    const uint32_t id = IEGetLE32(e.data());
    const uint16_t kind = ChunkKind(id);
    if (ChunkStream(id) != fVideoStream || (kind != KindOf("db") && kind != KindOf("dc"))) continue;
    const int64_t data = base + int64_t(IEGetLE32(e.data() + 8)) + 8;
    // Frames and entries both run in file order, so one forward pass pairs them. An entry without
    // a matching frame changes nothing, and a frame without an entry keeps its flag.
    while (frame < fFrames.size() && fFrames[frame].Offset < data)
      ++frame;
    if (frame < fFrames.size() && fFrames[frame].Offset == data)
      fFrames[frame].Key = (IEGetLE32(e.data() + 4) & IEAviKeyFrame) != 0 || frame == 0;
  }
}

// The index of the last frame at or before Index with data (an empty chunk repeats the one before).
int32_t TIEAviReader::LastFilled(int32_t Index) const {
  // Sizes 900, 0, 0 make index 2 answer 0. Frame 0 is returned even when it is empty itself.
  while (Index > 0 && fFrames[size_t(Index)].Size == 0)
    --Index;
  return Index;
}

std::vector<uint8_t> TIEAviReader::PaletteAt(int32_t Index) {
  std::vector<uint8_t> pal = fPalette;
  // Padding to 256 black entries lets a change write to entries that the format's palette did not
  // hold.
  pal.resize(1024, 0);
  const int32_t changes = fFrames[size_t(Index)].Palettes;
  // Changes add up, so they are replayed from the first one. This makes the result independent of
  // the order in which frames are read.
  for (int32_t i = 0; i < changes; ++i) {
    const TChunk& c = fPaletteChanges[size_t(i)];
    uint8_t h[4];
    if (c.Size < 4 || !ReadAt(c.Offset, h, 4)) continue;
    const int32_t firstEntry = h[0];
    // The count is a byte in which 0 means 256, limited further to the entries the chunk really
    // holds.
    const int32_t count = std::min<int32_t>(h[1] == 0 ? 256 : h[1], int32_t((c.Size - 4) / 4));
    for (int32_t k = 0; k < count && firstEntry + k < 256; ++k) {
      uint8_t e[4]; // red, green, blue, flags
      if (!ReadAt(c.Offset + 4 + 4 * k, e, 4)) break;
      uint8_t* d = &pal[size_t(firstEntry + k) * 4];
      // Change entries store red first, DIB palettes blue first.
      d[0] = e[2];
      d[1] = e[1];
      d[2] = e[0];
    }
  }
  return pal;
}

void TIEAviReader::DescribeFrame(TIEBitmap* Frame, TIOParams* Params) const {
  int32_t bps = 8, spp = 3;
  IEBitCountToBPSSPP(fBitCount, false, bps, spp);
  Params->SetBitsPerSample(bps);
  Params->SetSamplesPerPixel(spp);
  Params->SetDpiX(GetGlobalSettings()->DefaultDpiX());
  Params->SetDpiY(GetGlobalSettings()->DefaultDpiY());
  Params->SetWidth(Frame->Width());
  Params->SetHeight(Frame->Height());
  Params->SetOriginalWidth(Frame->Width());
  Params->SetOriginalHeight(Frame->Height());
  Params->FreeColorMap();
}

bool TIEAviReader::DecodesFrames() const {
  // RLE8 counts at 8 bits only, which lets ReadRle8 assume one byte per pixel.
  return (IsRle8(fCompression) && fBitCount == 8) || IsMjpeg(fCompression) || IsUncompressed(fCompression);
}

std::string TIEAviReader::CompressionText() const { return FourCCText(fCompression); }

bool TIEAviReader::ReadFrame(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress) {
  TAbortFlagScope scope(Progress);
  if (Index < 0 || Index >= FrameCount()) {
    IEFail(Progress, "AVI: frame " + std::to_string(Index) + " is out of range");
    return false;
  }
  try {
    // Checked before the decoders size buffers from the frame's dimensions.
    IECheckImageSizeLimit(fWidth, fHeight, "AVI");
    bool ok = false;
    // RLE8 receives the index itself, not the last filled frame: an empty chunk draws nothing, so
    // the canvas already repeats the frame before.
    if (!DecodesFrames())
      IEFail(Progress, "AVI: frames in " + CompressionText() + " are not supported");
    else if (IsRle8(fCompression))
      ok = ReadRle8(Index, Bitmap, Progress);
    else if (IsMjpeg(fCompression))
      ok = ReadMjpeg(fFrames[size_t(LastFilled(Index))], Bitmap, Progress);
    else
      ok = ReadDib(fFrames[size_t(LastFilled(Index))], Bitmap, Progress);
    if (ok && *Progress.Aborting) ok = false;
    return ok;
  } catch (const std::exception& e) {
    // Exceptions, a failed allocation included, end here as a recorded reason and false.
    IEFail(Progress, e.what());
    return false;
  }
}

namespace {

// A DIB of Size bytes of pixels after the 40-byte header and Palette, read by our BMP reader.
bool DecodeDib(int32_t Width, int32_t Height, int32_t BitCount, uint32_t Compression,
               const std::vector<uint8_t>& Palette, const uint8_t* Pixels, int64_t Size, TIEBitmap* Bitmap,
               TProgressRec& Progress) {
  std::vector<uint8_t> block(40 + Palette.size() + size_t(Size));
  uint8_t* h = block.data();
  IEPutLE32(h, 40);
  IEPutLE32(h + 4, uint32_t(Width));
  // A negative height survives the cast as two's complement, so -240 is stored as 0xFFFFFF10 and
  // still means top-down.
  IEPutLE32(h + 8, uint32_t(Height));
  IEPutLE16(h + 12, 1);
  IEPutLE16(h + 14, uint16_t(BitCount));
  IEPutLE32(h + 16, Compression);
  IEPutLE32(h + 20, uint32_t(Size));
  // Has to equal the entries copied below, because the pixels start right behind them.
  IEPutLE32(h + 32, uint32_t(Palette.size() / 4));
  if (!Palette.empty()) std::memcpy(h + 40, Palette.data(), Palette.size());
  if (Size) std::memcpy(h + 40 + Palette.size(), Pixels, size_t(Size));
  TIEMemStream ms(block.data(), int64_t(block.size()));
  TIOParams params;
  ReadBMPStream(
      &ms, Bitmap, &params,
      {.BlockSize = int64_t(block.size()), .NoFileHeader = true, .Progress = &Progress, .IgnoreAlpha = true});
  return !*Progress.Aborting;
}

// Decodes RLE8 Data over Canvas (Width x Height indexes, bottom row first); skips keep what is there.
void DecodeRle8(const uint8_t* Data, int64_t Size, uint8_t* Canvas, int32_t Width, int32_t Height, int64_t RowLen) {
  int64_t p = 0;
  int32_t x = 0, y = 0;
  auto put = [&](uint8_t v) {
    // Pixels outside the canvas are dropped while x still advances, so damaged data cannot write
    // past the buffer.
    if (x < Width && y < Height) Canvas[y * RowLen + x] = v;
    ++x;
  };
  while (p + 1 < Size && y < Height) {
    const uint8_t n = Data[p], v = Data[p + 1];
    p += 2;
    // A nonzero first byte is a run: 3, 7 writes index 7 three times. After a zero, the second
    // byte is end of line (0), end of frame (1), a move (2) or a count of literal indexes.
    if (n > 0) {
      for (int32_t i = 0; i < n && x < Width; ++i)
        put(v);
    } else if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (p + 1 >= Size) return;
      // A move leaves the pixels it passes as the earlier frame drew them, which is how delta
      // frames store unchanged areas.
      x += Data[p];
      y += Data[p + 1];
      p += 2;
    } else {
      for (int32_t i = 0; i < v && p < Size; ++i)
        put(Data[p++]);
      // Literals are padded to an even length: three of them occupy four bytes.
      p += v & 1;
    }
  }
}

} // namespace

bool TIEAviReader::ReadDib(const TChunk& C, TIEBitmap* Bitmap, TProgressRec& Progress) {
  // Rows are padded to four bytes: 10 pixels of 24 bits are 30 bytes, stored as 32.
  const int64_t rowLen = ((int64_t(fWidth) * fBitCount + 31) / 32) * 4;
  if (fBitCount < 1 || rowLen * fHeight > int64_t(C.Size)) {
    IEFail(Progress, "AVI: frame data shorter than the frame");
    return false;
  }
  std::vector<uint8_t> data(C.Size);
  if (!ReadAt(C.Offset, data.data(), C.Size)) {
    IEFail(Progress, "AVI: frame beyond the end of the file");
    return false;
  }
  // C must be an element of fFrames, not a copy, because its index is worked out from its address.
  const int32_t index = int32_t(&C - fFrames.data());
  const std::vector<uint8_t> pal = fBitCount <= 8 ? PaletteAt(index) : std::vector<uint8_t>();
  // Keeps the 2^bits entries the depth can address, 64 bytes at 4 bits; deeper frames pass no
  // palette.
  const std::vector<uint8_t> used(pal.begin(), pal.begin() + std::min<size_t>(pal.size(), size_t(4) << fBitCount));
  return DecodeDib(fWidth, fTopDown ? -fHeight : fHeight, fBitCount, 0, used, data.data(),
                   rowLen * fHeight, Bitmap, Progress);
}

bool TIEAviReader::ReadRle8(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress) {
  const int64_t rowLen = ((int64_t(fWidth) + 3) / 4) * 4;
  // Delta frames draw over the frame before: start from the last key frame unless the canvas
  // already holds a frame between it and this one.
  int32_t from = Index;
  while (from > 0 && !fFrames[size_t(from)].Key)
    --from;
  // With a key frame at 10, the canvas at 12 and frame 15 wanted, decoding resumes at 13. When the
  // canvas already holds Index, the loop below does not run.
  if (fRleFrame >= from && fRleFrame <= Index) from = fRleFrame + 1;
  // True only when starting at the key frame, which must not show older pixels through its skips.
  if (from <= Index && fFrames[size_t(from)].Key) fRleCanvas.assign(size_t(rowLen * fHeight), 0);
  fRleCanvas.resize(size_t(rowLen * fHeight), 0);
  std::vector<uint8_t> data;
  for (int32_t i = from; i <= Index; ++i) {
    const TChunk& c = fFrames[size_t(i)];
    data.resize(c.Size);
    if (!ReadAt(c.Offset, data.data(), c.Size)) {
      // Disowns the canvas, so the next call starts again from a key frame.
      fRleFrame = -1;
      IEFail(Progress, "AVI: frame beyond the end of the file");
      return false;
    }
    DecodeRle8(data.data(), int64_t(data.size()), fRleCanvas.data(), fWidth, fHeight, rowLen);
    fRleFrame = i;
  }
  // The canvas holds indexes, not colours, so the palette in force at Index is applied to the
  // whole image, including parts drawn by earlier frames.
  return DecodeDib(fWidth, fHeight, 8, 0, PaletteAt(Index), fRleCanvas.data(), rowLen * fHeight, Bitmap, Progress);
}

bool TIEAviReader::ReadMjpeg(const TChunk& C, TIEBitmap* Bitmap, TProgressRec& Progress) {
  std::vector<uint8_t> data(C.Size);
  if (!ReadAt(C.Offset, data.data(), C.Size)) {
    IEFail(Progress, "AVI: frame beyond the end of the file");
    return false;
  }
  // The JPEG reader gets a stream of this chunk alone and cannot run on into the next one.
  TIEMemStream ms(data.data(), int64_t(data.size()));
  TIOParams params;
  ReadJpegFromStream(&ms, Bitmap, &params, {.Progress = &Progress});
  return !*Progress.Aborting;
}
