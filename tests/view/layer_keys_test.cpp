// The layer keys of the view, with the default shortcuts of the global settings.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "library/services_testing.h"
#include "platform/gui/dialogs.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "platform/rtl/errors.h"
#include "view/layer_dialogs.h"
#include "view/vevozad_view.h"
#include "fake_text_editor.h"
#include "view_test_support.h"

namespace {

// These are virtual key codes, not characters: the view's key handler is given the code of the
// key, so period, comma and bracket can't be written as 'x' the way the letter keys below are.
constexpr uint16_t kPeriod = 0xBE, kComma = 0xBC, kOpenBracket = 0xDB;
const TShiftState kCtrl{ssCtrl}, kCtrlShift{ssCtrl, ssShift}, kAlt{ssAlt};

// A view that lets a test leave a stale layer index behind, as a drag cut short would.
class TKeyView : public TVevozAdView {
public:
  // Writes the view's inner state directly, past the setters, so a test can hold an index that no
  // longer matches a layer.
  void LeaveRotatingLayer(int32_t Index) { fInteract.RotatingLayer = Index; }
  void LeaveCurrentIndex(int32_t Index) { fStack.Current = Index; }
};

// A 300 x 200 background and the asked layers above it, the last one current.
std::unique_ptr<TKeyView> KeyView(std::vector<TIELayerKind> Kinds) {
  // The input state is shared by the whole process, so it is reset before the view is built and
  // before any key reaches it.
  IEResetInputState();
  auto v = std::make_unique<TKeyView>();
  v->SetDisplayOptions(TIEDisplayOptions{iedoPaintWhenOffScreen});
  v->HandleNeeded();
  v->SetSize(300, 200);
  v->IEBitmap()->Allocate(300, 200, ie24RGB);
  v->Update();
  // Layer 0 is the background, so Kinds[i] becomes layer i + 1. The layers start at x = 10, 30, 50
  // and are 60 wide, so neighbours overlap. An empty list leaves the background alone.
  for (size_t i = 0; i < Kinds.size(); ++i)
    v->LayersAdd(Kinds[i], 10 + 20 * int32_t(i), 10, 60, 40);
  return v;
}

// Hands back the key as the handler left it: 0 when the view used it up, the same code when it
// goes on to others. The parameter is a local copy, so the caller's constant stays as it is.
uint16_t Press(TVevozAdView& v, uint16_t Key, TShiftState Shift) {
  v.DoKeyDown(Key, Shift);
  return Key;
}
void Release(TVevozAdView& v, uint16_t Key, TShiftState Shift) {
  v.DoKeyUp(Key, Shift);
}

TEST(LayerKeys, CtrlPeriodGrowsTheFontOfAFontLayerAndTheBorderOfOthers) {
  auto v = KeyView({ielkText, ielkShape});
  TIELayer* text = v->GetLayer(1);
  TIELayer* shape = v->GetLayer(2);
  // The starting values are read rather than assumed, so the test holds whatever the default font
  // size and border are.
  const int32_t size = text->IE_Font()->Size(), textBorder = text->BorderWidth(),
                border = shape->BorderWidth();
  // The shape was added last and is current, so this first press reaches it and not the text
  // layer.
  Press(*v, kPeriod, kCtrl);
  EXPECT_EQ(shape->BorderWidth(), border + 1);
  v->SetLayersCurrent(1);
  Press(*v, kPeriod, kCtrl);
  EXPECT_EQ(text->IE_Font()->Size(), size + 1);
  EXPECT_EQ(text->BorderWidth(), textBorder);
  // Without text changes the same key widens the text layer's border instead.
  uint16_t key = kPeriod;
  // Calls the handler directly to reach its flags: the first allows deleting and the last allows
  // text changes. With the last one off, the font must stay at size + 1 while the border takes the
  // step.
  v->LayersProcessKeyDown(key, kCtrl, true, true, false);
  EXPECT_EQ(text->IE_Font()->Size(), size + 1);
  EXPECT_EQ(text->BorderWidth(), textBorder + 1);
}

TEST(LayerKeys, CtrlCommaAtBorderZeroSavesUndoKeepsZeroAndNotifies) {
  auto v = KeyView({ielkShape});
  // Zero is the lowest border the key may leave, so the press below has nothing to take away, yet
  // it must still count as an edit.
  v->GetLayer(1)->SetBorderWidth(0);
  v->Proc()->SetAutoUndo(true);
  // The limit leaves room for the undo count to rise by one.
  v->Proc()->SetUndoLimit(10);
  std::vector<int32_t> notes;
  // Other layer events may arrive too; the filter keeps the list down to edits, so it can be
  // compared as a whole.
  v->OnLayerNotify = [&](TObject*, int32_t Layer, TIELayerEvent Event) {
    if (Event == ielEdited) notes.push_back(Layer);
  };
  const int32_t undo = v->Proc()->UndoCount();
  Press(*v, kComma, kCtrl);
  EXPECT_EQ(v->GetLayer(1)->BorderWidth(), 0);
  EXPECT_EQ(v->Proc()->UndoCount(), undo + 1);
  // Caption 0 belongs to the newest undo entry.
  EXPECT_EQ(v->Proc()->GetUndoCaptions(0), "Edit Layer Text");
  EXPECT_EQ(notes, std::vector<int32_t>{1});
}

TEST(LayerKeys, AltUpAndDownBendALine) {
  // A straight line bends to 8 or -8. The same key again lowers the bend by a tenth (8 to 7.2),
  // and the opposite key first straightens the line to 0 instead of crossing to the other side.
  const struct {
    double From;
    bool Up;
    double To;
  } cases[] = {{0, true, 8}, {8, true, 7.2}, {8, false, 0}, {0, false, -8}, {-8, false, -7.2}, {-8, true, 0}};
  for (const auto& c : cases) {
    auto v = KeyView({ielkLine});
    auto* line = static_cast<TIELineLayer*>(v->GetLayer(1));
    line->SetCurve(c.From);
    Press(*v, c.Up ? uint16_t(VK_UP) : uint16_t(VK_DOWN), kAlt);
    // 7.2 has no exact binary form, so the curve is compared within a tiny tolerance.
    EXPECT_NEAR(line->Curve(), c.To, 1e-9) << c.From << (c.Up ? " up" : " down");
  }
}

TEST(LayerKeys, DeleteRemovesTheSelectedLayersUnlessProtectedOrAlone) {
  {
    // Three layers counting the background. The last one added is the one selected, so a single
    // layer goes and two remain.
    auto v = KeyView({ielkShape, ielkShape});
    EXPECT_EQ(Press(*v, VK_DELETE, {}), 0);
    EXPECT_EQ(v->LayersCount(), 2);
  }
  {
    auto v = KeyView({ielkShape});
    TIELayerOptions o = v->LayerOptions();
    // A protected background stays, but the key still comes back as 0: the view has dealt with it,
    // and no other control should act on it.
    o.Include(loProtectBackground);
    v->SetLayerOptions(o);
    v->SetLayersCurrent(0);
    EXPECT_EQ(Press(*v, VK_DELETE, {}), 0);
    EXPECT_EQ(v->LayersCount(), 2);
  }
  {
    // The background is the sole layer here, and the last layer can't be deleted even without the
    // protecting option.
    auto v = KeyView({});
    EXPECT_EQ(Press(*v, VK_DELETE, {}), 0);
    EXPECT_EQ(v->LayersCount(), 1);
  }
  {
    // Deleting not allowed: the key goes on untouched.
    auto v = KeyView({ielkShape});
    // A named variable is needed because the handler may write 0 into it.
    uint16_t key = VK_DELETE;
    v->LayersProcessKeyDown(key, {}, false, true, true);
    EXPECT_EQ(key, VK_DELETE);
    EXPECT_EQ(v->LayersCount(), 2);
  }
}

TEST(LayerKeys, AlignmentKeysOfATextLayer) {
  const struct {
    uint16_t Key;
    TShiftState Shift;
    TIEAlignment Alignment;
    TIELayout Layout;
  } cases[] = {
      {'R', kCtrl, iejRight, ielCenter},    {'L', kCtrl, iejLeft, ielCenter},
      {'L', kCtrlShift, iejCenter, ielTop}, {'E', kCtrlShift, iejCenter, ielCenter},
      {'J', kCtrl, iejJustify, ielCenter},  {'J', kCtrlShift, iejCenter, ielCenter},
  };
  for (const auto& c : cases) {
    auto v = KeyView({ielkText});
    auto* t = static_cast<TIETextLayer*>(v->GetLayer(1));
    // Both settings start at centre, so a changed value shows which of the two a key reached.
    // Ctrl+L moves the text left, while Ctrl+Shift+L moves it to the top; Ctrl+Shift+J leaves both
    // alone.
    t->SetAlignment(iejCenter);
    t->SetLayout(ielCenter);
    Press(*v, c.Key, c.Shift);
    EXPECT_EQ(t->Alignment(), c.Alignment) << char(c.Key) << c.Shift.Contains(ssShift);
    EXPECT_EQ(t->Layout(), c.Layout) << char(c.Key) << c.Shift.Contains(ssShift);
  }
}

TEST(LayerKeys, BracketsSendBackward) {
  auto v = KeyView({ielkShape, ielkShape, ielkText});
  // The pointer stays with the layer while its index changes, so IndexOfLayer can follow it from 3
  // to 2 to 1.
  TIELayer* top = v->GetLayer(3);
  Press(*v, kOpenBracket, kCtrl);
  EXPECT_EQ(v->IndexOfLayer(top), 2);
  Press(*v, kOpenBracket, kCtrlShift);
  EXPECT_EQ(v->IndexOfLayer(top), 1); // to the back, above the background it cannot replace
}

TEST(LayerKeys, CtrlTabWrapsToTheFirstVisibleSelectableLayer) {
  auto v = KeyView({ielkShape, ielkShape});
  // With the background not selectable, the step from layer 2 must pass over 0 and land on 1.
  // Going back with Shift passes over 0 again and wraps to 2.
  v->GetLayer(0)->SetSelectable(false);
  ASSERT_EQ(v->LayersCurrent(), 2);
  Press(*v, VK_TAB, kCtrl);
  EXPECT_EQ(v->LayersCurrent(), 1);
  Press(*v, VK_TAB, kCtrlShift);
  EXPECT_EQ(v->LayersCurrent(), 2);
}

TEST(LayerKeys, TheFontSizePromptGoesThroughTheInputBox) {
  auto v = KeyView({ielkText});
  TIELayer* t = v->GetLayer(1);
  // The rows share one layer, so their order matters: 31 from the first row must survive "0",
  // "12pt" and the cancelled "40". Spaces around a number are accepted, and so is a negative size.
  const struct {
    const char* Answer;
    bool Confirm;
    int32_t Expected;
  } cases[] = {
      {" 31 ", true, 31}, {"0", true, 31}, {"12pt", true, 31}, {"40", false, 31}, {"-20", true, -20}};
  std::string shown;
  for (const auto& c : cases) {
    // Stands in for the user: it fills in the answer and returns whether the box was confirmed. A
    // dialog of another kind is refused.
    IESetDialogScript([&](TObject* d) {
      auto* q = dynamic_cast<TInputQueryDialog*>(d);
      if (!q) return false;
      shown = q->Caption + "|" + q->Prompt;
      q->Value = c.Answer;
      return c.Confirm;
    });
    t->SetTextProperties(ietaPromptForFontSize, 0);
    EXPECT_EQ(t->IE_Font()->Size(), c.Expected) << c.Answer;
  }
  // The script refers to locals of this test, so it must be cleared before they go out of scope.
  IESetDialogScript({});
  EXPECT_EQ(shown, "Font Size|Font Size:");
}

TEST(LayerKeys, NothingWithoutShortcutsOrACurrentLayer) {
  auto v = KeyView({ielkShape});
  const int32_t border = v->GetLayer(1)->BorderWidth();
  TIELayerOptions o = v->LayerOptions();
  o.Exclude(loKeyboardShortcuts);
  v->SetLayerOptions(o);
  Press(*v, kPeriod, kCtrl);
  // The key comes back unchanged, which shows that the view left it to others.
  EXPECT_EQ(Press(*v, VK_DELETE, {}), VK_DELETE);
  EXPECT_EQ(v->GetLayer(1)->BorderWidth(), border);
  EXPECT_EQ(v->LayersCount(), 2);
  // No current layer, or an index left behind by a removal: the keys act on nothing.
  o.Include(loKeyboardShortcuts);
  v->SetLayerOptions(o);
  // With two layers the valid indexes are 0 and 1: -1 is no layer, 2 is the first one past the end
  // and 7 lies well beyond it.
  for (const int32_t stale : {-1, 2, 7}) {
    // Set again in each round, so the keys of one round can't influence the next.
    v->LeaveCurrentIndex(stale);
    EXPECT_EQ(Press(*v, VK_DELETE, {}), VK_DELETE) << stale;
    Press(*v, kPeriod, kCtrl);
    Press(*v, VK_TAB, kCtrl);
    EXPECT_EQ(v->LayersCount(), 2) << stale;
  }
  EXPECT_EQ(v->GetLayer(1)->BorderWidth(), border);
}

TEST(LayerKeys, AStaleRotatingIndexDoesNotHoldBackTheAltSwitch) {
  auto v = KeyView({ielkShape, ielkShape});
  v->SetMouseInteractLayers({mlRotateLayers});
  // Stored while layer 2 still exists. The removal that follows takes the layer away, so the index
  // would point past the two that remain.
  v->LeaveRotatingLayer(2);
  v->LayersRemove(2);
  Press(*v, VK_MENU, kAlt);
  // The switch follows the key: on while Alt is held, off after the release, although the stale
  // index suggests a turn in progress.
  EXPECT_TRUE(v->RotatingLayerAlternate());
  Release(*v, VK_MENU, {});
  EXPECT_FALSE(v->RotatingLayerAlternate());
}

TEST(LayerKeys, ShiftAndCtrlSwitchTheSelectionCursors) {
  auto v = KeyView({});
  v->SetMouseInteractGeneral({miSelect});
  // Gives the press a known cursor to change. It is set again before the later presses because the
  // release puts the user's cursor back.
  v->SetTempCursor(1785, false);
  Press(*v, VK_SHIFT, {ssShift});
  EXPECT_EQ(v->Cursor(), 1791);
  Release(*v, VK_SHIFT, {});
  EXPECT_EQ(v->Cursor(), v->UserCursor());
  v->SetTempCursor(1785, false);
  Press(*v, VK_CONTROL, kCtrl);
  EXPECT_EQ(v->Cursor(), 1792);
  // With the Shift key disabled, the same press as before must leave the temporary cursor in
  // place.
  v->SetEnableShiftKey(false);
  v->SetTempCursor(1785, false);
  Press(*v, VK_SHIFT, {ssShift});
  EXPECT_EQ(v->Cursor(), 1785);
}

} // namespace

