#pragma once
// The DICOM tests' helpers: reading a file through the codec, what dcmdump prints of a file,
// and our tag set flattened the same way.
#include <sstream>

#include "codecs/extra/dicom.h"
#include "extra_test_support.h"
#include "io/io_params.h"

namespace extratest {

struct TDicomRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  bool Aborting = false;
  std::string Why;
};

inline std::unique_ptr<TDicomRead> ReadDicom(const std::vector<uint8_t>& Data, bool Preview = false,
                                             TIEDicomRange Range = iedrSetBlackWhite, int32_t Index = 0) {
  auto r = std::make_unique<TDicomRead>();
  r->Params.SetDICOM_Range(Range);
  r->Params.SetImageIndex(Index);
  auto ms = Mem(Data);
  TProgressRec rec;
  rec.Aborting = &r->Aborting;
  ReadDICOMStream(ms.get(), &r->Params, &r->Bitmap, rec, Preview, &r->Why);
  return r;
}

// One element as dcmdump shows it (items and delimiters left out).
struct TDumpLine {
  int32_t Depth = 0;
  uint16_t Group = 0, Element = 0;
  std::string VR;
  int64_t Length = -1; // -1: undefined
  std::string Value;   // text values: the bracketed text; numbers as printed; else empty
  int32_t Items = -1;  // sequences: the item count
  bool operator==(const TDumpLine&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const TDumpLine& l) {
  char t[16];
  std::snprintf(t, sizeof t, "(%04x,%04x)", l.Group, l.Element);
  return o << std::string(size_t(l.Depth) * 2, ' ') << t << " " << l.VR << " len=" << l.Length << " [" << l.Value
           << "] items=" << l.Items;
}

// dcmdump's elements of the data set and the meta group up to the main pixel data.
inline std::vector<TDumpLine> DcmDump(const std::string& File, bool& Explicit) {
  const auto r = pixtest::RunTool({"dcmdump", "-Un", "+L", "-q", File});
  std::vector<TDumpLine> out;
  Explicit = r.Out.find("# Used TransferSyntax: Little Endian Implicit") == std::string::npos;
  std::istringstream in(r.Out);
  std::string s;
  while (std::getline(in, s)) {
    size_t sp = 0;
    while (sp < s.size() && s[sp] == ' ')
      ++sp;
    if (s.size() < sp + 15 || s[sp] != '(' || s[sp + 5] != ',' || s[sp + 10] != ')') continue;
    const size_t hash = s.rfind('#');
    if (hash == std::string::npos || hash < sp + 14) continue;
    std::string len = s.substr(hash + 1);
    len = len.substr(len.find_first_not_of(' '));
    len = len.substr(0, len.find(','));
    std::string v = s.substr(sp + 15, hash - sp - 15);
    while (!v.empty() && v.back() == ' ')
      v.pop_back();
    TDumpLine l;
    l.Group = uint16_t(std::stoul(s.substr(sp + 1, 4), nullptr, 16));
    l.Element = uint16_t(std::stoul(s.substr(sp + 6, 4), nullptr, 16));
    if (l.Group == 0xFFFE || sp % 4 != 0) continue;
    l.Depth = int32_t(sp / 4); // an item level and a sequence level per nesting
    l.VR = s.substr(sp + 12, 2);
    l.Length = len == "u/l" ? -1 : std::stoll(len);
    if (l.VR == "SQ") {
      const auto hash = v.find("#=");
      l.Items = hash == std::string::npos ? 0 : std::stoi(v.substr(hash + 2));
      l.Length = -2; // not compared
    } else if (!v.empty() && v[0] == '[') {
      l.Value = v.substr(1, v.rfind(']') - 1);
    } else if (l.VR == "US" || l.VR == "SS" || l.VR == "UL" || l.VR == "SL") {
      l.Value = v.find('\\') == std::string::npos ? v : "";
    }
    if (l.Depth == 0 && l.Group == 0x7FE0 && (l.Element == 0x0010 || l.Element == 0x0008)) break;
    out.push_back(l);
  }
  return out;
}

inline std::string TrimValue(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0'))
    s.pop_back();
  return s;
}

// Our tags flattened as DcmDump shows them; VR "??" where ours is US-or-SS.
inline void Flatten(const TIEDicomTags& T, int32_t Depth, std::vector<TDumpLine>& Out) {
  for (int32_t i = 0; i < T.Count(); ++i) {
    const TIEDicomTag* t = T.GetTag(i);
    TDumpLine l;
    l.Depth = Depth;
    l.Group = t->Group;
    l.Element = t->Element;
    l.VR = t->DataType == dvUSorSS ? "??" : IEDicomTagTypeName(t->DataType);
    l.Length = t->DataLen;
    if (t->DataType == dvSQ || !t->Children.empty()) {
      l.VR = "SQ";
      l.Items = int32_t(t->Children.size());
      l.Length = -2;
    } else if (IEIsDicomStringType(t->DataType) || t->DataType == dvUR) {
      l.Value = TrimValue(std::string(t->Data.begin(), t->Data.begin() + std::max(t->DataLen, 0)));
    } else if ((t->DataType == dvUS || t->DataType == dvSS || t->DataType == dvUL || t->DataType == dvSL ||
                t->DataType == dvUSorSS) &&
               t->DataLen == (t->DataType == dvUL || t->DataType == dvSL ? 4 : 2)) {
      l.Value = T.GetTagString(i);
      if (t->DataType == dvUSorSS) {
        // Two bytes read as a signed 32-bit text: show the 16-bit value as dcmdump does (US).
        l.Value = std::to_string(uint16_t(t->Data[0] | (t->Data[1] << 8)));
      }
    }
    Out.push_back(l);
    for (const auto& c : t->Children)
      Flatten(*c, Depth + 1, Out);
  }
}

// Files built byte by byte for the reader's edge cases.
class TDataSet {
public:
  explicit TDataSet(bool Preamble = true) {
    if (Preamble) {
      fBytes.assign(128, 0);
      fBytes.insert(fBytes.end(), {'D', 'I', 'C', 'M'});
      Explicit(0x0002, 0x0010, "UI", "1.2.840.10008.1.2.1");
    }
  }
  TDataSet& Raw(std::initializer_list<uint8_t> b) {
    fBytes.insert(fBytes.end(), b);
    return *this;
  }
  TDataSet& Tag(uint16_t g, uint16_t e) {
    return Raw({uint8_t(g), uint8_t(g >> 8), uint8_t(e), uint8_t(e >> 8)});
  }
  TDataSet& U32(uint32_t v) { return Raw({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
  TDataSet& Explicit(uint16_t g, uint16_t e, const char* vr, const std::string& v) {
    Tag(g, e);
    std::string val = v;
    if (val.size() % 2) val.push_back(vr[0] == 'U' && vr[1] == 'I' ? '\0' : ' ');
    Raw({uint8_t(vr[0]), uint8_t(vr[1])});
    Raw({uint8_t(val.size()), uint8_t(val.size() >> 8)});
    fBytes.insert(fBytes.end(), val.begin(), val.end());
    return *this;
  }
  TDataSet& US(uint16_t g, uint16_t e, uint16_t v) {
    Tag(g, e);
    return Raw({'U', 'S', 2, 0, uint8_t(v), uint8_t(v >> 8)});
  }
  TDataSet& Implicit(uint16_t g, uint16_t e, const std::vector<uint8_t>& v) {
    Tag(g, e).U32(uint32_t(v.size()));
    fBytes.insert(fBytes.end(), v.begin(), v.end());
    return *this;
  }
  std::vector<uint8_t> fBytes;
};

} // namespace extratest
