// The effect chain: its owner rules, the change state, updates against the base copy (one added
// effect applied alone, anything else re-applied from the base), Clear, IE_Reset, Apply with its
// undo entry, the dialog members, the "IECHAIN" stream and the components that reset the chain.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/effects_chain.h"
#include "components/previews_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "library/services_testing.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "proc_color_fixture.h"
#include "processing/image_effect.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::PixelBytes;

std::string ErrorOf(const std::function<void()>& F) {
  try {
    F();
  } catch (const EIEException& e) {
    return e.what();
  }
  return "no error";
}

// Base with the effects applied in order, through the engine directly.
std::vector<uint8_t> Expected(TIEBitmap& Base, const std::vector<TIEImageEffect*>& Effects) {
  TIEBitmap copy;
  copy.Assign(&Base);
  TProgressRec pr;
  for (TIEImageEffect* e : Effects)
    if (e->Enabled) ApplyEffectToBitmap(&copy, e, pr);
  return PixelBytes(copy);
}

void SetRgb(TIEImageEffect& e, int32_t r, int32_t g, int32_t b) {
  e.Operation = peRGB;
  e.RGB_R = r;
  e.RGB_G = g;
  e.RGB_B = b;
}

class EffectsChain : public pixtest::TGuiSuite<"effects_chain_test", TProcColorFixture> {
protected:
  void SetUp() override {
    fBitmap = Noise(24, 18);
    fBase.Assign(fBitmap.get());
    fBitmap->SetEffectsChain_Enabled(true);
  }
  void TearDown() override { fServices.reset(); }
  std::optional<TIEScopedServices> fServices;
  TIEImageEffectsList& Chain() { return *fBitmap->EffectsChain(); }
  TIEImageEffect* Item(int32_t i) { return Chain().GetItem(i); }

  std::unique_ptr<TIEBitmap> fBitmap;
  TIEBitmap fBase;
};

