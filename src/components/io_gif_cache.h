#pragma once
// The composition of an animation's frames, and what the I/O component keeps of it between loads:
// the picture composed up to a frame of a file (so that the next frame goes on from there), and
// every frame of the file loaded last with iefcAllFrames.
#include <cstdint>
#include <memory>
#include <string>

#include "core/defs.h"
#include "io/io_params.h"

class TIEBitmap;
class TIEMultiBitmap;

// An animation's picture as its frames are drawn one after another, with what the disposal of
// the last frame drawn needs.
struct TIEGIFCanvas {
  TIEGIFCanvas();
  ~TIEGIFCanvas();
  TIEGIFCanvas(const TIEGIFCanvas&) = delete;
  TIEGIFCanvas& operator=(const TIEGIFCanvas&) = delete;
  // Applies the last frame's disposal, then draws Frame where P places it, the picture grown to
  // the logical screen of P (checked against the pixel limit first). With OnScreen and a screen of
  // at least 1 x 1 the picture is exactly the screen, the frame cut at its edges; otherwise it
  // also grows to the frame's size.
  void Draw(TIEBitmap* Frame, const TIOParams* P);

  std::unique_ptr<TIEBitmap> Picture; // ie24RGB with alpha; empty before the first frame
  std::unique_ptr<TIEBitmap> Saved;   // the picture before the last frame, for restore-previous
  TIERectangle LastRect;              // the last frame's place
  TIEGIFAction LastAction = ioGIF_None;
  TIEPixelFormat Widest = ieNull; // the widest pixel format among the frames drawn
  // The picture of a file of one image is its logical screen. Animations keep a picture as large
  // as their largest frame: the frames of our own earlier multi-frame files may be larger than
  // the screen they were written on.
  bool OnScreen = false;
};

// The composed picture of an animation in the widest pixel format of its frames. Black and white
// frames give a picture of only those two colours, which becomes ie1g by a fixed threshold (an
// average threshold would turn a picture of one colour white).
void IEGIFConvertComposed(TIEBitmap* Picture, TIEPixelFormat PixelFormat);

class TIEGIFFrameCache {
public:
  TIEGIFFrameCache();
  ~TIEGIFFrameCache();
  TIEGIFFrameCache(const TIEGIFFrameCache&) = delete;
  TIEGIFFrameCache& operator=(const TIEGIFFrameCache&) = delete;

  // Moves the cached picture into Canvas when it serves frame Wanted of FileName and returns the
  // last frame it holds (-1 when it does not serve); the cache is empty afterwards either way.
  int32_t Take(const std::string& FileName, int32_t Wanted, bool Caching, TIEGIFCanvas& Canvas);
  // Keeps Canvas (taken over) as the picture up to frame Index of FileName.
  void Keep(const std::string& FileName, int32_t Index, TIEGIFCanvas& Canvas);

  // The frames of the last file loaded with iefcAllFrames (null when none are kept).
  std::unique_ptr<TIEMultiBitmap> AllFrames;

private:
  std::unique_ptr<TIEBitmap> fPicture;
  std::unique_ptr<TIEBitmap> fSaved; // the picture a restore-previous frame goes back to
  std::string fName;
  int32_t fIndex = -1;
  TIEGIFAction fAction = ioGIF_None;
  TIERectangle fRect;
  TIEPixelFormat fWidest = ieNull;
};
