// The entries of the view's context menu and hover toolbar: each is enabled when its command can
// run, and carries the command out through the attached processing and I/O components (or the
// view's layers and tools); a host may take commands over.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/previews_dialog.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/text_layer.h"
#include "library/init.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "support/gui_app.h"
#include "support/image_samples.h"
#include "support/temp_files.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"
#include "view_test_support.h"

namespace view_menu_commands_test {

namespace fs = std::filesystem;

// TRGB values are written blue first, so red has its 255 in the last place.
constexpr TRGB kRed{0, 0, 255}, kBlue{255, 0, 0}, kGreen{0, 255, 0};

bool Same(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// A shown view of a 40 x 20 picture: red left half, blue right half, a green top-left pixel.
std::unique_ptr<TVevozAdView> PictureView() {
  auto v = viewtest::SelectionView(40, 20, clRed);
  TIEBitmap* b = v->IEBitmap();
  // The halves differ and one corner is unique, so every turn or flip of the 40 x 20 picture sends
  // the green pixel to a place of its own: (0, 39) for a left turn, (19, 0) for a right one, (39,
  // 0) and (0, 19) for the two flips.
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 40; ++x) b->SetPixels_ie24RGB(x, y, x < 20 ? kRed : kBlue);
  // Has to follow the loop, which would paint the corner red again.
  b->SetPixels_ie24RGB(0, 0, kGreen);
  v->Update();
  return v;
}

TRGB At(TVevozAdView& v, int32_t x, int32_t y) { return v.IEBitmap()->GetPixels_ie24RGB(x, y); }

void SelectCorner(TVevozAdView& v) {
  v.SelectRect(0, 0, 10, 10, iespReplace, false, false);
  v.EndSelect();
}

// Two upper layers, the second current, both selected.
void TwoLayers(TVevozAdView& v) {
  // The options are read, extended and written back so that the others stay as they were. Multiple
  // selection must be allowed before the second LayersSelectEx call, which adds to the selection
  // instead of replacing it.
  TIELayerOptions o = v.LayerOptions();
  o.Include(loAllowMultiSelect);
  v.SetLayerOptions(o);
  TIEBitmap pic(8, 8, ie24RGB);
  // Layer 0 is the picture, so the new layers are 1 and 2. They start at different x positions, 2
  // and 12, which gives the align command something to do.
  v.LayersAdd(&pic, 2, 3, true);
  v.LayersAdd(&pic, 12, 5, true);
  // Names stay with their layers when the order changes, so the checks can tell which layer stands
  // at an index after it is sent back or brought forward.
  v.GetLayer(1)->SetName("one");
  v.GetLayer(2)->SetName("two");
  v.LayersSelectEx(1, false);
  v.LayersSelectEx(2, true);
}

void OneLayer(TVevozAdView& v) {
  TIEBitmap pic(8, 8, ie24RGB);
  // The added layer becomes the current one; the cases prepared with this helper rely on that when
  // they read CurrentLayer.
  v.LayersAdd(&pic, 2, 3, true);
}

// The cast is unchecked: call this only while a text layer is current, as it is right after
// LayersAdd(ielkText, ...).
TIETextLayer* TextLayer(TVevozAdView& v) { return static_cast<TIETextLayer*>(v.CurrentLayer()); }

class ViewMenuCommands : public pixtest::TGuiSuite<"view_menu_commands_test"> {
protected:
  // A fixture member lives as long as one test, so the library is set up and closed again around
  // each of them.
  TIEImagingLibraryScope fLibrary;  // the codecs plug in here
};

struct TCase {
  const char* Name;
  int32_t Command;
  // What the command needs (it is disabled before): null when a picture is all it needs.
  std::function<void(TVevozAdView&)> Prepare;
  // Runs after the command. A fatal assertion in here leaves only this function, and the loop goes
  // on with the next case.
  std::function<void(TVevozAdView&)> Check;
};

TEST_F(ViewMenuCommands, EachEntryRunsItsCommandOnceItsStateAllowsIt) {
  const TCase cases[] = {
      {"rotate left", iecmdRotateLeft, nullptr,
       [](TVevozAdView& v) {
         // Fatal, because row 39 read next exists only once 40 x 20 has become 20 x 40.
         ASSERT_EQ(v.IEBitmap()->Width(), 20);
         EXPECT_TRUE(Same(At(v, 0, 39), kGreen));  // the top-left corner turns to the bottom left
       }},
      {"rotate right", iecmdRotateRight, nullptr,
       [](TVevozAdView& v) {
         ASSERT_EQ(v.IEBitmap()->Height(), 40);
         EXPECT_TRUE(Same(At(v, 19, 0), kGreen));
       }},
      {"flip horizontal", iecmdFlipHorizontal, nullptr, [](TVevozAdView& v) { EXPECT_TRUE(Same(At(v, 39, 0), kGreen)); }},
      {"flip vertical", iecmdFlipVertical, nullptr, [](TVevozAdView& v) { EXPECT_TRUE(Same(At(v, 0, 19), kGreen)); }},
      {"negative", iecmdNegative, nullptr, [](TVevozAdView& v) { EXPECT_TRUE(Same(At(v, 0, 0), TRGB{255, 0, 255})); }},
      {"grayscale", iecmdGrayscale, nullptr,
       [](TVevozAdView& v) {
         const TRGB p = At(v, 30, 10);
         // The sample comes from the blue half; asking for more than 0 rules out a picture that
         // merely went black, whose channels would be equal too.
         EXPECT_TRUE(p.r == p.g && p.g == p.b && p.r > 0) << int(p.r) << " " << int(p.g) << " " << int(p.b);
       }},
      {"crop", iecmdCrop, SelectCorner,
       [](TVevozAdView& v) {
         EXPECT_EQ(v.IEBitmap()->Width(), 10);
         EXPECT_EQ(v.IEBitmap()->Height(), 10);
         EXPECT_FALSE(v.Selected());
       }},
      {"deselect", iecmdDeselect, SelectCorner, [](TVevozAdView& v) { EXPECT_FALSE(v.Selected()); }},
      {"cut", iecmdCut, SelectCorner,
       [](TVevozAdView& v) {
         // Which colour fills the hole is left open; only the red has to be gone from inside the
         // selection.
         EXPECT_FALSE(Same(At(v, 5, 5), kRed));
         EXPECT_TRUE(v.Proc()->CanPasteFromClipboard(iecpAuto, true));
       }},
      {"undo", iecmdUndo, [](TVevozAdView& v) { v.Proc()->Negative(); },
       [](TVevozAdView& v) { EXPECT_TRUE(Same(At(v, 0, 0), kGreen)); }},
      {"redo", iecmdRedo,
       [](TVevozAdView& v) {
         v.Proc()->Negative();
         // Redo needs an edit that was made and then taken back; an edit alone would leave it
         // disabled.
         v.Proc()->Undo(true);
       },
       [](TVevozAdView& v) { EXPECT_TRUE(Same(At(v, 0, 0), TRGB{255, 0, 255})); }},
      {"brush", iecmdBrush, nullptr, [](TVevozAdView& v) { EXPECT_TRUE(v.MouseInteractGeneral().Contains(miBrushTool)); }},
      {"clone", iecmdClone, nullptr, [](TVevozAdView& v) { EXPECT_TRUE(v.MouseInteractGeneral().Contains(miCloneTool)); }},
      {"retouch", iecmdRetouch, nullptr,
       [](TVevozAdView& v) { EXPECT_TRUE(v.MouseInteractGeneral().Contains(miRetouchTool)); }},
      {"measure", iecmdMeasure, nullptr,
       [](TVevozAdView& v) { EXPECT_TRUE(v.MouseInteractGeneral().Contains(miMeasureLength)); }},
      {"edit layers", iecmdEditLayers, nullptr,
       [](TVevozAdView& v) { EXPECT_TRUE(v.MouseInteractLayers().Contains(mlMoveLayers)); }},
      {"new layer", iecmdNewLayer, nullptr,
       [](TVevozAdView& v) {
         ASSERT_EQ(v.LayersCount(), 2);
         EXPECT_EQ(v.LayersCurrent(), 1);
         EXPECT_EQ(v.CurrentLayer()->GetBitmap()->Width(), 40);
         // An alpha of 0 means the new layer, although as large as the picture, hides nothing of
         // it.
         EXPECT_EQ(v.CurrentLayer()->GetBitmap()->AlphaChannel()->GetPixels_ie8(3, 3), 0);
       }},
      {"delete layer", iecmdDeleteLayer, OneLayer, [](TVevozAdView& v) { EXPECT_EQ(v.LayersCount(), 1); }},
      {"merge layers", iecmdMergeLayers, OneLayer, [](TVevozAdView& v) { EXPECT_EQ(v.LayersCount(), 1); }},
      {"send to back", iecmdSendToBack, TwoLayers, [](TVevozAdView& v) { EXPECT_EQ(v.GetLayer(1)->Name(), "two"); }},
      {"bring to front", iecmdBringToFront,
       [](TVevozAdView& v) {
         TwoLayers(v);
         // TwoLayers leaves the topmost layer current, and that one has nothing above it to pass.
         v.SetLayersCurrent(1);
       },
       [](TVevozAdView& v) { EXPECT_EQ(v.GetLayer(2)->Name(), "one"); }},
      {"group layers", iecmdGroupLayers, TwoLayers,
       [](TVevozAdView& v) {
         // Checked first because two ungrouped layers would also have equal indexes, both 0.
         EXPECT_NE(v.GetLayer(1)->GroupIndex(), 0);
         EXPECT_EQ(v.GetLayer(1)->GroupIndex(), v.GetLayer(2)->GroupIndex());
       }},
      {"align left edges", iecmdAlignLeftEdges, TwoLayers,
       [](TVevozAdView& v) { EXPECT_EQ(v.GetLayer(1)->PosX(), v.GetLayer(2)->PosX()); }},
      {"shadow", iecmdLayerShadow, OneLayer, [](TVevozAdView& v) { EXPECT_TRUE(v.CurrentLayer()->SoftShadow->Enabled); }},
      {"rotate layer left", iecmdRotateLayerLeft, OneLayer,
       [](TVevozAdView& v) { EXPECT_DOUBLE_EQ(v.CurrentLayer()->Rotate(), 90); }},
      {"lock layer", iecmdLockLayer, OneLayer, [](TVevozAdView& v) { EXPECT_TRUE(v.CurrentLayer()->Locked()); }},
      {"restore size", iecmdRestoreLayerSize,
       [](TVevozAdView& v) {
         OneLayer(v);
         // Stretches the layer from its bitmap's 8 pixels to 30, so that the way back to 8 can be
         // seen.
         v.CurrentLayer()->SetWidth(30);
       },
       [](TVevozAdView& v) { EXPECT_EQ(v.CurrentLayer()->Width(), 8); }},
      {"bold", iecmdBold, [](TVevozAdView& v) { v.LayersAdd(ielkText, 2, 2, 30, 12); },
       [](TVevozAdView& v) { EXPECT_TRUE(TextLayer(v)->Font()->Style().Contains(fsBold)); }},
      {"larger font", iecmdLargerFont,
       [](TVevozAdView& v) {
         v.LayersAdd(ielkText, 2, 2, 30, 12);
         // A fixed starting size makes the result of one step predictable: 20 becomes 25.
         TextLayer(v)->Font()->SetSize(20);
       },
       [](TVevozAdView& v) { EXPECT_EQ(TextLayer(v)->Font()->Size(), 25); }},
      {"center text", iecmdAlignTextCenter, [](TVevozAdView& v) { v.LayersAdd(ielkText, 2, 2, 30, 12); },
       [](TVevozAdView& v) { EXPECT_EQ(TextLayer(v)->Alignment(), iejCenter); }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A new view for each case keeps the edits, layers and undo entries of one command away from
    // the next.
    auto v = PictureView();
    if (c.Prepare) {
      // With a Prepare step the command has to be disabled on the bare picture and enabled
      // afterwards, which shows that the step supplies just what was lacking. Without one, the
      // picture alone must be enough.
      EXPECT_FALSE(v->MenuCommandEnabled(c.Command));
      c.Prepare(*v);
    }
    // Fatal, because a disabled command does nothing when executed and Check would then judge an
    // unchanged view. It ends the whole table, unlike a failure inside Check.
    ASSERT_TRUE(v->MenuCommandEnabled(c.Command));
    v->ExecuteMenuCommand(c.Command);
    c.Check(*v);
  }
}

// Delete Layer takes the current layer away with no undo entry of its own (the view's layer
// changes by code save none unless asked): Undo and Redo of the edits made before still reach the
// layers they were made on, wherever those are now; the edits of the deleted layer go with it.
TEST_F(ViewMenuCommands, UndoAfterDeleteLayerReachesTheLayersTheEditsWereMadeOn) {
  auto v = PictureView();
  v->Proc()->SetAutoUndo(true);
  // Well above the four edits made below, so no entry is dropped for lack of room.
  v->Proc()->SetUndoLimit(20);
  v->GetLayer(0)->SetName("0");
  for (int32_t i = 1; i <= 3; ++i) {
    // The layers get sizes 8 x 6, 10 x 7 and 12 x 8 and different colours, so an undo that lands
    // on the wrong layer shows in the bytes. The fills are coloured, not grey, so that Grayscale
    // has something to change.
    TIEBitmap pic(6 + 2 * i, 5 + i, ie24RGB);
    pic.Fill(double(TColor(0x203040 * i)));
    v->LayersAdd(&pic, 3 * i, 2 * i, true);
    v->GetLayer(i)->SetName(std::to_string(i));
  }
  // Building the scene must leave no undo entry, or the count of three expected later would be
  // off.
  ASSERT_FALSE(v->Proc()->CanUndo());
  // Every layer's pixels by its name.
  const auto layers = [&v] {
    // Keyed by name because indexes shift when layer "1" goes: "2" and "3" move down by one, yet
    // their entries here still compare equal.
    std::map<std::string, std::vector<uint8_t>> all;
    for (int32_t i = 0; i < v->LayersCount(); ++i)
      all[v->GetLayer(i)->Name()] = pixtest::PixelBytes(*v->GetLayer(i)->GetBitmap());
    return all;
  };
  const auto pick = [&v](const std::string& Name) {
    for (int32_t i = 0; i < v->LayersCount(); ++i)
      if (v->GetLayer(i)->Name() == Name) v->SetLayersCurrent(i);
    // A fatal assertion needs a lambda that returns void and leaves only that lambda, which is why
    // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(v->CurrentLayer()->Name(), Name);
  };
  // The edit of the layer to be deleted lies between the others, and "3" is edited both before and
  // after it, so undoing has to get across the gap.
  const struct {
    const char* Layer;
    int32_t Command;
  } edits[] = {{"3", iecmdNegative}, {"1", iecmdNegative}, {"2", iecmdGrayscale}, {"3", iecmdGrayscale}};
  // Entry 0 is the scene before any edit and entry k the scene after the k-th, which makes five in
  // the end.
  std::vector<std::map<std::string, std::vector<uint8_t>>> states{layers()};
  for (const auto& e : edits) {
    ASSERT_NO_FATAL_FAILURE(pick(e.Layer));
    v->ExecuteMenuCommand(e.Command);
    states.push_back(layers());
    // Each edit has to change some bytes; two equal neighbouring states would let an undo that
    // does nothing pass.
    ASSERT_NE(states.back(), states[states.size() - 2]) << e.Layer;
  }
  ASSERT_NO_FATAL_FAILURE(pick("1"));
  ASSERT_TRUE(v->MenuCommandEnabled(iecmdDeleteLayer));
  v->ExecuteMenuCommand(iecmdDeleteLayer);
  ASSERT_EQ(v->LayersCount(), 3);
  // The states the edits left, without layer "1" and its edit.
  for (auto& state : states) state.erase("1");
  // Entry 2 was taken after the edit of "1". With that layer erased from the maps it equals entry
  // 1, so it is dropped, leaving four states joined by three edits.
  states.erase(states.begin() + 2);
  ASSERT_EQ(v->Proc()->UndoCount(), 3);
  // Starts at 3 and decrements in the condition, so the body sees 2, 1 and 0: the state each undo
  // should arrive at. Testing before the decrement keeps the unsigned index from wrapping inside
  // the body.
  for (size_t k = states.size() - 1; k-- > 0;) {
    SCOPED_TRACE("undone to state " + std::to_string(k));
    ASSERT_TRUE(v->MenuCommandEnabled(iecmdUndo));
    v->ExecuteMenuCommand(iecmdUndo);
    // Still three: undoing older edits must not bring the deleted layer back.
    EXPECT_EQ(v->LayersCount(), 3);
    EXPECT_EQ(layers(), states[k]);
  }
  EXPECT_FALSE(v->MenuCommandEnabled(iecmdUndo));
  // Redo climbs the same list from entry 1, as entry 0 is where the undos ended.
  for (size_t k = 1; k < states.size(); ++k) {
    SCOPED_TRACE("redone to state " + std::to_string(k));
    ASSERT_TRUE(v->MenuCommandEnabled(iecmdRedo));
    v->ExecuteMenuCommand(iecmdRedo);
    EXPECT_EQ(v->LayersCount(), 3);
    EXPECT_EQ(layers(), states[k]);
  }
}

TEST_F(ViewMenuCommands, WithoutAPictureTheImageCommandsAreDisabledAndDoNothing) {
  auto v = viewtest::ShownView(100, 100);
  for (int32_t c : {iecmdSave, iecmdCopy, iecmdRotateLeft, iecmdNegative, iecmdUndo, iecmdBrush, iecmdNewLayer})
    EXPECT_FALSE(v->MenuCommandEnabled(c)) << c;
  // Executing checks the state itself: the disabled command is ignored and only the view's base
  // layer remains.
  v->ExecuteMenuCommand(iecmdNewLayer);
  EXPECT_EQ(v->LayersCount(), 1);
  // The view's own commands need no picture.
  EXPECT_TRUE(v->MenuCommandEnabled(iecmdZoomIn));
  EXPECT_TRUE(v->MenuCommandEnabled(iecmdOpen));
}

TEST_F(ViewMenuCommands, CopyThenPasteBringsThePictureBack) {
  auto v = PictureView();
  SelectCorner(*v);
  // The clipboard may already hold something from elsewhere, so Paste is not required to be
  // disabled here, only never to be enabled with nothing to paste.
  EXPECT_FALSE(v->MenuCommandEnabled(iecmdPaste) && !v->Proc()->CanPasteFromClipboard(iecpAuto, true));
  v->ExecuteMenuCommand(iecmdCopy);
  ASSERT_TRUE(v->MenuCommandEnabled(iecmdPaste));
  v->Deselect();
  // Turns the green corner into its negative, so that green seen at (0, 0) later can only come
  // from the paste.
  v->Proc()->Negative();
  ASSERT_FALSE(Same(At(*v, 0, 0), kGreen));
  v->ExecuteMenuCommand(iecmdPaste);
  // The pasted corner stands in a layer of its own or in the picture: what is shown is the green pixel.
  TIEBitmap merged;
  v->LayersSaveMergedTo(&merged, false);
  EXPECT_TRUE(Same(merged.GetPixels_ie24RGB(0, 0), kGreen));
}

TEST_F(ViewMenuCommands, FileEntriesGoThroughTheIOComponentsDialogs) {
  pixtest::TTempDir dir("view_menu_files");
  const std::string png = dir.File("pic.png"), pxl = dir.File("layers.pxl");
  std::string answer;
  int dialogs = 0;
  // Answers every file dialog without showing one: true accepts it with the current value of
  // answer, false leaves other dialogs unaccepted. The save dialogs pass the same cast, as the
  // count after Save shows. The variables are captured by reference, so the test can change the
  // answer between commands.
  IESetDialogScript([&](TObject* d) {
    auto* f = dynamic_cast<TOpenDialog*>(d);
    if (!f) return false;
    ++dialogs;
    f->FileName = answer;
    return true;
  });
  auto v = PictureView();
  // Save without a file name asks for one; Save As writes where the dialog says.
  answer = png;
  v->ExecuteMenuCommand(iecmdSave);
  EXPECT_EQ(dialogs, 1);
  ASSERT_TRUE(fs::exists(png));
  // Removed so that finding the file again proves the second Save wrote it; the count staying at 1
  // proves it did not ask.
  fs::remove(png);
  v->IO()->Params()->SetFileName(png);
  v->ExecuteMenuCommand(iecmdSave);
  EXPECT_EQ(dialogs, 1);
  EXPECT_TRUE(fs::exists(png));
  // Open reads what the dialog chose.
  auto other = viewtest::ShownView(100, 100);
  other->ExecuteMenuCommand(iecmdOpen);
  EXPECT_EQ(other->IEBitmap()->Width(), 40);
  EXPECT_TRUE(Same(other->IEBitmap()->GetPixels_ie24RGB(0, 0), kGreen));
  // The layers go to a layered file and come back from it.
  OneLayer(*v);
  answer = pxl;
  v->ExecuteMenuCommand(iecmdSaveLayers);
  ASSERT_TRUE(fs::exists(pxl));
  other->ExecuteMenuCommand(iecmdOpenLayers);
  // The base picture and the one added layer; the file replaces what the other view had, it does
  // not add to it.
  EXPECT_EQ(other->LayersCount(), 2);
  // A cancelled dialog changes nothing.
  IESetDialogScript([](TObject*) { return false; });
  other->ExecuteMenuCommand(iecmdOpen);
  EXPECT_EQ(other->LayersCount(), 2);
  // The script outlasts the test unless it is taken away, and would then answer dialogs opened by
  // later ones.
  IESetDialogScript({});
}

TEST_F(ViewMenuCommands, DialogEntriesOpenTheEffectsDialogOnTheirPages) {
  std::vector<TPreviewEffects> seen;
  // Puts a recorder in place of the effects dialog for as long as this object lives. It is
  // declared after the vector it writes to, so it goes first.
  TIEScopedServices services([&](TIEServices& S) {
    S.Components.PreviewsDialog = [&](TIEPreviewsDialogCall& c) {
      seen.push_back(c.Effects);
      return false;
    };
  });
  auto v = PictureView();
  for (int32_t c : {iecmdResize, iecmdAdjust, iecmdColors}) v->ExecuteMenuCommand(c);
  // Fatal because the entries are indexed next; they stand in the order of the commands: Resize,
  // Adjust, Colors.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], TPreviewEffects{peResize});
  EXPECT_NE(seen[1], seen[2]);  // Adjust offers every page, Colors the colour pages
  EXPECT_TRUE(seen[2].Contains(peHSV));
  EXPECT_FALSE(seen[2].Contains(peResize));
}

TEST_F(ViewMenuCommands, AHostTakesTheCommandsItHasAndSetsTheirState) {
  auto v = PictureView();
  std::vector<int32_t> taken;
  v->OnMenuCommand = [&](TObject*, int32_t c, bool& Handled) {
    // Handled is true for this one command, so all others go on to the view's own code.
    Handled = c == iecmdRotateLeft;
    if (Handled) taken.push_back(c);
  };
  bool allowNegative = false;
  v->OnMenuCommandState = [&](TObject*, int32_t c, bool& Enabled) {
    // Writes Enabled for Negative alone; for other commands the state the view worked out is left
    // as it is.
    if (c == iecmdNegative) Enabled = allowNegative;
  };
  v->ExecuteMenuCommand(iecmdRotateLeft);
  EXPECT_EQ(taken, std::vector<int32_t>{iecmdRotateLeft});
  // The view's own turn would have made the picture 20 wide.
  EXPECT_EQ(v->IEBitmap()->Width(), 40);  // the host's command ran, not the view's
  // A command the host disables shows disabled and does not run.
  v->ExecuteMenuCommand(iecmdNegative);
  EXPECT_TRUE(Same(At(*v, 0, 0), kGreen));
  TIEGlobalSettings* s = IEGlobalSettings();
  const TVevozAdViewButtons saved = s->ImageEditingPopupMenu();
  s->SetImageEditingPopupMenu(TVevozAdViewButtons{ivbImageEditColors});
  const TIEMenuModel m = v->MenuModel(ievEditing);
  // The setting is global, so it is put back as soon as the model is built and before the fatal
  // assertion below could leave the test.
  s->SetImageEditingPopupMenu(saved);
  // The single button group chosen above expands to two entries, one refused by the host and one
  // it leaves alone.
  ASSERT_EQ(m.Items.size(), 2u);
  EXPECT_FALSE(m.Items[0].Enabled);  // Negative
  EXPECT_TRUE(m.Items[1].Enabled);   // Grayscale
  // The state handler refers to this variable, so the refused command is allowed from here on
  // without attaching anything anew.
  allowNegative = true;
  v->ExecuteMenuCommand(iecmdNegative);
  EXPECT_TRUE(Same(At(*v, 0, 0), TRGB{255, 0, 255}));
}

TEST_F(ViewMenuCommands, HoverToolbarButtonsFollowTheStateOfTheirCommands) {
  auto v = PictureView();
  v->SetAutoToolbars(TIEViewModes{ievEditing});
  const auto undoEnabled = [&] {
    // The toolbar is fetched anew on each call, so no pointer from before an update is reused.
    const TIEMenuModel* bar = v->HoverToolbar();
    for (const TIEMenuItem& i : bar->Items)
      if (i.Command == iecmdUndo) return i.Enabled;
    // A missing button is reported apart from a disabled one; a bare false would satisfy the first
    // expectation by accident.
    ADD_FAILURE() << "no Undo button";
    return false;
  };
  // Comes before the first use of the lambda, which dereferences the toolbar without a check.
  ASSERT_NE(v->HoverToolbar(), nullptr);
  EXPECT_FALSE(undoEnabled());
  int notified = 0;
  // Attached once the toolbar is there, so the count covers only what follows the command.
  v->SetHostListener([&] { ++notified; }, nullptr);
  v->ExecuteMenuCommand(iecmdNegative);
  v->UpdateHoverToolbar();
  EXPECT_TRUE(undoEnabled());
  EXPECT_GT(notified, 0);
}

}  // namespace view_menu_commands_test
