#pragma once
// TIECustomMView: the thumbnail view, a scrolling grid of the images of a multi-bitmap. This
// header holds its published members; the work lives in the other mview_*.cpp files, and the
// state is kept in parts with headers of their own: the layout (mview_layout.h), the selection
// model (mview_selection.h), the look of the cells (mview_look.h), the caption editor
// (mview_caption_editor.h), the background loader (mview_loader.h) and the disk cache
// (mview_disk_cache.h). Members that need what this system lacks (portable devices) raise
// EIENotAvailable naming what is missing.
//
// Geometry is integer pixels; ThumbSizeInfo, CalcGridWidth and the layout pass are the only
// places that compute it, everything else reads their results.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/mview_buttons.h"
#include "browser/mview_fill_types.h"
#include "browser/mview_layout.h"
#include "browser/mview_look.h"
#include "browser/mview_notify_types.h"
#include "browser/mview_paint_types.h"
#include "browser/mview_rows.h"
#include "browser/mview_select_types.h"
#include "browser/mview_selection.h"
#include "browser/mview_types.h"
#include "components/io_types.h"
#include "components/proc_types.h"
#include "core/defs.h"
#include "core/progress.h"
#include "io/multi_bitmap.h"
#include "io/multi_params.h"
#include "platform/gui/control_host.h"
#include "platform/gui/graphics.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/sysutils.h"
#include "platform/rtl/types.h"
#include "processing/transition_params.h"
#include "view/ie_view.h"
#include "view/view_gestures.h"

// The view's parts and the components it uses are declared here and defined where they are used
// (browser/mview_*.h, the components): a unit that includes this header only for the view's
// members does not read theirs.
class TIEBaseBitmap;
class TIEBitmap;
class TIECachedIconList;
class TIEInPlaceLineEditor;
class TIELocaleSortKeys;
class TIEMDiskCache;
struct TIEMCaptionEditor;
class TIEMLoader;
class TIETransitionEffects;
class TIEVirtualImageList;
class TIEVSoftShadow;
class TIOParams;
class TStream;
class TTimer;
class TVevozAdIO;
class TVevozAdMIO;
class TVevozAdProc;
class TVevozAdView;
struct TIEMDiskCacheName;
struct TIEMLoadSettings;
struct TIEMStoreShape;

class TIECustomMView : public TIEView, public TIETouchInputTarget, public TIEAttachedMView {
public:
  TIECustomMView();
  ~TIECustomMView() override;

  // ---- The images ----
  TIECustomMultiBitmap* IEMBitmap() const { return fIEMBitmap; }
  int32_t ImageCount() const;
  // Images that pass the filter after the last layout pass (ImageCount when nothing filters).
  int32_t FilteredCount() const;
  int32_t UnfilteredCount() const { return FilteredCount(); }
  int32_t SelectedImage() const { return fSel.SelectedImage; }

  // ---- Per-image information (neutral values outside the list, setters ignore it) ----
  int32_t GetImageWidth(int32_t idx) const;
  int32_t GetImageHeight(int32_t idx) const;
  int32_t GetImageOriginalWidth(int32_t idx) const;
  int32_t GetImageOriginalHeight(int32_t idx) const;
  void SetImageOriginalWidth(int32_t idx, int32_t Value);
  void SetImageOriginalHeight(int32_t idx, int32_t Value);
  // The file's dates and size are looked up on the first read of a date that is still 0.
  TDateTime GetImageCreateDate(int32_t idx);
  TDateTime GetImageEditDate(int32_t idx);
  void SetImageCreateDate(int32_t idx, TDateTime Value);
  void SetImageEditDate(int32_t idx, TDateTime Value);
  // -1 outside the list or after a failed look-up; 0 until a date look-up or a fill sets it.
  int64_t GetImageFileSize(int32_t idx) const;
  void SetImageFileSize(int32_t idx, int64_t Value);
  std::string GetImageFileType(int32_t idx) const;
  TIEFolderImageType GetImageType(int32_t idx) const;
  int32_t GetImageBitCount(int32_t idx) const;
  int32_t GetImageX(int32_t idx) const;
  int32_t GetImageY(int32_t idx) const;
  int32_t GetImageRow(int32_t idx) const;
  int32_t GetImageCol(int32_t idx) const;
  bool GetImageFiltered(int32_t idx) const;
  std::string GetImageFileName(int32_t idx) const;
  // ResolveLinks follows a shortcut file to its target (IEResolveShellLink); other names are their
  // own target.
  std::string GetImageFileNameEx(int32_t idx, bool ResolveLinks) const;
  void SetImageFileName(int32_t idx, const std::string& Value);
  std::string GetImageTopText(int32_t idx) const;
  std::string GetImageBottomText(int32_t idx) const;
  std::string GetImageInfoText(int32_t idx) const;
  // A new non-empty text switches its band on; then the view updates.
  void SetImageTopText(int32_t idx, const std::string& Value);
  void SetImageBottomText(int32_t idx, const std::string& Value);
  void SetImageInfoText(int32_t idx, const std::string& Value);
  int32_t GetImageTag(int32_t idx) const;
  void SetImageTag(int32_t idx, int32_t Value);
  void* GetImageUserPointer(int32_t idx) const;
  void SetImageUserPointer(int32_t idx, void* Value);
  TColor GetImageBackground(int32_t idx) const;
  void SetImageBackground(int32_t idx, TColor Value);
  double GetImageDelayTime(int32_t idx) const;
  void SetImageDelayTime(int32_t idx, double Value);
  int32_t GetImageID(int32_t idx) const;
  // Unless the name is a device path, the name is cleared and the image is obtained by its ID.
  void SetImageID(int32_t idx, int32_t Value);

  // ---- Filter ----
  const std::string& Filter() const { return fFilter; }
  void SetFilter(const std::string& Value);
  TIEVevozAdMViewSortBy FilterField() const { return fFilterField; }
  void SetFilterField(TIEVevozAdMViewSortBy Value);
  // True when image idx (named FileName) is to be hidden by Filter.
  bool FilterRejects(const std::string& FileName, int32_t idx);

  // ---- Geometry properties ----
  TIEStoreType StoreType() const { return fStoreType; }
  void SetStoreType(TIEStoreType Value);
  bool EnableImageCaching() const { return fEnableImageCaching; }
  int32_t ThumbWidth() const { return fLay.ThumbWidth; }
  int32_t ThumbHeight() const { return fLay.ThumbHeight; }
  void SetThumbWidth(int32_t Value);
  void SetThumbHeight(int32_t Value);
  // SetImageSize: the size is meant for the image area inside the cell.
  void SetThumbnailSize(int32_t Width, int32_t Height, bool SetImageSize);
  double Zoom() const { return fLay.Zoom; }
  // 0 changes nothing; a negative value is a thumbnail height in pixels.
  void SetZoom(double Value);
  // The largest zoom at which a thumbnail cell still fits the client area (the wheel and the
  // zoom gesture go no further).
  double MaxViewZoom();
  // The smallest zoom at which a thumbnail still shows as a picture: its larger side at least
  // MinThumbPixels (the wheel and the zoom gesture go no further down).
  static constexpr int32_t MinThumbPixels = 24;
  double MinViewZoom();
  int32_t HorizBorder() const { return fLay.HorzBorder; }
  int32_t VertBorder() const { return fLay.VertBorder; }
  void SetHorizBorder(int32_t Value);
  void SetVertBorder(int32_t Value);
  int32_t UpperGap() const { return fLay.UpperGap; }
  int32_t BottomGap() const { return fLay.BottomGap; }
  int32_t LeftGap() const { return fLay.LeftGap; }
  int32_t RightGap() const { return fLay.RightGap; }
  int32_t SideGap() const { return (fLay.LeftGap + fLay.RightGap) / 2; }
  // A negative gap stands for another one (ResolveGap).
  void SetUpperGap(int32_t Value);
  void SetBottomGap(int32_t Value);
  void SetLeftGap(int32_t Value);
  void SetRightGap(int32_t Value);
  void SetSideGap(int32_t Value);
  int32_t TextMargin() const { return fLay.TextMargin; }
  // Never below 0.
  void SetTextMargin(int32_t Value);
  int32_t TextBlockWidth() const { return fLay.TextBlockWidth; }
  void SetTextBlockWidth(int32_t Value);
  // -1 as many columns as fit, 0 one row, n exactly n.
  int32_t GridWidth() const { return fLay.GridWidth; }
  void SetGridWidth(int32_t Value);
  int32_t CurrentGridWidth() const { return fLay.CurrentGridWidth; }
  TIEMDisplayMode DisplayMode() const { return fLay.DisplayMode; }
  void SetDisplayMode(TIEMDisplayMode Value);
  TIEMStyle Style() const { return fStyle; }
  TIEMThumbnailOptionsEx ThumbnailOptionsEx() const { return fThumbnailOptionsEx; }
  void SetThumbnailOptionsEx(TIEMThumbnailOptionsEx Value);
  TIEBiDiMode BiDiMode() const { return fBiDiMode; }
  void SetBiDiMode(TIEBiDiMode Value);
  // The columns run from the right (BiDiMode bdRightToLeft): the grid, its hit tests and the
  // left and right keys are mirrored; one image at a time (mdSingle) is never mirrored.
  bool IsRightToLeftLayout() const { return fBiDiMode == bdRightToLeft && fLay.DisplayMode == mdGrid; }
  bool ShowText() const { return fShowText; }
  void SetShowText(bool Value);
  TIEVSoftShadow* SoftShadow() const { return fSoftShadow.get(); }
  void SetBackground(TColor Value) override;

  // ---- Layout ----
  TPoint ThumbSizeInfo(TIEThumbSizeType Data, bool CheckSoftShadow = false);
  int32_t CalcGridWidth();
  int32_t MaximumViewX() const;
  int32_t MaximumViewY() const;
  int32_t ViewX() const { return fLay.ViewX; }
  int32_t ViewY() const { return fLay.ViewY; }
  void SetViewX(int32_t Value);
  void SetViewY(int32_t Value);
  void SetViewXY(int32_t X, int32_t Y);
  // "Index out of bounds (idx)" when idx is not an image.
  bool IsVisibleInRect(int32_t idx, const TRect& R);
  bool IsVisible(int32_t idx);
  // 0 hidden, 1 partly, 2 entirely shown; 0 for a filtered image or an index outside the list.
  int32_t GetImageVisibility(int32_t idx);
  void CenterSelected();
  // The image shown by playback; CenterFrame centres it when it is an image.
  int32_t VisibleFrame() const { return fFrame; }
  void CenterFrame();
  // The layout pass and the scroll bars; the paint follows on the next window paint.
  void Update() override { UpdateEx(true, false); }
  void UpdateEx(bool UpdateCache, bool RepositionSelection);
  // Scroll bar commands; true when the origin moved.
  bool DoVScroll(TIEScrollCommand Command, int32_t Pos);
  bool DoHScroll(TIEScrollCommand Command, int32_t Pos);

  // ---- Locks ----
  void LockPaint() override { ++fLockPaint; }
  // One lock less (never below 0); the last one updates the view as the last UnlockUpdateEx does.
  // NPUnlockPaint only counts down. Both answer the locks left.
  int32_t UnlockPaint() override;
  int32_t NPUnlockPaint() override;
  int32_t LockPaintCount() const { return fLockPaint; }
  void LockUpdate() { ++fLockUpdate; }
  // One lock less (never below 0); the last one updates the view, dropping the display
  // thumbnails and, with SelectedImageAlwaysVisible, scrolling the selected entry into view.
  // Answers the locks left. UnlockUpdate is the same, with the pending work a derived view adds
  // (UnlockUpdateEx is the plain unlock alone).
  int32_t UnlockUpdateEx();
  virtual int32_t UnlockUpdate();
  int32_t LockUpdateCount() const { return fLockUpdate; }

  // ---- Texts ----
  TIEVevozAdMViewDefaultText DefaultTopText() const { return fDefaultTopText; }
  TIEVevozAdMViewDefaultText DefaultInfoText() const { return fDefaultInfoText; }
  TIEVevozAdMViewDefaultText DefaultBottomText() const { return fDefaultBottomText; }
  void SetDefaultTopText(TIEVevozAdMViewDefaultText Value);
  void SetDefaultInfoText(TIEVevozAdMViewDefaultText Value);
  void SetDefaultBottomText(TIEVevozAdMViewDefaultText Value);
  // "Unexpected Error (#11001)" for a value that is no position.
  TIEVevozAdMViewDefaultText GetDefaultText(TIEMTextPos Position) const;
  TFont* TopTextFont() const { return fTopTextFont.get(); }
  TFont* InfoTextFont() const { return fInfoTextFont.get(); }
  TFont* BottomTextFont() const { return fBottomTextFont.get(); }
  // Copy the given font into the band's font (nullptr does nothing).
  void SetTopTextFont(const TFont* Value) { fTopTextFont->Assign(Value); }
  void SetInfoTextFont(const TFont* Value) { fInfoTextFont->Assign(Value); }
  void SetBottomTextFont(const TFont* Value) { fBottomTextFont->Assign(Value); }
  // The same three fonts under the names of the default texts they draw.
  TFont* DefaultTopTextFont() const { return TopTextFont(); }
  TFont* DefaultInfoTextFont() const { return InfoTextFont(); }
  TFont* DefaultBottomTextFont() const { return BottomTextFont(); }
  void SetDefaultTopTextFont(const TFont* Value) { SetTopTextFont(Value); }
  void SetDefaultInfoTextFont(const TFont* Value) { SetInfoTextFont(Value); }
  void SetDefaultBottomTextFont(const TFont* Value) { SetBottomTextFont(Value); }
  bool ParentFont() const { return fParentFont; }
  void SetParentFont(bool Value) { fParentFont = Value; }
  // The parent's font changed: while ParentFont is on, the three bands take Font (nullptr: the
  // desktop's icon font) and ParentFont stays on.
  void ParentFontChanged(const TFont* Font);
  // Band heights as the layout uses them (0 for a band that is off).
  int32_t TopTextHeight() { return BandHeight(fTopTextHeight, fTopTextFont.get()); }
  int32_t InfoTextHeight() { return BandHeight(fInfoTextHeight, fInfoTextFont.get()); }
  int32_t BottomTextHeight() { return BandHeight(fBottomTextHeight, fBottomTextFont.get()); }

