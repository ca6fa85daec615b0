#pragma once
// TIOPrintPreviewParams: what the user last chose in a print-preview dialog (margins, position
// and size mode, gamma, contact-sheet layout, heading, dialog geometry). Kept as an "IEPP"
// stream (version 81, little-endian, 132 bytes) or as text properties by name.
#include <cstdint>
#include <string>

#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

class TStream;

enum TIOPrintPreviewPosition : int {
  ppTopLeft = 0,
  ppTop = 1,
  ppTopRight = 2,
  ppLeft = 3,
  ppCenter = 4,
  ppRight = 5,
  ppBottomLeft = 6,
  ppBottom = 7,
  ppBottomRight = 8
};
// The same order as TIESize.
enum TIOPrintPreviewSize : int {
  psNormal = 0,
  psFitToPage = 1,
  psStretchToPage = 2,
  psFillPage = 3,
  psSpecifiedSize = 4,
  psMultiplePages = 5
};
enum TIOPrintPreviewThumbnailStyle : int { ptFlat = 0, ptSoftShadow = 1, ptBorder = 2, ptCellBorder = 3 };

class TIOPrintPreviewParams : public TObject {
public:
  TIOPrintPreviewParams() { Reset(); }
  void Reset();

  // The stream: the magic "IEPP", version 81, the fields. A stream without the magic is read as
  // the old form (the fields up to PrintSelected); a version below 81 has no fields after
  // PrintSelected. A stream that ends early keeps the earlier values of the fields it lacks.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);
  // Files by UTF-8 name; raise EIEException when the file cannot be created or opened.
  void SaveToFile(const std::string& FileName) const;
  void LoadFromFile(const std::string& FileName);

  // Fields by upper-cased name ("MARGINLEFT"); control characters of names and values are
  // dropped. Floats are written with ".", read with "." or ","; Booleans read "1" / "0". An
  // unknown name answers "" and changes nothing.
  std::string GetProperty(const std::string& Prop) const;
  void SetProperty(const std::string& Prop, const std::string& Value);

  double MarginTop() const { return fMarginTop; }
  void SetMarginTop(double Value) { fMarginTop = Value; }
  double MarginLeft() const { return fMarginLeft; }
  void SetMarginLeft(double Value) { fMarginLeft = Value; }
  double MarginRight() const { return fMarginRight; }
  void SetMarginRight(double Value) { fMarginRight = Value; }
  double MarginBottom() const { return fMarginBottom; }
  void SetMarginBottom(double Value) { fMarginBottom = Value; }
  TIOPrintPreviewPosition Position() const { return fPosition; }
  void SetPosition(TIOPrintPreviewPosition Value) { fPosition = Value; }
  TIOPrintPreviewSize Size() const { return fSize; }
  void SetSize(TIOPrintPreviewSize Value) { fSize = Value; }
  double Width() const { return fWidth; }
  void SetWidth(double Value) { fWidth = Value; }
  double Height() const { return fHeight; }
  void SetHeight(double Value) { fHeight = Value; }
  double Gamma() const { return fGamma; }
  void SetGamma(double Value) { fGamma = Value; }
  bool PrintSelected() const { return fPrintSelected; }
  void SetPrintSelected(bool Value) { fPrintSelected = Value; }
  bool PrintThumbnails() const { return fPrintThumbnails; }
  void SetPrintThumbnails(bool Value) { fPrintThumbnails = Value; }
  int32_t ThumbnailColumns() const { return fThumbnailColumns; }
  void SetThumbnailColumns(int32_t Value) { fThumbnailColumns = Value; }
  int32_t ThumbnailRows() const { return fThumbnailRows; }
  void SetThumbnailRows(int32_t Value) { fThumbnailRows = Value; }
  double ThumbnailSpacing() const { return fThumbnailSpacing; }
  void SetThumbnailSpacing(double Value) { fThumbnailSpacing = Value; }
  TIOPrintPreviewThumbnailStyle ThumbnailStyle() const { return fThumbnailStyle; }
  void SetThumbnailStyle(TIOPrintPreviewThumbnailStyle Value) { fThumbnailStyle = Value; }
  bool ThumbnailShowText() const { return fThumbnailShowText; }
  void SetThumbnailShowText(bool Value) { fThumbnailShowText = Value; }
  int32_t ContactSheetWidth() const { return fContactSheetWidth; }
  void SetContactSheetWidth(int32_t Value) { fContactSheetWidth = Value; }
  int32_t ContactSheetHeight() const { return fContactSheetHeight; }
  void SetContactSheetHeight(int32_t Value) { fContactSheetHeight = Value; }
  int32_t ContactSheetMargins() const { return fContactSheetMargins; }
  void SetContactSheetMargins(int32_t Value) { fContactSheetMargins = Value; }
  int32_t ContactSheetSpacing() const { return fContactSheetSpacing; }
  void SetContactSheetSpacing(int32_t Value) { fContactSheetSpacing = Value; }
  int32_t HeadingSize() const { return fHeadingSize; }
  void SetHeadingSize(int32_t Value) { fHeadingSize = Value; }
  TColor HeadingColor() const { return fHeadingColor; }
  void SetHeadingColor(TColor Value) { fHeadingColor = Value; }
  int32_t DlgWidth() const { return fDlgWidth; }
  void SetDlgWidth(int32_t Value) { fDlgWidth = Value; }
  int32_t DlgHeight() const { return fDlgHeight; }
  void SetDlgHeight(int32_t Value) { fDlgHeight = Value; }
  bool DlgMaximized() const { return fDlgMaximized; }
  void SetDlgMaximized(bool Value) { fDlgMaximized = Value; }
  int32_t MaxiDlgWidth() const { return fMaxiDlgWidth; }
  void SetMaxiDlgWidth(int32_t Value) { fMaxiDlgWidth = Value; }
  int32_t MaxiDlgHeight() const { return fMaxiDlgHeight; }
  void SetMaxiDlgHeight(int32_t Value) { fMaxiDlgHeight = Value; }
  bool MaxiDlgMaximized() const { return fMaxiDlgMaximized; }
  void SetMaxiDlgMaximized(bool Value) { fMaxiDlgMaximized = Value; }

private:
  friend struct TIEPPFields;
  double fMarginTop;
  double fMarginLeft;
  double fMarginRight;
  double fMarginBottom;
  TIOPrintPreviewPosition fPosition;
  TIOPrintPreviewSize fSize;
  double fWidth;
  double fHeight;
  double fGamma;
  bool fPrintSelected;
  bool fPrintThumbnails;
  int32_t fThumbnailColumns;
  int32_t fThumbnailRows;
  double fThumbnailSpacing;
  TIOPrintPreviewThumbnailStyle fThumbnailStyle;
  bool fThumbnailShowText;
  int32_t fContactSheetWidth;
  int32_t fContactSheetHeight;
  int32_t fContactSheetMargins;
  int32_t fContactSheetSpacing;
  int32_t fHeadingSize;
  TColor fHeadingColor;
  int32_t fDlgWidth;
  int32_t fDlgHeight;
  bool fDlgMaximized;
  int32_t fMaxiDlgWidth;
  int32_t fMaxiDlgHeight;
  bool fMaxiDlgMaximized;
};
