// The curves files of TIEColorCurve: 16-bit big-endian words of which only the low byte counts;
// version 4, the number of curves, then each curve as its point count and (output, input) pairs.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/rtl/errors.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "processing/tone_curve.h"

namespace {

constexpr int32_t kCurveFileVersion = 4;

[[noreturn]] void BadCurveFile() {
  throw EIEException("Unsupported file format");
}

// The four channel curves of a file's bytes, checked whole.
std::vector<std::vector<TPoint>> ParseCurveFile(const std::vector<uint8_t>& Bytes) {
  size_t pos = 0;
  auto word = [&]() -> int32_t {
    if (pos + 2 > Bytes.size()) BadCurveFile();
    pos += 2;
    return Bytes[pos - 1];
  };
  if (word() != kCurveFileVersion) BadCurveFile();
  word(); // the number of curves; further curves are not read
  std::vector<std::vector<TPoint>> curves;
  for (int32_t c = 0; c < 4; ++c) {
    const int32_t n = word();
    if (n < 2 || n > TIEColorCurve::MaxPoints) BadCurveFile();
    std::vector<TPoint> points;
    for (int32_t i = 0; i < n; ++i) {
      const int32_t y = word();
      points.push_back(TPoint{word(), y});
    }
    points = IESortCurvePoints(std::move(points));
    if (points.size() < 2) BadCurveFile();
    curves.push_back(std::move(points));
  }
  return curves;
}

void PutWord(std::vector<uint8_t>& Out, int32_t v) {
  Out.push_back(0);
  Out.push_back(uint8_t(v));
}

void PutCurve(std::vector<uint8_t>& Out, const std::vector<TPoint>& Points) {
  PutWord(Out, int32_t(Points.size()));
  for (const TPoint& p : Points) {
    PutWord(Out, p.Y);
    PutWord(Out, p.X);
  }
}

} // namespace

void TIEColorCurve::LoadCurveFromFile(const std::string& ACVFilename) {
  TFileStream file(ACVFilename, fmOpenRead | fmShareDenyNone);
  const int64_t size = file.Size();
  // A valid file holds at most a header and five curves of 32 points; more is not a curves file.
  constexpr int64_t kMaxSize = 4 + 5 * (2 + 4 * MaxPoints) + 1024;
  std::vector<uint8_t> bytes(size_t(std::clamp<int64_t>(size, 0, kMaxSize)));
  if (!bytes.empty()) bytes.resize(size_t(file.Read(bytes.data(), int64_t(bytes.size()))));
  std::vector<std::vector<TPoint>> curves = ParseCurveFile(bytes);
  fSelectedPoint = -1;
  for (int32_t c = 0; c < 4; ++c) SetCurve(c, std::move(curves[size_t(c)]), true);
  DoChange();
  Invalidate();
}

void TIEColorCurve::SaveCurveToFile(const std::string& ACVFilename) const {
  if (ACVFilename.empty()) return;
  std::vector<uint8_t> out;
  PutWord(out, kCurveFileVersion);
  PutWord(out, 5);
  for (int32_t c = 0; c < 4; ++c) PutCurve(out, fCurves[c].Points);
  PutCurve(out, {TPoint{0, 0}, TPoint{255, 255}});
  TIESafeSaveFile file(ACVFilename);
  file.WriteAll(out.data(), int64_t(out.size()));
  file.Commit();
}
