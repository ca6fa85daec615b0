#pragma once
// Reading the frames of a GIF in order, each once.
//
// The single-image component composes an animation frame by frame up to the frame asked for. A
// reader that walked the file from its start for every frame would read it once per frame
// (quadratic in the frame count); the GIF codec instead hands out a reader that walks the blocks
// once, each call going on from where the previous one stopped.
#include <cstdint>
#include <functional>
#include <memory>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

class TIEGIFFrameReader {
public:
  virtual ~TIEGIFFrameReader() = default;
  // Reads frame Index (0-based). Index is never below a frame already asked for; the frames in
  // between are skipped without decoding. Fills the GIF fields of Params as the one-frame GIF
  // reader does for that frame (position, size, disposal, logical screen, background,
  // transparency, GIF_ImageCount = the frames in the stream) and decodes the frame into Frame,
  // its transparent pixels into Frame's alpha channel. Frame null: the parameters only. A damaged
  // or missing frame sets *Progress.Aborting.
  virtual void ReadFrame(int32_t Index, TIEBitmap* Frame, TIOParams* Params, TProgressRec& Progress) = 0;
};

// Makes a frame reader on a stream from its current position; the stream outlives the reader.
// Installed by the GIF codec at start-up.
using TIEGIFFrameReaderFactory = std::function<std::unique_ptr<TIEGIFFrameReader>(TStream* Stream)>;
TIEGIFFrameReaderFactory& IEGIFFrameReaderFactory();

// The installed factory's reader on Stream. No factory installed (no GIF codec registered) is a
// missing service: a failed check in the checked builds, EIEException "Internal error: service
// OpenGIFFrameReader was not provided at start-up" otherwise. A stream the factory makes no reader
// for raises EIEException "GIF: no frame reader for this stream".
std::unique_ptr<TIEGIFFrameReader> OpenGIFFrameReader(TStream* Stream);
