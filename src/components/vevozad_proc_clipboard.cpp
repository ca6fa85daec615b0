// The image clipboard of TVevozAdProc. Blocks on the clipboard come from other programs: each is
// decoded, with its length, into a new bitmap before the image or the undo store is touched, and a
// block that does not decode is refused (False) with nothing changed. A decoder that is missing
// (its module is not installed) raises EIENotAvailable saying so, also with nothing changed: the
// block may well be sound.
#include <algorithm>
#include <cstring>
#include <vector>

#include "bitmap/codec_pixels.h"
#include "bitmap/mask.h"
#include "core/file_helpers.h"
#include "core/file_types.h"
#include "core/ie_streams.h"
#include "core/message_words.h"
#include "core/settings.h"
#include "components/proc_clipboard.h"
#include "components/selection_paste.h"
#include "components/vevozad_io.h"
#include "io/layer_stream.h"
#include "platform/gui/clipboard.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/streams.h"
#include "processing/fill.h"
#include "processing/filter_presets.h"
#include "components/vevozad_proc.h"

namespace {

constexpr const char* kRawFormatName = "VEVOZAD RAW FORMAT";
constexpr const char* kLayerFormatName = "VEVOZAD LAYER FORMAT";
constexpr const char* kPngFormatName = "PNG";

// Closes the clipboard at the end of the scope when this call opened it.
class TClipboardScope {
public:
  explicit TClipboardScope(bool Opened) : fOpened(Opened) {}
  ~TClipboardScope() {
    if (fOpened) IEClipboardClose();
  }
  TClipboardScope(const TClipboardScope&) = delete;
  TClipboardScope& operator=(const TClipboardScope&) = delete;

private:
  bool fOpened;
};

bool PutBlock(uint32_t Format, const std::vector<uint8_t>& Data) {
  return !Data.empty() && IEClipboardSetData(Format, Data.data(), int64_t(Data.size()));
}

// The selected part of Bitmap (a mask given), else Bitmap itself.
TIEBitmap* SourceOf(TIEBitmap* Bitmap, TIEMask* mask, std::unique_ptr<TIEBitmap>& Holder) {
  if (!mask || mask->IsEmpty()) return Bitmap;
  Holder = std::make_unique<TIEBitmap>();
  Bitmap->CopyWithMask1(Holder.get(), mask);
  return Holder.get();
}

// Runs one decoder: its errors refuse the block (False), but a missing decoder passes on.
template <typename F> bool Refusing(F&& Decode) {
  try {
    return Decode();
  } catch (const EIENotAvailable&) {
    throw;
  } catch (const EIEException&) {
    return false;
  }
}

// Decoders of one block into Dest; False when the block is refused.
bool DecodeRaw(const std::vector<uint8_t>& Data, TIEBitmap& Dest) {
  return Refusing(
      [&] { return Dest.LoadRAWFromBufferOrStream(Data.data(), int64_t(Data.size()), nullptr) && !Dest.IsEmpty(); });
}

bool DecodePng(const std::vector<uint8_t>& Data, TIEBitmap& Dest) {
  return Refusing([&] {
    auto io = TVevozAdIO::CreateFromBitmap(&Dest);
    return io->LoadFromBuffer(Data.data(), int64_t(Data.size()), iofPNG) && !Dest.IsEmpty();
  });
}

bool DecodeDib(const std::vector<uint8_t>& Data, TIEBitmap& Dest) {
  return Refusing([&] { return _IEDIBToBitmapRows(Data.data(), int64_t(Data.size()), &Dest) != 0 && !Dest.IsEmpty(); });
}

// An enhanced metafile rendered at its own size on the metafile background. Its players live in a
// module: without it the paste says so rather than failing silently.
bool DecodeMetafile(const std::vector<uint8_t>& Data, TIEBitmap& Dest) {
  return Refusing([&] {
    auto io = TVevozAdIO::CreateFromBitmap(&Dest);
    TIEMemStream s(const_cast<uint8_t*>(Data.data()), int64_t(Data.size()));
    const bool ok = io->ImportMetafile(&s, -1, -1, false, clNone, true);
    // A failure the I/O component noted rather than raised.
    if (!ok && io->LastErrorIsNotAvailable()) throw EIENotAvailable(io->LastError());
    return ok && !Dest.IsEmpty();
  });
}

uint32_t PngFormat() {
  return IEGetClipboardFormatByName(kPngFormatName);
}

} // namespace

