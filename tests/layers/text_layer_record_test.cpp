// The text layer's record: round trip, the fields older versions lack, and damage refused before
// the layer changes.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/endian.h"
#include "layers/layer_record.h"
#include "platform/gui/rtf_text.h"
#include "layers/text_layer.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"
#include "support/memory_stream.h"
#include "layer_record_test_support.h"

namespace {

using pixtest::SetStreamBytes;

// A text record as a writer of `Version` laid it out: a short common part, then the text part.
struct TTextRecord : pixtest::TByteWriter {
  // Decides which fields Record writes; the tests set it to imitate older writers.
  int32_t Version = 12200;
  // A TextCount of zero or more writes only that count with no characters behind it, to imitate
  // damage; a negative one writes real text. The buffer is cleared first and returned by value, so
  // one object can make several records.
  std::vector<uint8_t> Record(uint8_t Shape = iesEllipse, int32_t TextCount = -1) {
    const int32_t V = Version;
    b.clear();
    layertest::WriteCommonPart(*this, V, {.Kind = ielkText});
    if (TextCount >= 0)
      I32(TextCount);
    else
      Str(u"old text");
    // From version 8006 on there is rich text and the flag that enables formatting.
    if (V >= 8006) {
      Str(u"{\\rtf1 x}");
      U8(1);
    }
    U8(Shape);
    // The colour's low byte is red, so 0x0000FF is read back as clRed.
    Str(u"Courier"), U8(0), I32(0x0000FF), I32(-20), U8(1); // font: bold, red
    U8(1), U8(0), U8(iejCenter), U8(ielBottom);
    // Version 8000 brings word wrap, here off, then the two margins and the overflow mode.
    if (V >= 8000) {
      U8(0);
      F64(0.25), F64(0.125);
      U8(ieoShrink);
    }
    // Versions from 8000 up to but not including 10101 hold two more bytes, which load as a ruler
    // label. A reader that took them for any other version would misplace the fields behind them.
    if (V >= 8000 && V < 10101) U8(1), U8(ieuInches);
    if (V >= 8002) F64(33);
    if (V >= 9025) F64(0.5), F64(-0.5);
    // The size stands in the first four bytes and counts the whole record, itself included, so it
    // can be filled in only once everything is written.
    IEPutLE32(b.data(), uint32_t(b.size()));
    return b;
  }
};

TEST(TextLayerRecord, RoundTripsEveryTextField) {
  TIETextLayer a(nullptr);
  a.SetEnableFormatting(true);
  TIERtfCharFormat f;
  f.FontName = "Arial";
  f.Bold = true;
  a.SetRichText(IEWriteRtf(IERtfFromPlainText("caf\xC3\xA9\nline", f)));
  a.SetBorderShape(iesStar5);
  a.Font()->SetName("DejaVu Serif");
  a.Font()->SetColor(0x123456);
  a.SetAutoSize(false);
  a.SetReadOnly(true);
  a.SetAlignment(iejJustify);
  a.SetLayout(ielCenter);
  a.SetWordWrap(false);
  a.SetHorzMargin(0.3);
  a.SetVertMargin(0.1);
  a.SetTextOverflow(ieoHide);
  a.SetBorderRotate(12.5);
  a.SetTextOffsetX(0.2);
  a.SetTextOffsetY(-0.1);
  TMemoryStream s;
  a.SaveToStream(&s, false, IELayersRawPixels);
  // The stream must be left at the record's end, where a following record would start.
  ASSERT_EQ(s.Position(), s.Size());
  // The size field reaches the record's end.
  s.SetPosition(0);
  int32_t size = 0;
  s.ReadBuffer(&size, 4);
  EXPECT_EQ(size, s.Size());

  s.SetPosition(0);
  TIETextLayer b(nullptr);
  b.LoadFromStream(&s);
  EXPECT_EQ(s.Position(), s.Size());
  EXPECT_EQ(b.Text(), a.Text());
  EXPECT_EQ(b.RichText(), a.RichText());
  EXPECT_TRUE(b.IsFormatted());
  EXPECT_EQ(b.BorderShape(), iesStar5);
  EXPECT_EQ(b.Font()->Name(), "DejaVu Serif");
  EXPECT_EQ(b.Font()->Color(), 0x123456);
  EXPECT_EQ(b.Font()->Height(), a.Font()->Height());
  EXPECT_TRUE(b.ReadOnly());
  EXPECT_EQ(b.Alignment(), iejJustify);
  EXPECT_EQ(b.Layout(), ielCenter);
  EXPECT_FALSE(b.WordWrap());
  // Exact comparison is right for these fractions: they are stored as 64-bit doubles and come back
  // bit for bit.
  EXPECT_EQ(b.HorzMargin(), 0.3);
  EXPECT_EQ(b.VertMargin(), 0.1);
  EXPECT_EQ(b.TextOverflow(), ieoHide);
  EXPECT_EQ(b.BorderRotate(), 12.5);
  EXPECT_EQ(b.TextOffsetX(), 0.2);
  EXPECT_EQ(b.TextOffsetY(), -0.1);
  // Filling the fields from a record does not count as a change by the user.
  EXPECT_FALSE(b.Modified());
}

// Through a view's layered stream: the text layer comes back as a text layer with its texts.
TEST(TextLayerRecord, LayeredStreamOfAView) {
  TVevozAdView a;
  a.LayersAdd(ielkText, 10, 10, 80, 40);
  auto* t = static_cast<TIETextLayer*>(a.CurrentLayer());
  t->SetText("first");
  t->SetBorderShape(iesRoundRect);
  a.LayersAdd(ielkText, 20, 30, 60, 20);
  static_cast<TIETextLayer*>(a.CurrentLayer())->SetText("second");
  TMemoryStream s;
  a.LayersSaveToStream(&s, IELayersRawPixels, false, false, false, false, nullptr);
  s.SetPosition(0);
  TVevozAdView b;
  ASSERT_TRUE(b.LayersLoadFromStream(&s, false, nullptr));
  // A new view already holds one layer, so the two text layers have the indexes 1 and 2.
  ASSERT_EQ(b.LayersCount(), 3);
  // The dynamic cast fails if the layer was rebuilt as another kind, which a static cast would
  // hide.
  auto* first = dynamic_cast<TIETextLayer*>(b.GetLayer(1));
  auto* second = dynamic_cast<TIETextLayer*>(b.GetLayer(2));
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Text(), "first");
  EXPECT_EQ(first->BorderShape(), iesRoundRect);
  EXPECT_EQ(second->Text(), "second");
  EXPECT_EQ(second->PosY(), 30);
}

