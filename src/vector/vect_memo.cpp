// The vector view's memo editor and its format, read and set from outside.
#include "vector/text_control.h"
#include "vector/vect_view.h"

// The editor is created hidden at the first call and belongs to the view; callers get a plain
// pointer they must not delete.
TIETextControl* TVevozAdVect::MemoEdit() {
  if (!fVS.MemoEdit) {
    fVS.MemoEdit = std::make_unique<TIETextControl>();
    fVS.MemoEdit->SetVisible(false);
  }
  return fVS.MemoEdit.get();
}

// Outside an editing session the caller gets the default font name and otherwise untouched
// defaults.
TIEMemoEditCharInfo TVevozAdVect::MemoEditingGetCharInfo() {
  TIEMemoEditCharInfo info;
  info.Font.Name = IEDefaultFontName;
  if (fVS.TextEditing < 0 || !fVS.MemoEdit) return info;
  const TIECharInfo& f = fVS.MemoEdit->InsertingCharInfo();
  info.Font.Name = f.name, info.Font.Height = f.height, info.Font.Style = f.style, info.Font.Color = f.color;
  info.Align = f.align;
  return info;
}

void TVevozAdVect::MemoEditingSetCharInfo(const TIEMemoEditCharInfo& Info) {
  if (fVS.TextEditing < 0 || !fVS.MemoEdit) return;
  fVS.MemoEdit->SetXFont(Info.Font);
  // Alignment is inserted only when it really changes; the focus then returns to the editor so
  // that typing can go on.
  if (Info.Align != fVS.MemoEdit->InsertingCharInfo().align) fVS.MemoEdit->InsertAlign(Info.Align);
  fVS.MemoEdit->Update();
  fVS.MemoEdit->SetFocus();
}
