// The compare dialog as a user meets it: opened from the File menu with the active image, images
// loaded through the open dialog, the similarity in the differences tab (in the locale's digits),
// cancelled and unreadable files, different sizes, resizing, and closing.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <string>

#include "app/form_compare.h"
#include "app/main_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "platform/gui/dialogs.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "view/vevozad_view.h"

namespace {

// Opens the compare dialog both from the main window and on its own, feeds it generated pictures,
// and reads the outcome from its tab captions and its three views. Load scripts the open dialog
// and clicks a button of the form; once both images are there, the third tab shows their
// similarity and the third view their difference image. The caption is formatted in Qt's default
// locale, which is global state, so the fixture sets it before each test and again afterwards.
// Image and view numbers count from 1, while tab indexes count from 0.
class CompareDialog : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  void TearDown() override {
    // Removes a script that a test may have left behind, so it cannot answer an open dialog of a
    // later test.
    IESetDialogScript(nullptr);
    // The locale test ends on its German case, so without this line a decimal comma would leak
    // into whatever runs next.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    apptest::TAppFixture::TearDown();
  }
  // A PNG whose left Split columns are black and the rest white.
  std::string Png(const std::string& Name, int W, int H, int Split) {
    QImage img(W, H, QImage::Format_RGB888);
    // The comparison with Split is strict: in a picture 40 wide, 40 gives all black, 0 all white,
    // and 20 gives 20 black and 20 white columns.
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        img.setPixel(x, y, x < Split ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    const std::string path = Dir(Name);
    EXPECT_TRUE(img.save(QString::fromStdString(path), "PNG"));
    return path;
  }
  // The open dialog picks File ("" cancels); then button n of the form is clicked.
  static void Load(TFormCompare& c, int n, const std::string& File) {
    // Must be set before the click, which is what opens the dialog. The cast is unchecked, so a
    // click handled here may open nothing but a TOpenDialog.
    IESetDialogScript([File](TObject* d) {
      static_cast<TOpenDialog*>(d)->FileName = File;
      return !File.empty();
    });
    (n == 1 ? c.Button1 : c.Button2)->click();
    IESetDialogScript(nullptr);
  }
  static std::string Tab(TFormCompare& c, int i) { return c.PageControl1->tabText(i).toStdString(); }
  apptest::TDialogScript fScript;
};

TEST_F(CompareDialog, OpensWithTheActiveImageAndComparesTheOneLoaded) {
  std::filesystem::create_directories(Dir("pics"));
  apptest::WritePng(Dir("pics/a.png"), 64, 48);
  auto f = std::make_unique<TMainForm>(std::vector<std::string>{Dir("pics/a.png")});
  f->show();
  f->FormShow();
  apptest::FinishFileWork(&*f);
  QApplication::processEvents();
  ASSERT_TRUE(f->Action("CompareImages1")->isEnabled());
  EXPECT_EQ(f->Action("CompareImages1")->text().toStdString(), "Compare Images...");
  // The checks on the dialog sit in a callback; without this flag the test would pass unnoticed if
  // the dialog never opened.
  bool ran = false;
  fScript.Then([&](QDialog* d) {
    ran = true;
    auto* c = dynamic_cast<TFormCompare*>(d);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->windowTitle().toStdString(), "Compare Images");
    EXPECT_EQ(Tab(*c, 0), "  a.png  ");
    EXPECT_EQ(Tab(*c, 1), "  Image 2 ");
    EXPECT_EQ(Tab(*c, 2), "  Differences  ");
    EXPECT_EQ(c->Button1->text().toStdString(), "Load Image 1...");
    EXPECT_EQ(c->Button2->text().toStdString(), "Load Image 2...");
    EXPECT_EQ(c->Button3->text().toStdString(), "Close");
    EXPECT_TRUE(c->Loaded(1));
    EXPECT_FALSE(c->Loaded(2));
    // Before anything has been compared, the coverage already reads 1.0.
    EXPECT_EQ(c->Coverage(), 1.0);
    for (int n : {1, 2, 3}) {
      TVevozAdView* v = c->View(n);
      EXPECT_EQ(v->BackgroundOuter(), TColor(f->Settings().BackgroundNormal)) << n;
      EXPECT_EQ(v->MouseInteractGeneral(), TIEMouseInteract{miScroll}) << n;
      EXPECT_EQ(v->MouseWheelParams().ZoomPosition, iemwMouse) << n;
      EXPECT_TRUE(v->MouseWheelParams().InvertDirection) << n;
    }
    EXPECT_EQ(c->View(1)->IEBitmap()->Width(), 64);
    // A copy: the tab's own image is another bitmap.
    EXPECT_NE(c->View(1)->IEBitmap(), f->ActiveVevozAdView()->IEBitmap());
    Load(*c, 2, Dir("pics/a.png"));
    EXPECT_TRUE(c->Loaded(2));
    EXPECT_EQ(Tab(*c, 1), "  a.png  ");
    EXPECT_EQ(Tab(*c, 2), "  Similarity: 100.0%  ");
    TIEBitmap* diff = c->View(3)->IEBitmap();
    EXPECT_EQ(diff->PixelFormat(), ie8g);
    EXPECT_EQ(diff->Width(), 64);
    EXPECT_EQ(diff->Height(), 48);
    // Equal pixels give 0 in the difference image, so comparing a.png with itself leaves 64 * 48 =
    // 3072 zero bytes.
    EXPECT_EQ(pixtest::PixelBytes(*diff), std::vector<uint8_t>(64 * 48, 0));
    c->Button3->click();
    EXPECT_EQ(c->result(), QDialog::Rejected);
    // Closing releases the images: both count as not loaded, and each view is back to a bitmap one
    // pixel wide.
    EXPECT_FALSE(c->Loaded(1));
    EXPECT_FALSE(c->Loaded(2));
    for (int n : {1, 2, 3})
      EXPECT_EQ(c->View(n)->IEBitmap()->Width(), 1) << n;
  });
  f->Action("CompareImages1")->trigger();
  EXPECT_TRUE(ran);
  // Without a tab, image 1 waits for its button.
  while (f->PageCount() > 0)
    f->Page(0)->Close();
  fScript.Then([&](QDialog* d) {
    auto* c = dynamic_cast<TFormCompare*>(d);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(c->Loaded(1));
    EXPECT_EQ(Tab(*c, 0), "  Image 1 ");
    d->reject();
  });
  f->Action("CompareImages1")->trigger();
  // An empty script proves that the second dialog opened and used up its step.
  EXPECT_EQ(fScript.Pending(), 0u);
}

