#pragma once
// The effects dialog's test fixture: a 60 x 40 picture on a processing component, the dialog
// installed as its runner, and a run driven by a script that gets the form.
#include <gtest/gtest.h>

#include <QDialog>
#include <QTabWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/effects_dialog.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/previews_dialog.h"
#include "components/vevozad_proc.h"
#include "support/image_samples.h"
#include "view/vevozad_view.h"

namespace effects_test {

class EffectsDialog : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fImage = pixtest::RgbBitmap(60, 40, [](int32_t x, int32_t y) {
      return TRGB{uint8_t(x * 4), uint8_t(y * 6), uint8_t(100 + x)};
    });
    fProc = std::make_unique<TVevozAdProc>(&fOwner);
    fProc->SetAttachedIEBitmap(fImage.get());
  }
  // Runs the dialog for Effects; Drive gets the form and must close it.
  bool Run(TPreviewEffects Effects, const std::function<void(TfPreviews&)>& Drive) {
    apptest::TDialogScript script;
    script.Then([&](QDialog* d) {
      auto* f = dynamic_cast<TfPreviews*>(d);
      ASSERT_NE(f, nullptr);
      Drive(*f);
    });
    return fProc->DoPreviews(Effects);
  }

public:
  template <class T>
  static T* Find(TfPreviews& f, const char* Name) {
    T* w = f.findChild<T*>(Name);
    EXPECT_NE(w, nullptr) << Name;
    return w;
  }
  static void Open(TfPreviews& f, const char* Page) { f.PageControl1->setCurrentWidget(Find<QWidget>(f, Page)); }
  static std::vector<uint8_t> Result(TfPreviews& f) { return pixtest::PixelBytes(*f.VevozAd2()->GetIEBitmap()); }

protected:
  TObject fOwner;
  std::unique_ptr<TIEBitmap> fImage;
  std::unique_ptr<TVevozAdProc> fProc;
};

}  // namespace effects_test