void IEInitialize_vevozadproc() {
  IEInitialize1BitExpansion();
  IECreateFilterPresets();
  IERAWClipboardFormat();
  IELayerClipboardFormat();
}

uint32_t IERAWClipboardFormat() {
  static const uint32_t id = IERegisterClipboardFormat(kRawFormatName);
  return id;
}

uint32_t IELayerClipboardFormat() {
  static const uint32_t id = IERegisterClipboardFormat(kLayerFormatName);
  return id;
}

bool IECopyBitmapToClipboard(TIEBitmap* Bitmap, bool OpenClipboard, bool IncludeRAW, bool IncludePNG,
                             int32_t x1, int32_t y1, int32_t x2, int32_t y2, TIEMask* mask, int32_t FillColor,
                             int32_t DpiX, int32_t DpiY) {
  if (!Bitmap || Bitmap->Width() < 2 || Bitmap->Height() < 2) return false;
  if (OpenClipboard) {
    if (!IEOpenClipboard()) return false;
    IEClipboardEmpty();
  }
  TClipboardScope scope(OpenClipboard);
  if (DpiX < 1) DpiX = IEGlobalSettings()->DefaultDpiX();
  if (DpiY < 1) DpiY = IEGlobalSettings()->DefaultDpiY();
  const bool masked = mask && !mask->IsEmpty();

  TIEPackedDIB dib;
  if (masked) {
    TIEBitmap box(mask->X2() - mask->X1() + 1, mask->Y2() - mask->Y1() + 1, Bitmap->PixelFormat());
    if (Bitmap->PixelFormat() == ie8p) Bitmap->CopyPaletteTo(&box);
    box.Fill(double(FillColor));
    mask->CopyIEBitmap(&box, Bitmap, true, false, false);
    dib = _CopyBitmaptoDIBEx(&box, 0, 0, 0, 0, DpiX, DpiY);
  } else {
    dib = _CopyBitmaptoDIBEx(Bitmap, x1, y1, x2, y2, DpiX, DpiY);
  }
  if (!PutBlock(CF_DIB, dib)) return false;

  std::unique_ptr<TIEBitmap> part;
  if (IncludeRAW) {
    TIEBitmap* src = SourceOf(Bitmap, mask, part);
    std::vector<uint8_t> raw(size_t(src->CalcRAWSize()));
    src->SaveRAWToBufferOrStream(raw.data(), int64_t(raw.size()), nullptr, false);
    if (!PutBlock(IERAWClipboardFormat(), raw)) return false;
  }
  const bool translucent = Bitmap->HasAlphaChannel() && !Bitmap->AlphaChannel()->Full();
  if (IncludePNG && (translucent || masked)) {
    TIEBitmap* src = SourceOf(Bitmap, mask, part);
    TMemoryStream png;
    if (!src->Write(&png, iofPNG)) return false;
    const auto* p = static_cast<const uint8_t*>(png.Memory());
    if (!PutBlock(IERegisterClipboardFormat(kPngFormatName), std::vector<uint8_t>(p, p + png.Size())))
      return false;
  }
  return true;
}

// ---- Copy and cut ----

TIELayeredView* TIEProcClipboard::LayersToCopy() const {
  TIELayeredView* view = fProc.LayeredView();
  return view && view->LayersSelCount(false) > 0 ? view : nullptr;
}