  std::string ImageGetDisplayText(int32_t Index, TIEVevozAdMViewDefaultText Field);
  // s with a macro or "$IEM_IMAGEDICT$key" expanded; any other text unchanged.
  std::string ImageGetDisplayText(int32_t Index, const std::string& s);
  std::string ImageGetDisplayText(int32_t Index, TIEVevozAdMViewSortBy Field);
  virtual std::string IE_GetDisplayText(int32_t Idx, TIEMTextPos Position, bool CallOnGetText, bool FieldRenaming);
  // Only for a position whose default kind is iedtCustom.
  virtual bool IE_SetDisplayText(int32_t Idx, TIEMTextPos Position, const std::string& NewText);
  virtual void DoGetText(int32_t Index, std::string& Text, TIEMTextPos Position);

  // ---- Names and hints ----
  std::string GetPathDisplayName(const std::string& Path, bool AsFolder) const;
  static std::string DefaultTextToMacro(TIEVevozAdMViewDefaultText Kind);
  static TIEVevozAdMViewDefaultText MacroToDefaultText(const std::string& s);
  virtual void GetImageHintText(int32_t Index, std::string& Hint);

  // ---- Presets of the folder view and the layer list ----
  void SetFolderViewDefaults();
  void SetLayerViewDefaults();

  // ---- Events ----
  TIEMViewChangeEvent OnViewChange;
  TIEMAfterEvent OnAfterEvent;
  TIEMFilterEvent OnFilter;
  TIEMGetTextEvent OnGetText;

  // ---- Painting and caches (browser/mview_paint.cpp, browser/mview_cache.cpp) ----
  // The thumbnails drawn last; Paint shows it on the control's surface. A paint after a vertical
  // scroll reuses what it holds: draw on a copy of it.
  TBitmap* BackBuffer() { return &fBackBuffer; }
  // Every repaint request is counted, so that a scrolled paint knows the cells it keeps are
  // still the ones to show.
  void Invalidate() {
    ++fPaintChanges;
    fDirtyAll = true;
    TIEView::Invalidate();
  }
  void InvalidateRect(const TRect& R);
  void PaintTo(TBitmap* DestBitmap);
  // Fills DestBitmap (24 bits, the client's size) with the background and every visible cell
  // that meets PaintRect.
  void PaintToEx(TBitmap* DestBitmap, const TRect& PaintRect);
  void DrawThumbnailCell(TBitmap* Dest, TIEImageInfo* info, int32_t idx, bool Selected);
  // A copy of src, the picture of image idx, with the annotations of its parameters drawn onto
  // it; null when AnnotationsVisible is off, the view keeps reduced thumbnails or there are none.
  std::unique_ptr<TIEBitmap> AnnotatedCopy(int32_t idx, TIEBitmap* src);
  // The display bitmap of image idx fitted into MaxW x MaxH; null when it holds no picture.
  std::unique_ptr<TIEBitmap> CreateThumbnailBitmap(int32_t idx, TIEImageInfo* info, int32_t& OutW, int32_t& OutH,
                                                   int32_t MaxW, int32_t MaxH);
  // Calls Use with the picture display bitmaps of idx are made from (after OnImageOut), for
  // the time of the call; false, Use not called, when it holds none.
  bool UseDisplaySource(int32_t idx, TIEImageInfo* info, const std::function<void(TIEBitmap*)>& Use);
  // The display bitmap of the source picture of info fitted into MaxW x MaxH.
  std::unique_ptr<TIEBitmap> MakeDisplayBitmap(TIEBitmap* src, TIEImageInfo* info, int32_t& OutW, int32_t& OutH,
                                               int32_t MaxW, int32_t MaxH);
  // True when the display bitmap would be src as it is (no resample, rounding or shadow).
  bool ShownAsHeld(TIEImageInfo* info, TIEBitmap* src, int32_t MaxW, int32_t MaxH);
  void Paint() override;
  // The back buffer is copied over the surface, which takes its size and format then.
  bool SizesItsSurface() const override { return true; }
  // Before a paint that makes its back buffer: the visible cells' pictures are asked for first.
  void RequestCellsFirst();
  // Invalidates the cell of idx, grown by the selection border.
  void InvalidateImage(int32_t idx);
  // Drops the display bitmap of idx and repaints it.
  void UpdateImage(int32_t idx);
  void ClearImageCache(int32_t idx);
  // Every entry's display bitmap, and the icons of the icon cache, are made anew when next shown.
  void ClearThumbnailCaches();
  // The display bitmaps ("ICACHE"); images refer to their entries through cacheImage.
  TIEVirtualImageList* CacheList();
  int32_t ImageCacheSize() const;
  // Also the least capacity of the display-bitmap cache.
  void SetImageCacheSize(int32_t Value);
  int32_t LookAhead() const { return fLookAhead; }
  void SetLookAhead(int32_t Value) { fLookAhead = Value; }
  // Thumbnails kept on each side of the visible range; -1 keeps all.
  int32_t MaintainInvisibleImages() const { return fMaintainInvisibleImages; }
  void SetMaintainInvisibleImages(int32_t Value) { fMaintainInvisibleImages = Value; }
  int32_t ThreadPoolSize() const;
  // Most loads at once in the background; 0 loads in the paint.
  void SetThreadPoolSize(int32_t Value);
  // True when the last paint found every drawn thumbnail ready.
  bool AllDisplayed() const { return fAllDisplayed; }
  // True when the thumbnail of idx can be made again from its source.
  bool CanReloadImage(int32_t idx);
  // Drops a thumbnail that can be made again (and its display bitmap) so that it is loaded anew.
  void ReloadImage(int32_t idx);
  // Off: the fast-thumbnail store becomes the thumbnail store and the display bitmaps go.
  void SetEnableImageCaching(bool Value);
  void PrepareSpaceFor(int32_t Width, int32_t Height, int32_t Bitcount, int32_t ImageCount);
  // True when idx was requested ahead of the visible range by the last paint.
  bool IsLookAheadRequest(int32_t idx) const;
  // Fired during a paint of two images or more: the percentage done and the image reached.
  std::function<void(TObject* Sender, int32_t per, int32_t idx)> OnDrawProgress;
  TColor ThumbnailsBackground() const { return fLook.ThumbnailsBackground; }
  void SetThumbnailsBackground(TColor Value) { fLook.ThumbnailsBackground = Value; Invalidate(); }
  TColor ThumbnailsBackgroundSelected() const { return fLook.ThumbnailsBackgroundSelected; }
  void SetThumbnailsBackgroundSelected(TColor Value) { fLook.ThumbnailsBackgroundSelected = Value; Invalidate(); }
  TColor ThumbnailsBackgroundHover() const { return fLook.ThumbnailsBackgroundHover; }
  void SetThumbnailsBackgroundHover(TColor Value) { fLook.ThumbnailsBackgroundHover = Value; }
  TIEBackgroundStyle ThumbnailsBackgroundStyle() const { return fLook.ThumbnailsBackgroundStyle; }
  void SetThumbnailsBackgroundStyle(TIEBackgroundStyle Value) { SetAndUpdate(fLook.ThumbnailsBackgroundStyle, Value); }
  bool FillThumbnail() const { return fLook.FillThumbnail; }
  void SetFillThumbnail(bool Value) { SetAndUpdate(fLook.FillThumbnail, Value); }
  int32_t ThumbnailsBorderWidth() const { return fLook.ThumbnailsBorderWidth; }
  void SetThumbnailsBorderWidth(int32_t Value) { SetAndUpdate(fLook.ThumbnailsBorderWidth, Value, true); }
  TColor ThumbnailsBorderColor() const { return fLook.ThumbnailsBorderColor; }
  void SetThumbnailsBorderColor(TColor Value) { SetAndRepaint(fLook.ThumbnailsBorderColor, Value); }
  bool ThumbnailsBorderCurved() const { return fLook.ThumbnailsBorderCurved; }
  void SetThumbnailsBorderCurved(bool Value) { fLook.ThumbnailsBorderCurved = Value; Invalidate(); }
  // -1 or less: a selected cell's border is ThumbnailsBorderWidth wide.
  int32_t SelectionWidth() const { return fLook.SelectionWidth; }
  void SetSelectionWidth(int32_t Value) { fLook.SelectionWidth = Value; Invalidate(); }
  TColor SelectionColor() const { return fLook.SelectionColor; }
  void SetSelectionColor(TColor Value) { fLook.SelectionColor = Value; Invalidate(); }
  bool VisibleSelection() const { return fLook.VisibleSelection; }
  void SetVisibleSelection(bool Value) { fLook.VisibleSelection = Value; Invalidate(); }
  TResampleFilter ThumbnailDisplayFilter() const { return fLook.ThumbnailDisplayFilter; }
  void SetThumbnailDisplayFilter(TResampleFilter Value);
  // Percent of an image that may be cut off to fill the picture area.
  int32_t ThumbnailClipping() const { return fLook.ThumbnailClipping; }
  void SetThumbnailClipping(int32_t Value);
  // Corner rounding of display bitmaps: the radius is the smaller side of the picture area
  // divided by this (0: square corners).
  int32_t ThumbsRounded() const { return fLook.ThumbsRounded; }
  void SetThumbsRounded(int32_t Value);
  TIEVevozAdMViewIconSize IconSize() const { return fLook.IconSize; }
  void SetIconSize(TIEVevozAdMViewIconSize Value);
  bool EnableAlphaChannel() const { return fLook.EnableAlphaChannel; }
  void SetEnableAlphaChannel(bool Value) { SetAndUpdate(fLook.EnableAlphaChannel, Value); }
  // Draws each image's annotations (those its parameters carry) into its thumbnail, unless the
  // view keeps reduced thumbnails (StoreType ietThumb), whose pixels the annotations do not fit.
  bool AnnotationsVisible() const { return fLook.AnnotationsVisible; }
  void SetAnnotationsVisible(bool Value) { SetAndUpdate(fLook.AnnotationsVisible, Value); }
  // Fired with a new display bitmap before it is fitted (it may change its size).
  std::function<void(TObject* Sender, int32_t idx, TIEBitmap* OutBitmap)> OnImageOut;
  // Draws what an entry whose picture cannot be loaded shows, into OutBitmap (allocated at the
  // image area's size, 24 bits); setting Handled keeps it (the entry's SourceType becomes
  // iestCustomImage) instead of the icon. Not fired for folders nor with ietxOnlyShowIcons.
  std::function<void(TObject* Sender, TIEBitmap* OutBitmap, int32_t idx, bool& Handled)> OnWrongImage;
  // The progress of a load on the calling thread (ObtainImageNow); while it is set OnFinishWork
  // also hears the end of each such load.
  TIEProgressEvent OnIOProgress;
  std::function<void(TObject* Sender, int32_t Idx, bool IsSelected, bool IsHover, TColor& BackgroundColor,
                     TIEBackgroundStyle& BackgroundStyle, TColor& BorderColor, int32_t& BorderWidth)>
      OnGetColors;
  std::function<void(TObject* Sender)> OnAllDisplayed;
  // Texts of a cell: the text drawn (or, measuring, only placed) at Position of the cell being
  // painted; the result is the right edge of the text relative to the cell (0 for no text).
  int32_t DrawCellText(std::string Text, TFont* Font, TIEMTextPos Position, bool MeasureOnly);
  // Where the last cell painted put its texts, relative to the cell (empty when not drawn).
  TRect TopTextRect() const { return fTopTextRect; }
  TRect InfoTextRect() const { return fInfoTextRect; }
  TRect BottomTextRect() const { return fBottomTextRect; }
  TBrushStyle TextBackgroundStyle() const { return fLook.TextBackgroundStyle; }
  void SetTextBackgroundStyle(TBrushStyle Value) { fLook.TextBackgroundStyle = Value; Invalidate(); }
  TColor TextBackgroundColor() const { return fLook.TextBackgroundColor; }
  void SetTextBackgroundColor(TColor Value) { fLook.TextBackgroundColor = Value; Invalidate(); }
  TIEMTruncSide TextTruncSide() const { return fLook.TextTruncSide; }
  void SetTextTruncSide(TIEMTruncSide Value) { fLook.TextTruncSide = Value; Invalidate(); }
  TColor SelectedFontColor() const { return fLook.SelectedFontColor; }
  void SetSelectedFontColor(TColor Value) { SetAndRepaint(fLook.SelectedFontColor, Value); }
  // A one-pixel line around the picture itself (not around icons).
  bool ThumbnailsInternalBorder() const { return fLook.ThumbnailsInternalBorder; }
  void SetThumbnailsInternalBorder(bool Value) { SetAndUpdate(fLook.ThumbnailsInternalBorder, Value, true); }
  TColor ThumbnailsInternalBorderColor() const { return fLook.ThumbnailsInternalBorderColor; }
  void SetThumbnailsInternalBorderColor(TColor Value) { SetAndRepaint(fLook.ThumbnailsInternalBorderColor, Value); }
  bool HideSelectionOnDefocus() const { return fLook.HideSelectionOnDefocus; }
  void SetHideSelectionOnDefocus(bool Value) { fLook.HideSelectionOnDefocus = Value; Invalidate(); }
  // The image under the mouse (-1: none); its cell takes ThumbnailsBackgroundHover.
  int32_t HoverIndex() const { return fHoverLastIdx; }
  void SetHoverIndex(int32_t Value) { fHoverLastIdx = Value; }
  std::function<void(TObject* Sender, int32_t Index, TIEMTextPos Position, std::string& Text, TFont* Font,
                     TBrushStyle& BackgroundStyle, TColor& BackgroundColor, TIEMTruncSide& TruncSide)>
      OnGetTextEx;
  // Fired after a cell is drawn: its top-left corner, and the picture's rectangle (empty: none).
  std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas)> OnImageDraw;
  std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, const TRect& ImageRect,
                     TCanvas* Canvas)>
      OnImageDraw2;
  std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TCanvas* Canvas)> OnBeforeImageDraw;
  // Receives the thumbnail's rectangle within the cell, (0, 0, cell width, cell height), and may
  // move or resize it; the cell border is then left to the handler.
  std::function<void(TObject* Sender, int32_t idx, int32_t Left, int32_t Top, TBitmap* Dest, TRect& ThumbRect)>
      OnBeforeImageDrawEx;
  // Frame pictures: with both set, each cell is drawn inside its frame, in ThumbnailFrameRect (frame
  // pixels). Setting copies the bitmap (nullptr removes it).
  TIEBitmap* ThumbnailFrame() const { return fThumbnailFrame.get(); }
  void SetThumbnailFrame(TIEBitmap* Value) { SetFrame(fThumbnailFrame, Value); }
  TIEBitmap* ThumbnailFrameSelected() const { return fThumbnailFrameSelected.get(); }
  void SetThumbnailFrameSelected(TIEBitmap* Value) { SetFrame(fThumbnailFrameSelected, Value); }
  TRect ThumbnailFrameRect() const { return fThumbnailFrameRect; }
  void SetThumbnailFrameRect(const TRect& Value) { fThumbnailFrameRect = Value; Invalidate(); }
  // ---- Notifications, button look, gestures (browser/mview_notify.cpp) ----
  // Fired only for selections the user makes.
  virtual void DoImageSelect(int32_t idx);
  virtual void DoImageDeselect(int32_t idx);
  TIEMViewImageNotifyEvent OnImageSelect;
  TIEMViewImageNotifyEvent OnImageDeselect;
  // The look of the per-thumbnail buttons; a change repaints.
  TIEMButtonParams* ButtonParams();
  // Pan and zoom by touch, both off; zoom snaps to 100% within 5.
  TIEViewerGestures* Gestures();

