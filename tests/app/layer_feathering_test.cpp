// A layered file whose image layer feathers its alpha edge: opened through File -> Open it paints
// the soft edge, and saved as PNG after the merge question the file keeps it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>

#include <filesystem>
#include <vector>

#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/tbitmap.h"
#include "view/vevozad_view.h"

namespace fs = std::filesystem;
using apptest::TDialogScript;

namespace {

// A white 20 x 10 layer at (10, 10) over a black 60 x 40 background: the layer's left half is
// transparent, its right half opaque, so its row across the edge shows the alpha itself.
constexpr int32_t kLayerX = 10, kLayerY = 10, kLayerW = 20, kLayerH = 10, kRow = kLayerY + 5;
// Depth 4 lets the alpha rise by 64 a pixel away from the transparent half.
const std::vector<int> kHalf = {0,   0,   0,   0,   0,   0,   0,   0,   0,   0,
                                255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
const std::vector<int> kRamp = {0,  0,   0,   0,   0,   0,   0,   0,   0,   0,
                                64, 128, 192, 255, 255, 255, 255, 255, 255, 255};

class LayerFeathering : public apptest::TAppFixture {
protected:
  // Each column of the layer gets the alpha of Alpha.
  void MakeLayeredFile(const std::string& Path, const std::vector<int>& Alpha, int32_t Feathering) {
    QImage black(60, 40, QImage::Format_RGB888);
    black.fill(Qt::black);
    ASSERT_TRUE(black.save(QString::fromStdString(Dir("pics/back.png")), "PNG"));
    TVevozAdView v;
    ASSERT_TRUE(v.IO()->LoadFromFile(Dir("pics/back.png"), true));
    const int32_t i = v.LayersAdd(ielkImage, kLayerX, kLayerY, kLayerW, kLayerH);
    auto* layer = static_cast<TIEImageLayer*>(v.GetLayer(i));
    TIEBitmap* b = layer->Bitmap();
    b->Fill(double(clWhite));
    for (int32_t y = 0; y < kLayerH; ++y)
      for (int32_t x = 0; x < kLayerW; ++x)
        b->SetAlpha(x, y, uint8_t(Alpha[size_t(x)]));
    layer->SetAlphaEdgeFeathering(Feathering);
    v.LayersSaveToFile(Path, -1);
  }
  // The layer's row across the edge as the view paints it at 100 %.
  static std::vector<int> Painted(TVevozAdView* v) {
    v->SetZoom(100);
    v->Repaint();
    const auto* surface = static_cast<const TBitmap*>(v->Surface());
    const auto* shown = static_cast<const uint8_t*>(surface->ScanLine(v->YBmp2Scr(kRow)));
    std::vector<int> out;
    for (int32_t x = 0; x < kLayerW; ++x)
      out.push_back(shown[3 * v->XBmp2Scr(kLayerX + x)]);
    return out;
  }
  TDialogScript fScript;
};

TEST_F(LayerFeathering, AnOpenedLayeredFilePaintsTheFeatheredEdgeAndTheMergedPngKeepsIt) {
  fs::create_directories(Dir("pics"));
  MakeLayeredFile(Dir("pics/soft.pxl"), kHalf, 4);
  MakeLayeredFile(Dir("pics/ramp.pxl"), kRamp, 0);
  TMainForm f;
  f.resize(900, 700);
  f.show();
  f.FormShow();
  apptest::FinishFileWork(&f);
  // What the view paints for a layer that carries the ramp itself.
  ASSERT_TRUE(f.OpenFile(Dir("pics/ramp.pxl")));
  apptest::FinishFileWork(&f);
  const std::vector<int> ramp = Painted(f.ActiveVevozAdView());
  ASSERT_EQ(ramp.size(), kRamp.size());
  for (size_t i = 0; i < ramp.size(); ++i)
    EXPECT_NEAR(ramp[i], kRamp[i], 1) << i; // white over black: the alpha

  IESetDialogScript([&](TObject* d) {
    static_cast<TOpenDialog*>(d)->FileName = Dir("pics/soft.pxl");
    return true;
  });
  f.Action("Open1")->trigger();
  apptest::FinishFileWork(&f);
  IESetDialogScript(nullptr);
  TVevozAdView* v = f.ActiveVevozAdView();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(f.ActivePage()->TheFileName, Dir("pics/soft.pxl"));
  ASSERT_EQ(v->LayersCount(), 2);
  EXPECT_EQ(v->GetLayer(1)->AlphaEdgeFeathering(), 4);

  EXPECT_EQ(Painted(v), ramp);

  IESetDialogScript([&](TObject* d) {
    static_cast<TSaveDialog*>(d)->FileName = Dir("pics/soft.png");
    return true;
  });
  fScript.Then([](QDialog* d) { d->accept(); }); // the PNG options page
  fScript.Press("Yes");                          // merge the layers
  f.Action("miFileSaveToOriginalFolder")->trigger();
  apptest::FinishFileWork(&f);
  IESetDialogScript(nullptr);
  ASSERT_EQ(fScript.Messages.size(), 1u);
  EXPECT_NE(fScript.Messages[0].find("Warning! All layers will be merged with background"),
            std::string::npos);
  QImage saved(QString::fromStdString(Dir("pics/soft.png")));
  ASSERT_FALSE(saved.isNull());
  std::vector<int> merged;
  for (int32_t x = 0; x < kLayerW; ++x)
    merged.push_back(qRed(saved.pixel(kLayerX + x, kRow)));
  EXPECT_EQ(merged, kRamp);
  f.close();
}

} // namespace
