/*
 * Draws random numbers, guards the floating-point environment, stores shadow settings, finds
 * palette colours, runs programs and converts coordinates, with no state shared between these
 * groups. The generator's constructors only fill its four state words, which the draws then
 * advance. The shadow keeps its offsets as doubles, while the integer accessors, Assign and the
 * integer stream form round them. Its stream record carries no mark of its form, so reader and
 * writer must be given the same two flags. Overloads of the palette search and of the program
 * runner each end in one implementation.
 */
#include "core/utility.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "core/rounding.h"
#include "core/string_helpers.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/run_program.h"
#include "platform/rtl/streams.h"

// ---- TIERandomGenerator ----

namespace {
constexpr uint32_t kDefaultX = 123456789u;
constexpr uint32_t kDefaultY = 362436069u;
constexpr uint32_t kDefaultZ = 521288629u;
constexpr uint32_t kDefaultW = 88675123u;
} // namespace

// Seed 0 leaves the default words as they are. Bits shifted past the top are dropped: seed
// 0x01020304 mixes 0x02030400 into y and 0x04000000 into w.
TIERandomGenerator::TIERandomGenerator(uint32_t Seed)
    : x(Seed ^ kDefaultX), y((Seed << 8) ^ kDefaultY), z((Seed << 16) ^ kDefaultZ),
      w((Seed << 24) ^ kDefaultW) {}

TIERandomGenerator::TIERandomGenerator(const std::string& Seed)
    : x(kDefaultX), y(kDefaultY), z(kDefaultZ), w(kDefaultW) {
  // Bytes are taken unsigned, so one of 0x80 or more is not sign-extended over the upper bits. A
  // text of one byte gives the state of the numeric constructor: "A" equals seed 65.
  for (unsigned char c : Seed) {
    const uint32_t b = c;
    x ^= b;
    y ^= b << 8;
    z ^= b << 16;
    w ^= b << 24;
  }
}

TIERandomGenerator::TIERandomGenerator(uint32_t Seed1, uint32_t Seed2, uint32_t Seed3, uint32_t Seed4)
    : x(Seed1), y(Seed2), z(Seed3), w(Seed4) {}

// The oldest word x goes into t before it is overwritten, the others move down one place, and the
// new w is both result and state. Every draw changes the state, so an added or dropped call shifts
// all later values.
uint32_t TIERandomGenerator::NextDWORD() {
  const uint32_t t = x ^ (x << 11);
  x = y;
  y = z;
  z = w;
  w = w ^ (w >> 19) ^ t ^ (t >> 8);
  return w;
}

int64_t TIERandomGenerator::NextINT64() {
  // Two statements fix the order of the draws; inside one expression C++ would leave it open and
  // the halves could swap.
  const uint64_t lo = NextDWORD();
  const uint64_t hi = NextDWORD();
  return static_cast<int64_t>((hi << 32) | lo); // wraps by design: the high bit is the sign
}

// ---- TIEFPExceptionsDisabler ----

TIEFPExceptionsDisabler::TIEFPExceptionsDisabler() {
  // Saves the whole environment, clears the flags and masks every exception.
  std::feholdexcept(&PrevExceptionMask);
}

TIEFPExceptionsDisabler::~TIEFPExceptionsDisabler() {
  // Restores masks and flags as they were; re-raising the flags gathered meanwhile could trap.
  std::fesetenv(&PrevExceptionMask);
}

// ---- TIEVSoftShadow ----

