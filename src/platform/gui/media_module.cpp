// pixmora-media.so: video files and playback through QMediaPlayer and a QVideoSink behind the table
// of platform/gui/media_module.h. Built as a module of its own, loaded with the first video opened,
// so Qt Multimedia and the audio and codec libraries it links are not loaded with the program.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QEventLoop>
#include <QImage>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <cmath>
#include <memory>

#include "platform/gui/media_module.h"
#include "platform/rtl/backend_once.h"

namespace {

// How long the player may take to open a file or to show a frame.
constexpr int kWaitMs = 15000;

// Qt 6.4's GStreamer back end fails on plain files here; its FFmpeg back end reads them. Chosen
// before the first player unless the user chose one.
void chooseBackend() {
  static const bool done = [] {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    return true;
  }();
  (void)done;
}

bool playbackAvailable(std::string& Why) {
  chooseBackend();
  QMediaPlayer probe;
  if (!probe.isAvailable()) {
    Why = "Qt Multimedia has no back end on this system";
    return false;
  }
  return true;
}

// ---- Files read frame by frame: the player is paused at the position asked for and the frame
// the sink receives there is taken ----

struct TFile {
  std::unique_ptr<QMediaPlayer> Player;
  std::unique_ptr<QVideoSink> Sink;
};

TFile* file(void* F) {
  return static_cast<TFile*>(F);
}

void* fileOpen(const std::string& FileName, std::string& Why) {
  chooseBackend();
  auto f = std::make_unique<TFile>();
  f->Player = std::make_unique<QMediaPlayer>();
  f->Sink = std::make_unique<QVideoSink>();
  QMediaPlayer* p = f->Player.get();
  if (!p->isAvailable()) {
    Why = "Media playback is not available on this system";
    return nullptr;
  }
  p->setVideoOutput(f->Sink.get());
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
    Why = "Media file cannot be played: " +
          (error.isEmpty() ? std::string("unknown format") : error.toStdString());
    return nullptr;
  }
  if (p->mediaStatus() != QMediaPlayer::LoadedMedia && p->mediaStatus() != QMediaPlayer::BufferedMedia) {
    Why = "Media file did not open in time";
    return nullptr;
  }
  if (!p->hasVideo()) {
    Why = "Media file holds no video";
    return nullptr;
  }
  return f.release();
}

void fileClose(void* F) {
  delete file(F);
}

int64_t fileDuration(void* F) {
  return int64_t(file(F)->Player->duration()) * 10000;
}

int64_t fileTimePerFrame(void* F) {
  const double fps = file(F)->Player->metaData().value(QMediaMetaData::VideoFrameRate).toDouble();
  if (!(fps > 0) || !std::isfinite(fps)) return 0;
  return int64_t(std::llround(1e7 / fps));
}

void fileFrameSize(void* F, int32_t* Width, int32_t* Height) {
  const QSize s = file(F)->Player->metaData().value(QMediaMetaData::Resolution).toSize();
  *Width = s.width();
  *Height = s.height();
}

