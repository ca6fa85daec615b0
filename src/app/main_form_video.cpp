// Videos play in their tab: the view's player copies its frames into the view, the play panel in
// the status bar starts and pauses it, and its track bar follows and seeks the video (or the
// frame of an animation).
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/main_form.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "io/io_params.h"
#include "platform/gui/media_player.h"
#include "platform/gui/timer.h"
#include "view/vevozad_view.h"

void TMainForm::BuildVideoPanel() {
  auto* row = new QHBoxLayout(panVideoTrackBar);
  row->setContentsMargins(0, 0, 0, 0);
  btPlayPause = new QToolButton;
  btPlayPause->setObjectName("btPlayPause");
  btSoundOnOff = new QToolButton;
  btSoundOnOff->setObjectName("btSoundOnOff");
  btSoundOnOff->hide();
  VideoTrackBar = new QSlider(Qt::Horizontal);
  VideoTrackBar->setObjectName("VideoTrackBar");
  VideoTrackBar->setRange(0, 100);
  VideoTrackBar->setTickPosition(QSlider::NoTicks);
  VideoTrackBar->setMinimumWidth(150);
  // The frame (page) on show of a picture of several, "2 / 3".
  lblFrame = new QLabel;
  lblFrame->setObjectName("lblFrame");
  lblFrame->hide();
  row->addWidget(btPlayPause);
  row->addWidget(btSoundOnOff);
  row->addWidget(VideoTrackBar);
  row->addWidget(lblFrame);
  SetPlayPauseImage(1);
  connect(btPlayPause, &QToolButton::clicked, this, [this] { Run([this] { btPlayPauseClick(); }); });
  connect(VideoTrackBar, &QSlider::sliderMoved, this, [this](int) { VideoTrackBarTracking(); });
  fTimerVideoProgress = std::make_unique<TTimer>();
  fTimerVideoProgress->SetEnabled(false);
  fTimerVideoProgress->SetInterval(1000);
  fTimerVideoProgress->OnTimer = [this](TObject*) { TimerVideoProgressTimer(); };
  fVideoTrackingTimer = std::make_unique<TTimer>();
  fVideoTrackingTimer->SetEnabled(false);
  fVideoTrackingTimer->SetInterval(1000);
  fVideoTrackingTimer->OnTimer = [this](TObject*) { Run([this] { VideoTrackingTimerTimer(); }); };
}

bool TMainForm::ActiveViewIs(TVevozAdView* V) const {
  TCloseTabSheet* p = ActivePage();
  return p && p->View() == V;
}

void TMainForm::ReloadAtFrame(int32_t Frame) {
  fReloadFrame = Frame;
  try {
    ReplaceActiveImage(ActivePage()->TheFileName, false, 0, 0, 0, 0, "Cannot reload");
  } catch (...) {
    fReloadFrame = -1;
    throw;
  }
  fReloadFrame = -1;
}

