#pragma once
// GIF (file type 2): one frame in, one frame out, and the edits of multi-frame files.
//
// Readers report failure only through Progress.Aborting (which may be null) and raise nothing for
// bad input. Colour-table lookups never reach past the table: a pixel, background or transparent
// index the table does not hold reads as black. A frame above the global pixel limit, or one far
// larger than the rest of the stream could code, is refused (Aborting) before any allocation.
#include <cstdint>
#include <memory>
#include <string>

#include "core/progress.h"

class TIEBitmap;
class TIEMask;
class TIOParams;
class TStream;

// Reads frame GIF_ImageIndex (0-based) of the GIF at Stream's position and walks the whole stream:
// FrameCount (and ImageCount of IOParams) get the number of image descriptors, GIF_Comments the
// comment sub-blocks of every frame (one line each, text up to the first NUL, empty ones skipped).
// The graphic control values are those that precede the frame (all 0 without one). Bitmap: ie1g
// for a 2-entry black/white table, ie8p with NativePixelFormat (palette = the colour map),
// otherwise ie24RGB. The rest as Options say.
struct TIEGIFReadOptions {
  // Fill the parameters and colour map only (Bitmap may be null).
  bool ParamsOnly = false;
  // The record the read reports through (and fails on); null: a silent one of the reader's own.
  TProgressRec* Progress = nullptr;
  // Receives the number of image descriptors; may be null.
  int32_t* FrameCount = nullptr;
  // Gets an 8-bit mask of the frame (created when null) when it has transparent pixels (0 there,
  // 255 elsewhere); otherwise it is freed and left null. Null: no mask is made.
  std::unique_ptr<TIEMask>* AlphaMask = nullptr;
  // Make no mask (AlphaMask is then freed).
  bool SkipMask = false;
};
void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams,
                   const TIEGIFReadOptions& Options = {});
// The long form, argument for argument the fields of TIEGIFReadOptions.
void ReadGIFStream(TStream* Stream, TIEBitmap* Bitmap, int32_t& FrameCount, TIOParams* IOParams,
                   TProgressRec& Progress, bool ParamsOnly, std::unique_ptr<TIEMask>& AlphaMask, bool SkipMask);

// Writes Bitmap as a complete one-frame GIF at Stream's position: the image at (GIF_XPos,
// GIF_YPos) on a logical screen that just holds it there, BitsPerSample bits (at most 8;
// a larger value becomes 8 in IOParams; a form that a load left grows until the table holds the
// colours and the transparent entry, see IEWriteForm), a global colour table (2-colour images
// in their two colours at 1 bit; colours that fit the table exactly; others through the
// quantiser, its palette refined to the picture), always a graphic control extension (disposal
// GIF_Action, delay GIF_DelayTime) and a comment extension (GIF_Comments, each line in
// sub-blocks of at most 255 bytes, empty lines skipped). With an alpha channel below 255
// somewhere the last table entry is transparent and every pixel whose alpha is below 255 takes
// it (GIF_FlagTranspColor becomes true); the colours under such pixels take no table entry. A
// short write sets Aborting.
void WriteGIFStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);

// Inserts Bitmap as frame GIF_ImageIndex of the GIF held in Stream from its position (an index
// equal to the frame count appends; a larger one inserts nothing), with its own colour table and
// graphic control extension. The header's version becomes "89a". A stream that is not a GIF is
// left alone; a GIF whose blocks run past the end of the stream sets Aborting and is left as it
// was. Otherwise the stream ends right after the rebuilt GIF. The result is always 0.
int32_t InsertGIFFrameToStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress);
// InsertGIFFrameToStream on the file: the whole result is built first, then written beside the
// file and renamed over it, so a failure leaves the old file. Raises EIEException when the file
// cannot be opened or written.
int32_t InsertGIFFrameToFile(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* IOParams,
                             TProgressRec& Progress);

// Removes frame Index (with the graphic control extension before it) and returns the number of
// frames kept; Index -1 with Save false counts the frames. With Save the file is replaced by the
// copy (written beside it and renamed over it), unless it is not a GIF or its blocks run past its
// end (then it is left as it is). Raises EIEException when the file cannot be opened or written.
int32_t DeleteGIFFileFrame(const std::string& FileName, int32_t Index, bool Save);

// Sets the version to "89a", widens the logical screen to at least MinWidth x MinHeight and puts
// the looping block (LoopCount; 0 endless) right after the global colour table, replacing one
// already there. A file that is not a GIF is left alone.
void UpdateGIFFileHeader(const std::string& FileName, uint16_t LoopCount, int32_t MinWidth, int32_t MinHeight);

// The file form of the component's frame insert and replace, in one copy: frame GIF_ImageIndex
// is first left out (Replace), Bitmap inserted there, then the looping block (endless) and a screen
// of at least MinWidth x MinHeight put in. The file is replaced once, when every step succeeded;
// otherwise Aborting is set and the file stays as it was. Raises EIEException when the file
// cannot be opened or written.
void EditGIFFileFrame(const std::string& FileName, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress,
                      bool Replace, int32_t MinWidth, int32_t MinHeight);

// The GIF row of the format registry (reader, writer, content test), the frame reader of the
// single-image component and the frame counter of detection. Defined in gif_register.cpp.
void IERegisterGifCodec();
