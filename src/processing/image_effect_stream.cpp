// The stream record "IEPREVS" of TIEImageEffect: little-endian, no gaps, version 11300 written;
// older versions read field by field as they were laid out.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/stream_io.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "processing/image_effect.h"

namespace {

// Packs an effect description into one run of bytes and rebuilds it from there. SaveToStream
// appends values through TRecordWriter without field tags, so a value is known by its position
// alone, and SaveToStream and ReadRecord have to change together. On the way back the first number
// of the record decides which fields ReadRecord expects and how wide they are. LoadFromStream runs
// that on a scratch object and takes the result over only when nothing was raised, so the reader
// can throw at any point without undoing anything. The file methods wrap the stream methods.
constexpr int32_t kVersion = 11300;
// Closes the record. If writer and reader disagree about the width or number of the fields before
// it, the reader is out of step here and the comparison shows it.
constexpr int32_t kTrailer = 42;
const std::string kMagic = "IEPREVS";

// Values are built byte by byte with shifts, lowest byte first, so the record does not depend on
// the byte order of the machine. The stream is borrowed and must outlive the writer.
class TRecordWriter {
public:
  explicit TRecordWriter(TStream* Stream) : fStream(Stream) {}
  void U8(uint8_t v) { fStream->WriteBuffer(&v, 1); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void I32(int32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
    fStream->WriteBuffer(b, 4);
  }
  // The bit pattern is copied through an integer, so the double comes back bit for bit, with no
  // rounding through text.
  void F64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    uint8_t b[8];
    for (int i = 0; i < 8; ++i) b[i] = uint8_t(bits >> (8 * i));
    fStream->WriteBuffer(b, 8);
  }
  // Blue goes first in the record. TRecordReader::Rgb hands the three bytes to TRGB in that same
  // file order.
  void Rgb(TRGB c) {
    const uint8_t b[3] = {c.b, c.g, c.r};
    fStream->WriteBuffer(b, 3);
  }
  // A 32-bit length, then the raw characters without a terminator. An empty string is just the
  // length 0, which Length and Bytes read back as an empty string.
  void Bytes(const std::string& s) {
    I32(int32_t(s.size()));
    if (!s.empty()) fStream->WriteBuffer(s.data(), int64_t(s.size()));
  }

private:
  TStream* fStream;
};

// Every read is exact: a record cut short is damage, not a stream error.
class TRecordReader {
public:
  explicit TRecordReader(TStream* Stream) : fStream(Stream) {}
  [[noreturn]] static void Corrupt() { IERaise(IEERR_STREAM_CORRUPT, 0); }
  // All reads end up here. Fewer bytes than asked for raises the corrupt-stream error, so callers
  // never work with half-filled buffers.
  void Raw(void* p, int64_t n) {
    if (fStream->Read(p, n) != n) Corrupt();
  }
  uint8_t U8() {
    uint8_t v;
    Raw(&v, 1);
    return v;
  }
  bool Bool() { return U8() != 0; }
  int32_t I32() {
    uint8_t b[4];
    Raw(b, 4);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
  }
  double F64() {
    uint8_t b[8];
    Raw(b, 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = bits << 8 | b[i];
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }
  TRGB Rgb() {
    uint8_t b[3];
    Raw(b, 3);
    return TRGB{b[0], b[1], b[2]};
  }
  // An enumeration stored as 32 bits: its low byte, which must name a value.
  template <typename E> E Enum(int32_t Last) {
    // The mask drops the upper three bytes and leaves 0 to 255, so one upper bound is enough:
    // 0x00000105 is read as 5, and a stored -1 becomes 255 and is rejected when Last is smaller.
    const int32_t v = I32() & 0xFF;
    if (v > Last) Corrupt();
    return E(v);
  }
  // A length from the file: never beyond what the stream holds.
  int64_t Length() {
    const int32_t n = I32();
    // A zero or negative length counts as "no data" and does not raise.
    if (n <= 0) return 0;
    const int64_t left = IEStreamBytesLeft(fStream);
    // A negative byte count means the stream cannot tell what is left. The check is skipped then,
    // and Bytes limits the damage by reading in pieces.
    if (left >= 0 && n > left) Corrupt();
    return n;
  }
  // N bytes of the record, taken in pieces: a stream that cannot tell its size gets no
  // allocation its content does not back.
  std::string Bytes(int64_t N) {
    std::string out;
    while (int64_t(out.size()) < N) {
      // Pieces are at most 1 MiB. For N = 2500000 the reads are 1048576, 1048576 and 402848 bytes,
      // and a short stream raises at the first piece it cannot fill.
      const int64_t piece = std::min<int64_t>(N - int64_t(out.size()), int64_t(1) << 20);
      const size_t at = out.size();
      out.resize(at + size_t(piece));
      Raw(out.data() + at, piece);
    }
    return out;
  }
  bool AtEnd() { return IEStreamBytesLeft(fStream) == 0; }

private:
  TStream* fStream;
};

} // namespace

void TIEImageEffect::SaveToStream(TStream* Stream) const {
  TRecordWriter w(Stream);
  // The version precedes the magic because the reader must choose a layout before it knows whether
  // a magic follows.
  w.I32(kVersion);
  w.Bytes(kMagic);
  w.I32(Operation);
  w.Bool(Enabled);
  w.I32(DialogWidth);
  w.I32(DialogHeight);
  w.F64(Resize_Width);
  w.F64(Resize_Height);
  w.Bool(Resize_MaintainAR);
  w.Bool(Resize_ByPercent);
  w.I32(DialogLeft);
  w.I32(DialogTop);
  w.I32(Resize_QualityFilter);
  w.I32(Shadow_Radius);
  w.I32(Shadow_Offset);
  w.I32(Shadow_Position);
  w.I32(Shadow_Color);
  for (int32_t v : {Contrast_Contrast, Contrast_Brightness, HSV_H, HSV_S, HSV_V, HSL_H, HSL_S, HSL_L, RGB_R, RGB_G, RGB_B})
    w.I32(v);
  // The 3x3 kernel goes row by row: i = 5 is Values[1][2]. The reader uses the same index
  // arithmetic.
  for (int32_t i = 0; i < 9; ++i) w.I32(UserFilter_Values.Values[i / 3][i % 3]);
  w.I32(UserFilter_Values.Divisor);
  for (TRGB c : {Equalization_ThresholdDown, Equalization_ThresholdUp, Equalization_EqDown, Equalization_EqUp}) w.Rgb(c);
  for (bool b : {Equalization_AutoEqualize, Equalization_Gray, Equalization_Blue, Equalization_Green, Equalization_Red})
    w.Bool(b);
  for (int32_t v : {BumpMap_Left, BumpMap_Top, BumpMap_Width, BumpMap_Height}) w.I32(v);
  w.Rgb(BumpMap_Col);
  w.I32(BumpMap_Src);
  w.Bool(BumpMap_Auto);
  for (int32_t v : {Lens_Left, Lens_Top, Lens_Width, Lens_Height}) w.I32(v);
  w.F64(Lens_Ref);
  w.Bool(Lens_Auto);
  for (int32_t v : {OtherEffect_Method, EfValue1, EfValue2, EfValue3, int32_t(EfColor), Morph_Filter, Morph_WinSize})
    w.I32(v);
  w.F64(Rotate_Angle);
  w.Bool(Rotate_AndCrop);
  w.I32(Rotate_CropAlgorithm);
  w.I32(Rotate_BackgroundColor);
  w.I32(Rotate_Antialias);
  w.Bool(Flip_Horz);
  w.Bool(Flip_Vert);
  w.F64(GammaCorrection_Value);
  for (bool b : {GammaCorrection_Red, GammaCorrection_Green, GammaCorrection_Blue}) w.Bool(b);
  w.I32(Sharpen_Sharpen);
  w.I32(Sharpen_Size);
  w.Bool(Sharpen_AutoSharp);
  w.I32(Smooth_Method);
  w.I32(Smooth_Strength);
  for (int32_t v : {FFT_Left(), FFT_Top(), FFT_Right(), FFT_Bottom()}) w.I32(v);
  w.Bool(FFT_GrayScale);
  const int64_t selection = FFT_Selection()->Size();
  w.I32(int32_t(selection));
  // The selection is written straight to the stream after its length, the same layout as Bytes.
  // This works because the writer buffers nothing, so the order of bytes is kept.
  if (selection > 0) Stream->WriteBuffer(FFT_Selection()->Memory(), selection);
  for (int32_t v : {AutoEnhance_Method, AutoEnhance1_Slope, AutoEnhance1_Range, AutoEnhance1_Quality}) w.I32(v);
  w.F64(AutoEnhance3_Gamma);
  w.I32(AutoEnhance3_Saturation);
  for (int32_t v : {Crop_Left, Crop_Top, Crop_Right, Crop_Bottom, int32_t(Crop_BackgroundColor)}) w.I32(v);
  w.Bytes(ColorCurve_CurvePoints);
  w.I32(ColorCurve_Channel);
  for (uint8_t v : {Levels_Shadow, Levels_MidTone, Levels_Highlight, Levels_OutShadow, Levels_OutHighlight}) w.U8(v);
  w.F64(Pixelize_BlockSize);
  for (int32_t v : {OtherColor_Method, Colorize_Hue, Colorize_Saturation}) w.I32(v);
  w.F64(Colorize_Luminosity);
  w.I32(kTrailer);
}

void TIEImageEffect::LoadFromStream(TStream* Stream) {
  // Read into a copy, so a damaged record leaves this description as it was.
  TIEImageEffect loaded;
  // Fields that an older record does not contain keep the values of this description, not the
  // construction defaults, because the scratch object starts as a copy of it.
  loaded.Assign(this);
  loaded.ReadRecord(Stream);
  Assign(&loaded);
}

void TIEImageEffect::ReadRecord(TStream* Stream) {
  TRecordReader r(Stream);
  const int64_t start = Stream->Position();
  const int32_t v = r.I32();
  // A record without version starts with the contrast fields.
  if (v < 10000) Stream->SetPosition(start);
  if (v >= 11300) {
    // The magic is stored with its length in front, so a wrong length is refused before the seven
    // characters are read.
    if (r.I32() != int32_t(kMagic.size())) throw EIEException("Invalid TIEImageEffect stream");
    char magic[7];
    r.Raw(magic, 7);
    if (std::string(magic, 7) != kMagic) throw EIEException("Invalid TIEImageEffect stream");
    Operation = r.Enum<TPreviewEffect>(peOtherEffects);
    Enabled = r.Bool();
  } else {
    // Earlier layouts hold no kind, so the contrast kind is assumed. Enabled keeps the value
    // copied from the target.
    Operation = peContrast;
  }
  // Older records kept the resize size as 32-bit integers.
  auto size = [&] { return v >= 11300 ? r.F64() : double(r.I32()); };
  if (v >= 10001) {
    DialogWidth = r.I32();
    DialogHeight = r.I32();
    Resize_Width = size();
  }
  if (v >= 10004) {
    Resize_Height = size();
    Resize_MaintainAR = r.Bool();
    Resize_ByPercent = r.Bool();
  } else {
    // Records before 10004 hold at most one resize size. It serves for both sides, as a percentage
    // with the aspect ratio kept.
    Resize_Height = Resize_Width;
    Resize_MaintainAR = Resize_ByPercent = true;
  }
  if (v >= 11000) {
    DialogLeft = r.I32();
    DialogTop = r.I32();
  }
  if (v >= 11300)
    Resize_QualityFilter = r.Enum<TResampleFilter>(rfWICCubicHQ);
  else if (v >= 10008) {
    // Versions 10008 up to 11299 stored the filter as a single byte, not as 32 bits, so Enum would
    // swallow three bytes of the next fields.
    Resize_QualityFilter = TResampleFilter(r.U8());
    if (Resize_QualityFilter > rfWICCubicHQ) TRecordReader::Corrupt();
  }
  if (v >= 10002) {
    Shadow_Radius = r.I32();
    Shadow_Offset = r.I32();
  }
  if (v >= 10004) {
    Shadow_Position = r.Enum<TIEShadowPosition>(iespInner);
    Shadow_Color = r.I32();
  }
  for (int32_t* f : {&Contrast_Contrast, &Contrast_Brightness, &HSV_H, &HSV_S, &HSV_V, &HSL_H, &HSL_S, &HSL_L, &RGB_R,
                     &RGB_G, &RGB_B})
    *f = r.I32();
  for (int32_t i = 0; i < 9; ++i) UserFilter_Values.Values[i / 3][i % 3] = r.I32();
  UserFilter_Values.Divisor = r.I32();
  for (TRGB* c : {&Equalization_ThresholdDown, &Equalization_ThresholdUp, &Equalization_EqDown, &Equalization_EqUp})
    *c = r.Rgb();
  if (v >= 10000) Equalization_AutoEqualize = r.Bool();
  if (v >= 10004)
    for (bool* b : {&Equalization_Gray, &Equalization_Blue, &Equalization_Green, &Equalization_Red}) *b = r.Bool();
  for (int32_t* f : {&BumpMap_Left, &BumpMap_Top, &BumpMap_Width, &BumpMap_Height}) *f = r.I32();
  BumpMap_Col = r.Rgb();
  BumpMap_Src = r.I32();
  BumpMap_Auto = r.Bool();
  for (int32_t* f : {&Lens_Left, &Lens_Top, &Lens_Width, &Lens_Height}) *f = r.I32();
  Lens_Ref = r.F64();
  Lens_Auto = r.Bool();
  // This field sits in front of the three values only in the newest layout, so it cannot join the
  // loop below.
  if (v >= 11300) OtherEffect_Method = r.I32();
  for (int32_t* f : {&EfValue1, &EfValue2, &EfValue3, &EfColor, &Morph_Filter, &Morph_WinSize}) *f = r.I32();
  Rotate_Angle = r.F64();
  if (v >= 10300) {
    Rotate_AndCrop = r.Bool();
    Rotate_CropAlgorithm = r.Enum<TIECropAlgorithm>(iecaAngledPhoto);
  }
  if (v >= 11300) {
    Rotate_BackgroundColor = r.I32();
    Rotate_Antialias = r.Enum<TIEAntialiasMode>(ierBicubic);
  }
  if (v >= 10003) {
    Flip_Horz = r.Bool();
    Flip_Vert = r.Bool();
  }
  GammaCorrection_Value = r.F64();
  if (v >= 10004)
    for (bool* b : {&GammaCorrection_Red, &GammaCorrection_Green, &GammaCorrection_Blue}) *b = r.Bool();
  Sharpen_Sharpen = r.I32();
  Sharpen_Size = r.I32();
  if (v >= 11300) {
    Sharpen_AutoSharp = r.Bool();
    Smooth_Method = r.I32();
  }
  if (v >= 10300) Smooth_Strength = r.I32();
  // The sides are set directly, not through the setters, since those empty FFT_Selection. Here the
  // old selection is cleared once, explicitly, before the stored one is read.
  fFFT_Left = r.I32();
  fFFT_Top = r.I32();
  fFFT_Right = r.I32();
  fFFT_Bottom = r.I32();
  FFT_GrayScale = r.Bool();
  fFFT_Selection->Clear();
  // A record may end right after FFT_GrayScale, with no selection length. At the end of the stream
  // the selection simply stays empty.
  if (!r.AtEnd()) {
    const std::string selection = r.Bytes(r.Length());
    if (!selection.empty()) {
      fFFT_Selection->WriteBuffer(selection.data(), int64_t(selection.size()));
      // Rewound so that whoever reads the selection next starts at its first byte.
      fFFT_Selection->SetPosition(0);
    }
  }
  if (v >= 11300) AutoEnhance_Method = r.I32();
  if (v >= 10004) {
    AutoEnhance1_Slope = r.I32();
    AutoEnhance1_Range = r.I32();
    if (v >= 10006) AutoEnhance1_Quality = r.I32();
    AutoEnhance3_Gamma = r.F64();
    AutoEnhance3_Saturation = r.I32();
    for (int32_t* f : {&Crop_Left, &Crop_Top, &Crop_Right, &Crop_Bottom, &Crop_BackgroundColor}) *f = r.I32();
  }
  if (v >= 10005) {
    ColorCurve_CurvePoints = r.Bytes(r.Length());
    ColorCurve_Channel = r.Enum<TIECurveChannel>(ieccBlue);
  }
  if (v >= 10007)
    for (uint8_t* b : {&Levels_Shadow, &Levels_MidTone, &Levels_Highlight, &Levels_OutShadow, &Levels_OutHighlight})
      *b = r.U8();
  if (v >= 10300) Pixelize_BlockSize = r.F64();
  if (v >= 11300) {
    OtherColor_Method = r.I32();
    Colorize_Hue = r.I32();
    Colorize_Saturation = r.I32();
    Colorize_Luminosity = r.F64();
    // Only the newest layout is checked for the trailer; for older ones the exact reads and range
    // checks have to do.
    if (r.I32() != kTrailer) TRecordReader::Corrupt();
  }
}

void TIEImageEffect::SaveToFile(const std::string& FileName) const {
  TIESafeSaveFile file(FileName);
  TMemoryStream record;
  SaveToStream(&record);
  // The record is complete in memory before any of it goes to the file, and Commit comes last,
  // once all bytes are written.
  file.WriteAll(record.Memory(), record.Size());
  file.Commit();
}

void TIEImageEffect::LoadFromFile(const std::string& FileName) {
  // Others may read the file during loading but not write to it, so the record cannot change
  // halfway through.
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(&file);
}
