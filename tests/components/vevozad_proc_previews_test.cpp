// The effects dialog runner and stored-effect application: what the component hands the dialog,
// how an accepted result goes back into the image (rectangle, mask, size change), Cancel, the
// second form, the form's placement in 96-dpi units, and ApplyPreviews on bitmaps, views and lists.
// The dialog is replaced by a scripted runner that applies the description it is given.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/effect_engine.h"
#include "components/effects_chain.h"
#include "components/previews_dialog.h"
#include "components/vevozad_proc.h"
#include "library/services_testing.h"
#include "platform/rtl/errors.h"
#include "proc_color_fixture.h"
#include "processing/image_effect.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/missing_service.h"
#include "layers/layer.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::PixelBytes;

// Red + 55, green + 20: a per-pixel effect whose result on a box equals the whole image's there.
void Brighten(TIEImageEffect& e) {
  e.Operation = peRGB;
  e.RGB_R = 55;
  e.RGB_G = 20;
}

std::unique_ptr<TIEBitmap> Applied(TIEBitmap& Source, TIEImageEffect& e) {
  auto copy = std::make_unique<TIEBitmap>();
  // The effect runs on a copy, so Source can still serve as the untouched input of the command
  // under test.
  copy->Assign(&Source);
  TProgressRec pr;
  ApplyEffectToBitmap(copy.get(), &e, pr);
  return copy;
}

// Runs the component with a scripted effects dialog in place of a window. Each call records what
// the component handed over, and fOK and fScript decide the answer, so a test sets them before
// calling DoPreviews.
class ProcPreviews : public pixtest::TGuiSuite<"vevozad_proc_previews_test", TProcColorFixture> {
protected:
  // The scripted dialog: records the call, applies Params to the source copy, answers fOK.
  void SetUp() override {
    // The runner captures this, so it has to be removed before the fixture is destroyed; TearDown
    // does that.
    fServices.emplace([this](TIEServices& S) { S.Components.PreviewsDialog = [this](TIEPreviewsDialogCall& c) {
      ++fCalls;
      fEffects = c.Effects;
      fSourceSize = {c.Source->Width(), c.Source->Height()};
      // Must be read before the placement is stored further down, which overwrites DialogLeft.
      fSeenLeft = c.Params->DialogLeft;
      if (fScript) fScript(*c.Params);
      TProgressRec pr;
      // An accepted dialog hands its result back in c.Source itself; after Cancel that bitmap is
      // left as it came.
      if (fOK) ApplyEffectToBitmap(c.Source, c.Params, pr);
      c.ActiveEffect = c.Params->Operation;
      c.UndoCaption = "Dialog";
      c.DefaultLockPreview = true;
      // Runs on Cancel too. Divided by the scale 1.25, the place 125, 250 and size 500 x 375 are
      // kept as 100, 200 and 400 x 300.
      IEStorePreviewsFormPlacement(1.25, 125, 250, 500, 375, false, c.Params);
      return fOK;
    }; });
  }
  void TearDown() override { fServices.reset(); }

  // Optional, so that a test can drop the scripted dialog before its end and install another
  // service.
  std::optional<TIEScopedServices> fServices;
  bool fOK = true;
  std::function<void(TIEImageEffect&)> fScript = Brighten;
  int32_t fCalls = 0;
  TPreviewEffects fEffects;
  TPoint fSourceSize{};
  // DialogLeft as the dialog found it on opening.
  int32_t fSeenLeft = 0;
};

// A program that uses the library alone has no effects dialog: both forms say so, in the checked
// trees too, and change nothing.
TEST_F(ProcPreviews, WithoutTheProgramTheDialogSaysTheProgramProvidesNone) {
  // The scripted runner has to go first, so that the null service below is the one in force.
  fServices.reset();
  TIEScopedServices none([](TIEServices& S) { S.Components.PreviewsDialog = nullptr; });
  auto b = Noise(8, 8);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  p->SetAutoUndo(true);
  TIEImageEffect dest;
  pixtest::ExpectProgramDialogMissing([&] { p->DoPreviews(); }, "The effects dialog", "PreviewsDialog");
  pixtest::ExpectProgramDialogMissing([&] { p->DoPreviews(TPreviewEffects{peRGB}, dest); }, "The effects dialog",
                                      "PreviewsDialog");
  EXPECT_EQ(PixelBytes(*b), before);
  EXPECT_EQ(p->UndoCount(), 0);
  // The refused call must not leave the component marked as busy with a task.
  EXPECT_EQ(p->ProgressTask(), ietUnknown);
}

