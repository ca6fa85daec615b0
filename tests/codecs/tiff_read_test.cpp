// The TIFF reader on hand-made pages: header and directory rules, the page's structure tags and
// parameters, strips and tiles, each compression's edge cases, sample conversion and old-style
// JPEG, and the limits every size from the file meets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/color_convert.h"
#include "bitmap/icc.h"
#include "bitmap/mask.h"
#include "codecs/ccitt.h"
#include "codecs/jpeg.h"
#include "codecs/lzw.h"
#include "codecs/tiff.h"
#include "codecs/tiff_read_internal.h"
#include "core/settings.h"
#include "io/io_params.h"
#include "platform/rtl/streams.h"
#include "tiff_builder.h"

namespace {

using namespace pixtest;
using TBytes = std::vector<uint8_t>;

struct TPageSpec {
  bool LE = true;
  uint32_t W = 4, H = 2;
  std::vector<uint16_t> Bits = {8};
  uint16_t Spp = 1;
  int32_t Photometric = 1; // -1: no tag
  uint16_t Compression = 1;
  std::vector<TBytes> Strips;
  uint32_t RowsPerStrip = 0; // 0: the height
  std::vector<TTiffTag> Extra;
};

TBytes MakePage(const TPageSpec& s) {
  TTiffBuilder b(s.LE);
  std::vector<uint32_t> offsets, counts;
  for (const TBytes& d : s.Strips) {
    offsets.push_back(b.AddBlob(d));
    counts.push_back(uint32_t(d.size()));
  }
  std::vector<TTiffTag> tags = {b.Long(256, {s.W}), b.Long(257, {s.H})};
  TTiffTag bits{258, 3, uint32_t(s.Bits.size()), {}};
  for (uint16_t v : s.Bits) {
    const TBytes one = b.U16({v});
    bits.Data.insert(bits.Data.end(), one.begin(), one.end());
  }
  tags.push_back(bits);
  tags.push_back(b.Short(259, {s.Compression}));
  if (s.Photometric >= 0) tags.push_back(b.Short(262, {uint16_t(s.Photometric)}));
  TTiffTag off{273, 4, uint32_t(offsets.size()), {}}, cnt{279, 4, uint32_t(counts.size()), {}};
  for (size_t i = 0; i < offsets.size(); ++i) {
    const TBytes o = b.U32({offsets[i]}), c = b.U32({counts[i]});
    off.Data.insert(off.Data.end(), o.begin(), o.end());
    cnt.Data.insert(cnt.Data.end(), c.begin(), c.end());
  }
  if (!offsets.empty()) tags.push_back(off);
  tags.push_back(b.Short(277, {s.Spp}));
  tags.push_back(b.Long(278, {s.RowsPerStrip ? s.RowsPerStrip : s.H}));
  if (!counts.empty()) tags.push_back(cnt);
  tags.insert(tags.end(), s.Extra.begin(), s.Extra.end());
  b.AddIFD(tags);
  return b.Build();
}

struct TRead {
  TIEBitmap Bitmap;
  TIOParams Params;
  std::unique_ptr<TIEMask> Mask;
  bool Aborting = false;
  int32_t Numi = 0;
  std::string Error;
  std::string Reason; // the reader's reason for a failure
};

std::unique_ptr<TRead> Read(const TBytes& Bytes, const std::function<void(TIOParams&)>& Setup = nullptr,
                            bool Preview = false, bool IgnoreAlpha = false, bool ExifThumb = false) {
  auto r = std::make_unique<TRead>();
  TMemoryStream s;
  s.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  s.SetPosition(0);
  if (Setup) Setup(r->Params);
  TProgressRec progress;
  progress.Aborting = &r->Aborting;
  progress.Reason = &r->Reason;
  try {
    ReadTIFFStream(&s, &r->Bitmap, &r->Params,
                   {.Preview = Preview,
                    .Progress = &progress,
                    .PageCount = &r->Numi,
                    .AlphaChannel = &r->Mask,
                    .TranslateBase = true,
                    .IgnoreAlpha = IgnoreAlpha,
                    .IsExifThumb = ExifThumb});
  } catch (const std::exception& e) {
    r->Error = e.what();
  }
  return r;
}

// Reads the page into a bitmap the caller has made (its storage may be reused); false when the
// read was aborted.
bool ReadInto(TIEBitmap& Bitmap, const TBytes& Bytes, TIOParams& Params) {
  TMemoryStream m;
  m.WriteBuffer(Bytes.data(), int64_t(Bytes.size()));
  m.SetPosition(0);
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  ReadTIFFStream(&m, &Bitmap, &Params, {.Progress = &progress, .TranslateBase = true});
  return !aborting;
}

TRGB Px(TIEBitmap& b, int32_t x, int32_t y) {
  return b.GetPixels(x, y);
}

// ---- Header and directories ----

TEST(TIFFReader, HeaderForms) {
  TPageSpec s;
  s.Strips = {TBytes(8, 10)};
  // "MM", version 42, first offset 8 (the builder puts the directory after the strip).
  s.LE = false;
  auto r = Read(MakePage(s));
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(r->Params.TIFF_ByteOrder(), ioBigEndian);
  EXPECT_EQ(Px(r->Bitmap, 0, 0).r, 10);
  // Version 43 with an offset size of 4 is refused, as are other byte orders and a first offset 0.
  TBytes big = MakePage(s);
  big[3] = 43;
  EXPECT_TRUE(Read(big)->Aborting);
  TBytes bad = MakePage(s);
  bad[0] = bad[1] = 'X';
  EXPECT_TRUE(Read(bad)->Aborting);
  TBytes zero = MakePage(s);
  std::memset(zero.data() + 4, 0, 4);
  EXPECT_TRUE(Read(zero)->Aborting);
  EXPECT_TRUE(Read(TBytes(zero.begin(), zero.begin() + 8))->Aborting);
}

TEST(TIFFReader, PageBeyondTheChainLeavesTheParameters) {
  TPageSpec s;
  s.Strips = {TBytes(8, 1)};
  auto r = Read(MakePage(s), [](TIOParams& p) {
    p.SetTIFF_ImageIndex(1);
    p.SetWidth(1234);
  });
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(r->Numi, 1);
  EXPECT_EQ(r->Params.Width(), 1234);
}

TEST(TIFFReader, StructureTagRules) {
  // Bi-level pages without photometric: white is zero for compressions 1 to 4, black is zero else.
  struct TCase {
    uint16_t Compression;
    TIOTIFFPhotometInterpret Expected;
  };
  for (const TCase c : {TCase{1, ioTIFF_WHITEISZERO}, TCase{5, ioTIFF_BLACKISZERO}}) {
    TPageSpec s;
    s.W = 8;
    s.H = 1;
    s.Bits = {1};
    s.Photometric = -1;
    s.Compression = c.Compression;
    TBytes row = {0x0F};
    if (c.Compression == 5) {
      TMemoryStream m;
      TIELZWEncodeStatePtr st;
      TIFFLZWEncode(row.data(), 1, &m, st);
      TIFFLZWEncode(nullptr, 0, &m, st);
      row.assign(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
    }
    s.Strips = {row};
    auto r = Read(MakePage(s));
    ASSERT_FALSE(r->Aborting);
    EXPECT_EQ(r->Params.TIFF_PhotometInterpret(), c.Expected);
    // Stored bits 0000 1111: white-is-zero shows the first four pixels white.
    EXPECT_EQ(r->Bitmap.GetPixels_ie1g(0, 0), c.Expected == ioTIFF_WHITEISZERO);
  }
  // RowsPerStrip of -1 or 0 is the height; FillOrder 3 is 1; equal BitsPerSample values agree.
  for (const uint32_t rps : {0xFFFFFFFFu, 0u}) {
    TPageSpec s;
    s.Strips = {TBytes{1, 2, 3, 4, 5, 6, 7, 8}};
    s.RowsPerStrip = rps;
    if (rps == 0) s.Extra = {TTiffBuilder().Short(266, {3})};
    auto r = Read(MakePage(s));
    EXPECT_FALSE(r->Aborting);
    EXPECT_EQ(Px(r->Bitmap, 3, 1).r, 8);
    EXPECT_EQ(r->Params.TIFF_FillOrder(), 1);
  }
  TPageSpec rgb;
  rgb.Photometric = 2;
  rgb.Spp = 3;
  rgb.Strips = {TBytes(24, 9)};
  rgb.Bits = {8, 8, 8};
  EXPECT_FALSE(Read(MakePage(rgb))->Aborting);
  rgb.Bits = {8, 8, 16};
  auto bad = Read(MakePage(rgb));
  EXPECT_TRUE(bad->Aborting);
  EXPECT_NE(bad->Params.BitsPerSample(), 16);
}

TEST(TIFFReader, ResolutionAndCompressionParameters) {
  TTiffBuilder b;
  TPageSpec s;
  s.Strips = {TBytes(8, 0)};
  s.Extra = {b.Rat(282, {{11811, 100}}), b.Rat(283, {{0, 1}}), b.Short(296, {3})};
  auto r = Read(MakePage(s));
  EXPECT_EQ(r->Params.DpiX(), 300);
  EXPECT_NEAR(r->Params.EXIF_XResolution(), 299.9994, 1e-9);
  EXPECT_EQ(r->Params.DpiY(), GetGlobalSettings()->DefaultDpiY());
  EXPECT_EQ(r->Params.EXIF_YResolution(), 0);
  for (const uint32_t t4 : {0u, 1u}) {
    TPageSpec g3;
    g3.W = 8;
    g3.H = 1;
    g3.Bits = {1};
    g3.Photometric = 0;
    g3.Compression = 3;
    g3.Strips = {TBytes{0x00, 0x1B, 0x59, 0x80}};
    g3.Extra = {b.Long(292, {t4})};
    auto p = Read(MakePage(g3), nullptr, true);
    EXPECT_EQ(p->Params.TIFF_Compression(), t4 ? ioTIFF_G3FAX2D : ioTIFF_G3FAX1D);
  }
}

TEST(TIFFReader, PreviewFillsParametersOnly) {
  TPageSpec s;
  s.Photometric = 2;
  s.Spp = 4;
  s.Bits = {8, 8, 8, 8};
  s.Strips = {TBytes(32, 200)};
  s.Extra = {TTiffBuilder().Ascii(270, "a page")};
  TMemoryStream m;
  const TBytes bytes = MakePage(s);
  m.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  m.SetPosition(0);
  TIOParams p;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  std::unique_ptr<TIEMask> mask;
  int32_t numi = 0;
  ReadTIFFStream(&m, nullptr, &p,
                 {.Preview = true,
                  .Progress = &progress,
                  .PageCount = &numi,
                  .AlphaChannel = &mask,
                  .TranslateBase = true});
  EXPECT_FALSE(aborting);
  EXPECT_FALSE(mask);
  EXPECT_EQ(numi, 1);
  EXPECT_EQ(p.Width(), 4);
  EXPECT_EQ(p.SamplesPerPixel(), 4);
  EXPECT_EQ(p.TIFF_ImageDescription(), "a page");
  EXPECT_EQ(p.EXIF_ImageDescription(), "a page");
}

TEST(TIFFReader, AlphaMasks) {
  // 8-bit RGBA: a mask even without ExtraSamples (stays opaque), filled from the fourth byte with
  // ExtraSamples 2, none with IgnoreAlpha.
  TBytes px;
  for (int i = 0; i < 8; ++i)
    px.insert(px.end(), {10, 20, 30, uint8_t(i * 30)});
  for (const int32_t extra : {-1, 0, 2}) {
    TPageSpec s;
    s.Photometric = 2;
    s.Spp = 4;
    s.Bits = {8, 8, 8, 8};
    s.Strips = {px};
    if (extra >= 0) s.Extra = {TTiffBuilder().Short(338, {uint16_t(extra)})};
    auto r = Read(MakePage(s));
    ASSERT_TRUE(r->Mask);
    EXPECT_EQ(r->Mask->GetPixel(3, 0), extra == 2 ? 90 : 255);
    EXPECT_EQ(Px(r->Bitmap, 3, 0), (TRGB{30, 20, 10}));
    EXPECT_FALSE(Read(MakePage(s), nullptr, false, true)->Mask);
  }
  // Five samples with extra samples (associated, unspecified): premultiplication undone, to the
  // nearest.
  TPageSpec five;
  five.W = 1;
  five.H = 1;
  five.Photometric = 2;
  five.Spp = 5;
  five.Bits = {8, 8, 8, 8, 8};
  five.Strips = {TBytes{100, 50, 0, 128, 0}};
  five.Extra = {TTiffBuilder().Short(338, {1, 0})};
  auto r = Read(MakePage(five));
  EXPECT_EQ(Px(r->Bitmap, 0, 0), (TRGB{0, 100, 199}));
  ASSERT_TRUE(r->Mask);
  EXPECT_EQ(r->Mask->GetPixel(0, 0), 128);
  // Palette with alpha: the alpha sample is plain alpha; indexes past the map are black.
  TTiffBuilder b;
  TPageSpec pal;
  pal.W = 2;
  pal.H = 1;
  pal.Photometric = 3;
  pal.Spp = 2;
  pal.Bits = {8, 8};
  pal.Strips = {TBytes{1, 255, 200, 40}};
  std::vector<uint16_t> map(768, 0);
  map[1] = 0xFF00; // red of entry 1
  TTiffTag cmap{320, 3, 768, {}};
  for (uint16_t v : map) {
    const TBytes one = b.U16({v});
    cmap.Data.insert(cmap.Data.end(), one.begin(), one.end());
  }
  pal.Extra = {cmap, b.Short(338, {2})};
  auto pr = Read(MakePage(pal));
  EXPECT_EQ(Px(pr->Bitmap, 0, 0), (TRGB{0, 0, 255}));
  ASSERT_TRUE(pr->Mask);
  EXPECT_EQ(pr->Mask->GetPixel(0, 0), 255);
  EXPECT_EQ(pr->Mask->GetPixel(1, 0), 40);
  EXPECT_EQ(Px(pr->Bitmap, 1, 0), (TRGB{0, 0, 0}));
}

TEST(TIFFReader, GreyConversions) {
  TTiffBuilder b;
  struct TCase {
    const char* Name;
    bool LE;
    std::vector<uint16_t> Bits;
    int32_t Photometric;
    TBytes Data;
    std::vector<TTiffTag> Extra;
    bool Native;
    uint8_t Grey;   // the first pixel in ie24RGB / ie8g
    int32_t Grey16; // the first pixel in ie16g, -1: not checked
  };
  const TCase cases[] = {
      {"16-bit big-endian", false, {16}, 1, {0x12, 0x34}, {}, false, 0x12, -1},
      {"Look@Molli", true, {16}, 1, {0xBC, 0x0A}, {b.Ascii(305, "Look@Molli v1.1 beta")}, false, 0xAB, -1},
      {"signed 16-bit", true, {16}, 1, {0xFF, 0xFF}, {b.Short(339, {2})}, true, 0, 0x7FFF},
      {"white is zero, 8-bit", true, {8}, 0, {0x10}, {}, false, 0xEF, -1},
      {"white is zero, native", true, {8}, 0, {0x10}, {}, true, 0xEF, -1},
      {"4-bit", true, {4}, 1, {0x1F}, {}, false, 17, -1},
      {"2-bit", true, {2}, 1, {0xC0}, {}, false, 255, -1},
      {"12-bit", true, {12}, 1, {0xAB, 0xC0}, {}, true, 0, 0xABC * 65535 / 4095},
      {"12-bit white is zero", true, {12}, 0, {0x01, 0x20}, {}, false, 255 - 18 * 255 / 4095, -1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSpec s;
    s.LE = c.LE;
    s.W = 1;
    s.H = 1;
    s.Bits = c.Bits;
    s.Photometric = c.Photometric;
    s.Strips = {c.Data};
    s.Extra = c.Extra;
    auto r = Read(MakePage(s), [&](TIOParams& p) { p.SetNativePixelFormat(c.Native); });
    ASSERT_FALSE(r->Aborting);
    if (c.Grey16 >= 0) {
      ASSERT_EQ(r->Bitmap.PixelFormat(), ie16g);
      EXPECT_EQ(r->Bitmap.GetPixels_ie16g(0, 0), c.Grey16);
    } else if (r->Bitmap.PixelFormat() == ie8g) {
      EXPECT_EQ(r->Bitmap.GetPixels_ie8(0, 0), c.Grey);
    } else {
      EXPECT_EQ(Px(r->Bitmap, 0, 0), (TRGB{c.Grey, c.Grey, c.Grey}));
    }
  }
  // Combinations without a conversion are refused rather than shown blank.
  TPageSpec i64;
  i64.W = 1;
  i64.H = 1;
  i64.Bits = {64};
  i64.Strips = {TBytes(8, 1)};
  EXPECT_TRUE(Read(MakePage(i64))->Aborting);
  TPageSpec ycc;
  ycc.W = 2;
  ycc.H = 1;
  ycc.Photometric = 6;
  ycc.Spp = 3;
  ycc.Bits = {8, 8, 8};
  ycc.Strips = {TBytes(6, 128)};
  ycc.Extra = {b.Short(530, {1, 1})};
  auto yr = Read(MakePage(ycc));
  EXPECT_FALSE(yr->Aborting);
  EXPECT_EQ(Px(yr->Bitmap, 1, 0), (TRGB{128, 128, 128}));
  // Subsampled planes are not read.
  ycc.Extra = {b.Short(530, {2, 1}), b.Short(284, {2})};
  ycc.Strips = {TBytes(2, 128), TBytes(1, 128), TBytes(1, 128)};
  EXPECT_TRUE(Read(MakePage(ycc))->Aborting);
}

TEST(TIFFReader, BilevelInversion) {
  // Uncompressed white-is-zero is inverted; Group 4 white-is-zero is not (the decoder gives white).
  TPageSpec s;
  s.W = 8;
  s.H = 1;
  s.Bits = {1};
  s.Photometric = 0;
  s.Strips = {TBytes{0x0F}};
  auto raw = Read(MakePage(s));
  EXPECT_TRUE(raw->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(raw->Bitmap.GetPixels_ie1g(7, 0));
  // One G4 row: pixels 0..3 white, 4..7 black (VL... coded by our encoder, 1 = black).
  TMemoryStream m;
  const uint8_t row = 0x0F;
  uint8_t pending = 0;
  int32_t bits = 0;
  bool aborting = false;
  std::vector<uint8_t> ref;
  CCITTEncodeG4Row(&row, 8, &m, pending, bits, ref, aborting, 1);
  CCITTEncodeG4Row(nullptr, 8, &m, pending, bits, ref, aborting, 1);
  s.Compression = 4;
  s.Strips = {
      TBytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size())};
  auto g4 = Read(MakePage(s));
  EXPECT_TRUE(g4->Bitmap.GetPixels_ie1g(0, 0));
  EXPECT_FALSE(g4->Bitmap.GetPixels_ie1g(7, 0));
}

TEST(TIFFReader, FloatRgbLinearLikeFloatGrey) {
  TBytes px;
  for (const float f : {1.0f, 0.5f, -2.0f}) {
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    px.insert(px.end(), b, b + 4);
  }
  TPageSpec s;
  s.W = 1;
  s.H = 1;
  s.Photometric = 2;
  s.Spp = 3;
  s.Bits = {32, 32, 32};
  s.Strips = {px};
  s.Extra = {TTiffBuilder().Short(339, {3, 3, 3})};
  auto r = Read(MakePage(s));
  EXPECT_EQ(Px(r->Bitmap, 0, 0), (TRGB{0, 127, 255}));
  auto n = Read(MakePage(s), [](TIOParams& p) { p.SetNativePixelFormat(true); });
  ASSERT_EQ(n->Bitmap.PixelFormat(), ie48RGB);
  EXPECT_EQ(n->Bitmap.GetPixels_ie48RGB(0, 0).r, 65535);
  EXPECT_EQ(n->Bitmap.GetPixels_ie48RGB(0, 0).b, 0);
}

// ---- Strips, compressions and predictors ----

TEST(TIFFReader, StripsPastTheEndOfTheFileFailThePage) {
  // The second strip starts past the end: the page is not whole, so it fails (strips and tiles).
  TTiffBuilder b;
  const uint32_t first = b.AddBlob(TBytes(4, 200));
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiles" : "strips");
    TTiffBuilder t;
    t.AddBlob(TBytes(4, 200));
    std::vector<TTiffTag> tags = {t.Long(256, {4}), t.Long(257, {2}), t.Short(258, {8}), t.Short(259, {1}),
                                  t.Short(262, {1}), t.Short(277, {1})};
    if (tiled) {
      tags.insert(tags.end(), {t.Long(322, {16}), t.Long(323, {16}), t.Long(324, {first, 1u << 30}),
                               t.Long(325, {256, 256})});
      tags[0] = t.Long(256, {32});
    } else {
      tags.insert(tags.end(), {t.Long(273, {first, 1u << 30}), t.Long(278, {1}), t.Long(279, {4, 4})});
    }
    t.AddIFD(tags);
    EXPECT_TRUE(Read(t.Build())->Aborting);
  }
}

TEST(TIFFReader, StripByteCounts) {
  // Uncompressed: a count smaller than the strip reads it whole; bytes the file lacks read as 0.
  for (const uint32_t count : {3u, 100u}) {
    TTiffBuilder b;
    const uint32_t at = b.AddBlob({1, 2, 3, 4, 5, 6});
    b.AddIFD({b.Long(256, {4}), b.Long(257, {2}), b.Short(258, {8}), b.Short(259, {1}), b.Short(262, {1}),
              b.Long(273, {at}), b.Long(278, {2}), b.Long(279, {count})});
    auto r = Read(b.Build());
    EXPECT_FALSE(r->Aborting);
    EXPECT_EQ(Px(r->Bitmap, 1, 1).r, 6) << count;
  }
  // A count of 0 reads to the end of the stream; a count beyond the stream is cut.
  for (const uint32_t count : {0u, 0x7FFFFFFFu}) {
    TTiffBuilder b;
    const uint32_t at = b.AddBlob({3, 1, 2, 3, 4, 3, 5, 6, 7, 8}); // PackBits: two rows of literals
    b.AddIFD({b.Long(256, {4}), b.Long(257, {2}), b.Short(258, {8}), b.Short(259, {32773}), b.Short(262, {1}),
              b.Long(273, {at}), b.Long(278, {2}), b.Long(279, {count})});
    auto r = Read(b.Build());
    EXPECT_FALSE(r->Aborting) << count;
    EXPECT_EQ(Px(r->Bitmap, 3, 1).r, 8) << count;
  }
}

TEST(TIFFReader, PackBits) {
  // -128 is a no-operation; a run past the row's end is cut there.
  TPageSpec s;
  s.Compression = 32773;
  s.Strips = {TBytes{0x80, 0xFD, 7, 0x80, 0x01, 1, 2, 0xF9, 5}};
  auto r = Read(MakePage(s));
  ASSERT_FALSE(r->Aborting);
  const uint8_t want[8] = {7, 7, 7, 7, 1, 2, 5, 5};
  for (int32_t i = 0; i < 8; ++i)
    EXPECT_EQ(Px(r->Bitmap, i % 4, i / 4).r, want[i]) << i;
}

TBytes Lzw(const TBytes& d) {
  TMemoryStream m;
  TIELZWEncodeStatePtr st;
  TIFFLZWEncode(d.data(), int64_t(d.size()), &m, st);
  TIFFLZWEncode(nullptr, 0, &m, st);
  return TBytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
}

TBytes Deflate(const TBytes& d) {
  uLongf n = compressBound(uLong(d.size()));
  TBytes out(n);
  compress(out.data(), &n, d.data(), uLong(d.size()));
  out.resize(n);
  return out;
}

// Horizontal differencing per channel (values of Bytes bytes in the given order).
TBytes Difference(const TBytes& d, int32_t Width, int32_t Channels, int32_t Bytes, bool LE) {
  TBytes out = d;
  const int32_t rowValues = Width * Channels;
  auto get = [&](const TBytes& v, size_t i) {
    uint32_t x = 0;
    for (int32_t k = 0; k < Bytes; ++k)
      x |= uint32_t(v[i * Bytes + k]) << (8 * (LE ? k : Bytes - 1 - k));
    return x;
  };
  auto put = [&](TBytes& v, size_t i, uint32_t x) {
    for (int32_t k = 0; k < Bytes; ++k)
      v[i * Bytes + k] = uint8_t(x >> (8 * (LE ? k : Bytes - 1 - k)));
  };
  const size_t values = d.size() / Bytes;
  for (size_t i = 0; i < values; ++i)
    if (int32_t(i % rowValues) >= Channels) put(out, i, get(d, i) - get(d, i - Channels));
  return out;
}

// Strips and tiles are written into the bitmap as it comes (here: storage reused from an image
// of 0xAB); what the data do not reach comes out black: a tile whose data do not inflate, the rows
// past the end of a cut one, and the strips of rows past the last strip's data.
TEST(TIFFReader, WhatTheDataDoNotReachIsBlackInReusedStorage) {
  const int32_t w = 30, h = 20;
  auto value = [](int32_t x, int32_t y) { return uint8_t(1 + x + 7 * y); };
  // The pixels of the rectangle (x0, y0, cw x ch) as a block of bw x bh (outside: 0).
  auto block = [&](int32_t x0, int32_t y0, int32_t bw, int32_t bh) {
    TBytes b(size_t(bw * bh), 0);
    for (int32_t y = 0; y < bh && y0 + y < h; ++y)
      for (int32_t x = 0; x < bw && x0 + x < w; ++x)
        b[size_t(y * bw + x)] = value(x0 + x, y0 + y);
    return b;
  };
  struct TCase {
    const char* Name;
    bool Tiled;
    std::function<bool(int32_t, int32_t)> Black; // pixels expected black
  };
  const TCase cases[] = {
      // Tiles of 16 x 16: tile 1 (top right) does not inflate, tile 2 (bottom left) holds 2 rows.
      {"tiles", true, [](int32_t x, int32_t y) { return (x >= 16 && y < 16) || (x < 16 && y >= 18); }},
      // Strips of 8 rows: the second holds 3 rows of data, the third does not inflate.
      {"strips", false, [](int32_t, int32_t y) { return (y >= 11 && y < 16) || y >= 16; }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TTiffBuilder t;
    std::vector<uint32_t> offsets, counts;
    auto add = [&](const TBytes& data) {
      offsets.push_back(t.AddBlob(data));
      counts.push_back(uint32_t(data.size()));
    };
    std::vector<TTiffTag> tags = {t.Long(256, {uint32_t(w)}), t.Long(257, {uint32_t(h)}), t.Short(258, {8}),
                                  t.Short(259, {8}),           t.Short(262, {1}),            t.Short(277, {1})};
    const TBytes garbage = {0x78, 0x9C, 0xFF, 0xFF, 0xFF};
    if (c.Tiled) {
      add(Deflate(block(0, 0, 16, 16)));
      add(garbage);
      TBytes cut = block(0, 16, 16, 16);
      cut.resize(2 * 16);
      add(Deflate(cut));
      add(Deflate(block(16, 16, 16, 16)));
      tags.insert(tags.end(), {t.Long(322, {16}), t.Long(323, {16}), t.Long(324, {offsets[0], offsets[1], offsets[2],
                                                                                    offsets[3]}),
                               t.Long(325, {counts[0], counts[1], counts[2], counts[3]})});
    } else {
      add(Deflate(block(0, 0, w, 8)));
      TBytes cut = block(0, 8, w, 8);
      cut.resize(size_t(3 * w));
      add(Deflate(cut));
      add(garbage);
      tags.insert(tags.end(), {t.Long(273, {offsets[0], offsets[1], offsets[2]}), t.Long(278, {8}),
                               t.Long(279, {counts[0], counts[1], counts[2]})});
    }
    t.AddIFD(tags);
    TIEBitmap b;
    ASSERT_TRUE(b.Allocate(w, h, ie8g));
    for (int32_t y = 0; y < h; ++y)
      std::memset(b.GetScanLine(y), 0xAB, size_t(b.RowLen()));
    TIOParams p;
    p.SetNativePixelFormat(true);
    ReadInto(b, t.Build(), p);
    ASSERT_EQ(b.PixelFormat(), ie8g);
    ASSERT_EQ(b.Width(), w);
    int32_t wrong = 0;
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(b.GetScanLine(y));
      for (int32_t x = 0; x < w; ++x)
        wrong += row[x] != (c.Black(x, y) ? 0 : value(x, y));
      for (int32_t x = w; x < b.RowLen(); ++x)
        wrong += row[x] != 0;
    }
    EXPECT_EQ(wrong, 0);
  }
}

// The running byte sums the predictors start from, against the plain loop, for strides of one
// sample to past a vector and lengths around whole vectors.
TEST(TIFFReader, AccumulateBytesMatchesThePlainSums) {
  for (const int32_t stride : {1, 2, 3, 4, 6, 8, 15, 16, 17, 40})
    for (const int64_t count : {int64_t(0), int64_t(1), int64_t(15), int64_t(16), int64_t(17), int64_t(48),
                                int64_t(100), int64_t(1000)}) {
      TBytes data(static_cast<size_t>(count));
      for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 151 + stride * 7 + 3);
      TBytes want = data;
      for (int64_t i = stride; i < count; ++i)
        want[size_t(i)] = uint8_t(want[size_t(i)] + want[size_t(i - stride)]);
      TIFFAccumulateBytes(data.data(), count, stride);
      EXPECT_EQ(data, want) << "stride " << stride << ", " << count << " bytes";
    }
}

TEST(TIFFReader, PredictorTwoPerChannelInTheFilesByteOrder) {
  struct TCase {
    const char* Name;
    int32_t Spp, Bits;
    int32_t Photometric;
    uint16_t Compression;
    bool LE;
    int32_t Expect; // the predicted pixel's first channel after decoding, 8-bit view
  };
  const TCase cases[] = {{"8-bit RGB, LZW", 3, 8, 2, 5, true, 0},
                         {"8-bit RGB, Deflate", 3, 8, 2, 8, true, 0},
                         {"16-bit RGBA, Deflate", 4, 16, 2, 8, true, 0},
                         {"16-bit RGBA, big-endian LZW", 4, 16, 2, 5, false, 0},
                         {"16-bit grey, big-endian", 1, 16, 1, 5, false, 0},
                         {"16-bit grey + alpha", 2, 16, 1, 32946, true, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const int32_t w = 5, h = 2, bytes = c.Bits / 8;
    TBytes px(size_t(w * h * c.Spp * bytes));
    for (size_t i = 0; i < px.size(); ++i)
      px[i] = uint8_t(i * 37 + 11);
    const TBytes diff = Difference(px, w, c.Spp, bytes, c.LE);
    TPageSpec s;
    s.LE = c.LE;
    s.W = w;
    s.H = h;
    s.Spp = uint16_t(c.Spp);
    s.Bits.assign(size_t(c.Spp), uint16_t(c.Bits));
    s.Photometric = c.Photometric;
    s.Compression = c.Compression;
    s.Strips = {c.Compression == 5 ? Lzw(diff) : Deflate(diff)};
    s.Extra = {TTiffBuilder(c.LE).Short(317, {2})};
    TPageSpec plain = s;
    plain.Compression = 1;
    plain.Extra = {};
    plain.Strips = {px};
    auto a = Read(MakePage(s), [](TIOParams& p) { p.SetNativePixelFormat(true); });
    auto b = Read(MakePage(plain), [](TIOParams& p) { p.SetNativePixelFormat(true); });
    ASSERT_FALSE(a->Aborting);
    ASSERT_FALSE(b->Aborting);
    ASSERT_EQ(a->Bitmap.PixelFormat(), b->Bitmap.PixelFormat());
    for (int32_t y = 0; y < h; ++y)
      EXPECT_EQ(std::memcmp(a->Bitmap.GetScanLine(y), b->Bitmap.GetScanLine(y), size_t(b->Bitmap.RowLen())),
                0)
          << y;
  }
  // Predictor 2 without compression is not undone.
  TPageSpec raw;
  raw.W = 2;
  raw.H = 1;
  raw.Strips = {TBytes{10, 5}};
  raw.Extra = {TTiffBuilder().Short(317, {2})};
  EXPECT_EQ(Px(Read(MakePage(raw))->Bitmap, 1, 0).r, 5);
}

TEST(TIFFReader, PlanarPages) {
  // Planar RGB with predictor 2 gives the chunky page's pixels; planar 16-bit big-endian RGB keeps
  // its byte order.
  const int32_t w = 3, h = 2;
  TBytes chunky(size_t(w * h * 3));
  for (size_t i = 0; i < chunky.size(); ++i)
    chunky[i] = uint8_t(i * 29 + 3);
  std::vector<TBytes> planes(3);
  for (size_t i = 0; i < chunky.size(); ++i)
    planes[i % 3].push_back(chunky[i]);
  TPageSpec c;
  c.W = w;
  c.H = h;
  c.Photometric = 2;
  c.Spp = 3;
  c.Bits = {8, 8, 8};
  c.Strips = {chunky};
  TPageSpec p = c;
  p.Compression = 5;
  p.Strips.clear();
  for (const TBytes& pl : planes)
    p.Strips.push_back(Lzw(Difference(pl, w, 1, 1, true)));
  p.Extra = {TTiffBuilder().Short(284, {2}), TTiffBuilder().Short(317, {2})};
  auto a = Read(MakePage(c)), b = Read(MakePage(p));
  ASSERT_FALSE(b->Aborting);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      EXPECT_EQ(Px(a->Bitmap, x, y), Px(b->Bitmap, x, y));

  TPageSpec be;
  be.LE = false;
  be.W = 1;
  be.H = 1;
  be.Photometric = 2;
  be.Spp = 3;
  be.Bits = {16, 16, 16};
  be.Strips = {TBytes{0x12, 0x34}, TBytes{0x56, 0x78}, TBytes{0x9A, 0xBC}};
  be.Extra = {TTiffBuilder(false).Short(284, {2})};
  auto r = Read(MakePage(be));
  EXPECT_EQ(Px(r->Bitmap, 0, 0), (TRGB{0x9A, 0x56, 0x12}));
  // Plane byte counts of 0 read to the end of the stream; eleven planes are refused.
  be.Strips = {TBytes{0x12, 0x34}, TBytes{0x56, 0x78}, TBytes{}};
  EXPECT_NO_FATAL_FAILURE(Read(MakePage(be)));
  TPageSpec many;
  many.W = 1;
  many.H = 1;
  many.Photometric = 1;
  many.Spp = 11;
  many.Bits.assign(11, 8);
  many.Strips.assign(11, TBytes{1});
  many.Extra = {TTiffBuilder().Short(284, {2})};
  EXPECT_TRUE(Read(MakePage(many))->Aborting);
}

TEST(TIFFReader, DeflateRowsPastTheBlockEndTheStrip) {
  TPageSpec s;
  s.W = 4;
  s.H = 3;
  s.Compression = 8;
  s.Strips = {Deflate(TBytes{1, 2, 3, 4, 5, 6, 7, 8})}; // two rows of three
  auto r = Read(MakePage(s));
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(Px(r->Bitmap, 3, 1).r, 8);
  EXPECT_EQ(Px(r->Bitmap, 3, 2).r, 0);
  // A block cut short keeps the rows it holds; a block longer than the strip fills it.
  TBytes longer(40);
  for (size_t i = 0; i < longer.size(); ++i)
    longer[i] = uint8_t(i + 1);
  s.H = 2;
  s.Strips = {Deflate(longer)};
  s.Strips[0].resize(s.Strips[0].size() - 6); // without the checksum and a little more
  r = Read(MakePage(s));
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(Px(r->Bitmap, 3, 0).r, 4);
  s.Strips = {Deflate(longer)};
  r = Read(MakePage(s));
  EXPECT_EQ(Px(r->Bitmap, 3, 1).r, 8);
}

TEST(TIFFReader, RowsNoStripReachesAreBlack) {
  // The bitmap read into held a white picture of the same size: the rows after the last strip and
  // the padding at the end of every row come out zero, whatever the compression.
  const int32_t w = 5, h = 4; // 15 bytes of pixels in rows of 16
  TBytes strip(size_t(w * 2 * 3));
  for (size_t i = 0; i < strip.size(); ++i)
    strip[i] = uint8_t(100 + i);
  for (const uint16_t compression : {uint16_t(1), uint16_t(5), uint16_t(8), uint16_t(32773)}) {
    SCOPED_TRACE(compression);
    TPageSpec s;
    s.W = w;
    s.H = h;
    s.Photometric = 2;
    s.Spp = 3;
    s.Bits = {8, 8, 8};
    s.Compression = compression;
    s.RowsPerStrip = 2;
    TBytes packed;
    for (size_t i = 0; i < strip.size(); i += 15) {
      packed.push_back(14);
      packed.insert(packed.end(), strip.begin() + long(i), strip.begin() + long(i + 15));
    }
    s.Strips = {compression == 5 ? Lzw(strip) : compression == 8 ? Deflate(strip)
                                            : compression == 1   ? strip
                                                                 : packed};
    const TBytes file = MakePage(s);
    TIEBitmap bitmap;
    bitmap.Allocate(w, h, ie24RGB);
    bitmap.Fill(double(0xFFFFFF));
    TIOParams params;
    ReadInto(bitmap, file, params);
    ASSERT_EQ(bitmap.RowLen(), 16);
    EXPECT_EQ(Px(bitmap, 4, 1), (TRGB{129, 128, 127}));
    for (int32_t y = 0; y < h; ++y) {
      const auto* row = static_cast<const uint8_t*>(bitmap.GetScanLine(y));
      EXPECT_EQ(row[15], 0) << y;
      if (y >= 2) {
        EXPECT_EQ(std::count(row, row + 16, 0), 16) << y;
      }
    }
  }
}

// A strip's rows stop where its data end, however many rows the strip claims: what the data do not
// reach is the photometric's background, as the rows no strip reaches are (white here: grey
// white-is-zero, where a sample of 0 is white), and a few bytes cannot keep the reader busy with
// thousands of rows.
TEST(TIFFReader, RowsPastTheStripsDataAreNotDecoded) {
  const TBytes rows = {10, 20, 30, 40, 50, 60, 70, 80}; // two rows of four
  struct TCase {
    const char* Name;
    uint16_t Compression;
    TBytes Data;
  } cases[] = {
      {"uncompressed, at the end of the file", 1, rows},
      {"LZW", 5, Lzw(rows)},
      {"PackBits", 32773, TBytes{3, 10, 20, 30, 40, 3, 50, 60, 70, 80}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSpec s;
    s.W = 4;
    s.H = 6;
    s.Photometric = 0;
    s.Compression = c.Compression;
    TBytes file;
    if (c.Compression == 1) {
      // The strip after the directory, so that the file ends with its two rows.
      TTiffBuilder b;
      s.Extra = {b.Long(273, {0}), b.Long(279, {uint32_t(c.Data.size())})};
      const uint32_t end = uint32_t(MakePage(s).size());
      s.Extra[0] = b.Long(273, {end});
      file = MakePage(s);
      file.insert(file.end(), c.Data.begin(), c.Data.end());
    } else {
      s.Strips = {c.Data};
      file = MakePage(s);
    }
    auto r = Read(file);
    ASSERT_FALSE(r->Aborting) << r->Reason;
    for (int32_t y = 0; y < 6; ++y)
      for (int32_t x = 0; x < 4; ++x)
        EXPECT_EQ(Px(r->Bitmap, x, y).r, y < 2 ? 255 - rows[size_t(4 * y + x)] : 255) << x << "," << y;
  }
  // Group 4: two rows coded, no end-of-block after them; the strip claims eight.
  TMemoryStream m;
  uint8_t pending = 0;
  int32_t bits = 0;
  bool aborting = false;
  std::vector<uint8_t> ref;
  const uint8_t row[2] = {0xF0, 0x0F}; // 1 = black
  CCITTEncodeG4Row(row, 16, &m, pending, bits, ref, aborting, 1);
  CCITTEncodeG4Row(row, 16, &m, pending, bits, ref, aborting, 1);
  TBytes g4(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
  if (bits > 0) g4.push_back(pending);
  TPageSpec s;
  s.W = 16;
  s.H = 8;
  s.Bits = {1};
  s.Photometric = 0;
  s.Compression = 4;
  s.Strips = {g4};
  auto r = Read(MakePage(s));
  ASSERT_FALSE(r->Aborting) << r->Reason;
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) {
      // The rows coded: black where the bits are set; the rows after the data (the padding of the
      // last byte may read as one more): the background of min-is-white, white.
      if (y == 2) continue;
      const bool white = y >= 2 || !(row[x / 8] & (0x80 >> (x % 8)));
      EXPECT_EQ(r->Bitmap.GetPixels_ie1g(x, y), white) << x << "," << y;
    }
}

TEST(TIFFReader, CmykWithoutAProfileByTheFormula) {
  // Inks 10, 200, 60, 40: red = (255 - 10) x (255 - 40) div 255, green and blue alike, in every
  // layout, while the CMYK profile setting is on. 16-bit inks are worked at 16 bits and narrowed
  // once, to the nearest: 0x0A09, 0xC809, 0x3C09, 0x2809 give red 206.69, green 47.03, blue 164.67.
  ASSERT_TRUE(GetGlobalSettings()->UseCMYKProfile());
  const TRGB expected{164, 46, 206};
  TTiffBuilder b;
  struct TCase {
    const char* Name;
    uint16_t Spp, Bits;
    bool Planar;
    std::vector<TBytes> Strips;
    TRGB Expected;
  };
  const TCase cases[] = {
      {"8-bit", 4, 8, false, {TBytes{10, 200, 60, 40, 0, 0, 0, 255}}, expected},
      {"8-bit with an extra sample", 5, 8, false, {TBytes{10, 200, 60, 40, 77, 0, 0, 0, 255, 77}}, expected},
      {"16-bit", 4, 16, false, {TBytes{9, 10, 9, 200, 9, 60, 9, 40, 0, 0, 0, 0, 0, 0, 255, 255}}, {165, 47, 207}},
      {"planar", 4, 8, true, {TBytes{10, 0}, TBytes{200, 0}, TBytes{60, 0}, TBytes{40, 255}}, expected},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSpec s;
    s.W = 2;
    s.H = 1;
    s.Photometric = 5;
    s.Spp = c.Spp;
    s.Bits.assign(c.Spp, c.Bits);
    s.Strips = c.Strips;
    if (c.Planar) s.Extra = {b.Short(284, {2})};
    if (c.Spp == 5) s.Extra = {b.Short(338, {0})};
    auto r = Read(MakePage(s));
    ASSERT_FALSE(r->Aborting);
    ASSERT_EQ(r->Bitmap.PixelFormat(), ie24RGB);
    EXPECT_EQ(Px(r->Bitmap, 0, 0), c.Expected);
    EXPECT_EQ(Px(r->Bitmap, 1, 0), (TRGB{0, 0, 0}));
  }
  // A page with a profile of its own, or colour management asked for, keeps the converters' way.
  if (!IEInitCMYKTransforms()) GTEST_SKIP() << "no CMYK profile";
  const TCMYK stored{245, 55, 195, 215};
  TRGB viaProfile{};
  IECMYKToRGBRow(&stored, &viaProfile, 1);
  EXPECT_NE(viaProfile, expected);
  TIEICC icc;
  icc.Assign_CMYKProfile();
  ASSERT_GT(icc.RawLength(), 0);
  TPageSpec s;
  s.W = 1;
  s.H = 1;
  s.Photometric = 5;
  s.Spp = 4;
  s.Bits.assign(4, 8);
  s.Strips = {TBytes{10, 200, 60, 40}};
  TPageSpec withProfile = s;
  withProfile.Extra = {b.Bytes(34675, TBytes(icc.Raw(), icc.Raw() + icc.RawLength()), 7)};
  auto r = Read(MakePage(withProfile));
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(Px(r->Bitmap, 0, 0), viaProfile);
  const bool cms = GetGlobalSettings()->EnableCMS();
  GetGlobalSettings()->SetEnableCMS(true);
  r = Read(MakePage(s));
  GetGlobalSettings()->SetEnableCMS(cms);
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(Px(r->Bitmap, 0, 0), viaProfile);
}

// The first row of the bitmap as stored (ie24RGB: blue, green, red; ie48RGB: red, green, blue
// words in host order).
TBytes FirstRow(TIEBitmap& b) {
  const auto* row = static_cast<const uint8_t*>(b.GetScanLine(0));
  return TBytes(row, row + (int64_t(b.Width()) * b.BitCount() + 7) / 8);
}

// A page of one row of W pixels, one sample a bits entry.
TPageSpec OneRow(uint32_t W, int32_t Photometric, const std::vector<uint16_t>& Bits,
                 const std::vector<TBytes>& Strips, const std::vector<TTiffTag>& Extra) {
  TPageSpec s;
  s.W = W;
  s.H = 1;
  s.Photometric = Photometric;
  s.Spp = uint16_t(Bits.size());
  s.Bits = Bits;
  s.Strips = Strips;
  s.Extra = Extra;
  return s;
}

// A colour map whose entry 1 is red, the others black.
TTiffTag RedAtOne(const TTiffBuilder& b) {
  TTiffTag cmap{320, 3, 768, {}};
  for (int32_t i = 0; i < 768; ++i) {
    const TBytes one = b.U16({uint16_t(i == 1 ? 0xFF00 : 0)});
    cmap.Data.insert(cmap.Data.end(), one.begin(), one.end());
  }
  return cmap;
}

// Sample layouts the other tests leave out, chunky and planar: the first row and the mask.
TEST(TIFFReader, RowLayouts) {
  TTiffBuilder b;
  struct TCase {
    const char* Name;
    uint32_t W;
    int32_t Photometric;
    std::vector<uint16_t> Bits;
    std::vector<TBytes> Strips;
    std::vector<TTiffTag> Extra;
    bool Native;
    TIEPixelFormat Format;
    TBytes Row;
    int32_t Alpha; // of the first pixel, -1: no mask
  };
  // clang-format off
  const TCase cases[] = {
      // (2 << 10) | (4 << 5) | 8: red 16, green 32, blue 64.
      {"5-5-5 RGB", 1, 2, {16}, {{0x88, 0x08}}, {}, false, ie24RGB, {64, 32, 16}, -1},
      {"grey and alpha, white is zero", 1, 0, {8, 8}, {{0x10, 0x80}}, {b.Short(338, {2})}, false, ie24RGB,
       {239, 239, 239}, 128},
      {"RGB with an unassociated alpha among extra samples", 1, 2, {8, 8, 8, 8, 8}, {{100, 50, 0, 128, 0}},
       {b.Short(338, {2, 0})}, false, ie24RGB, {0, 50, 100}, 128},
      // Red, green, blue 159, 83, 33 and 255, 183, 133, as tiff2rgba gives them.
      {"YCbCr 4:2:2", 2, 6, {8, 8, 8}, {{100, 200, 90, 170}}, {b.Short(530, {2, 1})}, false, ie24RGB,
       {33, 83, 159, 133, 183, 255}, -1},
      {"planar palette", 2, 3, {8}, {{1, 0}}, {b.Short(284, {2}), RedAtOne(b)}, false, ie24RGB,
       {0, 0, 255, 0, 0, 0}, -1},
      {"planar palette, native", 2, 3, {8}, {{1, 0}}, {b.Short(284, {2}), RedAtOne(b)}, true, ie8p, {1, 0}, -1},
      {"planar 16-bit RGB, native", 1, 2, {16, 16, 16}, {{0x34, 0x12}, {0x78, 0x56}, {0xBC, 0x9A}},
       {b.Short(284, {2})}, true, ie48RGB, {0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A}, -1},
      {"planar grey and alpha, white is zero", 1, 0, {8, 8}, {{0x10}, {0x80}},
       {b.Short(284, {2}), b.Short(338, {2})}, false, ie24RGB, {239, 239, 239}, 128},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto r = Read(MakePage(OneRow(c.W, c.Photometric, c.Bits, c.Strips, c.Extra)),
                  [&](TIOParams& p) { p.SetNativePixelFormat(c.Native); });
    ASSERT_FALSE(r->Aborting);
    ASSERT_EQ(r->Bitmap.PixelFormat(), c.Format);
    EXPECT_EQ(FirstRow(r->Bitmap), c.Row);
    if (c.Alpha < 0) continue;
    ASSERT_TRUE(r->Mask);
    EXPECT_EQ(r->Mask->GetPixel(0, 0), c.Alpha);
  }
}

// A colour converter other than the built-in one gets the rows the reader does not convert itself,
// in their colour space.
TIECMSColorSpace gConvertedFrom = iecmsBGR;
void MarkingConverter(const void*, TIECMSColorSpace InputColorSpace, void* Output, TIECMSColorSpace,
                      int32_t ImageWidth, TIOParams*) {
  gConvertedFrom = InputColorSpace;
  std::memset(Output, 0x5A, size_t(ImageWidth) * 3);
}

TEST(TIFFReader, RowsThroughTheSettingsConverter) {
  struct TConverterScope {
    TIEConvertColorFunction Old = GetGlobalSettings()->ConvertColorFunction();
    TConverterScope() { GetGlobalSettings()->SetConvertColorFunction(&MarkingConverter); }
    ~TConverterScope() { GetGlobalSettings()->SetConvertColorFunction(Old); }
  } scope;
  TTiffBuilder b;
  struct TCase {
    const char* Name;
    int32_t Photometric;
    std::vector<uint16_t> Bits;
    std::vector<TBytes> Strips;
    std::vector<TTiffTag> Extra;
    TIECMSColorSpace From;
  };
  const TCase cases[] = {
      {"8-bit RGB", 2, {8, 8, 8}, {{1, 2, 3}}, {}, iecmsRGB},
      {"8-bit CMYK", 5, {8, 8, 8, 8}, {{1, 2, 3, 4}}, {}, iecmsCMYK},
      {"16-bit CMYK", 5, {16, 16, 16, 16}, {TBytes(8, 7)}, {}, iecmsCMYK},
      {"planar CMYK", 5, {8, 8, 8, 8}, {{1}, {2}, {3}, {4}}, {b.Short(284, {2})}, iecmsCMYK},
      {"CIE Lab", 8, {8, 8, 8}, {{50, 0, 0}}, {}, iecmsCIELab},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    gConvertedFrom = iecmsBGR;
    auto r = Read(MakePage(OneRow(1, c.Photometric, c.Bits, c.Strips, c.Extra)));
    ASSERT_FALSE(r->Aborting);
    EXPECT_EQ(gConvertedFrom, c.From);
    EXPECT_EQ(FirstRow(r->Bitmap), TBytes(3, 0x5A));
  }
}

// ---- Tiles ----

TBytes TiledPage(uint32_t W, uint32_t H, uint32_t TW, uint32_t TL, uint32_t Tiles,
                 std::vector<TTiffTag> Extra = {}) {
  TTiffBuilder b;
  std::vector<uint32_t> offsets, counts;
  for (uint32_t t = 0; t < Tiles; ++t) {
    offsets.push_back(b.AddBlob(TBytes(TW * TL, uint8_t(50 * (t + 1)))));
    counts.push_back(TW * TL);
  }
  TTiffTag off{324, 4, Tiles, {}}, cnt{325, 4, Tiles, {}};
  for (uint32_t t = 0; t < Tiles; ++t) {
    const TBytes o = b.U32({offsets[t]}), c = b.U32({counts[t]});
    off.Data.insert(off.Data.end(), o.begin(), o.end());
    cnt.Data.insert(cnt.Data.end(), c.begin(), c.end());
  }
  std::vector<TTiffTag> tags = {b.Long(256, {W}),
                                b.Long(257, {H}),
                                b.Short(258, {8}),
                                b.Short(259, {1}),
                                b.Short(262, {1}),
                                b.Short(277, {1}),
                                b.Long(322, {TW}),
                                b.Long(323, {TL}),
                                off,
                                cnt};
  tags.insert(tags.end(), Extra.begin(), Extra.end());
  b.AddIFD(tags);
  return b.Build();
}

TEST(TIFFReader, Tiles) {
  auto r = Read(TiledPage(100, 100, 64, 64, 4));
  ASSERT_FALSE(r->Aborting);
  EXPECT_EQ(r->Bitmap.Width(), 100);
  EXPECT_EQ(r->Bitmap.Height(), 100);
  EXPECT_EQ(Px(r->Bitmap, 10, 10).r, 50);
  EXPECT_EQ(Px(r->Bitmap, 99, 10).r, 100);
  EXPECT_EQ(Px(r->Bitmap, 10, 99).r, 150);
  EXPECT_EQ(Px(r->Bitmap, 99, 99).r, 200);
  // One tile: the fourth, placed at (0, 0), the page one tile large.
  auto one = Read(TiledPage(100, 100, 64, 64, 4), [](TIOParams& p) { p.SetTIFF_GetTile(3); });
  EXPECT_EQ(one->Bitmap.Width(), 64);
  EXPECT_EQ(Px(one->Bitmap, 0, 0).r, 200);
  // TIFF_GetTile on a stripped page reads the whole page.
  TPageSpec s;
  s.Strips = {TBytes(8, 3)};
  EXPECT_EQ(Read(MakePage(s), [](TIOParams& p) { p.SetTIFF_GetTile(0); })->Bitmap.Width(), 4);
}

TEST(TIFFReader, SizesFromTheFileMeetThePixelLimit) {
  const int64_t saved = GetGlobalSettings()->MaxImagePixels();
  GetGlobalSettings()->SetMaxImagePixels(1 << 20);
  // A page of 100000 x 100000 in a few hundred bytes, and a tile of 2^30 x 2^30.
  TPageSpec s;
  s.W = 100000;
  s.H = 100000;
  s.Strips = {TBytes(8, 3)};
  auto huge = Read(MakePage(s));
  EXPECT_TRUE(huge->Aborting);
  EXPECT_TRUE(huge->Bitmap.IsEmpty());
  auto tile = Read(TiledPage(100, 100, 1u << 30, 1u << 30, 1));
  EXPECT_TRUE(tile->Aborting);
  // A colour map of 3 x 2^16 values announced for 16-bit palette data, holding three values.
  TTiffBuilder b;
  TPageSpec pal;
  pal.W = 1;
  pal.H = 1;
  pal.Bits = {16};
  pal.Photometric = 3;
  pal.Strips = {TBytes{0, 0}};
  TTiffTag cmap = b.Short(320, {0xFFFF, 0, 0});
  cmap.CountOverride = 3 * 65536;
  pal.Extra = {cmap};
  EXPECT_NO_FATAL_FAILURE(Read(MakePage(pal)));
  GetGlobalSettings()->SetMaxImagePixels(saved);
}

// Every sample of a page is unpacked and converted: a page of many samples a pixel meets the pixel
// limit as pixels of four samples each, before anything is read (a few bytes claiming hundreds of
// samples a pixel would keep the reader busy for minutes); pages of up to four samples meet the
// pixel limit alone.
TEST(TIFFReader, SamplesFromTheFileMeetTheLimit) {
  const int64_t saved = GetGlobalSettings()->MaxImagePixels();
  GetGlobalSettings()->SetMaxImagePixels(4096);
  struct TCase {
    const char* Name;
    uint32_t W, H;
    uint16_t Spp, Bits;
    int32_t Photometric;
    bool Refused;
  } cases[] = {
      {"RGBA at the pixel limit", 64, 64, 4, 8, 2, false},
      {"16 samples on a quarter of it", 32, 32, 16, 8, 1, false},
      {"17 samples on a quarter of it", 32, 32, 17, 8, 1, true},
      {"490 one-bit samples on a 64th of it", 8, 8, 490, 1, 0, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPageSpec s;
    s.W = c.W;
    s.H = c.H;
    s.Spp = c.Spp;
    s.Bits.assign(c.Spp, c.Bits);
    s.Photometric = c.Photometric;
    s.Strips = {TBytes(size_t((int64_t(c.W) * c.Spp * c.Bits + 7) / 8 * c.H), 9)};
    auto r = Read(MakePage(s));
    EXPECT_EQ(r->Reason.find("samples exceed") != std::string::npos, c.Refused) << r->Reason;
    if (c.Refused) {
      EXPECT_TRUE(r->Aborting);
      EXPECT_TRUE(r->Bitmap.IsEmpty());
    }
  }
  TPageSpec rgba;
  rgba.W = rgba.H = 64;
  rgba.Spp = 4;
  rgba.Bits = {8, 8, 8, 8};
  rgba.Photometric = 2;
  rgba.Strips = {TBytes(64 * 64 * 4, 200)};
  auto r = Read(MakePage(rgba));
  EXPECT_FALSE(r->Aborting) << r->Reason;
  EXPECT_EQ(r->Bitmap.Width(), 64);
  // A single tile meets the same limit.
  TTiffBuilder b;
  const uint32_t at = b.AddBlob(TBytes(8, 1));
  std::vector<TTiffTag> tags = {b.Long(256, {64}), b.Long(257, {64}), b.Short(258, {8}),
                                b.Short(259, {1}), b.Short(262, {1}), b.Short(277, {17}),
                                b.Long(322, {32}), b.Long(323, {32}), b.Long(324, {at}), b.Long(325, {8})};
  b.AddIFD(tags);
  auto tile = Read(b.Build(), [](TIOParams& p) { p.SetTIFF_GetTile(0); });
  EXPECT_TRUE(tile->Aborting);
  EXPECT_NE(tile->Reason.find("samples exceed"), std::string::npos) << tile->Reason;
  GetGlobalSettings()->SetMaxImagePixels(saved);
}

TEST(TIFFReader, OrientationAdjusted) {
  TPageSpec s;
  s.W = 3;
  s.H = 2;
  s.Strips = {TBytes{1, 2, 3, 4, 5, 6}};
  s.Extra = {TTiffBuilder().Short(274, {6})};
  auto r = Read(MakePage(s), [](TIOParams& p) { p.SetTIFF_EnableAdjustOrientation(true); });
  EXPECT_EQ(r->Bitmap.Width(), 2);
  EXPECT_EQ(r->Bitmap.Height(), 3);
  EXPECT_EQ(Px(r->Bitmap, 0, 0).r, 4); // a quarter turn clockwise
  EXPECT_EQ(r->Params.TIFF_Orientation(), 1);
}

// ---- Old-style JPEG ----

TBytes JpegOf(int32_t W, int32_t H, TRGB Colour) {
  TIEBitmap b(W, H, ie24RGB);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x)
      b.SetPixels_ie24RGB(x, y, Colour);
  TMemoryStream m;
  TIOParams p;
  bool aborting = false;
  TProgressRec progress;
  progress.Aborting = &aborting;
  WriteJpegToStream(&m, &b, &p, progress);
  return TBytes(static_cast<const uint8_t*>(m.Memory()), static_cast<const uint8_t*>(m.Memory()) + m.Size());
}

bool Near(TRGB a, TRGB b) {
  return std::abs(a.r - b.r) < 6 && std::abs(a.g - b.g) < 6 && std::abs(a.b - b.b) < 6;
}

TEST(TIFFReader, OldStyleJpegInterchangeFormat) {
  // An EXIF thumbnail directory without a size: the embedded JPEG at its own size; the length tag
  // is ignored (the stream ends at its EOI).
  const TBytes jpeg = JpegOf(16, 8, TRGB{0, 0, 255});
  TTiffBuilder b;
  const uint32_t at = b.AddBlob(jpeg);
  b.AddIFD({b.Short(259, {6}), b.Long(513, {at}), b.Long(514, {5})});
  auto r = Read(b.Build(), nullptr, false, true, true);
  EXPECT_FALSE(r->Aborting);
  EXPECT_EQ(r->Bitmap.Width(), 16);
  EXPECT_TRUE(Near(Px(r->Bitmap, 3, 3), TRGB{0, 0, 255}));
}

TEST(TIFFReader, OldStyleJpegStripsWithASharedHeader) {
  // Header: SOI and APP0 of strip 0's stream. Strip 0: the rest of that stream. Strip 1: a second
  // stream without its SOI, which becomes a whole stream again behind the header and the segment
  // strip 0 begins with. The last strip runs past the page and is cut.
  const TBytes j0 = JpegOf(16, 8, TRGB{0, 0, 255}), j1 = JpegOf(16, 8, TRGB{255, 0, 0});
  const size_t app0 = 4 + ((j0[4] << 8) | j0[5]);
  TTiffBuilder b;
  const uint32_t header = b.AddBlob(TBytes(j0.begin(), j0.begin() + long(app0)));
  const uint32_t s0 = b.AddBlob(TBytes(j0.begin() + long(app0), j0.end()));
  const uint32_t s1 = b.AddBlob(TBytes(j1.begin() + 2, j1.end()));
  b.AddIFD({b.Long(256, {16}), b.Long(257, {12}), b.Short(258, {8, 8, 8}), b.Short(259, {6}),
            b.Short(262, {2}), b.Long(273, {s0, s1}), b.Short(277, {3}), b.Long(278, {8}),
            b.Long(279, {uint32_t(j0.size() - app0), uint32_t(j1.size() - 2)}), b.Long(513, {header}),
            b.Long(514, {uint32_t(app0)})});
  auto r = Read(b.Build());
  EXPECT_FALSE(r->Aborting);
  EXPECT_TRUE(Near(Px(r->Bitmap, 5, 2), TRGB{0, 0, 255}));
  EXPECT_TRUE(Near(Px(r->Bitmap, 5, 11), TRGB{255, 0, 0}));
}

TEST(TIFFReader, OldStyleJpegTablesHeldToTheFile) {
  // Table tags pointing at the file's end, Huffman counts summing past any table, a strip 0 whose
  // first segment claims more bytes than it has: nothing is read outside.
  TTiffBuilder b;
  const uint32_t at = b.AddBlob(TBytes(64, 0xFF));
  b.AddIFD({b.Long(256, {16}), b.Long(257, {16}), b.Short(259, {6}), b.Short(262, {6}), b.Short(277, {3}),
            b.Long(322, {16}), b.Long(323, {16}), b.Long(324, {at}), b.Long(325, {64}),
            b.Long(519, {at, at, at}), b.Long(520, {at + 60, at, at}), b.Long(521, {at, at, at})});
  EXPECT_NO_FATAL_FAILURE(Read(b.Build()));
  TTiffBuilder c;
  const uint32_t s0 = c.AddBlob({0xFF, 0xDA, 0xFF, 0xFF}), s1 = c.AddBlob({1, 2, 3});
  c.AddIFD({c.Long(256, {8}), c.Long(257, {16}), c.Short(259, {6}), c.Long(273, {s0, s1}), c.Long(278, {8}),
            c.Long(279, {4, 3})});
  EXPECT_NO_FATAL_FAILURE(Read(c.Build()));
}

TEST(TIFFReader, LosslessJpegProcIsRefused) {
  TPageSpec s;
  s.Compression = 6;
  s.Strips = {TBytes(8, 1)};
  s.Extra = {TTiffBuilder().Short(512, {14})};
  EXPECT_TRUE(Read(MakePage(s))->Aborting);
}

} // namespace
