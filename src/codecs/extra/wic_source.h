#pragma once
// Inside the codec bridge: the decoded images its format back ends hand over, the back ends'
// decoder and encoder shapes, and the row conversions between the bridge's pixel layouts.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/defs.h"
#include "core/file_types.h"
#include "core/progress.h"

class TIEBitmap;
class TObject;
class TIOParams;
class TStream;

// The bridge's pixel layouts, named as the system component names them. 24bppRGB stands for
// every layout outside the table: such sources are read as 24bppBGR.
enum TIEWICPixelFormat : int {
  wicpfUnknown,
  wicpfBlackWhite,
  wicpf1bppIndexed,
  wicpf8bppIndexed,
  wicpf8bppGray,
  wicpf16bppGray,
  wicpf24bppBGR,
  wicpf32bppBGR,
  wicpf32bppBGRA,
  wicpf32bppRGBA,
  wicpf48bppRGB,
  wicpf32bppCMYK,
  wicpf24bppRGB,
};

// Bytes of a row of Width pixels in Format (1-bit layouts padded to whole bytes).
int64_t IEWICRowBytes(TIEWICPixelFormat Format, int32_t Width);
// Lays a large frame block in huge pages (nothing for a small one).
void IEWICAdviseBlock(void* Block, int64_t Size);

// The block of a decoded frame: bytes that a resize leaves as they come (the decoder writes every
// one it hands over), a large block laid in huge pages so that the decoder's first writes fault in
// few pages.
template <class T> struct TIEWICBlockAllocator {
  using value_type = T;
  TIEWICBlockAllocator() = default;
  template <class U> TIEWICBlockAllocator(const TIEWICBlockAllocator<U>&) noexcept {}
  T* allocate(size_t N) {
    T* p = std::allocator<T>().allocate(N);
    IEWICAdviseBlock(p, int64_t(N * sizeof(T)));
    return p;
  }
  void deallocate(T* P, size_t N) noexcept { std::allocator<T>().deallocate(P, N); }
  template <class U> void construct(U* P) noexcept { ::new (static_cast<void*>(P)) U; }
  template <class U, class... A> void construct(U* P, A&&... Args) {
    ::new (static_cast<void*>(P)) U(std::forward<A>(Args)...);
  }
  template <class U> bool operator==(const TIEWICBlockAllocator<U>&) const noexcept { return true; }
};
using TIEWICPixels = std::vector<uint8_t, TIEWICBlockAllocator<uint8_t>>;

// A decoded image: rows of Stride bytes, top row first. Palette entries are 0xAARRGGBB. The rows
// are Pixels, or a block the back end's library holds (Borrow), kept alive by the image.
struct TIEWICImage {
  int32_t Width = 0;
  int32_t Height = 0;
  TIEWICPixelFormat Format = wicpfUnknown;
  int64_t Stride = 0;
  TIEWICPixels Pixels;
  std::vector<uint32_t> Palette;
  double DpiX = 0; // 0: the global default
  double DpiY = 0;

  // Sizes Pixels for Width x Height in Format, every byte zero.
  void Allocate(int32_t W, int32_t H, TIEWICPixelFormat F);
  // Sizes Pixels for Width x Height in Format without clearing them: for a decoder that writes
  // every row before it hands the frame over (or raises).
  void AllocateToWrite(int32_t W, int32_t H, TIEWICPixelFormat F);
  // Takes the rows where the library left them: Rows (Stride bytes apart, at least a row of F
  // each) stay valid as long as Owner lives; Pixels is emptied.
  void Borrow(int32_t W, int32_t H, TIEWICPixelFormat F, const uint8_t* Rows, int64_t RowStride,
              std::shared_ptr<const void> Owner);
  const uint8_t* Row(int32_t y) const { return (fBorrowed ? fBorrowed : Pixels.data()) + Stride * y; }
  // A borrowed block is for reading only.
  uint8_t* Row(int32_t y) { return const_cast<uint8_t*>(std::as_const(*this).Row(y)); }

private:
  // Sets the layout of W x H in F with rows of its own (none borrowed); their bytes.
  size_t Layout(int32_t W, int32_t H, TIEWICPixelFormat F);

  const uint8_t* fBorrowed = nullptr;
  std::shared_ptr<const void> fOwner;
};

