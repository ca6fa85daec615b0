// The layers list of the paint tools panel: a layers panel attached to the active image view while
// the paint tools are shown. Picking a layer in it makes that layer current, so the tool controls
// edit it, and refreshes the layer buttons.
#include <QLayout>
#include <QWidget>

#include "app/app_files.h"
#include "app/main_form.h"
#include "app/paint_tools_panel.h"
#include "browser/layer_mview.h"
#include "core/settings.h"
#include "layers/text_layer.h"
#include "platform/gui/control_host.h"
#include "view/vevozad_view.h"

void TMainForm::CreateLayersList(QWidget* Parent) {
  VevozAdLayerMView1 = std::make_unique<TVevozAdLayerMView>();
  TVevozAdLayerMView* l = VevozAdLayerMView1.get();
  l->SetStoreType(ietThumb);
  l->SetTextMargin(4);
  l->SetMultiSelectionOptions({iemoRegion, iemoOptimizeForDragging, iemoSelectOnRightClick, iemoHideSelectionRect,
                               iemoPreventRectSelection});
  l->SetAutoAdjustStyle(false);
  l->SetDefaultTopText(iedtLayerName);
  l->SetDefaultInfoText(iedtLayerPosition);
  l->SetDefaultBottomText(iedtNone);
  l->SetLayerOptions({lvSelection, lvVisibilityButton, lvDragOrdering});
  l->OnImageSelect = [this](TObject*, int32_t) { Run([this] { UpdateButtonStatus(false); }); };
  // A text layer without a name of its own goes by its text ("Layer 1: Hello there"), once it has
  // one of its own: the layer name alone says nothing of what the layer shows. The other kinds
  // keep the plain layer name.
  l->OnGetText = [l](TObject*, int32_t Index, TIEMTextPos Position, std::string& Text) {
    TVevozAdView* V = l->AttachedVevozAdView();
    const int32_t L = l->IndexToLayer(Index);
    if (Position != iemtpTop || !V || L <= 0 || L >= V->LayersCount()) return;
    const auto* t = dynamic_cast<const TIETextLayer*>(V->GetLayer(L));
    if (!t || !t->Name().empty() || t->Text() == IEGlobalSettings()->DefaultLayerText()) return;
    Text = t->GetDefaultName(true, false);
  };
  fLayersHost = std::make_unique<TIEControlHost>(l, Parent);
  fLayersHost->Widget()->setObjectName("VevozAdLayerMView1");
  fLayersHost->OnError = [this](const std::string& Message) { ReportControlError(Message); };
  Parent->layout()->addWidget(fLayersHost->Widget());
}

void TMainForm::DestroyLayersList() {
  // The host refers to the list: it goes first.
  fLayersHost.reset();
  VevozAdLayerMView1.reset();
}

void TMainForm::AttachLayersList() {
  TVevozAdLayerMView* l = VevozAdLayerMView1.get();
  if (!l) return;
  TCloseTabSheet* page = ActivePage();
  const bool image = page && !IsVideoFile(page->TheFileName);
  PanelPaintingTools->PanelLayers->setVisible(image);
  TVevozAdView* V = image ? page->View() : nullptr;
  if (l->AttachedVevozAdView() == V) return;
  fLayersHost->Sync();
  l->SetAttachedVevozAdView(V);
}

void TMainForm::DetachLayersList() {
  if (VevozAdLayerMView1 && VevozAdLayerMView1->AttachedVevozAdView())
    VevozAdLayerMView1->SetAttachedVevozAdView(nullptr);
}
