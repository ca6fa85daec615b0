// The save-options dialog as the I/O components show it: its pages for what is asked, the
// parameters it edits after OK, nothing changed after Cancel.
#include <gtest/gtest.h>

#include <QDialogButtonBox>
#include <QPushButton>
#include <QSpinBox>
#include <QComboBox>
#include <QTabWidget>

#include "app/io_previews_form.h"
#include "app_test_support.h"
#include "bitmap/bitmap.h"
#include "components/io_previews_dialog.h"
#include "components/vevozad_io.h"
#include "core/file_types.h"
#include "io/io_params.h"

namespace {

class IOPreviewsForm : public apptest::TAppFixture {
protected:
  void SetUp() override {
    apptest::TAppFixture::SetUp();
    fBitmap.Allocate(20, 10, ie8g);
    fIO = TVevozAdIO::CreateFromBitmap(&fBitmap);
    fIO->Params()->SetJPEG_Quality(60);
    fIO->Params()->SetTIFF_Compression(ioTIFF_UNCOMPRESSED);
  }
  // Sets the quality and the TIFF compression as a user would, then presses Button.
  void Answer(QDialogButtonBox::StandardButton Button, QStringList* Tabs = nullptr) {
    fScript.Then([Button, Tabs](QDialog* d) {
      auto* form = dynamic_cast<TfIOPreviews*>(d);
      ASSERT_NE(form, nullptr);
      if (Tabs)
        for (int i = 0; i < form->Pages()->count(); ++i) Tabs->append(form->Pages()->tabText(i));
      form->findChild<QSpinBox*>("edJPEGQuality")->setValue(85);
      auto* tiff = form->findChild<QComboBox*>("cbTIFFCompression");
      tiff->setCurrentIndex(tiff->findData(int(ioTIFF_LZW)));
      form->findChild<QDialogButtonBox*>()->button(Button)->click();
    });
  }
  apptest::TDialogScript fScript;
  TIEBitmap fBitmap;
  std::unique_ptr<TVevozAdIO> fIO;
};

TEST_F(IOPreviewsForm, OKWritesTheParametersCancelKeepsThem) {
  QStringList tabs;
  int previews = 0;
  fIO->OnIOPreview = [&](TObject*, TObject* Form) {
    EXPECT_NE(dynamic_cast<TfIOPreviews*>(Form), nullptr);
    ++previews;
  };
  Answer(QDialogButtonBox::Cancel);
  EXPECT_FALSE(fIO->DoPreviews(TPreviewParams{ppALL}));
  EXPECT_EQ(fIO->Params()->JPEG_Quality(), 60);
  EXPECT_EQ(fIO->Params()->TIFF_Compression(), ioTIFF_UNCOMPRESSED);

  Answer(QDialogButtonBox::Ok, &tabs);
  EXPECT_TRUE(fIO->DoPreviews(TPreviewParams{ppJPEG, ppTIFF}));
  EXPECT_EQ(fIO->Params()->JPEG_Quality(), 85);
  EXPECT_EQ(fIO->Params()->TIFF_Compression(), ioTIFF_LZW);
  EXPECT_EQ(tabs, (QStringList{"JPEG", "TIFF"}));
  EXPECT_EQ(previews, 2);
  EXPECT_EQ(fScript.Pending(), 0u);
  // The picture is previewed as a 24-bit copy: the grey bitmap itself stays grey.
  EXPECT_EQ(fBitmap.PixelFormat(), ie8g);
}

TEST_F(IOPreviewsForm, PagesFollowWhatIsAsked) {
  struct TCase {
    TPreviewParams Pages;
    int32_t FileType;
    QStringList Want;
  } cases[] = {{TPreviewParams{ppAUTO}, iofPNG, {"PNG"}},
               {TPreviewParams{ppALL}, iofUnknown, {"JPEG", "TIFF", "GIF", "BMP", "PCX", "PNG", "TGA", "JPEG 2000"}},
               {TPreviewParams{ppPDF}, iofUnknown, {}}};
  for (const TCase& c : cases) {
    TIOParams p;
    p.SetFileType(c.FileType);
    TfIOPreviews form;
    form.SetParams(&p);
    EXPECT_EQ(form.SetPreviewParams(c.Pages), !c.Want.isEmpty());
    QStringList got;
    for (int i = 0; i < form.Pages()->count(); ++i) got.append(form.Pages()->tabText(i));
    EXPECT_EQ(got, c.Want) << c.FileType;
  }
  // Pages the form does not have: not shown, nothing changed.
  EXPECT_FALSE(fIO->DoPreviews(TPreviewParams{ppPDF}));
  EXPECT_EQ(fIO->Params()->JPEG_Quality(), 60);
}

} // namespace
