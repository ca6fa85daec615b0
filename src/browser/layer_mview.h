#pragma once
// TVevozAdLayerMView: the layers panel. A thumbnail view attached to one image view that shows a
// thumbnail per layer (its tag is the layer index), small buttons on each thumbnail for
// visibility, lock and mask, keeps its selection in step with the layers' selection, reorders
// layers by dragging (and removes them when they are dragged out) and passes keys to the view.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "core/defs.h"
#include "platform/gui/timer.h"

class TIELayer;

enum TIELayerOrder : int { ieloTopFirst = 0, ieloBackgroundFirst = 1 };
enum TIELayerMViewOption : int {
  lvSelection = 0, lvVisibilityButton = 1, lvLockButton = 2, lvMaskButton = 3, lvDragOrdering = 4,
  lvDragDelete = 5, lvHideBlankBackground = 6
};
using TIELayerMViewOptions = TIESet<TIELayerMViewOption, 8>;
// Asked for every layer while the thumbnails are made: Include false leaves it out.
using TIEIncludeLayerEvent = std::function<void(TObject* Sender, int32_t LayerIndex, bool& Include)>;
// Asked for the thumbnail of a layer (Index: the thumbnail, ID: the layer); a bitmap handed back
// is copied and then freed by the panel.
using TIEImageIDRequestExEvent =
    std::function<void(TObject* Sender, int32_t Index, int32_t ID, TIEBitmap*& Bitmap)>;

class TVevozAdLayerMView : public TVevozAdMView {
public:
  TVevozAdLayerMView();
  ~TVevozAdLayerMView() override;

  // Rebuilds every thumbnail from the attached view (or schedules that when there is none).
  void ReadLayers();
  // The thumbnail selection follows the layers' selection.
  void ReadSelection();
  // While the panel changes the view itself only the layout runs; otherwise the layers are read.
  void Update() override;

  // The layer of thumbnail idx, -1 outside the list or for a tag past the view's layers.
  int32_t IndexToLayer(int32_t idx) const;
  // The first thumbnail of layer lyr, -1 when none.
  int32_t LayerToIndex(int32_t lyr) const;

  // Button positions over the enabled buttons (visibility, lock, mask); -1 when disabled.
  int32_t VisibleButtonIndex() const;
  int32_t LockedButtonIndex() const;
  int32_t MaskButtonIndex() const;
  void SetButtonParams(TIEMCheckboxPos Position, bool AlignVert, int32_t HMargin, int32_t VMargin, int32_t Spacing,
                       bool SmallButtons, int32_t ImageHue);

  TIELayerOrder LayerOrder() const { return fLayerOrder; }
  void SetLayerOrder(TIELayerOrder Value);
  TIELayerMViewOptions LayerOptions() const { return fLayerOptions; }
  void SetLayerOptions(TIELayerMViewOptions Value);

  // Without Delayed the layers are read at once.
  void UpdateAttachedVevozAdView(bool Delayed);
  // The panel attaches like any thumbnail view, then reads the layers.
  void SetAttachedVevozAdView(TVevozAdView* Value);

  std::string IE_GetDisplayText(int32_t Idx, TIEMTextPos Position, bool CallOnGetText, bool FieldRenaming) override;
  bool IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText) override;
  // Previewing re-reads the layers, otherwise the list is emptied.
  void ShowDesignPreview(bool Preview);

  TIEIncludeLayerEvent OnIncludeLayer;
  TIEImageIDRequestExEvent OnGetLayerImage;

  // The deferred re-read: a request flags it and restarts the timer.
  bool UpdatePending() const { return fUpdatePending; }
  TTimer* UpdateTimer() const { return fUpdateTimer.get(); }
  // Insertion points of a reordering drag, -1 when none.
  int32_t DragStartPos() const { return fDragStartPos; }
  int32_t DragInsertPos() const { return fDragInsertPos; }
  // The glyph of a button (0 visible, 1 hidden, 2 locked, 3 unlocked, 4 no mask, 5 has mask).
  TIEBitmap* ButtonGlyph(int32_t Index) const;

  // Drag and drop within the panel: the pointer over the panel (client pixels), the drop there,
  // and the end of a drag no target took.
  bool DragOverAt(int32_t X, int32_t Y);
  void DragDropAt(int32_t X, int32_t Y);
  void EndDragOutside();

  void SetStyle(TIEMStyle Value) override;
  void AttachedViewChange(TObject* Sender, TIEChangeType Change) override;
  void GetThumbnailHint(TIEHintSource Source, std::string& Hint, int32_t Btn, int32_t idx) override;

