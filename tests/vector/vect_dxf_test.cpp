// DXF import of the vector view: the fitting of the drawing into the image, the entities taken,
// damaged and binary files, and the import of a drawing as layers.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "platform/rtl/streams.h"
#include "support/temp_files.h"
#include "layers/layer.h"
#include "vector/vect_view.h"
#include "view/vevozad_view.h"

namespace {

namespace fs = std::filesystem;

const std::string kFixtures = std::string(PIXMORA_TESTS_DIR) + "/data/dxf/";
const std::string kSamples = std::string(PIXMORA_TESTDATA) + "/";

bool importText(TVevozAdVect& v, const std::string& Text) {
  TMemoryStream s;
  s.WriteBuffer(Text.data(), int64_t(Text.size()));
  s.SetPosition(0);
  return v.ImportDXFStream(&s);
}

// A drawing of pairs: "code\nvalue\n" each.
std::string pairs(const std::vector<std::pair<int, std::string>>& P) {
  std::string s;
  for (const auto& [c, v] : P) s += "  " + std::to_string(c) + "\n" + v + "\n";
  return s;
}

std::string entities(const std::vector<std::pair<int, std::string>>& Body) {
  std::vector<std::pair<int, std::string>> p{{0, "SECTION"}, {2, "ENTITIES"}};
  p.insert(p.end(), Body.begin(), Body.end());
  p.push_back({0, "ENDSEC"});
  p.push_back({0, "EOF"});
  return pairs(p);
}

TEST(VectDXF, DefaultExtentsFitTheImage) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(1001, 1001, ie24RGB);
  ASSERT_TRUE(v.ImportDXF(kFixtures + "no_extents.dxf"));
  // The line, the circle and the arc; the text and the polyline add nothing.
  ASSERT_EQ(v.ObjectsCount(), 3);
  const int32_t line = v.GetObjFromIndex(0), circle = v.GetObjFromIndex(1), arc = v.GetObjFromIndex(2);
  EXPECT_EQ(v.GetObjKind(line), iekLINE);
  EXPECT_EQ(v.GetObjRect(line), (TRect{0, 1000, 1000, 0}));
  EXPECT_EQ(v.GetObjKind(circle), iekELLIPSE);
  EXPECT_EQ(v.GetObjRect(circle), (TRect{40, 960, 60, 940}));
  EXPECT_EQ(v.GetObjKind(arc), iekARC);
  EXPECT_EQ(v.GetObjRect(arc), (TRect{60, 940, 40, 960}));
  EXPECT_DOUBLE_EQ(v.GetObjArcStartingAngle(arc), 2 * M_PI);
  EXPECT_DOUBLE_EQ(v.GetObjArcEndingAngle(arc), 3 * M_PI / 2);
  // Imported objects take the pen width 1 and no arrows.
  EXPECT_EQ(v.GetObjPenWidth(line), 1);
  EXPECT_EQ(v.GetObjBeginShape(line), iesNone);
  // A second import appends.
  ASSERT_TRUE(v.ImportDXF(kFixtures + "no_extents.dxf"));
  EXPECT_EQ(v.ObjectsCount(), 6);
}

TEST(VectDXF, HeaderExtentsFitTheImage) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(402, 202, ie24RGB);
  ASSERT_TRUE(v.ImportDXF(kFixtures + "extents.dxf"));
  ASSERT_EQ(v.ObjectsCount(), 1);  // the block's line is not an entity of the drawing
  EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(0)), (TRect{200, 100, 400, 0}));
}

