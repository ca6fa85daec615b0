// DXF import of the vector view: the lines, circles and arcs of an ASCII drawing, fitted into the
// view's image.
//
// The file is read in pairs of lines (a group code, a value). Of the sections only the header
// (for $EXTMIN and $EXTMAX) and the entities are looked at. Numbers are parsed with
// std::from_chars, so "." is the decimal separator whatever the locale, and a value must be a
// number from its first to its last non-blank character.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "vector/vect_view.h"

namespace {

// A read that cannot go on: the import ends with False.
struct TDXFError {};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool parseInt(std::string_view s, int32_t& v) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  return !s.empty() && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

double parseDouble(std::string_view s) {
  s = trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) throw TDXFError{};
  return v;
}

// The pairs of the file, with one pair of look-ahead put back.
class TDXFPairs {
public:
  TDXFPairs(const char* Data, size_t Size) : fText(Data, Size) {}

  // The next line without its end; false at the end of the text.
  bool line(std::string_view& l) {
    if (fPos >= fText.size()) return false;
    const size_t e = fText.find('\n', fPos);
    const size_t end = e == std::string_view::npos ? fText.size() : e;
    l = fText.substr(fPos, end - fPos);
    fPos = end == fText.size() ? end : end + 1;
    return true;
  }
  // A code line that is not a number gives -1; false when no complete pair is left.
  bool next(int32_t& Code, std::string_view& Value) {
    if (fHeld) {
      fHeld = false;
      Code = fCode, Value = fValue;
      return true;
    }
    std::string_view c;
    if (!line(c) || !line(Value)) return false;
    if (!parseInt(c, Code)) Code = -1;
    Value = trim(Value);
    return true;
  }
  void putBack(int32_t Code, std::string_view Value) {
    fHeld = true;
    fCode = Code, fValue = Value;
  }

private:
  std::string_view fText;
  size_t fPos = 0;
  bool fHeld = false;
  int32_t fCode = 0;
  std::string_view fValue;
};

// Reads the values of the codes asked for (each taken the first time it comes, in any order)
// until all have come, the next entity (code 0) or header variable (code 9, when Stop9) starts,
// or the file ends. Values that never came stay 0. The pair that stopped the search is put back.
void readValues(TDXFPairs& P, const std::vector<int32_t>& Codes, std::vector<double>& Values, bool Stop9) {
  Values.assign(Codes.size(), 0.0);
  std::vector<bool> got(Codes.size(), false);
  size_t missing = Codes.size();
  int32_t code;
  std::string_view value;
  while (missing > 0 && P.next(code, value)) {
    if (code == 0 || (Stop9 && code == 9)) {
      P.putBack(code, value);
      return;
    }
    for (size_t i = 0; i < Codes.size(); ++i)
      if (Codes[i] == code && !got[i]) {
        Values[i] = parseDouble(value);
        got[i] = true;
        --missing;
        break;
      }
  }
}

// A coordinate in the 32-bit range (NaN gives 0).
int32_t clamp32(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
  return int32_t(std::trunc(std::fmin(std::fmax(v, lo), hi)));
}

// The drawing's extents fitted into W x H.
struct TDXFFit {
  int32_t W = 0, H = 0;
  double xmin = 0, ymin = 0, xmax = 1000, ymax = 1000;
  double scale = 0;
  double yoff = 0;

  void compute() {
    // An extent whose divisor is 0 (inverted by one unit) or that overflows gives scale 0 on that
    // axis rather than an infinite one.
    auto ratio = [](double n, double d) {
      const double r = d == 0 ? 0.0 : n / d;
      return std::isfinite(r) ? r : 0.0;
    };
    const double sx = ratio(W, xmax - xmin + 1), sy = ratio(H, ymax - ymin + 1);
    scale = sy < sx ? sy : sx;
    yoff = double(H) - std::trunc((ymax - ymin) * scale);
  }
  int32_t x(double v) const { return clamp32(std::trunc((v - xmin) * scale)); }
  int32_t y(double v) const { return clamp32(double(H) - std::trunc((v - ymin) * scale) - yoff); }
};

}  // namespace

bool TVevozAdVect::ImportDXF(const std::string& FileName) {
  std::unique_ptr<TFileStream> f;
  try {
    f = std::make_unique<TFileStream>(FileName, fmOpenRead | fmShareDenyWrite);
  } catch (const std::exception&) {
    Update();
    return false;
  }
  return ImportDXFStream(f.get());
}