TEST_F(EffectsChain, OwnerRulesAndMessages) {
  TObject notABitmap;
  EXPECT_EQ(ErrorOf([&] { TIEImageEffectsList l(&notABitmap); }), "Owner must be a TIEBitmap");
  TIEImageEffectsList free;
  EXPECT_TRUE(free.Enabled());
  EXPECT_EQ(ErrorOf([&] { free.Apply(); }), "Cannot apply unless attached to a TIEBitmap");
  EXPECT_EQ(ErrorOf([&] { free.CurrentItem(); }), "Current Item is invalid");
  EXPECT_EQ(ErrorOf([&] { free.GetItem(0); }), "Index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { free.Edit(0); }), "Index out of bounds (0)");
  EXPECT_EQ(ErrorOf([&] { free.Add(TPreviewEffects{peRGB}); }), "Bitmap not assigned");

  TIEBitmap b;
  EXPECT_FALSE(b.EffectsChain_Enabled());
  EXPECT_FALSE(b.EffectsChain()->Enabled());  // an attached chain starts off
  EXPECT_EQ(ErrorOf([&] { b.EffectsChain()->Apply(); }), "Effects Chain is not active");

  // The current item: lowered to the last one, set by every indexed access.
  free.Add(peRGB);
  free.Add(peContrast);
  free.GetItem(0);
  EXPECT_EQ(free.CurrentItem()->Operation, peRGB);
  free.Delete(1);
  free.Add(peGamma);
  free.Delete(1);
  EXPECT_EQ(free.CurrentItemIndex(), 1);
  EXPECT_EQ(free.CurrentItem()->Operation, peRGB);
}

TEST_F(EffectsChain, ChangeState) {
  TIEImageEffectsList& c = Chain();
  EXPECT_EQ(c.ChangeState(), eccNoChange);  // empty list, empty state
  c.Add(peRGB);
  EXPECT_EQ(c.ChangeState(), eccChanged);  // exactly one of list and state empty
  c.Update(false);
  EXPECT_EQ(c.ChangeState(), eccNoChange);
  c.Add(peContrast);
  EXPECT_EQ(c.ChangeState(), eccAddedNew);
  c.Add(peGamma);
  EXPECT_EQ(c.ChangeState(), eccChanged);  // two added
  c.Update(false);
  Item(1)->Contrast_Contrast = 12;
  EXPECT_EQ(c.ChangeState(), eccChanged);
  c.Update(false);
  c.Insert(0, peSharpen);  // before the end
  EXPECT_EQ(c.ChangeState(), eccChanged);
}

TEST_F(EffectsChain, UpdatesApplyTheNewEffectAloneOrEverythingFromTheBase) {
  TIEImageEffectsList& c = Chain();
  c.Add(peRGB);
  SetRgb(*Item(0), 40, 0, -20);
  c.Update(false);  // the first effect: restored base, whole list
  EXPECT_TRUE(PixelBytes(*fBitmap) == Expected(fBase, {Item(0)}));
  c.Add(peContrast);
  Item(1)->Contrast_Contrast = 25;
  c.Update(false);
  EXPECT_TRUE(PixelBytes(*fBitmap) == Expected(fBase, {Item(0), Item(1)}));

  // A third effect works on the current image: a mark made there survives it.
  fBitmap->SetPixels_ie24RGB(0, 0, TRGB{0, 0, 0});
  TIEBitmap marked;
  marked.Assign(fBitmap.get());
  c.Add(peRGB);
  SetRgb(*Item(2), 0, 30, 0);
  c.Update(false);
  EXPECT_TRUE(PixelBytes(*fBitmap) == Expected(marked, {Item(2)}));

  // A changed parameter re-applies all three to the base: the mark is gone.
  Item(0)->RGB_R = -10;
  c.Update(false);
  EXPECT_TRUE(PixelBytes(*fBitmap) == Expected(fBase, {Item(0), Item(1), Item(2)}));
  Item(1)->Enabled = false;
  c.Update(false);
  EXPECT_TRUE(PixelBytes(*fBitmap) == Expected(fBase, {Item(0), Item(2)}));

  // Deleting down to nothing gives the base back.
  c.Delete(2);
  c.Delete(1);
  c.Delete(0);
  c.Update(false);
  EXPECT_TRUE(PixelBytes(*fBitmap) == PixelBytes(fBase));
}

TEST_F(EffectsChain, ClearResetAndDisable) {
  TIEImageEffectsList& c = Chain();
  c.Add(peRGB);
  SetRgb(*Item(0), 50, 50, 50);
  c.Update(false);
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(PixelBytes(*fBitmap) == PixelBytes(fBase));

  // IE_Reset(False): the current image stays and becomes the base.
  c.Add(peRGB);
  SetRgb(*Item(0), 50, 50, 50);
  c.Update(false);
  const auto processed = PixelBytes(*fBitmap);
  c.IE_Reset(false);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(c.Enabled());
  EXPECT_TRUE(PixelBytes(*fBitmap) == processed);
  EXPECT_TRUE(PixelBytes(*c.OriginalBitmap()) == processed);
  c.Add(peRGB);
  c.Clear();
  EXPECT_TRUE(PixelBytes(*fBitmap) == processed);

  // Disabling restores the base; IE_Reset(True) switches off without restoring.
  c.Add(peRGB);
  SetRgb(*Item(0), 0, 0, 90);
  c.Update(false);
  fBitmap->SetEffectsChain_Enabled(false);
  EXPECT_FALSE(fBitmap->EffectsChain_Enabled());
  EXPECT_TRUE(PixelBytes(*fBitmap) == processed);
  fBitmap->SetEffectsChain_Enabled(true);
  c.Add(peRGB);
  SetRgb(*Item(0), 0, 0, 90);
  c.Update(false);
  const auto blue = PixelBytes(*fBitmap);
  c.IE_Reset(true);
  EXPECT_FALSE(c.Enabled());
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(PixelBytes(*fBitmap) == blue);
  c.IE_Reset(false);  // a disabled chain: nothing
  EXPECT_FALSE(c.Enabled());
}

TEST_F(EffectsChain, ApplyBakesTheEffectsWithOneUndoEntry) {
  auto viewProc = Proc(*fBitmap);
  fBitmap->IE_SetOwner(&fOwner);
  fServices.emplace([&](TIEServices& S) {
    S.Components.OwnerViewProc = [&](TObject* o) { return o == &fOwner ? viewProc.get() : nullptr; };
  });
  TIEImageEffectsList& c = Chain();
  c.Add(peRGB);
  SetRgb(*Item(0), 30, 30, 30);
  c.Add(peContrast);
  Item(1)->Contrast_Contrast = 20;
  const auto want = Expected(fBase, {Item(0), Item(1)});
  c.Apply();
  fBitmap->IE_SetOwner(nullptr);
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(PixelBytes(*fBitmap) == want);
  EXPECT_TRUE(PixelBytes(*c.OriginalBitmap()) == want);
  ASSERT_EQ(viewProc->UndoCount(), 1);
  int32_t code = 0;
  EXPECT_EQ(NewestCaption(*viewProc, code), "Apply Effects");
  EXPECT_EQ(code, 136);
  viewProc->Undo();
  EXPECT_TRUE(PixelBytes(*fBitmap) == PixelBytes(fBase));
}

TEST_F(EffectsChain, InsertAndEditGoThroughTheDialog) {
  std::vector<TPreviewEffects> shown;
  std::vector<std::vector<uint8_t>> images;
  bool ok = true;
  fServices.emplace([&](TIEServices& S) {
    S.Components.PreviewsDialog = [&](TIEPreviewsDialogCall& call) {
      shown.push_back(call.Effects);
      images.push_back(PixelBytes(*call.Source));
      call.Params->RGB_G = 77;
      call.ActiveEffect = peRGB;
      return ok;
    };
  });
  TIEImageEffectsList& c = Chain();
  c.Add(peContrast);
  Item(0)->Contrast_Contrast = 40;
  c.Update(false);
  EXPECT_EQ(c.Add(TPreviewEffects{peRGB, peHSV}), 1);
  ASSERT_EQ(c.Count(), 2);
  EXPECT_EQ(Item(1)->Operation, peRGB);
  EXPECT_EQ(Item(1)->RGB_G, 77);
  EXPECT_TRUE(Item(1)->Enabled);
  ok = false;
  EXPECT_EQ(c.Insert(0, TPreviewEffects{peRGB}), -1);
  EXPECT_EQ(c.Count(), 2);

  // Edit shows the unprocessed image and only the item's kind.
  ok = true;
  EXPECT_TRUE(c.Edit(0));
  EXPECT_TRUE(shown.back() == TPreviewEffects{peContrast});
  EXPECT_TRUE(images.back() == PixelBytes(fBase));
  EXPECT_EQ(Item(0)->RGB_G, 77);
}

TEST_F(EffectsChain, StreamRoundTripAndDamage) {
  TIEImageEffectsList c;
  c.Add(peRGB);
  SetRgb(*c.GetItem(0), 1, 2, 3);
  c.Add(peRotate);
  c.GetItem(1)->Rotate_Angle = 33.5;
  c.Add(peResize);
  c.GetItem(2)->Resize_ByPercent = false;
  TMemoryStream s;
  c.SaveToStream(&s);
  const auto* bytes = static_cast<const uint8_t*>(s.Memory());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + 4, 7), "IECHAIN");
  EXPECT_EQ(bytes[0], 7);
  EXPECT_EQ(bytes[11] | bytes[12] << 8, 11300);
  EXPECT_EQ(bytes[15], 3);
  EXPECT_EQ(bytes[s.Size() - 4], 42);

  TIEImageEffectsList back;
  s.SetPosition(0);
  back.LoadFromStream(&s);
  ASSERT_EQ(back.Count(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(back.GetItem(i)->AsString(), c.GetItem(i)->AsString()) << i;
  EXPECT_EQ(back.EffectToIndex(peResize, "RESIZE_BYPERCENT", false), 2);
  EXPECT_EQ(back.EffectToIndex(peResize, "RESIZE_BYPERCENT", true), -1);
  EXPECT_EQ(back.EffectToIndex(peRotate), 1);

  // Damage: each case is the saved stream with one change.
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> damage;
    std::string error;
    int32_t kept;
  } cases[] = {
      {"magic", [](auto& d) { d[5] = 'X'; }, "Invalid TIEImageEffectsList stream", 0},
      {"old version", [](auto& d) { d[11] = 0xF7; d[12] = 0x2A; }, "File stream is corrupt", 0},
      {"count 100001", [](auto& d) { d[15] = 0xA1; d[16] = 0x86; d[17] = 0x01; }, "File stream is corrupt", 0},
      {"negative count", [](auto& d) { d[18] = 0x80; }, "File stream is corrupt", 0},
      {"trailer", [](auto& d) { d[d.size() - 4] = 41; }, "File stream is corrupt", 3},
      {"second record's magic", [](auto& d) { d[19 + (d.size() - 23) / 3 + 9] = 'X'; }, "File stream is corrupt", 1},
      {"cut short", [](auto& d) { d.resize(d.size() - 30); }, "File stream is corrupt", 2},
  };
  const std::vector<uint8_t> good(bytes, bytes + s.Size());
  for (const Case& k : cases) {
    std::vector<uint8_t> d = good;
    k.damage(d);
    TMemoryStream in;
    in.WriteBuffer(d.data(), int64_t(d.size()));
    in.SetPosition(0);
    TIEImageEffectsList l;
    EXPECT_EQ(ErrorOf([&] { l.LoadFromStream(&in); }), k.error) << k.name;
    EXPECT_EQ(l.Count(), k.kept) << k.name;
  }

  // A count of 0 is an empty list that still needs its trailer.
  TIEImageEffectsList empty, read;
  TMemoryStream e;
  empty.SaveToStream(&e);
  EXPECT_EQ(e.Size(), 23);
  e.SetPosition(0);
  read.Add(peRGB);
  read.LoadFromStream(&e);
  EXPECT_EQ(read.Count(), 0);
}

