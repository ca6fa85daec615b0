// The vector view's memo editor and its format, read and set from outside.
#include "vector/text_control.h"
#include "vector/vect_view.h"

TIETextControl* TVevozAdVect::MemoEdit() {
  if (!fMemoEdit) {
    fMemoEdit = std::make_unique<TIETextControl>();
    fMemoEdit->SetVisible(false);
  }
  return fMemoEdit.get();
}

TIEMemoEditCharInfo TVevozAdVect::MemoEditingGetCharInfo() {
  TIEMemoEditCharInfo info;
  info.Font.Name = IEDefaultFontName;
  if (fTextEditing < 0 || !fMemoEdit) return info;
  const TIECharInfo& f = fMemoEdit->InsertingCharInfo();
  info.Font.Name = f.name, info.Font.Height = f.height, info.Font.Style = f.style, info.Font.Color = f.color;
  info.Align = f.align;
  return info;
}

void TVevozAdVect::MemoEditingSetCharInfo(const TIEMemoEditCharInfo& Info) {
  if (fTextEditing < 0 || !fMemoEdit) return;
  fMemoEdit->SetXFont(Info.Font);
  if (Info.Align != fMemoEdit->InsertingCharInfo().align) fMemoEdit->InsertAlign(Info.Align);
  fMemoEdit->Update();
  fMemoEdit->SetFocus();
}
