// The number fields with arrows of the effects pages and the batch converter: the number in the
// edit is the field's one value. The arrows and the Up and Down keys step from what was typed,
// and what the field's owner reads is what it shows.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <QToolButton>

#include <string>

#include "app/batch_converter.h"
#include "app/up_down.h"
#include "effects_dialog_fixture.h"
#include "processing/image_effect.h"

namespace {

using effects_test::EffectsDialog;

struct TField {
  const char* Page;
  const char* Edit;
  const char* UpDown;
  int Typed;  // what the user types first
  int Step;   // what one arrow adds
  int Method; // the Auto-Enhance method that shows the field (-1: none needed)
};

const TField kEffectsFields[] = {
    {"tabResize", "edtNewWidth", "updNewWidth", 250, 100, -1},
    {"tabResize", "edtNewHeight", "updNewHeight", 230, 100, -1},
    {"tabResize", "edtNewWidthPercent", "updNewWidthPercent", 50, 5, -1},
    {"tabResize", "edtNewHeightPercent", "updNewHeightPercent", 50, 5, -1},
    {"tabCrop", "edtCropLeft", "updCropLeft", 5, 1, -1},
    {"tabCrop", "edtCropTop", "updCropTop", 5, 1, -1},
    {"tabCrop", "edtCropRight", "updCropRight", 5, 1, -1},
    {"tabCrop", "edtCropBottom", "updCropBottom", 5, 1, -1},
    {"tabSoftShadow", "edtShadowRadius", "updShadowRadius", 7, 1, -1},
    {"tabSoftShadow", "edtShadowOffset", "updShadowOffset", -4, 1, -1},
    {"tabBumpMap", "edtBumpL", "updBumpL", 12, 10, -1},
    {"tabBumpMap", "edtBumpT", "updBumpT", 12, 10, -1},
    {"tabBumpMap", "edtBumpW", "updBumpW", 20, 10, -1},
    {"tabBumpMap", "edtBumpH", "updBumpH", 20, 10, -1},
    {"tabBumpMap", "edtBumpSrc", "updBumpSrc", 40, 10, -1},
    {"tabLens", "edtLensL", "updLensL", 12, 10, -1},
    {"tabLens", "edtLensT", "updLensT", 12, 10, -1},
    {"tabLens", "edtLensW", "updLensW", 20, 10, -1},
    {"tabLens", "edtLensH", "updLensH", 20, 10, -1},
    {"tabLens", "edtLensRef", "updLensRef", 3, 1, -1},
    {"tabSharpen", "edtSharpenSize", "updSharpenSize", 6, 1, -1},
    {"tabPixelize", "edtBlockSize", "updBlockSize", 9, 1, -1},
    {"tabMorph", "edtMorph", "updMorph", 5, 1, -1},
    {"tabFilters", "edtFilter1", "updFilter1", 3, 1, -1},
    {"tabFilters", "edtFilter2", "updFilter2", 3, 1, -1},
    {"tabFilters", "edtFilter3", "updFilter3", 3, 1, -1},
    {"tabFilters", "edtFilter4", "updFilter4", 3, 1, -1},
    {"tabFilters", "edtFilter5", "updFilter5", -3, 1, -1},
    {"tabFilters", "edtFilter6", "updFilter6", 3, 1, -1},
    {"tabFilters", "edtFilter7", "updFilter7", 3, 1, -1},
    {"tabFilters", "edtFilter8", "updFilter8", 3, 1, -1},
    {"tabFilters", "edtFilter9", "updFilter9", 3, 1, -1},
    {"tabFilters", "edtFilterD", "updFilterD", 7, 1, -1},
    {"tabAutoEnhance", "edtAutoEnhance1Slope", "updAutoEnhance1Slope", 30, 1, 0},
    {"tabAutoEnhance", "edtAutoEnhance1Range", "updAutoEnhance1Range", 30, 1, 0},
    {"tabAutoEnhance", "edtAutoEnhance1Quality", "updAutoEnhance1Quality", 7, 1, 0},
    {"tabAutoEnhance", "edtAutoEnhance3Saturation", "updAutoEnhance3Saturation", 20, 1, 1},
};

// Types Typed into the edit, then steps it by the arrows and by the keys: each step starts from
// what the edit shows.
void CheckField(QWidget* Owner, const char* Edit, const char* UpDown, int Typed, int Step) {
  SCOPED_TRACE(Edit);
  auto* e = Owner->findChild<QLineEdit*>(Edit);
  auto* u = Owner->findChild<TUpDown*>(UpDown);
  ASSERT_NE(e, nullptr);
  ASSERT_NE(u, nullptr) << UpDown;
  EXPECT_EQ(u->Associate(), e);
  // The arrows take no focus: Tab goes from field to field.
  EXPECT_EQ(u->Up()->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(u->Down()->focusPolicy(), Qt::NoFocus);
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, QString::number(Typed));
  ASSERT_EQ(e->text(), QString::number(Typed));
  EXPECT_EQ(u->Position(), Typed);
  QTest::mouseClick(u->Up(), Qt::LeftButton);
  EXPECT_EQ(e->text(), QString::number(Typed + Step));
  QTest::mouseClick(u->Down(), Qt::LeftButton);
  QTest::mouseClick(u->Down(), Qt::LeftButton);
  EXPECT_EQ(e->text(), QString::number(Typed - Step));
  QTest::keyClick(e, Qt::Key_Up);
  EXPECT_EQ(e->text(), QString::number(Typed));
  QTest::keyClick(e, Qt::Key_Up);
  EXPECT_EQ(u->Position(), Typed + Step);
}

TEST_F(EffectsDialog, EveryFieldWithArrowsStepsTheNumberTypedInIt) {
  Run(TPreviewEffects{peResize, peCrop, peSoftShadow, peBumpMap, peLens, peSharpen, pePixelize, peMorph, peUserFilt,
                      peAutoEnhance},
      [&](TfPreviews& f) {
        f.show();
        for (const TField& c : kEffectsFields) {
          Open(f, c.Page);
          if (c.Method >= 0) Find<QComboBox>(f, "cmbAutoEnhance")->setCurrentIndex(c.Method);
          QApplication::processEvents();
          CheckField(&f, c.Edit, c.UpDown, c.Typed, c.Step);
        }
        f.reject();
      });
}

TEST_F(EffectsDialog, TheGammaArrowsStepTheFractionWithinItsRange) {
  Run(TPreviewEffects{peAutoEnhance}, [&](TfPreviews& f) {
    f.show();
    Find<QComboBox>(f, "cmbAutoEnhance")->setCurrentIndex(1);
    auto* gamma = Find<QLineEdit>(f, "edtAutoEnhance3Gamma");
    auto* arrows = Find<TUpDown>(f, "updAutoEnhance3Gamma");
    ASSERT_TRUE(gamma && arrows);
    const QLocale here;
    struct TCase {
      double Typed;
      bool Up;
      double Shown;
    } cases[] = {{0.35, true, 0.36}, {0.35, false, 0.34}, {1.0, true, 1.0}, {0.01, false, 0.01}, {0.995, true, 1.0}};
    for (const TCase& c : cases) {
      gamma->setText(here.toString(c.Typed));
      QTest::mouseClick(c.Up ? arrows->Up() : arrows->Down(), Qt::LeftButton);
      bool ok = false;
      EXPECT_NEAR(here.toDouble(gamma->text(), &ok), c.Shown, 1e-9) << c.Typed << (c.Up ? " up" : " down");
      EXPECT_TRUE(ok) << gamma->text().toStdString();
    }
    // What the arrows leave is what the page stores.
    EXPECT_NEAR(f.CurrParams()->AutoEnhance3_Gamma, 1.0, 1e-9);
    f.reject();
  });
}

class BatchUpDowns : public apptest::TAppFixture {};

TEST_F(BatchUpDowns, EveryFieldWithArrowsStepsTheNumberTypedInIt) {
  TfrmBatchConverter c;
  c.FormShow();
  c.show();
  // The border's width is for a border only.
  if (!c.chkAddBorder->isChecked()) c.chkAddBorder->click();
  const TField fields[] = {
      {"", "edtJPEGQuality", "updJPEGQuality", 60, 1, -1}, {"", "edtWidth", "updResizeWidth", 640, 10, -1},
      {"", "edtHeight", "updResizeHeight", 480, 10, -1},   {"", "edtScale", "updScale", 60, 10, -1},
      {"", "edtContrast", "updContrast", -30, 10, -1},     {"", "edtBrightness", "updBrightness", 20, 10, -1},
      {"", "edtBorderWidth", "updBorderWidth", 12, 1, -1},
  };
  for (const TField& f : fields) CheckField(&c, f.Edit, f.UpDown, f.Typed, f.Step);
  // What the conversion takes is what the fields show.
  EXPECT_EQ(c.updScale->Position(), 70);
  c.edtScale->setText("35");
  EXPECT_EQ(c.updScale->Position(), 35);
  // Beyond the range the arrows bring the number back into it.
  c.edtJPEGQuality->setText("150");
  EXPECT_EQ(c.updJPEGQuality->Position(), 100);
  QTest::mouseClick(c.updJPEGQuality->Down(), Qt::LeftButton);
  EXPECT_EQ(c.edtJPEGQuality->text(), "99");
  // Text that is no number steps from the last number the field held.
  c.edtJPEGQuality->setText("x");
  QTest::mouseClick(c.updJPEGQuality->Up(), Qt::LeftButton);
  EXPECT_EQ(c.edtJPEGQuality->text(), "100");
  c.reject();
}

}  // namespace