TEST(VectDXF, EdgeCases) {
  const std::string line = "LINE";
  struct TCase {
    const char* Name;
    std::string Text;
    bool Result;
    std::vector<TRect> Objects;
  } cases[] = {
      // A LINE without its code 21 takes 0 and leaves the next entity whole.
      {"line without 21", entities({{0, line}, {10, "0"}, {20, "0"}, {11, "1000"}, {0, line}, {10, "0"}, {20, "0"},
                                    {11, "1000"}, {21, "1000"}}),
       true, {TRect{0, 1000, 1000, 1000}, TRect{0, 1000, 1000, 0}}},
      {"comma separator", entities({{0, line}, {10, "1,5"}, {20, "0"}, {11, "0"}, {21, "0"}}), false, {}},
      {"section code not a number", pairs({{0, "SECTION"}}) + "x\nENTITIES\n", false, {}},
      {"blocks add nothing", pairs({{0, "SECTION"}, {2, "BLOCKS"}, {0, line}, {10, "0"}, {20, "0"}, {11, "1"},
                                    {21, "1"}, {0, "ENDSEC"}}),
       true, {}},
      // $EXTMAX before $EXTMIN: the scale of the default minimum, the points shifted by the new one.
      {"extmax first", pairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$EXTMAX"}, {10, "1000"}, {20, "1000"}, {9, "$EXTMIN"},
                              {10, "100"}, {20, "100"}, {0, "ENDSEC"}}) +
                           entities({{0, line}, {10, "100"}, {20, "100"}, {11, "1100"}, {21, "1100"}}),
       true, {TRect{0, 1000, 1000, 0}}},
      // Inverted extents whose divisor is 0: scale 0 rather than infinite, no overflow.
      {"zero divisor", pairs({{0, "SECTION"}, {2, "HEADER"}, {9, "$EXTMIN"}, {10, "1"}, {20, "1"}, {9, "$EXTMAX"},
                              {10, "0"}, {20, "0"}, {0, "ENDSEC"}}) +
                           entities({{0, line}, {10, "5"}, {20, "5"}, {11, "1e300"}, {21, "-1e300"}}),
       true, {TRect{0, 0, 0, 0}}},
      // The file ends inside the entity: the values that never came are 0.
      {"cut short", entities({{0, line}, {10, "3"}}).substr(0, 40), true, {TRect{3, 1000, 0, 1000}}},
  };
  for (const TCase& c : cases) {
    TVevozAdVect v;
    v.IEBitmap()->Allocate(1001, 1001, ie24RGB);
    EXPECT_EQ(importText(v, c.Text), c.Result) << c.Name;
    ASSERT_EQ(v.ObjectsCount(), int32_t(c.Objects.size())) << c.Name;
    for (size_t i = 0; i < c.Objects.size(); ++i)
      EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(int32_t(i))), c.Objects[i]) << c.Name << " " << i;
  }
}

TEST(VectDXF, NumbersDoNotFollowTheLocale) {
  // A locale with a decimal comma, where one exists: the point still parses.
  const std::string old = std::setlocale(LC_NUMERIC, nullptr);
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  TVevozAdVect v;
  v.IEBitmap()->Allocate(1001, 1001, ie24RGB);
  const bool ok = importText(v, entities({{0, "LINE"}, {10, "10.5"}, {20, "0"}, {11, "20.5"}, {21, "0"}}));
  std::setlocale(LC_NUMERIC, old.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(0)), (TRect{10, 1000, 20, 1000}));
}

TEST(VectDXF, EmptyImageGivesZeroCorners) {
  TVevozAdVect v;
  v.IEBitmap()->Allocate(1, 1, ie24RGB);
  v.IEBitmap()->Allocate(0, 0, ie24RGB);
  ASSERT_TRUE(importText(v, entities({{0, "LINE"}, {10, "10"}, {20, "20"}, {11, "500"}, {21, "600"}})));
  EXPECT_EQ(v.GetObjRect(v.GetObjFromIndex(0)), (TRect{0, 0, 0, 0}));
}

// The ASCII samples read to their end; binary DXF and the damaged samples end False or read
// without harm, never with a crash. Counts against ezdxf's reading of the same files (LINE,
// CIRCLE and ARC entities of the drawing).
TEST(VectDXF, Samples) {
  std::vector<fs::path> files;
  for (const char* dir : {"dxf", "malformed/dxf"})
    for (const auto& e : fs::recursive_directory_iterator(kSamples + dir))
      if (e.is_regular_file()) files.push_back(e.path());
  ASSERT_GT(files.size(), 30u);
  for (const fs::path& p : files) {
    TVevozAdVect v;
    v.IEBitmap()->Allocate(640, 480, ie24RGB);
    const bool ok = v.ImportDXF(p.string());
    const std::string name = p.filename().string();
    if (name.rfind("bin_dxf_", 0) == 0) {
      EXPECT_FALSE(ok) << name;
      EXPECT_EQ(v.ObjectsCount(), 0) << name;
    } else if (p.string().find("/malformed/") == std::string::npos) {
      EXPECT_TRUE(ok) << name;
    }
  }
  const struct {
    const char* File;
    int32_t Objects;
  } counts[] = {
#include "vect_dxf_counts.inc"
  };
  for (const auto& c : counts) {
    TVevozAdVect v;
    v.IEBitmap()->Allocate(640, 480, ie24RGB);
    v.ImportDXF(kSamples + c.File);
    EXPECT_EQ(v.ObjectsCount(), c.Objects) << c.File;
  }
  TVevozAdVect v;
  EXPECT_FALSE(v.ImportDXF(kSamples + "dxf/no such file.dxf"));
}

