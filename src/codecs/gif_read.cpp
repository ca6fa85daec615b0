// GIF reading: one walk over the blocks makes an index of the frames (their descriptors and
// control values) and collects the comments; a frame is then decoded straight from its place.
// The one-frame reader and the frame reader of the single-image component share this.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "codecs/gif.h"
#include "codecs/gif_format.h"
#include "codecs/gif_internal.h"
#include "codecs/lzw.h"
#include "core/settings.h"
#include "platform/rtl/unicode.h"
#include "io/buffered_streams.h"
#include "io/gif_frame_reader.h"
#include "io/io_params.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"

namespace {

// Stands in for colours a table lacks: background and pixel indexes past the table's end. Together
// with kWhite it also identifies the two-entry table that makes a frame one-bit.
constexpr TRGB kBlack{0, 0, 0};
constexpr TRGB kWhite{255, 255, 255};

// Returns -1 when nothing could be read, which keeps the end of the stream apart from a real zero
// byte, the sub-block terminator.
int32_t ReadByte(TStream* S) {
  uint8_t b = 0;
  return S->Read(&b, 1) == 1 ? b : -1;
}

// Colour table entries from R, G, B bytes to memory order.
void TableFromBytes(const uint8_t* Bytes, int32_t Count, std::vector<TRGB>& Table) {
  // The file stores R, G, B while TRGB is filled B, G, R, hence the reversed offsets: entry 1
  // takes bytes 5, 4, 3.
  Table.resize(size_t(Count));
  for (int32_t i = 0; i < Count; ++i)
    Table[size_t(i)] = TRGB{Bytes[3 * i + 2], Bytes[3 * i + 1], Bytes[3 * i]};
}

// Packed's low three bits give the size, so n is at most 256 and the 768-byte buffer always
// suffices. On a short read Table is left untouched.
bool ReadTable(TStream* S, uint8_t Packed, std::vector<TRGB>& Table) {
  const int32_t n = GIFTableEntries(Packed);
  uint8_t bytes[256 * 3];
  if (S->Read(bytes, 3 * n) != 3 * n) return false;
  TableFromBytes(bytes, n, Table);
  return true;
}

// Calls Block for every data sub-block of the extension or image data at the stream's position,
// up to the terminator. False when the sub-blocks run past the end of the stream.
template <typename F> bool WalkSubBlocks(TStream* S, F&& Block) {
  // A sub-block's length is one byte, so 255 bytes hold the longest. Block runs as soon as a
  // sub-block is read, before the terminator is seen; a false result can therefore follow blocks
  // already delivered. The data pointer is good only during the call, since the buffer is reused.
  uint8_t data[255];
  for (;;) {
    const int32_t n = ReadByte(S);
    if (n < 0) return false;
    if (n == 0) return true;
    if (S->Read(data, n) != n) return false;
    Block(data, n);
  }
}

// Seeks over the data instead of reading it. Size is the stream's full size; a block that would
// pass it is refused before the seek. One ending exactly at Size is accepted, and the missing
// terminator then makes the next ReadByte fail.
bool SkipSubBlocks(TStream* S, int64_t Size) {
  for (;;) {
    const int32_t n = ReadByte(S);
    if (n < 0) return false;
    if (n == 0) return true;
    const int64_t to = S->Position() + n;
    if (to > Size) return false;
    S->SetPosition(to);
  }
}

// Returns false so that a bool function can report its reason and leave in one statement.
bool GIFFail(TProgressRec& Progress, const std::string& Why) {
  IEFail(Progress, Why);
  return false;
}

std::string NoFrameReason(int32_t Wanted, int32_t Count) {
  if (Count == 0) return "GIF: the file holds no frame";
  return "GIF: there is no frame " + std::to_string(Wanted) + " (the file holds " + std::to_string(Count) + ")";
}

} // namespace