namespace {

using effects_test::EffectsDialog;

TEST_F(EffectsDialog, TheCurveAndMorphPagesNameTheirFieldsAndTheFilterArrowsKeepTheirRange) {
  Run(TPreviewEffects{peColorCurve, peMorph, peUserFilt}, [&](TfPreviews& f) {
    f.show();
    struct TCase {
      const char* Name;
      const char* Text;
    } cases[] = {{"lblChannel", "Channels"}, {"lblMorphing", "Morphing Filter"}, {"Label37", "Filter:"},
                 {"Label38", "Window Size:"}};
    for (const TCase& c : cases)
      if (auto* l = Find<QLabel>(f, c.Name)) EXPECT_EQ(l->text().toStdString(), c.Text) << c.Name;
    if (auto* channel = Find<QComboBox>(f, "cmbChannel")) EXPECT_EQ(channel->itemText(0).toStdString(), "All");
    if (auto* heading = Find<QLabel>(f, "lblMorphing")) EXPECT_TRUE(heading->font().bold());
    // A step past the range stops at its end.
    Open(f, "tabFilters");
    auto* e = Find<QLineEdit>(f, "edtFilterD");
    auto* u = Find<TUpDown>(f, "updFilterD");
    ASSERT_TRUE(e && u);
    e->setText("100");
    QTest::mouseClick(u->Up(), Qt::LeftButton);
    EXPECT_EQ(e->text().toStdString(), "100");
    e->setText("-100");
    QTest::mouseClick(u->Down(), Qt::LeftButton);
    EXPECT_EQ(e->text().toStdString(), "-100");
    EXPECT_EQ(f.CurrParams()->UserFilter_Values.Divisor, -100);
    f.reject();
  });
}

}  // namespace
