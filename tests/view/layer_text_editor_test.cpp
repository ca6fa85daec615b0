// The in-place text editor of layers, over a fake editor: what it opens on, how it looks, how
// keys end it, what goes back to the layer, and the queued opening.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "components/vevozad_proc.h"
#include "core/settings.h"
#include "layers/layer.h"
#include "layers/line_layer.h"
#include "layers/text_layer.h"
#include "platform/gui/input_state.h"
#include "platform/gui/queued_call.h"
#include "platform/gui/text_editor.h"
#include "platform/rtl/errors.h"
#include "view/vevozad_view.h"
#include "fake_text_editor.h"
#include "view_test_support.h"

namespace {

using viewtest::TFakeTextEditor;

// A shown 300 x 200 view with a fake editor maker, the default layer text "Text" and the
// notices of the layers counted.
struct Editing {
  std::unique_ptr<TVevozAdView> v = viewtest::ShownView(300, 200, false);
  viewtest::TFakeEditorMaker maker{v.get()};
  std::string oldDefault = IEGlobalSettings()->DefaultLayerText();
  int32_t edited = 0, changes = 0;
  Editing() {
    IEResetInputState();
    IEGlobalSettings()->SetDefaultLayerText("Text");
    v->IEBitmap()->Allocate(300, 200, ie24RGB);
    v->IEBitmap()->Fill(double(clWhite));
    v->Update();
    v->OnLayerNotify = [this](TObject*, int32_t, TIELayerEvent e) {
      if (e == ielEdited) ++edited;
      if (e == ielTextEditorChange) ++changes;
    };
  }
  ~Editing() { IEGlobalSettings()->SetDefaultLayerText(oldDefault); }
  int32_t Add(TIELayerKind Kind) { return v->LayersAdd(Kind, 20, 20, 120, 40); }
  TFakeTextEditor* Open(int32_t Idx) {
    v->LayersActivateTextEditor(Idx);
    IEProcessQueuedCalls();
    return static_cast<TFakeTextEditor*>(v->LayersTextEditor());
  }
  TIETextLayer* Text(int32_t Idx) { return static_cast<TIETextLayer*>(v->GetLayer(Idx)); }
};

TEST(LayerTextEditor, OpensOnlyOnTextAndLineLayers) {
  Editing t;
  const int32_t shape = t.Add(ielkShape), image = t.Add(ielkImage);
  for (const int32_t idx : {shape, image, 0, -1, 99}) {
    t.v->LayersActivateTextEditor(idx);
    IEProcessQueuedCalls();
    EXPECT_EQ(t.maker.Made, 0) << idx;
    EXPECT_EQ(t.v->LayersEditingLayer(), -1) << idx;
    EXPECT_EQ(t.v->LayersTextEditor(), nullptr) << idx;
  }
}

TEST(LayerTextEditor, TheDefaultTextIsSelectedAndEnterSavesWhatWasTyped) {
  Editing t;
  const int32_t idx = t.Add(ielkText);
  t.v->Proc()->SetAutoUndo(true);
  const int32_t undo = t.v->Proc()->UndoCount();
  TFakeTextEditor* e = t.Open(idx);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->Visible());
  EXPECT_TRUE(e->Focused);
  EXPECT_EQ(e->Kind(), ietekPlain);
  EXPECT_EQ(e->SelectedText(), "Text");
  EXPECT_EQ(t.v->LayersEditingLayer(), idx);
  e->Type("Hi");
  EXPECT_EQ(t.Text(idx)->Text(), "Text");  // nothing goes back while typing
  EXPECT_FALSE(e->Key(VK_RETURN));
  EXPECT_EQ(t.Text(idx)->Text(), "Hi");
  EXPECT_FALSE(e->Visible());
  EXPECT_EQ(t.v->LayersTextEditor(), nullptr);
  EXPECT_EQ(t.edited, 1);
  ASSERT_EQ(t.v->Proc()->UndoCount(), undo + 1);
  EXPECT_EQ(t.v->Proc()->GetUndoCaptions(0), "Edit Layer Text");
  // Other text than the default opens unselected.
  EXPECT_EQ(t.Open(idx)->SelectedText(), "");
}

TEST(LayerTextEditor, ReturnsEscapeAndAClickElsewhere) {
  struct Case {
    const char* name;
    TIELayerOptions extra;
    uint16_t key;
    TShiftState shift;
    bool stillOpen;  // after the key
    std::string text;  // of the layer at the end (after a click elsewhere when still open)
    int32_t edited;
  } cases[] = {
      {"enter", {}, VK_RETURN, {}, false, "Hi", 1},
      {"shift enter", {}, VK_RETURN, {ssShift}, true, "Hi\n", 1},
      {"ctrl enter", {}, VK_RETURN, {ssCtrl}, true, "Hi\n", 1},
      {"returns allowed", {loAllowReturnsInPlainText}, VK_RETURN, {}, true, "Hi\n", 1},
      {"escape", {}, VK_ESCAPE, {}, false, "Text", 0},
  };
  for (const Case& c : cases) {
    Editing t;
    t.v->SetLayerOptions(t.v->LayerOptions() + c.extra);
    const int32_t idx = t.Add(ielkText);
    TFakeTextEditor* e = t.Open(idx);
    e->Type("Hi");
    e->Key(c.key, c.shift);
    EXPECT_EQ(e->Visible(), c.stillOpen) << c.name;
    EXPECT_EQ(t.edited, c.stillOpen ? 0 : c.edited) << c.name;
    // A press on the view closes an open editor keeping its text.
    t.v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 250, 150);
    t.v->DoMouseUp(mbLeft, {}, 250, 150);
    EXPECT_FALSE(e->Visible()) << c.name;
    EXPECT_EQ(t.Text(idx)->Text(), c.text) << c.name;
    EXPECT_EQ(t.edited, c.edited) << c.name;
  }
}