namespace {

TEST(LayerKeys, MoreActionsOfTheTable) {
  {
    auto v = KeyView({ielkText});
    TFont* f = v->GetLayer(1)->IE_Font();
    // Ctrl+B toggles, so the test compares with the earlier state instead of expecting bold.
    const bool bold = f->Style().Contains(fsBold);
    Press(*v, 'B', kCtrl);
    EXPECT_NE(f->Style().Contains(fsBold), bold);
  }
  {
    auto v = KeyView({ielkShape, ielkShape, ielkShape});
    v->SetLayersCurrent(1);
    Press(*v, 'A', kCtrl);
    EXPECT_EQ(v->LayersSelCount(false), 3);
    TIELayer* l = v->GetLayer(1);
    // Ctrl+A left three layers selected; the selection is cut back to layer 1 so that the moves
    // below concern that layer alone.
    v->LayersDeselectAll(false);
    v->LayersSelectEx(1, false);
    // One step up takes the layer from 1 to 2, and with Shift it goes straight to the top, index
    // 3.
    Press(*v, 0xDD, kCtrl); // Ctrl+]
    EXPECT_EQ(v->IndexOfLayer(l), 2);
    Press(*v, 0xDD, kCtrlShift);
    EXPECT_EQ(v->IndexOfLayer(l), 3);
  }
  {
    auto v = KeyView({ielkShape});
    TColor asked = 0;
    // Records the colour the dialog opens with before replacing it, so both directions are
    // checked: the layer's fill goes in and the chosen colour comes back.
    IESetDialogScript([&](TObject* d) {
      auto* c = dynamic_cast<TColorDialog*>(d);
      if (!c) return false;
      asked = c->Color;
      c->Color = TColor(0x123456);
      return true;
    });
    v->GetLayer(1)->SetFillColor(TColor(0x00FF00));
    Press(*v, 'G', kCtrl);
    IESetDialogScript({});
    EXPECT_EQ(asked, TColor(0x00FF00));
    EXPECT_EQ(v->GetLayer(1)->FillColor(), TColor(0x123456));
  }
}

TEST(LayerKeys, TheTextEditorAndPropertiesKeys) {
  auto v = KeyView({ielkText});
  {
    // The fake editors last until the end of this block, so the editor is cancelled inside it.
    viewtest::TFakeEditorMaker editors(v.get());
    Press(*v, 0x71, {}); // F2
    // Runs the calls queued by the key press before the editing layer is checked.
    IEProcessQueuedCalls();
    EXPECT_EQ(v->LayersEditingLayer(), 1);
    v->LayersCancelEditor(false);
  }
  int32_t shown = -1;
  // Held in an optional so the replaced service can be ended by reset() in mid-test, before the
  // last key press.
  std::optional<TIEScopedServices> dialog(std::in_place, [&](TIEServices& S) {
    S.View.LayerPropertiesDialog = [&](TVevozAdView*, int32_t Idx, bool, const std::string&) {
      shown = Idx;
      return true;
    };
  });
  v->Proc()->SetAutoUndo(true);
  const int32_t undo = v->Proc()->UndoCount();
  Press(*v, VK_RETURN, kAlt);
  dialog.reset();
  EXPECT_EQ(shown, 1);
  // An assertion, because the caption below is worth reading only if the entry was made. The
  // dialog's true result stands for a confirmed change.
  ASSERT_EQ(v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(v->Proc()->GetUndoCaptions(0), "Layer Properties");
  // The protected background offers no properties: the key goes on to the other tests.
  TIELayerOptions o = v->LayerOptions();
  o.Include(loProtectBackground);
  v->SetLayerOptions(o);
  v->SetLayersCurrent(0);
  EXPECT_EQ(Press(*v, VK_RETURN, kAlt), VK_RETURN);
}

} // namespace
