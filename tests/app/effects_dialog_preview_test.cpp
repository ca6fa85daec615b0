// The effects dialog's preview against what OK does: effects that read a neighbourhood of each
// pixel are previewed on a part of the source at its own scale, sizes in pixels follow the scale
// of a preview of the whole image, and the preview follows the source view.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "effects_dialog_fixture.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {

using EffectsPreview = effects_test::EffectsDialog;

// A picture with detail at every scale: fine stripes, blocks and ramps.
std::unique_ptr<TIEBitmap> Detailed(int32_t w, int32_t h) {
  return pixtest::RgbBitmap(w, h, [](int32_t x, int32_t y) {
    return TRGB{uint8_t((x * x / 7 + y * 3) & 255), uint8_t(((x / 3 + y / 2) % 2) * 200 + 20),
                uint8_t((x / 40 * 60 + y / 30 * 35) & 255)};
  });
}

// The largest channel difference between the preview and the same rectangle of the source with
// the dialog's effect applied to all of it.
int MaxDifferenceFromTheResult(TfPreviews& f) {
  TIEBitmap full;
  full.Assign(f.VevozAd1()->GetIEBitmap());
  TProgressRec pr;
  EXPECT_TRUE(ApplyEffectToBitmap(&full, f.CurrParams(), pr));
  const TRect r = f.PreviewSourceRect();
  TIEBitmap* p = f.VevozAd2()->GetIEBitmap();
  EXPECT_EQ(p->Width(), r.Width());
  EXPECT_EQ(p->Height(), r.Height());
  int worst = 0;
  for (int32_t y = 0; y < std::min(p->Height(), r.Height()); ++y)
    for (int32_t x = 0; x < std::min(p->Width(), r.Width()); ++x) {
      const TRGB a = p->GetPixels_ie24RGB(x, y), b = full.GetPixels_ie24RGB(r.Left + x, r.Top + y);
      worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
    }
  return worst;
}

TEST_F(EffectsPreview, NeighbourhoodEffectsArePreviewedAtTheImagesScale) {
  fImage = Detailed(1200, 900);
  fProc->SetAttachedIEBitmap(fImage.get());
  fProc->IPDialogParams()->Operation = peOtherEffects;
  Run(TPreviewEffects{peOtherEffects, peSmoothing}, [&](TfPreviews& f) {
    ASSERT_LT(f.VevozAd1()->Zoom(), 50);  // the whole picture is shown reduced
    for (const int method : {5 /* Blur */, 7 /* Emboss */}) {
      Find<QListWidget>(f, "lbxMethods")->setCurrentRow(method);
      f.PreviewButton->click();
      EXPECT_EQ(f.PreviewScale(), 1.0) << method;
      EXPECT_LE(MaxDifferenceFromTheResult(f), 1) << method;
    }
    // A colour effect still shows the whole visible area.
    Find<QListWidget>(f, "lbxMethods")->setCurrentRow(24);  // Negative
    f.PreviewButton->click();
    EXPECT_EQ(f.PreviewSourceRect().Width(), 1200);
    EXPECT_LT(f.PreviewScale(), 0.5);

    // On a zoomable page the preview follows the source view.
    Open(f, "tabSNNSmoothing");
    Find<QComboBox>(f, "cmbSmoothMethod")->setCurrentIndex(2);  // Blur
    Find<QLineEdit>(f, "edtSmoothStrength")->setText("3");
    f.PreviewButton->click();
    EXPECT_LE(MaxDifferenceFromTheResult(f), 1);
    TVevozAdView* v = f.VevozAd1();
    v->SetZoom(100);
    v->SetViewXY(700, 500);
    const TRect r = f.PreviewSourceRect();
    EXPECT_GE(r.Left, 700);
    EXPECT_GE(r.Top, 500);
    EXPECT_LE(r.Right, 700 + v->ClientWidth());
    EXPECT_LE(r.Bottom, 500 + v->ClientHeight());
    EXPECT_LE(MaxDifferenceFromTheResult(f), 1);
    f.CancelButton->click();
  });
}

TEST_F(EffectsPreview, ShadowSizesFollowThePreviewsScale) {
  // The shadow widens the image by as much as its radius and offset: the preview, a reduced copy,
  // must widen by that much reduced too.
  fImage = Detailed(1200, 900);
  fProc->SetAttachedIEBitmap(fImage.get());
  TIEImageEffect* in = fProc->IPDialogParams();
  in->Operation = peSoftShadow;
  in->Shadow_Position = iespBottomRight;
  in->Shadow_Radius = 30;
  in->Shadow_Offset = 40;
  Run(TPreviewEffects{peSoftShadow}, [&](TfPreviews& f) {
    f.PreviewButton->click();
    const double scale = f.PreviewScale();
    ASSERT_LT(scale, 0.5);
    TIEBitmap full;
    full.Assign(f.VevozAd1()->GetIEBitmap());
    TProgressRec pr;
    ASSERT_TRUE(ApplyEffectToBitmap(&full, f.CurrParams(), pr));
    const int32_t grown = full.Width() - 1200;
    ASSERT_GT(grown, 40);
    const int32_t shown = f.PreviewSourceRect().Width();
    const double previewGrown = f.VevozAd2()->GetIEBitmap()->Width() - shown * scale;
    EXPECT_NEAR(previewGrown, grown * scale, 3);
    f.CancelButton->click();
  });
}

}  // namespace
