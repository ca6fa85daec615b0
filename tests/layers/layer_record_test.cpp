// The layer record: the common part every kind shares (round trip, layout, older versions, damage),
// the image layer's part with each compression, the legacy record and the head peek.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/ie_canvas.h"
#include "codecs/codecs_register.h"
#include "platform/rtl/endian.h"
#include "core/stream_io.h"
#include "io/file_formats.h"
#include "layers/image_layer.h"
#include "layers/layer_record.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "../support/image_samples.h"
#include "../support/raised_message.h"
#include "../support/memory_stream.h"
#include "layer_record_test_support.h"
#include "../support/use_codecs.h"

namespace {

using pixtest::RaisedMessage;
using pixtest::StreamBytes;
using pixtest::SetStreamBytes;
using pixtest::UseCodecs;

// A layer with every common field away from its default.
void Decorate(TIELayer& l) {
  // The fractions are chosen to expose the rounding of the stored form, and ExpectCommonEqual
  // holds the results as literal numbers, so the two must be changed together.
  l.SetBounds(10.7, -3.2, 41.5, 20.5);
  l.SetVisibleBox(false);
  l.SetSelectable(false);
  l.SetTransparency(200);
  l.SetOpacity(0.25);
  l.SetFillOpacity(0.5);
  l.SetCropped(true);
  l.SetLocked(true);
  l.SetOperation(ielScreen);
  // These five bytes are the N that the layout test adds to the fixed part of the record.
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  l.SetUserData(data, 5);
  // The umlaut takes two bytes in UTF-8 but one unit in UTF-16, so a length counted in the wrong
  // form would shift the rest of the record.
  l.SetName("Bäume");
  l.SetHint("hint");
  l.SetURL("https://example.org/x");
  l.SetDrawOuter(true);
  l.SetRotateCenterX(0.25);
  l.SetFlip(fdVertical);
  l.SetIE_GroupIndexEx(7);
  l.SetTag(-9);
  l.SetBorderColor(0x123456);
  l.SetBorderWidth(3);
  l.SetFillColor(0x00FF00);
  l.SetFillColor2(0xFF0000);
  l.SetFillGradient(gpgDiagonal);
  l.SoftShadow->Enabled = true;
  // The half tells fractional shadow offsets from the whole numbers that older records hold.
  l.SoftShadow->fOffsetXD = 2.5;
  l.SoftShadow->ShadowColor = TRGB{1, 2, 3};
  l.InnerGlow->Radius = 7;
  l.IE_TextStyling()->SetBorderWidth(2);
  l.IE_TextStyling()->BorderLineJoin = ieljRound;
  // Two members are set, so a reader that keeps a single one is caught.
  TIEScaleLocking lock;
  lock.Include(ieslFont);
  lock.Include(ieslSize);
  l.SetScaleLocking(lock);
  // The half is the time of day, so the test also notices a date stored without its time.
  l.SetModifiedDate(45000.5);
}

// Expects a layer set up by Decorate as the first argument and its reloaded copy as the second.
// Bounds are checked against literals because rounding makes them differ from the original; most
// other fields are compared between the two layers.
void ExpectCommonEqual(TIELayer& a, TIELayer& b) {
  EXPECT_EQ(a.Guid().D1, b.Guid().D1);
  EXPECT_EQ(std::memcmp(a.Guid().D4, b.Guid().D4, 8), 0);
  // The stored size is rounded, so 41.5 becomes 42. The position drops its fraction towards zero,
  // so -3.2 becomes -3 where rounding down would give -4.
  EXPECT_EQ(b.WidthD(), 42);
  EXPECT_EQ(b.HeightD(), 20);  // 20.5 rounds to even
  EXPECT_EQ(b.PosXD(), 10);    // truncated
  EXPECT_EQ(b.PosYD(), -3);
  EXPECT_EQ(a.VisibleBox(), b.VisibleBox());
  EXPECT_EQ(a.Selectable(), b.Selectable());
  EXPECT_EQ(a.Transparency(), b.Transparency());
  EXPECT_EQ(a.Opacity(), b.Opacity());
  EXPECT_EQ(a.FillOpacity(), b.FillOpacity());
  EXPECT_EQ(a.Cropped(), b.Cropped());
  EXPECT_EQ(a.Locked(), b.Locked());
  EXPECT_EQ(a.Operation(), b.Operation());
  // This must be fatal, since the memcmp on the next line reads five bytes from both blocks.
  ASSERT_EQ(b.UserDataLen(), 5);
  EXPECT_EQ(std::memcmp(a.UserData(), b.UserData(), 5), 0);
  EXPECT_EQ(a.Name(), b.Name());
  EXPECT_EQ(a.Hint(), b.Hint());
  EXPECT_EQ(a.URL(), b.URL());
  EXPECT_EQ(a.DrawOuter(), b.DrawOuter());
  EXPECT_EQ(a.RotateCenterX(), b.RotateCenterX());
  EXPECT_EQ(a.Flip(), b.Flip());
  EXPECT_EQ(a.IE_GroupIndexEx(), b.IE_GroupIndexEx());
  EXPECT_EQ(a.Tag(), b.Tag());
  EXPECT_EQ(a.BorderColor(), b.BorderColor());
  EXPECT_EQ(a.BorderWidth(), b.BorderWidth());
  EXPECT_EQ(a.FillColor(), b.FillColor());
  EXPECT_EQ(a.FillColor2(), b.FillColor2());
  EXPECT_EQ(a.FillGradient(), b.FillGradient());
  EXPECT_EQ(b.SoftShadow->Enabled, true);
  EXPECT_EQ(b.SoftShadow->fOffsetXD, 2.5);
  EXPECT_EQ(b.SoftShadow->ShadowColor, (TRGB{1, 2, 3}));
  EXPECT_EQ(b.InnerGlow->Radius, 7);
  EXPECT_EQ(b.IE_TextStyling()->BorderWidth(), 2);
  EXPECT_EQ(b.IE_TextStyling()->BorderLineJoin, ieljRound);
  EXPECT_TRUE(b.ScaleLocking() == a.ScaleLocking());
  EXPECT_EQ(b.ModifiedDate(), a.ModifiedDate());
}

TEST(LayerRecord, ImageLayerRoundTripsEveryCommonFieldWithTheStoredRounding) {
  TIEImageLayer a(nullptr, 6, 4);
  Decorate(a);
  a.Magnify.Enabled = true;
  a.Magnify.Rate = 3.5;
  a.Magnify.Style = iemEllipse;
  a.SetResampleFilter(rfLanczos3);
  a.SetUseResampleFilter(true);
  TMemoryStream s;
  // The second argument is false, so pixels are stored as well; true would write the properties
  // alone.
  a.SaveToStream(&s, false, IELayersRawPixels);
  const std::vector<uint8_t> b = StreamBytes(s);
  // The size field reaches the end of the record and the layer remembers it.
  EXPECT_EQ(IEGetLE32(b.data()), b.size());
  // The layer remembers the same size that it wrote into the first four bytes of the record.
  EXPECT_EQ(a.IE_LayerSize(), int32_t(b.size()));
  EXPECT_EQ(IEGetLE32(b.data() + 4), 12200u);
  // Common part: 90 + N, three strings (4 + 2 per UTF-16 unit), 165; the image part follows.
  const size_t strings = (4 + 2 * 5) + (4 + 2 * 4) + (4 + 2 * 21);
  // The strings take 14 + 12 + 46 = 72 bytes, so the common part is 90 + 5 + 72 + 165 = 332 bytes
  // long and the image part starts at offset 332.
  const size_t common = 90 + 5 + strings + 165;
  EXPECT_EQ(b[common + 0], 1);              // magnifier enabled
  EXPECT_EQ(b[common + 16], iemEllipse);    // style at its place in the 24 bytes
  EXPECT_EQ(b[common + 24], rfLanczos3);
  EXPECT_EQ(b[common + 26], 1);             // has bitmap
  // The codec number comes after the 24 magnifier bytes and three single bytes, hence 27. Raw
  // pixels are stored as -2.
  EXPECT_EQ(int32_t(IEGetLE32(b.data() + common + 27)), -2);

  TIEImageLayer c(nullptr, 1, 1);
  s.SetPosition(0);
  c.LoadFromStream(&s);
  // The reader must stop exactly at the end of the record, or a record placed after it in the same
  // stream would be read from the wrong place.
  EXPECT_EQ(s.Position(), s.Size());
  ExpectCommonEqual(a, c);
  EXPECT_TRUE(c.Magnify.Enabled);
  EXPECT_EQ(c.Magnify.Rate, 3.5);
  EXPECT_EQ(c.Magnify.Style, iemEllipse);
  EXPECT_EQ(c.ResampleFilter(), rfLanczos3);
  EXPECT_TRUE(c.UseResampleFilter());
  EXPECT_EQ(c.Bitmap()->Width(), 6);
  // Loading sets many properties but must not leave the layer marked as changed.
  EXPECT_FALSE(c.Modified());
}

TEST(LayerRecord, UserDataLengthWithoutABlockIsStoredAsNone) {
  TIEImageLayer a(nullptr, 2, 2), b(nullptr, 2, 2);
  a.SetUserDataLen(40);  // a length without a block
  TMemoryStream s;
  // A stored length of 40 with no bytes behind it would make the reader take the following fields
  // for user data, so the writer has to put 0.
  a.SaveToStream(&s, true, IELayersRawPixels);
  s.SetPosition(0);
  b.LoadFromStream(&s);
  EXPECT_EQ(b.UserDataLen(), 0);
  EXPECT_EQ(b.UserData(), nullptr);
}

// ---- Image pixels with each compression ----

std::unique_ptr<TIEBitmap> Picture(int32_t w, int32_t h, bool alpha) {
  // The channels follow different formulas, so swapped channels, rows or columns change the
  // pixels. The products wrap at 256 in the wider pictures.
  auto b = pixtest::RgbBitmap(w, h, [](int32_t x, int32_t y) {
    return TRGB{uint8_t(x * 7), uint8_t(y * 11), uint8_t(x + y)};
  });
  if (alpha) {
    TIEBitmap* a = b->AlphaChannel();
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        static_cast<uint8_t*>(a->GetScanLine(y))[x] = uint8_t((x * 40 + y) & 0xFF);
    // The rows were written directly, so the channel must be told that it is no longer fully
    // opaque.
    a->SetFull(false);
  }
  return b;
}

int32_t StoredCodecOf(TMemoryStream& s, TIELayer& l) {
  // The 12 bytes are the length counts of three strings. The sum holds just for layers with no
  // user data, hint or URL, whose name adds two bytes per character.
  const size_t common = 90 + 165 + 12 + 2 * l.Name().size();  // ASCII names only here
  const std::vector<uint8_t> b = StreamBytes(s);
  return int32_t(IEGetLE32(b.data() + common + 27));
}

TEST(LayerRecord, ImagePixelsRoundTripThroughEachStoredCodec) {
  // The PNG and JPEG cases need the codecs to be registered before the first save.
  UseCodecs();
  // The format is what the caller asks for and stored is the number expected in the record. TIFF
  // is stored as zlib. A format added to IELayersByTransparency is used for pictures with alpha;
  // those without go to JPEG, apart from TIFF, which still becomes zlib. JPEG loses detail, so its
  // cases are not exact.
  struct Case {
    int32_t format;
    bool alpha;
    int32_t stored;
    bool exact;
  } cases[] = {
      {IELayersRawPixels, true, IELayersRawPixels, true},
      {IELayersZlibPixels, true, IELayersZlibPixels, true},
      {iofTIFF, false, IELayersZlibPixels, true},
      {IELayersByTransparency + iofTIFF, false, IELayersZlibPixels, true},
      {IELayersByTransparency + iofPNG, true, iofPNG, true},
      {IELayersByTransparency + iofPNG, false, iofJPEG, false},
      {IELayersByTransparency + IELayersZlibPixels, true, IELayersZlibPixels, true},
      {IELayersByTransparency + IELayersZlibPixels, false, iofJPEG, false},
      {iofPNG, false, iofPNG, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    for (int32_t w : {1, 33}) {  // a one-pixel-wide picture is kept too
      auto pic = Picture(w, 9, c.alpha);
      TIEImageLayer a(nullptr, pic.get(), false);
      a.Bitmap()->Assign(pic.get());
      TMemoryStream s;
      a.SaveToStream(&s, false, c.format);
      // The codec number is checked for the wide picture alone; the one-pixel picture is held to
      // its size and, where exact, its pixels.
      if (w > 1) {
        EXPECT_EQ(StoredCodecOf(s, a), c.stored);
      }
      TIEImageLayer b(nullptr, 3, 3);
      s.SetPosition(0);
      b.LoadFromStream(&s);
      EXPECT_EQ(s.Position(), s.Size());
      // The size is checked for the lossy cases too, and a wrong one ends the test before the
      // pixels are compared.
      ASSERT_EQ(b.Bitmap()->Width(), w);
      ASSERT_EQ(b.Bitmap()->Height(), 9);
      if (c.exact) {
        EXPECT_EQ(pixtest::PixelBytes(*b.Bitmap()), pixtest::PixelBytes(*pic));
        if (c.alpha) {
          EXPECT_EQ(pixtest::PixelBytes(*b.Bitmap()->AlphaChannel()), pixtest::PixelBytes(*pic->AlphaChannel()));
        }
      }
    }
  }
}

TEST(LayerRecord, MetaOnlyStoresNoPixelsAndLoadingKeepsTheBitmap) {
  TIEImageLayer a(nullptr, 8, 8);
  TMemoryStream s;
  a.SaveToStream(&s, true, IELayersRawPixels);
  // The bitmap is 5 by 3 and the saved one 8 by 8, so a load that resized it would show.
  TIEImageLayer b(nullptr, 5, 3);
  s.SetPosition(0);
  b.LoadFromStream(&s);
  EXPECT_EQ(b.Bitmap()->Width(), 5);
  EXPECT_EQ(b.Bitmap()->Height(), 3);
}

// ---- Older versions, built field by field ----

struct TFixture : pixtest::TByteWriter {
  // Set this before calling Record, which writes the fields of this version. The default is the
  // number that the layer itself writes today.
  int32_t version = 12200;
  // The common part as a record of `version` wrote it, then an image part without pixels.
  std::vector<uint8_t> Record(uint8_t gradient = 3, uint8_t extra = 5) {
    // Clearing the buffer lets one fixture build several records in turn.
    b.clear();
    layertest::WriteCommonPart(*this, version,
                               {.Kind = ielkImage, .Rotate = 45, .Flip = fdHorizontal, .Gradient = gradient,
                                .Decorated = true, .Extra = extra});
    // image part: no magnifier, no pixels
    for (int i = 0; i < 24; ++i) U8(0);
    // The third byte is the has-bitmap flag, so at 0 the reader expects no pixel data after the
    // codec number.
    U8(rfNone), U8(0), U8(0);
    I32(-2);
    // The total is known once everything is written, so the first four bytes are filled in last.
    IEPutLE32(b.data(), uint32_t(b.size()));
    return b;
  }
};

TEST(LayerRecord, OlderVersionsLeaveTheFieldsTheyLackAtTheLayersValues) {
  TFixture f;
  f.version = 9000;
  TMemoryStream s;
  SetStreamBytes(s, f.Record(8));
  TIEImageLayer l(nullptr, 2, 2);
  // These are set before the read because version 9000 has no place for them; a reader that
  // cleared them or took other bytes for them would be caught.
  l.SetURL("keep-url");
  l.SetHint("keep-hint");
  // LayerReadCommon returns the version it found, and the caller needs it to read the part that
  // follows.
  EXPECT_EQ(LayerReadCommon(&l, &s), 9000);
  EXPECT_EQ(l.URL(), "keep-url");
  EXPECT_EQ(l.Hint(), "keep-hint");
  EXPECT_FALSE(l.InnerGlow->Enabled);              // no glow block
  EXPECT_EQ(l.IE_TextStyling()->BorderWidth(), 0);  // no text styling
  EXPECT_EQ(l.RulerMode(), iermNone);
  EXPECT_EQ(l.SoftShadow->fOffsetXD, 4);           // integer offsets
  EXPECT_EQ(l.SoftShadow->Intensity, 80);
  EXPECT_EQ(l.FillGradient(), gpgNone);            // 8 in the older numbering
  EXPECT_EQ(l.Tag(), 77);
  EXPECT_EQ(l.Flip(), fdHorizontal);
  EXPECT_EQ(l.FillOpacity(), 0.5);  // 9000 has it

  // The same gradient number 3 means gpgVertCenter up to 9500 and gpgHorzCenter from 10500. The
  // extra byte 2 selects the font lock in versions that read it as scale locking.
  struct Case {
    int32_t version;
    uint8_t gradient, extra;
    TIEGDIPlusGradient fill;
    bool scaleFont;
  } cases[] = {
      {7000, 3, 0, gpgVertCenter, false},  // older numbering: one up; no tag
      {9500, 3, 0, gpgVertCenter, false},   // the glow block from 9010
      {10500, 3, 2, gpgHorzCenter, false},  // byte before the date ignored
      {11310, 3, 2, gpgHorzCenter, true},   // that byte is the scale locking
      {12200, 3, 2, gpgHorzCenter, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    f.version = c.version;
    SetStreamBytes(s, f.Record(c.gradient, c.extra));
    TIEImageLayer m(nullptr, 2, 2);
    // Version 7000 has no tag, so this value must survive there and be replaced by 77 in the later
    // ones.
    m.SetTag(5);
    m.LoadFromStream(&s);
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(m.FillGradient(), c.fill);
    EXPECT_EQ(m.ScaleLocking().Contains(ieslFont), c.scaleFont);
    // Each limit in these checks has listed versions on both sides: 7000 lacks the tag, fill
    // opacity and glow that 9500 has, 9500 and 10500 lie around 10101, and 11310 and 12200 around
    // 11450.
    EXPECT_EQ(m.Tag(), c.version >= 7001 ? 77 : 5);
    EXPECT_EQ(m.FillOpacity(), c.version >= 8003 ? 0.5 : 1.0);
    EXPECT_EQ(m.InnerGlow->Radius, c.version >= 9010 ? 6 : 3);
    if (c.version >= 10101) {
      EXPECT_EQ(m.SoftShadow->fOffsetXD, 1.5);
    }
    if (c.version >= 11450) {
      EXPECT_EQ(m.ModifiedDate(), 44000.25);
    }
  }
}

TEST(LayerRecord, VersionsOutsideTheRangeAreRefused) {
  TFixture f;
  // One sound record is built and then just its version field is changed, so a refusal can have no
  // other cause.
  const std::vector<uint8_t> good = f.Record();
  struct Case {
    int32_t version;
    const char* message;
  } cases[] = {
      {12201, "Unsupported IEN file version. Update software to newer version"},
      {50000, "Unsupported IEN file version. Update software to newer version"},
      {60000, "File stream is corrupt"},
      {6399, "File stream is corrupt"},
      {-1, "File stream is corrupt"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    // The version is the second four-byte field, right after the record size.
    IEPutLE32(b.data() + 4, uint32_t(c.version));
    TMemoryStream s;
    SetStreamBytes(s, b);
    TIEImageLayer l(nullptr, 2, 2);
    EXPECT_EQ(RaisedMessage([&] { l.LoadFromStream(&s); }), c.message) << c.version;
    EXPECT_EQ(l.IE_LayerSize(), int32_t(b.size()));  // only the size was taken
  }
}

TEST(LayerRecord, DamagedCountsAndEnumerationsAreRefusedBeforeAllocating) {
  TFixture f;
  const std::vector<uint8_t> good = f.Record();
  // The fixture stores no user data, so the name count follows directly after the four-byte length
  // at 86. The count 0x40000000 is chosen because two bytes per unit make 0x80000000, which no
  // longer fits a signed 32-bit number.
  const size_t userLen = 86, nameCount = 90;
  // user data length, name count, operation byte, flip byte, fill gradient, ruler units
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  } cases[] = {
      {"user data", [&](std::vector<uint8_t>& b) { IEPutLE32(b.data() + userLen, 0x7FFFFFF0); }},
      {"string", [&](std::vector<uint8_t>& b) { IEPutLE32(b.data() + nameCount, 0x40000000); }},
      {"string", [&](std::vector<uint8_t>& b) { IEPutLE32(b.data() + nameCount, uint32_t(-5)); }},
      {"operation", [&](std::vector<uint8_t>& b) { b[85] = 200; }},
      {"flip", [&](std::vector<uint8_t>& b) { b[nameCount + 12 + 12 + 10 + 27] = 3; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case damages its own copy, so earlier damage does not carry over.
    std::vector<uint8_t> b = good;
    c.damage(b);
    TMemoryStream s;
    SetStreamBytes(s, b);
    TIEImageLayer l(nullptr, 2, 2);
    const std::string m = RaisedMessage([&] { l.LoadFromStream(&s); });
    // rfind with position 0 tests how the message begins, so the reader may add detail after the
    // fixed words.
    EXPECT_EQ(m.rfind("File stream is corrupt", 0), 0u) << m;
  }
}

TEST(LayerRecord, EveryTruncationRaisesCleanly) {
  UseCodecs();
  auto pic = Picture(5, 4, true);
  TIEImageLayer a(nullptr, pic.get(), false);
  a.Bitmap()->Assign(pic.get());
  // Filling in the common fields gives the cuts strings and user data to fall into, not just
  // fixed-size numbers.
  Decorate(a);
  for (int32_t format : {IELayersRawPixels, IELayersZlibPixels, int32_t(iofPNG)}) {
    TMemoryStream s;
    a.SaveToStream(&s, false, format);
    const std::vector<uint8_t> full = StreamBytes(s);
    // The first 400 lengths are tried one by one. The common part is 332 bytes and the image
    // fields up to the codec number 31 more, so cuts inside all 363 are covered; the pixels after
    // them are cut at every seventh byte to save time. The full length is left out, as it loads.
    for (size_t n = 0; n < full.size(); n += (n < 400 ? 1 : 7)) {
      TMemoryStream t;
      SetStreamBytes(t, std::vector<uint8_t>(full.begin(), full.begin() + n));
      // A new layer is used for each cut, so a half-finished load cannot affect the next one.
      TIEImageLayer l(nullptr, 2, 2);
      EXPECT_THROW(l.LoadFromStream(&t), EIEException) << format << " cut at " << n;
    }
  }
}

TEST(LayerRecord, HeadPeekAnswersSizeGuidAndKindAndCanStepBack) {
  TIEImageLayer a(nullptr, 3, 3);
  TMemoryStream s;
  // Two bytes in front show that the peek works from the current position and not from the start
  // of the stream.
  s.WriteBuffer("xy", 2);
  a.SaveToStream(&s, false, IELayersRawPixels);
  s.SetPosition(2);
  int32_t size = 0;
  TGUID g;
  // The start value differs from the expected kind, so the check fails if the peek does not set
  // it.
  TIELayerKind kind = ielkText;
  IEReadLayerHeader(&s, true, size, g, kind);
  // With true the stream is back where it was, so the whole record can then be loaded from the
  // same place.
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(size, s.Size() - 2);
  EXPECT_EQ(kind, ielkImage);
  EXPECT_EQ(g.D1, a.Guid().D1);
  IEReadLayerHeader(&s, false, size, g, kind);
  // With false the stream stays after the 28 bytes of the head, here at position 30.
  EXPECT_EQ(s.Position(), 2 + 28);
}

// ---- Legacy records ----

std::vector<uint8_t> LegacyRecord(int32_t hdr, TIEBitmap& pic, int64_t imagePos = -1) {
  // Fields are added by header version, and their order must match the reader exactly because
  // nothing in the record names them. A header of 3 has the name and user data but no opacity,
  // which comes with 7.
  TFixture f;
  f.U8(1), f.U8(1);
  f.I32(200);
  if (hdr >= 7) f.F64(0.5);
  f.I32(7), f.I32(8);
  f.U8(0), f.U8(1);
  f.U8(0), f.F64(2), f.U8(iemEllipse);
  if (hdr >= 3) f.U8(iemBackgroundLayer);
  f.U8(ielNormal);
  f.I32(pic.Width()), f.I32(pic.Height());
  if (hdr >= 3) {
    f.U8(rfNone), f.U8(1);
    // The name is stored as a count and one byte per character, unlike the two-byte units of the
    // newer record.
    f.I32(3);
    f.U8('a'), f.U8('b'), f.U8('c');
    f.I32(2), f.U8(9), f.U8(9);
    f.U8(0);
  }
  if (hdr >= 4) f.U8(1);
  if (hdr >= 6) f.U8(0);
  if (hdr >= 8) f.I32(0);
  if (hdr >= 9) f.F64(0.5), f.F64(0.5), f.F64(0), f.I32(4), f.U8(0);
  // The position counts from the start of the stream, so the record must be placed at offset 0.
  // The 8 covers the two halves of the position itself, which makes it point at the size field
  // right after them. A caller can pass a wrong one to test the refusal.
  const int64_t pos = imagePos >= 0 ? imagePos : int64_t(f.b.size()) + 8;
  f.I32(int32_t(uint32_t(pos))), f.I32(int32_t(pos >> 32));
  TMemoryStream raw;
  pic.SaveRAWToBufferOrStream(nullptr, 0, &raw, false);
  // The raw pixels are written to a separate stream first because their size has to stand in front
  // of them.
  f.I32(int32_t(raw.Size()));
  const std::vector<uint8_t> rb = StreamBytes(raw);
  f.b.insert(f.b.end(), rb.begin(), rb.end());
  return f.b;
}

TEST(LayerRecord, LegacyRecordsLoadTheirPixelsAndComeBackToTheRecordEnd) {
  auto pic = Picture(6, 5, false);
  for (int32_t hdr : {3, 7, 9}) {
    SCOPED_TRACE(hdr);
    const std::vector<uint8_t> b = LegacyRecord(hdr, *pic);
    TMemoryStream s;
    SetStreamBytes(s, b);
    // The layer comes from a view because legacy loading needs an owner.
    TVevozAdView view;
    TIELayer* l = view.GetLayer(0);
    LoadFromLegacyStream(l, &s, hdr, IELayersRawPixels);
    EXPECT_EQ(l->PosX(), 7);
    EXPECT_EQ(l->Name(), "abc");
    EXPECT_EQ(l->UserDataLen(), 2);
    // A header of 3 holds no opacity, so the layer keeps its own 1.0.
    EXPECT_EQ(l->Opacity(), hdr >= 7 ? 0.5 : 1.0);
    EXPECT_EQ(pixtest::PixelBytes(*static_cast<TIEImageLayer*>(l)->Bitmap()), pixtest::PixelBytes(*pic));
    EXPECT_FALSE(l->Modified());
  }
}

TEST(LayerRecord, LegacyRecordsNeedAnOwnerAndASoundImagePosition) {
  auto pic = Picture(2, 2, false);
  TMemoryStream s;
  SetStreamBytes(s, LegacyRecord(9, *pic));
  TIEImageLayer lone(nullptr, 2, 2);
  EXPECT_EQ(RaisedMessage([&] { LoadFromLegacyStream(&lone, &s, 9, IELayersRawPixels); }), "Owner not assigned");
  // The owner is checked before anything is read, so the stream has not moved.
  EXPECT_EQ(s.Position(), 0);
  // The first value has 32 zero low bits, so a reader that ignored the high half would see
  // position 0. The second fits in 32 bits but lies far past the end of this small record.
  for (int64_t bad : {int64_t(1) << 40, int64_t(100000)}) {
    SetStreamBytes(s, LegacyRecord(9, *pic, bad));
    TVevozAdView view;
    const std::string m = RaisedMessage([&] { LoadFromLegacyStream(view.GetLayer(0), &s, 9, IELayersRawPixels); });
    EXPECT_EQ(m.rfind("File stream is corrupt", 0), 0u) << m;
  }
}

} // namespace
