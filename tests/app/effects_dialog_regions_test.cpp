// The effects dialog's Bump map, Lens and FFT pages, by object name: where a region starts, the
// edits into the description, a click on the result placing the region, the preview's size, and
// the frequency zone kept on OK and logged.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/effects_widgets.h"
#include "bitmap/mask.h"
#include "core/numeric.h"
#include "effects_dialog_fixture.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/string_list.h"
#include "processing/fourier_image.h"
#include "processing/image_effect.h"

namespace {

using EffectsRegionPages = effects_test::EffectsDialog;

// Checks the three pages whose effect works on a region: the light of Bump map, the lens, and the
// zone cleared in the frequency view. Text edits and mouse events on the result view both write
// the region into CurrParams, and a mouse event also rewrites the edits, so the tests compare the
// two sides after each step. View handlers are called directly with client coordinates, which the
// dialog converts to source pixels using the source view's zoom, scroll and offset. After OK the
// values are read from the component's parameters, and the FFT test opens a second run to see them
// come back.
std::string Text(TfPreviews& f, const char* Name) {
  return EffectsRegionPages::Find<QLineEdit>(f, Name)->text().toStdString();
}

// The size the preview takes: the part of the source the source view shows, at its zoom.
void ExpectPreviewOfShownSize(TfPreviews& f) {
  const TVevozAdView* v = f.VevozAd1();
  const TIEBitmap* src = f.VevozAd1()->GetIEBitmap();
  // The scaled picture is capped by the view. A 400 pixel wide source at zoom 50 gives 200, or the
  // client width if that is smaller.
  const int32_t ex = std::min<int32_t>(int32_t(std::lround(src->Width() * v->Zoom() / 100)), v->ClientWidth());
  const int32_t ey = std::min<int32_t>(int32_t(std::lround(src->Height() * v->Zoom() / 100)), v->ClientHeight());
  EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), ex);
  EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), ey);
}

}  // namespace

TEST_F(EffectsRegionPages, BumpMapPage) {
  fImage = pixtest::RgbBitmap(400, 300, [](int32_t x, int32_t y) { return TRGB{uint8_t(x), uint8_t(y), 90}; });
  fProc->SetAttachedIEBitmap(fImage.get());
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peBumpMap;
  // With the automatic region on, the page works out the position and size itself; only the source
  // value 30 is taken as given.
  in->BumpMap_Auto = true;
  in->BumpMap_Src = 30;
  const bool ok = Run(TPreviewEffects{peBumpMap}, [&](TfPreviews& f) {
    // Centred on the source, half its larger side.
    const char* names[5] = {"edtBumpL", "edtBumpT", "edtBumpW", "edtBumpH", "edtBumpSrc"};
    // Left and top are the middle of the 400 x 300 picture, 400 / 2 and 300 / 2, not the corner of
    // a 200 wide region, which would be at 100. Width and height are both 400 / 2.
    const char* opened[5] = {"200", "150", "200", "200", "30"};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Text(f, names[i]), opened[i]) << names[i];
    EXPECT_EQ(f.CurrParams()->BumpMap_Left, 200);
    EXPECT_EQ(f.CurrParams()->BumpMap_Width, 200);
    struct Case {
      const char* edit;
      const char* typed;
      // A pointer to member lets one loop check a different field for each row.
      int32_t TIEImageEffect::*field;
      int32_t stored;
    } cases[] = {
        {"edtBumpL", "120", &TIEImageEffect::BumpMap_Left, 120},
        {"edtBumpT", "80", &TIEImageEffect::BumpMap_Top, 80},
        {"edtBumpW", "64", &TIEImageEffect::BumpMap_Width, 64},
        {"edtBumpH", "letters", &TIEImageEffect::BumpMap_Height, 0},
        {"edtBumpH", "48", &TIEImageEffect::BumpMap_Height, 48},
        {"edtBumpSrc", "70", &TIEImageEffect::BumpMap_Src, 70},
    };
    // The order matters for the end of the test: "letters" stores 0 as the height, and the next
    // row replaces it with the 48 expected after OK.
    for (const Case& c : cases) {
      Find<QLineEdit>(f, c.edit)->setText(c.typed);
      EXPECT_EQ(f.CurrParams()->*c.field, c.stored) << c.edit << " " << c.typed;
    }
    f.hsvBumpMap->SetColor(200, 40, 10);
    // The expected colour is read back from the picker, so the test does not depend on 200, 40, 10
    // surviving its conversion exactly. The red against blue check below catches swapped channels.
    const TRGB picked = MakeRGB(f.hsvBumpMap->Red(), f.hsvBumpMap->Green(), f.hsvBumpMap->Blue());
    EXPECT_EQ(f.CurrParams()->BumpMap_Col, picked);
    EXPECT_GT(picked.r, picked.b);
    // A click on the result puts the light there, in source pixels.
    const TVevozAdView* v = f.VevozAd1();
    // OffX and OffY are where the picture starts inside the view, so the point lies 30 and 20
    // screen pixels into the picture.
    const int32_t x = v->OffX() + 30, y = v->OffY() + 20;
    f.VevozAd2()->OnMouseUp(f.VevozAd2(), mbLeft, TShiftState{}, x, y);
    // Screen pixels become source pixels by 100 / zoom, cut to a whole number, plus the scroll
    // position. At zoom 50, 30 becomes 60; at zoom 200 it becomes 15.
    const int32_t left = int32_t(std::trunc(30 * (100 / v->Zoom()))) + v->ViewX();
    const int32_t top = int32_t(std::trunc(20 * (100 / v->Zoom()))) + v->ViewY();
    EXPECT_EQ(f.CurrParams()->BumpMap_Left, left);
    EXPECT_EQ(f.CurrParams()->BumpMap_Top, top);
    EXPECT_EQ(Text(f, "edtBumpL"), std::to_string(left));
    EXPECT_EQ(Text(f, "edtBumpT"), std::to_string(top));
    EXPECT_EQ(f.CurrParams()->BumpMap_Width, 64);  // the size stays
    const auto before = Result(f);
    f.PreviewButton->click();
    ExpectPreviewOfShownSize(f);
    EXPECT_FALSE(Result(f) == before);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->BumpMap_Width, 64);
  EXPECT_EQ(in->BumpMap_Height, 48);
  EXPECT_EQ(in->BumpMap_Src, 70);
  EXPECT_EQ(fImage->Width(), 400);
}