TEST(LayerTextEditor, TheEditorTakesTheLayersLook) {
  struct Case {
    TColor font, fill;
    TColor back;
  } cases[] = {
      {clWhite, clNone, TColor(0x4E4E4E)},     // white text on nothing: dark grey
      {TColor(0xF6F8FA), clNone, TColor(0x4E4E4E)},  // near enough to white
      {TColor(0xF0F0F0), clNone, clWhite},
      {clBlack, clNone, clWhite},
      {clWhite, TColor(0x0000FF), TColor(0x0000FF)},
  };
  for (const Case& c : cases) {
    Editing t;
    const int32_t idx = t.Add(ielkText);
    t.Text(idx)->Font()->SetColor(c.font);
    t.Text(idx)->Font()->SetHeight(-20);
    t.Text(idx)->SetFillColor(c.fill);
    t.v->SetZoom(200);
    TFakeTextEditor* e = t.Open(idx);
    EXPECT_EQ(e->Color(), c.back) << std::hex << c.font << " " << c.fill;
    EXPECT_EQ(e->FontHeight, -40);
    EXPECT_EQ(e->FontColor, c.font);
    // Over the layer's box, never smaller than 100 x 30 at the zoom.
    const TRect box = t.v->GetLayer(idx)->ClientAreaBox();
    EXPECT_EQ(e->BoundsRect().Left, box.Left);
    EXPECT_EQ(e->BoundsRect().Top, box.Top);
    EXPECT_EQ(e->BoundsRect().Width(), std::max(box.Width(), 200));
    EXPECT_EQ(e->BoundsRect().Height(), std::max(box.Height(), 60));
  }
}

TEST(LayerTextEditor, AnAutoSizedLayerWidensAsTheUserTypes) {
  Editing t;
  const int32_t idx = t.Add(ielkText);
  t.Text(idx)->SetAutoSize(true);
  TFakeTextEditor* e = t.Open(idx);
  EXPECT_FALSE(e->WordWrap);
  const int32_t before = t.v->GetLayer(idx)->Width();
  const std::string line(40, 'x');
  e->Type(line);
  // The widest line with one "M" more: 41 characters of 7 pixels.
  EXPECT_EQ(t.v->GetLayer(idx)->Width(), 41 * 7);
  EXPECT_GT(t.v->GetLayer(idx)->Width(), before);
  EXPECT_EQ(e->BoundsRect().Width(), 41 * 7);
  EXPECT_GE(e->BoundsRect().Height(), 18);
  EXPECT_EQ(t.changes, 1);
}

TEST(LayerTextEditor, TheEditorFollowsTheZoomAndTheLayersFont) {
  Editing t;
  const int32_t idx = t.Add(ielkText);
  TFakeTextEditor* e = t.Open(idx);
  t.v->SetZoom(200);
  const TRect box = t.v->GetLayer(idx)->ClientAreaBox();
  EXPECT_EQ(e->BoundsRect().Left, box.Left);
  EXPECT_EQ(e->BoundsRect().Width(), std::max(box.Width(), 200));
  // A font key while editing: the editor takes the new font at the zoom.
  t.Text(idx)->SetTextProperties(ietaSetFontSize, 30);
  EXPECT_EQ(e->FontHeight, t.Text(idx)->Font()->Height() * 2);
}

TEST(LayerTextEditor, ALineLabelIsEditedInPlace) {
  Editing t;
  const int32_t idx = t.Add(ielkLine);
  auto* line = static_cast<TIELineLayer*>(t.v->GetLayer(idx));
  line->SetLabelText("abc");
  line->LabelFont()->SetHeight(-12);
  t.v->PaintInvalid();
  ASSERT_GT(line->LabelRect().Width(), 0);
  line->ActivateEditor();
  IEProcessQueuedCalls();
  auto* e = static_cast<TFakeTextEditor*>(t.v->LayersTextEditor());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Kind(), ietekPlain);
  EXPECT_EQ(e->Text(), "abc");
  EXPECT_EQ(e->Color(), line->LabelFillColor());
  const TRect box = line->ClientAreaBox(), label = line->LabelRect();
  EXPECT_EQ(e->BoundsRect().Left, box.Left + label.Left);
  EXPECT_EQ(e->BoundsRect().Top, box.Top + label.Top);
  e->Type("d");
  EXPECT_EQ(e->BoundsRect().Width(), 4 * 7);
  e->Key(VK_RETURN);
  EXPECT_EQ(line->LabelText(), "abcd");
  EXPECT_EQ(t.edited, 1);
}

