#pragma once
// AVI (RIFF) video: reading the frames of the first video stream and writing a file frame by
// frame, with our own RIFF code.
//
// Reading: the headers of 'hdrl' (the first 'vids' stream and its BITMAPINFOHEADER), then the
// frame chunks of that stream found by walking 'movi' (of every RIFF 'AVI ' and 'AVIX' part, and
// 'rec ' lists in it); 'idx1' only adds key frame flags. Frames are uncompressed DIBs (1 to 32
// bits, bottom-up or top-down), RLE8 (delta frames drawn over the frame before, from the last key
// frame on) or Motion JPEG. Palette change chunks ('NNpc') apply to the frames after them. A
// zero-length chunk repeats the frame before. Every size comes from the file and is bounded by
// the bytes left in its parent before anything is allocated.
//
// Writing: uncompressed DIBs (24 or 32 bits, or 8 bits with a palette per frame), RLE8 key frames
// or Motion JPEG, in a file that ffmpeg and Video for Windows read; a WAV file's audio can join
// as a second stream when the file is finished.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/yuv.h" // IEFourCC, the codes of streams and chunks as stored
#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

class TIEAviReader {
public:
  // Reads the headers and the frame list of Stream (not owned; it must outlive the reader).
  // False, with Why, for a file that is no AVI or has no video stream of a size we take.
  bool Open(TStream* Stream, std::string& Why);
  int32_t FrameCount() const { return int32_t(fFrames.size()); }
  int32_t Width() const { return fWidth; }
  int32_t Height() const { return fHeight; }
  int32_t BitCount() const { return fBitCount; }
  uint32_t Rate() const { return fRate; }
  uint32_t Scale() const { return fScale; }
  // Milliseconds a frame: 1000 / (Rate / Scale), 0 when the file gives no rate.
  double FrameDelayTime() const;
  // The stream's handler and the frame format's compression (a BI_ value or a four-character code).
  uint32_t Handler() const { return fHandler; }
  uint32_t Compression() const { return fCompression; }
  // Whether ReadFrame decodes this stream's frames (uncompressed, RLE8, Motion JPEG), and the
  // compression as text ("XVID", or the BI_ number).
  bool DecodesFrames() const;
  std::string CompressionText() const;
  // Decodes frame Index into Bitmap: ie1g for 1-bit frames, else ie24RGB. False, with the
  // reason recorded in Progress, when the frame cannot be decoded.
  bool ReadFrame(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress);
  // The parameters of a frame read: depth from the format's bit count, the default DPI, the
  // frame's size, no colour map.
  void DescribeFrame(TIEBitmap* Frame, TIOParams* Params) const;

private:
  struct TChunk {
    int64_t Offset = 0; // of the data
    uint32_t Size = 0;
    bool Key = false;
    int32_t Palettes = 0; // palette change chunks before this frame
  };
  struct TRiffWalk;
  bool ReadHeaders(int64_t Start, int64_t End, std::string& Why);
  bool ReadStreamList(int64_t Start, int64_t End, int32_t StreamNo);
  void WalkMovi(int64_t Start, int64_t End, int32_t Depth);
  void ReadIdx1(int64_t Start, int64_t End);
  bool ReadDib(const TChunk& C, TIEBitmap* Bitmap, TProgressRec& Progress);
  bool ReadRle8(int32_t Index, TIEBitmap* Bitmap, TProgressRec& Progress);
  bool ReadMjpeg(const TChunk& C, TIEBitmap* Bitmap, TProgressRec& Progress);
  std::vector<uint8_t> PaletteAt(int32_t Index);
  bool ReadAt(int64_t Offset, void* Buffer, int64_t Count);
  int32_t LastFilled(int32_t Index) const;

  TStream* fStream = nullptr;
  int64_t fSize = 0;
  int32_t fVideoStream = -1;
  int32_t fStreams = 0;
  uint32_t fHandler = 0, fCompression = 0, fRate = 0, fScale = 0;
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0;
  bool fTopDown = false;
  std::vector<uint8_t> fPalette; // BGRx entries of the format
  std::vector<TChunk> fFrames;
  std::vector<TChunk> fPaletteChanges;
  int64_t fMoviStart = -1; // data of the first 'movi', for idx1 offsets
  // RLE8: the index image of the frame decoded last, to draw the next delta frame over it.
  std::vector<uint8_t> fRleCanvas;
  int32_t fRleFrame = -1;
};

// What CreateAVIFile and its peers answer.
enum TIECreateAVIFileResult : int {
  ieaviOK = 0,
  ieaviNOCOMPRESSOR = 1,
  ieaviMEMORY = 2,
  ieaviUNSUPPORTED = 3,
  ieaviUNKNOWNERROR = 4
};

class TIEAviWriter {
public:
  // Codec: "DIB " (or four zero bytes) for uncompressed frames, "MRLE" / "RLE " / "RLE8" for
  // RLE8 key frames, "MJPG" for Motion JPEG; ieaviUNSUPPORTED otherwise. Rate / Scale frames a
  // second. The stream (not owned) must be seekable; the headers are written at Finish.
  TIECreateAVIFileResult Start(TStream* Stream, uint32_t Rate, uint32_t Scale, const std::string& Codec);
  // Appends one frame: ie24RGB, ie32 with alpha (through RGBA), or ie8p with its palette (8-bit
  // frames keep their own palette each). JpegQuality is used by MJPG.
  void AddFrame(TIEBitmap* Bitmap, bool Palette, bool Alpha, int32_t JpegQuality);
  // Adds the audio of a WAV file held in memory; raises "Unable to get audio stream" when it
  // holds no PCM format and data.
  void SetAudio(const std::vector<uint8_t>& Wav);
  // Writes the headers and the index. Raises EIEException when the stream fails.
  void Finish();
  int32_t Frames() const { return int32_t(fVideo.size()); }
  // RLE8 takes palette frames only.
  bool NeedsPalette() const { return fCodec == 1; }

private:
  struct TEntry {
    uint32_t Id, Flags, Offset, Size;
  };
  void WriteChunk(uint32_t Id, const uint8_t* Data, uint32_t Size, bool Key);
  // Writes the chunk held in fChunk (data after eight bytes left for the header).
  void WriteHeldChunk(uint32_t Id, bool Key);
  // Encodes a frame into fChunk behind the header room.
  void EncodeFrame(TIEBitmap* Bitmap, int32_t BitCount, int32_t JpegQuality);
  std::vector<uint8_t> Headers(int64_t MoviSize) const;

  TStream* fStream = nullptr;
  uint32_t fRate = 0, fScale = 1;
  uint32_t fCodec = 0;
  int32_t fWidth = 0, fHeight = 0, fBitCount = 0;
  uint32_t fMaxChunk = 0;
  std::vector<uint8_t> fPalette; // BGRx of the first frame
  std::vector<TEntry> fIndex;
  std::vector<TEntry> fVideo;
  std::vector<uint8_t> fAudioFormat, fAudioData;
  int64_t fMoviPos = 0;
  std::vector<uint8_t> fChunk; // the chunk being written, kept between frames
};

// The header space reserved before 'movi' by the writer.
constexpr int64_t IEAviHeaderSpace = 4096;
