#pragma once
// The view a component works on. TVevozAdIO, TVevozAdMIO and TVevozAdProc reach an attached view
// only through the two classes below: TIEAttachedView, what every view offers (TIEView implements
// it), and TIELayeredView, the layer stack of the image view (TVevozAdView). Layers travel through
// it as streams, records and bitmaps, so the components never see a view or a layer class.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "components/io_types.h" // TIETask
#include "core/defs.h" // TIEPixelFormat
#include "core/progress.h"
#include "core/string_helpers.h" // TGUID
#include "io/multi_bitmap_owner.h"
#include "platform/gui/colors.h"
#include "platform/rtl/object.h"

class TIEAttachedMView;
class TIEBitmap;
class TIECustomMultiBitmap;
class TIEMask;
class TStream;
class TIOParams;
class TIELayeredView;
struct TPSDLayer;
struct TProgressRec;
enum TIEIOWorkType : int;

enum TIEChangeType : int {
  iectGeneral = 0, iectDestroying = 1, iectImageChange = 2, iectLayerSelection = 3, iectFolderMView = 4,
  iectDocChange = 5
};
// Who changed the image, as ImageChange is told (the view's OnImageChangeEx passes it on).
enum TIEImageChangeSource : int32_t {
  // A file, the next frame of one, or a picture handed to the view, was read: nothing to save.
  iechgRead = 0,
  // An operation of the processing component.
  iechgProcessing = 1,
  // An undo or redo step, a tool's stroke, or another change of the whole image.
  iechgImage = 2,
  // Layers were added, removed, arranged or changed.
  iechgLayers = 3
};
enum TIEUpdateReason : int {
  ieurDefault = 0, ieurScrolled = 1, ieurZoomed = 2, ieurSelectionChanged = 3, ieurComponentStuffChanged = 4,
  ieurImageEdited = 5, ieurIO = 6
};
enum TIEIOSeekDestination : int { ieioSeekFirst = 0, ieioSeekPrior = 1, ieioSeekNext = 2, ieioSeekLast = 3 };
enum TIESelectionBase : int { iesbClientArea = 0, iesbBitmap = 1 };
// The dialogs a view hears of before they are shown (its OnShowDialog).
enum TIEDlgType : int {
  iefLayerProperties = 0, iefProcPreview = 1, iefPrintPreview = 2, iefMaxiPrintPreview = 3, iefMultiPrintPreview = 4,
  iefIOPreview = 5, iefAcquireSource = 6, iefMultiSavePreview = 7, iefBrushProperties = 8
};

using TIEBitmapChangeEvent = std::function<void(TObject* Sender, TIEChangeType Change)>;
using TIEImageSeekEvent =
    std::function<void(TObject* Sender, TIEIOSeekDestination Destination, const std::string& FileName, int32_t& NewIndex)>;

class TIEAttachedView {
public:
  virtual ~TIEAttachedView() = default;

  // The bitmap shown (the current layer's for the image view); may be null.
  virtual TIEBitmap* GetIEBitmap() = 0;
  // Listeners of bitmap changes; the handle removes one. Every listener hears iectDestroying once.
  virtual void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback) = 0;
  virtual void RemoveBitmapChangeEvent(void* Handle) = 0;
  virtual TColor Background() const = 0;
  virtual void SetBackground(TColor Value) = 0;
  // A change of the bitmap, on the GUI thread: the reason of the next paint, the repaint and the
  // change notification (ChangeSource: a TIEImageChangeSource).
  virtual void SetUpdateReason(TIEUpdateReason Value) = 0;
  virtual void Update() = 0;
  virtual void ImageChange(int32_t ChangeSource) = 0;
  // From a worker thread: the view refreshes itself as after a load, when its queued call runs.
  virtual void QueueIORefresh() = 0;
  // Queues a message for the view (the video player's notifications); it runs on the GUI thread.
  virtual void PostViewMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) = 0;
  // Whether the view sits in a window (notifications about I/O work go only to such views).
  virtual bool HasParentWindow() const = 0;
  // The layer stack, for the image view; null for views without layers.
  virtual TIELayeredView* LayeredView() { return nullptr; }
  // The list of images, for the thumbnail view; null for other views.
  virtual TIEAttachedMView* ThumbnailView() { return nullptr; }
  // A dialog of a component working on the view is about to be shown (Form: the dialog's form).
  virtual void DoShowDialog(TIEDlgType DlgType, TObject* Form) {
    static_cast<void>(DlgType), static_cast<void>(Form);
  }
};

// The image view's layers, as the components use them. Layer 0 is the background image.
class TIELayeredView {
public:
  virtual ~TIELayeredView() = default;

  // ---- The bitmap the components work on ----
  virtual void WaitForImageReady() = 0;
  // Loads into the background layer run on the component's worker.
  virtual bool AsyncLoading() const { return false; }
  // Whether the current layer holds a bitmap (ForceImage: an image layer's).
  virtual bool IsIEBitmapValid(bool ForceImage = false) = 0;
  virtual bool SetLayersCurrentEx(int32_t Value, bool bUserAction, bool bDeselectAll, bool DoUpdate) = 0;
  virtual void SetModified(bool Value) = 0;
  // The image's resolution (the view's I/O parameters).
  virtual int32_t DpiX() = 0;
  virtual int32_t DpiY() = 0;

