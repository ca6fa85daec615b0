// The effects dialog's histogram pages: Equalization (thresholds and equalization range as
// rulers under and over the preview's histogram) and Levels (input levels: shadow, midtone,
// highlight; output levels; each a ruler with grips and edits), and the histogram-scale menu
// they share.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/effects_dialog.h"
#include "app/effects_page_controls.h"
#include "app/effects_widgets.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/settings.h"
#include "platform/rtl/rounding.h"
#include "processing/image_effect.h"
#include "view/vevozad_view.h"

namespace {


// Text that is not an integer counts as Default; levels are bytes, so a value outside 0..255 is
// held at the nearer end rather than wrapped into a byte.
int32_t LevelOf(const QLineEdit* e, int32_t Default) {
  // "300" parses and is held at 255, "-5" becomes 0, and an emptied edit fails to parse and yields
  // Default.
  bool ok = false;
  const int v = e->text().trimmed().toInt(&ok);
  return std::clamp(ok ? v : Default, 0, 255);
}

// A label that runs Click when pressed.
class TClickLabel : public QLabel {
public:
  using QLabel::QLabel;
  // May stay unset; a press then does only what a plain label does.
  std::function<void()> Click;

protected:
  void mousePressEvent(QMouseEvent* Event) override {
    QLabel::mousePressEvent(Event);
    if (Click) Click();
  }
};

}  // namespace

// Creates the one menu that both histogram pages open. An item's index is cast straight to
// THistogramScale, so the order of the names must follow the values of that enumeration.
void TfPreviews::BuildScaleMenu() {
  popScale = new QMenu(this);
  popScale->setObjectName("popScale");
  const char* names[3] = {"piLinear", "piClipped", "piLogarithmic"};
  for (int i = 0; i < 3; ++i) {
    QAction* a = popScale->addAction(QString());
    a->setObjectName(names[i]);
    a->setCheckable(true);
    a->setData(i);
    connect(a, &QAction::triggered, this, [this, i] {
      // Kept for later runs too.
      IEGlobalSettings()->SetDefaultPreviewHistogramScale(THistogramScale(i));
      // Both histograms follow a choice made on either page. The null test covers a page that has
      // not been built, which needs both pointers to start out null.
      for (THistogramBox* h : {hstLevels, hstEqualize})
        if (h) {
          h->Scale = THistogramScale(i);
          h->update();
        }
    });
  }
}

// Texts and ticks are set anew at each opening. Qt toggles a checkable action when it is chosen,
// so picking the current scale again would untick it; taking the tick from the settings puts that
// right.
void TfPreviews::PopupScaleMenu(QWidget* Below) {
  const TMsgLanguageWords words[3] = {IEMsg_Linear, IEMsg_LinearClipped, IEMsg_Logarithmic};
  const QList<QAction*> items = popScale->actions();
  for (int i = 0; i < items.size(); ++i) {
    // Relies on the actions coming back in the order BuildScaleMenu added them, which the words
    // above repeat.
    items[i]->setText(Q(LookupMessageWord(words[i])));
    items[i]->setChecked(IEGlobalSettings()->DefaultPreviewHistogramScale() == THistogramScale(i));
  }
  // Opens at the label's lower left corner. popup() returns at once, and the choice arrives later
  // through the triggered handlers.
  popScale->popup(Below->mapToGlobal(QPoint(0, Below->height())));
}

