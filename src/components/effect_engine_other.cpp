// The other effects of the kind peOtherEffects and the gray-to-colour maps of the effect engine.
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/bw_convert.h"
#include "components/component_services.h"
#include "components/effect_engine.h"
#include "components/vevozad_proc.h"
#include "core/numeric.h"
#include "core/service_record.h"
#include "platform/rtl/errors.h"
#include "processing/median_wallis.h"

namespace {

// Bounds both the name table and the method numbers. Raising it means adding a name and a case in
// ApplyOtherEffect together: a missing name would leave a null pointer in the table, and a missing
// case would return True without doing anything.
constexpr int32_t kOtherEffectCount = 33;

// The position is the method number, so the order must match the cases of ApplyOtherEffect: entry
// 22, "Rainbow", belongs to case 22. The English texts are also what is handed to the translation,
// so rewording one changes its lookup.
const char* const kOtherEffectNames[kOtherEffectCount] = {"Inner Shadow",
                                                          "Soft Shadow (1)",
                                                          "Soft Shadow (2)",
                                                          "Temperature",
                                                          "Tint",
                                                          "Blur",
                                                          "Edge",
                                                          "Emboss",
                                                          "Auto-Enhance (1)",
                                                          "Auto-Enhance (2)",
                                                          "Auto-Sharp",
                                                          "Mosaic",
                                                          "Colorize",
                                                          "Contrast",
                                                          "Black and White (1)",
                                                          "Black and White (2)",
                                                          "Dispose Channels",
                                                          "Edge Detection",
                                                          "Feather Alpha Edges",
                                                          "Fantasy Colors",
                                                          "Lens",
                                                          "Tile",
                                                          "Rainbow",
                                                          "Edge Extraction",
                                                          "Negative",
                                                          "Pencil Sketch (1)",
                                                          "Pencil Sketch (2)",
                                                          "Pixelize",
                                                          "RadialStretch",
                                                          "Reflection",
                                                          "Sharpen",
                                                          "Warp",
                                                          "Wave"};

[[noreturn]] void RaiseInvalidOperation() {
  throw std::runtime_error("Invalid Operation");
}

// The rainbow map, one table per channel for grey levels 0..255. A negative entry -n repeats the
// value before it so that it stands n times in all.
constexpr int16_t kRainbowRed[] = {
    0,   4,   9,   13,   17,  21,  25,  29,  33,  37,  41,  45,  49,  53,  57,  61,  65,  69,  72,
    74,  77,  79,  80,   81,  82,  83,  84,  86,  87,  88,  86,  87,  -3,  86,  85,  84,  -3,  80,
    79,  78,  77,  76,   70,  68,  66,  60,  58,  55,  48,  45,  42,  39,  36,  33,  25,  20,  16,
    12,  4,   0,   -100, 8,   12,  17,  21,  25,  29,  42,  46,  51,  55,  59,  63,  67,  72,  76,
    82,  89,  93,  97,   104, 110, 114, 119, 123, 131, 135, 140, 144, 148, 153, 161, 165, 171, 178,
    182, 187, 191, 195,  199, 203, 208, 212, 221, 225, 242, 246, 250, 255, -48};
constexpr int16_t kRainbowGreen[] = {
    0,   -62, 4,   12,  16,  20,  24,  28,  33,  37,  42,  46,  51,  63,  67,  72,  77,  84,  89,  93,
    97,  102, 106, 110, 114, 119, 125, 130, 135, 140, 145, 152, 157, 161, 165, 174, 178, 182, 187, 191,
    195, 199, 216, 220, 225, 229, 233, 237, 242, 246, 250, 255, -98, 250, 246, 241, 237, 233, 229, 221,
    216, 212, 199, 191, 187, 182, 178, 174, 170, 165, 161, 157, 153, 148, 144, 131, 127, 119, 114, 110,
    106, 102, 97,  89,  85,  80,  76,  63,  59,  55,  51,  45,  38,  34,  29,  24,  21,  17,  12,  0};
constexpr int16_t kRainbowBlue[] = {
    0,   3,   7,   10,  14,  18,  22,  26,  30,  34,  38,  42,  46,  50,  54,  68,  72,  77,
    81,  86,  91,  95,  100, 102, 104, 109, 118, 122, 127, 132, 136, 140, 144, 148, 152, 156,
    160, 164, 168, 172, 176, 180, 184, 188, 202, 206, 210, 214, 218, 222, 227, 232, 236, 241,
    245, 250, 255, -56, 246, 242, 238, 225, 221, 216, 212, 208, 203, 199, 195, 191, 187, 182,
    178, 174, 170, 163, 157, 152, 144, 139, 135, 131, 127, 123, 114, 110, 106, 102, 89,  84,
    80,  76,  72,  63,  59,  55,  46,  42,  38,  32,  25,  21,  16,  12,  8,   4,   0,   -96};

// Unpacks one channel into exactly 256 levels; n is the next level to fill. The tables have
// different lengths, hence the template on N. Writes go through at(), so a table that runs too
// long raises instead of writing past the end.
template <size_t N> std::array<uint8_t, 256> ExpandRuns(const int16_t (&Runs)[N]) {
  std::array<uint8_t, 256> out{};
  size_t n = 0;
  for (size_t i = 0; i < N; ++i) {
    // Zero counts as a value and not as a run, so black can be stored plainly.
    if (Runs[i] >= 0) {
      out.at(n++) = uint8_t(Runs[i]);
      continue;
    }
    // Starts at 1 because the value itself has already been written once: 87 followed by -3 adds
    // two copies and gives 87, 87, 87. A run needs a value before it and so cannot open a table.
    for (int32_t k = 1; k < -Runs[i]; ++k, ++n)
      out.at(n) = out.at(n - 1);
  }
  // Catches a table that is too short; one that is too long has already failed in at().
  if (n != out.size()) throw EIEException("Gray-to-colour map table is damaged");
  return out;
}

// V2 and V3 arrive as whole tenths, so 15 means 1.5, while V1 is passed as it is. Methods 25 and
// 26 differ only in GrayScale.
void PencilSketchOf(TVevozAdProc* Proc, bool GrayScale, int32_t V1, int32_t V2, int32_t V3) {
  Proc->PencilSketch(GrayScale, 2, 2147483647, V1, 0.5, V2 / 10.0, V3 / 10.0, 0.1, 0.5, 4.0, false);
}

void FeatherByGrayRange(TVevozAdProc* Proc, int32_t V1, int32_t V2, int32_t V3) {
  // Only the low byte counts: 256 becomes 0 and -1 becomes 255. Callers should keep both limits
  // within 0..255.
  const uint8_t lo = uint8_t(V1 & 0xFF), hi = uint8_t(V2 & 0xFF);
  // Comes first because it marks the grey range as transparent, and the feathering then works on
  // the edges of that alpha.
  Proc->SetTransparentColors(TRGB{lo, lo, lo}, TRGB{hi, hi, hi}, 0);
  Proc->FeatherAlphaEdges(V3);
}

void RadialStretchAll(TVevozAdProc* Proc, int32_t V1) {
  // V1 is in thousandths, and the two factors add up to 1: 200 gives a = 0.2 and d = 0.8. The same
  // pair is used for all three groups of the call, so the channels are treated alike.
  const double a = V1 / 1000.0, d = 1 - a;
  Proc->RadialStretch(a, 0, 0, d, a, 0, 0, d, a, 0, 0, d);
}

void Rainbow(TVevozAdProc* Proc) {
  std::vector<TRGB> map;
  GetGrayToColorMap(0, map);
  Proc->MapGrayToColor(map);
}

} // namespace

