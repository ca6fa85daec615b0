// The layers panel against a real image view: thumbnails top layer first with the layer index as
// tag, texts, the mask button, the selection in step both ways, reordering by dragging and
// removing by dragging out, and keys handed to the view.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/layer_mview.h"
#include "layers/layer.h"
#include "mview_select_test_support.h"
#include "platform/gui/canvas.h"
#include "platform/gui/input_state.h"
#include "platform/gui/timer.h"
#include "support/gui_app.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::CellMiddle;

class LayerMView : public ::testing::Test {
protected:
  void SetUp() override {
    pixtest::UseCodecs();
    fView.GetIEBitmap()->Allocate(200, 100, clWhite, 255);
    fView.GetLayer(0)->SetName("A");
    fView.LayersAdd(ielkImage, 10, 5, 50, 40);
    fView.GetLayer(1)->SetName("B");
    fView.LayersAdd(ielkImage, 20, 10, 60, 30);
    fView.GetLayer(2)->SetName("C");
    fView.Update();
    fPanel.SetHasParent(true);
    fPanel.SetBounds(0, 0, 240, 700);
    fPanel.HandleNeeded();
    fPanel.SetAttachedVevozAdView(&fView);
  }
  // The layers as the panel lists them, by name.
  std::vector<std::string> Shown() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < fPanel.ImageCount(); ++i)
      names.push_back(fView.GetLayer(fPanel.IndexToLayer(i))->Name());
    return names;
  }
  std::vector<std::string> Stack() {
    std::vector<std::string> names;
    for (int32_t i = 0; i < fView.LayersCount(); ++i) names.push_back(fView.GetLayer(i)->Name());
    return names;
  }
  // The deferred re-read after a change of the view runs.
  void Settle() { IEAdvanceTimerClock(500); }
  // A press on thumbnail From, held Hold ms, moved to the client point To and released there.
  void Drag(int32_t From, TPoint To, int64_t Hold) {
    const TPoint p = CellMiddle(fPanel, From);
    fPanel.DoMouseDown(mbLeft, {}, p.X, p.Y);
    IEAdvanceTimerClock(Hold);
    fPanel.DoMouseMove({ssLeft}, p.X, p.Y + 12);
    fPanel.DoMouseMove({ssLeft}, To.X, To.Y);
    fPanel.DoMouseUp(mbLeft, {}, To.X, To.Y);
  }
  TPoint ButtonCentre(int32_t Thumb, int32_t Button) {
    const TPoint cell = fPanel.ThumbSizeInfo(itsCell);
    const int32_t x = fPanel.GetImageX(Thumb), y = fPanel.GetImageY(Thumb);
    TRect r;
    fPanel.GetButtonRect(Button, Rect(x, y, x + cell.X, y + cell.Y), r, true);
    return {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  std::string Hint(TIEHintSource Source, int32_t Thumb, int32_t Button = -1) {
    std::string h;
    fPanel.GetThumbnailHint(Source, h, Button, Thumb);
    return h;
  }
  TVevozAdView fView;
  TVevozAdLayerMView fPanel;
};

TEST_F(LayerMView, ShowsTheTopLayerFirstWithTheLayerIndexAsTag) {
  ASSERT_EQ(fPanel.ImageCount(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(fPanel.GetImageTag(i), 2 - i);
    EXPECT_EQ(fPanel.IndexToLayer(i), 2 - i);
    EXPECT_EQ(fPanel.LayerToIndex(2 - i), i);
  }
  EXPECT_EQ(fPanel.IndexToLayer(3), -1);
  fPanel.SetLayerOrder(ieloBackgroundFirst);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B", "C"}));
  // A new layer of the view shows after the deferred re-read.
  fView.LayersAdd(ielkImage, 0, 0, 30, 30);
  fView.GetLayer(3)->SetName("D");
  fView.ImageChange(3);
  Settle();
  EXPECT_EQ(Shown(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(LayerMView, TextsAndHintsOfALayer) {
  fPanel.SetDefaultTopText(iedtLayerName);
  fPanel.SetDefaultInfoText(iedtLayerSizeAndPos);
  fPanel.SetDefaultBottomText(iedtLayerPosition);
  EXPECT_EQ(fPanel.IE_GetDisplayText(1, iemtpTop, false, false), "B");
  EXPECT_EQ(fPanel.IE_GetDisplayText(1, iemtpInfo, false, false), "10,5  50 x 40");
  EXPECT_EQ(fPanel.IE_GetDisplayText(1, iemtpBottom, false, false), "10,5");
  // The background at 0,0 shows no position.
  EXPECT_EQ(fPanel.IE_GetDisplayText(2, iemtpInfo, false, false), "200 x 100");
  EXPECT_EQ(Hint(iehsThumbnail, 1).substr(0, 2), "B\n");
  EXPECT_NE(Hint(iehsThumbnail, 1).find("Position: 10,5\nSize: 50 x 40"), std::string::npos);
  // Writing the name renames the layer.
  EXPECT_TRUE(fPanel.IE_SetDisplayText(1, iemtpTop, "Bee"));
  EXPECT_EQ(fView.GetLayer(1)->Name(), "Bee");
}

TEST(LayerMViewBlank, ALayerZeroOfOneByOneShowsBlank) {
  pixtest::UseCodecs();
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(1, 1, clWhite, 255);
  view.Update();
  TVevozAdLayerMView panel;
  panel.SetHasParent(true);
  panel.SetBounds(0, 0, 240, 400);
  panel.HandleNeeded();
  panel.SetDefaultInfoText(iedtLayerSize);
  panel.SetAttachedVevozAdView(&view);
  ASSERT_EQ(panel.ImageCount(), 1);
  EXPECT_EQ(panel.IE_GetDisplayText(0, iemtpInfo, false, false), "Blank");
  // A larger layer above makes the layers' box the size shown.
  view.LayersAdd(ielkImage, 0, 0, 30, 20);
  panel.ReadLayers();
  EXPECT_EQ(panel.IE_GetDisplayText(panel.LayerToIndex(0), iemtpInfo, false, false), "30 x 20");
}

TEST_F(LayerMView, SelectionFollowsTheViewAndTheViewFollowsTheSelection) {
  pixtest::Click(fPanel, 1);
  EXPECT_EQ(fView.LayersCurrent(), 1);
  EXPECT_TRUE(fView.GetLayer(1)->Selected());
  EXPECT_FALSE(fView.GetLayer(2)->Selected());
  fView.LayersSelectEx(2, false);
  EXPECT_EQ(fPanel.SelectedImage(), 0);
  EXPECT_TRUE(fPanel.IsSelected(0));
  EXPECT_FALSE(fPanel.IsSelected(1));
}

TEST_F(LayerMView, MaskButtonTurnsAMaskIntoALayerAndBack) {
  fPanel.SetLayerOptions({lvSelection, lvVisibilityButton, lvLockButton, lvMaskButton, lvDragOrdering});
  EXPECT_EQ(fPanel.ButtonCount(), 3);
  EXPECT_EQ(fPanel.MaskButtonIndex(), 2);
  const int32_t mask = fPanel.MaskButtonIndex();
  // C (top) over B: C's mask button makes it a hidden mask, which has no thumbnail of its own.
  EXPECT_EQ(Hint(iehsButton, 0, mask), "Use as Mask");
  TPoint b = ButtonCentre(0, mask);
  pixtest::ClickAt(fPanel, b);
  EXPECT_TRUE(fView.GetLayer(2)->IsMask());
  EXPECT_FALSE(fView.GetLayer(2)->Visible());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(Hint(iehsButton, 0, mask), "Remove Mask");
  // B's button now turns the mask back into a visible layer.
  b = ButtonCentre(0, mask);
  pixtest::ClickAt(fPanel, b);
  EXPECT_FALSE(fView.GetLayer(2)->IsMask());
  EXPECT_TRUE(fView.GetLayer(2)->Visible());
  EXPECT_EQ(Shown(), (std::vector<std::string>{"C", "B", "A"}));
  // The visibility button toggles the layer.
  pixtest::ClickAt(fPanel, ButtonCentre(1, fPanel.VisibleButtonIndex()));
  EXPECT_FALSE(fView.GetLayer(1)->Visible());
}

TEST_F(LayerMView, DraggingReordersOnlyWhenHeldAndMovedElsewhere) {
  const TPoint onThird = CellMiddle(fPanel, 2);
  // A quick drag selects but does not reorder.
  Drag(0, onThird, 100);
  EXPECT_EQ(Stack(), (std::vector<std::string>{"A", "B", "C"}));
  // Dropping a layer on itself or just below itself changes nothing.
  for (int32_t at : {0, 1}) {
    Drag(0, CellMiddle(fPanel, at), 400);
    EXPECT_EQ(Stack(), (std::vector<std::string>{"A", "B", "C"})) << at;
    EXPECT_EQ(fPanel.DragStartPos(), -1);
  }
  // C dropped above A's thumbnail goes between A and B.
  Drag(0, onThird, 400);
  EXPECT_EQ(Stack(), (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"B", "C", "A"}));
}

TEST_F(LayerMView, DraggingOutRemovesUnlessTheViewPreventsIt) {
  fPanel.SetLayerOptions({lvSelection, lvVisibilityButton, lvDragOrdering, lvDragDelete});
  TIELayerOptions o = fView.LayerOptions();
  o.Include(loPreventLayerDelete);
  fView.SetLayerOptions(o);
  Drag(0, TPoint{-40, -40}, 400);
  Settle();
  EXPECT_EQ(fView.LayersCount(), 3);
  o.Exclude(loPreventLayerDelete);
  fView.SetLayerOptions(o);
  Drag(0, TPoint{-40, -40}, 400);
  Settle();
  EXPECT_EQ(Stack(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(Shown(), (std::vector<std::string>{"B", "A"}));
  // Without the delete option a drag out only ends the drag.
  fPanel.SetLayerOptions({lvSelection, lvVisibilityButton, lvDragOrdering});
  Drag(0, TPoint{-40, -40}, 400);
  Settle();
  EXPECT_EQ(fView.LayersCount(), 2);
  EXPECT_FALSE(fPanel.Dragging());
}

TEST_F(LayerMView, KeysGoToTheViewWithDeletingAllowedByTheDragOption) {
  TIELayerOptions o = fView.LayerOptions();
  o.Include(loKeyboardShortcuts);
  fView.SetLayerOptions(o);
  pixtest::Click(fPanel, 0);
  uint16_t key = VK_DELETE;
  fPanel.DoKeyDown(key, {});
  EXPECT_EQ(fView.LayersCount(), 3);
  fPanel.SetLayerOptions({lvSelection, lvVisibilityButton, lvDragOrdering, lvDragDelete});
  key = VK_DELETE;
  fPanel.DoKeyDown(key, {});
  EXPECT_EQ(Stack(), (std::vector<std::string>{"A", "B"}));
}

}  // namespace

namespace {

class LayerMViewPaint : public pixtest::TGuiSuite<"layer_mview_test", LayerMView> {};

// The pixels near Colour in the first entry's cell of the painted panel.
int32_t FirstCellPixelsNear(TVevozAdLayerMView& P, TColor Colour) {
  TBitmap out;
  out.SetSize(P.ClientWidth(), P.ClientHeight());
  out.SetPixelFormat(pf24bit);
  P.PaintToEx(&out, P.ClientRect());
  const TPoint cell = P.ThumbSizeInfo(itsCell);
  int32_t n = 0;
  for (int32_t y = P.GetImageY(0); y < P.GetImageY(0) + cell.Y; ++y)
    for (int32_t x = P.GetImageX(0); x < P.GetImageX(0) + cell.X; ++x)
      if (pixtest::NearColour(out.Canvas()->Pixels(x, y), Colour, 40)) ++n;
  return n;
}

TEST_F(LayerMViewPaint, ThumbnailsShowTheLayersPictures) {
  static_cast<TIEBitmap*>(fView.GetLayer(2)->GetBitmap())->Fill(double(clRed));
  // Reduced copies and whole layers alike.
  for (int32_t caching : {0, -1}) {
    fView.SetLayersCaching(caching);
    fPanel.ReadLayers();
    EXPECT_GT(FirstCellPixelsNear(fPanel, clRed), 100) << caching;
    // The picture keeps the layer's proportions (60 x 30).
    EXPECT_NEAR(fPanel.GetImageWidth(0), 2 * fPanel.GetImageHeight(0), 2) << caching;
  }
}

// Kept thumbnails: a move keeps the picture; pixels changed and reported (processing, painting,
// or the layer marking its own change) show at the next read.
TEST_F(LayerMViewPaint, ThumbnailsFollowPixelChangesAndSurviveMoves) {
  fView.SetLayersCaching(0);
  fPanel.SetDefaultInfoText(iedtLayerPosition);
  TIELayer* layer = fView.GetLayer(2);
  TIEBitmap* b = layer->GetBitmap();
  auto shown = [&](TColor Colour) { return FirstCellPixelsNear(fPanel, Colour); };
  b->Fill(double(clRed));
  fView.ImageChange(1);
  fPanel.ReadLayers();
  ASSERT_GT(shown(clRed), 100);
  layer->SetPosX(layer->PosX() + 1);
  fView.ImageChange(3);
  fPanel.ReadLayers();
  EXPECT_GT(shown(clRed), 100);
  // The texts are read again.
  EXPECT_EQ(fPanel.GetImageInfoText(0).substr(0, 5), "21,10");
  struct TCase {
    int32_t Source;
    bool LayerMark;
    TColor Colour;
  } cases[] = {{1, false, clBlue}, {2, false, clLime}, {3, true, clYellow}, {0, false, clRed}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    b->Fill(double(c.Colour));
    if (c.LayerMark) layer->LayerChange(true, true);
    fView.ImageChange(c.Source);
    fPanel.ReadLayers();
    EXPECT_GT(shown(c.Colour), 100);
  }
  // A reported change that leaves the pixels as they were keeps showing them.
  fView.ImageChange(1);
  fPanel.ReadLayers();
  EXPECT_GT(shown(clRed), 100);
}

// A panel that keeps its entries between reads shows after every kind of change exactly what a
// panel reading the layers afresh shows: pixels, visibility, lock, mask, name, size, order and
// layers added or removed.
// The panel painted onto a 24-bit bitmap of its client size, as bytes by rows.
std::vector<uint8_t> PaintedFrame(TVevozAdLayerMView& P) {
  TBitmap out;
  out.SetSize(P.ClientWidth(), P.ClientHeight());
  out.SetPixelFormat(pf24bit);
  P.PaintToEx(&out, P.ClientRect());
  std::vector<uint8_t> px;
  for (int32_t y = 0; y < out.Height(); ++y) {
    const auto* r = static_cast<const uint8_t*>(static_cast<const TBitmap&>(out).ScanLine(y));
    px.insert(px.end(), r, r + 3 * out.Width());
  }
  return px;
}

TEST_F(LayerMViewPaint, KeptEntriesShowWhatAFreshReadShows) {
  fView.SetLayersCaching(0);
  const TIELayerMViewOptions options{lvSelection, lvVisibilityButton, lvLockButton, lvMaskButton};
  fPanel.SetLayerOptions(options);
  const TColor colours[] = {clWhite, clRed, clBlue};
  for (int32_t i = 0; i < 3; ++i) fView.GetLayer(i)->GetBitmap()->Fill(double(colours[i]));
  fView.ImageChange(1);
  fPanel.ReadLayers();
  const auto frame = [](TVevozAdLayerMView& P) { return PaintedFrame(P); };
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"pixels", [&] { fView.GetLayer(1)->GetBitmap()->Fill(double(clLime)); }},
      {"pixels of every other row", [&] {
         TIEBitmap* b = fView.GetLayer(2)->GetBitmap();
         // Written straight into the rows, as processing does.
         for (int32_t y = 0; y < b->Height(); y += 2) {
           auto* r = static_cast<uint8_t*>(b->GetScanLine(y));
           for (int32_t x = 0; x < 3 * b->Width(); x += 3) r[x + 2] = 0;
         }
       }},
      {"visibility", [&] { fView.GetLayer(2)->SetVisible(false); }},
      {"lock", [&] { fView.GetLayer(1)->SetLocked(true); }},
      {"mask", [&] { fView.GetLayer(2)->SetIsMask(true); }},
      {"no mask", [&] { fView.GetLayer(2)->SetIsMask(false); }},
      {"name", [&] { fView.GetLayer(1)->SetName("Renamed"); }},
      {"size", [&] { fView.GetLayer(1)->SetWidth(20); }},
      {"bitmap size", [&] {
         TIEBitmap* b = fView.GetLayer(2)->GetBitmap();
         b->Allocate(20, 60, ie24RGB);
         b->Fill(double(clFuchsia));
       }},
      {"order", [&] { fView.LayersMove(2, 1); }},
      {"order back", [&] { fView.LayersMove(1, 2); }},
      {"added", [&] {
         const int32_t L = fView.LayersAdd(ielkImage, 0, 0, 40, 40);
         fView.GetLayer(L)->GetBitmap()->Fill(double(clAqua));
         fView.LayersMove(L, 1);
       }},
      {"removed", [&] { fView.LayersRemove(2); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    change();
    fView.Update();
    fView.ImageChange(1);
    fPanel.ReadLayers();
    TVevozAdLayerMView fresh;
    fresh.SetHasParent(true);
    fresh.SetBounds(0, 0, fPanel.Width(), fPanel.Height());
    fresh.HandleNeeded();
    fresh.SetLayerOptions(options);
    fresh.SetAttachedVevozAdView(&fView);
    ASSERT_EQ(fPanel.ImageCount(), fresh.ImageCount());
    EXPECT_TRUE(frame(fPanel) == frame(fresh));
    fresh.SetAttachedVevozAdView(nullptr);
  }
}

// The panel draws its own glyphs straight from where it keeps them: the pixels are those of the
// copies its button handler hands out, in every state and after the glyph set changes; a handler
// the application sets instead is asked as before.
TEST_F(LayerMViewPaint, ButtonsDrawTheGlyphsTheirHandlerGives) {
  fPanel.SetBounds(0, 0, 400, 300);
  fPanel.SetLayerOptions({lvSelection, lvVisibilityButton, lvLockButton, lvMaskButton});
  fView.GetLayer(1)->SetVisible(false);
  fView.GetLayer(2)->SetLocked(true);
  fView.Update();
  fPanel.ReadLayers();
  const auto frame = [&] { return PaintedFrame(fPanel); };
  const TIEGetButtonEvent own = fPanel.OnGetButton;
  const TIEGetButtonEvent copying = [own](TObject* S, int32_t T, int32_t B, TIEBitmap* Bmp) { own(S, T, B, Bmp); };
  for (const bool small : {true, false}) {
    SCOPED_TRACE(small ? "small" : "medium");
    fPanel.SetButtonParams(iecpAutomatic, false, 6, 6, 4, small, 0);
    fPanel.OnGetButton = own;
    const auto kept = frame();
    fPanel.OnGetButton = copying;
    EXPECT_TRUE(frame() == kept);
    fPanel.OnGetButton = own;
    EXPECT_TRUE(frame() == kept);
  }
  const auto kept = frame();
  fPanel.OnGetButton = [](TObject*, int32_t, int32_t, TIEBitmap* Bmp) {
    Bmp->Fill(double(clRed));
    Bmp->SetModified(true);
  };
  EXPECT_FALSE(frame() == kept);
  fPanel.OnGetButton = own;
}

}  // namespace
