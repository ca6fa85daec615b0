// The preview pane of the file dialogs on screen: it makes its pictures off the GUI thread (the
// dialog goes on while a file decodes), and each frame of the file under the cursor once, however
// often the pane plays it. (The widget application comes from host_test.cpp's environment.)
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/gui/dialogs.h"
#include "platform/gui/queued_call.h"
#include "support/temp_files.h"

namespace {

// The file dialog shown now, or null.
QFileDialog* ShownFileDialog() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) return d;
  return nullptr;
}

TEST(FilePreviewPane, PicturesAreMadeOffTheGuiThreadOnceForEachFrame) {
  pixtest::TTempDir dir("pixmora-preview-pane");
  const std::string anim = dir.File("anim.bin");
  ASSERT_TRUE(pixtest::WriteFileText(anim, "three frames"));

  // The maker: three frames of 4 x 4 pixels, 10 ms each; the first call waits until the test
  // lets it go (a file that takes long to decode). It keeps what it uses: a call may outlive the
  // dialog.
  struct TMade {
    std::mutex Lock;
    std::condition_variable Changed;
    bool Go = false, OnGuiThread = false;
    std::map<std::pair<std::string, int32_t>, int> Calls;
  };
  const auto made = std::make_shared<TMade>();
  TOpenDialog d;
  d.AlwaysAnimate = true;
  d.Preview = [made](const std::string& File, int32_t Frame, TIEFilePreview& P) {
    {
      std::unique_lock<std::mutex> hold(made->Lock);
      ++made->Calls[{File, Frame}];
      made->OnGuiThread = made->OnGuiThread || IEIsGUIThread();
      made->Changed.wait_for(hold, std::chrono::seconds(30), [&] { return made->Go; });
    }
    P.Width = P.Height = 4;
    P.BGR.assign(4 * 4 * 3, uint8_t(80 * Frame));
    P.FrameCount = 3;
    P.DelayMs = 10;
    P.Text = "frame " + std::to_string(Frame);
    return true;
  };

  bool ran = false;
  QTimer::singleShot(0, [&] {
    ran = true;
    QFileDialog* fd = ShownFileDialog();
    ASSERT_NE(fd, nullptr);
    auto* text = fd->findChild<QLabel*>("FilePreviewText");
    auto* picture = fd->findChild<QLabel*>("FilePreviewPicture");
    [&] {
      ASSERT_TRUE(text && picture);
      // The file under the cursor: the dialog goes on at once, nothing is shown yet.
      emit fd->currentChanged(QString::fromStdString(anim));
      EXPECT_TRUE(text->text().isEmpty());
      {
        std::lock_guard<std::mutex> hold(made->Lock);
        made->Go = true;
      }
      made->Changed.notify_all();
      // The frames play round: the last one, then the first again.
      EXPECT_TRUE(QTest::qWaitFor([&] { return text->text() == QStringLiteral("frame 2"); }, 20000));
      EXPECT_TRUE(QTest::qWaitFor([&] { return text->text() == QStringLiteral("frame 0"); }, 20000));
      EXPECT_FALSE(picture->pixmap().isNull());
    }();
    fd->reject();
  });
  EXPECT_FALSE(d.Execute());
  EXPECT_TRUE(ran);
  std::lock_guard<std::mutex> hold(made->Lock);
  EXPECT_FALSE(made->OnGuiThread);
  const std::map<std::pair<std::string, int32_t>, int> once = {{{anim, 0}, 1}, {{anim, 1}, 1}, {{anim, 2}, 1}};
  EXPECT_EQ(made->Calls, once);
}

} // namespace