std::string OtherEffectNames(int32_t Index) {
  // The cast turns a negative index into a very large number, so one comparison rejects both ends;
  // -1 becomes 4294967295. It must precede the table access.
  if (uint32_t(Index) >= uint32_t(kOtherEffectCount)) RaiseInvalidOperation();
  const std::string name = kOtherEffectNames[Index];
  // Translated anew on each call and not kept here, so a name always follows the translation in
  // force at that moment.
  return IERequireService(IEComponentServices().Translate, "Translate")(name);
}

bool ApplyOtherEffect(TIEBitmap* Bitmap, TVevozAdProc* Proc, int32_t Method, int32_t /*Reserved*/, int32_t V1,
                      int32_t V2, int32_t V3, TColor Color) {
  // Rejects every number without a case, which is why the switch below has no default.
  if (uint32_t(Method) >= uint32_t(kOtherEffectCount)) RaiseInvalidOperation();
  // Read before the effect runs, for the lens and the warp, which place themselves by the
  // picture's size.
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  switch (Method) {
  case 0:
    Proc->AddInnerShadow(V1, 0, 0, Color);
    break;
  case 1:
    Proc->AddSoftShadow(V1, V2, V2, true, Color, 100, 128);
    break;
  case 2:
    Proc->AddSoftShadow(V1, 0, 0, true, Color, 100, 128);
    break;
  case 3:
    // V1 counts in thousands: 6 gives 6000. The product is formed in 64 bits and clamped, so
    // 3000000 ends at 2147483647 and does not wrap.
    Proc->AdjustTemperature(ClampToInt32(int64_t(V1) * 1000));
    break;
  case 4:
    Proc->AdjustTint(V1);
    break;
  case 5:
    Proc->Blur(V1);
    break;
  case 6:
    Proc->ApplyFilterPreset(2);
    break;
  case 7:
    Proc->ApplyFilterPreset(3);
    break;
  case 8:
    Proc->AutoVevozAdhance1(V1, V2, V3, 2);
    break;
  case 9:
    // A whole-number parameter carries hundredths here: 70 gives 0.7. The division is by 100.0
    // because an integer division would drop the fraction.
    Proc->AutoVevozAdhance3(V1 / 100.0, V2);
    break;
  case 10:
    Proc->AutoSharp(V1, 0.035);
    break;
  case 11:
    Proc->Closing(V1);
    break;
  case 12:
    Proc->Colorize(V1, V2, V3 / 100.0);
    break;
  case 13:
    Proc->Contrast(V1);
    break;
  case 14:
    Proc->ConvertToBWLocalThreshold(V1, ietMean, 4);
    break;
  case 15:
    Proc->ConvertToBWThreshold(V1);
    break;
  case 16:
    Proc->DisposeChannels("RGB");
    break;
  case 17:
    // The order matters: the edges are found first and then inverted. Inverting first would leave
    // the edge picture itself uninverted.
    Proc->EdgeDetect_Sobel();
    Proc->Negative();
    break;
  case 18:
    FeatherByGrayRange(Proc, V1, V2, V3);
    break;
  case 19:
    Proc->HSVvar(V1, V2, V3);
    break;
  case 20:
    // Centred on the picture and as large as it; the halves are whole-number divisions, so a width
    // of 101 puts the centre at 50.
    Proc->Lens(w / 2, h / 2, w, h, V1);
    break;
  case 21:
    Proc->MakeTile(V1, V2);
    break;
  case 22:
    Rainbow(Proc);
    break;
  case 23:
    Proc->MedianFilter(V1, V1, V2, V3, 1, 50, mfEdgeExtract);
    break;
  case 24:
    Proc->Negative();
    break;
  case 25:
    PencilSketchOf(Proc, false, V1, V2, V3);
    break;
  case 26:
    PencilSketchOf(Proc, true, V1, V2, V3);
    break;
  case 27:
    // Here the block size comes in hundredths, so 250 gives 2.5; the separate pePixelize kind
    // passes its own value undivided.
    Proc->Pixelize(V1 / 100.0, true);
    break;
  case 28:
    RadialStretchAll(Proc, V1);
    break;
  case 29:
    Proc->Reflection(0, 200, 100);
    break;
  case 30:
    Proc->Sharpen(V1, V2);
    break;
  case 31:
    // Drags the centre by V1 and V2: in a 400 x 300 picture, 20 and -10 move (200, 150) to (220,
    // 140). The sums are made in 64 bits and clamped so that extreme offsets cannot overflow.
    Proc->Warp(TPoint{w / 2, h / 2},
               TPoint{ClampToInt32(int64_t(w / 2) + V1), ClampToInt32(int64_t(h / 2) + V2)}, V3);
    break;
  case 32:
    Proc->Wave(V1, V2, V3, false);
    break;
  }
  // Says only that the call returned normally; failures leave as exceptions, never as False.
  return true;
}

void GetGrayToColorMap(int32_t Index, std::vector<TRGB>& Map) {
  // Raises before Map is touched, so the caller's vector keeps its content after a bad index.
  if (Index != 0) IERaise(IEERR_INDEX_OUT_OF_BOUNDS, Index);
  // The runs are expanded once, on the first valid call, and shared from then on. C++ guards the
  // initialisation of static locals against concurrent first calls, and if an expansion raises,
  // the next call tries again.
  static const std::array<uint8_t, 256> r = ExpandRuns(kRainbowRed), g = ExpandRuns(kRainbowGreen),
                                        b = ExpandRuns(kRainbowBlue);
  Map.resize(256);
  // The fields are filled blue first, then green, then red; swapping them would exchange the two
  // ends of the map's colours. Any earlier content of Map is overwritten in full.
  for (size_t i = 0; i < 256; ++i)
    Map[i] = TRGB{b[i], g[i], r[i]};
}