bool TVevozAdVect::ImportDXFStream(TStream* Stream) {
  std::vector<char> text;
  try {
    const int64_t left = Stream->Size() - Stream->Position();
    text.resize(size_t(std::max<int64_t>(0, left)));
    Stream->ReadBuffer(text.data(), int64_t(text.size()));
  } catch (const std::exception&) {
    Update();
    return false;
  }
  // A binary DXF holds no text lines this reader could take.
  static const char binarySentinel[] = "AutoCAD Binary DXF";
  if (text.size() >= sizeof(binarySentinel) - 1 && std::memcmp(text.data(), binarySentinel, sizeof(binarySentinel) - 1) == 0) {
    Update();
    return false;
  }

  TIEVObject record;
  static_cast<TIEVObjectValues&>(record) = fVS.NewObj;
  record.Name = fVS.NewObj.Name;
  record.LogFont = fVS.NewObj.LogFont;
  record.Text = fVS.NewObj.Text;
  record.softShadow = fVS.NewObj.softShadow;
  record.BitmapIdx = -1;
  record.BeginShape = iesNone, record.EndShape = iesNone;
  record.ShapeWidth = 10, record.ShapeHeight = 20;
  record.PenWidth = 1;
  record.LabelPosition = ielEnd;
  record.LabelBorder = ielRectangle;
  record.DrawnLabelBox = TRect{0, 0, 0, 0};

  TDXFFit fit;
  fit.W = IEBitmap() ? IEBitmap()->Width() : 0;
  fit.H = IEBitmap() ? IEBitmap()->Height() : 0;
  fit.compute();

  auto append = [&](TIEVObjectKind Kind, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    TIEVObject o;
    static_cast<TIEVObjectValues&>(o) = record;
    o.Name = record.Name;
    o.LogFont = record.LogFont;
    o.Text = record.Text;
    o.softShadow = record.softShadow;
    o.Kind = Kind;
    o.x1 = x1, o.y1 = y1, o.x2 = x2, o.y2 = y2;

    const int32_t h = addObject(o);
    TIEVObject& n = objRef(h);
    n.x1 = x1, n.y1 = y1, n.x2 = x2, n.y2 = y2;
    n.a1 = o.a1, n.a2 = o.a2;
  };

  bool ok = true;
  try {
    TDXFPairs P(text.data(), text.size());
    int32_t section = 0;
    int32_t code;
    std::string_view value;
    std::vector<double> v;
    while (P.next(code, value)) {
      if (code == 0) {
        if (value == "SECTION") {
          std::string_view c, name;
          int32_t nameCode = 0;
          if (!P.line(c) || !parseInt(c, nameCode)) throw TDXFError{};
          if (!P.line(name)) throw TDXFError{};
          name = trim(name);
          section = 0;
          if (nameCode == 2) {
            static const char* const names[] = {"HEADER", "CLASSES", "TABLES", "BLOCKS", "ENTITIES", "OBJECTS"};
            for (int32_t i = 0; i < 6; ++i)
              if (name == names[i]) section = i + 1;
          }
        } else if (section == 5) {
          if (value == "LINE") {
            readValues(P, {10, 20, 11, 21}, v, false);
            append(iekLINE, fit.x(v[0]), fit.y(v[1]), fit.x(v[2]), fit.y(v[3]));
          } else if (value == "CIRCLE" || value == "ARC") {
            const bool arc = value == "ARC";
            readValues(P, arc ? std::vector<int32_t>{10, 20, 40, 50, 51} : std::vector<int32_t>{10, 20, 40}, v, false);
            const double cx = v[0], cy = v[1], r = v[2];
            if (arc) {
              record.a1 = 2 * M_PI - v[3] * M_PI / 180;
              record.a2 = 2 * M_PI - v[4] * M_PI / 180;
              append(iekARC, fit.x(cx + r), fit.y(cy + r), fit.x(cx - r), fit.y(cy - r));
              record.a1 = fVS.NewObj.a1, record.a2 = fVS.NewObj.a2;
            } else {
              append(iekELLIPSE, fit.x(cx - r), fit.y(cy - r), fit.x(cx + r), fit.y(cy + r));
            }
          }
        }
      } else if (code == 9 && section == 1) {
        if (value == "$EXTMIN") {
          readValues(P, {10, 20}, v, true);
          fit.xmin = v[0], fit.ymin = v[1];
        } else if (value == "$EXTMAX") {
          readValues(P, {10, 20}, v, true);
          fit.xmax = v[0], fit.ymax = v[1];
          fit.compute();
        }
      }
    }
  } catch (const TDXFError&) {
    ok = false;
  }
  Update();
  return ok;
}