TEST_F(CompareDialog, SimilarityFollowsThePixelsAndTheLocale) {
  const std::string black = Png("black.png", 40, 20, 40), white = Png("white.png", 40, 20, 0),
                    half = Png("half.png", 40, 20, 20);
  // Half against white differs in 20 of 40 columns, each by the full range, which gives 50.0%;
  // black against white differs everywhere and gives 0.0%. The German case repeats the second one
  // to show that only the decimal sign changes.
  struct Case {
    std::string first, second;
    QLocale locale;
    std::string caption;
  } cases[] = {
      {black, white, QLocale(QLocale::English, QLocale::UnitedStates), "  Similarity: 0.0%  "},
      {half, white, QLocale(QLocale::English, QLocale::UnitedStates), "  Similarity: 50.0%  "},
      {half, white, QLocale(QLocale::German, QLocale::Germany), "  Similarity: 50,0%  "},
  };
  for (const Case& k : cases) {
    // Set before the dialog is built, so that every caption it makes uses this case's locale.
    QLocale::setDefault(k.locale);
    TFormCompare c;
    // A null image stands for no active image, so both sides have to be loaded by button.
    c.Prepare(nullptr, std::string(), clBlack);
    Load(c, 1, k.first);
    EXPECT_TRUE(c.Loaded(1));
    EXPECT_EQ(Tab(c, 2), "  Differences  ") << "one image alone is not compared";
    Load(c, 2, k.second);
    EXPECT_EQ(Tab(c, 2), k.caption);
  }
}

