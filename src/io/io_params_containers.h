#pragma once
// The metadata containers a TIOParams owns: the two annotation kinds and the DICOM tag set; the
// JPEG markers (io/marker_list.h), IPTC records (io/iptc.h) and the EXIF maker note
// (codecs/tiff_tags.h) come in through their own headers.
//
// Each class here holds what the parameters themselves need of it (emptying, copying, the form
// inside the parameter stream, the few look-ups the parameters make). The codecs that fill them
// bring the rest of each class with them: the annotation buffers and drawing, the DICOM
// dictionary and tag editing, the TIFF maker-note tags.
//
// Stream readers here trust no count: a negative count or one that needs more bytes than the
// stream has left raises EIEException "File stream is corrupt" before anything is allocated.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/tiff_tags.h" // TIETagsHandler, the EXIF maker note
#include "io/dicom_tags.h"
#include "io/imaging_annot.h"
#include "io/iptc.h"
#include "io/marker_list.h"
#include "platform/rtl/object.h"

class TIEBitmap;
class TStream;
class TIOParams;
class TVevozAdView;
class TVevozAdVect;

// ---- The program's own annotation block: a vector-object stream or a layers stream ----
class TIEVevozAdAnnot : public TObject {
public:
  explicit TIEVevozAdAnnot(TIOParams* Parent) : fParent(Parent) {}
  TIOParams* Parent() const { return fParent; }
  // True when the data are vector objects, false for layers; true after creation.
  bool HasVectorialObjects() const { return fIEVectObjects; }
  bool IsEmpty() const { return fData.empty(); }
  const std::vector<uint8_t>& Data() const { return fData; }
  void Clear();
  void Assign(const TIEVevozAdAnnot* Source);

  // Buffer form: "VEVOZADANNOT" (vector objects) or "IENVIEWANNOT" (layers), then the data.
  static bool BufferContainsVevozAdAnnot(const void* Buffer, int32_t BufLen, bool& IsIEVectObjects);
  // Clears; takes the data when the buffer starts with either magic.
  void LoadFromBuffer(const void* Buffer, int32_t BufLen);
  // Empty when there are no data.
  std::vector<uint8_t> SaveToBuffer() const;

  // In every Copy below a null Target means the view attached to the I/O component that owns the
  // parameters (Parent); without one, or with one of another class, the call raises "Target not a
  // TVevozAdView" or "Target not a TVevozAdVect".
  // ---- Layers of an image view (view/annotation_layers.cpp) ----
  // Data := the layers stream of every layer of Target; a stream of 65,536 bytes or more is
  // dropped (the block stays empty) and raises "Annotation block too large".
  void CopyFromTVevozAdView(TVevozAdView* Target);
  // Target's layers are replaced by the block's layers.
  void CopyToTVevozAdView(TVevozAdView* Target) const;
  // The block's layers merged onto target; vector objects are drawn onto it with
  // DrawObjectsToBitmap of a vector view (vector/vect_annotations.cpp), target turned 24-bit.
  void DrawToBitmap(TIEBitmap* target, bool Antialias) const;
  // ---- Objects of a vector view (vector/vect_annotations.cpp) ----
  // Target's objects are replaced by the block's object stream ("File stream is corrupt" when it
  // does not read as one); a layers block goes through a view of its own and the vector view's
  // CopyAllLayersFrom.
  void CopyToTVevozAdVect(TVevozAdVect* Target) const;
  // Data := the object stream of every object of Target; 65,536 bytes or more are dropped and
  // raise "Annotation block too large".
  void CopyFromTVevozAdVect(TVevozAdVect* Target);
  // The objects of a vector-object block, or the layer count its header gives for a layers block;
  // 0 for an empty block or data that do not read as their kind (vector/vect_annotations.cpp:
  // the objects are counted by the vector view's reader).
  int32_t ObjectsCount() const;
  // Whether page ImageIndex of the TIFF holds a block of the program's own annotation tag (the
  // stream position is restored).
  static bool TIFFContainsVevozAdAnnot(TStream* Stream, int32_t ImageIndex);
  static bool TIFFContainsVevozAdAnnot(const std::string& FileName, int32_t ImageIndex);

  // Stream form: int32 size and the data. Loaded data are vector objects unless they read as a
  // layers stream holding a layer; telling that needs the layers subsystem's header reader.
  void SaveToStream(TStream* Stream) const;
  void LoadFromStream(TStream* Stream);

private:
  TIOParams* fParent;
  std::vector<uint8_t> fData;
  bool fIEVectObjects = true;
};