// Edits, rulers and Fill all go through two helpers, inToControls and outToControls. Each adjusts
// the levels around the one that moved, stores them in fCurrParams and writes them back to ruler
// and edits, so both displays show the stored values.
void TfPreviews::BuildLevelsPage() {
  TPage* p = Page(peLevels);
  QWidget* w = p->Widget;
  auto named = [](auto* widget, const char* Name) {
    widget->setObjectName(Name);
    return widget;
  };
  auto* inHeading = named(new QLabel(w), "lblInputLevels");
  auto* outHeading = named(new QLabel(w), "lblOutputLevels");
  QFont bold = inHeading->font();
  bold.setBold(true);
  inHeading->setFont(bold);
  outHeading->setFont(bold);
  auto* scale = named(new TClickLabel(w), "lblLScale");
  hstLevels = named(new THistogramBox(w), "hstLevels");
  // Attached to the result view, so the plot shows the levels after the effect; AfterPreview
  // refreshes it for that reason.
  hstLevels->AttachedVevozAdProc = VevozAd2()->Proc();
  hstLevels->HistogramKind = THistogramKind{hkGray};
  auto* rulIn = named(new TRulerBox(w), "rulLevelsIn");
  // Grips 0, 1 and 2 are shadow, midtone and highlight. The edits' Tag uses the same numbers, so
  // either source can tell inToControls which level moved.
  rulIn->SetGripsCount(3);
  rulIn->ShowRuler = false;
  auto* bar = named(new TIEGradientBar(w), "IEGradientBar1");
  auto* rulOut = named(new TRulerBox(w), "rulLevelsOut");
  const QColor inColors[3] = {QColor(0xFF, 0xFF, 0xFF), QColor(0xC0, 0xC0, 0xC0), QColor(0x4E, 0x4E, 0x4E)};
  for (int i = 0; i < 3; ++i) rulIn->SetGripsColor(i, inColors[i]);
  rulOut->SetGripsColor(0, inColors[0]);
  rulOut->SetGripsColor(1, inColors[2]);
  std::array<QLineEdit*, 3> in{named(new QLineEdit(w), "edtInputLow"), named(new QLineEdit(w), "edtInputMid"),
                               named(new QLineEdit(w), "edtInputHigh")};
  std::array<QLineEdit*, 2> out{named(new QLineEdit(w), "edtOutputLow"), named(new QLineEdit(w), "edtOutputHigh")};
  inHeading->setGeometry(8, 4, 200, 18);
  scale->setGeometry(300, 4, 100, 18);
  hstLevels->setGeometry(8, 24, 392, 80);
  rulIn->setGeometry(8, 104, 392, 14);
  for (int i = 0; i < 3; ++i) {
    in[size_t(i)]->setProperty("Tag", i);
    in[size_t(i)]->setGeometry(8 + 170 * i, 122, 50, 22);
  }
  outHeading->setGeometry(8, 150, 200, 18);
  bar->setGeometry(8, 170, 392, 12);
  rulOut->setGeometry(8, 182, 392, 14);
  for (int i = 0; i < 2; ++i) {
    out[size_t(i)]->setProperty("Tag", i);
    out[size_t(i)]->setGeometry(8 + 340 * i, 200, 50, 22);
  }
  scale->Click = [this, scale] { PopupScaleMenu(scale); };

  // Puts the input levels in order for the moved one m (0 shadow, 1 midtone, 2 highlight),
  // stores them and shows them.
  auto inToControls = [this, rulIn, in](int32_t m, int32_t s, int32_t mid, int32_t h) {
    // Moving grips and setting texts below would otherwise call the change handlers again, in the
    // middle of the update.
    fDoChange = false;
    // The level the user moved wins and its neighbour gives way. A midtone dragged to 60 under a
    // shadow of 100 pulls the shadow down to 60.
    if (mid < s) {
      if (m != 0)
        s = mid;
      else
        mid = s;
    }
    // The same on the upper side: a midtone moved to 220 over a highlight of 200 takes the
    // highlight up to 220.
    if (h < mid) {
      if (m != 1)
        mid = h;
      else
        h = mid;
    }
    // Moving the shadow or the highlight puts the midtone back halfway, dropping a value set by
    // hand: 50 and 200 give 50 + 150 / 2 = 125. Only a move of the midtone itself keeps its value.
    if (m != 1) mid = s + (h - s) / 2;
    fCurrParams->Levels_Shadow = uint8_t(s);
    fCurrParams->Levels_MidTone = uint8_t(mid);
    fCurrParams->Levels_Highlight = uint8_t(h);
    const int32_t v[3] = {s, mid, h};
    for (int i = 0; i < 3; ++i) {
      rulIn->SetGripsPos(i, v[i]);
      // This also rewrites the edit being typed in: a highlight edit that is cleared comes back at
      // once as 255, the default its handler passes.
      in[size_t(i)]->setText(QString::number(v[i]));
    }
    fDoChange = true;
  };
  // Works like the input helper, with m 0 for the low and 1 for the high level. A high level moved
  // to 60 under a low of 100 takes the low to 60; a low moved to 200 over a high of 150 takes the
  // high to 200.
  auto outToControls = [this, rulOut, out](int32_t m, int32_t lo, int32_t hi) {
    fDoChange = false;
    if (hi < lo) {
      if (m != 0)
        lo = hi;
      else
        hi = lo;
    }
    fCurrParams->Levels_OutShadow = uint8_t(lo);
    fCurrParams->Levels_OutHighlight = uint8_t(hi);
    rulOut->SetGripsPos(0, lo);
    rulOut->SetGripsPos(1, hi);
    out[0]->setText(QString::number(lo));
    out[1]->setText(QString::number(hi));
    fDoChange = true;
  };
  for (QLineEdit* e : in)
    connect(e, &QLineEdit::textChanged, this, [this, e, in, inToControls] {
      if (!fDoChange) return;
      // All three edits are read whichever one changed, as the helper needs the neighbours too;
      // the Tag tells it which one to favour.
      inToControls(e->property("Tag").toInt(), LevelOf(in[0], 0), LevelOf(in[1], 128), LevelOf(in[2], 255));
      ParamsChanged(false);
    });
  rulIn->OnRulerPosChange = [this, inToControls](TRulerBox* r, int32_t g) {
    if (!fDoChange) return;
    // The midtone grip is rounded while the outer two are cut: a position of 127.6 gives 128 for
    // the midtone but 127 for the shadow.
    inToControls(g, int32_t(std::trunc(r->GripsPos(0))), int32_t(IERound(r->GripsPos(1))),
                 int32_t(std::trunc(r->GripsPos(2))));
    ParamsChanged(false);
  };
  for (QLineEdit* e : out)
    connect(e, &QLineEdit::textChanged, this, [this, e, out, outToControls] {
      if (!fDoChange) return;
      outToControls(e->property("Tag").toInt(), LevelOf(out[0], 0), LevelOf(out[1], 255));
      ParamsChanged(false);
    });
  rulOut->OnRulerPosChange = [this, outToControls](TRulerBox* r, int32_t g) {
    if (!fDoChange) return;
    outToControls(g, int32_t(std::trunc(r->GripsPos(0))), int32_t(std::trunc(r->GripsPos(1))));
    ParamsChanged(false);
  };
  p->Fill = [this, inToControls, outToControls] {
    hstLevels->Scale = IEGlobalSettings()->DefaultPreviewHistogramScale();
    const TIEImageEffect& e = *fCurrParams;
    // Passing 1 treats the midtone as the moved level, so the stored one is kept. With 0 or 2 it
    // would be recentred each time the page is filled.
    inToControls(1, e.Levels_Shadow, e.Levels_MidTone, e.Levels_Highlight);
    outToControls(1, e.Levels_OutShadow, e.Levels_OutHighlight);
    // Both helpers end by turning fDoChange on, hence the need to clear it again here.
    fDoChange = false;  // filling: InitControls turns it back on
  };
  // The histogram reads the result view, so it can be brought up to date only after the preview
  // has been made.
  p->AfterPreview = [this] { hstLevels->Refresh(); };
  p->Translate = [p, inHeading, outHeading, scale] {
    p->Caption = LookupMessageWord(IEMsg_Levels);
    inHeading->setText(Q(LookupMessageWord(IEMsg_InputLevels)));
    outHeading->setText(Q(LookupMessageWord(IEMsg_OutputLevels)));
    scale->setText(Q(LookupMessageWord(IEMsg_Scale)));
  };
}