bool TIEProcClipboard::CopyLayers(bool Cut, bool DeleteOnly) {
  TIELayeredView* view = LayersToCopy();
  if (!view) return false;
  if (!DeleteOnly) {
    if (!IEOpenClipboard()) return false;
    TClipboardScope scope(true);
    IEClipboardEmpty();
    TMemoryStream layers;
    view->LayersSaveToStream(&layers, IELayersRawPixels, true, false, false, false, nullptr);
    std::vector<uint8_t> block(size_t(layers.Size()));
    if (!block.empty()) std::memcpy(block.data(), layers.Memory(), block.size());
    if (!PutBlock(IELayerClipboardFormat(), block)) return false;
    if (std::unique_ptr<TIEBitmap> picture = view->CurrentLayerPicture()) {
      IECopyBitmapToClipboard(picture.get(), false, true,
                              IEGlobalSettings()->ClipboardCopyFormats().Contains(iefPNG), 0, 0, 0, 0, nullptr, 0,
                              fProc.GetDpiX(), fProc.GetDpiY());
    }
  }
  if (!Cut) return true;
  if (!view->CanDeleteLayers()) return true;
  if (fProc.fAutoUndo && view->AutoUndoLayerChanges() && !DeleteOnly)
    fProc.SaveUndo(LookupMessageWord(IEMsg_Cut), ieuObjectsAndLayers, true, 112);
  view->RemoveSelectedLayers(DeleteOnly);
  fProc.fVevozAdView->Update();
  return true;
}

bool TVevozAdProc::CanCopyToClipboard(TIECopyPasteType Source) {
  if (Source == iecpLayer) return TIEProcClipboard(*this).LayersToCopy() != nullptr;
  // Selections belong to a view; without one only the whole image can be copied.
  if (Source == iecpSelection) return LayeredView() && LayeredView()->Selected();
  if (Source == iecpAuto && (CanCopyToClipboard(iecpSelection) || CanCopyToClipboard(iecpLayer))) return true;
  return fIEBitmap && fIEBitmap->Width() >= 2 && fIEBitmap->Height() >= 2;
}

bool TVevozAdProc::CanCutToClipboard(TIECopyPasteType Source) {
  // Automatic cuts take a selection or layers, never the whole image.
  if (Source == iecpAuto) return CanCutToClipboard(iecpSelection) || CanCutToClipboard(iecpLayer);
  return CanCopyToClipboard(Source);
}

bool TIEProcClipboard::CopyFullImage(bool Cut, bool DeleteOnly) {
  fProc.PrepareIEBitmap(TIEPixelFormatSet{}, true);
  bool ok = true;
  if (!DeleteOnly) {
    const TIEClipboardCopyFormats formats = IEGlobalSettings()->ClipboardCopyFormats();
    ok = IECopyBitmapToClipboard(fProc.fIEBitmap, true, formats.Contains(iefVevozAd), formats.Contains(iefPNG), 0,
                                 0, 0, 0, nullptr, 0, fProc.GetDpiX(), fProc.GetDpiY());
  }
  if (!Cut || !ok) return ok;
  // The cut's entry is saved once the copy has succeeded: a failed copy changes nothing.
  if (fProc.fAutoUndo)
    fProc.SaveUndo(LookupMessageWord(DeleteOnly ? IEMsg_Clear : IEMsg_Cut), ieuImage, true, DeleteOnly ? 19 : 111);
  fProc.fIEBitmap->Clear();
  fProc.Update();
  return true;
}

// The cut's entry is saved once the copy has succeeded.
bool TIEProcClipboard::CopySelection(bool Cut, bool CutAlpha, bool DeleteOnly) {
  if (!fProc.PrepareIEBitmap(TIEPixelFormatSet{}, false)) return false;
  int32_t x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  if (!fProc.GetReSel(x1, y1, x2, y2, mask)) return false;
  if (TIELayeredView* view = fProc.LayeredView(); view && view->EnableAlphaChannel()) fProc.fIEBitmap->AlphaChannel();
  bool ok = true;
  if (!DeleteOnly) {
    const TIEClipboardCopyFormats formats = IEGlobalSettings()->ClipboardCopyFormats();
    ok = IECopyBitmapToClipboard(fProc.fIEBitmap, true, formats.Contains(iefVevozAd), formats.Contains(iefPNG), x1, y1,
                                 x2, y2, mask, int32_t(fProc.Background()), fProc.GetDpiX(), fProc.GetDpiY());
  }
  if (!Cut || !ok) return ok;
  if (fProc.fAutoUndo)
    fProc.SaveUndo(LookupMessageWord(DeleteOnly ? IEMsg_DeleteSelection : IEMsg_CutSelection), ieuImage, true,
             DeleteOnly ? 131 : 87);
  TIEBitmap* alpha = CutAlpha && fProc.fIEBitmap->HasAlphaChannel() ? fProc.fIEBitmap->AlphaChannel() : nullptr;
  if (mask && !mask->IsEmpty()) {
    _IEFillMasked(fProc.fIEBitmap, mask, int32_t(fProc.Background()));
    if (alpha) _IEFillMasked(alpha, mask, 0);
  } else {
    fProc.fIEBitmap->FillRect(x1, y1, x2 - 1, y2 - 1, double(fProc.Background()));
    if (alpha) alpha->FillRect(x1, y1, x2 - 1, y2 - 1, 0.0);
  }
  if (alpha) alpha->SyncFull();
  fProc.Update();
  return true;
}

