// Pictures of more than a byte a sample (16-bit grey, 48-bit RGB, float grey) through the effects
// dialog of the window: Ctrl+E, Ctrl+Q and Adjust Colors with Shift (every page), an effect, OK.
// The picture keeps its format and gets the samples the effect engine makes at that depth (the
// dialog only previews on a 24-bit copy); a selection, also a feathered one, changes only its
// part; Ctrl+Z gives the picture back as it was, Ctrl+Y the effect again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/effects_dialog.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/effect_engine.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/progress.h"
#include "platform/gui/control_host.h"
#include "platform/gui/input_state.h"
#include "processing/image_effect.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace {

using pixtest::PixelBytes;

constexpr int32_t kW = 64, kH = 48;

// Samples of every level, not only the multiples of 257 a byte reaches.
std::unique_ptr<TIEBitmap> DeepPicture(TIEPixelFormat Pf) {
  auto b = std::make_unique<TIEBitmap>();
  b->Allocate(kW, kH, Pf);
  for (int32_t y = 0; y < kH; ++y) {
    auto* row = static_cast<uint8_t*>(b->GetScanLine(y));
    for (int32_t x = 0; x < kW; ++x) {
      if (Pf == ie32f) {
        const float v = float(x * kH + y) / float(kW * kH) * 0.9f + 0.05f;
        std::memcpy(row + x * 4, &v, 4);
        continue;
      }
      const int channels = Pf == ie48RGB ? 3 : 1;
      for (int c = 0; c < channels; ++c) {
        const uint16_t v = uint16_t((x * 977 + y * 131 + c * 20011 + 7) % 60000 + 2000);
        std::memcpy(row + (x * channels + c) * 2, &v, 2);
      }
    }
  }
  return b;
}

// Each sample of a deep picture as a number (words, or floats).
std::vector<double> Samples(TIEBitmap& B) {
  std::vector<double> out;
  const int channels = B.PixelFormat() == ie48RGB ? 3 : 1;
  for (int32_t y = 0; y < B.Height(); ++y) {
    const auto* row = static_cast<const uint8_t*>(B.GetScanLine(y));
    for (int32_t i = 0; i < B.Width() * channels; ++i) {
      if (B.PixelFormat() == ie32f) {
        float f = 0;
        std::memcpy(&f, row + i * 4, 4);
        out.push_back(f);
      } else {
        uint16_t w = 0;
        std::memcpy(&w, row + i * 2, 2);
        out.push_back(w);
      }
    }
  }
  return out;
}

// Some sample lies between the levels a byte reaches.
bool HasFineLevels(TIEBitmap& B) {
  for (double v : Samples(B)) {
    const double level = B.PixelFormat() == ie32f ? v * 255 : v / 257;
    if (std::fabs(level - std::round(level)) > 0.01) return true;
  }
  return false;
}

class EffectsDepth : public apptest::TFormFixture<TMainForm> {
protected:
  void SetUp() override {
    apptest::TFormFixture<TMainForm>::SetUp();
    apptest::WritePng(Dir("a.png"), 20, 10, 1);
    fForm = apptest::ShowForm<TMainForm>({Dir("a.png")});
    ASSERT_EQ(fForm->PageCount(), 1);
    fForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
  }
  void TearDown() override {
    IESetKeyPressed(VK_SHIFT, false);
    apptest::TFormFixture<TMainForm>::TearDown();
  }
  // The view's own component reads a TIFF of the picture at its depth; the undo list starts empty.
  void Open(TIEPixelFormat Pf) {
    const std::string file = Dir("deep.tif");
    auto deep = DeepPicture(Pf);
    auto writer = TVevozAdIO::CreateFromBitmap(deep.get());
    writer->SaveToFileTIFF(file);
    TVevozAdView* v = View();
    v->IO()->Params()->SetNativePixelFormat(true);
    ASSERT_TRUE(v->IO()->LoadFromFile(file, true)) << v->IO()->LastError();
    ASSERT_EQ(v->IEBitmap()->PixelFormat(), Pf);
    ASSERT_TRUE(HasFineLevels(*v->IEBitmap()));
    v->Proc()->ClearAllUndo();
    v->Proc()->ClearAllRedo();
    v->Deselect();
    fOriginal = std::make_unique<TIEBitmap>(v->IEBitmap());
  }
  // A key on the window, active again after a dialog.
  void Key(Qt::Key K, Qt::KeyboardModifiers M) {
    fForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(fForm.get()));
    QWidget* to = QApplication::focusWidget();
    QTest::keyClick(to ? to : static_cast<QWidget*>(fForm.get()), K, M);
    apptest::PumpEvents();
  }
  // The effect the dialog chose, applied by the engine alone to the picture as it was.
  std::unique_ptr<TIEBitmap> EngineResult() {
    auto b = std::make_unique<TIEBitmap>(fOriginal.get());
    TProgressRec progress;
    EXPECT_TRUE(ApplyEffectToBitmap(b.get(), View()->Proc()->IPDialogParams(), progress));
    return b;
  }
  std::unique_ptr<TIEBitmap> fOriginal;
};

