// Video frames through QMediaPlayer and a QVideoSink: the player is paused at the position asked
// for and the frame the sink receives there is taken.
#include "platform/gui/media_file.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace {

// How long the player may take to open a file or to show a frame.
constexpr int kWaitMs = 15000;

// Qt 6.4's GStreamer back end fails on plain files here; its FFmpeg back end reads them. Chosen
// before the first player unless the user chose one.
void ChooseBackend() {
  static const bool done = [] {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
  }();
  (void)done;
}

bool OnGuiThread(std::string& Why) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!qobject_cast<QGuiApplication*>(app)) {
    Why = "Media files need a running GUI application";
    return false;
  }
  if (QThread::currentThread() != app->thread()) {
    Why = "Media files are read on the GUI thread";
    return false;
  }
  return true;
}

}  // namespace

struct TIEMediaFile::TImpl {
  std::unique_ptr<QMediaPlayer> Player;
  std::unique_ptr<QVideoSink> Sink;
  int64_t LastFrameTime = -1;
};

TIEMediaFile::TIEMediaFile() : fImpl(std::make_unique<TImpl>()) {}
TIEMediaFile::~TIEMediaFile() = default;

bool TIEMediaFile::Open(const std::string& FileName, std::string& Why) {
  if (!OnGuiThread(Why)) return false;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileName), ec)) {
    Why = "Media file not found: " + FileName;
    return false;
  }
  ChooseBackend();
  fImpl->Player = std::make_unique<QMediaPlayer>();
  fImpl->Sink = std::make_unique<QVideoSink>();
  QMediaPlayer* p = fImpl->Player.get();
  if (!p->isAvailable()) {
    Why = "Media playback is not available on this system";
    return false;
  }
  p->setVideoOutput(fImpl->Sink.get());
  // Frames are taken one at a time: played slowly, a busy machine drops none on the way.
  p->setPlaybackRate(0.05);
  // Open is synchronous by its signature (true with the duration and size readable at once), and
  // Qt Multimedia tells of a loaded source only through its signals: this one wait for them stays,
  // bounded by the timer.
  QEventLoop loop;
  QString error;
  QObject::connect(p, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus s) {
    if (s == QMediaPlayer::LoadedMedia || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::BufferedMedia)
      loop.quit();
  });
  QObject::connect(p, &QMediaPlayer::errorOccurred, &loop, [&](QMediaPlayer::Error, const QString& Text) {
    error = Text;
    loop.quit();
  });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  p->setSource(QUrl::fromLocalFile(QString::fromStdString(FileName)));
  if (p->mediaStatus() != QMediaPlayer::LoadedMedia) loop.exec();
  if (!error.isEmpty() || p->mediaStatus() == QMediaPlayer::InvalidMedia) {
    Why = "Media file cannot be played: " + (error.isEmpty() ? std::string("unknown format") : error.toStdString());
    return false;
  }
  if (p->mediaStatus() != QMediaPlayer::LoadedMedia && p->mediaStatus() != QMediaPlayer::BufferedMedia) {
    Why = "Media file did not open in time";
    return false;
  }
  if (!p->hasVideo()) {
    Why = "Media file holds no video";
    return false;
  }
  return true;
}

int64_t TIEMediaFile::Duration() const {
  return fImpl->Player ? int64_t(fImpl->Player->duration()) * 10000 : 0;
}

int64_t TIEMediaFile::AverageTimePerFrame() const {
  if (!fImpl->Player) return 0;
  const double fps = fImpl->Player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
  if (!(fps > 0) || !std::isfinite(fps)) return 0;
  return int64_t(std::llround(1e7 / fps));
}

int32_t TIEMediaFile::Width() const {
  if (!fImpl->Player) return 0;
  return fImpl->Player->metaData().value(QMediaMetaData::Resolution).toSize().width();
}

int32_t TIEMediaFile::Height() const {
  if (!fImpl->Player) return 0;
  return fImpl->Player->metaData().value(QMediaMetaData::Resolution).toSize().height();
}

int64_t TIEMediaFile::LastFrameTime() const { return fImpl->LastFrameTime; }

bool TIEMediaFile::FrameAt(int64_t Position, int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) {
  QMediaPlayer* p = fImpl->Player.get();
  if (!p) return false;
  // A seek while paused does not always bring a frame: the player plays from the position until
  // the frame that starts there comes (within half a frame, as positions are whole
  // milliseconds), then pauses. Frames still on their way from before the seek are passed over.
  const int64_t frameUs = std::max<int64_t>(AverageTimePerFrame() / 10, 1000);
  const int64_t wantUs = Position / 10;
  QVideoFrame got;
  // A busy machine can make the player drop the frames near the end and reach the end of the
  // media first: the seek is tried again.
  for (int attempt = 0; attempt < 3 && !got.isValid(); ++attempt) {
    // FrameAt hands back the frame by its signature, and the sink delivers frames only as
    // signals: this one wait for the frame stays, bounded by the timer.
    QEventLoop loop;
    QObject::connect(fImpl->Sink.get(), &QVideoSink::videoFrameChanged, &loop, [&](const QVideoFrame& F) {
      if (!F.isValid()) return;
      const int64_t start = F.startTime();
      if (start + frameUs / 2 < wantUs || start > wantUs + 2 * frameUs) return;
      got = F;
      loop.quit();
    });
    QObject::connect(p, &QMediaPlayer::mediaStatusChanged, &loop, [&](QMediaPlayer::MediaStatus s) {
      if (s == QMediaPlayer::EndOfMedia || s == QMediaPlayer::InvalidMedia) loop.quit();
    });
    QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
    p->setPosition(qint64(Position / 10000));
    p->play();
    loop.exec();
    p->pause();
  }
  if (!got.isValid()) return false;
  const QImage img = got.toImage().convertToFormat(QImage::Format_RGB888);
  if (img.isNull()) return false;
  Width = img.width();
  Height = img.height();
  BGR.resize(size_t(Width) * size_t(Height) * 3);
  for (int32_t y = 0; y < Height; ++y) {
    const uchar* s = img.constScanLine(y);
    uint8_t* d = &BGR[size_t(y) * size_t(Width) * 3];
    for (int32_t x = 0; x < Width; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  fImpl->LastFrameTime = int64_t(got.startTime()) * 10;
  return true;
}

bool IEMediaPlaybackAvailable(std::string& Why) {
  if (!OnGuiThread(Why)) return false;
  ChooseBackend();
  QMediaPlayer probe;
  if (!probe.isAvailable()) {
    Why = "Qt Multimedia has no back end on this system";
    return false;
  }
  return true;
}
