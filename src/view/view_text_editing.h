#pragma once
// The in-place text editor of a view's layers: an edit control over a text layer or a line
// layer's label, in the layer's font and colours at the view's zoom; the text goes back to the
// layer when editing ends. The editor itself is a service of whoever shows the view
// (platform/gui/text_editor.h). TVevozAdView holds one and forwards its published members here.
#include <cstdint>
#include <memory>

#include "platform/gui/control.h"
#include "platform/gui/text_editor.h"

class TIELayer;
class TIELineLayer;
class TIETextLayer;
class TVevozAdView;

class TIELayerTextEditing {
public:
  explicit TIELayerTextEditing(TVevozAdView& View) : fView(View) {}
  ~TIELayerTextEditing();
  TIELayerTextEditing(const TIELayerTextEditing&) = delete;
  TIELayerTextEditing& operator=(const TIELayerTextEditing&) = delete;

  // The layer edited now (its index), -1 while none.
  int32_t EditingLayer = -1;

  // TVevozAdView::LayersActivateTextEditor: the editor opens once the messages queued for the
  // view before it have run (RunPending).
  void Activate(int32_t LayerIndex);
  void RunPending();
  // TVevozAdView::LayersCancelEditor.
  void Cancel(bool SaveChanges);
  // The editor in use (either kind), and the one the view publishes (above the background only).
  TIEInPlaceTextEditor* ActiveEditor() const { return fRichEditor ? fRichEditor.get() : fTextEditor.get(); }
  TIEInPlaceTextEditor* PublishedEditor() const { return EditingLayer > 0 ? ActiveEditor() : nullptr; }
  void UpdateBounds();
  // A press closes the editor keeping the text (after a pending activation has run).
  void BeforePress(TMouseButton Button);
  // Removing layers (LayersRemoveEx's index) first ends editing on them without saving.
  void BeforeRemove(int32_t LyrIndex);

private:
  void activateNow(TIELayer* Layer);
  // The editor of that kind (made when missing; the other kind goes).
  TIEInPlaceTextEditor* editorOfKind(TIETextEditorKind Kind);
  void setupLabelEditor(TIEInPlaceTextEditor* E, TIELineLayer* L);
  void setupTextLayerEditor(TIEInPlaceTextEditor* E, TIETextLayer* L);
  // The layer edited now (its index kept in step), null when none.
  TIELayer* editedLayer();
  void keyDown(uint16_t& Key, TShiftState Shift);
  void changed();

  TVevozAdView& fView;
  std::unique_ptr<TIEInPlaceTextEditor> fTextEditor, fRichEditor;
  TIELayer* fTextEditorLayer = nullptr;
  TIELayer* fPendingTextEditor = nullptr;
};