bool GIFBuildIndex(TStream* Stream, TGIFIndex& Index, std::string* Why) {
  // Starts from an empty index so that a reused one keeps no frames or comments from an earlier
  // walk. Once the header and global table are read the result is true, however the rest ends: a
  // cut block just stops the walk and the frames found so far remain usable.
  Index = TGIFIndex();
  auto fail = [Why](const char* Text) {
    if (Why) *Why = Text;
    return false;
  };
  uint8_t h[kGIFHeaderSize];
  if (Stream->Read(h, kGIFHeaderSize) != kGIFHeaderSize) return fail("GIF: the file ends inside its header");
  if (h[0] != 'G' || h[1] != 'I' || h[2] != 'F') return fail("GIF: no \"GIF\" signature");
  TGIFHeader& hd = Index.Header;
  hd.Version.assign(reinterpret_cast<const char*>(h), 6);
  hd.Width = IEGetLE16(h + 6);
  hd.Height = IEGetLE16(h + 8);
  hd.Packed = h[10];
  hd.Background = h[11];
  hd.Aspect = h[12];
  // Without a global table Index.Global stays empty, which later readers must allow for.
  if (hd.HasGlobalTable() && !ReadTable(Stream, hd.Packed, Index.Global))
    return fail("GIF: the file ends inside the global colour table");
  const int64_t size = Stream->Size();
  Index.EndsAfterTables = Stream->Position() >= size;

  // Control values wait here until the next image descriptor takes them. If several control
  // extensions precede one image, the last usable one wins.
  TGIFControl pending;
  for (;;) {
    const int32_t b = ReadByte(Stream);
    if (b < 0 || b == kGIFTrailer) break;
    if (b == kGIFExtension) {
      const int32_t label = ReadByte(Stream);
      if (label < 0) break;
      bool whole = true;
      if (label == kGIFControlLabel) {
        bool first = true;
        whole = WalkSubBlocks(Stream, [&](const uint8_t* d, int32_t n) {
          // Only the first sub-block counts, and only with its four value bytes present. Bytes 05
          // 0A 00 02 give Packed 5 (transparent, disposal 1), Delay 10 and TranspIndex 2.
          if (first && n >= 4) pending = TGIFControl{d[0], IEGetLE16(d + 1), d[3]};
          first = false;
        });
      } else if (label == kGIFCommentLabel) {
        whole = WalkSubBlocks(Stream, [&](const uint8_t* d, int32_t n) {
          // Each sub-block becomes a comment line of its own, cut at its first zero byte; memchr
          // is bounded by n because the data need not contain one.
          const auto* end = static_cast<const uint8_t*>(std::memchr(d, 0, size_t(n)));
          const std::string line(reinterpret_cast<const char*>(d), end ? size_t(end - d) : size_t(n));
          if (!line.empty()) Index.Comments.push_back(IEUtf8OrWindows1252(line));
        });
      } else {
        whole = SkipSubBlocks(Stream, size);
      }
      if (!whole) break;
    } else if (b == kGIFImage) {
      TGIFFrameEntry e;
      // Taken after the 0x2C byte was consumed, so GIFReadFrame can seek here and read the nine
      // descriptor bytes at once.
      e.Descriptor = Stream->Position();
      e.Control = pending;
      // Cleared so that a following frame without a control extension doesn't inherit this frame's
      // delay or transparency.
      pending = TGIFControl();
      uint8_t d[kGIFDescriptorSize];
      if (Stream->Read(d, kGIFDescriptorSize) != kGIFDescriptorSize) break;
      // Added before the table and data are checked: a frame cut after its descriptor still
      // counts, and GIFReadFrame deals with it when it is asked for.
      Index.Frames.push_back(e);
      int64_t at = Stream->Position();
      // With d[8] = 0x81 the local table has 4 entries, so 12 bytes are skipped, then the code
      // size byte.
      if (d[8] & 0x80) at += 3 * int64_t(GIFTableEntries(d[8]));
      at += 1; // the LZW code size
      if (at > size) break;
      Stream->SetPosition(at);
      if (!SkipSubBlocks(Stream, size)) break;
    }
    // Any other byte is skipped.
  }
  return true;
}

// ---- One frame ----

void GIFSetHeaderParams(const TGIFIndex& Ix, TIOParams* P) {
  // GIF_Background is set only when there is a global table; otherwise P keeps the value it had.
  // Comments are replaced, not added to those of an earlier read.
  const TGIFHeader& h = Ix.Header;
  P->SetGIF_Version(h.Version);
  P->SetGIF_WinWidth(h.Width);
  P->SetGIF_WinHeight(h.Height);
  P->SetGIF_Ratio(h.Aspect);
  P->SetDefaultDpi(); // GIF has no resolution
  P->SetSamplesPerPixel(1);
  // A background index past the table reads as black.
  if (h.HasGlobalTable())
    P->SetGIF_Background(h.Background < Ix.Global.size() ? Ix.Global[h.Background] : kBlack);
  TStrings* c = P->GIF_Comments();
  c->Clear();
  for (const std::string& line : Ix.Comments)
    c->Add(line);
  P->SetGIF_ImageCount(int32_t(Ix.Frames.size()));
}

