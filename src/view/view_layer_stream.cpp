// The view's layer stack as a layered stream: writing the container with its thumbnail and the
// layers' records, and reading it back into the stack.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "bitmap/bitmap.h"
#include "core/settings.h"
#include "core/stream_io.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "layers/image_layer.h"
#include "layers/layer_factory.h"
#include "layers/layer_record.h"
#include "io/layer_stream.h"
#include "platform/rtl/endian.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "platform/rtl/safe_save.h"
#include "platform/rtl/streams.h"
#include "view/vevozad_view.h"

namespace {

// k * 100 / d rounded to nearest, the step of the progress of n records (d = n + 1).
int32_t ProgressStep(int32_t k, int32_t d) { return int32_t((int64_t(k) * 200 + d) / (2 * int64_t(d))); }

// The fewest bytes a record can take: the fixed fields of the oldest layouts.
constexpr int64_t kMinRecordBytes = 64;
constexpr int64_t kMinLegacyRecordBytes = 32;

// The shorter side brought down to Size when it is larger; the other follows the aspect ratio.
void FitThumbnail(TIEBitmap* b, int32_t Size) {
  const int32_t w = b->Width(), h = b->Height();
  if (w < h) {
    if (w > Size) b->Resample(Size, std::max<int32_t>(1, int32_t(IERound(double(h) * Size / w))),
                              IEGlobalSettings()->DefaultResampleFilter());
  } else if (h > Size) {
    b->Resample(std::max<int32_t>(1, int32_t(IERound(double(w) * Size / h))), Size,
                IEGlobalSettings()->DefaultResampleFilter());
  }
}

} // namespace

void TVevozAdView::LayersSaveToStream(TStream* Stream, int32_t CompressionFormat, bool SelectedOnly,
                                      bool ExcludeLayer0, bool ExcludeImageLayers, bool SaveThumbnail,
                                      const TIEProgressEvent& ProgressEvent) {
  WaitForImageReady();
  if (ProgressEvent) ProgressEvent(IO(), 0);
  if ((CompressionFormat == iofPNG || CompressionFormat == IELayersByTransparency + iofPNG) &&
      IEGlobalSettings()->ActivePNGEngine() == ieenWIC)
    CompressionFormat = IELayersZlibPixels;
  const int32_t oldCurrent = fStack.Current;
  const bool oldConstrains = fStack.SelectConstrains;
  fStack.SelectConstrains = false;
  struct TRestore {
    TVevozAdView* v;
    int32_t current;
    bool constrains;
    ~TRestore() {
      if (v->fStack.Current != current) v->SetLayersCurrent(current);
      v->fStack.SelectConstrains = constrains;
    }
  } restore{this, oldCurrent, oldConstrains};

  auto stored = [&](int32_t i) {
    TIELayer* l = fStack.Layers[size_t(i)].get();
    if (SelectedOnly && !l->Selected()) return false;
    if (ExcludeImageLayers && l->Kind() == ielkImage) return false;
    if (ExcludeLayer0 && i == 0) return false;
    return true;
  };
  std::vector<TIELayer*> layers;
  for (int32_t i = 0; i < LayersCount(); ++i)
    if (stored(i)) layers.push_back(fStack.Layers[size_t(i)].get());
  const int32_t n = int32_t(layers.size());

  uint8_t head[IELayersStreamHeaderSize];
  std::copy(IELayersStreamMagic, IELayersStreamMagic + 13, head);
  IEPutLE32(head + 13, uint32_t(IELayersStreamVersion));
  IEPutLE32(head + 17, uint32_t(CompressionFormat));
  IEPutLE32(head + 21, uint32_t(n));
  Stream->WriteBuffer(head, IELayersStreamHeaderSize);
  IELayerWriteI32(Stream, MaxLayerWidth());
  IELayerWriteI32(Stream, MaxLayerHeight());
  IESaveUnicodeStringToStream(Stream, fIO ? fIO->Params()->IEN_Description() : std::string());
  IELayerWriteU8(Stream, ExcludeLayer0 ? 0 : 1);

  std::unique_ptr<TIEBitmap> thumb;
  const int32_t S = IEGlobalSettings()->ThumbnailSize();
  if (SaveThumbnail && S >= 1) {
    if (ExcludeLayer0 && n == 1) {
      // The one stored layer alone.
      layers[0]->CopyToBitmap(thumb, S, S, true, true);
    } else if (LayersCount() == 1) {
      // A lone background is its own merged image.
      thumb = std::make_unique<TIEBitmap>();
      thumb->Assign(fStack.Layers[0]->GetBitmap());
    } else {
      thumb = std::make_unique<TIEBitmap>();
      LayersSaveMergedTo(thumb.get(), true);
    }
    if (thumb && (thumb->Width() < 5 || thumb->Height() < 5)) thumb.reset();
    if (thumb) FitThumbnail(thumb.get(), S);
  }
  IELayerWriteU8(Stream, thumb ? 1 : 0);
  if (thumb) {
    const int64_t p = Stream->Position();
    IELayerWriteI32(Stream, 0);
    if (!thumb->Write(Stream, iofJPEG)) throw EIEException("Cannot write the layers thumbnail");
    const int64_t size = Stream->Position() - p;
    Stream->SetPosition(p);
    IELayerWriteI32(Stream, int32_t(size));
    Stream->SetPosition(p + size);
  }

  for (int32_t k = 0; k < n; ++k) {
    if (ProgressEvent) ProgressEvent(IO(), ProgressStep(k + 1, n + 1));
    layers[size_t(k)]->SaveToStream(Stream, false, CompressionFormat);
  }
}

