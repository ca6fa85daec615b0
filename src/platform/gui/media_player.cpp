// TIEDirectShow over QMediaPlayer: frames arrive through a QVideoSink, the end of the media
// becomes the completion event.
#include "platform/gui/media_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <deque>
#include <filesystem>

#include "platform/gui/media_file.h"
#include "platform/rtl/errors.h"

struct TIEDirectShow::TImpl {
  std::unique_ptr<QMediaPlayer> Player;
  std::unique_ptr<QVideoSink> Sink;
  std::unique_ptr<QAudioOutput> Audio;
  QVideoFrame Last;
  std::deque<int32_t> Events;
};

TIEDirectShow::TIEDirectShow() : fImpl(std::make_unique<TImpl>()) {}

TIEDirectShow::~TIEDirectShow() { Disconnect(); }

void TIEDirectShow::Connect() {
  Disconnect();
  std::string why;
  if (!IEMediaPlaybackAvailable(why)) throw EIEException(why);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(FileInput), ec))
    throw EIEException("Video file not found: " + FileInput);
  TImpl& m = *fImpl;
  m.Player = std::make_unique<QMediaPlayer>();
  m.Sink = std::make_unique<QVideoSink>();
  m.Player->setVideoOutput(m.Sink.get());
  if (RenderAudio && !QMediaDevices::defaultAudioOutput().isNull()) {
    m.Audio = std::make_unique<QAudioOutput>();
    m.Player->setAudioOutput(m.Audio.get());
  }
  // Connect is synchronous by its signature (its callers read Duration and frames as soon as it
  // returns), and Qt Multimedia tells of a loaded source only through its signals: this one wait
  // for them stays, bounded by the timer.
  QEventLoop loop;
  QString error;
  auto status = QObject::connect(m.Player.get(), &QMediaPlayer::mediaStatusChanged, &loop,
                                 [&](QMediaPlayer::MediaStatus s) {
                                   if (s != QMediaPlayer::LoadingMedia && s != QMediaPlayer::NoMedia) loop.quit();
                                 });
  auto failure = QObject::connect(m.Player.get(), &QMediaPlayer::errorOccurred, &loop,
                                  [&](QMediaPlayer::Error, const QString& Text) {
                                    error = Text;
                                    loop.quit();
                                  });
  QTimer::singleShot(15000, &loop, &QEventLoop::quit);
  m.Player->setSource(QUrl::fromLocalFile(QString::fromStdString(FileInput)));
  if (m.Player->mediaStatus() == QMediaPlayer::LoadingMedia) loop.exec();
  QObject::disconnect(status);
  QObject::disconnect(failure);
  const QMediaPlayer::MediaStatus s = m.Player->mediaStatus();
  if (!error.isEmpty() || s == QMediaPlayer::InvalidMedia || s == QMediaPlayer::LoadingMedia ||
      !m.Player->hasVideo()) {
    const std::string reason = !error.isEmpty() ? error.toStdString()
                               : s == QMediaPlayer::LoadingMedia ? std::string("it did not open in time")
                                                                 : std::string("it holds no video");
    Disconnect();
    throw EIEException("The video cannot be played: " + reason);
  }
  QObject::connect(m.Sink.get(), &QVideoSink::videoFrameChanged, m.Sink.get(), [this](const QVideoFrame& F) {
    if (!EnableSampleGrabber || !F.isValid()) return;
    fImpl->Last = F;
    if (OnNewFrame) OnNewFrame();
  });
  QObject::connect(m.Player.get(), &QMediaPlayer::mediaStatusChanged, m.Player.get(),
                   [this](QMediaPlayer::MediaStatus S) {
                     if (S != QMediaPlayer::EndOfMedia) return;
                     fImpl->Events.push_back(IEEC_COMPLETE);
                     if (OnEvent) OnEvent();
                   });
  EndOfStream = false;
  m.Player->pause();
}

void TIEDirectShow::Disconnect() {
  TImpl& m = *fImpl;
  if (m.Player) {
    m.Player->disconnect();
    m.Player->stop();
  }
  if (m.Sink) m.Sink->disconnect();
  m.Player.reset();
  m.Sink.reset();
  m.Audio.reset();
  m.Last = QVideoFrame();
  m.Events.clear();
}

bool TIEDirectShow::Connected() const { return fImpl->Player != nullptr; }

void TIEDirectShow::Run() {
  if (!fImpl->Player) return;
  EndOfStream = false;
  fImpl->Player->play();
}

void TIEDirectShow::Pause() {
  if (fImpl->Player) fImpl->Player->pause();
}

void TIEDirectShow::Stop() {
  // At the end the player has stopped itself; stopping it again makes a later pause play the
  // file through once more.
  if (fImpl->Player && fImpl->Player->mediaStatus() != QMediaPlayer::EndOfMedia) fImpl->Player->stop();
}

TIEDirectShowState TIEDirectShow::State() const {
  if (!fImpl->Player) return gsStopped;
  switch (fImpl->Player->playbackState()) {
    case QMediaPlayer::PlayingState: return gsRunning;
    case QMediaPlayer::PausedState: return gsPaused;
    default: return gsStopped;
  }
}

int64_t TIEDirectShow::Position() const {
  return fImpl->Player ? int64_t(fImpl->Player->position()) * 10000 : 0;
}

void TIEDirectShow::SetPosition(int64_t Value) {
  if (fImpl->Player) fImpl->Player->setPosition(qint64(Value / 10000));
}

int64_t TIEDirectShow::Duration() const {
  return fImpl->Player ? int64_t(fImpl->Player->duration()) * 10000 : 0;
}

bool TIEDirectShow::GetSample(int32_t& Width, int32_t& Height, std::vector<uint8_t>& BGR) const {
  if (!fImpl->Last.isValid()) return false;
  const QImage img = fImpl->Last.toImage().convertToFormat(QImage::Format_BGR888);
  if (img.isNull()) return false;
  Width = img.width();
  Height = img.height();
  BGR.resize(size_t(Width) * size_t(Height) * 3);
  for (int32_t y = 0; y < Height; ++y)
    std::copy_n(img.constScanLine(y), size_t(Width) * 3, &BGR[size_t(y) * size_t(Width) * 3]);
  return true;
}

bool TIEDirectShow::GetEventCode(int32_t& Code) {
  if (fImpl->Events.empty()) return false;
  Code = fImpl->Events.front();
  fImpl->Events.pop_front();
  return true;
}

bool TIEDirectShow::GetCurrentVideoFormat(int32_t& Width, int32_t& Height) const {
  if (!fImpl->Sink) return false;
  const QSize s = fImpl->Sink->videoSize();
  if (s.isEmpty()) return false;
  Width = s.width();
  Height = s.height();
  return true;
}
