#pragma once
// Camera RAW files (file type 20), developed by libraw. The engine follows
// TIEGlobalSettings.CameraRawEngine:
//   automatic (and native, which this build lacks) and WIC: the codec bridge, whose RAW back end
//     is libraw (embedded previews by the minimum sizes, Exif block, libraw's records);
//   legacy: the argument-driven decoder, whose list of dcraw-style arguments is built from the
//     RAW_ parameters and applied to libraw;
//   DLL: the external engine library, which does not exist here (EIERAWException).
// Both routes gather the metadata first (Exif block, Canon CIFF heap, TIFF IPTC) and leave it in
// the parameters when the pixels cannot be had.
#include <string>
#include <vector>

#include "core/progress.h"

class TIEBitmap;
class TIOParams;
class TStream;

// Reads the image at the stream position into Bitmap (may be null with Preview) and IOParams;
// with Preview the parameters and metadata only. True when the image was read; failures set
// *Progress.Aborting with their reason. Raises EIERAWException when the engine library is asked
// for, and EIEException for the native engine.
bool ReadRAWStream(TStream* Stream, TIEBitmap* Bitmap, TIOParams* IOParams, TProgressRec& Progress, bool Preview);

// True when the active engine recognises the stream as camera RAW; the position is restored.
bool TryRAWStream(TStream* Stream);

// The legacy decoder's arguments for IOParams, from "par.000" to "par.111".
std::vector<std::string> IERAWLegacyArguments(const TIOParams* IOParams, bool Preview);
