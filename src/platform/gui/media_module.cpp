// pixmora-media.so: video files read frame by frame with FFmpeg's libraries (media_frames.h), and
// playback through QMediaPlayer and a QVideoSink, behind the table of platform/gui/media_module.h.
// Built as a module of its own, loaded with the first video opened, so FFmpeg, Qt Multimedia and
// the audio and codec libraries they link are not loaded with the program.
#include <QAudioDevice>
#include <QAudioOutput>
#include <QImage>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>

#include <algorithm>
#include <memory>

#include "platform/gui/media_frames.h"
#include "platform/gui/media_module.h"
#include "platform/rtl/backend_once.h"

namespace {

// Qt Multimedia picks its back end once, from QT_MEDIA_BACKEND, when it is first used; the program
// names it at start-up (IEChooseMediaBackEnd), before any thread could read the environment. Qt
// 6.4's GStreamer back end, its default, fails on plain files here.
bool playbackAvailable(std::string& Why) {
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) {
    Why = "Media playback is not available: no media back end was chosen at start-up";
    return false;
  }
  QMediaPlayer probe;
  if (!probe.isAvailable()) {
    Why = "Qt Multimedia has no back end on this system";
    return false;
  }
  return true;
}

// ---- Files: FFmpeg's libraries straight ----

iemedia::TFrames* file(void* F) {
  return static_cast<iemedia::TFrames*>(F);
}

void* fileOpen(const std::string& FileName, int64_t MaxPixels, std::string& Why) {
  return iemedia::FramesOpen(FileName, MaxPixels, Why);
}

void fileClose(void* F) {
  iemedia::FramesClose(file(F));
}

int64_t fileDuration(void* F) {
  return iemedia::FramesDuration(file(F));
}

int64_t fileTimePerFrame(void* F) {
  return iemedia::FramesTimePerFrame(file(F));
}

void fileFrameSize(void* F, int32_t* Width, int32_t* Height) {
  iemedia::FramesSize(file(F), Width, Height);
}

bool fileDecodeAt(void* F, int64_t Position, int32_t* Width, int32_t* Height, int64_t* FrameTime,
                  std::string& Why) {
  return iemedia::FramesDecodeAt(file(F), Position, Width, Height, FrameTime, Why);
}

bool fileCopyFrame(void* F, std::vector<uint8_t>* BGR, std::string& Why) {
  return iemedia::FramesCopy(file(F), BGR, Why);
}

// ---- Players: frames arrive through the sink, the end of the media is announced ----

struct TPlayer {
  std::unique_ptr<QMediaPlayer> Player;
  std::unique_ptr<QVideoSink> Sink;
  std::unique_ptr<QAudioOutput> Audio;
  QVideoFrame Last;
  QMediaPlayer::MediaStatus Status = QMediaPlayer::NoMedia; // the last one announced
  // The run play() began: where it started, the frames shown since, and whether a stale end has
  // been answered by starting it again.
  qint64 RunStart = 0;
  int64_t RunFrames = 0;
  bool RunRestarted = false;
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
  auto m = std::make_unique<TPlayer>();
  m->Player = std::make_unique<QMediaPlayer>();
  m->Sink = std::make_unique<QVideoSink>();
  m->Player->setVideoOutput(m->Sink.get());
  if (RenderAudio && !QMediaDevices::defaultAudioOutput().isNull()) {
    m->Audio = std::make_unique<QAudioOutput>();
    m->Player->setAudioOutput(m->Audio.get());
  }
  TPlayer* raw = m.get();
  QObject::connect(m->Sink.get(), &QVideoSink::videoFrameChanged, m->Sink.get(),
                   [raw, Events](const QVideoFrame& F) {
                     if (!F.isValid()) return;
                     ++raw->RunFrames;
                     if (!Events.WantsFrames(Events.Context)) return;
                     raw->Last = F;
                     Events.NewFrame(Events.Context);
                   });
  // The source is set and the call returns: a back end that loads it in the background tells of
  // its end or its failure through the signals, never by holding this thread.
  m->Player->setSource(QUrl::fromLocalFile(QString::fromStdString(FileName)));
  if (m->Player->error() != QMediaPlayer::NoError || m->Player->mediaStatus() == QMediaPlayer::InvalidMedia) {
    const QString text = m->Player->errorString();
    Why = text.isEmpty() ? std::string("it cannot be played") : text.toStdString();
    playerClose(m.release());
    return nullptr;
  }
  // The end is announced once per run: a back end that tells it again is not heard twice.
  QObject::connect(m->Player.get(), &QMediaPlayer::mediaStatusChanged, m->Player.get(),
                   [raw, Events](QMediaPlayer::MediaStatus S) {
                     const QMediaPlayer::MediaStatus before = raw->Status;
                     raw->Status = S;
                     if (S == QMediaPlayer::EndOfMedia && before != QMediaPlayer::EndOfMedia) {
                       // Played again from the end, the back end may still report the end of
                       // the run before, before its seek has taken effect: a run that ends
                       // before it showed a frame starts once more from where it began.
                       if (raw->RunFrames == 0 && !raw->RunRestarted && raw->RunStart < raw->Player->duration()) {
                         raw->RunRestarted = true;
                         raw->Player->setPosition(raw->RunStart);
                         raw->Player->play();
                         return;
                       }
                       Events.Ended(Events.Context);
                     }
                     else if (S == QMediaPlayer::InvalidMedia)
                       Events.Failed(Events.Context);
                   });
  QObject::connect(m->Player.get(), &QMediaPlayer::errorOccurred, m->Player.get(),
                   [Events](QMediaPlayer::Error, const QString&) { Events.Failed(Events.Context); });
  m->Player->pause();
  return m.release();
}

void playerPlay(void* P) {
  TPlayer* m = player(P);
  m->RunStart = m->Player->mediaStatus() == QMediaPlayer::EndOfMedia ? 0 : m->Player->position();
  m->RunFrames = 0;
  m->RunRestarted = false;
  m->Player->play();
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
  // At the end the player reports the start of the last frame; the end is where it stands.
  const QMediaPlayer* p = player(P)->Player.get();
  if (p->mediaStatus() == QMediaPlayer::EndOfMedia && p->duration() > 0)
    return int64_t(p->duration()) * 10000;
  return int64_t(p->position()) * 10000;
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

const TIEMediaModule kTable = {fileOpen,       fileClose,       fileDuration,   fileTimePerFrame,
                               fileFrameSize,  fileDecodeAt,    fileCopyFrame,  playbackAvailable,
                               playerOpen,     playerClose,     playerPlay,     playerPause,
                               playerStop,     playerState,     playerPosition, playerSetPosition,
                               playerDuration, playerLastFrame, playerVideoSize};

} // namespace

IE_BACKEND_MODULE_TABLE(kTable)
