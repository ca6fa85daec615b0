#pragma once
// TIEICC: one ICC colour profile kept as the bytes it was stored with, a few values of its header
// and tags, and row transforms from this profile to another through Little CMS.
//
// A profile is outside input: its bytes are kept as they came, and every header and tag value
// read from them is bounded by the profile's length. A profile that Little CMS cannot open still
// keeps its bytes and header texts; IsValid is then False and every transform fails (False).
// One object belongs to one thread at a time; a transform that exists may be run from several
// threads at once (TransformRows).
#include <cstdint>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TIEBaseBitmap;
class TStream;

class TIEICC : public TObject {
public:
  // UseLCMS is accepted for the callers that pass it; every profile uses the same engine.
  explicit TIEICC(bool UseLCMS = false);
  ~TIEICC() override;

  // ---- The stored profile ----
  // The bytes as stored in a file (nullptr when empty); owned by this object.
  const uint8_t* Raw() const { return fRaw.empty() ? nullptr : fRaw.data(); }
  int32_t RawLength() const { return fRawLen; }
  // Clear, then copy bufferlen bytes and open them. A null buffer or a length of 0 or less
  // leaves the profile empty.
  void LoadFromBuffer(const void* buffer, int32_t bufferlen);
  // StandardICC: the rest of the stream is the profile. Otherwise a framed form: an int32 length
  // (little-endian), then that many bytes. A negative length, a length past the stream's end, a
  // short read or a profile of 2 GB or more raises EIEException before anything is allocated or
  // changed: this profile stays as it was.
  void LoadFromStream(TStream* Stream, bool StandardICC);
  // Writes the bytes alone (StandardICC) or framed as above; an empty profile frames a length 0.
  void SaveToStream(TStream* Stream, bool StandardICC) const;
  // The whole file in the standard form; raises EIEException when it cannot be read.
  void LoadFromFile(const std::string& FileName);
  // Clear, then copy Source's bytes (nothing for a null or empty source) and open them.
  void Assign(const TIEICC* Source);
  // Releases the profile and its transform, frees the bytes; IsApplied becomes False.
  void Clear();

  // ---- Header and tag texts (empty when the profile lacks them) ----
  const std::string& Copyright() const { return fCopyright; }
  const std::string& Description() const { return fDescription; }
  // The Unicode description in UTF-8.
  const std::string& DescriptionUnicode() const { return fDescriptionUnicode; }
  // The 4-character data colour space ("RGB ", "CMYK", "GRAY", "Lab ", ...).
  const std::string& InputColorSpace() const { return fInputColorSpace; }
  // The 4-character profile connection space ("XYZ ", "Lab ").
  const std::string& OutputColorSpace() const { return fOutputColorSpace; }

  // ---- Engine state ----
  // True when the engine has the profile open.
  bool IsValid() const { return fMSProfile != nullptr; }
  // True while a transform exists.
  bool IsTransforming() const { return fMSTransform != nullptr; }
  // Set when a transform of this profile was used and released (the pixels are converted);
  // False again only after Clear (and so after every load).
  bool IsApplied() const { return fApplied; }
  void SetApplied(bool Value) { fApplied = Value; }
  // The engine's transform handle, nullptr without a transform.
  void* MSTransform() const { return fMSTransform; }
  // The formats the current transform was made for (TIECMSColorSpace ordinals).
  int32_t TransformInputFormat() const { return fInputFormat; }
  int32_t TransformOutputFormat() const { return fOutputFormat; }

  // ---- Transforms ----
  // Whether the data colour space suits pixels of that layout (True when the header has none).
  bool CheckTransform(TIECMSColorSpace InputFormat) const;
  bool CheckTransform(int32_t InputFormat) const;
  // Makes the transform from this profile to Destination for the two layouts. A transform made
  // with the same four values stays in use (Destination is not compared); otherwise the old one
  // is freed first. Intent and Flags only take part in that comparison: the engine always
  // converts perceptually. True when a transform exists afterwards.
  bool InitTransform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                     int32_t Flags);
  // InitTransform, then converts ImageWidth pixels from InputBuffer to OutputBuffer (the buffers
  // must hold that many pixels of their layouts and may not overlap). The result is that of
  // InitTransform.
  bool Transform(TIEICC* Destination, int32_t InputFormat, int32_t OutputFormat, int32_t Intent,
                 int32_t Flags, const void* InputBuffer, void* OutputBuffer, int32_t ImageWidth);
  // Converts Count pixels through the transform that exists, without making one: safe from
  // several threads at once. False without a transform.
  bool TransformRows(const void* InputBuffer, void* OutputBuffer, int64_t Count) const;
  // Releases the transform; IsApplied becomes True when there was one.
  void FreeTransform();

  // ---- Bitmaps ----
  // DestinationBitmap takes SourceBitmap's width and height, then every row is transformed
  // (SourceFormat to DestinationFormat towards DestinationProfile). False for a bitmap without
  // rows, for rows too short for their layouts, and at the first row that fails.
  bool Apply(TIEBaseBitmap* SourceBitmap, int32_t SourceFormat, TIEBaseBitmap* DestinationBitmap,
             int32_t DestinationFormat, TIEICC* DestinationProfile, int32_t Intent, int32_t Flags);
  // The same with input and output on the same rows: each row is converted from a copy of
  // itself, so the rows must hold the width in both layouts.
  bool Apply2(TIEBaseBitmap* Bitmap, int32_t SourceFormat, int32_t DestinationFormat,
              TIEICC* DestinationProfile, int32_t Intent, int32_t Flags);
  // Converts the whole bitmap into DestPixelFormat through DestProfile. Formats taken: ie8g,
  // ie16g, ie24RGB, ieCMYK, ie48RGB, ieCIELab; any other gives False and leaves the bitmap as it
  // was, as does a failing row. The transform is freed at the end.
  bool ConvertBitmap(TIEBaseBitmap* Bitmap, TIEPixelFormat DestPixelFormat, TIEICC* DestProfile);

  // ---- Built-in profiles ----
  // sRGB IEC61966-2.1.
  void Assign_sRGBProfile();
  // A matrix profile with the Adobe RGB (1998) primaries and gamma.
  void Assign_AdobeRGB1998();
  // The built-in CMYK press profile (coated offset, FOGRA39).
  void Assign_CMYKProfile();
  // No Lab or XYZ profile is built: these only Clear.
  void Assign_LabProfile(double WhitePoint_x, double WhitePoint_y, double WhitePoint_Y_);
  void Assign_LabProfileFromTemp(int32_t TempK);
  void Assign_LabProfileD50();
  void Assign_XYZProfile();

  // The bytes per pixel of a layout (0 for an unknown ordinal).
  static int32_t LayoutPixelSize(int32_t Format);

private:
  void OpenProfile();
  void ReadProfileInfo();
  void ReleaseProfile();

  std::vector<uint8_t> fRaw;
  int32_t fRawLen = 0;
  void* fMSProfile = nullptr;
  bool fApplied = false;
  int32_t fInputFormat = 0, fOutputFormat = 0;
  int32_t fIntent = 0, fFlags = 0;
  void* fMSTransform = nullptr;
  std::string fCopyright;
  std::string fDescription;
  std::string fDescriptionUnicode;
  std::string fInputColorSpace;
  std::string fOutputColorSpace;
};
