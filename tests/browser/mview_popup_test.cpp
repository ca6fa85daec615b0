// The entries of the thumbnail view's context menus carry out their commands: the view's look and
// order, the selection's images through the processing component, and the layers list's layer
// commands through the attached image view; each is enabled only when its command can run.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/layer_mview.h"
#include "browser/mview.h"
#include "layers/layer.h"
#include "mview_test_support.h"
#include "support/use_codecs.h"
#include "view/vevozad_view.h"
#include "view/view_menus.h"

namespace mview_popup_test {

std::vector<std::string> FileNames(const TIECustomMView& v) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < v.ImageCount(); ++i) r.push_back(v.GetImageFileName(i));
  return r;
}

// The command of the entry captioned Caption in the menu of a right click at P.
int32_t EntryAt(TIECustomMView& v, TPoint P, const std::string& Caption, bool* Enabled = nullptr) {
  bool handled = false;
  v.DoContextPopup(P, handled);
  EXPECT_TRUE(handled);
  for (const TIEMenuItem& i : v.PopupMenu().Items)
    if (i.Caption == Caption) {
      if (Enabled) *Enabled = i.Enabled;
      return i.Command;
    }
  ADD_FAILURE() << "no entry " << Caption;
  return 0;
}

TEST(MViewMenuCommands, TheViewsEntriesChangeItsLookOrderAndSelection) {
  TVevozAdMView v;
  v.SetPopupMenus(TIEMPopupModes{impDefault, impSelection});
  pixtest::PrepareShown(v, 300, 200, 100, 80);
  bool enabled = true;
  const int32_t sort = EntryAt(v, TPoint{295, 195}, "Sort by Name", &enabled);
  EXPECT_FALSE(enabled);  // nothing to sort
  pixtest::AddEntries(v, {"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"});
  EntryAt(v, TPoint{295, 195}, "Sort by Name", &enabled);
  EXPECT_TRUE(enabled);
  v.ExecuteMenuCommand(sort);
  EXPECT_EQ(FileNames(v), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
  const TIEMStyle style = v.Style();
  v.ExecuteMenuCommand(EntryAt(v, TPoint{295, 195}, "View Style"));
  EXPECT_NE(v.Style(), style);
  const int32_t columns = EntryAt(v, TPoint{295, 195}, "Columns");
  v.SetGridWidth(-1);
  v.ExecuteMenuCommand(columns);
  EXPECT_EQ(v.GridWidth(), 1);
  v.ExecuteMenuCommand(columns);
  EXPECT_EQ(v.GridWidth(), -1);
  // Over an entry: the selection's menu.
  v.SetEnableMultiSelect(true);
  v.ExecuteMenuCommand(EntryAt(v, TPoint{v.GetImageX(0) + 10, v.GetImageY(0) + 10}, "Select All"));
  EXPECT_EQ(v.MultiSelectedImagesCount(), 3);
}

TEST(MViewMenuCommands, RotateTurnsTheSelectedImageThroughTheProcessingComponent) {
  TVevozAdMView v;
  v.SetPopupMenus(TIEMPopupModes{impSelection});
  pixtest::PrepareShown(v, 300, 200, 100, 80);
  TIEBitmap pic(8, 6, TColor(0x0000FF), 255);
  v.AppendImage(&pic);
  v.Update();
  const TPoint over{v.GetImageX(0) + 10, v.GetImageY(0) + 10};
  v.DeselectWithoutUpdate(false);
  bool enabled = true;
  const int32_t rotate = EntryAt(v, over, "Rotate Left", &enabled);
  EXPECT_FALSE(enabled);  // no image selected
  v.ExecuteMenuCommand(rotate);
  v.SetSelectedImage(0);
  EntryAt(v, over, "Rotate Left", &enabled);
  EXPECT_TRUE(enabled);
  v.ExecuteMenuCommand(rotate);
  TIEBitmap* b = v.GetTIEBitmap(0, true);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->Width(), 6);
  EXPECT_EQ(b->Height(), 8);
  v.ReleaseBitmap(0, false);
  // A host takes the command over and disables what it cannot do.
  int taken = 0;
  v.OnMenuCommand = [&](TObject*, int32_t, bool& Handled) {
    ++taken;
    Handled = true;
  };
  v.ExecuteMenuCommand(rotate);
  EXPECT_EQ(taken, 1);
  EXPECT_EQ(v.GetImageWidth(0), 6);
  v.OnMenuCommandState = [](TObject*, int32_t, bool& Enabled) { Enabled = false; };
  EntryAt(v, over, "Rotate Left", &enabled);
  EXPECT_FALSE(enabled);
  v.ExecuteMenuCommand(rotate);
  EXPECT_EQ(taken, 1);
}

TEST(MViewMenuCommands, TheLayersListRunsTheImageViewsLayerCommands) {
  pixtest::UseCodecs();
  TVevozAdView view;
  view.GetIEBitmap()->Allocate(200, 100, clWhite, 255);
  view.Update();
  TVevozAdLayerMView panel;
  panel.SetHasParent(true);
  panel.SetBounds(0, 0, 240, 700);
  panel.HandleNeeded();
  panel.SetAttachedVevozAdView(&view);
  const TPoint empty{120, 690};
  bool enabled = false;
  const int32_t add = EntryAt(panel, empty, "New Layer", &enabled);
  EXPECT_TRUE(enabled);
  const int32_t remove = EntryAt(panel, empty, "Delete Layer", &enabled);
  EXPECT_FALSE(enabled);  // the background stays
  panel.ExecuteMenuCommand(add);
  ASSERT_EQ(view.LayersCount(), 2);
  EXPECT_EQ(view.LayersCurrent(), 1);
  EntryAt(panel, empty, "Delete Layer", &enabled);
  EXPECT_TRUE(enabled);
  panel.ExecuteMenuCommand(remove);
  EXPECT_EQ(view.LayersCount(), 1);
  // Undo brings the layer back when the view keeps undo for layers.
  const int32_t undo = EntryAt(panel, empty, "Undo", &enabled);
  EXPECT_EQ(enabled, view.MenuCommandEnabled(iecmdUndo));
  // Without a view the layer entries are disabled.
  panel.SetAttachedVevozAdView(nullptr);
  EntryAt(panel, empty, "New Layer", &enabled);
  EXPECT_FALSE(enabled);
  panel.ExecuteMenuCommand(undo);
  EXPECT_EQ(view.LayersCount(), 1);
}

}  // namespace mview_popup_test