protected:
  struct TCellColors {
    TColor Background, Border;
    TIEBackgroundStyle Style;
    int32_t BorderWidth;
  };
  TCellColors CellColors(TIEImageInfo* info, int32_t idx, bool Selected);
  // How a display bitmap is made from a picture: fitted to OutW x OutH, then cut or padded to
  // vw x vh, doubled (icons) or given a shadow margin d.
  struct TDisplayFit {
    int32_t OutW = 0, OutH = 0, vw = 0, vh = 0, d = 0;
    TResampleFilter Filter = rfNone;
    bool Twice = false;
  };
  TDisplayFit FitDisplayBitmap(TIEImageInfo* info, int32_t sw, int32_t sh, int32_t MaxW, int32_t MaxH);
  void DrawCellBorder(TBitmap* Dest, const TCellColors& c, int32_t x, int32_t y, int32_t w, int32_t h);
  // Hole (may be null): pixels the picture drawn next covers whole, which need no fill.
  void FillCell(TBitmap* Dest, const TCellColors& c, int32_t x, int32_t y, int32_t w, int32_t h,
                const TRect* Hole = nullptr);
  // The cell's fill waits for its picture: a picture copied by rows leaves a hole in it.
  struct TPendingFill {
    bool Pending = false;
    TCellColors Colors{};
    int32_t X = 0, Y = 0, W = 0, H = 0;
  } fPendingFill;
  void FlushCellFill(TBitmap* Dest, const TRect* Hole);
  // Draws bmp 1:1 centred in the picture area; returns its top-left corner.
  TPoint DrawCentred(TBitmap* Dest, TIEBitmap* bmp, int32_t x, int32_t y, int32_t iw, int32_t ih, bool Alpha);
  // False when it removed a corrupt entry (the layout changed). Previous becomes False when a
  // thumbnail had to be loaded, so that the all-displayed event follows.
  bool PaintPass(TBitmap* Dest, const TRect& PaintRect, int32_t& First, int32_t& Last, bool& Previous);
  void DiscardInvisible(int32_t First, int32_t Last);
  void CollectLookAhead(int32_t Last);
  void PaintBackground(TBitmap* Dest, const TRect& PaintRect);
  // One entry of the pass; false as PaintPass.
  bool PaintEntry(TBitmap* Dest, const TRect& PaintRect, int32_t idx, int32_t& First, int32_t& Last, bool& Previous);
  // Entries [Lo, Hi) hold every entry that can meet the control, when the last layout made a
  // plain grid; false otherwise (the pass then visits every entry).
  bool VisibleGridRange(int32_t& Lo, int32_t& Hi);
  // The rows of Dest that cell drawing may touch (fRowClip).
  TIEMRows BackRows(TBitmap* Dest) const { return IEMRowsOf(Dest, fRowClip); }
  // True when row routines draw on Dest what its canvas draws: the canvas is clipped as the rows
  // are (to nothing but its device, or to the band a scroll repaints).
  bool RowsAsCanvas(TBitmap* Dest) const { return IEMCanvasClippedTo(Dest->Canvas(), fRowClip); }
  // Draws the canvas's RoundRect(X, Y, X + W, Y + H, 4, 4) (PenWidth 0: filled, no pen) in
  // Colour by rows when they give the canvas's pixels; false when the canvas must draw it.
  bool RoundRectByRows(TBitmap* Dest, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t PenWidth, TColor Colour,
                       const TRect* Hole = nullptr);
  // Rounded cell shapes met so far, by size and pen.
  struct TCellShape {
    int32_t W, H, PenWidth;
    TIEMShape Shape;
  };
  std::vector<TCellShape> fCellShapes;
  // What DiscardInvisible did last: the window it kept and where its sweep over the rest goes
  // on. Full: a layout ran since, every entry is looked at.
  struct TDiscardState {
    bool Full = true;
    int64_t Lo = 0, Hi = -1;
    int32_t Next = 0;
  } fDiscard;
  // ---- Reusing the back buffer on a vertical scroll (browser/mview_paint_scroll.cpp) ----
  // What the back buffer showed after the last paint, and the state it was painted in.
  struct TShownFrame {
    // The back buffer holds this frame whole (cells still loading drawn as such).
    bool Valid = false;
    const TBitmap* Dest = nullptr;
    int32_t Width = 0, Height = 0, ViewX = 0, ViewY = 0, Count = 0, Selected = -1, Hover = -1;
    int64_t MultiCount = 0, MultiSum = 0;
    uint64_t Changes = 0;
    TColor Background = clNone, HoverColour = clNone;
    bool Focused = false;
    bool SameButOrigin(const TShownFrame& o) const;
  } fShown;
  TShownFrame ShownFrameNow(TBitmap* Dest) const;
  // True when every part of every cell is drawn by the row routines (so a band can be drawn
  // clipped) and the background does not move with the cells.
  bool CellsDrawnByRows();
  // Shifts the back buffer by the scroll since the last paint and paints only the bands that
  // changed and the rectangles invalidated since (fDirtyTaken); false when the frame must be
  // painted whole.
  bool PaintShifted(TBitmap* Dest, const TRect& PaintRect, const TShownFrame& Now, int32_t& First, int32_t& Last,
                    bool& Previous);
  // What a whole pass does for the entries [Lo, Hi) but drawing: the requests of the visible cells
  // without a picture in the pass's order, First, Last and fAllDisplayed (a cell whose details a
  // request looked up goes into fDirtyTaken). False when one must be loaded on this thread (the
  // frame is then painted whole).
  bool RequestVisible(int32_t Lo, int32_t Hi, int32_t& First, int32_t& Last, bool& Previous);
  // Paints the band (client rows) and every cell that reaches into it, cut to it.
  bool PaintBand(TBitmap* Dest, const TRect& Band, int32_t Grow, int32_t& First, int32_t& Last, bool& Previous);
  // The rectangle cell drawing is cut to: everything but while a band is painted.
  TRect fRowClip = kNoRowClip;
  static constexpr TRect kNoRowClip{-(1 << 29), -(1 << 29), 1 << 29, 1 << 29};
  // Requests to repaint (Invalidate, InvalidateRect, UpdateEx) counted: a paint after another
  // request than a scroll paints whole.
  uint64_t fPaintChanges = 0;
  // The rectangles invalidated since the last paint, in content coordinates (the origin may move
  // before the paint), and whether anything else was (then the paint is whole). The paint takes
  // them into fDirtyTaken; both keep their storage.
  std::vector<TRect> fDirtyRects, fDirtyTaken;
  bool fDirtyAll = true;
  // The visible cells' requests were made for this paint: the bands' cells do not ask again.
  bool fRequestsMade = false;
  // What the paints since the surface was last given the back buffer changed in it: all of it,
  // or the rectangles (client coordinates) in fBackChanged.
  bool fBackChangedAll = true;
  std::vector<TRect> fBackChanged;
  // The surface shows the back buffer and nothing else: a paint copies to it only what changed.
  // Whatever draws on the surface besides clears it.
  bool fSurfaceIsBackBuffer = false;
  // Copies the back buffer, or what the paint changed in it, to the surface.
  void PresentBackBuffer();
  // A picture larger than its area was drawn (it may reach outside its cell).
  bool fPictureOverflow = false;
  void MouseLeave() override;
  std::vector<int32_t> fLookAheadList;
  // The position the next request of a paint asks for (the order the cells are painted in).
  int32_t fPaintOrder = 0;
  void SetFrame(std::unique_ptr<TIEBitmap>& Field, TIEBitmap* Value);
  // Draws the frame of a cell and narrows (x, y, cw, ch) to the part that holds the thumbnail.
  void DrawCellFrame(TBitmap* Dest, bool Selected, int32_t& x, int32_t& y, int32_t& cw, int32_t& ch, int32_t tb);
  std::unique_ptr<TIEBitmap> fThumbnailFrame, fThumbnailFrameSelected;
  TRect fThumbnailFrameRect{};
  std::unique_ptr<TIEMButtonParams> fButtonParams;
  std::unique_ptr<TIEViewerGestures> fGestures;
  std::string CacheIdentifier(int32_t idx, TIEImageInfo* info) const;
  TBitmap fBackBuffer;
  std::unique_ptr<TIEVirtualImageList> fCacheList;
  int32_t fMaintainInvisibleImages = 15;
  bool fAllDisplayed = false;
  // How the cells are drawn (browser/mview_look.h).
  TIEMLook fLook;
  // The cell DrawCellText places its texts in.
  struct TCellText {
    TCanvas* Canvas = nullptr;
    int32_t idx = -1, x = 0, y = 0, cw = 0, ch = 0, tb = 0, ci = 0, B = 0, R = 0;
    bool Selected = false, Drawn = false;
  } fCellText;
  // The three texts of the cell set up in fCellText; measuring gives the widest right edge.
  int32_t DrawCellTexts(const std::string& Top, const std::string& Info, const std::string& Bottom, bool MeasureOnly);
  void CellTexts(int32_t idx, std::string& Top, std::string& Info, std::string& Bottom);
  TRect fTopTextRect{}, fInfoTextRect{}, fBottomTextRect{};
  int32_t fHoverLastIdx = -1;
  // ---- End of painting and caches ----