TEST(TextLayerRecord, OlderVersionsLackFields) {
  // The versions sit around the limits in Record: 7000 is before all of them, 8001 has margins but
  // not yet the rotation of 8002, 8006 and 9025 are the first with rich text and offsets, and
  // 10101 is the first without the ruler bytes.
  struct Case {
    int32_t Version;
    bool Rich, Rotate, Offsets, RulerLabel;
  } cases[] = {
      {7000, false, false, false, false}, {8001, false, false, false, true}, {8006, true, true, false, true},
      {9025, true, true, true, true},     {10101, true, true, true, false}, {12200, true, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Version);
    TTextRecord r;
    r.Version = c.Version;
    TMemoryStream s;
    SetStreamBytes(s, r.Record());
    TIETextLayer l(nullptr);
    l.SetEnableFormatting(true);
    // These values show what happens to fields a record lacks. An older record clears the rich
    // text and switches formatting off, but the rotation of 7 and the offset of 0.75 stay as they
    // were.
    l.SetRichText("{\\rtf1 before}");
    l.SetBorderRotate(7);
    l.SetTextOffsetX(0.75);
    l.LoadFromStream(&s);
    // Each version has to be used up exactly; a field read or skipped wrongly would leave the
    // position elsewhere.
    EXPECT_EQ(s.Position(), s.Size());
    EXPECT_EQ(l.Text(), "old text");
    EXPECT_EQ(l.RichText(), c.Rich ? "{\\rtf1 x}" : "");
    EXPECT_EQ(l.EnableFormatting(), c.Rich);
    EXPECT_EQ(l.BorderShape(), iesEllipse);
    EXPECT_EQ(l.Font()->Name(), "Courier");
    EXPECT_EQ(l.Font()->Color(), clRed);
    EXPECT_TRUE(l.AutoSize());
    EXPECT_EQ(l.Alignment(), iejCenter);
    EXPECT_EQ(l.Layout(), ielBottom);
    // Before 8000 the record has no such field and the layer ends up wrapping; later records here
    // store it as off.
    EXPECT_EQ(l.WordWrap(), c.Version < 8000);
    EXPECT_EQ(l.HorzMargin(), c.Version >= 8000 ? 0.25 : 0);
    EXPECT_EQ(l.BorderRotate(), c.Rotate ? 33 : 7);
    EXPECT_EQ(l.TextOffsetX(), c.Offsets ? 0.5 : 0.75);
    EXPECT_EQ(l.RulerMode(), c.RulerLabel ? iermLabel : iermNone);
  }
}

