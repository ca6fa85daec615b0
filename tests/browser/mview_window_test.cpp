// The thumbnail view in a real top-level window (offscreen): a folder of 300 small JPEG and PNG
// files and one corrupt file, loaded by the window's paint or by the background loader.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "browser/mview_icons.h"
#include "io/multi_bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/control_host.h"
#include "platform/gui/tbitmap.h"
#include "mview_test_support.h"
#include "support/temp_files.h"
#include "support/use_codecs.h"

namespace {

constexpr int32_t kPictures = 300, kCorruptAt = 3;

class MViewWindow : public ::testing::Test {
protected:
  // A widget application for this suite unless one exists, and the folder of pictures.
  static void SetUpTestSuite() {
    if (!QCoreApplication::instance()) {
      setenv("QT_QPA_PLATFORM", "offscreen", 0);
      sApp = std::make_unique<QApplication>(sArgc, sArgv);
    }
    pixtest::UseCodecs();
    sDir = std::make_unique<pixtest::TTempDir>("pixmora-mview-window");
    sColours.clear();
    for (int32_t i = 0; i < kPictures; ++i) {
      const std::string name = "p" + std::to_string(i) + (i % 2 ? ".png" : ".jpg");
      sColours[pixtest::SaveSolidPicture(*sDir, name, pixtest::PictureColour(i))] = pixtest::PictureColour(i);
    }
    sCorrupt = sDir->File("corrupt.jpg");
    pixtest::WriteFileText(sCorrupt, std::string("\xFF\xD8\xFF\xE0 cut short", 14));
  }
  static void TearDownTestSuite() {
    sDir.reset();
    sApp.reset();
  }

  // The pictures as entries, the corrupt file among them.
  static void AddPictures(TIECustomMView& View) {
    int32_t n = 0;
    for (const auto& [name, colour] : sColours) {
      if (n++ == kCorruptAt) pixtest::AddFileEntry(View, sCorrupt);
      pixtest::AddFileEntry(View, name);
    }
  }

  // Checks every visible cell of the back buffer: a picture shows its colour, the corrupt file the
  // default file icon. Returns how many cells are visible.
  static int32_t CheckVisibleCells(TIECustomMView& View) {
    const TPoint cell = View.ThumbSizeInfo(itsCell);
    int32_t visible = 0;
    for (int32_t i = 0; i < View.ImageCount(); ++i) {
      if (!View.IsVisible(i)) continue;
      SCOPED_TRACE(View.GetImageFileName(i));
      ++visible;
      const TIEImageInfo* info = View.IEMBitmap()->GetImageInfo(i);
      EXPECT_TRUE(info->image || info->cacheImage);
      if (!info->image && !info->cacheImage) continue;
      const TColor centre =
          View.BackBuffer()->Canvas()->Pixels(info->X - View.ViewX() + cell.X / 2, info->Y - View.ViewY() + cell.Y / 2) &
          0xFFFFFF;
      if (info->Filename != sCorrupt) {
        EXPECT_TRUE(pixtest::NearColour(centre, sColours[info->Filename], 8));
        continue;
      }
      // An existing file that cannot be read shows the default file icon.
      EXPECT_EQ(info->SourceType, iestFileIcon);
      const TPoint area = View.ThumbSizeInfo(itsImage, true);
      TIEBitmap icon, stored;
      IEDrawDocumentIcon(&icon, area.X, area.Y, false);
      View.CopyToIEBitmap(i, &stored, false);
      EXPECT_TRUE(pixtest::SameColours(&stored, &icon));
    }
    return visible;
  }

  static inline int sArgc = 1;
  static inline char sName[] = "test_browser";
  static inline char* sArgv[2] = {sName, nullptr};
  static inline std::unique_ptr<QApplication> sApp;
  static inline std::unique_ptr<pixtest::TTempDir> sDir;
  static inline std::map<std::string, TColor> sColours;
  static inline std::string sCorrupt;
};

void Pump(TIEControlHost& Host) {
  for (int i = 0; i < 5; ++i) {
    QApplication::processEvents();
    Host.Sync();
  }
}

// The view in an 800 x 600 window, laid out.
std::unique_ptr<TIEControlHost> ShowInWindow(TIECustomMView& View) {
  auto host = std::make_unique<TIEControlHost>(&View);
  host->OnError = [](const std::string& Message) { ADD_FAILURE() << Message; };
  host->Widget()->resize(800, 600);
  host->Widget()->show();
  View.Update();
  return host;
}

// Pixels of the window that differ from the back buffer (-1 for another size).
int32_t DifferingPixels(TIEControlHost& Host, TBitmap* Buffer) {
  const QImage shown = Host.Viewport()->grab().toImage();
  if (shown.width() != Buffer->Width() || shown.height() != Buffer->Height()) return -1;
  int32_t differing = 0;
  for (int32_t y = 0; y < Buffer->Height(); ++y)
    for (int32_t x = 0; x < Buffer->Width(); ++x) {
      const TColor c = Buffer->Canvas()->Pixels(x, y) & 0xFFFFFF;
      const QRgb q = shown.pixel(x, y);
      differing += c != TColor(qRed(q) | qGreen(q) << 8 | qBlue(q) << 16);
    }
  return differing;
}

}  // namespace