TEST_F(EffectsChain, AssignReplacesOrAppends) {
  TIEImageEffectsList a, b;
  a.Add(peRGB);
  a.Add(peGamma);
  b.Add(peSharpen);
  b.Assign(&a, true);
  ASSERT_EQ(b.Count(), 3);
  EXPECT_EQ(b.GetItem(0)->Operation, peSharpen);
  EXPECT_EQ(b.GetItem(2)->Operation, peGamma);
  b.Assign(&a, false);
  ASSERT_EQ(b.Count(), 2);
  EXPECT_EQ(b.GetItem(0)->Operation, peRGB);
}

// The view re-applies the chain when it updates; an edit by the view's processor and a new image
// make the current image the base (the I/O component switches the chain off).
TEST_F(EffectsChain, TheViewAndTheComponentsKeepTheChain) {
  TVevozAdView v;
  TIEBitmap* b = v.GetIEBitmap();
  b->Assign(&fBase);
  v.Update();
  b->SetEffectsChain_Enabled(true);
  TIEImageEffectsList& c = *b->EffectsChain();
  c.Add(peRGB);
  SetRgb(*c.GetItem(0), 0, 60, 0);
  v.Update();
  EXPECT_TRUE(PixelBytes(*b) == Expected(fBase, {c.GetItem(0)}));

  v.Proc()->Negative();
  EXPECT_EQ(c.Count(), 0);
  EXPECT_TRUE(c.Enabled());
  EXPECT_TRUE(PixelBytes(*c.OriginalBitmap()) == PixelBytes(*b));

  c.Add(peRGB);
  v.IO()->Update();
  EXPECT_FALSE(b->EffectsChain_Enabled());
  EXPECT_EQ(c.Count(), 0);
}

}  // namespace