bool GIFReadFrame(TStream* S, const TGIFIndex& Ix, size_t K, TIOParams* P, TProgressRec& Prog, bool ParamsOnly,
                  TGIFFrame& F) {
  // K must be below Frames.size(); both callers check it first. The seek to the stored position
  // lets frames be read in any order.
  const TGIFFrameEntry& e = Ix.Frames[K];
  const int64_t size = S->Size();
  S->SetPosition(e.Descriptor);
  uint8_t d[kGIFDescriptorSize];
  if (S->Read(d, kGIFDescriptorSize) != kGIFDescriptorSize)
    return GIFFail(Prog, "GIF: the file ends inside the descriptor of frame " + std::to_string(K));
  F.Left = IEGetLE16(d);
  F.Top = IEGetLE16(d + 2);
  F.Width = IEGetLE16(d + 4);
  F.Height = IEGetLE16(d + 6);
  F.Interlaced = (d[8] & 0x40) != 0;
  F.Control = e.Control;
  std::vector<TRGB> local;
  const bool hasLocal = (d[8] & 0x80) != 0;
  if (hasLocal && !ReadTable(S, d[8], local))
    return GIFFail(Prog, "GIF: the file ends inside the colour table of frame " + std::to_string(K));
  // A local table replaces the global one entirely. With neither, table is empty, TableLen is 0
  // and the whole map is black, while Bits still comes from the header.
  const std::vector<TRGB>& table = hasLocal ? local : Ix.Global;
  F.TableLen = int32_t(table.size());
  F.Bits = (hasLocal ? d[8] & 7 : Ix.Header.Packed & 7) + 1;
  // Indexes past the table read as black.
  F.Map.fill(kBlack);
  std::copy(table.begin(), table.end(), F.Map.begin());

  if (!IEDoProgress(Prog, 30)) return false;
  // Map always has 256 entries, so any byte is a valid index, even one past the table. The
  // parameters are set before the size gate, so P describes a frame that is then refused.
  P->SetGIF_TranspColor(F.Map[e.Control.TranspIndex]);
  P->SetGIF_XPos(F.Left);
  P->SetGIF_YPos(F.Top);
  P->SetWidth(F.Width);
  P->SetHeight(F.Height);
  P->SetOriginalWidth(F.Width);
  P->SetOriginalHeight(F.Height);
  P->SetGIF_DelayTime(e.Control.Delay);
  P->SetGIF_FlagTranspColor(e.Control.Transparent());
  P->SetGIF_Interlaced(F.Interlaced);
  P->SetGIF_Action(TIEGIFAction(e.Control.Disposal()));
  P->InitColorMap(F.TableLen, table.empty() ? nullptr : table.data());
  P->SetBitsPerSample(F.Bits);
  P->SetSamplesPerPixel(1);
  // The order matters: index 0 must be black and 1 white, because GIFFillBitmap copies indexes
  // straight into bits. The length test comes first and guards table[0] and table[1].
  F.OneBit = F.Bits == 1 && F.TableLen == 2 && table[0] == kBlack && table[1] == kWhite;
  if (ParamsOnly) return true;

  // The gate before any allocation: the pixel limit, and no more pixels than the data left in
  // the stream could code (an LZW byte expands to at most a few thousand pixels).
  const int64_t pixels = int64_t(F.Width) * F.Height;
  // Counts everything up to the stream's end, later frames included, so the limit is generous.
  // With 100 bytes left it is 65536 + 300000 = 365536 pixels: 600 x 600 passes, 1000 x 1000 is
  // refused.
  const int64_t left = std::max<int64_t>(size - S->Position(), 0);
  if (pixels > GetGlobalSettings()->MaxImagePixels() || pixels > 65536 + left * 3000 ||
      (!F.OneBit && (F.Width > 65000 || F.Height > 65000) && left < 2000))
    return GIFFail(Prog, "GIF: frame " + std::to_string(K) + " of " + std::to_string(F.Width) + " x " +
                             std::to_string(F.Height) + " pixels exceeds the pixel limit or what the file could hold");
  // Zeroed first, so a pixel the decoder leaves unwritten reads as index 0.
  F.Pixels.assign(size_t(pixels), 0);
  const int64_t before = S->Position();
  GIFLZWDecode(S, F.Height, F.Width, F.Interlaced, F.Pixels.data(), false);
  // An unmoved stream position is the sign that there was no image data to take.
  if (S->Position() == before) return GIFFail(Prog, "GIF: frame " + std::to_string(K) + " has no image data");
  return IEDoProgress(Prog, 70);
}

// The flag alone is not enough: many frames could set it without using the index, and searching
// the pixels spares the callers a fully opaque alpha channel.
bool GIFFrameHasTransparency(const TGIFFrame& F) {
  return F.Control.Transparent() && !F.Pixels.empty() &&
         std::memchr(F.Pixels.data(), F.Control.TranspIndex, F.Pixels.size()) != nullptr;
}