TEST_F(MViewWindow, TheWindowsPaintLoadsEveryVisibleThumbnail) {
  for (bool remove : {false, true}) {
    SCOPED_TRACE(remove ? "corrupt files removed" : "corrupt files shown as icons");
    TVevozAdMView view;
    // The paint's own loads; the background loader has a window test of its own.
    view.SetThreadPoolSize(0);
    TIEMThumbnailOptionsEx o = view.ThumbnailOptionsEx();
    o.Exclude(ietxShowIconForUnknownFormat);
    view.SetThumbnailOptionsEx(o);
    if (remove) view.SetIOOptionsEx(TIEMIOOptionsEx{ieixRemoveCorrupted});
    int32_t displayed = 0, loaded = 0;
    view.OnAllDisplayed = [&](TObject*) { ++displayed; };
    view.OnImageLoaded = [&](TObject*, int32_t) { ++loaded; };
    AddPictures(view);
    auto window = ShowInWindow(view);
    TIEControlHost& host = *window;
    Pump(host);

    EXPECT_EQ(DifferingPixels(host, view.BackBuffer()), 0);
    ASSERT_EQ(view.ImageCount(), remove ? kPictures : kPictures + 1);
    EXPECT_EQ(view.GetImageFileName(kCorruptAt) == sCorrupt, !remove);
    EXPECT_TRUE(view.IsVisible(kCorruptAt));
    const int32_t visible = CheckVisibleCells(view);
    EXPECT_GT(visible, 20);
    EXPECT_LT(visible, 100);
    EXPECT_EQ(loaded, remove ? visible + 1 : visible);
    EXPECT_EQ(displayed, 1);
    // Later paints find everything shown and stay quiet.
    host.Viewport()->repaint();
    Pump(host);
    EXPECT_EQ(displayed, 1);
    EXPECT_EQ(loaded, remove ? visible + 1 : visible);
  }
}

namespace {

// Pumps the window until Done or about a minute has passed.
template <typename F> void PumpUntil(TIEControlHost& Host, F Done) {
  for (int i = 0; i < 30000 && !Done(); ++i) {
    QApplication::processEvents();
    Host.Sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

TEST_F(MViewWindow, TheLoaderFillsTheWindowOverThreads) {
  TVevozAdMView view;
  view.SetThreadPoolSize(4);
  TIEMThumbnailOptionsEx o = view.ThumbnailOptionsEx();
  o.Exclude(ietxShowIconForUnknownFormat);
  view.SetThumbnailOptionsEx(o);
  std::atomic<int32_t> displayed{0};
  view.OnAllDisplayed = [&](TObject*) { ++displayed; };
  AddPictures(view);
  auto window = ShowInWindow(view);
  TIEControlHost& host = *window;
  // Completions repaint their cells on this thread; the event follows the paint that finds every
  // visible thumbnail.
  PumpUntil(host, [&] { return displayed > 0; });
  ASSERT_EQ(displayed.load(), 1);
  Pump(host);
  EXPECT_EQ(DifferingPixels(host, view.BackBuffer()), 0);
  EXPECT_GT(CheckVisibleCells(view), 20);
}

TEST_F(MViewWindow, ScrollingAndClosingMidLoadEndTheJobsOverThreads) {
  for (bool scroll : {true, false}) {
    SCOPED_TRACE(scroll ? "scrolled, then closed" : "closed");
    auto view = std::make_unique<TVevozAdMView>();
    view->SetThreadPoolSize(4);
    std::atomic<int32_t> displayed{0};
    view->OnAllDisplayed = [&](TObject*) { ++displayed; };
    for (const auto& [name, colour] : sColours) pixtest::AddFileEntry(*view, name);
    auto host = ShowInWindow(*view);
    QApplication::processEvents();
    host->Sync();
    if (scroll) {
      // The first screen's loads are cancelled or done; the new screen fills in.
      view->SetViewY(view->MaximumViewY() / 2);
      PumpUntil(*host, [&] { return displayed > 0; });
      for (int32_t i = 0; i < view->ImageCount(); ++i) {
        const TIEImageInfo* info = view->IEMBitmap()->GetImageInfo(i);
        EXPECT_TRUE(!view->IsVisible(i) || info->image || info->cacheImage) << i;
      }
      view->SetViewY(view->MaximumViewY());
      QApplication::processEvents();
      host->Sync();
    }
    host.reset();
    view.reset();
  }
}