bool fileFrameAt(void* F, int64_t Position, int32_t* Width, int32_t* Height, std::vector<uint8_t>* BGR,
                 int64_t* FrameTime) {
  QMediaPlayer* p = file(F)->Player.get();
  // A seek while paused does not always bring a frame: the player plays from the position until
  // the frame that starts there comes (within half a frame, as positions are whole
  // milliseconds), then pauses. Frames still on their way from before the seek are passed over.
  const int64_t frameUs = std::max<int64_t>(fileTimePerFrame(F) / 10, 1000);
  const int64_t wantUs = Position / 10;
  QVideoFrame got;
  // A busy machine can make the player drop the frames near the end and reach the end of the
  // media first: the seek is tried again.
  for (int attempt = 0; attempt < 3 && !got.isValid(); ++attempt) {
    // FrameAt hands back the frame by its signature, and the sink delivers frames only as
    // signals: this one wait for the frame stays, bounded by the timer.
    QEventLoop loop;
    QObject::connect(file(F)->Sink.get(), &QVideoSink::videoFrameChanged, &loop,
                     [&](const QVideoFrame& Frame) {
                       if (!Frame.isValid()) return;
                       const int64_t start = Frame.startTime();
                       if (start + frameUs / 2 < wantUs || start > wantUs + 2 * frameUs) return;
                       got = Frame;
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
  const int32_t w = img.width(), h = img.height();
  BGR->resize(size_t(w) * size_t(h) * 3);
  for (int32_t y = 0; y < h; ++y) {
    const uchar* s = img.constScanLine(y);
    uint8_t* d = &(*BGR)[size_t(y) * size_t(w) * 3];
    for (int32_t x = 0; x < w; ++x) {
      d[3 * x] = s[3 * x + 2];
      d[3 * x + 1] = s[3 * x + 1];
      d[3 * x + 2] = s[3 * x];
    }
  }
  *Width = w;
  *Height = h;
  *FrameTime = int64_t(got.startTime()) * 10;
  return true;
}

// ---- Players: frames arrive through the sink, the end of the media is announced ----

struct TPlayer {
  std::unique_ptr<QMediaPlayer> Player;
  std::unique_ptr<QVideoSink> Sink;
  std::unique_ptr<QAudioOutput> Audio;
  QVideoFrame Last;
};

TPlayer* player(void* P) {
  return static_cast<TPlayer*>(P);
}

void playerClose(void* P) {
  std::unique_ptr<TPlayer> m(player(P));
  m->Player->disconnect();
  m->Player->stop();
  m->Sink->disconnect();
  m->Player.reset();
  m->Sink.reset();
  m->Audio.reset();
}

void* playerOpen(const std::string& FileName, bool RenderAudio, TIEMediaModule::TPlayerEvents Events,
                 std::string& Why) {
  chooseBackend();
  auto m = std::make_unique<TPlayer>();
  m->Player = std::make_unique<QMediaPlayer>();
  m->Sink = std::make_unique<QVideoSink>();
  m->Player->setVideoOutput(m->Sink.get());
  if (RenderAudio && !QMediaDevices::defaultAudioOutput().isNull()) {
    m->Audio = std::make_unique<QAudioOutput>();
    m->Player->setAudioOutput(m->Audio.get());
  }
  // Opening is synchronous by its signature (the callers read the duration and frames as soon as
  // it returns), and Qt Multimedia tells of a loaded source only through its signals: this one
  // wait for them stays, bounded by the timer.
  QEventLoop loop;
  QString error;
  auto status = QObject::connect(m->Player.get(), &QMediaPlayer::mediaStatusChanged, &loop,
                                 [&](QMediaPlayer::MediaStatus s) {
                                   if (s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia)
                                     loop.quit();
                                 });
  auto failure = QObject::connect(m->Player.get(), &QMediaPlayer::errorOccurred, &loop,
                                  [&](QMediaPlayer::Error, const QString& Text) {
                                    error = Text;
                                    loop.quit();
                                  });
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  m->Player->setSource(QUrl::fromLocalFile(QString::fromStdString(FileName)));
  if (m->Player->mediaStatus() == QMediaPlayer::LoadingMedia) loop.exec();
  QObject::disconnect(status);
  QObject::disconnect(failure);
  const QMediaPlayer::MediaStatus s = m->Player->mediaStatus();
  if (!error.isEmpty() || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::LoadingMedia ||
      !m->Player->hasVideo()) {
    Why = !error.isEmpty()                  ? error.toStdString()
          : s == QMediaPlayer::LoadingMedia ? std::string("it did not open in time")
                                            : std::string("it holds no video");
    playerClose(m.release());
    return nullptr;
  }
  TPlayer* raw = m.get();
  QObject::connect(m->Sink.get(), &QVideoSink::videoFrameChanged, m->Sink.get(),
                   [raw, Events](const QVideoFrame& F) {
                     if (!F.isValid() || !Events.WantsFrames(Events.Context)) return;
                     raw->Last = F;
                     Events.NewFrame(Events.Context);
                   });
  QObject::connect(m->Player.get(), &QMediaPlayer::mediaStatusChanged, m->Player.get(),
                   [Events](QMediaPlayer::MediaStatus S) {
                     if (S == QMediaPlayer::EndOfMedia) Events.Ended(Events.Context);
                   });
  m->Player->pause();
  return m.release();
}

void playerPlay(void* P) {
  player(P)->Player->play();
}

void playerPause(void* P) {
  player(P)->Player->pause();
}

void playerStop(void* P) {
  // At the end the player has stopped itself; stopping it again makes a later pause play the
  // file through once more.
  QMediaPlayer* p = player(P)->Player.get();
  if (p->mediaStatus() != QMediaPlayer::EndOfMedia) p->stop();
}

int32_t playerState(void* P) {
  switch (player(P)->Player->playbackState()) {
  case QMediaPlayer::PlayingState:
    return 2;
  case QMediaPlayer::PausedState:
    return 1;
  default:
    return 0;
  }
}

int64_t playerPosition(void* P) {
  return int64_t(player(P)->Player->position()) * 10000;
}

void playerSetPosition(void* P, int64_t Position) {
  player(P)->Player->setPosition(qint64(Position / 10000));
}

int64_t playerDuration(void* P) {
  return int64_t(player(P)->Player->duration()) * 10000;
}

bool playerLastFrame(void* P, int32_t* Width, int32_t* Height, std::vector<uint8_t>* BGR) {
  const QVideoFrame& last = player(P)->Last;
  if (!last.isValid()) return false;
  const QImage img = last.toImage().convertToFormat(QImage::Format_BGR888);
  if (img.isNull()) return false;
  const int32_t w = img.width(), h = img.height();
  BGR->resize(size_t(w) * size_t(h) * 3);
  for (int32_t y = 0; y < h; ++y)
    std::copy_n(img.constScanLine(y), size_t(w) * 3, &(*BGR)[size_t(y) * size_t(w) * 3]);
  *Width = w;
  *Height = h;
  return true;
}

bool playerVideoSize(void* P, int32_t* Width, int32_t* Height) {
  const QSize s = player(P)->Sink->videoSize();
  if (s.isEmpty()) return false;
  *Width = s.width();
  *Height = s.height();
  return true;
}

const TIEMediaModule kTable = {
    playbackAvailable, fileOpen,       fileClose,         fileDuration,   fileTimePerFrame, fileFrameSize,
    fileFrameAt,       playerOpen,     playerClose,       playerPlay,     playerPause,      playerStop,
    playerState,       playerPosition, playerSetPosition, playerDuration, playerLastFrame,  playerVideoSize};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