bool GIFFillBitmap(const TGIFFrame& F, TIEBitmap* B, bool Native) {
  // OneBit wins over Native, so a black and white frame becomes ie1g either way.
  const TIEPixelFormat fmt = F.OneBit ? ie1g : Native ? ie8p : ie24RGB;
  if (F.Width == 0 || F.Height == 0) {
    B->FreeImage(true);
    return true;
  }
  if (!B->Allocate(F.Width, F.Height, fmt) || B->IsEmpty()) return false;
  const uint8_t* src = F.Pixels.data();
  const int64_t w = F.Width;
  if (fmt == ie8p) {
    // All 256 entries are set, not just the table's, because pixels may hold indexes past it;
    // those show as black.
    for (int32_t i = 0; i < 256; ++i)
      B->SetPalette(i, F.Map[size_t(i)]);
    B->SetPaletteUsed(1 << F.Bits);
  }
  for (int32_t y = 0; y < F.Height; ++y, src += w) {
    void* row = B->GetScanLine(y);
    if (fmt == ie8p) {
      std::memcpy(row, src, size_t(w));
    } else if (fmt == ie1g) {
      auto* r = static_cast<uint8_t*>(row);
      // The row is cleared, then a bit is set for each index 1, leftmost pixel in the highest bit:
      // x = 10 sets 0x20 in r[1]. Other indexes stay 0, black, as in the map.
      std::memset(r, 0, size_t((w + 7) / 8));
      for (int64_t x = 0; x < w; ++x)
        if (src[x] == 1) r[x >> 3] |= uint8_t(0x80 >> (x & 7));
    } else {
      auto* r = static_cast<TRGB*>(row);
      for (int64_t x = 0; x < w; ++x)
        r[x] = F.Map[src[x]];
    }
  }
  return true;
}

void GIFFillAlpha(const TGIFFrame& F, const std::function<uint8_t*(int32_t)>& Row) {
  // Doesn't look at the transparency flag, so callers ask GIFFrameHasTransparency first. Row must
  // return room for Width bytes.
  const uint8_t t = F.Control.TranspIndex;
  const uint8_t* src = F.Pixels.data();
  for (int32_t y = 0; y < F.Height; ++y, src += F.Width) {
    uint8_t* a = Row(y);
    for (int32_t x = 0; x < F.Width; ++x)
      a[x] = src[x] == t ? 0 : 255;
  }
}

// Memory streams are walked directly; others through a read buffer, since the walk reads the
// blocks a byte at a time.
std::unique_ptr<TStream> GIFBufferFor(TStream* Stream) {
  if (dynamic_cast<TCustomMemoryStream*>(Stream)) return nullptr;
  return std::make_unique<TIEBufferedReadStream>(Stream, 65536);
}

void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, const TIEGIFReadOptions& O) {
  TProgressRec silent;
  TProgressRec& Progress = O.Progress ? *O.Progress : silent;
  int32_t frames = 0;
  int32_t& FrameCount = O.FrameCount ? *O.FrameCount : frames;
  const bool ParamsOnly = O.ParamsOnly;
  TAbortFlagScope flag(Progress);
  bool& abort = *Progress.Aborting;
  FrameCount = 0;
  if (!IEDoProgress(Progress, 0)) return;
  std::unique_ptr<TStream> buffered = GIFBufferFor(Stream);
  TStream* s = buffered ? buffered.get() : Stream;
  TGIFIndex ix;
  std::string why;
  if (!GIFBuildIndex(s, ix, &why)) {
    IEFail(Progress, why);
    return;
  }
  GIFSetHeaderParams(ix, IOParams);
  // No return is needed here: the index then has no frames, so the range check below ends the call
  // with FrameCount 0.
  if (ix.EndsAfterTables) IEFail(Progress, "GIF: the file ends after its colour tables");
  FrameCount = int32_t(ix.Frames.size());
  const int32_t wanted = IOParams->GIF_ImageIndex();
  // With ParamsOnly a missing frame is no failure of its own: the caller still gets the header
  // parameters and the frame count.
  if (wanted < 0 || wanted >= FrameCount) {
    // No such frame: a load has nothing to show.
    if (!ParamsOnly) IEFail(Progress, NoFrameReason(wanted, FrameCount));
    return;
  }
  if (abort) return;
  TGIFFrame f;
  // A null Bitmap is treated like ParamsOnly, so no pixels are decoded.
  if (!GIFReadFrame(s, ix, size_t(wanted), IOParams, Progress, ParamsOnly || !Bitmap, f) || ParamsOnly || !Bitmap)
    return;
  if (!GIFFillBitmap(f, Bitmap, IOParams->NativePixelFormat())) {
    IEFail(Progress, "GIF: no memory for " + std::to_string(f.Width) + " x " + std::to_string(f.Height) + " pixels");
    return;
  }
  // Without O.AlphaMask no mask is touched. Otherwise an existing mask object is reused for a
  // transparent frame, and dropped for an opaque one or under SkipMask, so no mask of an earlier
  // load survives.
  if (O.AlphaMask) {
    std::unique_ptr<TIEMask>& AlphaMask = *O.AlphaMask;
    if (!O.SkipMask && GIFFrameHasTransparency(f)) {
      if (!AlphaMask) AlphaMask = std::make_unique<TIEMask>();
      AlphaMask->AllocateBits(f.Width, f.Height, 8);
      TIEMask* m = AlphaMask.get();
      GIFFillAlpha(f, [m](int32_t y) { return static_cast<uint8_t*>(m->GetScanLine(y)); });
    } else {
      AlphaMask.reset();
    }
  }
  if (!abort && Progress.OnProgress) IEDoProgress(Progress, 100);
}