protected:
  void MouseWheelScroll(int32_t Direction, int32_t X, int32_t Y) override;
  void Resize() override;
  // A scroll bar's message: a thumb-track position moves the view only while the bar tracks.
  void Scroll(TScrollBarKind Bar, int32_t Code, int32_t Position) override;
  virtual void DoViewChange(int32_t Change);
  virtual void DoAfterEvent(TIEAfterEvent Event);

  // Stores Value and runs the layout; with OnChangeOnly nothing happens for the stored value.
  template <typename T> void SetAndUpdate(T& Field, const T& Value, bool OnChangeOnly = false) {
    if (OnChangeOnly && Field == Value) return;
    Field = Value;
    UpdateEx(true, false);
  }
  // Stores a changed Value and repaints without laying out again.
  template <typename T> void SetAndRepaint(T& Field, const T& Value) {
    if (Field == Value) return;
    Field = Value;
    UpdateEx(false, false);
  }
  // The steps of SetViewX and SetViewY on one axis.
  void SetViewOrigin(bool Vertical, int32_t Value);
  // The steps of DoVScroll and DoHScroll on one axis.
  bool ScrollAxis(bool Vertical, TIEScrollCommand Command, int32_t Pos);
  TIEImageInfo* Info(int32_t idx) const;
  void FillFileDetails(TIEImageInfo* Info);
  double ScaleFactor() const;
  int32_t BandHeight(int32_t& Stored, TFont* Font);
  int32_t ComputeBandHeight(TFont* Font) const;
  void SetBandOn(int32_t& Stored, TFont* Font, bool On);
  // A band's font changed: the band follows it, on when its kind is set or it was already shown.
  void BandFontChanged(int32_t& Stored, TFont* Font, TIEVevozAdMViewDefaultText Kind);
  void SetDefaultText(TIEVevozAdMViewDefaultText& Field, int32_t& Height, TFont* Font,
                      TIEVevozAdMViewDefaultText Value);
  void SetImageText(int32_t idx, std::string TIEImageInfo::*Text, int32_t& Height, TFont* Font,
                    const std::string& Value);

  // Layout helpers (browser/mview_layout.cpp).
  int32_t PassingCount();
  int32_t EffectiveThumbW0();
  int32_t EffectiveThumbH0();
  int32_t ScaledW();
  int32_t ScaledH();
  int32_t ResolveGap(int32_t Value, bool Horizontal) const;
  void ImageMargins(int32_t& L, int32_t& T, int32_t& R, int32_t& B);
  int32_t TextBlockWidthEff();
  int32_t HorizontalGap();
  int32_t ShadowSize(TIESourceType Source, int32_t h) const;
  TPoint GridOffset();
  bool FilteringInForce() const;
  void LayoutPass();
  void SyncScrollBar(bool Vertical);
  void CenterImage(int32_t idx);
  void SyncScrollBars();
  bool ComparisonMatches(int32_t idx, const std::string& F);

  TIECustomMultiBitmap* fIEMBitmap = nullptr;
  std::unique_ptr<TIECustomMultiBitmap> fOwnedMBitmap;
  bool fDestroying = false;
  bool fUpdating = false;
  bool fUserAction = false;
  int32_t fLockPaint = 0, fLockUpdate = 0;
  // The layout's geometry, results and origin (browser/mview_layout.h).
  TIEMLayout fLay;
  TIEStoreType fStoreType = ietNormal;
  bool fEnableImageCaching = true;
  int32_t fTopTextHeight = 0, fInfoTextHeight = 0, fBottomTextHeight = 0;
  TIEMStyle fStyle = iemsFlat;
  bool fAutoAdjustStyle = false;
  int32_t fFrame = 0;
  int32_t fLookAhead = 0;
  TIEMMouseInteract fMouseInteract{mmiSelect};
  TIEMKeyInteract fKeyInteract{mkiMoveSelected};
  TIEMIOOptionsEx fIOOptionsEx;
  // The selection model (browser/mview_selection.h).
  TIEMSelection fSel;
  TIEMThumbnailOptionsEx fThumbnailOptionsEx{ietxShowIconForUnknownFormat, ietxShowIconWhileLoading,
                                             ietxEnableInternalIcons,      ietxStretchSmallImages,
                                             ietxAutoPadThumbnailColumns,  ietxCenterSingleFrame,
                                             ietxShowPreviewWhileDragging};
  TIEMPopupModes fPopupMenus;
  std::unique_ptr<TIEVSoftShadow> fSoftShadow;
  bool fShowText = true;
  bool fParentFont = false;
  std::unique_ptr<TFont> fTopTextFont, fInfoTextFont, fBottomTextFont;
  TIEVevozAdMViewDefaultText fDefaultTopText = iedtNone, fDefaultInfoText = iedtNone, fDefaultBottomText = iedtNone;
  std::string fFilter;
  TIEVevozAdMViewSortBy fFilterField = iesbFilenameWithoutPath;
  TIEBiDiMode fBiDiMode = bdLeftToRight;

  // ---- Selection, hit testing, mouse and keyboard: begin ----
  // (browser/mview_select.cpp, browser/mview_mouse.cpp, browser/mview_keys.cpp)
public:
  // The entry at a point; ClientCoords: (x, y) are client pixels, else view-plane pixels.
  // CheckBounds asks for a point inside the entry's cell. -1 for none.
  int32_t ImageAtPosEx(int32_t x, int32_t y, bool CheckBounds, bool ClientCoords);
  // ImageAtPosEx, then OnImageAtPos may change the answer.
  int32_t ImageAtPosWithEvent(int32_t x, int32_t y, bool CheckBounds, bool ClientCoords);
  // The (row * columns + col)-th shown entry; that position itself when fewer entries are shown.
  int32_t ImageAtGridPos(int32_t row, int32_t col);
  // Where an entry dropped at the client point (x, y) is inserted.
  int32_t InsertingPoint(int32_t x, int32_t y);
  std::function<void(TObject* Sender, int32_t& idx, int32_t x, int32_t y)> OnImageAtPos;

  // idx joins the selection (shown entries only) and becomes the selected entry.
  void SelectImage(int32_t idx);
  // -1 clears the whole selection; a selected entry leaves it.
  void Deselect(int32_t Index);
  void UnselectImage(int32_t idx) {
    if (idx >= 0) Deselect(idx);
  }
  void ToggleSelectImage(int32_t idx);
  // A batch of SelectWithoutUpdate calls that all add to the (emptied) list; the end makes the
  // last one the selected entry.
  void BeginSelectImages();
  void EndSelectImages();
  // The selected entry's file name ('' for none); a frame reference keeps "::n" unless n is 0.
  std::string SelectedFilename();
  // Selects the entry of that name, entry 0 when none has it.
  void SetSelectedFilename(const std::string& Value);
  // Dest receives the non-empty names of the selected entries; returns their count.
  int32_t SelectedFilenames(std::vector<std::string>& Dest);

  TIEMMouseInteract MouseInteract() const { return fMouseInteract; }
  virtual void SetMouseInteract(TIEMMouseInteract Value) { fMouseInteract = Value; }
  TIEMKeyInteract KeyInteract() const { return fKeyInteract; }
  virtual void SetKeyInteract(TIEMKeyInteract Value) { fKeyInteract = Value; }
  // A click selects only inside a cell.
  bool CheckThumbBoundsOnSelect() const { return fCheckThumbBoundsOnSelect; }
  void SetCheckThumbBoundsOnSelect(bool Value) { fCheckThumbBoundsOnSelect = Value; }
  // No caption editing.
  bool ReadOnly() const { return fReadOnly; }
  void SetReadOnly(bool Value) { fReadOnly = Value; }
  bool MultiSelectedImagesAutoSort() const { return fSel.AutoSort(); }
  void SetMultiSelectedImagesAutoSort(bool Value);

  // The index-th selected entry (list order, sorted unless iemoDontSortMultiSelection); -1 for none.
  int32_t GetMultiSelectedImages(int32_t index);
  void MultiSelectSortList();
  // Only with EnableMultiSelect: every shown entry; the last one becomes the selected entry.
  void SelectAll();
  // The count-th shown entry from idx in direction dir (count 0: the nearest shown entry).
  int32_t FindUnfilteredImage(int32_t idx, int32_t dir, int32_t count);
  // Moves the selection as the navigation keys do; anchor > -1 selects the range from it.
  bool SeekSelection(TIESeek pos, int32_t anchor);
  bool SelectSeek(TIESeek pos) { return SeekSelection(pos, -1); }
  // The next entry whose file name starts with C (any case); false when there is none.
  bool SelectSeek(char C);
  // True, or what OnSelectionChanging leaves in Allow (idx -99: select all).
  bool DoSelectionChanging(int32_t idx);
  std::function<void(TObject* Sender, int32_t idx, bool& Allow)> OnSelectionChanging;

  // Asked for the hint of what is under the mouse (Source, entry, button) with the hint so far.
  std::function<void(TObject* Sender, TIEHintSource Source, int32_t idx, int32_t Btn, std::string& Hint)> OnGetHint;
  // The band of a drag selection, client pixels (Right 0: none).
  TRect MouseSelectionRect() const { return fDrawMouseSelectionRect; }

protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override;
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override;
  void DblClick() override;
  void KeyDown(uint16_t& Key, TShiftState Shift) override;
  // The navigation keys (Page Up .. Down) belong to the view.
  bool WantSpecialKey(uint16_t CharCode, TShiftState Shift) override;
  void Enter() override;
  void Exit() override;
  void MessageReceived(uint32_t Msg, intptr_t WParam, intptr_t LParam) override;
  void SelectAtPos(int32_t X, int32_t Y, TShiftState Shift);
  void SelectRegion(int32_t X, int32_t Y);
  // Every listed entry is reported deselected, repainted when asked, and the list emptied.
  void ClearMultiSelection(bool Invalidate);
  // The hover state is forgotten (keyboard navigation).
  void ClearHover();
  // Scrolls the selected entry into view the way the seek pos moved it.
  void ScrollSelectedIntoView(TIESeek pos);
  // A left press on an unselected entry when right-click selection applies.
  bool RightClickSelects(TMouseButton Button, int32_t X, int32_t Y);
  // One automatic scroll step of a band dragged outside (or near) the control's edges.
  void BandAutoScroll(int32_t X, int32_t Y);
  void UpdateHover(int32_t X, int32_t Y);
  void HoverHint(int32_t X, int32_t Y);
  // The caption editor armed by a second click on the only selected entry.
  void DelayedTextEdit();
  bool fCheckThumbBoundsOnSelect = false, fReadOnly = false;
  bool fMDown = false, fDoubleClicking = false, fHSIdxSelected = false, fDrawMouseSelection = false;
  int32_t fHSX1 = 0, fHSY1 = 0, fHSVX1 = 0, fHSVY1 = 0, fHSIdx = -1, fLHSIdx = -1;
  int32_t fSelectIdxOnMouseUp = -1, fLastRegionIdx = -1;
  int32_t fLastMouseMoveX = 0, fLastMouseMoveY = 0;
  TRect fDrawMouseSelectionRect{};
  TPoint fHoverLastPos{-1, -1};
  // The time the caption editor waits after the release that armed it, and the timer that runs it.
  std::unique_ptr<TTimer> fTextEditTimer;
  // ---- Selection, hit testing, mouse and keyboard: end ----

  // ---- Check boxes and thumbnail buttons (browser/mview_checkbox.cpp): begin ----
public:
  TIEMCheckboxType Checkboxes() const { return fCheckboxes; }
  void SetCheckboxes(TIEMCheckboxType Value);
  TIEMCheckboxPos CheckboxPos() const { return fCheckboxPos; }
  void SetCheckboxPos(TIEMCheckboxPos Value);
  // False outside the list, for an unchecked entry and for an entry the filter hides.
  bool GetChecked(int32_t index);
  void SetChecked(int32_t index, bool v);
  int32_t CheckedCount();
  // Checks the shown entries; UncheckAll unchecks every entry.
  void CheckAll();
  void UncheckAll();
  // Margins at scale 1; a given picture replaces the drawn box, nullptr goes back to it.
  void SetCheckboxParams(int32_t iHorzMargin, int32_t iVertMargin, TBitmap* CustomCheckedImage,
                         TBitmap* CustomUncheckedImage);
  // The entry whose check box is under the client point, -1 for none.
  int32_t CheckboxAtPos(int32_t X, int32_t Y);
  void CheckboxClick(int32_t X, int32_t Y);
  // Draws the box of idx in the cell CellRect (view plane; ToClient: shifted to client pixels).
  void DrawCheckbox(TCanvas* Canvas, int32_t idx, bool ToClient, bool Hover, const TRect& CellRect);
  void DrawCheckboxOfImage(TCanvas* Canvas, int32_t idx, bool ToClient, bool Hover);
  // The width side texts keep free for an always shown box at the left.
  int32_t CheckboxTextIndent();
  // The box of a check box in a cell (view plane, or client pixels with ToClient).
  TRect GetCheckboxRect(const TRect& CellRect, bool ToClient);
  std::function<void(TObject* Sender, int32_t idx, bool& Checked)> OnCheckboxClick;

  // Count buttons a cell; they show only when both events are given.
  void AddThumbButtons(int32_t Count, int32_t Width, int32_t Height, TIEGetButtonEvent GetButtonEvent,
                       TIEButtonClickEvent ButtonClickEvent, TIEMCheckboxPos Position = iecpAutomatic,
                       bool AlignVert = false, int32_t HMargin = 6, int32_t VMargin = 6, int32_t Spacing = 4);
  int32_t ButtonCount() const { return fButtonCount; }
  // The strip's width; with CheckShare 0 when it is wider than its share of the cell.
  int32_t ButtonsWidth(bool CheckShare);
  void GetButtonRect(int32_t ButtonIndex, const TRect& CellRect, TRect& R, bool ToClient);
  void DrawButtons(TBitmap* Dest, int32_t idx, const TRect& CellRect);
  // The entry whose button is under the client point (ButtonIndex: which one), -1 for none.
  int32_t ButtonAtPos(int32_t X, int32_t Y, int32_t& ButtonIndex);
  void ButtonClick(int32_t X, int32_t Y);
  TIEGetButtonEvent OnGetButton;
  TIEButtonClickEvent OnButtonClick;