TEST_F(ProcPreviews, TinyImagesAndTheEmptySet) {
  // Only 1 x 1 is too small for the dialog; a single row or column of five pixels is still shown.
  struct Case {
    int32_t w, h;
    bool shown;
  } cases[] = {{1, 1, false}, {1, 5, true}, {5, 1, true}};
  for (const Case& c : cases) {
    fCalls = 0;
    auto b = Noise(c.w, c.h);
    auto p = Proc(*b);
    EXPECT_EQ(p->DoPreviews(), c.shown) << c.w << "x" << c.h;
    EXPECT_EQ(fCalls, c.shown ? 1 : 0) << c.w << "x" << c.h;
  }
  // Called without a set, the component asks for peAll.
  EXPECT_TRUE(fEffects == TPreviewEffects{peAll});
}

TEST_F(ProcPreviews, OkWithoutSelectionTakesTheResultAndOneUndoEntry) {
  auto b = Noise(30, 20);
  TIEImageEffect e;
  Brighten(e);
  // Computed before the dialog runs, because DoPreviews changes b in place.
  auto want = Applied(*b, e);
  auto p = Proc(*b);
  ASSERT_TRUE(p->DoPreviews(TPreviewEffects{peRGB}));
  EXPECT_TRUE(PixelBytes(*b) == PixelBytes(*want));
  EXPECT_EQ(p->UndoCount(), 1);
  int32_t code = -1;
  EXPECT_EQ(NewestCaption(*p, code), "Dialog");
  EXPECT_EQ(p->IPDialogParams()->Operation, peRGB);
  // The dialog's lock-preview answer is carried over into the component's own settings.
  EXPECT_TRUE(p->PreviewsParams().Contains(prppDefaultLockPreview));
  p->Undo();
  EXPECT_FALSE(PixelBytes(*b) == PixelBytes(*want));
}

TEST_F(ProcPreviews, RotationChangesTheImageSize) {
  fScript = [](TIEImageEffect& e) {
    e.Operation = peRotate;
    e.Rotate_Angle = 90;
  };
  auto b = Noise(30, 20);
  auto p = Proc(*b);
  ASSERT_TRUE(p->DoPreviews(TPreviewEffects{peRotate}));
  EXPECT_EQ(b->Width(), 20);
  EXPECT_EQ(b->Height(), 30);
}

// A stored rectangle without mask: the result goes back into the rectangle and the image keeps
// its size; a page that changes the size makes the image the result.
TEST_F(ProcPreviews, StoredRectangleWritesBackIntoTheRectangle) {
  auto b = Noise(20, 16);
  // Relies on Noise giving the same picture for the same size; this second one stands for the
  // pixels that must stay.
  auto before = Noise(20, 16);
  TIEImageEffect e;
  Brighten(e);
  auto brightened = Applied(*b, e);
  auto p = Proc(*b);
  p->SetSelected(true);
  p->SetSelectedRect(TRect{4, 3, 12, 9});
  ASSERT_TRUE(p->DoPreviews(TPreviewEffects{peRGB}));
  // The dialog receives just the selected box: 12 - 4 = 8 wide and 9 - 3 = 6 high.
  EXPECT_EQ(fSourceSize.X, 8);
  EXPECT_EQ(fSourceSize.Y, 6);
  ASSERT_EQ(b->Width(), 20);
  ASSERT_EQ(b->Height(), 16);
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 20; ++x) {
      const bool in = x >= 4 && x < 12 && y >= 3 && y < 9;
      TRGB want = At(in ? *brightened : *before, x, y);
      ASSERT_TRUE(At(*b, x, y) == want) << x << "," << y;
    }

  fScript = [](TIEImageEffect& r) {
    r.Operation = peRotate;
    r.Rotate_Angle = 90;
  };
  // The 8 x 6 box comes back as 6 x 8, which no longer fits the rectangle, so it becomes the whole
  // image.
  ASSERT_TRUE(p->DoPreviews(TPreviewEffects{peRotate}));
  EXPECT_EQ(b->Width(), 6);
  EXPECT_EQ(b->Height(), 8);
}

