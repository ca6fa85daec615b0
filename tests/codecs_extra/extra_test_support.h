#pragma once
// Helpers of the JPEG 2000 and DICOM tests: sample paths, reading a file through a codec from
// memory, and a PNM/PGX reader for the outside tools' output (comments, 16-bit samples).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "codecs/codecs_register.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "support/tool_runner.h"

namespace extratest {

inline std::string Sample(const std::string& Rel) {
  return std::string(PIXMORA_TESTS_DIR) + "/data/samples/" + Rel;
}

inline std::vector<uint8_t> Bytes(const std::string& Path) {
  return pixtest::ReadFileBytes(Path);
}

// A memory stream holding Data.
inline std::unique_ptr<TMemoryStream> Mem(const std::vector<uint8_t>& Data) {
  auto ms = std::make_unique<TMemoryStream>();
  if (!Data.empty()) ms->WriteBuffer(Data.data(), int64_t(Data.size()));
  ms->SetPosition(0);
  return ms;
}

inline std::vector<uint8_t> Contents(TMemoryStream& ms) {
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return std::vector<uint8_t>(p, p + ms.Size());
}

// A decoded reference image: samples as numbers, interleaved, rows top first.
struct TRefImage {
  int32_t Width = 0, Height = 0, Channels = 0, MaxVal = 0;
  int32_t Depth = 0; // samples stored per pixel (an alpha sample is not among the Channels)
  std::vector<int32_t> Px;
  bool Valid() const { return Channels > 0; }
  int32_t At(int32_t x, int32_t y, int32_t c) const { return Px[size_t((int64_t(y) * Width + x) * Depth + c)]; }
};

// P5/P6 with comments and maxval up to 65535, or PGX ("PG ML|LM [+|-] prec w h").
inline TRefImage ParseRef(const std::vector<uint8_t>& d) {
  TRefImage r;
  size_t p = 0;
  auto skipSpace = [&] {
    for (;;) {
      while (p < d.size() && std::isspace(d[p]))
        ++p;
      if (p < d.size() && d[p] == '#') {
        while (p < d.size() && d[p] != '\n')
          ++p;
        continue;
      }
      break;
    }
  };
  auto token = [&] {
    skipSpace();
    std::string t;
    while (p < d.size() && !std::isspace(d[p]))
      t += char(d[p++]);
    return t;
  };
  if (d.size() < 2) return r;
  if (d[0] == 'P' && (d[1] == '5' || d[1] == '6' || d[1] == '7')) {
    p = 2;
    if (d[1] == '7') {
      // PAM: named header fields up to ENDHDR.
      for (std::string t = token(); !t.empty() && t != "ENDHDR"; t = token()) {
        if (t == "WIDTH") r.Width = std::stoi(token());
        if (t == "HEIGHT") r.Height = std::stoi(token());
        if (t == "DEPTH") r.Depth = std::stoi(token());
        if (t == "MAXVAL") r.MaxVal = std::stoi(token());
      }
      r.Channels = r.Depth >= 3 ? 3 : 1;
    } else {
      r.Channels = r.Depth = d[1] == '5' ? 1 : 3;
      r.Width = std::stoi(token());
      r.Height = std::stoi(token());
      r.MaxVal = std::stoi(token());
    }
    ++p;
    const int32_t bytes = r.MaxVal > 255 ? 2 : 1;
    const size_t n = size_t(r.Width) * r.Height * r.Depth;
    if (d.size() < p + n * bytes) return {};
    for (size_t i = 0; i < n; ++i)
      r.Px.push_back(bytes == 2 ? (d[p + 2 * i] << 8) | d[p + 2 * i + 1] : d[p + i]);
    return r;
  }
  if (d[0] == 'P' && d[1] == 'G') {
    p = 2;
    const std::string order = token();
    std::string t = token();
    bool sgn = false;
    if (t == "+" || t == "-") {
      sgn = t == "-";
      t = token();
    } else if (t[0] == '+' || t[0] == '-') {
      sgn = t[0] == '-';
      t = t.substr(1);
    }
    const int32_t prec = std::stoi(t);
    r.Width = std::stoi(token());
    r.Height = std::stoi(token());
    ++p;
    r.Channels = r.Depth = 1;
    r.MaxVal = (1 << prec) - 1;
    const int32_t bytes = prec <= 8 ? 1 : prec <= 16 ? 2 : 4;
    const size_t n = size_t(r.Width) * r.Height;
    if (d.size() < p + n * bytes) return {};
    for (size_t i = 0; i < n; ++i) {
      int64_t v = 0;
      for (int32_t k = 0; k < bytes; ++k)
        v = order == "ML" ? (v << 8) | d[p + i * bytes + k] : v | (int64_t(d[p + i * bytes + k]) << (8 * k));
      if (sgn && (v & (int64_t(1) << (8 * bytes - 1)))) v -= int64_t(1) << (8 * bytes);
      r.Px.push_back(int32_t(v));
    }
    return r;
  }
  return r;
}

// The sample of a decoded bitmap at (x, y), channel c in R, G, B order.
inline int32_t BitmapSample(TIEBitmap& b, int32_t x, int32_t y, int32_t c) {
  const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
  switch (b.PixelFormat()) {
  case ie1g:
    return (row[x >> 3] & (0x80 >> (x & 7))) ? 1 : 0;
  case ie8g:
    return row[x];
  case ie16g:
    return reinterpret_cast<const uint16_t*>(row)[x];
  case ie24RGB:
    return row[3 * x + 2 - c];
  case ie48RGB:
    return reinterpret_cast<const uint16_t*>(row)[3 * x + c];
  default:
    return -1;
  }
}

// The codecs installed on a fresh registry for the test's life.
class TExtraCodecTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTemp.Ok());
    fTemp.UseAsConfigHome();
    RegisterFileFormats();
    IERegisterCodecs();
  }
  void TearDown() override { GetGlobalSettings()->SetJPEG2000Engine(ieenAuto); }
  std::string Tmp(const std::string& Name) const { return fTemp.File(Name); }
  pixtest::TTempDir fTemp{"extra"};
};

} // namespace extratest
