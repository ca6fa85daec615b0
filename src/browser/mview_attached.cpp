// The image view attached to the thumbnail view: it shows the selected entry, loading it when the
// selection has settled, and its Previous and Next buttons step through the shown entries.
#include <algorithm>
#include <string>

#include "bitmap/bitmap.h"
#include "browser/mview.h"
#include "components/vevozad_io.h"
#include "core/settings.h"
#include "io/file_formats.h"
#include "layers/image_layer.h"
#include "platform/gui/timer.h"
#include "platform/rtl/errors.h"
#include "view/tool_buttons.h"
#include "view/vevozad_view.h"

namespace {

// A background layer that shows an outside bitmap must not be replaced by a load.
bool BackgroundOwnsBitmap(TVevozAdView* View) {
  auto* layer = View->LayersCount() > 0 ? dynamic_cast<TIEImageLayer*>(View->GetLayer(0)) : nullptr;
  return !layer || layer->IE_FreeBitmapOnDestroy();
}

} // namespace

void TIECustomMView::SetAttachedVevozAdView(TVevozAdView* Value) {
  DetachImageView();
  fVevozAdView = Value;
  fVevozAdViewFilename.clear();
  if (!Value) return;
  // The listener also tells us when the view goes.
  fVevozAdViewChangeHandle = Value->RegisterBitmapChangeEvent(
      [this](TObject* Sender, TIEChangeType Change) { AttachedViewChange(Sender, Change); });
  // The view's Previous and Next (its buttons, and its Seek) step through our entries.
  TIEButtonInteraction* buttons = Value->ButtonParams();
  buttons->OnButtonClick = [this](TObject* Sender, TIEVButton Button, TShiftState Shift, bool& Handled) {
    AttachedViewButtonClick(Sender, Button, Shift, Handled);
  };
  buttons->OnButtonState = [this](TObject* Sender, TIEVButton Button, bool& Visible) {
    AttachedViewButtonState(Sender, Button, Visible);
  };
  UpdateAttachedVevozAdView(true);
}

void TIECustomMView::DetachImageView() {
  if (fVevozAdView && fVevozAdViewChangeHandle)
    fVevozAdView->RemoveBitmapChangeEvent(fVevozAdViewChangeHandle);
  if (fVevozAdView) {
    TIEButtonInteraction* buttons = fVevozAdView->ButtonParams();
    buttons->OnButtonClick = nullptr;
    buttons->OnButtonState = nullptr;
  }
  fVevozAdView = nullptr;
  fVevozAdViewChangeHandle = nullptr;
  if (fVevozAdViewTimer) fVevozAdViewTimer->SetEnabled(false);
}

void TIECustomMView::AttachedViewChange(TObject* /*Sender*/, TIEChangeType Change) {
  if (Change != iectDestroying) return;
  // The view is going away: its listeners go with it.
  fVevozAdView = nullptr;
  fVevozAdViewChangeHandle = nullptr;
  if (fVevozAdViewTimer) fVevozAdViewTimer->SetEnabled(false);
}

void TIECustomMView::UpdateAttachedVevozAdView(bool Delayed) {
  // The layers panel shows the view's own layers: it never loads an entry into the view (that
  // would replace the layers with a thumbnail).
  if (IsLayerList()) return;
  if (!fVevozAdView || fLockPaint > 0 || fLockUpdate > 0) return;
  if (Delayed && !IsLayerList())
    UpdateAttachedViewDelayed();
  else
    UpdateAttachedViewNow();
}

void TIECustomMView::UpdateAttachedViewDelayed() {
  if (!fVevozAdViewTimer) {
    fVevozAdViewTimer = std::make_unique<TTimer>();
    fVevozAdViewTimer->SetEnabled(false);
    fVevozAdViewTimer->SetInterval(uint32_t(std::max(0, IEGlobalSettings()->ProcessingDelayInterval())));
    fVevozAdViewTimer->OnTimer = [this](TObject*) {
      fVevozAdViewTimer->SetEnabled(false);
      // No caller waits for a timer: a failure goes to the host, which shows it.
      try {
        UpdateAttachedViewNow();
      } catch (const EIEException& e) {
        if (!ReportError(e.what())) throw;
      }
    };
  }
  fVevozAdViewTimer->SetEnabled(false);
  if (fVevozAdViewTimer->Interval() == 0) return UpdateAttachedViewNow();
  fVevozAdViewTimer->SetEnabled(true);
}

void TIECustomMView::UpdateAttachedViewNow() {
  if (!fVevozAdView) return;
  const int32_t sel = fSel.SelectedImage;
  const std::string file = GetImageFileName(sel);
  const std::string key = file + "~" + std::to_string(sel);
  if (key == fVevozAdViewFilename || !BackgroundOwnsBitmap(fVevozAdView)) return;
  fVevozAdView->LayersClear(false);
  if (fStoreType == ietNormal || IsVirtualList()) {
    // The entry holds the full picture: no need to read the file again.
    TIEBitmap* b = sel >= 0 ? GetTIEBitmap(sel, true) : nullptr;
    fVevozAdView->Assign(b);
    if (b) ReleaseBitmap(sel, false);
  } else if (file.starts_with("WPD:") && IEIsReadableFileName(file, false)) {
    throw EIENotAvailable("Portable devices are not available on this system");
  } else {
    bool loaded = false;
    try {
      loaded = !file.empty() && fVevozAdView->IO()->LoadFromFile(file);
    } catch (const EIEException&) {
      loaded = false;
    }
    if (!loaded) fVevozAdView->Blank();
  }
  fVevozAdViewFilename = key;
}

bool TIECustomMView::ShownEntryFrom(int32_t idx, int32_t Dir) const {
  for (int32_t i = idx; i >= 0 && i < ImageCount(); i += Dir)
    if (!GetImageFiltered(i)) return true;
  return false;
}

void TIECustomMView::AttachedViewButtonState(TObject* /*Sender*/, TIEVButton Button, bool& Visible) {
  if (Button == iebtPrevious) Visible = ShownEntryFrom(fSel.SelectedImage - 1, -1);
  if (Button == iebtNext) Visible = ShownEntryFrom(fSel.SelectedImage + 1, 1);
}

void TIECustomMView::AttachedViewButtonClick(TObject* /*Sender*/, TIEVButton Button, TShiftState Shift,
                                             bool& Handled) {
  const bool toEnd = Shift.Contains(ssShift);
  if (Button == iebtPrevious) {
    Seek(toEnd ? ieioSeekFirst : ieioSeekPrior);
    Handled = true;
  } else if (Button == iebtNext) {
    Seek(toEnd ? ieioSeekLast : ieioSeekNext);
    Handled = true;
  }
}
