// What surrounds the effects dialog: the form its OnPreview event receives, the canvas of the
// view it works on (held for the dialog, the ants wait meanwhile), and effect-chain edits that
// refresh the view showing the bitmap at once.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QWidget>

#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/effects_chain.h"
#include "components/previews_dialog.h"
#include "platform/gui/canvas.h"
#include "platform/gui/tbitmap.h"
#include "effects_dialog_fixture.h"
#include "processing/image_effect.h"
#include "view/view_layer_services.h"

namespace {

using EffectsDialogHooks = effects_test::EffectsDialog;

// A shown view (off screen) holding a white W x H picture with a black square at (20, 20).
std::unique_ptr<TVevozAdView> SquareView(int32_t W, int32_t H) {
  auto v = std::make_unique<TVevozAdView>();
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v->SetBorderStyle(bsNone);
  v->HandleNeeded();
  v->SetSize(W, H);
  v->GetIEBitmap()->Allocate(W, H, ie24RGB);
  v->GetIEBitmap()->Fill(double(clWhite));
  for (int32_t y = 20; y < 40; ++y)
    for (int32_t x = 20; x < 40; ++x) v->GetIEBitmap()->SetPixels_ie24RGB(x, y, TRGB{0, 0, 0});
  v->Update();
  return v;
}

std::vector<TColor> SurfaceRow(TVevozAdView& v, int32_t y) {
  std::vector<TColor> row;
  for (int32_t x = 0; x < v.ClientWidth(); ++x) row.push_back(v.Surface()->Canvas()->Pixels(x, y));
  return row;
}

}  // namespace

TEST_F(EffectsDialogHooks, OnPreviewReceivesTheForm) {
  fProc->IPDialogParams()->Operation = peHSL;
  TIEPreviewsForm* seen = nullptr;
  TObject* sender = nullptr;
  fProc->OnPreview = [&](TObject* Sender, TObject* Form) {
    sender = Sender;
    seen = dynamic_cast<TIEPreviewsForm*>(Form);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->PreviewPages(), (TPreviewEffects{peHSL, peRGB}));
    EXPECT_EQ(seen->OpeningPage(), peHSL);
  };
  Run(TPreviewEffects{peHSL, peRGB}, [&](TfPreviews& f) {
    EXPECT_EQ(seen, static_cast<TIEPreviewsForm*>(&f));
    EXPECT_EQ(static_cast<QWidget*>(seen->NativeWindow()), static_cast<QWidget*>(&f));
    f.CancelButton->click();
  });
  EXPECT_EQ(sender, fProc.get());
}

TEST_F(EffectsDialogHooks, TheViewsCanvasIsHeldWhileTheDialogIsOpen) {
  auto view = SquareView(100, 80);
  int32_t during = -1;
  apptest::TDialogScript script;
  script.Then([&](QDialog* d) {
    during = view->CanvasLockCount();
    d->reject();
  });
  EXPECT_FALSE(view->Proc()->DoPreviews(TPreviewEffects{peContrast}));
  EXPECT_EQ(during, 1);
  EXPECT_EQ(view->CanvasLockCount(), 0);
}

TEST_F(EffectsDialogHooks, AntsWaitWhileTheCanvasIsHeld) {
  auto view = SquareView(100, 80);
  view->SelectColors(TRGB{0, 0, 0}, TRGB{10, 10, 10}, iespReplace);  // the square's outline marches
  view->Repaint();
  const std::vector<TColor> shown = SurfaceRow(*view, 20);
  view->LockCanvas();
  for (int i = 0; i < 4; ++i) view->AnimPolyTimerTick(nullptr);
  EXPECT_TRUE(SurfaceRow(*view, 20) == shown);
  view->UnlockCanvas();
  view->AnimPolyTimerTick(nullptr);
  EXPECT_FALSE(SurfaceRow(*view, 20) == shown);
  // Paints on demand draw whatever the lock.
  view->LockCanvas();
  view->Repaint();
  EXPECT_FALSE(SurfaceRow(*view, 20) == shown);
  view->UnlockCanvas();
}

TEST_F(EffectsDialogHooks, ChainEditsRefreshTheViewAtOnce) {
  auto view = SquareView(60, 50);
  // A bitmap the view shows for its owner knows the view as its owner.
  TIEBitmap shown;
  shown.Assign(view->GetIEBitmap());
  view->SetExternalBitmap(&shown);
  TIEBitmap* b = view->GetIEBitmap();
  ASSERT_EQ(b, &shown);
  ASSERT_EQ(b->IE_Owner(), static_cast<TObject*>(view.get()));
  const std::vector<uint8_t> original = pixtest::PixelBytes(*b);
  int32_t changes = 0;
  view->OnImageChange = [&](TObject*) { ++changes; };
  TIEImageEffectsList* chain = b->EffectsChain();
  chain->SetEnabled(true);
  TIEImageEffect negative;
  negative.Operation = peOtherEffects;
  negative.OtherEffect_Method = 24;
  chain->Add(&negative);
  view->Update();  // an added item is applied by the view's update
  const std::vector<uint8_t> negated = pixtest::PixelBytes(*b);
  EXPECT_FALSE(negated == original);
  // Deleting it needs no update of the view: the bitmap and the window follow at once.
  changes = 0;
  chain->Delete(0);
  EXPECT_TRUE(pixtest::PixelBytes(*b) == original);
  EXPECT_GE(changes, 1);
  chain->Add(&negative);
  changes = 0;
  chain->Update(true);
  EXPECT_TRUE(pixtest::PixelBytes(*b) == negated);
  EXPECT_GE(changes, 1);
  chain->Clear();
  EXPECT_TRUE(pixtest::PixelBytes(*b) == original);
  chain->SetEnabled(false);
  view->SetExternalBitmap(nullptr);
}
