/*
 * Lets the user edit a view's brush tool settings in one modal form and writes them back on
 * confirmation. The constructor copies the tool's current values into the fields, and after OK the
 * show function has Apply copy the fields into the tools; until then the tools keep their old
 * values. The lists work by position: an entry's index is cast straight to the tool's enumeration,
 * so the order of the entries must match the enumeration values.
 */
#include "app/brush_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <string>

#include "app/message_dlg.h"
#include "app/translation.h"
#include "view/tool_brush.h"
#include "view/tool_clone.h"
#include "view/tool_retouch.h"
#include "view/vevozad_view.h"

namespace {
QString tr(const char* English) { return QString::fromStdString(Translate(English)); }

// The range goes in before the value, since a Qt spin box cuts a value to the range it has at that
// moment: with the default 0 to 99 a width of 500 would become 99.
QSpinBox* spin(int Min, int Max, int Value, const char* Name) {
  auto* s = new QSpinBox;
  s->setRange(Min, Max);
  s->setValue(Value);
  s->setObjectName(QString::fromLatin1(Name));
  return s;
}

// Decimals come first because Qt rounds the range and the value to them. With one decimal a
// rotation of 12.34 shows as 12.3, and that rounded number is what Apply reads.
QDoubleSpinBox* dspin(double Min, double Max, double Value, int Decimals, const char* Name) {
  auto* s = new QDoubleSpinBox;
  s->setDecimals(Decimals);
  s->setRange(Min, Max);
  s->setValue(Value);
  s->setObjectName(QString::fromLatin1(Name));
  return s;
}

QComboBox* combo(std::initializer_list<const char*> Items, int Index, const char* Name) {
  auto* c = new QComboBox;
  for (const char* i : Items) c->addItem(tr(i));
  c->setCurrentIndex(Index);
  c->setObjectName(QString::fromLatin1(Name));
  return c;
}
} // namespace

TfBrushProperties::TfBrushProperties(TVevozAdView* View, QWidget* Parent) : QDialog(Parent), fView(View) {
  setObjectName(QStringLiteral("fBrushProperties"));
  setWindowTitle(tr("Brush Properties"));
  TIEBrushToolInteraction* b = View->BrushTool();
  cmbFill = combo({"Solid Brush", "Gradient Brush", "Spray Brush", "Textured Brush", "Centered Texture",
                   "Textured Spray", "Image Brush", "Eraser", "Smart Eraser"},
                  b->BrushFill(), "cmbFill");
  // The index is held to the last of the four entries: a shape value of 7 selects entry 3.
  cmbShape = combo({"Default", "Circle", "Rectangle", "Rounded Rectangle"}, std::min<int>(b->BrushShape(), 3),
                   "cmbShape");
  cmbPaintMode = combo({"Continuous", "Discrete", "Stamp"}, b->PaintMode(), "cmbPaintMode");
  // A side below 1 is shown as 1. The upper limit of 9999 belongs to the way Apply packs the two
  // sides into one number.
  edtWidth = spin(1, 9999, std::max(1, b->BrushWidth()), "edtWidth");
  edtHeight = spin(1, 9999, std::max(1, b->BrushHeight()), "edtHeight");
  edtFeathering = spin(0, 100, b->Feathering(), "edtFeathering");
  edtTransparency = spin(0, 255, b->Transparency(), "edtTransparency");
  edtStep = spin(-999, 999, b->BrushStep(), "edtStep");
  edtRotate = dspin(-360, 360, b->BrushRotate(), 1, "edtRotate");
  chkAntiAlias = new QCheckBox(tr("Antialias"));
  chkAntiAlias->setObjectName(QStringLiteral("chkAntiAlias"));
  chkAntiAlias->setChecked(b->AntiAlias());
  edtSprayDensity = dspin(0, 100, b->SprayDensity(), 2, "edtSprayDensity");
  edtAlphaMin = spin(0, 255, b->AlphaTextureMin(), "edtAlphaMin");
  edtAlphaMax = spin(0, 255, b->AlphaTextureMax(), "edtAlphaMax");
  edtEraserOpacity = dspin(0, 1, b->EraserOpacity(), 2, "edtEraserOpacity");

  auto* form = new QFormLayout;
  form->addRow(tr("Fill:"), cmbFill);
  form->addRow(tr("Shape:"), cmbShape);
  form->addRow(tr("Width:"), edtWidth);
  form->addRow(tr("Height:"), edtHeight);
  form->addRow(tr("Feathering:"), edtFeathering);
  form->addRow(tr("Transparency:"), edtTransparency);
  form->addRow(tr("Paint mode:"), cmbPaintMode);
  form->addRow(tr("Step:"), edtStep);
  form->addRow(tr("Rotation:"), edtRotate);
  form->addRow(QString(), chkAntiAlias);
  form->addRow(tr("Spray density:"), edtSprayDensity);
  form->addRow(tr("Texture alpha from:"), edtAlphaMin);
  form->addRow(tr("Texture alpha to:"), edtAlphaMax);
  form->addRow(tr("Eraser opacity:"), edtEraserOpacity);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  buttons->button(QDialogButtonBox::Ok)->setText(tr("OK"));
  buttons->button(QDialogButtonBox::Cancel)->setText(tr("Cancel"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // The fields and buttons were made without a parent; joining a layout installed on this dialog
  // hands them to it, so they are deleted with it.
  auto* top = new QVBoxLayout(this);
  top->addLayout(form);
  top->addWidget(buttons);
}

void TfBrushProperties::Apply(bool ApplyAll) {
  const int32_t w = edtWidth->value(), h = edtHeight->value();
  const auto shared = [&](TIECursorToolInteraction* t) {
    // Equal sides go out as one number, different sides as width times 10000 plus height: 20 by 20
    // gives 20, 30 by 12 gives 300012. With sides of 1 to 9999 the smallest packed value is 10002,
    // so it cannot be mistaken for a square's side.
    t->SetBrushSize(w == h ? w : w * 10000 + h);
    t->SetBrushShape(TIECursorShape(cmbShape->currentIndex()));
    t->SetFeathering(edtFeathering->value());
    t->SetTransparency(edtTransparency->value());
    t->SetPaintMode(TIEPaintMode(cmbPaintMode->currentIndex()));
  };
  TIEBrushToolInteraction* b = fView->BrushTool();
  shared(b);
  b->SetBrushFill(TIEBrushFill(cmbFill->currentIndex()));
  b->SetBrushStep(edtStep->value());
  b->SetBrushRotate(edtRotate->value());
  b->SetAntiAlias(chkAntiAlias->isChecked());
  b->SetSprayDensity(edtSprayDensity->value());
  b->SetAlphaTextureMin(edtAlphaMin->value());
  // An end below the start is raised to the start: 200 and 50 go out as 200 and 200.
  b->SetAlphaTextureMax(std::max(edtAlphaMin->value(), edtAlphaMax->value()));
  b->SetEraserOpacity(edtEraserOpacity->value());
  if (!ApplyAll) return;
  shared(fView->RetouchTool());
  shared(fView->CloneTool());
}

bool IEShowBrushPropertiesDialog(TVevozAdView* View, bool ApplyAll) {
  TfBrushProperties f(View, IEDialogParent());
  if (IEExecDialog(&f) != QDialog::Accepted) return false;
  f.Apply(ApplyAll);
  return true;
}