protected:
  bool IsLayerList() const override { return true; }
  void DoImageSelect(int32_t idx) override;
  void DoImageDeselect(int32_t idx) override;
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  void Paint() override;

private:
  // The text of layer L for a default-text kind ("" for kinds that are not the layer's).
  std::string LayerText(int32_t L, TIEVevozAdMViewDefaultText Kind, bool FieldRenaming) const;
  std::string LayerSizeText(int32_t L) const;
  std::string LayerPositionText(int32_t L) const;
  bool IsLayerKind(TIEVevozAdMViewDefaultText Kind) const;
  void RequestDeferredRead();
  void UpdateTimerTick();
  // Loads the glyph set that fits the button size and hue.
  void LoadGlyphs();
  bool UseSmallGlyphs() const;
  void ButtonImage(int32_t ThumbIndex, int32_t ButtonIndex, TIEBitmap* Bitmap);
  // The glyph of a button (nullptr for none).
  TIEBitmap* ButtonGlyphFor(int32_t ThumbIndex, int32_t ButtonIndex);
  bool KeptButtonImage(int32_t idx, int32_t ButtonIndex, TIEBitmap*& Image) override;
  // The panel's own button handler: while it is set, the glyphs are drawn without a copy.
  struct TOwnButtonImage {
    TVevozAdLayerMView* View;
    void operator()(TObject*, int32_t Thumb, int32_t Btn, TIEBitmap* Bitmap) const {
      View->ButtonImage(Thumb, Btn, Bitmap);
    }
  };
  void ButtonClicked(int32_t ThumbIndex, int32_t ButtonIndex);
  // Which button (0 visibility, 1 lock, 2 mask) sits at a position, -1 for none.
  int32_t ButtonKindAt(int32_t ButtonIndex) const;
  bool ProtectsBackground() const;
  // True when an insertion at Pos would go below a protected background.
  bool InsertBelowBackground(int32_t Pos) const;
  // Layer L has a mask: the layer above it is one.
  bool HasMaskLayer(int32_t L) const;

  int32_t fDragStartPos = -1;
  int32_t fDragInsertPos = -1;
  int32_t fInternalChange = 0;
  TIELayerOrder fLayerOrder = ieloTopFirst;
  TIELayerMViewOptions fLayerOptions{lvSelection, lvVisibilityButton, lvLockButton, lvDragOrdering};
  std::unique_ptr<TTimer> fUpdateTimer;
  bool fUpdatePending = false;
  TPoint fMouseClickPos{-1, -1};
  uint32_t fMouseClickTime = 0;
  uint32_t fLastDragTime = 0;
  std::array<std::unique_ptr<TIEBitmap>, 6> fButtonGlyphs;
  int32_t fWasButtonHue = 0;
  // Width of the glyphs loaded last (0: none yet).
  int32_t fGlyphWidth = 0;

  // ---- The thumbnails shown, kept between reads ----
  // The picture of a thumbnail: Supplied when the event handed one, the layer's own bitmap (Whole),
  // or the layer reduced to W x H into Work; null for a blank layer.
  TIEBitmap* LayerPicture(TIELayer* Layer, int32_t W, int32_t H, bool Whole, TIEBitmap* Supplied,
                         std::unique_ptr<TIEBitmap>& Work);
  // Per thumbnail: its layer, and for a reduced image layer the fingerprint of the pixels its
  // reduction read, the size it was reduced to and the reduced picture.
  struct TShownLayer {
    TIELayer* Layer = nullptr;
    bool Keyed = false;
    uint64_t Key = 0;
    int32_t W = 0, H = 0;
    std::shared_ptr<TIEBitmap> Picture;
  };
  std::vector<TShownLayer> fShownLayers;
};
