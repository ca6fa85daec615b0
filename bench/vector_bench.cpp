// 100,000 box objects (rectangles on a 1000-column grid, one colour each) on one thread:
//   - ours: a new vector view with updates locked adds them with AddNewObject(iekBOX, rect,
//     colour), then SelAllObjects and ObjectsExtents;
//   - peer: a new QGraphicsScene without an item index (its fastest way to take items) gets the
//     same rectangles with addRect (pen of that colour), then itemsBoundingRect.
// Making and destroying the view and the scene is outside the timed region on both sides (the
// scene removes its items one by one from a list, which would swamp the comparison); each run
// starts both from a new one, so neither reuses memory the other must take from the system.
// A scene that is emptied and refilled instead grows slower to empty with every round.
// The selection has no counterpart in the scene's API at this cost, so ours does more work.
// Timed alternately in the same run, each side first in every other run (the side that runs
// first finds the memory and caches in another state); counters ours_ms, qt_ms and
// ratio = ours / peer over all runs.
//
// The object stream and the memo layout against their plain peers, also on one thread:
//
// BM_IEVSaveLoad: 100,000 objects (boxes, lines with arrows, ellipses and short texts in turn).
//   - ours: SaveToStreamIEV of all objects into a memory stream (records written field by field,
//     then deflated at zlib's default level), then LoadFromStreamIEV of that stream into a new
//     view (inflate, records read with their checks, objects added);
//   - peer: zlib alone on the same record bytes: compress2 at the default level into a buffer,
//     then uncompress back.
//   The records are taken once before timing; both sides hold the whole block in memory.
//   Counters ours_ms, zlib_ms and ratio = ours / zlib: the container's own overhead.
// BM_MemoLayout: a justified paragraph of 10,000 characters (words of 2 to 9 letters) in a box
//   300 pixels wide, in the default font at 13 pixels.
//   - ours: a new TIETextControl with the text lays it out with PaintTo without drawing
//     (iedNoDraw), measuring every character through the platform's font metrics;
//   - peer: a new QTextLayout of the same text, font and width, justified, laid out line by
//     line with createLine until none is left.
//   Both start cold (no measurement kept from the run before). Counters ours_ms, qt_ms, ratio.
// Each side runs first in every other iteration.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBrush>
#include <QGraphicsScene>
#include <QPen>
#include <QFont>
#include <QTextLayout>
#include <QTextOption>

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "library/init.h"
#include "platform/gui/font_desc.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/unicode.h"
#include "program_bench_main.h"
#include "vector/text_control.h"
#include "vector/vect_view.h"