void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParams* IOParams,
                   TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask,
                   bool SkipMask) {
  ReadGIFStream(Stream, Bitmap, IOParams,
                {.ParamsOnly = ParamsOnly,
                 .Progress = &Progress,
                 .FrameCount = &FrameCount,
                 .AlphaMask = &AlphaMask,
                 .SkipMask = SkipMask});
}

// ---- The frame reader ----

namespace {

// Serves frames of one stream in any order. The first ReadFrame walks the blocks and keeps the
// index; later calls go straight to the wanted frame, each decoded alone and not composed with
// earlier ones. The shared stream position and the lazily built index make calls dependent on the
// same state, so they must not overlap.
class TGIFFrameReader : public TIEGIFFrameReader {
public:
  explicit TGIFFrameReader(TStream* Stream) : fStream(Stream), fStart(Stream->Position()) {
    fBuffered = GIFBufferFor(Stream);
  }

  void ReadFrame(int32_t Index, TIEBitmap* Frame, TIOParams* Params, TProgressRec& Progress) override {
    TAbortFlagScope flag(Progress);
    TStream* s = fBuffered ? fBuffered.get() : fStream;
    if (!fIndexed) {
      s->SetPosition(fStart);
      fValid = GIFBuildIndex(s, fIndex, &fWhy);
      // Set on failure too, so a bad stream is walked once and later calls repeat the stored fWhy.
      fIndexed = true;
    }
    if (!fValid) {
      IEFail(Progress, fWhy);
      return;
    }
    GIFSetHeaderParams(fIndex, Params);
    if (fIndex.EndsAfterTables) {
      IEFail(Progress, "GIF: the file ends after its colour tables");
      return;
    }
    if (Index < 0 || size_t(Index) >= fIndex.Frames.size()) {
      IEFail(Progress, NoFrameReason(Index, int32_t(fIndex.Frames.size())));
      return;
    }
    TGIFFrame f;
    // A null Frame asks for the parameters only.
    if (!GIFReadFrame(s, fIndex, size_t(Index), Params, Progress, Frame == nullptr, f) || !Frame) return;
    if (!GIFFillBitmap(f, Frame, Params->NativePixelFormat())) {
      IEFail(Progress, "GIF: no memory for " + std::to_string(f.Width) + " x " + std::to_string(f.Height) + " pixels");
      return;
    }
    if (GIFFrameHasTransparency(f)) {
      TIEBitmap* alpha = Frame->AlphaChannel();
      GIFFillAlpha(f, [alpha](int32_t y) { return static_cast<uint8_t*>(alpha->GetScanLine(y)); });
      // GIFFrameHasTransparency has found at least one transparent pixel, so the channel is surely
      // not all 255.
      alpha->SetFull(false);
    } else {
      // Frame may be reused between calls; this drops the alpha left by a transparent frame before
      // it.
      Frame->RemoveAlphaChannel();
    }
  }

private:
  // Not owned: the stream must outlive the reader.
  TStream* fStream;
  int64_t fStart;
  std::unique_ptr<TStream> fBuffered;
  TGIFIndex fIndex;
  std::string fWhy; // why the index could not be built
  // fValid means something only once fIndexed is true.
  bool fIndexed = false, fValid = false;
};

} // namespace

std::unique_ptr<TIEGIFFrameReader> GIFMakeFrameReader(TStream* Stream) {
  return std::make_unique<TGIFFrameReader>(Stream);
}
