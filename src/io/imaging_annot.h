#pragma once
// TIEImagingAnnot: the annotations of the standard TIFF annotation tag (32932) -- lines, freehand
// lines, rectangles, texts, notes and embedded images -- read from and written to the tag's
// buffer. The buffer comes from files: every record, count, text and block is bounded by the
// bytes left, and damage raises EIEException with the list left empty.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/object.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TIOParams;
class TStream;
class TVevozAdView;
class TVevozAdVect;

struct TIELogFontA {
  int32_t lfHeight = 0, lfWidth = 0, lfEscapement = 0, lfOrientation = 0, lfWeight = 0;
  uint8_t lfItalic = 0, lfUnderline = 0, lfStrikeOut = 0, lfCharSet = 0, lfOutPrecision = 0,
          lfClipPrecision = 0, lfQuality = 0, lfPitchAndFamily = 0;
  std::array<char, 32> lfFaceName{};
};

// The 164-byte attribute record of one annotation. Colours are blue, green, red, reserved.
struct OIAN_MARK_ATTRIBUTES {
  uint32_t uType = 0;
  TRect lrBounds{};
  std::array<uint8_t, 4> rgbColor1{}, rgbColor2{};
  int32_t bHighlighting = 0, bTransparent = 0;
  uint32_t uLineSize = 0, uReserved1 = 0, uReserved2 = 0;
  TIELogFontA lfFont;
  int32_t bReserved3 = 0;
  uint32_t Time = 0;
  int32_t bVisible = 0;
  uint32_t dwReserved4 = 0;
  std::array<int32_t, 10> lReserved{};
};
constexpr int32_t IEOIANMarkAttributesSize = 164;

// One annotation: its attributes and, by type, its points (3 and 4, relative to the bounds'
// top-left), its text (7 to 10) or its image (1).
struct TIEImagingObject {
  OIAN_MARK_ATTRIBUTES attrib;
  std::vector<TPoint> points;
  std::string text;
  std::shared_ptr<TIEBitmap> image; // shared by copies, never changed in place
  int32_t pointsLen() const { return int32_t(points.size()); }
};

class TIEImagingAnnot : public TObject {
public:
  explicit TIEImagingAnnot(TIOParams* Parent) : fParent(Parent) {}
  TIOParams* Parent() const { return fParent; }
  bool UserChanged() const { return fUserChanged; }
  void SetUserChanged(bool Value) { fUserChanged = Value; }
  int32_t ObjectsCount() const { return int32_t(fObjects.size()); }
  // Null for an index out of range.
  TIEImagingObject* GetObject(int32_t idx);
  void Clear() { fObjects.clear(); }
  void Assign(const TIEImagingAnnot* Source);
  void AddObject(TIEImagingObject Object) { fObjects.push_back(std::move(Object)); }

  // Replaces the list by the annotations of the buffer (nothing for an empty one). Raises
  // EIEException "Annotation buffer is corrupt: ..." for a record or block that does not fit in
  // the bytes left; the list is then empty.
  void LoadFromStandardBuffer(const void* Buffer, int32_t BufLen);
  // The buffer of the list; empty without objects.
  std::vector<uint8_t> SaveToStandardBuffer() const;
  // ---- Layers of an image view (defined on the view floor, view/annotation_layers.cpp) ----
  // Each annotation becomes a new layer of Target: 1 an image layer, 3 a line, 4 a polyline, 5
  // and 6 a rectangle (border only / fill only, opacity 0.5 when highlighted), 7 to 10 a text.
  // Other types are skipped.
  // In every Copy below a null Target means the view attached to the I/O component that owns the
  // parameters (Parent); without one, or with one of another class, the call raises "Target not a
  // TVevozAdView" or "Target not a TVevozAdVect".
  void CopyToTVevozAdView(TVevozAdView* Target) const;
  // Replaces the list by the layers of Target above the background, in their order.
  void CopyFromTVevozAdView(TVevozAdView* Target);
  // The annotations drawn onto target (a copy of it as a view's background, its layers merged in).
  void DrawToBitmap(TIEBitmap* target, bool Antialias) const;
  // ---- Objects of a vector view (defined on the vector floor, vector/vect_annotations.cpp) ----
  // Each annotation becomes a new object of Target: 1 a bitmap, 3 a line, 4 a polyline, 5 a box
  // with a pen and no brush, 6 a box with a brush and no pen (box highlight when highlighted), 7 to
  // 10 a memo (10 on a solid brush). Lines and polylines are drawn at transparency 127 when
  // highlighted. Texts are UTF-8 or Windows-1252 by the setting UTF8EncodeImagingAnnot.
  void CopyToTVevozAdVect(TVevozAdVect* Target) const;
  // Replaces the list by the objects of Target in their order; ellipses, arcs, rulers, angles,
  // labels and extended objects have no annotation and are skipped. Line feeds become CR LF.
  void CopyFromTVevozAdVect(TVevozAdVect* Target);
  // The parameters' stream carries nothing of these annotations.
  void SaveToStream(TStream*) const {}
  void LoadFromStream(TStream*) {}

private:
  TIOParams* fParent;
  bool fUserChanged = false;
  std::vector<TIEImagingObject> fObjects;
};
