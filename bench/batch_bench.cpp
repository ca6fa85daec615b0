// The batch converter's run against command-line converters, in the same run, one thread each:
// - to PNG with a 50 % resize, against ImageMagick's mogrify over the same files in one process
//   (-filter Triangle, the same two-tap linear filter as our default "Fast Linear"; -quality 60:
//   zlib level 6 without row filters, as our PNG compression 6);
// - to JPEG at quality 80 with the same resize, against libvips's "vips resize" run once per file
//   from a shell loop (--kernel linear, Q=80).
// The sources are 100 files (PIXBENCH_BATCH_FILES), each a name of one grainy 4000 x 3000 photo
// saved as JPEG at quality 90 (hard links, so the work folder stays small; every file is still
// read and decoded on its own), in /dev/shm so the disk is not timed. Ours: the converter's
// Start (RunConversion) until its run ends: each file converts as a job on our one worker and its
// end comes back to this (GUI) thread, which starts the next, from the first file read to the last
// file written, its progress window and log included; the outputs are removed between runs
// outside the timed region. Counters: ours_ms, peer_ms (each the median of the iterations: one,
// as a run of 100 files takes minutes and already spans every file) and ratio = ours / peer.
#include <benchmark/benchmark.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/batch_converter.h"
#include "app/up_down.h"
#include "bitmap/bitmap.h"
#include "bench_support.h"
#include "browser/folder_mview.h"
#include "program_bench_main.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 4000, kH = 3000;

int FileCount() {
  const char* n = std::getenv("PIXBENCH_BATCH_FILES");
  const int v = n ? std::atoi(n) : 0;
  return v > 0 ? v : 100;
}

struct TFixture {
  std::unique_ptr<pixbench::TWorkDir> Work;
  std::string Src, Out;
  bool Ok = false;
};

TFixture& Fixture() {
  static TFixture f;
  if (f.Work) return f;
  f.Work = std::make_unique<pixbench::TWorkDir>("batch57");
  const std::string dir = f.Work->Dir;
  if (dir.empty()) return f;
  f.Src = dir + "/src/";
  f.Out = dir + "/out/";
  // The converter's settings file goes to the scratch folder, not the user's.
  setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
  fs::create_directories(f.Src);
  fs::create_directories(f.Out);
  const std::string ppm = dir + "/photo.ppm";
  if (!pixbench::MakeGrainyPhoto(ppm, kW, kH)) return f;
  if (pixbench::RunSeconds({"convert", ppm, "-quality", "90", f.Src + "img0.jpg"}) < 0) return f;
  fs::remove(ppm);
  for (int i = 1; i < FileCount(); ++i) {
    const std::string name = f.Src + "img" + std::to_string(i) + ".jpg";
    std::error_code ec;
    fs::create_hard_link(f.Src + "img0.jpg", name, ec);
    if (ec) fs::copy_file(f.Src + "img0.jpg", name);
  }
  f.Ok = true;
  return f;
}

void ClearOut(const TFixture& f) {
  fs::remove_all(f.Out);
  fs::create_directories(f.Out);
}

// The converter set up as a user would: the source folder, every file selected, the output folder,
// a 50 % resize with "Fast Linear".
std::unique_ptr<TfrmBatchConverter> MakeConverter(const TFixture& f, const std::string& MaskStart) {
  auto c = std::make_unique<TfrmBatchConverter>();
  c->FormShow();
  c->IEFolderMView1->SetFolder(f.Src);
  c->btnSelectAllClick();
  c->edtOutputFolder->setText(QString::fromStdString(f.Out));
  for (int i = 0; i < c->cmbOutputType->count(); ++i)
    if (c->cmbOutputType->itemData(i).toString().startsWith(QString::fromStdString(MaskStart))) {
      c->cmbOutputType->setCurrentIndex(i);
      break;
    }
  c->rdbResizeScale->setChecked(true);
  c->edtScale->setText("50");
  c->cmbFilter->setCurrentIndex(9);
  c->cmbPNGCompression->setCurrentIndex(6);
  c->updJPEGQuality->SetPosition(80);
  return c;
}

// The run goes on in jobs whose ends come back as queued calls (each posts an event): this
// thread runs them as the GUI thread's event loop would, until the run ends (at most ten minutes;
// the timer wakes the wait now and then in any case).
void WaitForTheRun(TfrmBatchConverter& C) {
  QTimer wake;
  wake.start(50);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
  while (C.Running() && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void Run(benchmark::State& State, const std::string& MaskStart, const std::string& PeerScript) {
  TFixture& f = Fixture();
  if (!f.Ok) {
    State.SkipWithError("the source files could not be made (ImageMagick's convert missing?)");
    return;
  }
  pixbench::TWorkers one(1);
  auto c = MakeConverter(f, MaskStart);
  if (c->IEFolderMView1->MultiSelectedImagesCount() != FileCount()) {
    State.SkipWithError("the folder view did not list the files");
    return;
  }
  std::vector<double> ours, peer;
  for (auto _ : State) {
    ClearOut(f);
    const double o = pixbench::SecondsOf([&] {
      c->RunConversion();
      WaitForTheRun(*c);
    });
    if (c->Running()) {
      State.SkipWithError("our run did not end within ten minutes");
      break;
    }
    // Both sides make the same half-size files.
    TIEBitmap check;
    if (!check.Read(f.Out + "img0" + (MaskStart == "*.png" ? ".png" : ".jpeg")) || check.Width() != kW / 2 ||
        check.Height() != kH / 2) {
      State.SkipWithError("our run did not write the half-size files");
      break;
    }
    ClearOut(f);
    const double p = pixbench::RunSeconds({"sh", "-c", PeerScript}, {"VIPS_CONCURRENCY=1", "OMP_NUM_THREADS=1"});
    TIEBitmap peerCheck;
    if (p < 0 || !peerCheck.Read(f.Out + "img0" + (MaskStart == "*.png" ? ".png" : ".jpg")) ||
        peerCheck.Width() != kW / 2) {
      State.SkipWithError("the peer failed");
      break;
    }
    ours.push_back(o);
    peer.push_back(p);
    State.SetIterationTime(o);
  }
  c->done(0);
  ClearOut(f);
  if (ours.empty()) return;
  const double om = pixbench::MedianSeconds(ours), pm = pixbench::MedianSeconds(peer);
  State.counters["files"] = FileCount();
  State.counters["ours_ms"] = om * 1000;
  State.counters["peer_ms"] = pm * 1000;
  State.counters["ratio"] = om / pm;
}

void BM_BatchToPngVsMogrify(benchmark::State& State) {
  const TFixture& f = Fixture();
  Run(State, "*.png",
      "cd '" + f.Src + "' && mogrify -limit thread 1 -path '" + f.Out +
          "' -filter Triangle -resize 50% -quality 60 -format png *.jpg");
}

void BM_BatchToJpegVsVips(benchmark::State& State) {
  const TFixture& f = Fixture();
  Run(State, "*.jpeg",
      "cd '" + f.Src + "' && for s in *.jpg; do vips resize \"$s\" '" + f.Out +
          "'\"${s%.jpg}.jpg[Q=80]\" 0.5 --kernel linear || exit 1; done");
}

} // namespace

BENCHMARK(BM_BatchToPngVsMogrify)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BatchToJpegVsVips)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  return pixbench::RunProgramBenchmarks(argc, argv, [] { Fixture().Work.reset(); });
}
