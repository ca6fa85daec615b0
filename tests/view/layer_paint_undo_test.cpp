// Undo and redo of the paint tools on a picture of two layers, where one tool changes the
// background and another tool changes the layer above it (or adds a layer): every step back and
// forth brings every layer back as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "support/image_samples.h"
#include "support/setting_scope.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_fill.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"
#include "view_test_support.h"

namespace {

constexpr int32_t kW = 80, kH = 60;

// What the user sees of the picture: the layers, their kinds and places, the pixels and alpha of
// the image layers, and the merged picture.
struct TState {
  int32_t Layers = 0;
  std::vector<std::string> Places;
  std::vector<std::vector<uint8_t>> Pixels;
  std::vector<uint8_t> Merged;
};

TState StateOf(TVevozAdView& v) {
  TState s;
  s.Layers = v.LayersCount();
  for (int32_t i = 0; i < v.LayersCount(); ++i) {
    TIELayer* l = v.GetLayer(i);
    s.Places.push_back(std::to_string(int(l->Kind())) + " " + std::to_string(l->PosX()) + "," +
                       std::to_string(l->PosY()) + " " + std::to_string(l->Width()) + "x" +
                       std::to_string(l->Height()));
    s.Pixels.push_back(l->Kind() == ielkImage ? pixtest::RgbaBytes(*l->GetBitmap()) : std::vector<uint8_t>{});
  }
  TIEBitmap merged;
  v.LayersSaveMergedTo(&merged, false);
  s.Merged = pixtest::RgbaBytes(merged);
  return s;
}

double Mean(const std::vector<uint8_t>& Bytes) {
  double sum = 0;
  for (uint8_t b : Bytes) sum += b;
  return Bytes.empty() ? 0 : sum / double(Bytes.size());
}

// Empty when A and B are the same; else what differs, briefly.
std::string Differences(const TState& A, const TState& B) {
  if (A.Layers != B.Layers)
    return "layer count " + std::to_string(A.Layers) + " instead of " + std::to_string(B.Layers);
  std::string d;
  for (int32_t i = 0; i < A.Layers; ++i) {
    if (A.Places[size_t(i)] != B.Places[size_t(i)])
      d += " layer " + std::to_string(i) + " at " + A.Places[size_t(i)] + " instead of " + B.Places[size_t(i)] + ";";
    if (A.Pixels[size_t(i)] != B.Pixels[size_t(i)])
      d += " pixels of layer " + std::to_string(i) + " (mean " + std::to_string(Mean(A.Pixels[size_t(i)])) +
           " instead of " + std::to_string(Mean(B.Pixels[size_t(i)])) + ");";
  }
  if (A.Merged != B.Merged) d += " merged picture;";
  return d;
}

// A kW x kH photo-like background with a full-size image layer above it: red and opaque on its
// left half, transparent (white) on its right half. Every change of the user is undone, twenty
// steps deep.
struct TwoLayers {
  std::unique_ptr<TVevozAdView> v;
  TwoLayers() {
    IEResetInputState();
    IEProcessQueuedCalls();
    v = viewtest::ShownView(kW, kH, false);
    auto photo = pixtest::RgbBitmap(kW, kH, [](int32_t x, int32_t y) {
      return TRGB{uint8_t(x * 3), uint8_t(y * 4), uint8_t((x * y) & 0xFF)};
    });
    v->IEBitmap()->Assign(photo.get());
    v->Proc()->SetAutoUndo(true);
    v->Proc()->SetUndoLimit(20);
    v->LayersAdd(ielkImage, 0, 0, kW, kH);
    TIEBitmap* top = v->GetLayer(1)->GetBitmap();
    top->Fill(double(clWhite));
    top->FillRect(0, 0, kW / 2 - 1, kH - 1, double(TColor(0x0000FF)));
    top->AlphaChannel()->Fill(0.0);
    top->AlphaChannel()->FillRect(0, 0, kW / 2 - 1, kH - 1, 255.0);
    v->SetLayersCurrent(0);
    v->Update();
    v->Proc()->ClearAllUndo();
    // Shown, as a user sees it before the first click (the layers' places on the screen).
    v->PaintInvalid();
  }
  int32_t X(int32_t bx) const { return v->XBmp2Scr(bx); }
  int32_t Y(int32_t by) const { return v->YBmp2Scr(by); }
  // What a user does in the layers list: the layer becomes the current one.
  void Pick(int32_t Layer) { v->LayersSelectEx(Layer, false); }
  void Mode(TIEMouseInteract General, TIEMouseInteractLayers Layers = {}) {
    v->SetMouseInteractLayers(Layers);
    v->SetMouseInteractGeneral(General);
  }
  void Stroke(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    v->DoMouseDown(mbLeft, {ssLeft}, X(x0), Y(y0));
    for (int32_t k = 1; k <= 4; ++k)
      v->DoMouseMove({ssLeft}, X(x0 + (x1 - x0) * k / 4), Y(y0 + (y1 - y0) * k / 4));
    v->DoMouseUp(mbLeft, {}, X(x1), Y(y1));
    v->PaintInvalid();
  }
  void Click(int32_t bx, int32_t by) { Stroke(bx, by, bx, by); }
  // A black square brush of 6 on the background, or an eraser of the same size.
  void Brush(TIEBrushFill Fill = iebfSolid) {
    Mode({miBrushTool});
    TIEBrushToolInteraction* b = v->BrushTool();
    b->SetBrushSize(6);
    b->SetAntiAlias(false);
    b->SetBrushShape(iecsRectangle);
    b->SetBrushColor(clBlack);
    b->SetBrushFill(Fill);
  }
};

struct TToolCase {
  const char* Name;
  // Changes the layer above the background (or adds one), starting with the background current.
  std::function<void(TwoLayers&)> Act;
  // The layer the tool changed, current afterwards.
  int32_t Changed;
};

const TToolCase kTools[] = {
    {"brush",
     [](TwoLayers& t) {
       t.Pick(1);
       t.Brush();
       t.Stroke(10, 40, 70, 40);
     },
     1},
    {"eraser",
     [](TwoLayers& t) {
       t.Pick(1);
       t.Brush(iebfEraser);
       t.Stroke(5, 30, 35, 30);
     },
     1},
    {"smart eraser",
     [](TwoLayers& t) {
       t.Pick(1);
       t.Brush(iebfSmartEraser);
       t.Stroke(5, 30, 35, 30);
     },
     1},
    {"clone",
     [](TwoLayers& t) {
       t.Pick(1);
       t.Mode({miCloneTool});
       t.v->CloneTool()->SetBrushSize(10);
       t.Click(20, 10);
       t.Stroke(60, 40, 70, 45);
     },
     1},
    {"retouch",
     [](TwoLayers& t) {
       t.Pick(1);
       t.Mode({miRetouchTool});
       t.v->RetouchTool()->SetBrushSize(12);
       t.v->RetouchTool()->SetRetouchMode(iermBlur);
       t.Stroke(30, 20, 50, 30);
     },
     1},
    // The fill takes the layer under the click, transparent pixels included.
    {"color fill",
     [](TwoLayers& t) {
       t.Mode({miAreaFill});
       t.v->FillTool()->SetColorFillValue(clBlack);
       t.Click(60, 20);
     },
     1},
    {"alpha fill",
     [](TwoLayers& t) {
       t.Mode({miAlphaFill});
       t.v->FillTool()->SetAlphaFillValue(128);
       t.Click(10, 20);
     },
     1},
    {"text stamp",
     [](TwoLayers& t) {
       t.Mode({miText});
       t.v->FillTool()->TextString = "Hi";
       t.v->FillTool()->TextFont->SetSize(20);
       t.Click(45, 10);
     },
     1},
    {"shape",
     [](TwoLayers& t) {
       t.Mode({}, {mlCreateShapeLayers});
       t.Stroke(20, 15, 60, 45);
     },
     2},
    {"text",
     [](TwoLayers& t) {
       t.Mode({}, {mlCreateTextLayers});
       t.Stroke(10, 10, 70, 40);
     },
     2},
};

// Background stroke, the tool on the other layer, background stroke again; then the whole
// sequence undone, redone, undone and redone, each step compared with the state it must bring
// back. The background lives in memory, then in a temporary file (every bitmap made meanwhile
// too: the layers and the undo states).
TEST(LayerPaintUndo, EveryToolIsUndoneAndRedoneOnItsOwnLayer) {
  pixtest::TMinFileSizeScope minFileSize;
  for (const bool spilled : {false, true}) {
    for (const TToolCase& c : kTools) {
      SCOPED_TRACE(std::string(c.Name) + (spilled ? ", spilled" : ", in memory"));
      minFileSize.Set(spilled ? 0 : -1);
      TwoLayers t;
      ASSERT_EQ(t.v->GetLayer(0)->GetBitmap()->Location(), spilled ? ieFile : ieMemory);
      std::vector<TState> states{StateOf(*t.v)};
      t.Brush();
      t.Stroke(5, 5, 40, 8);
      states.push_back(StateOf(*t.v));
      c.Act(t);
      ASSERT_EQ(t.v->LayersCurrent(), c.Changed);
      states.push_back(StateOf(*t.v));
      t.Pick(0);
      t.Brush();
      t.Stroke(8, 50, 45, 55);
      states.push_back(StateOf(*t.v));
      for (size_t k = 1; k < states.size(); ++k)
        ASSERT_FALSE(Differences(states[k], states[k - 1]).empty()) << "step " << k << " changed nothing";
      ASSERT_EQ(t.v->Proc()->UndoCount(), 3);
      for (int round = 0; round < 2; ++round) {
        for (size_t k = states.size() - 1; k > 0; --k) {
          t.v->Proc()->Undo(true);
          EXPECT_EQ(Differences(StateOf(*t.v), states[k - 1]), "") << "round " << round << ", undo to " << k - 1;
        }
        EXPECT_FALSE(t.v->Proc()->CanUndo());
        for (size_t k = 1; k < states.size(); ++k) {
          t.v->Proc()->Redo(true);
          EXPECT_EQ(Differences(StateOf(*t.v), states[k]), "") << "round " << round << ", redo to " << k;
        }
        EXPECT_FALSE(t.v->Proc()->CanRedo());
      }
      // The whole sequence in one jump each way.
      const int32_t last = int32_t(states.size()) - 2;
      t.v->Proc()->UndoAt(last, true);
      EXPECT_EQ(Differences(StateOf(*t.v), states.front()), "") << "undone at once";
      EXPECT_EQ(t.v->Proc()->RedoCount(), last + 1);
      t.v->Proc()->RedoAt(last, true);
      EXPECT_EQ(Differences(StateOf(*t.v), states.back()), "") << "redone at once";
      EXPECT_EQ(t.v->Proc()->UndoCount(), last + 1);
    }
  }
}

// The fill and the text stamp act on the layer under the click and make it the current one, as a
// pick of the user's would: the other layers are deselected, the lists of the layers hear of it
// before the image changes, and the undo entry names that layer.
TEST(LayerPaintUndo, TheFillShowsAndNamesTheLayerItChose) {
  for (const TIEMouseInteractItems mode : {miAreaFill, miAlphaFill, miText}) {
    SCOPED_TRACE(int(mode));
    TwoLayers t;
    t.Pick(0);
    ASSERT_TRUE(t.v->GetLayer(0)->Selected());
    std::vector<std::string> heard;
    void* listener = t.v->RegisterBitmapChangeEvent([&](TObject*, TIEChangeType Change) {
      if (Change == iectLayerSelection) heard.push_back("selection of " + std::to_string(t.v->LayersCurrent()));
      if (Change == iectImageChange) heard.push_back("image");
    });
    t.Mode({mode});
    t.Click(60, 20);
    t.v->RemoveBitmapChangeEvent(listener);
    EXPECT_EQ(t.v->LayersCurrent(), 1);
    EXPECT_FALSE(t.v->GetLayer(0)->Selected());
    EXPECT_TRUE(t.v->GetLayer(1)->Selected());
    const auto shown = std::find(heard.begin(), heard.end(), "selection of 1");
    EXPECT_NE(shown, heard.end());
    EXPECT_LT(shown - heard.begin(), std::find(heard.begin(), heard.end(), "image") - heard.begin());
    ASSERT_EQ(t.v->Proc()->UndoCount(), 1);
    TIEUndoSource source;
    int32_t operation = 0, index = -1;
    std::string caption;
    t.v->Proc()->GetUndoInfo(0, source, operation, caption, index);
    EXPECT_EQ(source, ieuImage);
    EXPECT_EQ(index, 1);
  }
}

} // namespace
