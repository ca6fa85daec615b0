// One record of each layer kind, byte for byte: the frame every record shares (size, version,
// kind, the common fields) and each kind's own part. The stored records in tests/data/layers/ were
// written by this program; a difference is a change of the layered format.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/endian.h"
#include "layers/angle_layer.h"
#include "layers/image_layer.h"
#include "layers/layer_factory.h"
#include "layers/line_layer.h"
#include "layers/polyline_layer.h"
#include "layers/shape_layer.h"
#include "layers/text_layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "../support/gui_app.h"
#include "../support/memory_stream.h"

namespace {

using pixtest::SetStreamBytes;
using pixtest::StreamBytes;

// Text and labels are measured: a GUI application object for the suite.
class LayerKindRecord : public pixtest::TGuiSuite<"layer_kind_record_test"> {};

std::vector<uint8_t> StoredRecord(const std::string& Name) {
  const std::filesystem::path p = std::filesystem::path(PIXMORA_TESTS_DIR) / "data" / "layers" / Name;
  std::ifstream f(p, std::ios::binary);
  EXPECT_TRUE(f.good()) << p;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Common fields away from their defaults, the same in every record.
void SetCommon(TIELayer& l) {
  l.SetVisibleBox(false);
  l.SetTransparency(200);
  l.SetOpacity(0.25);
  l.SetFillOpacity(0.5);
  l.SetLocked(true);
  l.SetOperation(ielScreen);
  const uint8_t data[3] = {7, 8, 9};
  l.SetUserData(data, 3);
  l.SetName("Ebene \u00E4");
  l.SetHint("hint");
  l.SetURL("https://example.org/l");
  l.SetFlip(fdHorizontal);
  l.SetTag(-4);
  l.SoftShadow->Enabled = true;
  l.SoftShadow->fOffsetXD = 1.5;
  l.InnerGlow->Radius = 5;
  l.IE_TextStyling()->SetBorderWidth(2);
}

// The identity and date fixed last: every change before stamps the date.
void Stamp(TIELayer& l, uint32_t Id) {
  TGUID g;
  g.D1 = 0x01020304u + Id;
  g.D2 = 0x0506;
  g.D3 = 0x4708;
  for (uint8_t i = 0; i < 8; ++i) g.D4[i] = uint8_t(0x90 + i);
  l.SetGuid(g);
  l.Update();
  l.SetModifiedDate(45123.75);
}

// A layer of kind T (made with Args after its owner) with the common fields set, then its own
// (Own), the identity and the date.
template <class T, class... TArgs>
std::unique_ptr<TIELayer> Made(uint32_t Id, const std::function<void(T&)>& Own, TArgs... Args) {
  auto l = std::make_unique<T>(nullptr, Args...);
  SetCommon(*l);
  Own(*l);
  Stamp(*l, Id);
  return l;
}

std::unique_ptr<TIELayer> ImageLayer() {
  return Made<TIEImageLayer>(1, [](TIEImageLayer& l) {
    for (int32_t y = 0; y < 2; ++y)
      for (int32_t x = 0; x < 3; ++x)
        l.Bitmap()->SetPixels_ie24RGB(x, y, TRGB{uint8_t(10 * x), uint8_t(20 * y), 200});
    l.SetBounds(4.5, 6.25, 30.5, 21);
    l.Magnify.Enabled = true;
    l.Magnify.Rate = 3;
    l.SetResampleFilter(rfBicubic);
    l.SetUseResampleFilter(true);
  }, 3, 2);
}

std::unique_ptr<TIELayer> ShapeLayer() {
  return Made<TIEShapeLayer>(2, [](TIEShapeLayer& l) {
    l.SetBounds(-3, 8, 50, 40);
    l.SetShape(iesStar5);
    l.SetShapeModifier(6);
    l.SetFillColor2(0x00FF00);
    l.SetFillGradient(gpgHorizontal);
  });
}

// Labels are left empty, so the stored room around the drawing depends on no font.
std::unique_ptr<TIELayer> LineLayer() {
  return Made<TIELineLayer>(3, [](TIELineLayer& l) {
    l.SetPoints(10.25, 20.5, 120.75, 90, iepbBitmap, false, true);
    l.SetLineColor(0x123456);
    l.SetLineWidth(3);
    l.SetLineStyle(iegpDash);
    l.SetEndShape(ieesArrow);
    l.SetShapeSize(12);
    l.SetCurve(0.5);
  });
}

std::unique_ptr<TIELayer> PolylineLayer() {
  return Made<TIEPolylineLayer>(4, [](TIEPolylineLayer& l) {
    l.SetPoints(std::vector<TPoint>{{10, 10}, {60, 15}, {40, 70}, {12, 44}}, true, iepbBitmap);
    l.SetLineWidth(2);
    l.SetFillColor(0x808080);
    l.SetLineStyle(iegpDot);
  });
}

std::unique_ptr<TIELayer> TextLayer() {
  return Made<TIETextLayer>(5, [](TIETextLayer& l) {
    l.SetBounds(5, 5, 120, 40);
    l.SetText("Zeile 1\nZeile 2");
    l.SetBorderShape(iesRoundRect);
    l.SetAlignment(iejCenter);
    l.SetLayout(ielCenter);
    l.SetWordWrap(false);
    l.SetHorzMargin(0.125);
    l.SetTextOverflow(ieoShrink);
    l.SetBorderRotate(15);
    l.SetTextOffsetY(-0.25);
  });
}

std::unique_ptr<TIELayer> AngleLayer() {
  return Made<TIEAngleLayer>(6, [](TIEAngleLayer& l) {
    l.SetLabelText("");
    l.SetLabelDecimalPlaces(2);
    l.SetAngleMode(ieaSmallOnly);
    l.SetLineWidth(2);
    l.SetPoints(std::vector<TPoint>{{30, 10}, {10, 60}, {80, 50}}, iepbBitmap);
  });
}

struct TRecordCase {
  const char* File;
  std::function<std::unique_ptr<TIELayer>()> Make;
  bool MetaOnly;
  int32_t Compression;
};

const TRecordCase kRecords[] = {
    {"image-raw.layer", ImageLayer, false, -2},
    {"image-meta-only.layer", ImageLayer, true, -2},
    {"shape.layer", ShapeLayer, false, -1},
    {"line.layer", LineLayer, false, -1},
    {"polyline.layer", PolylineLayer, false, -1},
    {"text.layer", TextLayer, false, -1},
    {"angle.layer", AngleLayer, false, -1},
};

// Written where a stream already holds bytes, the record is the same and its size covers it alone.
std::vector<uint8_t> Written(TIELayer& l, const TRecordCase& c, int64_t Lead) {
  TMemoryStream s;
  const std::vector<uint8_t> lead(size_t(Lead), 0xEE);
  if (Lead > 0) s.WriteBuffer(lead.data(), Lead);
  l.SaveToStream(&s, c.MetaOnly, c.Compression);
  EXPECT_EQ(s.Position(), s.Size()) << c.File;
  std::vector<uint8_t> all = StreamBytes(s);
  return std::vector<uint8_t>(all.begin() + Lead, all.end());
}

TEST_F(LayerKindRecord, EachKindWritesTheStoredBytes) {
  for (const TRecordCase& c : kRecords) {
    const std::vector<uint8_t> stored = StoredRecord(c.File);
    ASSERT_FALSE(stored.empty()) << c.File;
    std::unique_ptr<TIELayer> l = c.Make();
    EXPECT_EQ(Written(*l, c, 0), stored) << c.File;
    EXPECT_EQ(l->IE_LayerSize(), int32_t(stored.size())) << c.File;
    EXPECT_EQ(Written(*l, c, 13), stored) << c.File;
  }
}

TEST_F(LayerKindRecord, EachStoredRecordReadsBackToTheSameBytes) {
  for (const TRecordCase& c : kRecords) {
    const std::vector<uint8_t> stored = StoredRecord(c.File);
    ASSERT_FALSE(stored.empty()) << c.File;
    const TIELayerKind kind = c.Make()->Kind();
    std::vector<uint8_t> withNext = stored;
    withNext.insert(withNext.end(), {1, 2, 3});  // the next record's first bytes
    TMemoryStream s;
    SetStreamBytes(s, withNext);
    std::unique_ptr<TIELayer> l = IECreateLayer(kind, nullptr);
    l->LoadFromStream(&s);
    EXPECT_EQ(s.Position(), int64_t(stored.size())) << c.File;
    EXPECT_EQ(l->IE_LayerSize(), int32_t(stored.size())) << c.File;
    EXPECT_FALSE(l->Modified()) << c.File;
    EXPECT_EQ(Written(*l, c, 0), stored) << c.File;
  }
}

// The size field ends every kind's record: fields a newer writer added are skipped; a size inside
// what was read or beyond the stream is damage.
TEST_F(LayerKindRecord, EachKindEndsAtItsSizeField) {
  for (const TRecordCase& c : kRecords) {
    const std::vector<uint8_t> stored = StoredRecord(c.File);
    ASSERT_GE(stored.size(), 8u) << c.File;
    const TIELayerKind kind = c.Make()->Kind();
    auto load = [&](const std::vector<uint8_t>& Bytes, int64_t& Position) {
      TMemoryStream s;
      SetStreamBytes(s, Bytes);
      std::unique_ptr<TIELayer> l = IECreateLayer(kind, nullptr);
      try {
        l->LoadFromStream(&s);
      } catch (const EIEException& e) {
        return std::string(e.what());
      }
      Position = s.Position();
      return std::string();
    };
    auto withSize = [&](std::vector<uint8_t> b, int64_t Size) {
      IEPutLE32(b.data(), uint32_t(Size));
      return b;
    };
    std::vector<uint8_t> longer = stored;
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    longer = withSize(longer, int64_t(longer.size()));
    longer.insert(longer.end(), {9, 9});  // the next record
    int64_t at = -1;
    EXPECT_EQ(load(longer, at), "") << c.File;
    EXPECT_EQ(at, int64_t(longer.size()) - 2) << c.File;
    for (int64_t size : {int64_t(stored.size()) - 1, int64_t(stored.size()) + 1, int64_t(0)})
      EXPECT_EQ(load(withSize(stored, size), at).rfind("File stream is corrupt: layer record size", 0), 0u)
          << c.File << " " << size;
  }
}

}  // namespace