// Raises EIEException "WIC Failure: <Step>" ("WIC Failure" alone for an empty step).
[[noreturn]] void IEWICFailure(const std::string& Step);
// Row progress of a Height-row image: every row up to 100 rows, else every round(Height / 100)-th
// row; the value is y x 100 / Height rounded, with a null sender.
void IEWICReportRow(const std::function<void(TObject*, int32_t)>& OnProgress, int32_t y, int32_t Height);
// The stream's bytes from its position to the end; empty when there are none or more than Limit.
std::vector<uint8_t> IEWICReadRest(TStream* Stream, int64_t Limit);

// Converts Width pixels of one row from layout From to layout To (To is one of 24bppBGR,
// 32bppBGRA, 8bppIndexed from 1bppIndexed, or From itself). Palette serves indexed sources.
// False when the pair is not one the bridge converts.
bool IEWICConvertRow(const uint8_t* Src, TIEWICPixelFormat From, uint8_t* Dst, TIEWICPixelFormat To,
                     int32_t Width, const std::vector<uint32_t>& Palette);

// A format back end's decoder, opened on a stream's content.
class TIEWICDecoder {
public:
  virtual ~TIEWICDecoder() = default;
  // The file-type id of the decoder (29, 32, 33, 34, or the id of one of our own codecs).
  virtual int32_t FileType() const = 0;
  // Friendly name, author and version, as codec information reports them.
  virtual std::string FriendlyName() const = 0;
  virtual std::string Version() const { return std::string(); }
  virtual int32_t FrameCount() = 0;
  // Decodes frame Index; raises EIEException for a frame that cannot be decoded.
  virtual void Frame(int32_t Index, TIEWICImage& Out) = 0;
  // The size and layout Frame(Index) will give, when the decoder knows them without decoding;
  // false otherwise.
  virtual bool FrameLayout(int32_t /*Index*/, int32_t& /*Width*/, int32_t& /*Height*/,
                           TIEWICPixelFormat& /*Format*/) {
    return false;
  }
  // Frame(Index) decoded a band of rows at a time: Rows(Y0, Y1) is called on the calling thread
  // as soon as rows Y0..Y1 of Out are final (Out is allocated before the first call; later bands
  // never touch earlier rows), so they can be moved on while the decoder goes on. False, with
  // nothing done, when this decoder decodes whole frames only; raises as Frame does.
  virtual bool FrameInBands(int32_t /*Index*/, TIEWICImage& /*Out*/,
                            const std::function<void(int32_t, int32_t)>& /*Rows*/) {
    return false;
  }
  // The frame's stored thumbnail or the file's preview; false when there is none.
  virtual bool Thumbnail(int32_t /*Index*/, TIEWICImage& /*Out*/) { return false; }
  virtual bool Preview(TIEWICImage& /*Out*/) { return false; }
  // The frame's EXIF block (a TIFF structure, optionally behind "Exif\0\0"); empty when none.
  virtual std::vector<uint8_t> Exif(int32_t /*Index*/) { return {}; }
  // Our own codecs and the RAW back end decode straight into the bitmap: true when this decoder
  // did (Frame unused). Progress carries the caller's event and abort flag.
  virtual bool DecodeInto(int32_t /*Index*/, TIEBitmap* /*Bitmap*/, TIOParams* /*Params*/, TProgressRec& /*Progress*/) {
    return false;
  }
};

// A format back end's encoder, writing one image into a stream.
class TIEWICEncoder {
public:
  virtual ~TIEWICEncoder() = default;
  virtual std::string FriendlyName() const = 0;
  virtual std::string Version() const { return std::string(); }
  // Whether the encoder takes rows in Format.
  virtual bool Accepts(TIEWICPixelFormat Format) const = 0;
  // Starts a frame; raises EIEException (with the bridge's failure text) when it cannot.
  virtual void Begin(int32_t Width, int32_t Height, TIEWICPixelFormat Format, double DpiX, double DpiY) = 0;
  virtual void WriteRow(const uint8_t* Row) = 0;
  // Finishes the frame into the stream; false when the library refused it.
  virtual bool Commit() = 0;
};