protected:
  TRect CalcCheckboxRect(TIEMCheckboxPos Pos, int32_t w, int32_t h, TPoint Margins, const TRect& C, bool ToClient);
  TRect CellRectOf(int32_t idx);
  // Draws a box (checked or not) into Bitmap: the desktop style's check box, else a plain frame.
  void RenderCheckboxBitmap(std::unique_ptr<TBitmap>& Bitmap, bool Checked);
  // Check box and buttons of the cell being painted, its top-left corner (x, y) in client pixels.
  void DrawCellControls(TBitmap* Dest, int32_t idx, int32_t x, int32_t y, int32_t cw, int32_t ch);
  // A view that keeps its buttons' pictures itself answers here (true) with the picture to draw as
  // it is, or nullptr for none; false asks OnGetButton for a copy.
  virtual bool KeptButtonImage(int32_t idx, int32_t ButtonIndex, TIEBitmap*& Image) {
    (void)idx;
    (void)ButtonIndex;
    Image = nullptr;
    return false;
  }
  bool HasCellControls() const { return fCheckboxes != iecbNone || fButtonCount > 0; }
  TIEMCheckboxType fCheckboxes = iecbNone;
  TIEMCheckboxPos fCheckboxPos = iecpAutomatic;
  TPoint fCheckboxMargins{4, 4};
  std::unique_ptr<TBitmap> fCheckedBitmap, fUncheckedBitmap;
  int32_t fButtonCount = 0;
  // ---- Check boxes and thumbnail buttons: end ----

  // ---- In-place caption editor (browser/mview_editor.cpp): begin ----
public:
  // A text line's rectangle in the cell of idx, on the view plane, grown by 2 above and below.
  TRect GetTextRect(int32_t idx, TIEMTextPos Position);
  // AtCursor: the line under the mouse of the selected entry; else its first visible editable line.
  bool ShowTextEditor(bool AtCursor);
  void ShowTextEditor(int32_t idx, TIEMTextPos Position);
  void HideTextEditor(bool EnactChanges);
  bool TextEditorShown() const;
  TIEInPlaceLineEditor* TextEditor() const;
  std::function<void(TObject* Sender, int32_t Index, TIEMTextPos Position, std::string& Text, bool& Allow)>
      OnEditText;

protected:
  bool LineEditable(TIEMTextPos Position) const;
  void EditorKeyDown(uint16_t& Key, TShiftState Shift);
  void EditorFilenameKeyPress(char32_t& Key);
  void EditorKeyPress(char32_t& Key);
  // The editor, the entry and line it edits (browser/mview_caption_editor.h).
  std::unique_ptr<TIEMCaptionEditor> fCaption;
  // ---- In-place caption editor: end ----
  // ---- Filling and sorting (browser/mview_fill.cpp, browser/mview_sort.cpp): begin ----
public:
  // The multi-image I/O component of the view's list (created on first use); a caller's progress
  // handler sets its Aborting to stop a fill.
  TVevozAdMIO* MIO();
  // Fired once per accepted candidate of a fill, before it is inserted.
  TIEImageAddEvent OnImageAdd;
  // Appends the entries of a folder (nothing is cleared first). Directory may end with '/'.
  // Extension lists are comma-separated, without dots; Limit -1 adds all. Raises "Invalid Path: "
  // for a folder that does not exist; "IEF_DRIVES_FOLDER" lists the drives, a name whose folder
  // part is an existing ZIP file lists that archive.
  void FillFromDirectory(const std::string& Directory, int32_t Limit, bool AllowUnknownFormats,
                         const std::string& ExcludeExtensions, bool DetectFileFormat, const std::string& FilterMask,
                         bool IncludeVideoFiles, bool LoadOnDemand, TIEVevozAdMViewDefaultText DefaultTopText,
                         TIEVevozAdMViewDefaultText DefaultInfoText, TIEVevozAdMViewDefaultText DefaultBottomText,
                         bool bShowHiddenFiles, bool bShowFolders, const std::string& FilenameFilter);
  // FileTypes and FilterMask ("*.jpg;*.png") choose the files; no limit, exclusion or detection.
  void FillFromDirectory(const std::string& Directory, TIEFolderFileTypes FileTypes = iefAllImages,
                         const std::string& FilterMask = std::string(), bool LoadOnDemand = true,
                         TIEVevozAdMViewDefaultText DefaultTopText = iedtNone,
                         TIEVevozAdMViewDefaultText DefaultInfoText = iedtNone,
                         TIEVevozAdMViewDefaultText DefaultBottomText = iedtNone, bool bShowHiddenFiles = false,
                         bool bShowFolders = false);
  // Every name of ssFiles (prefixed by Directory) becomes an entry, unfiltered; GetFileInfo reads
  // each one's folder flag, size and dates.
  void FillFromList(const std::vector<std::string>& ssFiles, const std::string& Directory, bool LoadOnDemand,
                    TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                    TIEVevozAdMViewDefaultText DefaultBottomText, bool GetFileInfo);
  // The named folders, then the mounted volumes; true when any place was found.
  bool FillWithDrives();
  // One folder level (ZipPath, '/' or '\' separated; empty: the root) of a ZIP archive. With an
  // empty ZipPath, ZipFilename may name a place inside the archive ("a.zip/sub"). Entries are
  // named ZipFilename + "/" + the item path and carry the item index as their tag.
  void FillFromZip(const std::string& ZipFilename, const std::string& ZipPath, int32_t Limit,
                   bool AllowUnknownFormats, const std::string& ExcludeExtensions, const std::string& FilterMask,
                   bool IncludeVideoFiles, bool LoadOnDemand, TIEVevozAdMViewDefaultText DefaultTopText,
                   TIEVevozAdMViewDefaultText DefaultInfoText, TIEVevozAdMViewDefaultText DefaultBottomText,
                   bool bShowFolders, const std::string& FilenameFilter);
  void FillFromZip(const std::string& ZipFilename, const std::string& ZipPath, TIEFolderFileTypes FileTypes,
                   const std::string& FilterMask, bool LoadOnDemand, TIEVevozAdMViewDefaultText DefaultTopText,
                   TIEVevozAdMViewDefaultText DefaultInfoText, TIEVevozAdMViewDefaultText DefaultBottomText,
                   bool bShowFolders);
  // Portable devices have no binding on this system: raises "Portable devices are not available
  // on this system".
  void FillFromPortableDevice(const std::string& Directory);
  // One load-on-demand entry per frame of FileName, named FileName + "::" + the frame; without
  // Append the view is cleared first. A video whose entries would take more than MaxFramesLoadSize
  // or the memory available raises EIEException (naming its frame count and the limit) with the
  // view unchanged.
  void LoadFromFileOnDemand(const std::string& FileName, bool Append);
  // Loads entry idx now when it holds no picture yet (ParamsOnly: its parameters only).
  void EnsureImageLoaded(int32_t idx, bool ParamsOnly);

  // Reorders the entries. Each form records the key and options that ProbeLastSort reports;
  // iesbCustom and iesbNone only record. The selection stays at its position.
  void Sort(TIEVevozAdMViewSortCompare Compare);
  void Sort(const TIEVevozAdMViewSortCompareEx& Compare);
  void Sort(TIEVevozAdMViewSortBy OrderBy, TIEMSortOptions SortOptions);
  void Sort(TIEVevozAdMViewSortBy OrderBy, bool Ascending, bool CaseSensitive);
  void ProbeLastSort(TIEVevozAdMViewSortBy& OrderBy, bool& Ascending, bool& CaseSensitive) const;
  TIEMSortOptions LastSortOptions() const { return fLastSortOptions; }
  // The built-in comparison of the recorded key and options.
  virtual int DefaultSortCompare(int32_t Item1, int32_t Item2);
  // Empty first; then the locale's order, case per the recorded options, digits by value with
  // Natural.
  int SortCompareStrings(const std::string& S1, const std::string& S2, bool Natural) const;

protected:
  void DoSort();
  int SortCompareItems(int32_t Item1, int32_t Item2);
  void SortSwapImages(int32_t i, int32_t j);
  // The fills' shared steps.
  struct TFillFilter;
  bool FillAccepts(const TFillFilter& F, const std::string& Path, const std::string& NameForMask,
                   const std::string& Ext, bool DetectFileFormat) const;
  // OnImageAdd, then the insertion with size and dates; false when the handler refused it.
  bool FillAdd(const std::string& F, bool IsFolder, bool IsHidden, int64_t Size, TDateTime Created,
               TDateTime Edited, bool LoadOnDemand, TIEVevozAdMViewDefaultText Top,
               TIEVevozAdMViewDefaultText Info, TIEVevozAdMViewDefaultText Bottom, int32_t& NewIndex);
  void FillFinish(bool SelectLast, bool LoadOnDemand);
  std::unique_ptr<TVevozAdMIO> fMIO;
  TIEVevozAdMViewSortBy fLastSortBy = iesbNone;
  TIEMSortOptions fLastSortOptions;
  TIEVevozAdMViewSortCompare fSortCompare = nullptr;
  TIEVevozAdMViewSortCompareEx fSortCompareEx;
  std::vector<std::string> fSortTypeTexts;
  // While a sort by name runs: the names' sort keys, made once, and the key of each entry by its
  // index (the entries stay in place until the order is known).
  TIELocaleSortKeys* fSortKeys = nullptr;
  std::vector<int32_t> fSortKeyOf;
  // The keys of the last sort by name, kept for the next one: a reread of a folder mostly lists
  // the same names again, and only new names need new keys.
  std::unique_ptr<TIELocaleSortKeys> fSortKeyStore;
  // Makes the keys of the entries' names; IsFile tells, by index, the entries that are neither
  // folders nor devices.
  void MakeSortKeys(std::vector<uint8_t>& IsFile);
  // Moves the entries so that position p holds the entry that was at Order[p].
  void MoveEntriesToOrder(const std::vector<int32_t>& Order);
  // ---- Filling and sorting: end ----

  // ---- Collection operations (browser/mview_collection.cpp): begin ----
public:
  // Moves entry idx to destination. A multi-selection follows the images; a single selection
  // stays at its position. "Unsupported operation for virtual multi-bitmap" for a virtual list.
  void MoveImage(int32_t idx, int32_t destination);
  // Moves the selected entries together in front of the entry at beforeImage, in the order they
  // were selected (UseDisplayOrder: in index order).
  void MoveSelectedImagesTo(int32_t beforeImage, bool UseDisplayOrder);
  // The number of entries removed.
  int32_t RemoveBlankPages(double Tolerance, bool Complete, bool LeftToRight);
  int32_t RemoveDuplicates();
  // Appends Source's image, the frames of a morph from it to Target's (lines from the rectangles
  // of their layers 1 .. n-1) and Target's image. Both views must be of one kind, hold an
  // ie24RGB image and as many layers, at least 2; otherwise nothing happens.
  void CreateMorphingSequence(TVevozAdView* Source, TVevozAdView* Target, int32_t FramesCount);
  // Scrolls the selected entry into the client area.
  void EnsureSelectedVisible();
  // Selects the entries selected in SourceMView, when both hold as many and this one allows
  // multi-selection.
  void CopySelection(TIECustomMView* SourceMView);
  // The view origin at entry idx's cell plus (x, y).
  void DisplayImageAt(int32_t idx, int32_t x, int32_t y);
  void SetAllText(TIEVevozAdMViewDefaultText TopText, TIEVevozAdMViewDefaultText InfoText,
                  TIEVevozAdMViewDefaultText BottomText);
  // The first entry named sFilename, letters in any case; -1 when none.
  int32_t FilenameToIndex(const std::string& sFilename) const;
  // Whether a display thumbnail made for one entry may serve another of the same file: iecrLoose
  // by file name, iecrStrict by file name and index.
  enum TIEImageCacheReusage : int { iecrNone = 0, iecrLoose = 1, iecrStrict = 2 };
  TIEImageCacheReusage ImageCacheReusage() const { return fImageCacheReusage; }
  void SetImageCacheReusage(TIEImageCacheReusage Value) { fImageCacheReusage = Value; }
  // The display-cache entry kept under the identifier for (idx, sFilename); null when none.
  void* FindImageInCache(int32_t idx, const std::string& sFilename);
  // Rows of shown entries.
  int32_t CalcGridHeight();

protected:
  int32_t RemoveEntriesBy(const std::function<int32_t(TIEMultiBitmap*)>& Remove);
  TIEImageCacheReusage fImageCacheReusage = iecrNone;
  // ---- Collection operations: end ----

  // ---- Styles and text columns (browser/mview_style.cpp): begin ----