// How a case opens the dialog and what it does there before OK.
struct TDepthCase {
  const char* Name;
  std::function<void()> Open; // the command, by key or menu
  std::function<void(TfPreviews&)> Choose;
  bool ByKey; // OK by the Return key, else by a click
};

TfPreviews* AsPreviews(QDialog* D) {
  auto* f = dynamic_cast<TfPreviews*>(D);
  EXPECT_NE(f, nullptr);
  return f;
}

void Close(TfPreviews& F, bool ByKey) {
  if (ByKey) {
    F.show();
    QTest::keyClick(&F, Qt::Key_Return);
  } else {
    F.OkButton->click();
  }
  EXPECT_EQ(F.result(), int(QDialog::Accepted));
}

TEST_F(EffectsDepth, EffectsKeepThePicturesDepthAndUndoGivesItBack) {
  auto ctrl = [this](Qt::Key K) { return [this, K] { Key(K, Qt::ControlModifier); }; };
  auto everyPage = [this] {
    IESetKeyPressed(VK_SHIFT, true);
    Trigger("miColorAdjust");
    IESetKeyPressed(VK_SHIFT, false);
  };
  auto otherEffect = [](int Row) {
    return [Row](TfPreviews& F) { F.findChild<QListWidget*>("lbxMethods")->setCurrentRow(Row); };
  };
  auto smoothing = [](int Method) {
    return [Method](TfPreviews& F) {
      F.PageControl1->setCurrentWidget(F.findChild<QWidget*>("tabSNNSmoothing"));
      F.findChild<QSlider*>("trkSmoothStrength")->setValue(3);
      F.findChild<QComboBox*>("cmbSmoothMethod")->setCurrentIndex(Method);
    };
  };
  const TDepthCase cases[] = {
      {"Ctrl+E, Negative", ctrl(Qt::Key_E), otherEffect(24), true},
      {"Ctrl+E, Contrast", ctrl(Qt::Key_E), otherEffect(13), false},
      {"Ctrl+E, Blur", ctrl(Qt::Key_E), otherEffect(5), true},
      {"Ctrl+Q, Contrast page",
       ctrl(Qt::Key_Q),
       [](TfPreviews& F) {
         F.PageControl1->setCurrentWidget(F.findChild<QWidget*>("tabContrast"));
         F.findChild<QSlider*>("trkContrast")->setValue(40);
       },
       false},
      {"every page, Smoothing, Gaussian", everyPage, smoothing(5), true},
      {"every page, Smoothing, Median", everyPage, smoothing(6), false},
      {"every page, Smoothing, Denoising", everyPage, smoothing(3), false},
      {"every page, Rotate", everyPage,
       [](TfPreviews& F) {
         F.PageControl1->setCurrentWidget(F.findChild<QWidget*>("tabRotate"));
         F.CurrParams()->Rotate_Angle = 90;
       },
       true},
  };
  for (const TIEPixelFormat pf : {ie16g, ie48RGB, ie32f}) {
    for (const TDepthCase& c : cases) {
      SCOPED_TRACE(IEPixelFormatName(pf) + ", " + c.Name);
      ASSERT_NO_FATAL_FAILURE(Open(pf));
      bool shown = false;
      fScript.Then([&](QDialog* d) {
        TfPreviews* f = AsPreviews(d);
        ASSERT_NE(f, nullptr);
        shown = true;
        c.Choose(*f);
        Close(*f, c.ByKey);
      });
      c.Open();
      ASSERT_TRUE(shown);
      TIEBitmap* image = View()->IEBitmap();
      ASSERT_EQ(image->PixelFormat(), pf);
      const std::vector<uint8_t> done = PixelBytes(*image);
      EXPECT_NE(done, PixelBytes(*fOriginal));
      EXPECT_EQ(done, PixelBytes(*EngineResult()));
      // Undo brings back the very picture, redo the effect.
      Key(Qt::Key_Z, Qt::ControlModifier);
      ASSERT_EQ(View()->IEBitmap()->PixelFormat(), pf);
      EXPECT_EQ(PixelBytes(*View()->IEBitmap()), PixelBytes(*fOriginal));
      Key(Qt::Key_Y, Qt::ControlModifier);
      ASSERT_EQ(View()->IEBitmap()->PixelFormat(), pf);
      EXPECT_EQ(PixelBytes(*View()->IEBitmap()), done);
    }
  }
}

