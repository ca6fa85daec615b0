#pragma once
// Rotation engines: plain routines over one TIEBitmap.
//
// Angles are in degrees; a positive angle turns the picture counter-clockwise as seen on the
// screen (rows run top to bottom). Every routine returns on the calling thread when the image is
// done: memory images are split into bands of rows over the processing thread pool
// (ProcessingThreadCount), and the bytes never depend on the number of threads. Each routine
// touches only the bitmaps it is given, owns its work buffers and frees them before returning. The caller keeps
// ownership of every bitmap passed in. A routine that does not handle the bitmap's pixel format
// returns without change; a null or empty bitmap is left alone. Progress is reported on the
// calling thread (as integer percentages, only when they change) between bands, never polled: a
// rotation that has started runs to its end.
// Only allocation failures raise EIEException (the image is then left as it was). A non-finite
// angle changes nothing.
//
// The in-place routines build the result aside and then take it over as AssignImage does: size,
// format, pixels and palette change; the bitmap's alpha channel, events and attributes stay. The
// alpha channel is the caller's to rotate alongside (TIEBitmap::RotateEx does, with the matching
// 8-bit engine, so that both come out the same size).
//
// Engines in use by pixel format and mode (the bitmap's RotateEx makes this choice):
//   ie24RGB + ierFast (or bilinear/bicubic at a whole multiple of 90): _IERotateEngine
//   ie24RGB + ierBilinear/ierBicubic:                                  _IERotateInterpolated
//   ie1g + any mode but ierNone:                                       _IERotateEngine
//   everything else:                                                   _IERotateNearestAny
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "platform/gui/colors.h"

class TIEBitmap;
class TObject;

// ---- Three-shear engine and the 1-bit nearest rotation ----

// Rotates an ie24RGB bitmap in place by three shears with 12-bit blending (AntiAlias) or plain
// copies; quarter turns are exact transpositions; uncovered pixels get Background. The result is
// larger than the source (W3 x H2' of the shear geometry). Any other format is handed to
// _IERotate1Bit with the background flag set when all three bytes of Background are non-zero:
// callers pass only ie24RGB or ie1g. An angle of exactly 0 does nothing.
void _IERotateEngine(TIEBitmap* Bitmap, bool AntiAlias, TObject* Sender, const TIEProgressEvent& OnProgress,
                     TRGB Background, double Angle);
// The same engine for ie8g and ie8p (alpha channels); other formats: no change.
void _IERotateEngine8(TIEBitmap* Bitmap, bool AntiAlias, uint8_t Background, TObject* Sender,
                      const TIEProgressEvent& OnProgress, double Angle);
// Nearest rotation of an ie1g bitmap in place: exact quarter and half turns for 90, -90, 270,
// 180 and -180; other angles through truncated 4-digit sines and cosines. Pixels from outside the
// source are set when Background is true. Progress through the record (its abort flag is not
// polled). Other formats: no change.
void _IERotate1Bit(TIEBitmap* Bitmap, bool Background, TProgressRec& Progress, double Angle);
// The geometry of _IERotate1Bit for ie8g and ie8p; outside pixels take Background. Other
// formats: no change.
void _IERotateNearest8(TIEBitmap* Bitmap, uint8_t Background, double Angle);

// ---- Rotation by inverse mapping ----

// Allocates Dest and fills it with Source rotated by Angle about the centre, sampled bilinearly
// (ierBilinear) or bicubically (ierBicubic, a = -1), with source positions and weights in fixed
// point (rotate_kernels.h): every value is within 1 of the same sampling in double precision. Dest's size is the rounded extent of the
// rotated source. ie8g/ie8p go to _IERotateTo8 with the low byte of Background; ie24RGB to
// _IERotateTo24; other formats are converted to ie24RGB first and Dest is ie24RGB. Any other mode
// leaves Dest's pixels as allocated. Source and Dest must be different bitmaps.
void _IERotateTo(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                 const TIEProgressEvent& OnProgress, TIEAntialiasMode Mode, double Angle);
// ie24RGB source only (other formats: no change); Dest becomes ie24RGB.
void _IERotateTo24(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                   const TIEProgressEvent& OnProgress, TIEAntialiasMode Mode, double Angle);
// ie8g/ie8p source only (other formats: no change); Dest gets the source's format and palette.
void _IERotateTo8(TIEBitmap* Source, TIEBitmap* Dest, uint8_t Background, TIEAntialiasMode Mode,
                  double Angle);
// In place through _IERotateTo: the bitmap takes the rotated image (its alpha channel is left
// to the caller).
void _IERotateInterpolated(TIEBitmap* Bitmap, TColor Background, TIEAntialiasMode Mode, TObject* Sender,
                           const TIEProgressEvent& OnProgress, double Angle);
// In place through _IERotateTo8 (ie8g/ie8p only).
void _IERotateInterpolated8(TIEBitmap* Bitmap, uint8_t Background, TIEAntialiasMode Mode, double Angle);
// Nearest-neighbour rotation of every pixel format in place: the new bitmap is sized
// IEGetRotatedSize and filled with Background's value (TIEBitmap::Fill semantics: for ie8g the
// low byte, for ie1g 0 or 1), then _IERotateNearestTo rotates into it. Whole multiples of 90 are
// exact copies. An ie8p palette is kept.
void _IERotateNearestAny(TIEBitmap* Bitmap, TColor Background, TObject* Sender,
                         const TIEProgressEvent& OnProgress, double Angle);
// Allocates Dest in Source's format and fills it with Source rotated by nearest sampling; pixels
// from outside the source keep Background's fill (1-bit destinations are filled with 0). Source
// and Dest must be different bitmaps.
void _IERotateNearestTo(TIEBitmap* Source, TIEBitmap* Dest, TColor Background, TObject* Sender,
                        const TIEProgressEvent& OnProgress, double Angle);