TEST_F(ProcPreviews, ViewSelectionsLimitTheChange) {
  TVevozAdView v;
  // The limit leaves room for the count to grow by one at the second dialog.
  v.Proc()->SetUndoLimit(10);
  v.SetSelectionBase(iesbBitmap);
  v.GetIEBitmap()->Allocate(40, 30, ie24RGB);
  v.GetIEBitmap()->Fill(double(TColor(0x646464)));
  v.Update();
  // A hard rectangle: inside 155, outside 100.
  v.Select(10, 10, 30, 20, iespReplace);
  ASSERT_TRUE(v.Proc()->DoPreviews(TPreviewEffects{peRGB}));
  TIEBitmap& b = *v.GetIEBitmap();
  EXPECT_EQ(b.GetPixels_ie24RGB(15, 15).r, 155);
  EXPECT_EQ(b.GetPixels_ie24RGB(5, 5).r, 100);
  EXPECT_EQ(fSourceSize.X, 20);

  // A feathered one blends by the mask's value.
  v.GetIEBitmap()->Fill(double(TColor(0x646464)));
  v.Select(10, 10, 30, 20, iespReplace);
  v.MakeSelectionFeather(2);
  TIEMask& m = *v.SelectionMask();
  const int32_t undo = v.Proc()->UndoCount();
  ASSERT_TRUE(v.Proc()->DoPreviews(TPreviewEffects{peRGB}));
  EXPECT_EQ(v.Proc()->UndoCount(), undo + 1);
  const TPoint points[] = {{20, 15}, {10, 15}, {8, 15}, {0, 0}};
  for (const TPoint& pt : points) {
    const int32_t mv = m.GetPixel(pt.X, pt.Y);
    // The same blend with rounding that the component must use: a mask value of 128 gives (100 x
    // 127 + 155 x 128 + 127) / 255 = 128, 255 gives 155 and 0 gives 100.
    EXPECT_EQ(b.GetPixels_ie24RGB(pt.X, pt.Y).r, (100 * (255 - mv) + 155 * mv + 127) / 255) << pt.X << "," << pt.Y;
  }
  // Makes sure that a partly selected pixel was among the points; with only 0 and 255 the blend
  // would go untested.
  EXPECT_GT(m.GetPixel(10, 15), 0);
  EXPECT_LT(m.GetPixel(10, 15), 255);
}

TEST_F(ProcPreviews, CancelChangesNothingButKeepsThePlacement) {
  fOK = false;
  auto b = Noise(12, 10);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  EXPECT_FALSE(p->DoPreviews(TPreviewEffects{peRGB}));
  EXPECT_TRUE(PixelBytes(*b) == before);
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(p->IPDialogParams()->DialogLeft, 100);
  EXPECT_EQ(p->IPDialogParams()->DialogWidth, 400);
}

TEST_F(ProcPreviews, TheSecondFormFillsTheDescriptionAndLeavesTheImage) {
  auto b = Noise(12, 10);
  const auto before = PixelBytes(*b);
  auto p = Proc(*b);
  TIEImageEffect dest;
  // Set to differ from the dialog's answer, so the checks below show that both fields were
  // overwritten.
  dest.Operation = peContrast;
  dest.Enabled = false;
  ASSERT_TRUE(p->DoPreviews(TPreviewEffects{peRGB}, dest));
  EXPECT_TRUE(PixelBytes(*b) == before);
  EXPECT_EQ(p->UndoCount(), 0);
  EXPECT_EQ(dest.Operation, peRGB);
  EXPECT_TRUE(dest.Enabled);
  EXPECT_EQ(dest.RGB_R, 55);
  // Its place (stored in 96-dpi units) is where the first form opens next.
  EXPECT_EQ(dest.DialogLeft, 100);
  EXPECT_EQ(dest.DialogTop, 200);
  EXPECT_EQ(p->IPDialogParams()->DialogLeft, 100);
  // Cancel is enough here, as the runner notes the opening position before it answers.
  fOK = false;
  p->DoPreviews(TPreviewEffects{peRGB});
  EXPECT_EQ(fSeenLeft, 100);
}

TEST_F(ProcPreviews, FormPlacement) {
  // In the inputs -1 means not given or not kept. A given value is used as it is, while a kept one
  // is multiplied by the scale: 402 x 1.25 = 502.5 becomes 502 and 10 x 1.25 = 12.5 becomes 12.
  struct Case {
    const char* name;
    double s;
    int32_t formW, formL, keptW, keptL, keptT;
    int32_t wantW;
    bool clientW;
    int32_t wantL;
    // The form is centred unless both left and top are known; a kept left of 10 without a top is
    // ignored.
    bool centre;
  } cases[] = {
      {"nothing kept", 1.5, -1, -1, -1, -1, -1, 928, true, 0, true},
      {"kept, scaled, halves to even", 1.25, -1, -1, 402, 10, 30, 502, false, 12, false},
      {"given wins", 2.0, 700, 5, 400, 10, 30, 700, false, 5, false},
      {"top missing: centred", 1.0, -1, -1, 400, 10, -1, 400, false, 0, true},
  };
  for (const Case& c : cases) {
    TIEImageEffect kept;
    kept.DialogWidth = c.keptW;
    kept.DialogLeft = c.keptL;
    kept.DialogTop = c.keptT;
    TIEPreviewsDialogCall call;
    call.Params = &kept;
    call.FormWidth = c.formW;
    call.FormLeft = c.formL;
    const TIEPreviewsPlacement p = IEPreviewsFormPlacement(c.s, call);
    EXPECT_EQ(p.Width, c.wantW) << c.name;
    EXPECT_EQ(p.ClientWidth, c.clientW) << c.name;
    EXPECT_EQ(p.Centre, c.centre) << c.name;
    // The left position has no expected value for a centred form.
    if (!c.centre) {
      EXPECT_EQ(p.Left, c.wantL) << c.name;
    }
  }
  // Stored in 96-dpi units; a centred form that was not moved keeps the place it had.
  TIEImageEffect e;
  e.DialogLeft = 7;
  // 927 / 1.5 = 618 and 693 / 1.5 = 462. The true flag marks a centred form that was not moved, so
  // the left of 300 is ignored and 7 stays.
  IEStorePreviewsFormPlacement(1.5, 300, 150, 927, 693, true, &e);
  EXPECT_EQ(e.DialogWidth, 618);
  EXPECT_EQ(e.DialogHeight, 462);
  EXPECT_EQ(e.DialogLeft, 7);
}

