/*
 * Holds two image views and a third for their difference, each in its own tab page. Prepare resets
 * state, captions and mouse handling for a showing and can copy in a first image. LoadImage fills
 * either image view and, once both flags in fLoaded are set, hands over to PerformCompare, which
 * writes into view 3 and its caption. Views are numbered from 1, while tabs and the arrays count
 * from 0. BlankAll clears views and flags together, both before a showing and on closing.
 */
#include "app/form_compare.h"

#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QResizeEvent>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/message_dlg.h"
#include "app/translation.h"
#include "app/qt_text.h"
#include "bitmap/bitmap.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "platform/gui/control_host.h"
#include "platform/rtl/sysutils.h"
#include "view/vevozad_view.h"

TFormCompare::TFormCompare(QWidget* Parent) : QDialog(Parent) {
  setObjectName("FormCompare");
  resize(640, 480);
  PageControl1 = new QTabWidget;
  tabImage1 = new QWidget;
  tabImage2 = new QWidget;
  tabDifferences = new QWidget;
  int i = 0;
  for (QWidget* tab : {tabImage1, tabImage2, tabDifferences}) {
    fViews[size_t(i)] = std::make_unique<TVevozAdView>();
    fHosts[size_t(i)] = std::make_unique<TIEControlHost>(fViews[size_t(i)].get(), tab);
    auto* l = new QVBoxLayout(tab);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(fHosts[size_t(i)]->Widget());
    PageControl1->addTab(tab, QString());
    // A view gets its size from the layout after the dialog's own resize (on the first showing
    // only once it is on screen): it is fitted again when that size arrives.
    TVevozAdView* v = fViews[size_t(i)].get();
    // The callback is kept by the very view it points to, so the raw pointer does not outlive its
    // target.
    v->OnResize = [v](TObject*) { v->Fit(); };
    ++i;
  }
  Button1 = new QPushButton;
  Button2 = new QPushButton;
  Button3 = new QPushButton;
  for (QPushButton* b : {Button1, Button2})
    b->setAutoDefault(false);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(Button1);
  bottom->addWidget(Button2);
  bottom->addStretch(1);
  bottom->addWidget(Button3);
  auto* all = new QVBoxLayout(this);
  all->addWidget(PageControl1, 1);
  all->addLayout(bottom);
  connect(Button1, &QPushButton::clicked, this, [this] { LoadImage(1); });
  connect(Button2, &QPushButton::clicked, this, [this] { LoadImage(2); });
  connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
  // A hidden tab takes the dialog's size only when it is shown: its view is fitted then.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int Index) {
    // The zero timer lets the layout size the page before the fit. Index is -1 when no tab is
    // current; tab 0 maps to View(1).
    if (Index >= 0) QTimer::singleShot(0, this, [this, Index] { View(Index + 1)->Fit(); });
  });
}

TFormCompare::~TFormCompare() {
  // The hosts refer to the views: they go first.
  for (auto& h : fHosts)
    h.reset();
}

void TFormCompare::SetTabCaption(int Index, const std::string& Text) {
  PageControl1->setTabText(Index, Q(Text));
}

void TFormCompare::BlankAll() {
  for (auto& v : fViews)
    v->Blank();
  // The flags must fall with the pixels, or the next load would be compared with a blank view.
  fLoaded = {false, false};
}

void TFormCompare::FitAll() {
  for (auto& v : fViews)
    v->Fit();
}

void TFormCompare::Prepare(TVevozAdView* Source, const std::string& FileName, TColor BackgroundOuter) {
  fCoverage = 1.0;
  BlankAll();
  setWindowTitle(Q(Translate("Compare Images")));
  SetTabCaption(0, "  " + Translate("Image") + " 1 ");
  SetTabCaption(1, "  " + Translate("Image") + " 2 ");
  SetTabCaption(2, "  " + Translate("Differences") + "  ");
  Button1->setText(Q(Translate("Load Image 1...")));
  Button2->setText(Q(Translate("Load Image 2...")));
  Button3->setText(Q(Translate("Close")));
  for (auto& v : fViews) {
    v->SetBackgroundOuter(BackgroundOuter);
    v->SetMouseInteractGeneral(TIEMouseInteract{miScroll});
    v->MouseWheelParams().ZoomPosition = iemwMouse;
    v->MouseWheelParams().InvertDirection = true;
  }
  // Without a source bitmap image 1 simply stays unloaded and keeps the generic caption set above.
  if (Source && Source->IEBitmap()) {
    View(1)->Assign(Source->IEBitmap());
    View(1)->Fit();
    View(1)->Update();
    fLoaded[0] = true;
    SetTabCaption(0, "  " + ExtractFileName(FileName) + "  ");
  }
}

void TFormCompare::LoadImage(int n) {
  TVevozAdView* v = View(n);
  try {
    const std::string file = v->IO()->ExecuteOpenDialog(std::string(), std::string(), true, 0, std::string(),
                                                         std::string(), std::string(), -1, -1, iesfImagesOnly);
    // An empty name means no file was chosen: the image shown before and its flag stay as they
    // are.
    if (file.empty()) return;
    // The flag takes the result of this load, so after a failed one a later load of the other
    // image starts no comparison.
    fLoaded[size_t(n - 1)] = v->IO()->LoadFromFileAuto(file);
    if (!fLoaded[size_t(n - 1)]) return;
    v->Fit();
    SetTabCaption(n - 1, "  " + ExtractFileName(file) + "  ");
    // The index of the other image: n = 1 gives 1, n = 2 gives 0.
    if (fLoaded[size_t(2 - n)]) PerformCompare();
  } catch (const std::exception& e) {
    // A click handler: the error is told here, the dialog stays usable.
    ShowMessageDlg(e.what(), mtError, mbOK);
  }
}

void TFormCompare::PerformCompare() {
  TIEBitmap* diff = View(3)->IEBitmap();
  // The difference bitmap belongs to view 3 and gets its format before CompareWith fills it.
  diff->SetPixelFormat(ie8g);
  const double similarity = View(1)->Proc()->CompareWith(View(2)->IEBitmap(), diff, false, fCoverage);
  View(3)->Fit();
  View(3)->Update();
  // The similarity is a fraction: 0.875 becomes 87.5 with one decimal.
  const QString percent = QLocale().toString(similarity * 100, 'f', 1);
  SetTabCaption(2, "  " + Translate("Similarity:") + " " + percent.toStdString() + "%  ");
}

void TFormCompare::done(int r) {
  // Closing, however it happens, lets the images go.
  BlankAll();
  QDialog::done(r);
}

void TFormCompare::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  FitAll();
}
