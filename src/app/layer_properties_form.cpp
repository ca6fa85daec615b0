/*
 * Edits a layer's properties as plain text. The constructor reads them as name and value pairs and
 * makes one line edit for each, remembering the opening value and the one last written. Apply
 * sends the layer only the differences from the last write, and done() either applies once more or
 * sends opening values back. The layer is looked up by index each time, so the index must keep
 * meaning the same layer while the dialog is open.
 */
#include "app/layer_properties_form.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/message_dlg.h"
#include "app/translated_text.h"
#include "app/translation.h"
#include "layers/layer.h"
#include "platform/rtl/string_list.h"
#include "view/layer_dialogs.h"
#include "view/vevozad_view.h"

TFormLayerProperties::TFormLayerProperties(TVevozAdView* View, int32_t LayerIdx, bool RevertOnCancel,
                                           const std::string& Caption, QWidget* Parent)
    : QDialog(Parent), fView(View), fLayer(LayerIdx), fRevertOnCancel(RevertOnCancel) {
  setWindowTitle(Caption.empty() ? TranslatedQ("Layer Properties") : QString::fromStdString(Caption));
  TStringList props;
  fView->GetLayer(fLayer)->GetProperties(&props);
  auto* inner = new QWidget;
  auto* form = new QFormLayout(inner);
  for (int32_t i = 0; i < props.Count(); ++i) {
    const std::string name = props.Names(i), value = props.ValueFromIndex(i);
    // An entry without a name has no key under which it could be written back.
    if (name.empty()) continue;
    auto* edit = new QLineEdit(QString::fromStdString(value));
    edit->setObjectName(QString::fromStdString(name));
    // The keys read as words: "IELP_BorderColor" shows "BorderColor".
    form->addRow(QString::fromStdString(name.rfind("IELP_", 0) == 0 ? name.substr(5) : name), edit);
    // Both remembered values start out equal, so a field nobody touches is not written.
    fFields.push_back(TField{name, value, value, edit});
  }
  auto* scroll = new QScrollArea;
  scroll->setWidget(inner);
  scroll->setWidgetResizable(true);
  auto* box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply);
  box->button(QDialogButtonBox::Ok)->setText(TranslatedQ("OK"));
  box->button(QDialogButtonBox::Cancel)->setText(TranslatedQ("Cancel"));
  box->button(QDialogButtonBox::Apply)->setText(TranslatedQ("Apply"));
  connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(box->button(QDialogButtonBox::Apply), &QPushButton::clicked, this, [this] { Apply(); });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  layout->addWidget(box);
  resize(420, 480);
}

QLineEdit* TFormLayerProperties::Field(const std::string& Name) const {
  for (const TField& f : fFields)
    if (f.Name == Name) return f.Edit;
  return nullptr;
}

// Sends "name=value" lines for the changed fields alone. After 1 is changed to 3 and applied, a
// following OK finds 3 already written and sends nothing.
void TFormLayerProperties::Apply() {
  TStringList changed;
  for (TField& f : fFields) {
    const std::string now = f.Edit->text().toStdString();
    if (now == f.Written) continue;
    changed.Add(f.Name + "=" + now);
    f.Written = now;
  }
  if (changed.Count() == 0) return;
  fWritten = true;
  fView->GetLayer(fLayer)->SetProperties(&changed);
  fView->Update();
}

// accept() and reject() both end here, so closing with Escape reverts just as the Cancel button
// does.
void TFormLayerProperties::done(int Result) {
  if (Result == QDialog::Accepted) {
    Apply();
  } else if (fRevertOnCancel && fWritten) {
    TStringList original;
    // Compares what was written, not what the field now shows: opened with 1, applied as 3, then
    // typed over with 5, it sends 1.
    for (const TField& f : fFields)
      if (f.Written != f.Original) original.Add(f.Name + "=" + f.Original);
    fView->GetLayer(fLayer)->SetProperties(&original);
    fView->Update();
  }
  QDialog::done(Result);
}

bool IEShowLayerPropertiesDialog(TVevozAdView* View, int32_t LayerIdx, bool RevertOnCancel,
                                 const std::string& Caption) {
  TFormLayerProperties form(View, LayerIdx, RevertOnCancel, Caption, IEDialogParent());
  return IEExecDialog(&form) == QDialog::Accepted;
}