// The channel boxes do two jobs: they choose the curves plotted and the channels that take the
// grips' values. Both rulers share gripMoved, which differs between them only in the labels and in
// the pair of colours it writes.
void TfPreviews::BuildEqualizationPage() {
  TPage* p = Page(peEqualize);
  QWidget* w = p->Widget;
  auto label = [w](const char* Name, const char* Text, int X, int Y) {
    auto* l = new QLabel(QString::fromLatin1(Text), w);
    l->setObjectName(Name);
    l->setGeometry(X, Y, 60, 16);
    return l;
  };
  auto* heading = label("lblEqualization", "", 8, 4);
  heading->setFixedWidth(150);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  auto* scale = new TClickLabel(w);
  scale->setObjectName("lblEScale");
  scale->setGeometry(240, 4, 80, 16);
  scale->Click = [this, scale] { PopupScaleMenu(scale); };
  auto* rulEq = new TRulerBox(w);
  rulEq->setObjectName("rulEqualize");
  // This ruler lies directly above the plot, so its grips point down at it; the threshold ruler
  // lies below.
  rulEq->GripsDown = true;
  rulEq->ShowRuler = false;
  rulEq->setGeometry(8, 22, 312, 12);
  hstEqualize = new THistogramBox(w);
  hstEqualize->setObjectName("hstEqualize");
  hstEqualize->AttachedVevozAdProc = VevozAd2()->Proc();
  hstEqualize->Background = QColor(0xF0, 0xF0, 0xF0);
  hstEqualize->setGeometry(8, 34, 312, 80);
  auto* rulThr = new TRulerBox(w);
  rulThr->setObjectName("rulThreshold");
  rulThr->GripsKind = gkArrow2;
  rulThr->setGeometry(8, 114, 312, 14);
  for (TRulerBox* r : {rulEq, rulThr})
    for (int i = 0; i < 2; ++i) r->SetGripsColor(i, QColor(0x80, 0x80, 0x80));
  // Index 0 is the low and 1 the high grip, as on the rulers, because gripMoved picks the label by
  // grip number.
  QLabel* thr[2] = {label("lblThresLow", "0", 8, 130), label("lblThresHi", "255", 280, 130)};
  QLabel* eq[2] = {label("lblEqLow", "0", 8, 148), label("lblEqHi", "255", 280, 148)};
  auto* threshold = label("lblThreshold", "", 100, 130);
  threshold->setFixedWidth(120);
  auto* autoEq = new QCheckBox(w);
  autoEq->setObjectName("chkEqualize");
  autoEq->setGeometry(8, 168, 150, 20);
  auto* group = new QGroupBox(w);
  group->setObjectName("grpHisto");
  group->setGeometry(330, 22, 120, 110);
  // The order red, green, blue, gray is repeated in the names, the histogram kinds, the click
  // handler, Fill and Translate; a change to one must be made in all.
  QCheckBox* boxes[4] = {new QCheckBox(group), new QCheckBox(group), new QCheckBox(group), new QCheckBox(group)};
  const char* boxNames[4] = {"chkEqualRed", "chkEqualGreen", "chkEqualBlue", "chkEqualGray"};
  for (int i = 0; i < 4; ++i) {
    boxes[i]->setObjectName(boxNames[i]);
    boxes[i]->setGeometry(8, 18 + 22 * i, 100, 20);
  }

  // The channels shown follow the boxes; the threshold ruler stays under the plot.
  auto showChannels = [this, boxes, rulThr] {
    THistogramKind k;
    const THistogramKindItem items[4] = {hkRed, hkGreen, hkBlue, hkGray};
    for (int i = 0; i < 4; ++i)
      if (boxes[i]->isChecked()) k.Include(items[i]);
    hstEqualize->HistogramKind = k;
    hstEqualize->update();
    // Lines the ruler up with the plotted area rather than the widget's edge. With the histogram
    // at x 8, 312 wide and the plot starting 20 in, the ruler starts at 28 and is 292 wide, so its
    // right end stays at 320.
    const int left = hstEqualize->x() + hstEqualize->HistogramAbsXPos();
    rulThr->setGeometry(left, rulThr->y(), hstEqualize->width() - (left - hstEqualize->x()), rulThr->height());
  };
  for (QCheckBox* b : boxes)
    connect(b, &QCheckBox::clicked, this, [this, boxes, showChannels] {
      // Connected to clicked, which setChecked does not emit, so Fill can set the boxes without
      // landing here. For the same reason Fill has to call showChannels itself.
      if (fDoChange) {
        fCurrParams->Equalization_Red = boxes[0]->isChecked();
        fCurrParams->Equalization_Green = boxes[1]->isChecked();
        fCurrParams->Equalization_Blue = boxes[2]->isChecked();
        fCurrParams->Equalization_Gray = boxes[3]->isChecked();
      }
      showChannels();
    });
  // A moved grip never passes the other: it carries it along. The chosen channels (all three
  // with Gray) take the grips' values.
  auto gripMoved = [this](TRulerBox* r, int32_t g, QLabel* const* Labels, TRGB& Down, TRGB& Up) {
    if (!fDoChange) return;
    // Grip g is the one being moved and 1 - g the other. Grip 0 dragged to 200 with grip 1 at 150
    // brings grip 1 to 200.
    if (r->GripsPos(0) > r->GripsPos(1)) r->SetGripsPos(1 - g, r->GripsPos(g));
    Labels[g]->setText(QString::number(int(std::trunc(r->GripsPos(g)))));
    // Read after the other grip has been carried along, so the low value does not exceed the high
    // one.
    const uint8_t lo = uint8_t(std::trunc(r->GripsPos(0))), hi = uint8_t(std::trunc(r->GripsPos(1)));
    const TIEImageEffect& e = *fCurrParams;
    const bool all = e.Equalization_Gray;
    auto set = [lo, hi](uint8_t& d, uint8_t& u) {
      d = lo;
      u = hi;
    };
    // A channel that is not chosen keeps its earlier pair, so red, green and blue can hold
    // different ranges.
    if (all || e.Equalization_Red) set(Down.r, Up.r);
    if (all || e.Equalization_Green) set(Down.g, Up.g);
    if (all || e.Equalization_Blue) set(Down.b, Up.b);
    ParamsChanged(false);
  };
  rulThr->OnRulerPosChange = [this, gripMoved, thr](TRulerBox* r, int32_t g) {
    // The fields are looked up through fCurrParams on each move rather than bound when the page is
    // built, so the handler follows the current parameter object.
    gripMoved(r, g, thr, fCurrParams->Equalization_ThresholdDown, fCurrParams->Equalization_ThresholdUp);
  };
  rulEq->OnRulerPosChange = [this, gripMoved, eq](TRulerBox* r, int32_t g) {
    gripMoved(r, g, eq, fCurrParams->Equalization_EqDown, fCurrParams->Equalization_EqUp);
  };
  connect(autoEq, &QCheckBox::clicked, this, [this, autoEq] {
    if (!fDoChange) return;
    fCurrParams->Equalization_AutoEqualize = autoEq->isChecked();
    ParamsChanged(false);
  });
  p->Fill = [this, boxes, rulThr, rulEq, autoEq, showChannels] {
    const TIEImageEffect& e = *fCurrParams;
    boxes[0]->setChecked(e.Equalization_Red);
    boxes[1]->setChecked(e.Equalization_Green);
    boxes[2]->setChecked(e.Equalization_Blue);
    boxes[3]->setChecked(e.Equalization_Gray);
    // Needs the boxes set first, since it reads the channels from them.
    showChannels();
    hstEqualize->Scale = IEGlobalSettings()->DefaultPreviewHistogramScale();
    // One pair of grips stands for three channels, so the red values are shown; green and blue
    // ranges that differ do not appear on the rulers.
    rulThr->SetGripsPos(0, e.Equalization_ThresholdDown.r);
    rulThr->SetGripsPos(1, e.Equalization_ThresholdUp.r);
    rulEq->SetGripsPos(0, e.Equalization_EqDown.r);
    rulEq->SetGripsPos(1, e.Equalization_EqUp.r);
    autoEq->setChecked(e.Equalization_AutoEqualize);
  };
  p->AfterPreview = [this] { hstEqualize->Refresh(); };
  // Headings and captions created empty above get their text here, so a language change needs only
  // this call.
  p->Translate = [p, heading, threshold, autoEq, group, boxes, scale] {
    p->Caption = LookupMessageWord(IEMsg_Equalization);
    heading->setText(Q(LookupMessageWord(IEMsg_Equalization)));
    threshold->setText(Q(LookupMessageWord(IEMsg_Threshold)));
    autoEq->setText(Q(LookupMessageWord(IEMsg_Equalize)));
    group->setTitle(Q(" " + LookupMessageWord(IEMsg_Histogram) + " "));
    const TMsgLanguageWords words[4] = {IEMsg_Red, IEMsg_Green, IEMsg_Blue, IEMsg_Gray};
    for (int i = 0; i < 4; ++i) boxes[i]->setText(Q(LookupMessageWord(words[i])));
    scale->setText(Q(LookupMessageWord(IEMsg_Scale)));
  };
}