bool TVevozAdView::LayersLoadFromStream(TStream* Stream, bool Append, const TIEProgressEvent& ProgressEvent) {
  WaitForImageReady();
  LockUpdate();
  struct TUnlock {
    TVevozAdView* v;
    ~TUnlock() { v->UnlockUpdate(); }
  } unlock{this};
  if (ProgressEvent) ProgressEvent(IO(), 0);
  TIELayersStreamHeader H;
  const int64_t start = Stream->Position();
  if (!IEReadLayersStreamHeader(Stream, true, nullptr, H)) {
    Stream->SetPosition(start);
    return false;
  }

  const int32_t n = H.LayerCount;
  const int64_t left = IEStreamBytesLeft(Stream);
  const int64_t minBytes = H.Version >= IELayerRecordMinVersion ? kMinRecordBytes : kMinLegacyRecordBytes;
  if (n < 0 || (left >= 0 && int64_t(n) > left / minBytes))
    IELayerRaiseCorrupt("layer count " + std::to_string(n) + " for " + std::to_string(left) + " bytes");

  // Every record is read into layers of their own first: a damaged stream leaves the stack whole.
  std::vector<std::unique_ptr<TIELayer>> loaded;
  for (int32_t i = 0; i < n; ++i) {
    if (ProgressEvent) ProgressEvent(IO(), ProgressStep(i + 1, n + 1));
    TIELayerKind kind = ielkImage;
    if (H.Version >= IELayerRecordMinVersion) {
      int32_t size = 0;
      TGUID guid;
      IEReadLayerHeader(Stream, true, size, guid, kind);
    }
    std::unique_ptr<TIELayer> layer = IECreateLayer(kind, this);
    if (H.Version < IELayerRecordMinVersion)
      LoadFromLegacyStream(layer.get(), Stream, H.Version, H.CompressionFormat);
    else
      layer->LoadFromStream(Stream);
    // The view adds position and size in 32 bits (LayerRect, the layers' box).
    if (int64_t(layer->PosX()) + layer->Width() > INT32_MAX || int64_t(layer->PosY()) + layer->Height() > INT32_MAX)
      IELayerRaiseCorrupt("layer box beyond the coordinate range");
    loaded.push_back(std::move(layer));
  }
  const bool intoBackground = !Append && H.HasBackground && !loaded.empty();
  if (intoBackground && loaded[0]->Kind() != fStack.Layers[0]->Kind())
    IELayerRaiseCorrupt("the background record is of another kind than the background layer");

  StoreCurrentLayerBitmap();
  size_t first = 0;
  if (!Append) {
    for (int32_t i = LayersCount() - 1; i >= 1; --i) LayersRemoveEx(i, false, false, false, true);
    if (intoBackground) {
      // Layer 0 stays the same object (the working bitmap and the I/O component point at it).
      TIELayer* l0 = fStack.Layers[0].get();
      l0->Swap(loaded[0].get());
      l0->fLayerSize = loaded[0]->fLayerSize;
      l0->fModified = false;
      first = 1;
    }
  }
  for (size_t i = first; i < loaded.size(); ++i) fStack.Layers.push_back(std::move(loaded[i]));
  // The background read in place is another layer now, for the undo entries as well.
  if (intoBackground && fProc) fProc->FollowLayerChanges();

  if (fIO) {
    TIOParams* p = fIO->Params();
    p->SetIEN_Compression(H.CompressionFormat);
    p->IE_UpdateIENProps(H.Version, n);
    p->SetIEN_Description("");
    p->SetImageCount(1);
    if (H.Version >= 7000) {
      p->SetIEN_Description(H.Description);
      p->SetWidth(H.MaxWidth);
      p->SetHeight(H.MaxHeight);
      p->SetOriginalWidth(H.MaxWidth);
      p->SetOriginalHeight(H.MaxHeight);
    } else if (TIEBitmap* b = fStack.Layers[0]->GetBitmap()) {
      p->SetWidth(b->Width());
      p->SetHeight(b->Height());
      p->SetOriginalWidth(b->Width());
      p->SetOriginalHeight(b->Height());
    }
  }
  // Each added layer would have become current in turn: the last one ends current.
  if (!Append || first < loaded.size()) {
    fStack.Current = -1;
    SetLayersCurrentEx(Append ? LayersCount() - 1 : 0, false, true, true);
  }
  IE_SetLayerChangePending(true);
  return true;
}

void TVevozAdView::LayersSaveToFile(const std::string& FileName, int32_t CompressionFormat) {
  TIESafeSaveFile file(FileName);
  LayersSaveToStream(file.Stream(), CompressionFormat, false, false, false, false, nullptr);
  file.Commit();
}

bool TVevozAdView::LayersLoadFromFile(const std::string& FileName, bool Append) {
  TFileStream fs(FileName, fmOpenRead | fmShareDenyWrite);
  return LayersLoadFromStream(&fs, Append, nullptr);
}