namespace {
// Clamping comes before the narrowing cast, so 3e9 gives 2147483647 instead of wrapping to a
// negative number.
int32_t RoundToInt32(double v) {
  const int64_t r = IERound(v);
  return static_cast<int32_t>(
      std::clamp<int64_t>(r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Fields of the stored record, little-endian, each moving the cursor past itself.
double GetDouble(const uint8_t*& p) {
  const double v = std::bit_cast<double>(IEGetLE64(p));
  p += 8;
  return v;
}
int32_t GetInt32(const uint8_t*& p) {
  const int32_t v = static_cast<int32_t>(IEGetLE32(p));
  p += 4;
  return v;
}
void PutDouble(uint8_t*& p, double v) {
  IEPutLE64(p, std::bit_cast<uint64_t>(v));
  p += 8;
}
void PutInt32(uint8_t*& p, int32_t v) {
  IEPutLE32(p, static_cast<uint32_t>(v));
  p += 4;
}

// Ranges from 17 bytes to 1 + 8 + 16 + 7 = 32, which is exactly the size of the buffers in
// ReadFromStream and WriteToStream. A new field has to be added in all three places.
int64_t ShadowStreamSize(bool UseDouble, bool IncludeColor) {
  return 1 + 8 + (UseDouble ? 16 : 8) + (IncludeColor ? 4 + 3 : 0);
}

constexpr double kDegToRad = std::numbers::pi / 180.0;
} // namespace

TIEVSoftShadow::TIEVSoftShadow() = default;

int32_t TIEVSoftShadow::OffsetX() const {
  return RoundToInt32(fOffsetXD);
}
int32_t TIEVSoftShadow::OffsetY() const {
  return RoundToInt32(fOffsetYD);
}

void TIEVSoftShadow::Assign(const TIEVSoftShadow* Source) {
  if (!Source || Source == this) return;
  Enabled = Source->Enabled;
  Radius = Source->Radius;
  SetOffsetX(Source->OffsetX());
  SetOffsetY(Source->OffsetY());
  Intensity = Source->Intensity;
  ShadowColor = Source->ShadowColor;
}

void TIEVSoftShadow::SetByAngleAndDist(double Angle, double Distance) {
  // Screen y grows downwards, hence the minus: angle 90 with distance 10 gives offsets of about 0
  // and -10, which is upwards.
  const double a = -Angle * kDegToRad;
  fOffsetXD = std::cos(a) * Distance;
  fOffsetYD = std::sin(a) * Distance;
}

void TIEVSoftShadow::GetAngleAndDist(double& Angle, double& Distance) const {
  if (fOffsetXD == 0) {
    // The arctangent form would divide by zero; this is its limit, and matches SetByAngleAndDist.
    if (fOffsetYD == 0) {
      Angle = 0;
      Distance = 0;
    } else {
      Angle = fOffsetYD > 0 ? -90 : 90;
      Distance = std::fabs(fOffsetYD);
    }
    return;
  }
  // The arctangent only covers -90 to 90 degrees, so the signs of the offsets pick the half turn
  // or full turn to add. The result is not brought back to the angle first set: offsets 3 and -3
  // give -45, then 315, and return -315, the same direction as 45.
  const double t = std::atan(fOffsetYD / fOffsetXD);
  double deg = t / kDegToRad;
  if (fOffsetXD < 0)
    deg += 180;
  else if (fOffsetXD > 0 && fOffsetYD < 0)
    deg += 360;
  Angle = -deg;
  // With a zero y offset the sine is zero too, so the x offset alone is the distance.
  Distance = (t == 0) ? std::fabs(fOffsetXD) : std::fabs(fOffsetYD / std::sin(t));
}

void TIEVSoftShadow::ReadFromStream(TStream* Stream, bool UseDouble, bool IncludeColor) {
  if (!Stream) IERaise(IEERR_READ, 0);
  // Read the whole record first, so a short stream leaves this object as it was.
  uint8_t buf[32];
  Stream->ReadBuffer(buf, ShadowStreamSize(UseDouble, IncludeColor));
  const uint8_t* p = buf;
  const bool enabled = *p++ != 0;
  const double radius = GetDouble(p);
  double ox, oy;
  if (UseDouble) {
    ox = GetDouble(p);
    oy = GetDouble(p);
  } else {
    ox = GetInt32(p);
    oy = GetInt32(p);
  }
  int32_t intensity = 100;
  TRGB color{0, 0, 0};
  if (IncludeColor) {
    intensity = GetInt32(p);
    color.b = p[0];
    color.g = p[1];
    color.r = p[2];
  }
  Enabled = enabled;
  Radius = radius;
  fOffsetXD = ox;
  fOffsetYD = oy;
  Intensity = intensity;
  ShadowColor = color;
}

void TIEVSoftShadow::WriteToStream(TStream* Stream, bool UseDouble, bool IncludeColor) const {
  if (!Stream) IERaise(IEERR_WRITE, 0);
  uint8_t buf[32];
  uint8_t* p = buf;
  *p++ = Enabled ? 1 : 0;
  PutDouble(p, Radius);
  if (UseDouble) {
    PutDouble(p, fOffsetXD);
    PutDouble(p, fOffsetYD);
  } else {
    PutInt32(p, OffsetX());
    PutInt32(p, OffsetY());
  }
  if (IncludeColor) {
    PutInt32(p, Intensity);
    *p++ = ShadowColor.b;
    *p++ = ShadowColor.g;
    *p++ = ShadowColor.r;
  }
  // The cursor has passed every field written, so its distance from the start is the record's
  // length and must equal ShadowStreamSize for the same flags.
  Stream->WriteBuffer(buf, p - buf);
}

// ---- Nearest palette colour ----

int32_t IENearestPaletteIndex(const TRGB* palette, int32_t count, TRGB color) {
  if (!palette || count <= 0) return -1;
  int32_t best = -1;
  int32_t bestDist = 195076; // one more than 3 * 255^2, so the first entry always wins over it
  for (int32_t i = 0; i < count; ++i) {
    const int32_t dr = int32_t(palette[i].r) - color.r;
    const int32_t dg = int32_t(palette[i].g) - color.g;
    const int32_t db = int32_t(palette[i].b) - color.b;
    const int32_t d = dr * dr + dg * dg + db * db;
    if (d < bestDist) {
      bestDist = d;
      best = i;
      // Nothing can be nearer than an exact match, and a later duplicate would lose the tie
      // anyway.
      if (d == 0) break;
    }
  }
  return best;
}

int32_t IENearestPaletteIndex(const std::vector<TRGB>& palette, TRGB color) {
  const int64_t n =
      std::min<int64_t>(static_cast<int64_t>(palette.size()), std::numeric_limits<int32_t>::max());
  return IENearestPaletteIndex(palette.data(), static_cast<int32_t>(n), color);
}

// ---- Running a program and capturing its output ----

std::string IERunCommandAndCapture(const std::vector<std::string>& argv, const std::string& folder,
                                   int32_t TimeoutMs) {
  // The other overloads pass their timeout on unchanged, so zero and negative values are replaced
  // only here.
  return IERunProgramCaptured(argv, folder, TimeoutMs > 0 ? TimeoutMs : IEDefaultCommandTimeoutMs);
}

std::string IERunCommandAndCapture(std::initializer_list<std::string> argv, const std::string& folder,
                                   int32_t TimeoutMs) {
  // The explicit vector selects the overload above; passing argv itself would call this one again
  // without end.
  return IERunCommandAndCapture(std::vector<std::string>(argv), folder, TimeoutMs);
}

std::string IERunCommandAndCapture(const std::string& command, const std::string& folder, int32_t TimeoutMs) {
  return IERunCommandAndCapture(IESplitCommandLine(command), folder, TimeoutMs);
}

std::vector<std::string> IESplitCommandLine(const std::string& command) {
  std::vector<std::string> result;
  std::string cur;
  // inArg is kept apart from cur being empty, so that a "" b yields three arguments, the middle
  // one empty.
  bool inArg = false, quoted = false;
  for (char c : command) {
    if (c == '"') {
      quoted = !quoted;
      inArg = true;
    } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (inArg) result.push_back(std::move(cur));
      // A moved-from string has unspecified contents, so it is cleared before the next argument is
      // gathered.
      cur.clear();
      inArg = false;
    } else {
      cur += c;
      inArg = true;
    }
  }
  if (inArg) result.push_back(std::move(cur));
  return result;
}

// ---- GPS coordinates ----

double IEGPSToDecimalDegrees(const std::string& Ref, double Degrees, double Minutes, double Seconds) {
  const double v = Degrees + Minutes / 60 + Seconds / 3600;
  return (Ref == "W" || Ref == "S") ? -v : v;
}

void IEDecimalDegreesToGPS(const std::string& RefPair, double Value, double& Degrees, double& Minutes,
                           double& Seconds, std::string& Ref) {
  // With the pair "SN", -12.51 takes index 0 and gives "S"; zero and above take index 1 and give
  // "N".
  const size_t which = Value >= 0 ? 1 : 0;
  Ref = RefPair.size() > which ? RefPair.substr(which, 1) : std::string();
  const double a = std::fabs(Value);
  Degrees = std::trunc(a);
  // For 12.51 this is about 30.6, which leaves 30 whole minutes and about 36 seconds.
  const double m = (a - Degrees) * 60;
  Minutes = std::trunc(m);
  Seconds = (m - Minutes) * 60;
}

std::string IEGPSCoordinateToString(const std::string& Ref, double Degrees, double Minutes, double Seconds) {
  // Blanks and control characters (a stored reference often ends in a zero byte) go.
  const std::string ref = IEAnsiTrim(Ref);
  if (Degrees == 0 && ref.empty()) return {};
  // Minutes 34.5 with Seconds 0 gives 30 seconds; the minutes are cut to 34 when printed, so the
  // half is not shown twice.
  if (Seconds == 0) Seconds = (Minutes - std::trunc(Minutes)) * 60;
  std::string secs;
  IEFloatToGroupedStr(2, true, secs, Seconds);
  const std::string upper = IEAnsiUpperCase(ref);
  return std::to_string(IETrunc(Degrees)) + "\xC2\xB0 " + std::to_string(IETrunc(Minutes)) + "' " + secs +
         "\" " + upper;
}