public:
  // With AutoAdjustStyle, setting Style applies the style's preset of texts, zoom and spacing.
  bool AutoAdjustStyle() const { return fAutoAdjustStyle; }
  void SetAutoAdjustStyle(bool Value) { fAutoAdjustStyle = Value; }
  virtual void SetStyle(TIEMStyle Value);
  // A zoom of 0 takes the style's own (a negative zoom is a thumbnail height in pixels).
  void SetStyleEx(TIEMStyle aStyle, TIEVevozAdMViewDefaultText TopText, TIEVevozAdMViewDefaultText InfoText,
                  TIEVevozAdMViewDefaultText BottomText, double iThumbZoom, bool bAdjustSpacing, bool bAdjustStyle,
                  bool bAdjustFont, bool bAdjustGrid);
  // A light or dark flat look in one call; thumbnail sizes of 0 and 0 keep the present size.
  void SetModernStyling(bool bAutoGridWidth, int32_t iThumbWidth, int32_t iThumbHeight, bool bSoftShadow,
                        bool DarkColors);
  // One number for style and zoom, 0 (columns) to 11 (large flat at zoom 500).
  int32_t GetStyleLevel() const;
  void SetStyleLevel(int32_t Value);
  // The kinds shown as columns (the three default texts without iedtNone).
  TIEVevozAdMViewCols TextColumns() const;
  void SetTextColumns(TIEVevozAdMViewCols Value);
  // Stored width of a column, -1 automatic.
  int32_t GetTextColumnWidths(TIEMTextPos Col) const { return Col >= iemtpTop && Col <= iemtpInfo ? fTextColumnWidths[Col] : 0; }
  void SetTextColumnWidths(TIEMTextPos Col, int32_t Value);
  // The width in force for a column.
  int32_t CalcTextColumnWidth(TIEMTextPos Col);
  // Height of the header row of iemsColumns; 0 in the other styles.
  int32_t ColumnHeaderHeight();
  // The header row with its captions, drawn after the cells.
  void DrawColumnHeaders(TBitmap* Dest);
  std::string GetColumnHeaderText(TIEVevozAdMViewDefaultText Kind) const;
  // Right edge of a column's caption when the header was drawn last (0: none).
  int32_t TextColumnRight(TIEMTextPos Col) const { return Col >= iemtpTop && Col <= iemtpInfo ? fTextColsCurrentRight[Col] : 0; }

protected:
  // Left edge of a column's text within a cell; FirstDrawn: a text of the cell was drawn already.
  int32_t TextColumnLeft(TIEMTextPos Position, bool FirstDrawn);
  int32_t fTextColumnWidths[3] = {-1, -1, -1};
  int32_t fTextColsCurrentRight[3] = {0, 0, 0};
  // ---- Styles and text columns: end ----

  // ---- Insertion, deletion, image setting and the synchronous load: begin ----
  // (browser/mview_insert.cpp, browser/mview_load.cpp)