TEST(LayerTextEditor, FormattedTextUsesTheRichEditorAtTheZoom) {
  Editing t;
  const int32_t idx = t.Add(ielkText);
  t.Text(idx)->SetEnableFormatting(true);
  t.Text(idx)->SetText("Plain");
  t.v->SetZoom(150);
  TFakeTextEditor* e = t.Open(idx);
  EXPECT_EQ(e->Kind(), ietekRich);
  EXPECT_EQ(e->Zoom, 150);
  EXPECT_TRUE(e->Toolbar);
  EXPECT_EQ(e->Text(), "Plain");
  e->Type("!");
  // Returns make paragraphs in the rich editor by default: a click saves.
  EXPECT_TRUE(e->Key(VK_RETURN));
  t.v->LayersCancelEditor(true);
  EXPECT_EQ(t.Text(idx)->Text(), "Plain!\n");
  EXPECT_FALSE(t.Text(idx)->RichText().empty());
  // One editor at a time: a plain layer next frees the rich one.
  const int32_t plain = t.Add(ielkText);
  EXPECT_EQ(t.Open(plain)->Kind(), ietekPlain);
  EXPECT_EQ(t.maker.Made, 2);
}

TEST(LayerTextEditor, TheOpeningWaitsForQueuedMessagesAndComesBeforeAClick) {
  Editing t;
  const int32_t idx = t.Add(ielkText);
  t.v->LayersActivateTextEditor(idx);
  EXPECT_EQ(t.maker.Made, 0);  // not in the middle of the caller's step
  // A press before the queue ran opens the editor first, then closes it, keeping the text.
  t.v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 250, 150);
  t.v->DoMouseUp(mbLeft, {}, 250, 150);
  ASSERT_EQ(t.maker.Made, 1);
  EXPECT_FALSE(t.maker.Last->Visible());
  EXPECT_EQ(t.edited, 1);
  IEProcessQueuedCalls();
  EXPECT_FALSE(t.maker.Last->Visible());  // the queued rest found nothing left to do
  // A layer removed before the queue runs gets no editor.
  t.v->LayersActivateTextEditor(idx);
  t.v->LayersRemove(idx);
  IEProcessQueuedCalls();
  EXPECT_EQ(t.v->LayersEditingLayer(), -1);
  EXPECT_FALSE(t.maker.Last->Visible());
}

TEST(LayerTextEditor, ADraggedTextLayerOpensTheEditorWithItsTextSelected) {
  Editing t;
  t.v->SetLayerOptions(t.v->LayerOptions() + TIELayerOptions{loAutoTextEditing});
  t.v->SetMouseInteractLayers(TIEMouseInteractLayers{mlMoveLayers, mlCreateTextLayers});
  t.v->PaintInvalid();
  t.v->DoMouseDown(mbLeft, TShiftState{ssLeft}, 40, 40);
  t.v->DoMouseMove(TShiftState{ssLeft}, 90, 60);
  t.v->DoMouseMove(TShiftState{ssLeft}, 160, 90);
  t.v->DoMouseUp(mbLeft, {}, 160, 90);
  ASSERT_EQ(t.v->LayersCount(), 2);
  EXPECT_EQ(t.maker.Made, 0);  // not inside the mouse step
  while (IEProcessQueuedCalls() > 0) {
  }
  auto* e = static_cast<TFakeTextEditor*>(t.v->LayersTextEditor());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(t.v->LayersEditingLayer(), 1);
  EXPECT_EQ(e->SelectedText(), "Text");
  e->Type("Hi");
  e->Key(VK_RETURN);
  EXPECT_EQ(t.Text(1)->Text(), "Hi");
}

TEST(LayerTextEditor, RemovingOrClearingEndsEditingWithoutSaving) {
  for (const bool clear : {false, true}) {
    Editing t;
    const int32_t idx = t.Add(ielkText);
    TFakeTextEditor* e = t.Open(idx);
    e->Type("gone");
    int32_t deactivated = -2;
    t.v->OnDeactivateTextEditor = [&](TObject*, int32_t i, TIEInPlaceTextEditor*) { deactivated = i; };
    if (clear) t.v->LayersClear(false);
    else t.v->LayersRemove(idx);
    EXPECT_EQ(deactivated, idx);
    EXPECT_FALSE(e->Visible());
    EXPECT_EQ(t.v->LayersEditingLayer(), -1);
    EXPECT_EQ(t.edited, 0);
  }
}

TEST(LayerTextEditor, WithoutAWindowTheEditorCannotOpen) {
  auto v = viewtest::ShownView(100, 100);
  const int32_t idx = v->LayersAdd(ielkText, 0, 0, 50, 20);
  EXPECT_THROW(v->LayersActivateTextEditor(idx), EIEException);
  EXPECT_EQ(v->LayersEditingLayer(), -1);
}

}  // namespace