// The negative at depth is exact: every word and float inverted, none rounded to a byte.
TEST_F(EffectsDepth, TheNegativeInvertsEveryLevel) {
  for (const TIEPixelFormat pf : {ie16g, ie48RGB, ie32f}) {
    SCOPED_TRACE(IEPixelFormatName(pf));
    ASSERT_NO_FATAL_FAILURE(Open(pf));
    fScript.Then([](QDialog* d) {
      TfPreviews* f = AsPreviews(d);
      ASSERT_NE(f, nullptr);
      f->findChild<QListWidget*>("lbxMethods")->setCurrentRow(24);
      Close(*f, true);
    });
    Key(Qt::Key_E, Qt::ControlModifier);
    const std::vector<double> before = Samples(*fOriginal), after = Samples(*View()->IEBitmap());
    ASSERT_EQ(after.size(), before.size());
    const double top = pf == ie32f ? 1.0 : 65535.0;
    for (size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], top - before[i], 1e-6) << i;
  }
}

// A selection, plain or feathered: its inside gets the effect at the picture's depth (whole, or
// blended through the feathered edge's weights), the rest stays as it was.
TEST_F(EffectsDepth, ASelectionChangesOnlyItsPart) {
  for (const bool feathered : {false, true}) {
    for (const TIEPixelFormat pf : {ie16g, ie48RGB, ie32f}) {
      SCOPED_TRACE(IEPixelFormatName(pf) + (feathered ? ", feathered" : ""));
      ASSERT_NO_FATAL_FAILURE(Open(pf));
      TVevozAdView* v = View();
      v->SetSelectionBase(iesbBitmap);
      v->Select(10, 8, 40, 30, iespReplace);
      if (feathered) v->MakeSelectionFeather(3);
      ASSERT_TRUE(v->Selected());
      fScript.Then([](QDialog* d) {
        TfPreviews* f = AsPreviews(d);
        ASSERT_NE(f, nullptr);
        f->findChild<QListWidget*>("lbxMethods")->setCurrentRow(24);
        Close(*f, false);
      });
      Key(Qt::Key_E, Qt::ControlModifier);
      TIEBitmap* image = v->IEBitmap();
      ASSERT_EQ(image->PixelFormat(), pf);
      const int channels = pf == ie48RGB ? 3 : 1;
      const std::vector<double> before = Samples(*fOriginal), after = Samples(*image);
      const double top = pf == ie32f ? 1.0 : 65535.0;
      auto at = [&](const std::vector<double>& S, int32_t X, int32_t Y) { return S[size_t((Y * kW + X) * channels)]; };
      // Outside: untouched.
      for (const auto& [x, y] : {std::pair{1, 1}, {62, 46}, {1, 46}, {62, 1}})
        EXPECT_EQ(at(after, x, y), at(before, x, y)) << x << "," << y;
      // Well inside: the negative; through a feathered edge nearly all of the way.
      for (const auto& [x, y] : {std::pair{25, 19}, {20, 15}, {30, 22}}) {
        const double want = top - at(before, x, y);
        const double left = feathered ? std::fabs(at(before, x, y) - want) / 20 : 0;
        EXPECT_LE(std::fabs(at(after, x, y) - want), left + 1e-6) << x << "," << y;
      }
      v->Deselect();
    }
  }
}

} // namespace