// ---- As layers ----

TEST(VectDXF, LayersImport) {
  TVevozAdView view;
  view.SetSize(320, 240);
  const int32_t added = view.LayersImport(kFixtures + "no_extents.dxf");
  ASSERT_EQ(added, 3);
  ASSERT_EQ(view.LayersCount(), 4);
  // A white background of the client size.
  TIEBitmap* back = view.GetLayer(0)->GetBitmap();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Width(), 320);
  EXPECT_EQ(back->Height(), 240);
  EXPECT_EQ(back->GetPixels_ie24RGB(5, 5), (TRGB{255, 255, 255}));
  EXPECT_EQ(view.GetLayer(1)->Kind(), ielkLine);
  EXPECT_EQ(view.GetLayer(2)->Kind(), ielkShape);
  EXPECT_EQ(view.GetLayer(3)->Kind(), ielkPolyline);

  // Appended onto an 800 x 600 image: the image stays, the drawing is fitted onto it.
  TVevozAdView photo;
  photo.SetSize(320, 240);
  photo.IEBitmap()->Allocate(800, 600, ie24RGB);
  photo.IEBitmap()->Fill(TRGBA{1, 2, 3, 255});
  photo.ImageChange(0);
  ASSERT_EQ(photo.LayersImport(kFixtures + "extents.dxf", nullptr, 0, true), 1);
  ASSERT_EQ(photo.LayersCount(), 2);
  EXPECT_EQ(photo.IEBitmap()->Width(), 800);
  EXPECT_EQ(photo.GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(5, 5), (TRGB{1, 2, 3}));
  // min(800 / 201, 600 / 101): the line (200, 100)-(300, 150) starts at x = 100 * 3.98...
  EXPECT_NEAR(photo.GetLayer(1)->PosX(), int32_t(100 * (800.0 / 201)), 3);

  // Nothing readable: -1, the view untouched.
  EXPECT_EQ(photo.LayersImport(kSamples + "dxf/missing.iev", nullptr, 25), -1);
  EXPECT_EQ(photo.LayersCount(), 2);
}

// A line whose far end the import holds at the edge of the 32-bit range becomes a line layer
// pointing the way a line of ordinary length does: its direction is worked out without overflow.
TEST(VectDXF, LinesReachingPastTheIntegerRangeBecomeLayers) {
  double rotation[2] = {0, 0};
  const char* ends[2] = {"2000", "1e300"};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(ends[i]);
    const std::string text = entities({{0, "LINE"}, {8, "0"}, {10, "5"}, {20, "5"}, {11, "5"}, {21, ends[i]}});
    TMemoryStream s;
    s.WriteBuffer(text.data(), int64_t(text.size()));
    s.SetPosition(0);
    TVevozAdView view;
    view.SetSize(320, 240);
    ASSERT_EQ(view.LayersImport("drawing.dxf", &s), 1);
    ASSERT_EQ(view.GetLayer(1)->Kind(), ielkLine);
    rotation[i] = view.GetLayer(1)->Rotate();
  }
  EXPECT_TRUE(std::isfinite(rotation[1]));
  EXPECT_DOUBLE_EQ(rotation[1], rotation[0]);
}

TEST(VectDXF, LayersImportOfAnObjectsFile) {
  pixtest::TTempDir dir{"pixmora-layers-import"};
  TVevozAdVect v;
  v.IEBitmap()->Allocate(120, 90, ie24RGB);
  v.AddNewObject(iekBOX, TRect{10, 10, 40, 30}, 0xFF, false);
  v.AddNewObject(iekLINE, TRect{0, 0, 50, 60}, 0xFF, false);
  const std::string file = dir.File("drawing.iev");
  v.SaveToFileIEV(file, IEV_ALL_OBJECTS);
  TVevozAdView view;
  view.SetSize(200, 150);
  // The format is found from the content.
  ASSERT_EQ(view.LayersImport(file), 2);
  EXPECT_EQ(view.LayersCount(), 3);
  EXPECT_EQ(view.GetLayer(1)->Kind(), ielkShape);
  EXPECT_EQ(view.GetLayer(1)->PosX(), 10);
  // Appended from a stream.
  TFileStream s(file, fmOpenRead | fmShareDenyWrite);
  ASSERT_EQ(view.LayersImport("", &s, 0, true), 2);
  EXPECT_EQ(view.LayersCount(), 5);
}

}  // namespace