// The encoder options the bridge hands its back ends (those that apply to them).
struct TIEWICEncoderOptions {
  double ImageQuality = -1; // 0..1; negative: the library's default
  bool Lossless = false;
  bool UseCodecOptions = false;
  int32_t Quality = 1;
  int32_t Overlap = 1;
  int32_t Subsampling = 3;
  int32_t HorizontalTileSlices = 0;
  int32_t VerticalTileSlices = 0;
  bool FrequencyOrder = true;
};

// The decoder for the stream's content from its position: FileType 0 (or an id without a
// container) lets the content choose; 20 takes the camera RAW decoder; another id takes only that format's decoder. Null when no
// decoder takes the content (Why, when given, then says why). The stream position is where the
// decoder left it.
std::unique_ptr<TIEWICDecoder> IECreateWICDecoder(TStream* Stream, TIOFileType FileType, std::string* Why = nullptr);
// The friendly name codec information gives the bridge's decoder of a file-type id ("WMP Decoder",
// "<format> Decoder" for our own codecs), and its version where a library reports one; empty
// names for an id the bridge has no decoder for. The version is empty, too, when the decoder's
// library is not available (its module missing or not loading): it never raises.
std::string IEWICDecoderName(TIOFileType FileType);
std::string IEWICDecoderVersion(TIOFileType FileType);
// Whether the decoder of a file-type id can work: a decoder whose library sits in a module (HEIF,
// WebP, camera RAW) sets its back end up on this ask, and is not available when that fails; HEIF
// also needs a decoder plug-in of libheif; HD Photo needs its decoding helper
// (IEHDPDecoderAvailable). True for the decoders of our own code.
bool IEWICDecoderAvailable(TIOFileType FileType);
// The system component's class identifier of the decoder of a file-type id ("{...}"), the first
// of its decoders; empty for the other images and ids without one.
std::string IEWICDecoderClassId(TIOFileType FileType);
// Versions of the libraries behind the HEIF, WebP and camera RAW decoders.
std::string IEHEIFLibraryVersion();
std::string IEWebPLibraryVersion();
std::string IELibRawVersion();
// The name failure reasons give a bridge format: "HD Photo", "DDS", "HEIF", "WebP", else "WIC".
std::string IEWICFormatName(TIOFileType FileType);
// The encoder of a container id writing at the stream's position; null when there is none. Our
// own writers behind the bridge take Params (may be null) as they are.
std::unique_ptr<TIEWICEncoder> IECreateWICEncoder(TStream* Stream, TIOFileType FileType,
                                                  const TIEWICEncoderOptions& Options, TIOParams* Params);

// The back ends (each in its own file).
std::unique_ptr<TIEWICDecoder> IEOpenDDSDecoder(TStream* Stream);
std::unique_ptr<TIEWICEncoder> IECreateDDSEncoder(TStream* Stream);
std::unique_ptr<TIEWICDecoder> IEOpenWebPDecoder(TStream* Stream);
std::unique_ptr<TIEWICDecoder> IEOpenHEIFDecoder(TStream* Stream);
std::unique_ptr<TIEWICDecoder> IEOpenHDPDecoder(TStream* Stream);
std::unique_ptr<TIEWICEncoder> IECreateHDPEncoder(TStream* Stream, const TIEWICEncoderOptions& Options);
// HD Photo files are decoded by a helper program (pixmora-hdp beside the program), the encoder
// writes through the module of libjxr: the decoder is available when the helper is there to run.
bool IEHDPDecoderAvailable();
// Runs the program at Path as the decoding helper for every HD Photo file opened from now on (a
// test's stand-in); empty: the one beside the program again.
void IESetHDPHelperProgram(const std::string& Path);
// Camera RAW through libraw (asked for file type 20 only).
std::unique_ptr<TIEWICDecoder> IEOpenRAWDecoder(TStream* Stream);
// Whatever ImageMagick reads (the "other images", 99), when its plug-in is active.
std::unique_ptr<TIEWICDecoder> IEOpenMagickDecoder(TStream* Stream);
// Our own TIFF, GIF, JPEG, BMP, ICO, CUR and PNG readers behind the bridge (id of the content).
std::unique_ptr<TIEWICDecoder> IEOpenRegistryDecoder(TStream* Stream, TIOFileType FileType);