public:
  enum TIEMSelectMode : int { imsNever = 0, imsAuto = 1, imsAlways = 2 };
  // Selection core used by insertion and deletion.
  bool EnableMultiSelect() const { return fSel.EnableMultiSelect; }
  void SetEnableMultiSelect(bool Value) { SetAndRepaint(fSel.EnableMultiSelect, Value); }
  TIEMultiSelectionOptions MultiSelectionOptions() const { return fSel.Options; }
  void SetMultiSelectionOptions(TIEMultiSelectionOptions Value) { fSel.Options = Value; }
  // With EnableMultiSelect the list's count; otherwise 1 when an entry is selected, else 0.
  int32_t MultiSelectedImagesCount() const;
  // True while a selection made with Ctrl or Shift (or iemoForceCTRLKey) runs: the entries it
  // selects are added to the others.
  bool MultiSelecting() const { return fSel.MultiSelecting; }
  // The thumbnail under the point where the last button went down (-1: none, or no press yet).
  int32_t MouseDownThumbIndex() const { return fHSIdx; }
  int32_t MultiSelectedImages(int32_t i) { return GetMultiSelectedImages(i); }
  bool IsSelected(int32_t idx) const;
  // idx becomes the selected entry; while multi-selecting it joins the list (or, already in it,
  // is toggled off). Invalidate repaints the cells that change. No layout, no selection notice.
  void SelectWithoutUpdate(int32_t idx, bool Invalidate);
  // Nothing stays selected; no layout, no selection notice.
  void DeselectWithoutUpdate(bool Invalidate);
  // The core of every insertion; Idx past the end appends.
  void InsertImageEx(int32_t Idx, TIEMSelectMode SelectMode);
  void InsertImageEx(int32_t Idx, bool bSelectIt);
  int32_t InsertImageEx(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                        TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                        TIEVevozAdMViewDefaultText DefaultBottomText, bool bSelectIt, bool bIsFolder);
  void InsertImage(int32_t Idx);
  void InsertImage(int32_t Idx, TIEBitmap* Bitmap);
  void InsertImage(int32_t Idx, int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  // A frame reference ("name::n") is only recorded; other names load at once.
  void InsertImage(int32_t Idx, const std::string& FileName);
  void InsertImage(int32_t Idx, const std::string& FileName, int32_t FrameIndex);
  void InsertImage(int32_t Idx, TBitmap* Bitmap);
  void InsertImage(int32_t Idx, TStream* Stream, int32_t FileFormat);
  void InsertImage(int32_t Idx, const std::string& FileName, bool LoadOnDemand,
                   TIEVevozAdMViewDefaultText DefaultTopText, TIEVevozAdMViewDefaultText DefaultInfoText,
                   TIEVevozAdMViewDefaultText DefaultBottomText, bool bSelectIt);
  int32_t AppendImage();
  int32_t AppendImage(TBitmap* Bitmap);
  int32_t AppendImage(TStream* Stream, int32_t FileFormat);
  int32_t AppendImage(const std::string& FileName, bool LoadOnDemand, TIEVevozAdMViewDefaultText DefaultTopText,
                      TIEVevozAdMViewDefaultText DefaultInfoText, TIEVevozAdMViewDefaultText DefaultBottomText,
                      bool bSelectIt);
  int32_t AppendImage2(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) {
    return AppendImage(Width, Height, PixelFormat);
  }
  // A nil Bitmap gives an empty entry.
  int32_t AppendImageEx(TIEBitmap* Bitmap) { return AppendImage(Bitmap); }
  int32_t AppendImage(TIEBitmap* Bitmap);
  int32_t AppendImage(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat);
  int32_t AppendImage(const std::string& FileName);
  int32_t AppendImage(const std::string& FileName, int32_t FrameIndex);
  // Cuts SourceGrid into cells row by row; at most maxCount when maxCount > 0.
  int32_t AppendSplit(TIEBitmap* SourceGrid, int32_t cellWidth, int32_t cellHeight, int32_t maxCount);
  bool DeleteWithoutUpdate(int32_t idx, bool Bulk);
  void DeleteImage(int32_t idx);
  void DeleteSelectedImages();
  void DeleteAllImages();
  // Stores a copy of srcImage (reduced for ietThumb) and, with Params, the entry's parameters.
  void SetIEBitmapEx(int32_t idx, TIEBaseBitmap* srcImage, TIOParams* Params, bool ParamsOnly,
                     bool CallOnImageLoaded);
  TResampleFilter ThumbnailResampleFilter() const { return fThumbnailResampleFilter; }
  // Applies to thumbnails stored later; nothing is repainted.
  void SetThumbnailResampleFilter(TResampleFilter Value) { fThumbnailResampleFilter = Value; }
  // The reduced picture ietThumb stores, nullptr when Src is kept as it is.
  std::unique_ptr<TIEBitmap> MakeStoredThumbnail(TIEBitmap* Src);
  void SetImage(int32_t idx, TIEBaseBitmap* srcImage);
  void SetIEBitmap(int32_t idx, TIEBaseBitmap* srcImage) { SetImage(idx, srcImage); }
  // Stores a platform bitmap without repainting.
  void SetImageEx(int32_t idx, TBitmap* srcImage);
  void SetImage(int32_t idx, TBitmap* srcImage);
  // A new bitmap of that size and format whose pixels are not set.
  void SetImage(int32_t idx, int32_t width, int32_t height, TIEPixelFormat PixelFormat);
  // Corners included; clamped to the source, an empty rectangle stores nothing.
  void SetImageRect(int32_t idx, TBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  void SetImageRect(int32_t idx, TIEBitmap* srcImage, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
  // "Index out of bounds (idx)" outside the list.
  void CopyToIEBitmap(int32_t idx, TIEBitmap* bmp, bool FullResolution);
  // nullptr outside the list. The bitmap of GetTIEBitmap is given back with ReleaseBitmap.
  TBitmap* GetBitmap(int32_t idx, bool FullResolution);
  TIEBitmap* GetTIEBitmap(int32_t idx, bool FullResolution);
  void ReleaseBitmap(int32_t idx, bool saveChanges);
  // "Unsupported operation for virtual multi-bitmap" for a virtual list.
  void Assign(TObject* Source) { AssignEx(Source, false); }
  void AssignEx(TObject* Source, bool CopyParams);
  // The image list's transition frames between two entries (its arguments, any of its forms).
  template <typename... A> void InsertTransitionFrames(A&&... Args) {
    CheckNotVirtual();
    auto* list = dynamic_cast<TIEMultiBitmap*>(fIEMBitmap);
    if (!list) throw EIEException("Unsupported operation for virtual multi-bitmap");
    LockPaint();
    list->InsertTransitionFrames(std::forward<A>(Args)...);
    UnlockPaint();
    UpdateEx(true, false);
    DoChanged(true);
  }
  template <typename... A> void InsertTransitionFramesEx(A&&... Args) {
    InsertTransitionFrames(std::forward<A>(Args)...);
  }
  // One entry per layer of Source, captioned at TextPos; HighlightSel selects the entries of the
  // selected layers and then that of the current layer.
  void AssignLayers(TVevozAdView* Source, bool HighlightSel, bool DoClear, TIEMTextPos TextPos, bool Reversed);
  // Synchronous load of one entry on the calling thread; False when it fell back to an icon.
  bool ObtainImageNow(int32_t idx, bool FullResolution, bool ParamsOnly);
  // Reading options for entry idx: a reduced decode for a thumbnail store (the image area with
  // ThumbnailClipping, twice that for ietFastThumb), embedded thumbnails when AllowThumbnails or
  // EnableLoadEXIFThumbnails; then OnCreateParams.
  void PrepareLoadParams(int32_t idx, TIOParams* Params, bool FullResolution, bool AllowThumbnails);
  void LoadFrameOnDemand(TVevozAdIO* L, int32_t Frame, double& Delay);
  void FreeOnDemandLoaders();
  // What an entry shows when its picture cannot be loaded.
  void GetItemIcon(TIEBitmap* Bitmap, int32_t Index, TIESourceType& SourceType);
  // The file-type icons already drawn (created on first use, for 50 icons; kept only while
  // StoreType is ietFastThumb).
  TIECachedIconList* IconCache();
  void LoadResourceIcon(std::unique_ptr<TIEBitmap>& Icon, const std::string& ResName, int32_t W, int32_t H);
  bool SetImageFromFile(int32_t idx, const std::string& FileName, int32_t SourceImageIndex, int32_t FileFormat);
  bool SetImageFromStream(int32_t idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat);
  void DoFinishWork();
  void SetVisibleFrame(int32_t Value);
  TIEMDiskCache* DiskCache() const { return fDiskCache.get(); }
  // OnImageLoaded follows every stored picture, background loads' included: always on the GUI
  // thread, with no lock held (a background load is stored when the GUI thread collects it).
  std::function<void(TObject*, int32_t)> OnCreateImage, OnImageAdded, OnDestroyImage, OnImageLoaded, OnProgress;
  std::function<void(TObject*)> OnChanged, OnFinishWork;

protected:
  void DoImageAdded(int32_t idx);
  void DoChanged(bool SelectionNotice);
  bool IsVirtualList() const;
  void CheckNotVirtual() const;
  // Loads the entry when the getters need its picture; True when one is stored.
  bool LoadForGetter(int32_t idx, bool FullResolution, bool FullStore);
  // The layer list draws its default file icon instead of loading it.
  virtual bool IsLayerList() const { return false; }
  // L (the view's loader when null), ready for entry idx.
  TVevozAdIO* ReadyLoader(int32_t idx, int32_t SourceImageIndex, bool FullResolution, TVevozAdIO* L = nullptr);
  bool FinishSetImage(int32_t idx, TVevozAdIO* L, TIEBitmap* b, const std::string& FileName);
  bool LoadFileInto(TVevozAdIO* L, int32_t idx, const std::string& F, bool FullResolution, bool ParamsOnly);
  // A reduced store is being loaded (not FullResolution, StoreType ietThumb or ietFastThumb).
  bool WantsThumbnail(bool FullResolution) const;
  // ObtainImageNow of an entry known by its ID: through the image list's own loading by ID, else
  // OnImageIDRequest, else OnImageIDRequestEx.
  bool ObtainImageByID(int32_t idx, TIEImageInfo* info, bool FullResolution);
  // The loader kept for the frames of FileName (made and listed on first use).
  TVevozAdIO* GetOnDemandLoader(const std::string& FileName);
  int32_t fCheckedCount = -1;
  std::unique_ptr<TVevozAdIO> fVevozAdIO;
  std::vector<std::unique_ptr<TVevozAdIO>> fMultiOnDemands;
  std::unique_ptr<TIEBitmap> fDefaultFileIcon, fMissingFileIcon;
  std::unique_ptr<TIECachedIconList> fIconCache;
  // The desktop's icon of F into Bitmap (cached, stock or theme icon); False when it has none.
  bool GetShellIcon(TIEBitmap* Bitmap, int32_t Index, const std::string& F, TIESourceType SourceType);
  // ---- Thumbnail disk cache (browser/mview_disk_cache.cpp); the loader does not consult it yet ----
  std::unique_ptr<TIEMDiskCache> fDiskCache;
  TResampleFilter fThumbnailResampleFilter = rfFastLinear;
  // ---- Insertion, deletion, image setting and the synchronous load: end ----

  // ---- Loading in the paint, clearing, cache and option properties: begin ----
  // (browser/mview_paint.cpp, browser/mview_cache.cpp)
public:
  // Removes every entry (ClearImages) and renews the display-bitmap cache (ResetCache).
  void Clear() { ClearEx(true, true); }
  void ClearEx(bool ClearImages, bool ResetCache);
  bool ImageCacheUseDisk() const { return fIEMBitmap->ImageCacheUseDisk(); }
  // A change empties the view.
  void SetImageCacheUseDisk(bool Value);
  TIEMIOOptionsEx IOOptionsEx() const { return fIOOptionsEx; }
  void SetIOOptionsEx(TIEMIOOptionsEx Value) { fIOOptionsEx = Value; }

protected:
  // Loads entry idx during the paint; False when it was corrupt and has been removed.
  bool LoadInPaint(int32_t idx);
  // Drops the stored thumbnail of idx when it can be made again; True when dropped.
  bool DropThumbnail(int32_t idx);
  // ---- Loading in the paint, clearing, cache and option properties: end ----

  // ---- Loading in the background (browser/mview_loader.cpp, the loader TIEMLoader): begin ----
public:
  // Queues entry idx for the loader at position Priority of the waiting requests (-1: at the end,
  // low priority). True when its picture is held, queued or loading; False when it must be loaded
  // at once (frame references, folders, metafiles, entries named by ID, no file name). Raises
  // "Index out of bounds (idx)" for an index without an entry.
  bool RequestImage(int32_t idx, int32_t Priority);
  // Position of the first waiting request for idx (either priority), -1 when none.
  int32_t FindRequest(int32_t idx);
  // Drops every waiting request and cancels every running job; waits (at most a second) for
  // the jobs to end.
  virtual void StopLoading();
  // Drops the requests of idx and cancels its job.
  void CancelRequest(int32_t idx);
  // The waiting requests in order: an entry, or an entry + kIELowPriorityRequest.
  std::vector<int32_t> ThreadRequests();
  // The entry the i-th waiting request asks for, whatever its priority; -1 when there is no i-th.
  int32_t GetRequestedIndex(int32_t i);
  // Jobs that exist (readied, running, cancelled or finished but not yet freed). A few more than
  // ThreadPoolSize are kept readied, so that a worker goes on to the next load at once.
  int32_t LoaderJobCount();
  // Jobs being loaded now (never more than ThreadPoolSize once it has settled).
  int32_t JobsRunning();
  // Load requests waiting for a job.
  int32_t JobsWaiting();
  // Files larger than this many bytes load after the others (0: off).
  int64_t DeproritizeLargeImages() const;
  void SetDeproritizeLargeImages(int64_t Value);
  TIEMLargeImageMethod DeproritizeLargeImageMethod() const;
  void SetDeproritizeLargeImageMethod(TIEMLargeImageMethod Value);
  // Thumbnails come from the desktop's thumbnail cache when it holds one.
  bool EnableLoadExplorerThumbnails() const;
  void SetEnableLoadExplorerThumbnails(bool Value);
  // Thumbnail stores read the files' embedded (EXIF) thumbnails where they have one.
  bool EnableLoadEXIFThumbnails() const;
  void SetEnableLoadEXIFThumbnails(bool Value);
  // Pictures are turned upright by their EXIF orientation as they load.
  bool EnableAdjustOrientation() const;
  void SetEnableAdjustOrientation(bool Value);
  // Handed to the loaders (except for JPEG thumbnails, which the reader already reduces).
  bool WicFastLoading() const;
  void SetWicFastLoading(bool Value);
  // May replace the file name an entry loads from. Sender: the view on the synchronous path, the
  // view's TIEStarter object for the background loads. Fired on the GUI thread, as the load is
  // readied, with no lock held.
  std::function<void(TObject* Sender, int32_t Index, std::string& Filename)> OnGetLoadFilename;
  // Sees (and may change) the reading options before every load of an entry (Sender: the view).
  // Fired on the GUI thread, with no lock held; for a background load as it is readied.
  std::function<void(TObject* Sender, int32_t idx, TIOParams* Params)> OnCreateParams;
  // Fired with an entry known by its ID; the view frees the bitmap handed back.
  std::function<void(TObject* Sender, int32_t Index, int32_t ID, TBitmap*& Bitmap)> OnImageIDRequest;
  std::function<void(TObject* Sender, int32_t Index, int32_t ID, TIEBitmap*& Bitmap)> OnImageIDRequestEx;
  // Results of ended jobs not stored yet (they are stored when the GUI thread runs its queued
  // calls).
  int32_t LoadResultCount();
  // The disk cache's name for the thumbnail of idx (info: its record, or null) at W x H: "~ie",
  // the SHA-1 of the name, dates, size, shadow, clipping, size and format, and their ELF hash.
  std::string GetDiskCacheKey(int32_t idx, TIEImageInfo* info, int32_t W, int32_t H);
  // What the disk cache's name of the entry's thumbnail is made of, as the view stands now
  // (info null: the view's part only, the file's size and dates 0).
  TIEMDiskCacheName DiskCacheName(const TIEImageInfo* info, int32_t W, int32_t H);

protected:
  friend class TIEMLoader;
  TIEMLoader& Loader() { return *fLoader; }
  // After a paint: what scrolled out of sight is no longer loaded.
  void PurgeInvisibleLoads();
  // What loading entry idx takes as the view stands now.
  TIEMLoadSettings MakeLoadSettings(int32_t idx);
  // The reading options of PrepareLoadParams as they stand now (GUI thread: they read the layout).
  void FillLoadParamsSettings(TIEMLoadSettings& s, bool FullResolution, bool AllowThumbnails);
  // What reducing a picture for the store depends on (taken with each request).
  using TIEMStoreShape = ::TIEMStoreShape;
  TIEMStoreShape StoreShape();
  // MakeStoredThumbnail for the given shape; touches nothing of the view.
  static std::unique_ptr<TIEBitmap> MakeStoredThumbnailAs(TIEBitmap* Src, const TIEMStoreShape& Shape);
  // ThreadPoolSize > 0: the painter requests instead of loading.
  bool LoadsInBackground() const;
  std::unique_ptr<TIEMLoader> fLoader;
  // ---- Loading in the background: end ----

  // ---- Attached image view, selection notice, drag scrolling, gestures, menu and hints: begin ----
  // (browser/mview_notify.cpp, browser/mview_attached.cpp, browser/mview_input.cpp)
public:
  // Fired after OnChanged with the last change the image list recorded.
  std::function<void(TObject* Sender, TIEUpdateParamsOp Operation, int32_t Index, int32_t ParamEx)> OnChangedEx;
  std::function<void(TObject* Sender)> OnSelectionChanged;
  // Handled stops the view's own handling of the gesture.
  TIEVevozAdGestureEvent OnVevozAdGesture;
  virtual void DoChangedEx(TIEUpdateParamsOp Operation, int32_t Index, int32_t ParamEx);
  // OnSelectionChanged, then the attached image view follows after the delay.
  virtual void DoSelectionChanged();
  // Selects idx alone; nothing for the selected entry or an index outside the list.
  void SetSelectedImage(int32_t idx) { SetSelectedImageEx(idx, false); }
  // InvalidateOnly repaints the two cells instead of running the layout.
  void SetSelectedImageEx(int32_t idx, bool InvalidateOnly);

  // The image view that shows the selected entry (not owned; the link drops when it goes).
  TVevozAdView* AttachedVevozAdView() const { return fVevozAdView; }
  void SetAttachedVevozAdView(TVevozAdView* Value);
  // Delayed waits for the selection to settle (TIEGlobalSettings.ProcessingDelayInterval), so
  // quick changes load only the last entry. Nothing while painting or updating is locked.
  void UpdateAttachedVevozAdView(bool Delayed);
  // The attached view's bitmap-change listener.
  virtual void AttachedViewChange(TObject* Sender, TIEChangeType Change);
  // Handlers of the attached view's Previous and Next buttons: a click steps through the entries
  // (Shift: to the first or last); a button shows only when there is a shown entry to go to.
  void AttachedViewButtonClick(TObject* Sender, TIEVButton Button, TShiftState Shift, bool& Handled);
  void AttachedViewButtonState(TObject* Sender, TIEVButton Button, bool& Visible);
  // Selects the first, previous, next or last shown entry; the new index, -1 when none.
  int32_t Seek(TIEIOSeekDestination Destination);

  // Dragging thumbnails: while the drag runs, the view scrolls when the pointer rests near an
  // edge, every 250 ms at first and faster the longer it goes on.
  void IEBeginDrag(bool Immediate, int32_t Threshold = -1);
  void IEEndDrag();
  bool Dragging() const { return fDragging; }
  // The pointer's position during a drag, client coordinates (the drag reports it as it moves).
  void DragOver(int32_t X, int32_t Y) { fDragCursor = TPoint{X, Y}; }
  // One tick of the drag timer.
  void DragScrollTimer();
  int32_t DragScrollInterval() const;

  // Touch gestures (Gestures): pinch zooms, pan scrolls; nothing while the system offers no touch
  // gestures (IETouchGesturesAvailable).
  std::vector<TIEGestureConfig> GestureNotify() override;
  bool Gesture(const TIEGestureInfo& Info, TPoint ClientOrigin) override;
  // Thumbnails take no pen samples.
  void PointerUpdate(uint16_t, TPoint, const TIEPointerPenInfo*) override {}
  virtual void DoVevozAdGesture(const TIEGestureInfo& Info, bool& Handled);
  // Value pulled to exactly 100 when zoom snapping is on and it lies within SnapDelta of it.
  double SnapGestureZoom(double Value);
  // A zoom the user asks for, held at MaxViewZoom when it grows and at MinViewZoom when it
  // shrinks (a zoom already past either stays); a view without a window takes it as it is.
  double BoundUserZoom(double Value);

  // The ready-made context menu: impDefault offers the view's menu, impSelection the selection's
  // menu over an entry. Nothing when the view has a menu of its own.
  TIEMPopupModes PopupMenus() const { return fPopupMenus; }
  void SetPopupMenus(TIEMPopupModes Value) { fPopupMenus = Value; }
  bool HasOwnPopupMenu() const { return fOwnPopupMenu; }
  void SetHasOwnPopupMenu(bool Value) { fOwnPopupMenu = Value; }
  // Builds the menu for a right click (browser/mview_popup.cpp), each entry enabled as
  // MenuCommandEnabled says; Handled when it has entries (the host shows it).
  void DoContextPopup(TPoint MousePos, bool& Handled) override;
  const TIEMenuModel& PopupMenu() const override { return fPopupMenu; }
  // Carries out a command of the menu (TIEMViewCommand) when it is enabled: the host's own when
  // OnMenuCommand takes it, else the view's (the layers list hands the layer commands to the
  // attached image view).
  void ExecuteMenuCommand(int32_t Command) override;
  bool MenuCommandEnabled(int32_t Command);
  // A host that carries menu commands out itself (the program): Handled when it took Command; the
  // state of its own command in place of the view's rule.
  std::function<void(TObject* Sender, int32_t Command, bool& Handled)> OnMenuCommand;
  std::function<void(TObject* Sender, int32_t Command, bool& Enabled)> OnMenuCommandState;
  // The entry at a client point (hit testing).
  int32_t ImageAtPos(int32_t x, int32_t y, bool checkBounds);

  // Hints: turning ShowThumbnailHint on turns ShowHint on, turning it off clears Hint.
  bool ShowHint() const { return fShowHint; }
  void SetShowHint(bool Value) { fShowHint = Value; }
  const std::string& Hint() const { return fHint; }
  void SetHint(const std::string& Value) { fHint = Value; }
  bool ShowThumbnailHint() const { return fShowThumbnailHint; }
  void SetShowThumbnailHint(bool Value);
  // A hint is about to show: how long it stays (ms), HideTimeout unchanged unless thumbnail hints
  // are on.
  void HintShow(int32_t& HideTimeout);
  // The control was enabled or disabled: it repaints.
  void EnabledChanged() { Invalidate(); }

  // Hooks for descendants; empty here.
  virtual void GetThumbnailHint(TIEHintSource /*Source*/, std::string& /*Hint*/, int32_t /*Btn*/, int32_t /*idx*/) {}
  virtual void ColumnHeaderClick(int32_t /*Column*/) {}
  virtual void DrawColumnHeaderBackground(TCanvas* /*Canvas*/, const TRect& /*R*/, TIEMTextPos /*Position*/) {}

protected:
  void KeyUp(uint16_t& Key, TShiftState Shift) override;
  virtual bool IsFolderView() const { return false; }
  void UpdateAttachedViewDelayed();
  void UpdateAttachedViewNow();
  // Unregisters from the attached view and forgets it.
  void DetachImageView();
  // True when a shown (not filtered) entry lies from idx on in direction Dir.
  bool ShownEntryFrom(int32_t idx, int32_t Dir) const;
  // One drag-scroll step on one axis; false when the pointer is not near that axis' edges.
  bool DragScrollAxis(bool Vertical, TPoint P);
  bool GestureZoom(const TIEGestureInfo& Info, bool Begin, bool Inertia);
  bool GesturePan(const TIEGestureInfo& Info, bool Begin, bool Inertia);
  TVevozAdView* fVevozAdView = nullptr;
  void* fVevozAdViewChangeHandle = nullptr;
  std::unique_ptr<TTimer> fVevozAdViewTimer;
  // Selected file name, "~", selected index: the entry the attached view shows.
  std::string fVevozAdViewFilename;
  bool fDragging = false;
  std::unique_ptr<TTimer> fDragScrollTimer;
  int32_t fDragScrollCount = 0;
  TPoint fDragCursor{-1, -1};
  uint32_t fGestureStartDistance = 0;
  double fGestureBaseZoom = 100.0;
  int32_t fGestureStartX = 0, fGestureStartY = 0, fGestureBaseViewX = 0, fGestureBaseViewY = 0;
  bool fOwnPopupMenu = false;
  TIEMenuModel fPopupMenu;
  bool fShowHint = false;
  std::string fHint;
  bool fShowThumbnailHint = false;
  // ---- Attached image view, selection notice, drag scrolling, gestures, menu and hints: end ----

  // ---- Column resizing, selection settings and an outside list: begin (browser/mview_columns.cpp) ----
public:
  // Selecting, inserting and deleting scroll the selected entry into view (on by default);
  // turning it on scrolls at once.
  bool SelectedImageAlwaysVisible() const { return fSel.AlwaysVisible; }
  void SetSelectedImageAlwaysVisible(bool Value);
  // The older form of HideSelectionOnDefocus: 0 when the selection hides without focus, else -1.
  int32_t SelectionWidthNoFocus() const { return fLook.HideSelectionOnDefocus ? 0 : -1; }
  void SetSelectionWidthNoFocus(int32_t Value);
  // Each file name in List becomes the decimal ID of the entry with that name ("-1" for none).
  void FilenamesToIDs(std::vector<std::string>& List);
  // Shows the entries of a list that belongs to someone else; nullptr goes back to a list of the
  // view's own (empty). Caches and selection are cleared, the entries are kept.
  void SetExternalMBitmap(TIECustomMultiBitmap* Value);
  bool IEMBitmapIsExternal() const { return fIEMBitmapIsExternal; }
  // The text column whose right border is under the pointer (-1 none), and whether it is being
  // dragged.
  int32_t ResizingTextColumn() const { return fResizingTextColIdx; }
  bool ResizingTextColumnRunning() const { return fResizingTextColClickX > -1; }

protected:
  // A press on a column border starts resizing it; true when it did.
  bool TextColumnMouseDown(int32_t X);
  // Dragging a column border, or finding the border under the pointer in the header row.
  void TextColumnMouseMove(int32_t X, int32_t Y);
  // Ends a running resize (true when one ran).
  bool TextColumnMouseUp();
  // A release in the header row: the header hook of the column under X.
  void TextColumnHeaderRelease(int32_t X, int32_t Y);

private:
  int32_t fResizingTextColIdx = -1;
  int32_t fResizingTextColClickX = -1;
  int32_t fResizingTextColWidth = 0;
  bool fIEMBitmapIsExternal = false;
  // ---- Column resizing, selection settings and an outside list: end ----

  // ---- The list as the collection component sees it: begin (browser/mview_mio.cpp) ----
public:
  TIEAttachedMView* ThumbnailView() override { return this; }
  TIECustomMultiBitmap* MViewIEMBitmap() const override { return fIEMBitmap; }
  int32_t MViewSelectedImage() const override { return fSel.SelectedImage; }
  void MViewSetSelectedImage(int32_t Idx) override;
  int32_t MViewMultiSelectedCount() const override { return MultiSelectedImagesCount(); }
  // Reading the list may sort it first (a cache of the view, not part of what the caller sees).
  int32_t MViewMultiSelected(int32_t i) const override { return const_cast<TIECustomMView*>(this)->GetMultiSelectedImages(i); }
  void MViewSortSelection() override;
  int32_t MViewCurrentImage() const override;
  void MViewInsertBlank(int32_t Idx) override;
  void MViewDeleteImage(int32_t Idx) override { DeleteImage(Idx); }
  void MViewStoreImage(int32_t Idx, TIEBitmap* Bitmap) override;
  int64_t MViewStoredBytes(int32_t Width, int32_t Height, TIEPixelFormat PixelFormat) override;
  void MViewCopyImageTo(int32_t Idx, TIEBitmap* Bitmap) override { CopyToIEBitmap(Idx, Bitmap, false); }
  TIEBitmap* MViewGetBitmap(int32_t Idx, bool FullResolution) override { return GetTIEBitmap(Idx, FullResolution); }
  void MViewReleaseBitmap(int32_t Idx) override { ReleaseBitmap(Idx, false); }
  bool MViewSetImageFromFile(int32_t Idx, const std::string& FileName, int32_t SourceImageIndex,
                             int32_t FileFormat) override {
    return SetImageFromFile(Idx, FileName, SourceImageIndex, FileFormat);
  }
  bool MViewSetImageFromStream(int32_t Idx, TStream* Stream, int32_t SourceImageIndex, int32_t FileFormat) override {
    return SetImageFromStream(Idx, Stream, SourceImageIndex, FileFormat);
  }
  void MViewSetImageFileName(int32_t Idx, const std::string& Value) override { SetImageFileName(Idx, Value); }
  void MViewSetImageBottomText(int32_t Idx, const std::string& Value) override { SetImageBottomText(Idx, Value); }
  int32_t MViewImageTag(int32_t Idx) const override { return GetImageTag(Idx); }
  void MViewSetArchiveItem(int32_t Idx, const std::string& Name, int64_t Size, int64_t Created, int64_t Modified,
                           int32_t ItemIndex) override;
  void MViewFireImageLoaded(int32_t Idx) override;
  void MViewLockPaint() override { LockPaint(); }
  void MViewUnlockPaint() override { UnlockPaint(); }
  // ---- The list as the collection component sees it: end ----

  // ---- Playback, the processing component, single-image saving and snapshots: begin ----
  // (browser/mview_play.cpp, browser/mview_proc.cpp, browser/mview_snapshot.cpp)
public:
  // Shows the images one after the other in mdSingle. Starting keeps the display mode and the
  // selection and deselects everything; stopping restores both. While playing nothing changes the
  // selection (clicks, keys, SetSelectedImageEx, SelectWithoutUpdate) and a DisplayMode set is
  // kept for the end; inserting or deleting images stops playback.
  bool Playing() const { return fPlaying; }
  void SetPlaying(bool Value);
  // Start again after the last image; without it playback ends on image 0 (the display mode and
  // selection kept at the start are then not restored).
  bool PlayLoop() const { return fPlayLoop; }
  void SetPlayLoop(bool Value) { fPlayLoop = Value; }
  // Divides each image's DTime; 0 counts as 1.
  double PlaySpeed() const { return fPlaySpeed; }
  void SetPlaySpeed(double Value) { fPlaySpeed = Value; }
  // Fired before a frame is shown; clearing ShowFrame skips it without waiting.
  std::function<void(TObject* Sender, int32_t Index, bool& ShowFrame)> OnPlayFrame;
  // The delay (ms) the playback timer waits before the next frame; 0 while none is set.
  int32_t PlayTimerInterval() const;
  // The transition shown when VisibleFrame changes (iettNone: none).
  TIETransitionType TransitionEffect() const { return fTransitionEffect; }
  void SetTransitionEffect(TIETransitionType Value) { fTransitionEffect = Value; }
  int32_t TransitionDuration() const { return fTransitionDuration; }
  void SetTransitionDuration(int32_t Value) { fTransitionDuration = Value; }
  bool TransitionRunning() const;
  // Created on first read; the setter makes the view use the caller's object (not owned).
  TIETransitionParams* TransitionParams();
  void SetTransitionParams(TIETransitionParams* Value) { fTransitionParamsRef = Value; }

  // The processing component working on the selected image (image 0 is selected when nothing
  // is). Its undo entries remember their image; undoing one restores that image.
  virtual TVevozAdProc* Proc();
  // Fired before an undo or redo of an image restores it; Handled skips the view's own restore.
  TIEOnUndoRedoEvent OnUndoRedo;
  // The selected image's bitmap (null without a selection). Edits reach the list through the
  // processing component, or through ImageChange after editing it directly.
  virtual TIEBitmap* IEBitmap();
  TBitmap* Bitmap() override;
  TIEBitmap* GetIEBitmap() override { return IEBitmap(); }
  // The selected bitmap was edited: it is stored back into its image.
  void ImageChange(int32_t ChangeSource) override;
  // Writes image idx at full resolution with its parameters (the format from the name or stream).
  void GetImageToFile(int32_t idx, const std::string& FileName);
  void GetImageToStream(int32_t idx, TStream* Stream, int32_t ImageFormat);
  // Handed to the acquisition of the view's I/O component and to MIO's printing.
  TIEAcquireBitmapEvent OnAcquireBitmap;
  TIEPrintPageEvent OnPrintPage;

  // Snapshots ("MVIEWSNAPSHOT"): layout numbers, filter, thumbnails and, on request, the display
  // cache and every image's parameters, so that a view comes back without reading its files.
  // The class id keeps snapshots of different view kinds apart; the extra-data callbacks write
  // and read a kind's own settings (Version: the stream's version byte).
  using TIEProcessStreamEvent = std::function<void(TObject* Sender, TStream* Stream, uint8_t Version)>;
  void SaveSnapshotEx(TStream* Stream, int32_t ClassID, bool SaveCache, bool Compressed, bool SaveParams,
                      const TIEProcessStreamEvent& GetExtraParams);
  // False, the view unchanged, for another magic or class id. The whole snapshot is read into
  // new lists first: damage raises EIEException (or the stream's read error) and leaves the
  // images as they were.
  bool LoadSnapshotEx(TStream* Stream, int32_t ClassID, const TIEProcessStreamEvent& SetExtraParams);
  virtual void SaveSnapshot(TStream* Stream, bool SaveCache, bool Compressed, bool SaveParams);
  virtual void SaveSnapshot(const std::string& FileName, bool SaveCache, bool Compressed, bool SaveParams);
  virtual bool LoadSnapshot(TStream* Stream);
  virtual bool LoadSnapshot(const std::string& FileName);
  static constexpr int32_t SnapshotClassID = 100;
  // The message that runs the next playback step at once (a skipped frame).
  static constexpr uint32_t MsgPlayStep = 0x0113;

protected:
  // One playback step (the timer's tick, and right after Playing is set).
  void PlayStep();
  // The undo entry of an image is restored into that image.
  void ProcUndoRedo(TObject* Sender, bool bIsUndo, TIEUndoSource Source, TObject* UndoObj, int32_t iIndex,
                    bool& Handled);
  // The selected image is copied into fSelectedBitmap (kept at the same address).
  void FetchSelectedBitmap();
  // The view's I/O component, its acquisition handed to OnAcquireBitmap.
  TVevozAdIO* ViewIO();
  // The transition engine between two frames, drawing in this view.
  void RunFrameTransition(int32_t NewFrame);
  bool fPlaying = false, fPlayLoop = true, fTimerInProgress = false;
  double fPlaySpeed = 1.0;
  std::unique_ptr<TTimer> fPlayTimer;
  TIEMDisplayMode fSaveDM = mdGrid;
  int32_t fSaveSel = -1;
  TIETransitionType fTransitionEffect = iettNone;
  int32_t fTransitionDuration = 1000;
  std::unique_ptr<TIETransitionEffects> fTransition;
  std::unique_ptr<TIETransitionParams> fTransitionParams;
  TIETransitionParams* fTransitionParamsRef = nullptr;
  std::unique_ptr<TIEBitmap> fSelectedBitmap;
  int32_t fSelectedBitmapIdx = -1;
  std::unique_ptr<TVevozAdProc> fProc;
  // ---- Playback, the processing component, single-image saving and snapshots: end ----
};

// The component forms place; it adds no state of its own.
class TVevozAdMView : public TIECustomMView {
public:
  TVevozAdMView() = default;
};

// s without a trailing ".lnk" (any case) when the first ".LNK" of it ends it.
std::string StripLnkExtension(const std::string& s);
// True when the upper-case path holds ".ZIP" (followed by a path inside the archive with
// RequireInner).
bool IEIsZipPath(const std::string& Path, bool RequireInner);
// True for "WPD:..." and for "\\?\" names whose sixth character is not ':'.
bool IEIsDevicePath(const std::string& Path);