TEST_F(CompareDialog, EachShowingStartsWithoutImages) {
  const std::string white = Png("white.png", 40, 20, 0), half = Png("half.png", 40, 20, 20);
  TFormCompare c;
  c.Prepare(nullptr, std::string(), clBlack);
  Load(c, 2, white);
  EXPECT_TRUE(c.Loaded(2));
  EXPECT_EQ(Tab(c, 2), "  Differences  ") << "image 2 alone is not compared";
  c.reject();
  // Shown again: image 2 of the last showing is gone, and image 1 alone is not compared.
  c.Prepare(nullptr, std::string(), clBlack);
  EXPECT_EQ(Tab(c, 1), "  Image 2 ");
  Load(c, 1, half);
  EXPECT_FALSE(c.Loaded(2));
  EXPECT_EQ(Tab(c, 2), "  Differences  ");
  // No stale difference image either: the third view holds the one-pixel bitmap until both images
  // of this showing are loaded.
  EXPECT_EQ(c.View(3)->IEBitmap()->Width(), 1);
  Load(c, 2, white);
  EXPECT_EQ(Tab(c, 2), "  Similarity: 50.0%  ");
}

TEST_F(CompareDialog, CancelledAndUnreadableFilesLoadNothing) {
  const std::string white = Png("white.png", 30, 10, 0);
  ASSERT_TRUE(pixtest::WriteFileText(Dir("bad.png"), "this is no picture"));
  TFormCompare c;
  c.Prepare(nullptr, std::string(), clBlack);
  // Image 1 is loaded first, so that anything wrongly accepted as image 2 would start a comparison
  // and show up in the third caption.
  Load(c, 1, white);
  Load(c, 2, "");
  EXPECT_FALSE(c.Loaded(2));
  EXPECT_EQ(Tab(c, 1), "  Image 2 ");
  Load(c, 2, Dir("bad.png"));
  EXPECT_FALSE(c.Loaded(2));
  EXPECT_EQ(Tab(c, 1), "  Image 2 ");
  EXPECT_EQ(Tab(c, 2), "  Differences  ");
}

TEST_F(CompareDialog, DifferentSizesCompareTheCommonAreaAndResizingFitsTheViews) {
  // The common area is min(200, 50) by min(100, 80), that is 50 x 80. The big picture is black in
  // its first 100 columns and the small one in all 50, so the area matches fully although the
  // pictures differ.
  const std::string big = Png("big.png", 200, 100, 100), small = Png("small.png", 50, 80, 50);
  TFormCompare c;
  c.Prepare(nullptr, std::string(), clBlack);
  c.show();
  Load(c, 1, big);
  Load(c, 2, small);
  EXPECT_EQ(Tab(c, 2), "  Similarity: 100.0%  ");
  EXPECT_EQ(c.View(3)->IEBitmap()->Width(), 50);
  EXPECT_EQ(c.View(3)->IEBitmap()->Height(), 80);
  for (int n : {1, 2, 3})
    c.View(n)->SetZoom(400);
  c.resize(c.width() + 120, c.height() + 90);
  // Waits through the event loop, since the new zoom need not be there as soon as resize returns.
  EXPECT_TRUE(QTest::qWaitFor([&] { return c.View(1)->Zoom() != 400; }));
  // The other tabs are fitted to the size they get when shown.
  for (int n : {2, 3}) {
    c.PageControl1->setCurrentIndex(n - 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.View(n)->Zoom() != 400; })) << n;
  }
  c.reject();
}

} // namespace