TEST(TextLayerRecord, DamageIsRefusedBeforeTheTextChanges) {
  TTextRecord r;
  // The shape comes after the text in the record, so in the first case the new text has already
  // been read when the damage is found, and the layer must still keep its own.
  const std::vector<std::vector<uint8_t>> damaged = {
      r.Record(200),                // border shape out of range
      r.Record(iesEllipse, 1 << 29), // text longer than the stream
  };
  for (const auto& d : damaged) {
    TMemoryStream s;
    SetStreamBytes(s, d);
    TIETextLayer l(nullptr);
    l.SetText("mine");
    // Caught by hand rather than with EXPECT_THROW, because the message is checked too.
    try {
      l.LoadFromStream(&s);
      ADD_FAILURE() << "no exception";
    } catch (const EIEException& e) {
      EXPECT_NE(std::string(e.what()).find("File stream is corrupt"), std::string::npos) << e.what();
    }
    EXPECT_EQ(l.Text(), "mine");
  }
  // The size field leads past fields a newer writer added, and may not point inside the part.
  {
    // Five unknown bytes lie inside the stated size and two outside it. Loading must skip the five
    // and stop before the two, at Size - 2.
    std::vector<uint8_t> longer = r.Record();
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    IEPutLE32(longer.data(), uint32_t(longer.size()));
    longer.insert(longer.end(), {9, 9});  // the next record
    TMemoryStream s;
    SetStreamBytes(s, longer);
    TIETextLayer l(nullptr);
    l.LoadFromStream(&s);
    EXPECT_EQ(s.Position(), s.Size() - 2);
    EXPECT_EQ(l.Text(), "old text");
    std::vector<uint8_t> shorter = r.Record();
    // Eight bytes less leaves the last double, the second text offset, outside the stated size.
    IEPutLE32(shorter.data(), uint32_t(shorter.size() - 8));
    SetStreamBytes(s, shorter);
    TIETextLayer m(nullptr);
    m.SetText("mine");
    EXPECT_THROW(m.LoadFromStream(&s), EIEException);
    EXPECT_EQ(m.Text(), "mine");
  }
  // A record cut inside the text part.
  std::vector<uint8_t> cut = r.Record();
  // The record ends in three doubles, 24 bytes, so 4 bytes of the rotation remain. The size field
  // still states the full length, and here it is the stream that ends too soon.
  cut.resize(cut.size() - 20);
  TMemoryStream s;
  SetStreamBytes(s, cut);
  TIETextLayer l(nullptr);
  l.SetText("mine");
  EXPECT_THROW(l.LoadFromStream(&s), EIEException);
  EXPECT_EQ(l.Text(), "mine");
}

} // namespace