// The automatic choice: the selection when there is one, else the selected layers when there are
// any, else (for copies only) the whole image.
bool TVevozAdProc::CopyToClipboard(TIECopyPasteType Source) {
  if (Source == iecpAuto) {
    if (CanCopyToClipboard(iecpSelection)) Source = iecpSelection;
    else if (CanCopyToClipboard(iecpLayer)) Source = iecpLayer;
    else Source = iecpFullImage;
  }
  if (Source == iecpLayer) return TIEProcClipboard(*this).CopyLayers(false, false);
  if (Source == iecpSelection) return TIEProcClipboard(*this).CopySelection(false, false, false);
  return TIEProcClipboard(*this).CopyFullImage(false, false);
}

bool TVevozAdProc::CutToClipboard(TIECopyPasteType Source, bool CutAlpha, bool DeleteOnly) {
  if (Source == iecpAuto) {
    if (CanCutToClipboard(iecpSelection)) return CutToClipboard(iecpSelection, CutAlpha, DeleteOnly);
    if (CanCutToClipboard(iecpLayer)) return TIEProcClipboard(*this).CopyLayers(true, DeleteOnly);
    return false;
  }
  if (Source == iecpLayer) return TIEProcClipboard(*this).CopyLayers(true, DeleteOnly);
  if (Source == iecpSelection) return TIEProcClipboard(*this).CopySelection(true, CutAlpha, DeleteOnly);
  return TIEProcClipboard(*this).CopyFullImage(true, DeleteOnly);
}

bool TVevozAdProc::CopyToClipboard(bool /*IncludeVevozAdFormat*/) {
  return CopyToClipboard(iecpFullImage);
}

bool TVevozAdProc::SelCopyToClip(bool /*IncludeVevozAdFormat*/) {
  return CopyToClipboard(CanCopyToClipboard(iecpSelection) ? iecpSelection : iecpFullImage);
}

bool TVevozAdProc::SelCutToClip(bool /*IncludeVevozAdFormat*/, bool CutAlpha) {
  return CutToClipboard(iecpSelection, CutAlpha, false);
}

// ---- Paste ----

bool TVevozAdProc::CanPasteFromClipboard(TIECopyPasteType Dest, bool InclImagesAsLayers) {
  if (Dest == iecpSelection && !(LayeredView() && LayeredView()->Selected())) return false;
  if (Dest == iecpLayer) {
    TIELayeredView* view = LayeredView();
    if (!view) return false;
    // Above the background a picture can become a layer too.
    if (view->LayersCurrent() > 0) InclImagesAsLayers = true;
  }
  if (!IEOpenClipboard()) return false;
  TClipboardScope scope(true);
  if (Dest == iecpLayer && !InclImagesAsLayers) return IEClipboardHasFormat(IELayerClipboardFormat());
  for (uint32_t f : {IERAWClipboardFormat(), PngFormat(), CF_DIB, CF_ENHMETAFILE})
    if (f && IEClipboardHasFormat(f)) return true;
  return false;
}

