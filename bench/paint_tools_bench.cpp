// Switching paint tools in the main window, against filling the same controls by hand. Ours: a
// click on the tool's button in the paint tools panel of a window showing a 1024 x 768 image, up
// to the view in the tool's mode with the tool's settings (the panel's list, fields, labels,
// colour and enabled states filled from the settings, the Paint menu's checks, the view's tool
// object). Peer: a second panel of the same widgets filled directly with the same texts (clear
// and fill the list, select the entry, the two fields, the colour, the three labels, the enabled
// states), no menu, view or settings. The widgets' repaint follows in the event loop on both
// sides and is not timed. Both on the calling thread, offscreen Qt, timed with
// QElapsedTimer; run it pinned to one core (taskset -c N). Medians. Reports ours_ms, peer_ms,
// ratio (ours/peer) and frame (ours as a share of one 60 Hz frame, 16.7 ms).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/app_dialogs.h"
#include "app/app_files.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "bench_support.h"
#include "program_bench_main.h"
#include "bitmap/bitmap_resources.h"
#include "bitmap/shapes.h"
#include "library/init.h"

namespace {

// The tool switched to, the tool switched from (so that every click is a change) and what the
// panel shows for it.
struct TToolCase {
  QToolButton* TPaintToolsPanel::*Tool;
  QToolButton* TPaintToolsPanel::*Other;
  std::vector<std::string> (*Items)();
  int Selected;
};

std::vector<std::string> Shapes() {
  std::vector<std::string> r;
  for (int i = 0; i <= 115; ++i) r.push_back(IEShapeToStr(TIEShape(i)));
  return r;
}
std::vector<std::string> Fonts() {
  std::vector<std::string> r;
  for (const QString& f : QFontDatabase::families()) r.push_back(f.toStdString());
  return r;
}
std::vector<std::string> Brushes() {
  return {"Solid Brush", "Gradient Brush", "Spray Brush", "Textured Brush", "Centered Texture", "Textured Spray",
          "Image Brush"};
}
std::vector<std::string> Retouch() {
  return {"Smudge",    "Blur",      "Motion Blur", "Auto Sharpness", "Sharpen",      "Unsharpen", "Smooth",
          "Pixelize", "Lightening", "Darkening",   "Colorizing",     "Decolorizing", "Wave"};
}
std::vector<std::string> None() { return {}; }

// The window and its scratch folder (settings, the picture), made once and removed by main.
std::unique_ptr<TMainForm> gForm;
std::string gDir;

TMainForm& Form() {
  if (!gForm) gForm = [] {
    const std::string dir = gDir = pixbench::MakeWorkDir("paint_tools_bench");
    setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    IESetProgramFolder(dir);
    IESetResourceFolder(PIXMORA_TESTDATA "/../../../resources");
    QImage img(1024, 768, QImage::Format_RGB888);
    img.fill(Qt::darkCyan);
    img.save(QString::fromStdString(dir + "/photo.png"));
    auto f = std::make_unique<TMainForm>(std::vector<std::string>{dir + "/photo.png"});
    f->resize(1200, 900);
    f->show();
    f->FormShow();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    f->ShowPaintTools1Click();
    return f;
  }();
  return *gForm;
}

void FillByHand(TPaintToolsPanel& P, const std::vector<std::string>& Items, int Selected) {
  P.cmbToolType->clear();
  QStringList list;
  for (const std::string& s : Items) list << QString::fromStdString(s);
  P.cmbToolType->addItems(list);
  P.cmbToolType->setCurrentIndex(Selected < P.cmbToolType->count() ? Selected : -1);
  P.edtSize->setText(QStringLiteral("50"));
  P.edtThirdParameter->setText(QStringLiteral("100"));
  P.btnColor->SetColor(255);
  P.lbColor->setText(QStringLiteral("Color:"));
  P.lbSize->setText(QStringLiteral("Size:"));
  P.lbThirdParameter->setText(QStringLiteral("Opacity:"));
  for (QWidget* w : std::initializer_list<QWidget*>{P.cmbToolType, P.lbColor, P.btnColor, P.lbSize, P.edtSize,
                                                     P.lbThirdParameter, P.edtThirdParameter})
    w->setEnabled(true);
}

double Median(std::vector<double> v) { return pixbench::MedianSeconds(std::move(v)) * 1000; }

void BM_ToolSwitchVsFillingTheControls(benchmark::State& State, TToolCase Case) {
  TMainForm& f = Form();
  TPaintToolsPanel* p = f.PaintPanel();
  TPaintToolsPanel peerPanel;
  peerPanel.show();
  const std::vector<std::string> items = Case.Items();
  std::vector<double> ours, peer;
  QElapsedTimer t;
  for (auto _ : State) {
    (p->*Case.Other)->click();
    t.start();
    (p->*Case.Tool)->click();
    ours.push_back(double(t.nsecsElapsed()) / 1e9);
    peerPanel.cmbToolType->clear();
    t.start();
    FillByHand(peerPanel, items, Case.Selected);
    peer.push_back(double(t.nsecsElapsed()) / 1e9);
    State.SetIterationTime(ours.back());
  }
  // Both sides showed the same list.
  if (p->cmbToolType->count() != peerPanel.cmbToolType->count() || !(p->*Case.Tool)->isChecked())
    State.SkipWithError("the tool's click did not fill the panel");
  State.counters["items"] = double(items.size());
  const double o = Median(ours), pe = Median(peer);
  State.counters["ours_ms"] = o;
  State.counters["peer_ms"] = pe;
  State.counters["ratio"] = pe > 0 ? o / pe : 0;
  State.counters["frame"] = o / (1000.0 / 60.0);
}

using P = TPaintToolsPanel;
BENCHMARK_CAPTURE(BM_ToolSwitchVsFillingTheControls, shape_116_items,
                  TToolCase{&P::btnShapeTool, &P::btnPenTool, &Shapes, 0})
    ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolSwitchVsFillingTheControls, text_font_list,
                  TToolCase{&P::btnTextTool, &P::btnPenTool, &Fonts, 0})
    ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolSwitchVsFillingTheControls, brush, TToolCase{&P::btnBrushTool, &P::btnPenTool, &Brushes, 0})
    ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolSwitchVsFillingTheControls, retouch,
                  TToolCase{&P::btnSmudgeTool, &P::btnPenTool, &Retouch, 0})
    ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ToolSwitchVsFillingTheControls, pen, TToolCase{&P::btnPenTool, &P::btnBrushTool, &None, -1})
    ->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
  // The window goes before the application; its settings and picture with their folder.
  return pixbench::RunProgramBenchmarks(argc, argv, [] {
    gForm.reset();
    if (!gDir.empty()) std::filesystem::remove_all(gDir);
  });
}
