#pragma once
// TIEView: the base of the image view and the thumbnail view. It owns what both share: the
// background settings, the window scroll bars, the wheel settings and the listeners that hear
// when the shown bitmap changes. It paints nothing itself.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/control.h"
#include "platform/gui/graphics.h"
#include "components/attached_view.h"
#include "view/view_types.h"

class TBitmap;
class TCanvas;
class TIEBitmap;
class TPicture;

// The window system's scroll-bar calls, in the form both views use. A control's bar is its own
// record (TScrollBarState): page and position are truncated; DisableNoScroll keeps a bar with
// nothing to scroll shown disabled.
void IESetScrollRange(TCustomControl* Control, TScrollBarKind Bar, int32_t Min, int32_t Max, double Page,
                      double Position, bool Redraw, bool DisableNoScroll);
void IESetScrollPos(TCustomControl* Control, TScrollBarKind Bar, bool Redraw, double Position);
void IEShowScrollBar(TCustomControl* Control, TScrollBarKind Bar, bool Show);
// Enabling enables both arrows, disabling disables both.
void IEEnableScrollBar(TCustomControl* Control, TScrollBarKind Bar, bool Enable);
// The scroll code of a bar's message (SB_LINEUP 0 .. SB_ENDSCROLL 8) as a view command; thumb
// position and thumb track, and codes the system does not send, are positions.
TIEScrollCommand IEScrollCodeToCommand(int32_t Code);
// The second line of the version overlay (the debug text) shows while this is on.
void IESetDebugOverlay(bool Value);
bool IEDebugOverlay();

// Messages the view posts to itself (run as queued calls on the GUI thread).
constexpr uint32_t IEViewMsgIORefresh = 8024;  // refresh after a load on a worker
constexpr uint32_t IEViewMsgHoverToolbar = 8025;
constexpr uint32_t IEViewMsgIONotify = 8026;   // WParam: the I/O work type
constexpr uint32_t IEViewMsgDShowFrame = 8044, IEViewMsgDShowEvent = 8045;
constexpr uint32_t IEViewMsgIOProgress = 8046;  // WParam: the percentage
constexpr uint32_t IEViewMsgIOFinish = 8047;
constexpr uint32_t IEViewMsgMediaFoundation = 8054;
constexpr uint32_t IEViewMsgTextEditor = 8061;  // the rest of an in-place editor's activation

class TIEView : public TCustomControl, public TIEAttachedView {
public:
  TIEView();
  // Every listener still registered hears iectDestroying once, in registration order.
  ~TIEView() override;

  // ---- Listeners ----
  // Appends a listener; the handle it returns removes it. A listener registered twice is called
  // twice.
  void* RegisterBitmapChangeEvent(TIEBitmapChangeEvent Callback) override;
  // A null or unknown handle is ignored.
  void RemoveBitmapChangeEvent(void* Handle) override;
  // Calls every listener in registration order; one that removes listeners meanwhile is safe.
  virtual void CallBitmapChangeEvents(TIEChangeType Change);

  // ---- Background ----
  TColor Background() const override { return fBackground; }
  void SetBackground(TColor Value) override { fBackground = Value; }
  TIEBackgroundStyle BackgroundStyle() const { return fBackgroundStyle; }
  void SetBackgroundStyle(TIEBackgroundStyle Value);
  TColor BackgroundColor2() const { return fBackgroundColor2; }
  void SetBackgroundColor2(TColor Value);
  TIEGDIPlusGradient GradientDir() const { return fGradientDir; }
  void SetGradientDir(TIEGDIPlusGradient Value);
  TColor GradientEndColor() const { return fGradientEndColor; }
  void SetGradientEndColor(TColor Value);
  int32_t ChessboardSize() const { return fChessboardSize; }
  TBrushStyle ChessboardBrushStyle() const { return fChessboardBrushStyle; }
  // The picture drawn over the background; never null (empty when none). Setting copies the
  // picture (nullptr empties it).
  TPicture* Wallpaper() const { return fWallpaper.get(); }
  void SetWallpaper(const TPicture* Value);
  TIEWallpaperStyle WallpaperStyle() const { return fWallpaperStyle; }
  void SetWallpaperStyle(TIEWallpaperStyle Value);
  // Stores size and brush; colours other than clNone become the background and the second
  // colour. Nothing is repainted.
  void SetChessboardStyle(int32_t Size, TBrushStyle BrushStyle, TColor Color1, TColor Color2);

  TIEUpdateReason UpdateReason() const { return fUpdateReason; }
  void SetUpdateReason(TIEUpdateReason Value) override { fUpdateReason = Value; }
  TBorderStyle BorderStyle() const { return fBorderStyle; }
  void SetBorderStyle(TBorderStyle Value);