namespace {

using namespace pixbench;

// PIXMORA_VECTOR_OBJECTS changes the count (for a quick run).
int32_t ObjectCount() {
  const char* e = std::getenv("PIXMORA_VECTOR_OBJECTS");
  return e && std::atoi(e) > 0 ? std::atoi(e) : 100000;
}

TRect BoxOf(int32_t i) {
  const int32_t x = (i % 1000) * 12, y = (i / 1000) * 12;
  return TRect{x, y, x + 9 + i % 3, y + 9 + i % 5};
}

void BM_VectorBoxes(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  const int32_t kObjects = ObjectCount();
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      std::unique_ptr<TVevozAdVect> view = TVevozAdVect::CreateInternal();
      const double t = SecondsOf([&] {
        view->LockUpdate();
        for (int32_t i = 0; i < kObjects; ++i) view->AddNewObject(iekBOX, BoxOf(i), TColor(i & 0xFFFFFF), false);
        view->SelAllObjects();
        benchmark::DoNotOptimize(view->ObjectsExtents());
      });
      state.SetIterationTime(t);
      ours += t;
    };
    auto runPeer = [&] {
      QGraphicsScene scene;
      scene.setItemIndexMethod(QGraphicsScene::NoIndex);
      peer += SecondsOf([&] {
        for (int32_t i = 0; i < kObjects; ++i) {
          const TRect r = BoxOf(i);
          scene.addRect(QRectF(r.Left, r.Top, r.Right - r.Left + 1, r.Bottom - r.Top + 1),
                        QPen(QColor::fromRgb(QRgb(i & 0xFFFFFF))));
        }
        benchmark::DoNotOptimize(scene.itemsBoundingRect());
      });
    };
    if (runs % 2 == 0) {
      runOurs();
      runPeer();
    } else {
      runPeer();
      runOurs();
    }
    ++runs;
  }
  state.counters["objects"] = kObjects;
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["qt_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
// Four runs, each order twice: a scene takes seconds to destroy (untimed), so more would mostly wait.
BENCHMARK(BM_VectorBoxes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void fill(TVevozAdVect& V, int32_t Count) {
  V.LockUpdate();
  const TIEVObjectKind kinds[] = {iekBOX, iekLINE, iekELLIPSE, iekTEXT};
  for (int32_t i = 0; i < Count; ++i) {
    const int32_t x = (i % 1000) * 12, y = (i / 1000) * 12;
    const TIEVObjectKind k = kinds[i % 4];
    const int32_t h = V.AddNewObject(k, TRect{x, y, x + 10, y + 10}, TColor(i & 0xFFFFFF), false);
    if (k == iekLINE) V.SetObjEndShape(h, iesOutArrow);
    if (k == iekTEXT) V.SetObjText(h, u"label " + std::u16string(1, char16_t(u'A' + i % 26)));
  }
}

void BM_IEVSaveLoad(benchmark::State& state) {
  TIEImagingLibraryScope scope;
  std::unique_ptr<TVevozAdVect> source = TVevozAdVect::CreateInternal();
  source->SetObjBitmap(IEV_NEW_OBJECT, nullptr);
  fill(*source, 100000);
  TMemoryStream recs;
  source->SaveObjectToStream(&recs, IEV_ALL_OBJECTS);
  const auto* rp = static_cast<const Bytef*>(recs.Memory());
  const uLong rn = uLong(recs.Size());
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      std::unique_ptr<TVevozAdVect> target = TVevozAdVect::CreateInternal();
      target->LockUpdate();
      TMemoryStream m;
      const double t = SecondsOf([&] {
        source->SaveToStreamIEV(&m, IEV_ALL_OBJECTS);
        m.SetPosition(0);
        target->LoadFromStreamIEV(&m, false);
      });
      benchmark::DoNotOptimize(target->ObjectsCount());
      state.SetIterationTime(t);
      ours += t;
    };
    auto runPeer = [&] {
      std::vector<Bytef> z(compressBound(rn)), back(rn);
      peer += SecondsOf([&] {
        uLongf zn = uLongf(z.size()), bn = rn;
        compress2(z.data(), &zn, rp, rn, Z_DEFAULT_COMPRESSION);
        uncompress(back.data(), &bn, z.data(), zn);
        benchmark::DoNotOptimize(back.data());
      });
    };
    if (runs % 2 == 0) runOurs(), runPeer();
    else runPeer(), runOurs();
    ++runs;
  }
  state.counters["record_bytes"] = double(rn);
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["zlib_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_IEVSaveLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

std::u16string paragraph(int32_t Length) {
  std::u16string s;
  uint32_t r = 12345;
  while (int32_t(s.size()) < Length) {
    r = r * 1103515245u + 12345u;
    const int32_t word = 2 + int32_t((r >> 16) % 8);
    for (int32_t i = 0; i < word; ++i) s += char16_t(u'a' + (r >> (i % 16)) % 26);
    s += u' ';
  }
  s.resize(size_t(Length));
  return s;
}

void BM_MemoLayout(benchmark::State& state) {
  const std::u16string text = paragraph(10000);
  constexpr int32_t kWidth = 300;
  double ours = 0, peer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto runOurs = [&] {
      TIETextControl edit;
      edit.DefaultFont().Height = -13;
      edit.DefaultAlign = iejJustify;
      edit.DrawTextMode = iedNoDraw;
      edit.SetText(IEUtf16ToUtf8(text));
      const double t = SecondsOf([&] { edit.PaintTo(nullptr, 0, 0, kWidth + 2, 1 << 20, false); });
      benchmark::DoNotOptimize(edit.IdealHeight());
      state.SetIterationTime(t);
      ours += t;
    };
    auto runPeer = [&] {
      QFont font(QString::fromLatin1(IEDefaultFontName));
      font.setPixelSize(13);
      const QString q = QString::fromUtf16(text.data(), qsizetype(text.size()));
      peer += SecondsOf([&] {
        QTextLayout layout(q, font);
        QTextOption option;
        option.setAlignment(Qt::AlignJustify);
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        qreal y = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
          line.setLineWidth(kWidth);
          line.setPosition(QPointF(0, y));
          y += line.height();
        }
        layout.endLayout();
        benchmark::DoNotOptimize(y);
      });
    };
    if (runs % 2 == 0) runOurs(), runPeer();
    else runPeer(), runOurs();
    ++runs;
  }
  state.counters["ours_ms"] = ours / double(runs) * 1000;
  state.counters["qt_ms"] = peer / double(runs) * 1000;
  state.counters["ratio"] = ours / peer;
}
BENCHMARK(BM_MemoLayout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

} // namespace

int main(int argc, char** argv) {
  return pixbench::RunQtBenchmarks(argc, argv);
}