  // ---- The stack ----
  virtual int32_t LayersCount() const = 0;
  virtual int32_t LayersCurrent() const = 0;
  // Selected layers, with or without the background.
  virtual int32_t LayersSelCount(bool CountBackgroundLayer) const = 0;
  virtual void LockUpdate() = 0;
  virtual void UnlockUpdate() = 0;
  // The merged picture of every layer.
  virtual void LayersDrawTo(TIEBitmap* Destination, bool AdjustBitmap) = 0;
  virtual bool LayersSaveMergedTo(TIEBitmap* Destination, bool FastOutput) = 0;

  // ---- Layered streams (the "pxl" format, the clipboard, undo) ----
  virtual bool LayersLoadFromStream(TStream* Stream, bool Append, const TIEProgressEvent& ProgressEvent) = 0;
  virtual void LayersSaveToStream(TStream* Stream, int32_t CompressionFormat, bool SelectedOnly, bool ExcludeLayer0,
                                  bool ExcludeImageLayers, bool SaveThumbnail, const TIEProgressEvent& ProgressEvent) = 0;
  // Every layer's record in turn, each without its pixels but layer PixelsOf's (none when it is
  // not a layer's index).
  virtual void LayersSaveRecords(TStream* Stream, int32_t PixelsOf) = 0;
  // Records written by LayersSaveRecords back into the layers of the same identity (records of
  // layers that are gone are skipped), then a repaint.
  virtual void LayersRestoreRecords(TStream* Stream) = 0;
  // The bitmap of layer Index (clamped to the last layer) when it is an image layer, else null.
  virtual TIEBitmap* ImageLayerBitmap(int32_t Index) = 0;
  // The identity of layer Index (0 to LayersCount - 1): a layer keeps it wherever it moves in the
  // stack, and gets it back from a layered stream or an undo snapshot of itself.
  virtual TGUID LayerGuid(int32_t Index) const = 0;

  // ---- Clipboard of layers ----
  // The current layer's picture as other programs get it; null without a current layer.
  virtual std::unique_ptr<TIEBitmap> CurrentLayerPicture() = 0;
  // Whether the layer options let layers be deleted, and whether user changes save undo.
  virtual bool CanDeleteLayers() const = 0;
  virtual bool AutoUndoLayerChanges() const = 0;
  // Removes the selected layers as a cut does.
  virtual void RemoveSelectedLayers(bool DeleteOnly) = 0;
  // A new image layer for a pasted picture (no border); its index.
  virtual int32_t AddPastedImageLayer() = 0;
  virtual void MoveCurrentLayerBy(double DX, double DY) = 0;
  virtual void DoLayerSelectionChange() = 0;

  // ---- The selection (bitmap pixels of the current layer) ----
  // The mask of the selection, the size of the bitmap; its box is the selection's box. Null
  // before anything was selected.
  virtual TIEMask* SelectionMask() const = 0;
  virtual bool Selected() const = 0;
  // The selection's bounding box in bitmap pixels, right and bottom inclusive (0 without one).
  virtual int32_t SelX1() const = 0;
  virtual int32_t SelY1() const = 0;
  virtual int32_t SelX2() const = 0;
  virtual int32_t SelY2() const = 0;
  virtual void Deselect() = 0;
  // The selection as a stream, for undo entries: written at the stream's position, and read
  // back (from its start) fitted to the current bitmap.
  virtual void SaveSelectionUndo(TStream* Stream) = 0;
  virtual void RestoreSelectionUndo(TStream* Stream) = 0;
  // Whether the view shows alpha: a copy of its selection then keeps the cut-away part transparent.
  virtual bool EnableAlphaChannel() const = 0;

  // ---- Progress ----
  // The task the view reports with its progress (the components' work on the view's image).
  virtual void SetProgressTask(TIETask Value) = 0;

  // ---- Coordinates ----
  virtual TIESelectionBase SelectionBase() const = 0;
  virtual int32_t XScr2Bmp(int32_t x, bool CurrentLayer = false) const = 0;
  virtual int32_t YScr2Bmp(int32_t y, bool CurrentLayer = false) const = 0;

  // ---- I/O notifications ----
  // OnImageSeek before a frame is sought; NewIndex may be changed by the handler.
  virtual void DoImageSeek(TIEIOSeekDestination Destination, const std::string& FileName, int32_t& NewIndex) = 0;
  virtual void DoIONotify(TIEIOWorkType Event) = 0;
  // The same from a worker thread, when the view's queued call runs.
  virtual void QueueIONotify(TIEIOWorkType Event) = 0;