  // ---- Scroll bars ----
  TScrollStyle ScrollBars() const { return fScrollBars; }
  virtual void SetScrollBars(TScrollStyle Value);
  bool ScrollBarsAlwaysVisible() const { return fScrollBarsAlwaysVisible; }
  void SetScrollBarsAlwaysVisible(bool Value);
  TScrollStyle CurrentScrollBars() const;
  TIEScrollBarParams& HScrollBarParams() { return fHScrollBarParams; }
  TIEScrollBarParams& VScrollBarParams() { return fVScrollBarParams; }
  // Visible: range 0..65535 with Page and Position (truncated), arrows enabled; else an empty,
  // disabled range. Then the bars Kind names are shown.
  void SetScrollBarState(TScrollStyle Kind, bool Visible, double Page, double Position);
  // Touches a bar only when its visibility differs from Show.
  void ShowScrollBars(TScrollStyle Kind, bool Show);

  // ---- Wheel ----
  TIEMouseWheelParams& MouseWheelParams() { return fMouseWheelParams; }
  TIEMouseWheelParams& MouseWheelParamsAlt() { return fMouseWheelParamsAlt; }

  // ---- Views' shared operations ----
  TIEBitmap* GetIEBitmap() override { return nullptr; }
  // The shown picture as a TBitmap; none in the base.
  virtual TBitmap* Bitmap() { return nullptr; }
  // The canvas the control paints on (its window surface's).
  TCanvas* GetCanvas();
  void ImageChange(int32_t) override {}
  void Update() override { TCustomControl::Update(); }
  void QueueIORefresh() override { PostMessage(IEViewMsgIORefresh, 0, 0); }
  void PostViewMessage(uint32_t Msg, intptr_t WParam, intptr_t LParam) override { PostMessage(Msg, WParam, LParam); }
  virtual void LockPaint() = 0;
  virtual int32_t UnlockPaint() = 0;
  virtual int32_t NPUnlockPaint() = 0;
  bool HasParentWindow() const override { return HasParent(); }

  // ---- Version overlay ----
  // The library's version text (the settings' VevozAdVersion); a write is ignored.
  std::string VevozAdVersion() const;
  void SetVevozAdVersion(const std::string&) {}
  // Drawn at the lower right of every paint; setting it repaints at once.
  bool DrawVersion() const { return fDrawVersion; }
  void SetDrawVersion(bool Value);
  // " VevozAd v<version> - 24/8/2023 " in black 16-pixel Arial on white, right-aligned Margin
  // from the right, its bottom Margin above the client's; with the debug overlay on and a
  // DebugText, " Debugging: <DebugText> " goes below it and the version line one line up.
  void DrawVersionInfo(TCanvas* Canvas, const std::string& DebugText, int32_t Margin);

  TIEZoomEvent OnZoomIn;
  TIEZoomEvent OnZoomOut;
  // A command of the view's menus or hover toolbar is about to run: Action is the menu it came
  // from (null for the toolbar), ID the command.
  std::function<void(TObject* Sender, TObject* Action, int32_t ID)> OnActionExecute;
  // A dialog of the view or of a component working on it is about to be shown.
  std::function<void(TObject* Sender, TIEDlgType DlgType, TObject* Form)> OnShowDialog;
  void DoShowDialog(TIEDlgType DlgType, TObject* Form) override {
    if (OnShowDialog) OnShowDialog(this, DlgType, Form);
  }

protected:
  // One wheel notch: Direction -1 (away from the user) or +1, client coordinates.
  virtual void MouseWheelScroll(int32_t Direction, int32_t X, int32_t Y) = 0;
  virtual void InitializeView() {}
  void CreateWnd() override;
  bool MouseWheel(TShiftState Shift, int32_t WheelDelta, int32_t X, int32_t Y) override;

  TColor fBackground = clBtnFace;
  TIEBackgroundStyle fBackgroundStyle = iebsSolid;
  TIEGDIPlusGradient fGradientDir = gpgVertical;
  TColor fGradientEndColor = clBtnShadow;
  TColor fBackgroundColor2 = clNone;
  int32_t fChessboardSize = 16;
  TBrushStyle fChessboardBrushStyle = bsSolid;
  std::unique_ptr<TPicture> fWallpaper;
  TIEWallpaperStyle fWallpaperStyle = iewoNormal;
  TIEUpdateReason fUpdateReason = ieurDefault;
  TBorderStyle fBorderStyle = bsSingle;
  TScrollStyle fScrollBars = ssBoth;
  bool fHScrollBarVisible = false;
  bool fVScrollBarVisible = false;
  TIEScrollBarParams fHScrollBarParams, fVScrollBarParams;
  bool fScrollBarsAlwaysVisible = false;
  TIEMouseWheelParams fMouseWheelParams, fMouseWheelParamsAlt;
  bool fInitialized = false;
  bool fDrawVersion = false;

private:
  struct TListener {
    TIEBitmapChangeEvent Callback;
  };
  std::list<std::unique_ptr<TListener>> fBmpChange;
};