bool TIEProcClipboard::ReadClipboardImage(bool FullImage, TIEBitmap& Dest, uint32_t& Format) {
  std::vector<uint8_t> data;
  Format = 0;
  if (IEClipboardHasFormat(IERAWClipboardFormat())) {
    Format = IERAWClipboardFormat();
    return IEClipboardGetData(Format, data) && DecodeRaw(data, Dest);
  }
  if (FullImage && PngFormat() && IEClipboardHasFormat(PngFormat())) {
    Format = PngFormat();
    return IEClipboardGetData(Format, data) && DecodePng(data, Dest);
  }
  if (IEClipboardHasFormat(CF_DIB)) {
    Format = CF_DIB;
    return IEClipboardGetData(Format, data) && DecodeDib(data, Dest);
  }
  if (FullImage && IEClipboardHasFormat(CF_ENHMETAFILE)) {
    Format = CF_ENHMETAFILE;
    return IEClipboardGetData(Format, data) && DecodeMetafile(data, Dest);
  }
  return false;
}

bool TIEProcClipboard::PasteFullImage() {
  fProc.PrepareIEBitmap(TIEPixelFormatSet{}, true);
  if (!IEOpenClipboard()) return false;
  TClipboardScope scope(true);
  TIEBitmap pasted;
  uint32_t format = 0;
  if (!ReadClipboardImage(true, pasted, format)) return false;
  if (fProc.fAutoUndo) fProc.SaveUndo(LookupMessageWord(IEMsg_Paste), ieuImage, true, 71);
  fProc.fIEBitmap->AssignEx(&pasted, false);
  fProc.Update();
  return true;
}

// The picture is decoded before anything changes: a block that does not decode adds no layer. The
// undo entry holds the stack as it was before the layer came (the layer's own entry would hold
// only the new, blank layer, and undoing it would leave that blank layer over the picture).
int32_t TIEProcClipboard::PastePictureAsLayer() {
  TIELayeredView* view = fProc.LayeredView();
  if (!view) return -1;
  TIEBitmap pasted;
  {
    if (!IEOpenClipboard()) return -1;
    TClipboardScope scope(true);
    uint32_t format = 0;
    if (!ReadClipboardImage(true, pasted, format)) return -1;
  }
  if (fProc.fAutoUndo && view->AutoUndoLayerChanges())
    fProc.SaveUndo(LookupMessageWord(IEMsg_Paste), ieuObjectsAndLayers, true, 113);
  const int32_t index = view->AddPastedImageLayer();
  TIEBitmap* layer = view->ImageLayerBitmap(index);
  if (!layer) return -1;
  layer->AssignEx(&pasted, false);
  fProc.Update();
  return index;
}

bool TIEProcClipboard::PasteIntoSelection(bool MergeAlpha, bool MaintainAspectRatio, bool CanStretch) {
  fProc.PrepareIEBitmap(TIEPixelFormatSet{}, true);
  int32_t x1, y1, x2, y2;
  TIEMask* mask = nullptr;
  if (!fProc.GetReSel(x1, y1, x2, y2, mask) || !mask || mask->IsEmpty()) return false;
  TIEBitmap pasted;
  {
    if (!IEOpenClipboard()) return false;
    TClipboardScope scope(true);
    // Metafiles are pasted as whole images only.
    const bool readable = IEClipboardHasFormat(IERAWClipboardFormat()) ||
                          (PngFormat() && IEClipboardHasFormat(PngFormat())) || IEClipboardHasFormat(CF_DIB);
    uint32_t format = 0;
    if (!readable || !ReadClipboardImage(true, pasted, format) || pasted.IsEmpty()) return false;
  }
  if (fProc.fAutoUndo) fProc.SaveUndo(LookupMessageWord(IEMsg_Paste), ieuImage, true, CanStretch || !MaintainAspectRatio ? 89 : 88);
  IEPasteIntoSelection(&pasted, fProc.fIEBitmap, mask, MergeAlpha, MaintainAspectRatio, CanStretch);
  fProc.Update();
  return true;
}

bool TVevozAdProc::PasteFromClipboard(TIECopyPasteType Dest, bool MergeAlpha, bool MaintainAspectRatio,
                                      bool CanStretch) {
  switch (Dest) {
  case iecpAuto:
  case iecpFullImage:
    return TIEProcClipboard(*this).PasteFullImage();
  case iecpLayer:
    return PasteFromClipboard_Layer() >= 0;
  case iecpSelection:
    return TIEProcClipboard(*this).PasteIntoSelection(MergeAlpha, MaintainAspectRatio, CanStretch);
  }
  return false;
}