  // ---- Formats that hold layers ----
  // Photoshop layers read from a document, on top of the stack; Replace first clears the stack and
  // makes the background a transparent Width x Height. The records' bitmaps move into the layers;
  // a mask shows as the document has it (its default colour outside its rectangle), a disabled
  // one is left out.
  virtual void LayersAddPSD(std::vector<TPSDLayer>& Layers, bool Replace, int32_t Width, int32_t Height) = 0;
  // The stack as the Photoshop writer takes it: every layer as a record, and their merged picture
  // in the background's pixel format.
  virtual void LayersForPSD(std::vector<TPSDLayer>& Layers, TIEBitmap& Merged) = 0;
  // The layers as an SVG document (to the file, or to Stream when FileName is empty).
  virtual void LayersToSVG(const std::string& FileName, TStream* Stream, TIEBitmap* Bitmap, int32_t ImageCompression,
                           TProgressRec& Progress) = 0;
};

// The thumbnail view's list, as the collection component uses it: the images live in the view's
// collection, and insertion, storing and the selection go through the view so that it keeps its
// entries, selection and repaint in step.
// The view's collection (fixed for the view's life) is TIEMultiBitmapOwner::MViewIEMBitmap.
class TIEAttachedMView : public TIEMultiBitmapOwner {
public:
  // ---- Selection ----
  // The selected image, -1 when none.
  virtual int32_t MViewSelectedImage() const = 0;
  virtual void MViewSetSelectedImage(int32_t Idx) = 0;
  // The selected images in the order they were selected (MViewSortSelection sorts them).
  virtual int32_t MViewMultiSelectedCount() const = 0;
  virtual int32_t MViewMultiSelected(int32_t i) const = 0;
  virtual void MViewSortSelection() = 0;
  // The image the view shows as its current one: the shown frame in single-image display, the
  // selected image in the grid.
  virtual int32_t MViewCurrentImage() const = 0;
  // ---- Entries ----
  // A blank entry at Idx, selected unless the view's options say not to select added images.
  virtual void MViewInsertBlank(int32_t Idx) = 0;
  virtual void MViewDeleteImage(int32_t Idx) = 0;
  // Stores a copy of Bitmap as entry Idx (no parameters, no image-loaded event).
  virtual void MViewStoreImage(int32_t Idx, TIEBitmap* Bitmap) = 0;
  // The bytes a Width x Height picture of PixelFormat takes once MViewStoreImage stored it (as the
  // thumbnail it is reduced to when the view keeps thumbnails).
  virtual int64_t MViewStoredBytes(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) = 0;
  virtual void MViewCopyImageTo(int32_t Idx, TIEBitmap* Bitmap) = 0;
  // The entry's bitmap until MViewReleaseBitmap (without saving changes); null outside the list.
  virtual TIEBitmap* MViewGetBitmap(int32_t Idx, bool FullResolution) = 0;
  virtual void MViewReleaseBitmap(int32_t Idx) = 0;
  // Reads frame SourceImageIndex of a file or stream into entry Idx; false when it failed.
  virtual bool MViewSetImageFromFile(int32_t Idx, const std::string& FileName, int32_t SourceImageIndex,
                                     int32_t FileFormat) = 0;
  virtual bool MViewSetImageFromStream(int32_t Idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat) = 0;
  // An entry the view loads when it is shown ("name::frame"), and its caption under the thumbnail.
  virtual void MViewSetImageFileName(int32_t Idx, const std::string& Value) = 0;
  virtual void MViewSetImageBottomText(int32_t Idx, const std::string& Value) = 0;
  virtual int32_t MViewImageTag(int32_t Idx) const = 0;
  // Entry Idx was read from item ItemIndex of an archive: its ImageFileName, ImageFileSize,
  // ImageCreateDate and ImageEditDate become the item's (dates in seconds since 1970, UTC; 0: not
  // recorded) and its ImageTag the item's index, which extracting the selected images reads back.
  virtual void MViewSetArchiveItem(int32_t Idx, const std::string& Name, int64_t Size, int64_t Created,
                                   int64_t Modified, int32_t ItemIndex) = 0;
  // The view's OnImageLoaded, the view as sender.
  virtual void MViewFireImageLoaded(int32_t Idx) = 0;
  virtual void MViewLockPaint() = 0;
  virtual void MViewUnlockPaint() = 0;
};

// What the components need of the layers floor without a view.
struct TIELayerServices {
  // A layered stream read into a windowless stack and flattened into Dest; false when the stream
  // is not one.
  std::function<bool(TStream* Stream, TIEBitmap* Dest)> LoadFlattened;
  // Bitmap as a one-layer stream written with Params (compression, description, background);
  // false when the write failed.
  std::function<bool(TStream* Stream, TIEBitmap* Bitmap, TIOParams* Params)> SaveOneLayer;
  // Photoshop layer records composed over a transparent Width x Height picture into Dest.
  std::function<void(const std::vector<TPSDLayer>& Layers, int32_t Width, int32_t Height, TIEBitmap* Dest)>
      ComposePSD;
  // Bitmap alone as an SVG document.
  std::function<void(const std::string& FileName, TStream* Stream, TIEBitmap* Bitmap, int32_t ImageCompression,
                     TProgressRec& Progress)>
      BitmapToSVG;
};
// The component services' part (components/component_services.h).
const TIELayerServices& IELayerServices();
