// The view state stream: a whole view saved and read back, older versions built by hand, streams
// that are not a state or are damaged, the reset to the initial state, and the old form
// properties.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "bitmap/mask.h"
#include "components/vevozad_io.h"
#include "library/init.h"
#include "io/io_params.h"
#include "io/layer_stream.h"
#include "layers/layer.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "view/vectorized_selection.h"
#include "view/vevozad_view.h"
#include "../support/byte_writer.h"
#include "../support/memory_stream.h"
#include "../support/raised_message.h"
#include "../support/temp_files.h"

namespace {

using pixtest::RaisedMessage;
using pixtest::SetStreamBytes;
using pixtest::StreamBytes;
using V = TVevozAdView;

const std::string kIco = std::string(PIXMORA_TESTS_DIR) + "/data/samples/ico/pillow/python.ico";

// A 60 x 40 view with two image layers over the background and a rectangle selection.
std::unique_ptr<V> BusyView() {
  auto v = std::make_unique<V>();
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v->SetSize(120, 90);
  v->GetIEBitmap()->Allocate(60, 40, ie24RGB);
  v->GetIEBitmap()->Fill(double(0x336699));
  v->LayersAdd(ielkImage, 5, 6, 10, 12);
  v->LayersAdd(ielkImage, 20, 3, 7, 9);
  v->SetLayersCurrent(0);
  v->SetSelectionBase(iesbBitmap);
  v->SelectRect(4, 5, 30, 25, iespReplace, false, true);
  v->EndSelect();
  return v;
}

// A selection is compared by its saved form. Its length also gives the place of the fields in a
// whole state, since the selection follows the 16 letters and the 4-byte version directly.
std::vector<uint8_t> SelectionBytes(V& v) {
  TMemoryStream m;
  v.SaveSelectionToStream(&m);
  return StreamBytes(m);
}

std::vector<uint8_t> StateBytes(V& v) {
  TMemoryStream m;
  v.SaveState(&m);
  return StreamBytes(m);
}

// What LoadState raises passes through here, so callers wrap the call in RaisedMessage and compare
// the text, where an empty text means nothing was raised.
void LoadBytes(V& v, const std::vector<uint8_t>& Bytes) {
  TMemoryStream m;
  SetStreamBytes(m, Bytes);
  v.LoadState(&m);
}

// What a load that fails has to leave as it was. The defaulted comparison takes the members one by
// one, with exact equality for the zooms, and the selection by its saved bytes. Pixels, alignments
// and layer positions are not part of it, so a test that needs those has to check them itself.
struct TLook {
  double ZoomX, ZoomY;
  int32_t ViewX, ViewY, Layers;
  bool AutoStretch, AutoShrink;
  uint64_t Display, Selection, General;
  std::vector<uint8_t> Sel;
  bool operator==(const TLook&) const = default;
};

// The values are matched to the members of TLook by position, so a new member needs its value at
// the same place here.
TLook Look(V& v) {
  return TLook{v.ZoomX(), v.ZoomY(), v.ViewX(), v.ViewY(), v.LayersCount(), v.AutoStretch(), v.AutoShrink(),
               v.DisplayOptions().Bits64(), v.SelectionOptions().Bits64(), v.MouseInteractGeneral().Bits64(),
               SelectionBytes(v)};
}

TEST(ViewState, SaveThenLoadGivesBackTheView) {
  auto v = BusyView();
  v->SetZoom(200);
  v->SetViewXY(15, 9);
  v->SetZoomFilter(rfBilinear);
  v->SetBackgroundStyle(iebsChessboard);
  v->SetDisplayGridKind(iedgPixelGrid);
  v->SetImageHorizAlignment(iehRight);
  v->SetImageVertAlignment(ievCenter);
  v->SetSelectionOptions(TIESelectionOptions{iesoMarkOuter, iesoShowCenter});
  v->SetMouseInteractGeneral({miSelect, miMovingScroll});
  v->SetEnableAlphaChannel(false);
  v->SetScrollBars(ssVertical);
  v->SetLegacyBitmap(true);
  const std::vector<uint8_t> state = StateBytes(*v);
  EXPECT_EQ(std::string(state.begin(), state.begin() + 16), "VEVOZADVIEWSTATE");
  // Writing a state must not leave an entry among the saved selections, and the load further down
  // is held to the same.
  EXPECT_EQ(v->SavedSelectionsCount(), 0);

  V w;
  w.SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  w.SetSize(120, 90);
  pixtest::TTempDir dir;
  v->SaveState(dir.File("view.state"));
  w.LoadState(dir.File("view.state"));
  EXPECT_EQ(Look(w), Look(*v));
  EXPECT_EQ(w.ZoomFilter(), rfBilinear);
  EXPECT_EQ(w.BackgroundStyle(), iebsChessboard);
  EXPECT_EQ(w.DisplayGridKind(), iedgPixelGrid);
  EXPECT_EQ(w.ImageHorizAlignment(), iehRight);
  EXPECT_EQ(w.ImageVertAlignment(), ievCenter);
  EXPECT_FALSE(w.EnableAlphaChannel());
  EXPECT_EQ(w.ScrollBars(), ssVertical);
  EXPECT_TRUE(w.LegacyBitmap());
  EXPECT_EQ(w.SavedSelectionsCount(), 0);
  ASSERT_EQ(w.LayersCount(), 3);
  // Layer 0 is the background. The two layers that BusyView adds start at index 1.
  for (int32_t i = 1; i < 3; ++i) {
    EXPECT_EQ(w.GetLayer(i)->PosX(), v->GetLayer(i)->PosX());
    EXPECT_EQ(w.GetLayer(i)->PosY(), v->GetLayer(i)->PosY());
    EXPECT_EQ(w.GetLayer(i)->Width(), v->GetLayer(i)->Width());
  }
  EXPECT_EQ(w.GetIEBitmap()->GetPixels_ie24RGB(3, 3).r, v->GetIEBitmap()->GetPixels_ie24RGB(3, 3).r);
  // Written again, the same up to the layers (whose records carry identities of their own).
  const std::vector<uint8_t> again = StateBytes(w);
  // 16 letters and 4 bytes of version make the 20. The 62 after the selection are 16 for the
  // zooms, 8 for the view position, 1 for the legacy flag, 2 for the alignments, 3 for filter,
  // background and grid, 2 for the fit flags, 4 + 4 for selection options and general mouse modes,
  // 2 for the layer mouse modes, 3 for scroll bars and alpha, 1 for the display options and 16 for
  // the last four integers.
  const size_t fields = 20 + SelectionBytes(*v).size() + 62;
  EXPECT_EQ(std::vector<uint8_t>(again.begin(), again.begin() + int64_t(fields)),
            std::vector<uint8_t>(state.begin(), state.begin() + int64_t(fields)));
}

TEST(ViewState, StreamsThatAreNoStateChangeNothing) {
  auto v = BusyView();
  const std::vector<uint8_t> state = StateBytes(*v);
  auto w = BusyView();
  w->SetZoom(300);
  const TLook before = Look(*w);
  std::vector<uint8_t> magic = state;
  magic[3] = 'X';
  std::vector<uint8_t> zero = state;
  // Bytes 16 to 19 are the version. With zero there the stream counts as no state, exactly like
  // one with a wrong letter, and is passed over without an error.
  for (int i = 16; i < 20; ++i) zero[size_t(i)] = 0;
  for (const auto& bytes : {magic, zero}) {
    EXPECT_EQ(RaisedMessage([&] { LoadBytes(*w, bytes); }), "");
    EXPECT_EQ(Look(*w), before);
  }
}

TEST(ViewState, DamagedStreamsRaiseAndChangeNothing) {
  auto v = BusyView();
  v->SetZoom(250);
  v->SetMouseInteractGeneral({miSelect});
  const std::vector<uint8_t> state = StateBytes(*v);
  auto w = BusyView();
  w->Deselect();
  w->SelectRect(1, 1, 9, 9, iespReplace, false, true);
  w->EndSelect();
  // One entry is put among the saved selections, so that a failed load which adds or drops one
  // shows up in the count below.
  w->SaveSelection();
  const TLook before = Look(*w);
  // Every cut of the stream past its version (a stream may end inside the selection, the fields
  // or the layers), and a version from the future.
  std::vector<uint8_t> future = state;
  // Byte 16 is the low byte of the version, and 87 is one above 86, the highest version the tests
  // build by hand.
  future[16] = 87;
  std::vector<std::vector<uint8_t>> cases{future};
  // The step grows with the position: every length from 20 to 64 is tried, then every second one
  // up to 128, then every third. The small fields are thus cut at each byte, while the long layer
  // data costs few cases. The whole stream is never among the cuts, because n stays below its
  // size.
  for (size_t n = 20; n < state.size(); n += 1 + n / 64) cases.emplace_back(state.begin(), state.begin() + int64_t(n));
  for (const auto& bytes : cases) {
    SCOPED_TRACE(bytes.size());
    EXPECT_NE(RaisedMessage([&] { LoadBytes(*w, bytes); }), "");
    // The same view serves every case, so the test stops at the first change; later cases would be
    // compared with a view that is already wrong.
    ASSERT_EQ(Look(*w), before);
    EXPECT_EQ(w->SavedSelectionsCount(), 1);
    // A load that raises half way must still have released its paint lock, or the view would stay
    // locked.
    EXPECT_EQ(w->LockPaintCount(), 0);
  }
}

// A state of an older version: Fields receives the writer for what follows the alignment.
std::vector<uint8_t> OldState(int32_t Version, V& From) {
  pixtest::TByteWriter b;
  for (char c : std::string("VEVOZADVIEWSTATE")) b.U8(uint8_t(c));
  b.I32(Version);
  // The selection comes before the fields, in the same form that SaveSelectionToStream writes.
  b.Append(SelectionBytes(From));
  b.F64(150);
  b.F64(150);
  b.I32(0);
  b.I32(0);
  b.U8(0);                    // legacy bitmap
  // Version 1 has a single byte for the alignment and later ones have two, so everything behind it
  // sits one byte earlier in version 1.
  if (Version < 2) {
    b.U8(1);                  // centred
  } else {
    b.U8(iehRight);
    b.U8(ievBottom);
  }
  b.U8(rfNone);
  b.U8(iebsSolid);
  b.U8(Version < 3 ? 9 : iedgGuideLines);  // before version 3 a byte of another meaning
  if (Version < 86) b.U8(1);  // the old fit flag
  // Both newer flags are off while the old fit flag is on. If a version below 86 comes out
  // stretched and shrunk, that can only stem from the old flag.
  b.U8(0);                    // AutoStretch
  b.U8(0);                    // AutoShrink
  // Sets are stored as bit masks, the bit number being the value of the enumerator.
  b.I32(1 << iesoShowCenter);
  b.I32(1 << miScroll);
  if (Version >= 86) {
    b.U8(1 << mlMoveLayers);
    b.U8(0);
  }
  b.U8(1);                    // scroll bars always visible
  b.U8(1);                    // alpha channel
  b.U8(ssBoth);
  if (Version >= 4) b.U8(0b101);  // display options: no auto-fit on zoom, paint off screen
  for (int i = 0; i < 4; ++i) b.I32(100);
  TMemoryStream layers;
  From.LayersSaveToStream(&layers, IELayersRawPixels, false, false, false, false, nullptr);
  b.Append(StreamBytes(layers));
  return b.b;
}

TEST(ViewState, OlderVersionsReadByTheirRules) {
  auto from = BusyView();
  const struct {
    int32_t Version;
    TIEHAlign H;
    TIEVAlign V;
    TIEGridKind Grid;
    bool Fit;
    // Whether the stream carries display options, which it does from version 4 on. Without them
    // the view has to keep those it had.
    bool DisplayStored;
  } cases[] = {
      {1, iehCenter, ievCenter, iedgSnapPoints, true, false},
      {3, iehRight, ievBottom, iedgGuideLines, true, false},
      {85, iehRight, ievBottom, iedgGuideLines, true, true},
      {86, iehRight, ievBottom, iedgGuideLines, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Version);
    V w;
    // These options and the grid below differ from what the stream holds, so a value that was read
    // can be told from one that was kept. Version 1 has to leave the grid at iedgSnapPoints, as
    // its byte 9 is not a grid kind.
    w.SetDisplayOptions(TIEDisplayOptions{iedoMaintainAROnZoomSelect, iedoPaintWhenOffScreen});
    w.SetDisplayGridKind(iedgSnapPoints);
    LoadBytes(w, OldState(c.Version, *from));
    EXPECT_EQ(w.ImageHorizAlignment(), c.H);
    EXPECT_EQ(w.ImageVertAlignment(), c.V);
    EXPECT_EQ(w.DisplayGridKind(), c.Grid);
    EXPECT_EQ(w.AutoStretch(), c.Fit);
    EXPECT_EQ(w.AutoShrink(), c.Fit);
    EXPECT_EQ(w.DisplayOptions() == (TIEDisplayOptions{iedoDisableAutoFitWhenZoom, iedoPaintWhenOffScreen}),
              c.DisplayStored);
    EXPECT_TRUE(w.SelectionOptions().Contains(iesoShowCenter));
    // The layer mouse modes have bytes of their own from version 86 on; the older streams built
    // here hold none.
    EXPECT_EQ(w.MouseInteractLayers().Contains(mlMoveLayers), c.Version >= 86);
    EXPECT_EQ(w.LayersCount(), 3);
    EXPECT_EQ(SelectionBytes(w), SelectionBytes(*from));
  }
}

TEST(ViewState, ResetStopsPlaybackAndLeavesOneEmptyLayer) {
  // Declared before the view, so that it is destroyed after it.
  TIEImagingLibraryScope library;
  V v;
  v.SetHasParent(true);
  ASSERT_TRUE(v.IO()->LoadFromFile(kIco));
  v.LayersAdd(ielkImage, 5, 6, 10, 12);
  v.SetZoom(300);
  v.SetSelectionBase(iesbBitmap);
  v.SelectRect(1, 1, 9, 9, iespReplace, false, true);
  v.EndSelect();
  v.SetPlaying(true);
  // Without a running interval here, the zero after the reset would prove nothing.
  ASSERT_GT(v.PlayInterval(), 0u);
  v.ResetState();
  EXPECT_FALSE(v.Playing());
  EXPECT_EQ(v.PlayInterval(), 0u);
  EXPECT_EQ(v.LayersCount(), 1);
  EXPECT_EQ(v.Zoom(), 100);
  EXPECT_EQ(v.ViewX(), 0);
  EXPECT_FALSE(v.Selected());
  EXPECT_TRUE(v.Center());
  // The layer that remains has a bitmap one pixel wide, not one of no size.
  EXPECT_EQ(v.IEBitmap_Width(), 1);
  v.SetPlaying(true);  // the frames went with the I/O parameters
  EXPECT_EQ(v.PlayInterval(), 0u);
}

TEST(ViewState, OldMouseInteractNamesMapByTheirHash) {
  using L = V::TLegacyValue;
  const struct {
    std::vector<std::string> Names;
    TIEMouseInteract General;
    TIEMouseInteractLayers Layers;
  } cases[] = {
      {{"miColorFill"}, {miAreaFill}, {}},
      {{"miColorFilb"}, {miText}, {}},  // any name of hash 1094
      {{"miZoom", "miScroll"}, {miZoom, miScroll}, {}},
      {{"miZoom miSelect]"}, {miZoom, miSelect}, {}},  // one text taken apart at blanks and "]"
      {{"miMoveLayers", "miEditLayerPoints", "miUnknown"}, {}, {mlMoveLayers, mlEditLayerPoints}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names[0]);
    TIEMouseInteract g;
    TIEMouseInteractLayers l;
    // Both sets start empty and one list of names fills the two of them. A name that is not known,
    // such as miUnknown, adds nothing and raises nothing.
    V::LegacyMouseInteract(L{L::lvSet, false, c.Names}, g, l);
    EXPECT_EQ(g, c.General);
    EXPECT_EQ(l, c.Layers);
  }
  V v;
  // The kind of the value is checked: a boolean given for a set raises.
  EXPECT_EQ(RaisedMessage([&] { v.ReadLegacyProperty("MouseInteract", L{L::lvBoolean, true, {}}); }), "Not a set");
  v.ReadLegacyProperty("MouseInteract", L{L::lvSet, false, {"miSelect"}});
  EXPECT_EQ(v.MouseInteractGeneral(), TIEMouseInteract{miSelect});
  // The old single property stands for two new ones: true turns on both AutoStretch and
  // AutoShrink.
  v.ReadLegacyProperty("AutoFit", L{L::lvBoolean, false, {}});
  EXPECT_FALSE(v.AutoStretch());
  v.ReadLegacyProperty("AutoFit", L{L::lvBoolean, true, {}});
  EXPECT_TRUE(v.AutoStretch() && v.AutoShrink());
  v.ReadLegacyProperty("FlatScrollBars", L{L::lvBoolean, true, {}});
  // This old value is accepted but not taken over: the view keeps LegacyBitmap off even when true
  // was stored.
  v.ReadLegacyProperty("LegacyBitmap", L{L::lvBoolean, true, {}});
  EXPECT_FALSE(v.LegacyBitmap());
}

} // namespace
