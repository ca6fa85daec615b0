#pragma once
// Small self-contained helpers of the imaging layer: a seedable xorshift128 generator, a scope
// object that masks floating-point exceptions, the soft-shadow parameters with their stream form,
// nearest palette colour, running a console program and capturing its output, and GPS
// coordinate conversions.
#include <cfenv>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/defs.h"
#include "platform/rtl/object.h"

class TStream;

// Marsaglia's xorshift128 generator. Not for cryptography: it is deterministic by design so that
// effects and the pixel encryption reproduce the same sequence from the same seed.
class TIERandomGenerator : public TObject {
public:
  // The published default state, each word mixed with the seed shifted by 0, 8, 16, 24 bits.
  explicit TIERandomGenerator(uint32_t Seed);
  // The default state with each byte b of `Seed` folded in: x ^= b, y ^= b<<8, z ^= b<<16,
  // w ^= b<<24, in byte order. An empty string gives the default state.
  explicit TIERandomGenerator(const std::string& Seed);
  // The state words x, y, z, w given directly. An all-zero state yields only zeros.
  TIERandomGenerator(uint32_t Seed1, uint32_t Seed2, uint32_t Seed3, uint32_t Seed4);

  uint32_t NextDWORD();
  // Two draws: the first is the low half, the second the high half.
  int64_t NextINT64();

  uint32_t x = 0, y = 0, z = 0, w = 0;
};

// Masks every floating-point exception for its lifetime and restores the previous floating-point
// environment (masks and flags) when destroyed. Linux does not trap by default, so this only
// matters when someone enabled traps (feenableexcept); create it on the stack around code that
// may divide by zero or overflow. Not to be shared between threads: the environment is per
// thread.
class TIEFPExceptionsDisabler : public TObject {
public:
  TIEFPExceptionsDisabler();
  ~TIEFPExceptionsDisabler() override;

private:
  std::fenv_t PrevExceptionMask;
};

// Drop-shadow and glow settings shared by layers, the thumbnail view and vector objects.
class TIEVSoftShadow : public TObject {
public:
  // Disabled, radius 3, offsets 3 and 3, intensity 100, black.
  TIEVSoftShadow();

  // The offsets in whole pixels: read rounded (halves to even), written from integers.
  int32_t OffsetX() const;
  int32_t OffsetY() const;
  void SetOffsetX(int32_t v) { fOffsetXD = v; }
  void SetOffsetY(int32_t v) { fOffsetYD = v; }

  // Copies every setting; the offsets go through the integer properties, so fractions round.
  // A null source is ignored.
  void Assign(const TIEVSoftShadow* Source);
  // Angle in degrees (positive turns counter-clockwise on screen), distance in pixels.
  void SetByAngleAndDist(double Angle, double Distance);
  // The inverse of SetByAngleAndDist. A zero x offset is handled without dividing by it:
  // (0, 0) gives angle 0 and distance 0; (0, y) gives angle -90 (y > 0) or 90 (y < 0), |y|.
  void GetAngleAndDist(double& Angle, double& Distance) const;

  // The stored form, little-endian, no header: Enabled (1 byte), Radius (double), the offsets
  // as doubles (UseDouble) or rounded int32, then with IncludeColor Intensity (int32) and
  // ShadowColor (b, g, r). Without IncludeColor, reading sets Intensity 100 and black.
  // A short stream raises EIEException and leaves this object unchanged.
  void ReadFromStream(TStream* Stream, bool UseDouble, bool IncludeColor);
  // Raises EIEException when the stream takes fewer bytes than written.
  void WriteToStream(TStream* Stream, bool UseDouble, bool IncludeColor) const;

  double fOffsetXD = 3;
  double fOffsetYD = 3;
  bool Enabled = false;
  double Radius = 3.0;
  int32_t Intensity = 100; // 0..100 by use
  TRGB ShadowColor{0, 0, 0};
};

// The index of the first palette entry nearest to `color` by squared RGB distance; ties keep the
// earlier entry; -1 for an empty palette (count <= 0 or a null pointer).
int32_t IENearestPaletteIndex(const TRGB* palette, int32_t count, TRGB color);
int32_t IENearestPaletteIndex(const std::vector<TRGB>& palette, TRGB color);

// How long IERunCommandAndCapture waits by default before it kills the program.
constexpr int32_t IEDefaultCommandTimeoutMs = 30000;

// Runs the program argv[0] (looked up in PATH when it has no '/') with the arguments argv[1..]
// directly, never through a shell, in the working folder `folder` (the current one when empty).
// Standard output and standard error both go to the result, as raw bytes; standard input is
// /dev/null. When the program has not finished after `TimeoutMs` milliseconds (values <= 0 take
// the default) it and the process group it started in are killed and what was read so far is
// returned. Output past 64 MiB is read and dropped. Returns an empty text when the program cannot
// be started (empty argv, unknown program, missing folder).
std::string IERunCommandAndCapture(const std::vector<std::string>& argv, const std::string& folder,
                                   int32_t TimeoutMs = IEDefaultCommandTimeoutMs);
std::string IERunCommandAndCapture(std::initializer_list<std::string> argv, const std::string& folder,
                                   int32_t TimeoutMs = IEDefaultCommandTimeoutMs);
// The command line is split by IESplitCommandLine first; it never reaches a shell, so shell
// syntax (";", "|", "$VAR", redirections) is passed to the program as plain text.
std::string IERunCommandAndCapture(const std::string& command, const std::string& folder,
                                   int32_t TimeoutMs = IEDefaultCommandTimeoutMs);

// Splits a command line at blanks (space, tab, line breaks). A double quote starts or ends a
// quoted run in which blanks are kept; the quotes themselves are removed, and "" gives an empty
// argument. Parts next to each other join: a"b c"d is one argument, ab cd.
std::vector<std::string> IESplitCommandLine(const std::string& command);

// Degrees + Minutes / 60 + Seconds / 3600, negated when Ref is exactly "W" or "S".
double IEGPSToDecimalDegrees(const std::string& Ref, double Degrees, double Minutes, double Seconds);
// Splits |Value| into whole degrees, whole minutes and seconds. Ref is the second character of
// `RefPair` (such as "SN" or "WE") when Value >= 0, else the first; empty when the pair is
// too short.
void IEDecimalDegreesToGPS(const std::string& RefPair, double Value, double& Degrees, double& Minutes,
                           double& Seconds, std::string& Ref);
// "12° 34' 30\" N": whole degrees, whole minutes, seconds with up to two decimals, then the
// reference trimmed and upper-cased. When Seconds is 0 they come from the fraction of Minutes.
// Empty when Degrees is 0 and the trimmed reference is empty.
std::string IEGPSCoordinateToString(const std::string& Ref, double Degrees, double Minutes, double Seconds);