int32_t TVevozAdProc::PasteFromClipboard_Layer() {
  TIELayeredView* view = LayeredView();
  if (!view) return -1;
  std::vector<uint8_t> data;
  {
    if (!IEOpenClipboard()) return -1;
    TClipboardScope scope(true);
    if (IEClipboardHasFormat(IELayerClipboardFormat()) && IEClipboardGetData(IELayerClipboardFormat(), data)) {
      // read below, with the clipboard closed again
    } else {
      data.clear();
    }
  }
  if (data.empty()) return TIEProcClipboard(*this).PastePictureAsLayer();
  view->LockUpdate();
  struct TUnlock {
    TIELayeredView* v;
    ~TUnlock() { v->UnlockUpdate(); }
  } unlock{view};
  if (fAutoUndo && view->AutoUndoLayerChanges())
    SaveUndo(LookupMessageWord(IEMsg_Paste), ieuObjectsAndLayers, true, 113);
  TMemoryStream block;
  block.WriteBuffer(data.data(), int64_t(data.size()));
  block.SetPosition(0);
  if (!view->LayersLoadFromStream(&block, true, nullptr)) return -1;
  const int32_t result = view->LayersCurrent();
  // Each paste lands 30 pixels further: the moved copy goes back to the clipboard.
  view->MoveCurrentLayerBy(30, 30);
  TIEProcClipboard(*this).CopyLayers(false, false);
  view->DoLayerSelectionChange();
  fVevozAdView->ImageChange(iechgLayers);
  return result;
}

bool TVevozAdProc::SelPasteFromClip(bool MergeAlpha, bool MaintainAspectRatio, bool CanStretch) {
  const bool selection = LayeredView() && LayeredView()->Selected();
  return PasteFromClipboard(selection ? iecpSelection : iecpFullImage, MergeAlpha, MaintainAspectRatio, CanStretch);
}

bool TVevozAdProc::PointPasteFromClip(int32_t XDest, int32_t YDest, bool MergeAlpha) {
  PrepareIEBitmap(TIEPixelFormatSet{}, true);
  if (!IEOpenClipboard()) return false;
  TClipboardScope scope(true);
  // A view that selects in client coordinates is given the point the same way.
  if (TIELayeredView* view = LayeredView(); view && view->SelectionBase() == iesbClientArea) {
    XDest = view->XScr2Bmp(XDest, false);
    YDest = view->YScr2Bmp(YDest, false);
  }
  std::vector<uint8_t> data;
  TIEBitmap pasted;
  const TIEPixelFormat pf = fIEBitmap->PixelFormat();
  if (IEClipboardHasFormat(IERAWClipboardFormat())) {
    if (!IEClipboardGetData(IERAWClipboardFormat(), data) || !DecodeRaw(data, pasted)) return false;
    if (pasted.PixelFormat() != pf) pasted.SetPixelFormat(pf);
    if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_Paste), ieuImage, true, 73);
    // Every pixel of the pasted box is selected, but for the transparent ones with MergeAlpha.
    TIEMask mask;
    mask.AllocateBits(fIEBitmap->Width(), fIEBitmap->Height(), 1);
    mask.Fill(0xFF);
    mask.SetX1(XDest);
    mask.SetY1(YDest);
    mask.SetX2(XDest + pasted.Width() - 1);
    mask.SetY2(YDest + pasted.Height() - 1);
    if (MergeAlpha && pasted.HasAlphaChannel())
      mask.CombineWithAlpha(pasted.AlphaChannel(), XDest, YDest, false);
    pasted.CopyWithMask2(fIEBitmap, &mask);
  } else if (IEClipboardHasFormat(CF_DIB)) {
    if (!IEClipboardGetData(CF_DIB, data) || !DecodeDib(data, pasted)) return false;
    if (pasted.PixelFormat() != pf) pasted.SetPixelFormat(pf);
    if (fAutoUndo) SaveUndo(LookupMessageWord(IEMsg_Paste), ieuImage, true, 73);
    pasted.CopyRectTo(fIEBitmap, 0, 0, XDest, YDest, pasted.Width(), pasted.Height(), false);
  } else {
    return false;
  }
  Update();
  return true;
}