TEST_F(EffectsRegionPages, LensPage) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peLens;
  // With the automatic region off, the page must open with the numbers given here.
  in->Lens_Auto = false;
  in->Lens_Left = 7;
  in->Lens_Top = 9;
  in->Lens_Width = 30;
  in->Lens_Height = 20;
  in->Lens_Ref = 1.5;
  const bool ok = Run(TPreviewEffects{peLens}, [&](TfPreviews& f) {
    EXPECT_EQ(Text(f, "edtLensL"), "7");
    EXPECT_EQ(Text(f, "edtLensH"), "20");
    // The edit shows tenths above 1: an index of 1.5 reads as 5. In the other direction 20 gives 1
    // + 20 / 10 = 3.0, 7 gives 1.7, and text that is not a number counts as 0 and gives 1.0.
    EXPECT_EQ(Text(f, "edtLensRef"), "5");
    struct Case {
      const char* edit;
      const char* typed;
      double ref;
      int32_t left;
    } cases[] = {
        {"edtLensRef", "20", 3.0, 7},
        {"edtLensRef", "0", 1.0, 7},
        {"edtLensRef", "x", 1.0, 7},
        {"edtLensRef", "7", 1.7, 7},
        {"edtLensL", "12", 1.7, 12},
    };
    // Each row also checks the field it does not edit: the left edge stays 7 while the index
    // changes, and the index stays 1.7 when the left edge becomes 12.
    for (const Case& c : cases) {
      Find<QLineEdit>(f, c.edit)->setText(c.typed);
      EXPECT_DOUBLE_EQ(f.CurrParams()->Lens_Ref, c.ref) << c.edit << " " << c.typed;
      EXPECT_EQ(f.CurrParams()->Lens_Left, c.left) << c.edit << " " << c.typed;
    }
    // The lens reacts to the button going down, where the bump map page is tested with the button
    // going up. A click on the picture's first pixel adds nothing to the scroll position, so left
    // must equal ViewX.
    f.VevozAd2()->OnMouseDown(f.VevozAd2(), mbLeft, TShiftState{}, f.VevozAd1()->OffX(), f.VevozAd1()->OffY());
    EXPECT_EQ(f.CurrParams()->Lens_Left, f.VevozAd1()->ViewX());
    EXPECT_EQ(Text(f, "edtLensL"), std::to_string(f.VevozAd1()->ViewX()));
    f.PreviewButton->click();
    ExpectPreviewOfShownSize(f);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_DOUBLE_EQ(in->Lens_Ref, 1.7);
  EXPECT_EQ(in->Lens_Width, 30);
}

TEST_F(EffectsRegionPages, FFTPageClearsTheSelectedZoneAndKeepsIt) {
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peFFT;
  in->FFT_GrayScale = false;
  const std::vector<uint8_t> original = pixtest::PixelBytes(*fImage);
  int32_t side = 0;
  const bool ok = Run(TPreviewEffects{peFFT}, [&](TfPreviews& f) {
    TVevozAdView* fft = f.ienFFT();
    ASSERT_NE(fft, nullptr);
    EXPECT_FALSE(Find<QCheckBox>(f, "chkFFTGray")->isChecked());
    EXPECT_FALSE(Find<QProgressBar>(f, "pbrFFT")->isVisibleTo(&f));
    // The frequency view holds the transform's square of the reduced source.
    int32_t w = 0, h = 0;
    // The expected sizes come from the transform's own rules for a 60 x 40 source: first the
    // reduced w x h, then the side of the square. side is declared outside the script because the
    // checks after the run need it.
    TIEFtImage::CalcSuitableSourceSize(60, 40, w, h);
    TIEFtImage::CalcFFTImageSize(w, h, side);
    EXPECT_EQ(fft->GetIEBitmap()->Width(), side);
    EXPECT_EQ(fft->GetIEBitmap()->Height(), side);
    EXPECT_FALSE(fft->Selected());
    // Without a zone the preview is the source's inverse transform at the reduced size.
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Width(), w);
    EXPECT_EQ(f.VevozAd2()->GetIEBitmap()->Height(), h);
    const auto whole = Result(f);
    // A zone selected on the frequency view is cleared at once.
    fft->Select(side / 2 - 20, side / 2 - 20, side / 2 + 20, side / 2 + 20, iespReplace);
    // The handler is called by hand after selecting from code, so that the page takes the new zone
    // and previews it.
    fft->OnSelectionChange(fft);
    EXPECT_FALSE(Result(f) == whole);
    Find<QPushButton>(f, "btnFFTReset")->click();
    EXPECT_FALSE(fft->Selected());
    EXPECT_TRUE(Result(f) == whole);
    // The same zone is selected again because the reset has just dropped it, and OK must have one
    // to store.
    fft->Select(side / 2 - 20, side / 2 - 20, side / 2 + 20, side / 2 + 20, iespReplace);
    fft->OnSelectionChange(fft);
    f.OkButton->click();
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(in->FFT_Left(), side / 2 - 20);
  EXPECT_EQ(in->FFT_Bottom(), side / 2 + 20);
  EXPECT_GT(in->FFT_Selection()->Size(), 0);
  EXPECT_FALSE(in->FFT_GrayScale);
  EXPECT_FALSE(pixtest::PixelBytes(*fImage) == original);
  // The log names the zone cleared.
  ASSERT_EQ(fProc->PreviewsLog()->Count(), 1);
  const std::string logged = fProc->PreviewsLog()->Strings(0);
  EXPECT_NE(logged.find("FFT"), std::string::npos) << logged;
  // Looks for the left edge right after an opening bracket, so the number cannot match some other
  // part of the entry.
  EXPECT_NE(logged.find(" (" + std::to_string(side / 2 - 20) + ","), std::string::npos) << logged;

  // The next run opens with the kept zone; gray scale is stored when changed.
  Run(TPreviewEffects{peFFT}, [&](TfPreviews& f) {
    EXPECT_TRUE(f.ienFFT()->Selected());
    EXPECT_EQ(f.ienFFT()->SelX1(), side / 2 - 20);
    Find<QCheckBox>(f, "chkFFTGray")->click();
    EXPECT_TRUE(f.CurrParams()->FFT_GrayScale);
    // Without a zone, OK stores -1 as the left edge and an empty mask, replacing what the first
    // run kept.
    f.ienFFT()->Deselect();
    f.OkButton->click();
  });
  EXPECT_TRUE(in->FFT_GrayScale);
  EXPECT_EQ(in->FFT_Left(), -1);
  EXPECT_EQ(in->FFT_Selection()->Size(), 0);
}