void TMainForm::SetPlayPauseImage(int Image) {
  btPlayPause->setProperty("imageIndex", Image);
  btPlayPause->setIcon(style()->standardIcon(Image == 0 ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

int TMainForm::PlayPauseImage() const { return btPlayPause->property("imageIndex").toInt(); }

void TMainForm::ShowPlayState() {
  TCloseTabSheet* p = ActivePage();
  TVevozAdView* V = p ? p->View() : nullptr;
  const int32_t count = V && !IsVideoFile(p->TheFileName) ? V->IO()->Params()->ImageCount() : 0;
  lblFrame->setVisible(count > 1);
  if (count <= 1) return;
  const int32_t index = std::clamp(V->IO()->Params()->ImageIndex(), 0, count - 1);
  SetPlayPauseImage(V->Playing() ? 0 : 1);
  // A drag of the track bar is not overwritten before it is taken.
  if (!fVideoTrackingTimer->Enabled() && !VideoTrackBar->isSliderDown())
    VideoTrackBar->setValue(int(std::lround(index * 100.0 / count)));
  lblFrame->setText(QStringLiteral("%1 / %2").arg(index + 1).arg(count));
}

void TMainForm::StartVideo(TVevozAdView* V, const std::string& FileName) {
  V->OnDShowNewFrame = [this, V](TObject*) { ViewDShowNewFrame(V); };
  V->OnDShowEvent = [this, V](TObject*) { ViewDShowEvent(V); };
  fZoomToFit = true;
  V->SetAutoShrink(true);
  TIEDirectShow* d = V->IO()->DShowParams();
  d->FileInput = FileName;
  V->IO()->Params()->SetFileName(FileName);
  d->EnableSampleGrabber = true;
  d->RenderAudio = true;
  try {
    d->Connect();
  } catch (const std::exception&) {
    // The view stays empty: what cannot be played shows nothing, and says nothing.
    V->IEBitmap()->FreeImage(true);
    V->Update();
    return;
  }
  d->SetPosition(0);
  d->Pause();
  VideoTrackBar->setValue(0);
  fTimerVideoProgress->SetEnabled(true);
  d->Run();
  SetPlayPauseImage(0);
}

void TMainForm::LeaveVideo(TVevozAdView* V) {
  TIEDirectShow* d = V->IO()->DShowParamsIfMade();
  if (!d || !d->Connected()) return;
  d->Stop();
  d->Disconnect();
  V->OnDShowNewFrame = nullptr;
  V->OnDShowEvent = nullptr;
}

void TMainForm::ViewDShowNewFrame(TVevozAdView* V) {
  int32_t w = 0, h = 0;
  std::vector<uint8_t> bgr;
  TIEDirectShow* d = V->IO()->DShowParamsIfMade();
  if (!d || !d->GetSample(w, h, bgr)) return;
  TIEBitmap* b = V->IEBitmap();
  const bool resized = b->Width() != w || b->Height() != h;
  b->Allocate(w, h, ie24RGB);
  for (int32_t y = 0; y < h; ++y) std::memcpy(b->GetScanLine(y), &bgr[size_t(y) * size_t(w) * 3], size_t(w) * 3);
  // A frame shown is no change of the user's: nothing asks to be saved.
  b->SetModified(false);
  V->Update();
  if (resized && fZoomToFit && ActiveViewIs(V)) {
    FitActive();
    // The frames' own size may differ from what the file declared: the status says what shows.
    UpdateStatusText(false);
  }
}

void TMainForm::ViewDShowEvent(TVevozAdView* V) {
  TIEDirectShow* d = V->IO()->DShowParamsIfMade();
  if (!d || !d->Connected()) return;
  int32_t code = 0;
  while (d->GetEventCode(code)) {
    // A completion taken while the video plays again is an earlier run's.
    if (code != IEEC_COMPLETE || d->State() == gsRunning) continue;
    // The video stays at its end with its last frame, and the track bar with it; the next play
    // starts it from the beginning (btPlayPauseClick). A slideshow moves on once it has stopped.
    d->Stop();
    d->EndOfStream = true;
    if (ActiveViewIs(V)) {
      SetPlayPauseImage(1);
      if (!fVideoTrackingTimer->Enabled() && !VideoTrackBar->isSliderDown())
        VideoTrackBar->setValue(VideoTrackBar->maximum());
    }
  }
}

void TMainForm::TimerVideoProgressTimer() {
  TCloseTabSheet* p = ActivePage();
  if (fVideoTrackingTimer->Enabled() || !p) return;
  TVevozAdView* V = p->View();
  TIEDirectShow* d = V->IO()->DShowParamsIfMade();
  if (!d || !d->Connected()) return;
  const int64_t duration = d->Duration();
  if (duration > 0) VideoTrackBar->setValue(int(std::lround(double(d->Position()) * 100.0 / double(duration))));
}

void TMainForm::VideoTrackBarTracking() {
  if (!fVideoTrackingTimer->Enabled()) fVideoTrackingTimer->SetEnabled(true);
}

void TMainForm::VideoTrackingTimerTimer() {
  fVideoTrackingTimer->SetEnabled(false);
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  TVevozAdView* V = p->View();
  const int bar = VideoTrackBar->value();
  if (!IsVideoFile(p->TheFileName)) {
    // The end of the bar is the last frame, not one past it.
    const int32_t count = V->IO()->Params()->ImageCount();
    const int32_t frame = int32_t(std::lround(double(count) * bar / 100.0));
    ReloadAtFrame(std::clamp(frame, 0, std::max(count - 1, 0)));
    return;
  }
  TIEDirectShow* d = V->IO()->DShowParamsIfMade();
  if (d && d->Connected()) {
    d->SetPosition(std::llround(double(d->Duration()) * bar / 100.0));
    // Played from where the user put it, not from the beginning.
    d->EndOfStream = false;
  }
}

void TMainForm::btPlayPauseClick() {
  TCloseTabSheet* p = ActivePage();
  if (!p) return;
  TVevozAdView* V = p->View();
  if (IsVideoFile(p->TheFileName)) {
    TIEDirectShow* d = V->IO()->DShowParamsIfMade();
    if (!d || !d->Connected()) return;
    if (d->State() == gsRunning) {
      d->Pause();
      SetPlayPauseImage(1);
    } else {
      // A video that played to its end plays again from its beginning.
      if (d->EndOfStream) d->SetPosition(0);
      d->Run();
      SetPlayPauseImage(0);
    }
    return;
  }
  V->SetPlaying(!V->Playing());
  SetPlayPauseImage(V->Playing() ? 0 : 1);
  ShowPlayState();
}