TEST_F(ProcPreviews, ApplyPreviewsOfAListSkipsDisabledItems) {
  auto b = Noise(16, 12);
  TIEImageEffectsList list;
  list.Add(peRGB);
  list.GetItem(0)->RGB_B = 40;
  list.Add(peOtherColor);
  list.GetItem(1)->Enabled = false;
  list.Add(peContrast);
  list.GetItem(2)->Contrast_Contrast = 30;
  // The enabled items are applied in list order, the second on the result of the first; item 1 is
  // left out.
  auto want = Applied(*b, *list.GetItem(0));
  want = Applied(*want, *list.GetItem(2));
  auto p = Proc(*b);
  const std::string log = p->ApplyPreviews(nullptr, &list);
  EXPECT_EQ(log, list.GetItem(0)->Description(true) + ", " + list.GetItem(2)->Description(true));
  EXPECT_TRUE(PixelBytes(*b) == PixelBytes(*want));
  // The whole list makes one entry, whose caption is the returned log.
  ASSERT_EQ(p->UndoCount(), 1);
  int32_t code = -1;
  EXPECT_EQ(NewestCaption(*p, code), log);
}

TEST_F(ProcPreviews, ApplyPreviewsTargets) {
  auto b = Noise(16, 12), other = Noise(10, 8, 3);
  TIEImageEffect e;
  Brighten(e);
  auto want = Applied(*other, e);
  auto p = Proc(*b);
  const auto before = PixelBytes(*b);
  EXPECT_EQ(p->ApplyPreviews(other.get(), &e), e.Description(true));
  EXPECT_TRUE(PixelBytes(*other) == PixelBytes(*want));
  EXPECT_TRUE(PixelBytes(*b) == before);
  EXPECT_EQ(p->UndoCount(), 0);  // the entry is for the component's own image only

  TObject notAnImage;
  EXPECT_THROW(
      {
        try {
          p->ApplyPreviews(&notAnImage, &e);
        } catch (const EIEException& x) {
          EXPECT_STREQ(x.what(), "Invalid Destination");
          // Thrown again so that EXPECT_THROW still sees the exception after its message was
          // checked.
          throw;
        }
      },
      EIEException);
  EXPECT_THROW(
      {
        try {
          // The cast picks the list overload; a bare nullptr would fit the single-effect one just
          // as well.
          p->ApplyPreviews(nullptr, static_cast<TIEImageEffectsList*>(nullptr));
        } catch (const EIEException& x) {
          EXPECT_STREQ(x.what(), "Invalid Source");
          throw;
        }
      },
      EIEException);

  // On a view: its current layer.
  TVevozAdView v;
  v.GetIEBitmap()->Allocate(20, 20, ie24RGB);
  v.GetIEBitmap()->Fill(double(TColor(0x646464)));
  const int32_t layer = v.LayersAdd(10, 10, ie24RGB, 0, 0);
  // From here on GetIEBitmap returns the new layer's bitmap, so the next fill colours that layer
  // and not layer 0.
  v.SetLayersCurrent(layer);
  v.GetIEBitmap()->Fill(double(TColor(0x646464)));
  p->ApplyPreviews(&v, &e);
  EXPECT_EQ(v.GetLayer(layer)->GetBitmap()->GetPixels_ie24RGB(1, 1).r, 155);
  // The bottom layer keeps its 100, which shows that only the current layer was changed.
  EXPECT_EQ(v.GetLayer(0)->GetBitmap()->GetPixels_ie24RGB(1, 1).r, 100);
}

}  // namespace
