/*
 * Keeps a bitmap as a layer of a view and loads, crops, clears, renders, exports and paints it. A
 * resized size of 0 on an axis stands for the bitmap's own size there, and the size, crop and
 * paint code all build on that. PaintTo tries a straight draw through the view's tables, then
 * direct sampling of a turned layer, and last a general route that may build a work bitmap. Both
 * turned routes go through placeTurned, which overwrites the layer's position for the moment, so
 * its callers save position and size and put them back.
 */
#include "layers/image_layer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "bitmap/bitmap.h"
#include "bitmap/virtual_bitmaps.h"
#include "core/settings.h"
#include "core/geometry.h"
#include "core/message_words.h"
#include "io/io_params.h"
#include "components/vevozad_io.h"
#include "components/vevozad_proc.h"
#include "layers/svg_export.h"
#include "platform/gui/canvas.h"
#include "platform/rtl/errors.h"
#include "platform/rtl/rounding.h"
#include "processing/affine_draw.h"
#include "processing/alpha_rect.h"
#include "view/layer_drawing.h"
#include "view/layer_owner.h"

TIEImageLayer::TIEImageLayer(TVevozAdView* Owner, TIEBitmap* TemplateBitmap, bool JustAssign) : TIELayer(Owner) {
  fUpdating = true;
  fKind = ielkImage;
  if (JustAssign && TemplateBitmap) {
    fBitmap = TemplateBitmap;
  } else {
    // Also reached with JustAssign set but no template, so fBitmap is non-null after construction
    // in either branch.
    auto b = std::make_unique<TIEBitmap>();
    if (TemplateBitmap) {
      b->SetLocation(TemplateBitmap->Location());
      b->Allocate(TemplateBitmap->Width(), TemplateBitmap->Height(), TemplateBitmap->PixelFormat());
    }
    fBitmap = b.release();
  }
  // Set for an adopted template as well: the destructor deletes it unless
  // SetIE_FreeBitmapOnDestroy(false) is called later.
  fFreeBitmapOnDestroy = true;
  SetDefaults();
  fUpdating = false;
}

TIEImageLayer::TIEImageLayer(TVevozAdView* Owner, int32_t Width, int32_t Height)
    : TIEImageLayer(Owner, nullptr, false) {
  fBitmap->Allocate(Width, Height, ie24RGB);
}

TIEImageLayer::TIEImageLayer(TVevozAdView* Owner, TIELayer* TemplateLayer, double QualityFactor, bool CropAlpha)
    : TIEImageLayer(Owner, nullptr, false) {
  // The delegated constructor has already set this back to false, so it is raised again for the
  // assignments below.
  fUpdating = true;
  const double tw = TemplateLayer->WidthD(), th = TemplateLayer->HeightD();
  // An 800 x 600 template has 480000 pixels, so a factor of 2 drops to 1; at 1200 x 1000 it stays
  // 2. The product is taken in double because two int32_t sides could overflow.
  if (QualityFactor > 1 && double(TemplateLayer->Width()) * TemplateLayer->Height() < 1000000) QualityFactor = 1;
  std::unique_ptr<TIEBitmap> rendered;
  // Fractions are cut off: a width of 333 at factor 0.5 asks for 166 pixels.
  TemplateLayer->CopyToBitmap(rendered, int32_t(IETrunc(TemplateLayer->Width() * QualityFactor)),
                              int32_t(IETrunc(TemplateLayer->Height() * QualityFactor)), true, false);
  // If the template rendered nothing, the empty bitmap made by the delegated constructor stays in
  // place.
  if (rendered) {
    delete fBitmap;
    fBitmap = rendered.release();
  }
  TIELayer::Assign(TemplateLayer);
  // Assign across kinds goes through the size setters; the template's exact box is wanted.
  fPosX = TemplateLayer->PosXD();
  fPosY = TemplateLayer->PosYD();
  // For a factor other than 1 the box keeps the template's size while the bitmap has its own: 1200
  // x 1000 at factor 2 gives 2400 x 2000 pixels shown in a 1200 x 1000 box.
  fResizedWidth = tw;
  fResizedHeight = th;
  fRotate = 0;
  IE_ApplySmoothing = TemplateLayer->EdgeSmoothingColor();
  fMaskInverted = TemplateLayer->MaskInverted();
  fBorderColor = clNone;
  // Has to come before the crop, which scales its shift and the new box by the resized size that
  // holds at that moment.
  if (QualityFactor == 1) RestoreSize();
  if (CropAlpha) this->CropAlpha();
  fUpdating = false;
}

TIEImageLayer::~TIEImageLayer() {
  if (fFreeBitmapOnDestroy) delete fBitmap;
}

// Painting, rendering, cropping, clearing, assigning, SVG export and the open dialog call this
// before they touch fBitmap, which the owner may still be filling. A layer without owner goes on
// at once.
void TIEImageLayer::waitForImage() const {
  if (fOwner) fOwner->WaitForImageReady();
}

void TIEImageLayer::SetKindDefaults() {
  fBorderColor = clNone;
  fBorderWidth = 1;
  Magnify.Enabled = false;
  Magnify.Rate = 2.0;
  Magnify.Style = iemRectangle;
  Magnify.Source = iemCanvas;
  fResampleFilter = rfFastLinear;
  fUseResampleFilter = false;
}

// The free flag is not touched here. While it is true the destructor deletes whichever bitmap is
// current, so a Bmp that belongs to someone else needs SetIE_FreeBitmapOnDestroy(false) as well.
void TIEImageLayer::SetBitmapEx(TIEBitmap* Bmp, bool DoCopy) {
  if (DoCopy) {
    fBitmap->AssignEx(Bmp, false);
  } else {
    fBitmap = Bmp;
  }
}

bool TIEImageLayer::Modified() const { return fModified || (fBitmap && fBitmap->Modified()); }

// Clearing has to reach the bitmap too, or Modified() would go on returning true through the
// bitmap's own flag. Setting marks the layer alone.
void TIEImageLayer::SetModified(bool Value) {
  TIELayer::SetModified(Value);
  if (!Value && fBitmap) fBitmap->SetModified(false);
}

void TIEImageLayer::SetAlphaEdgeFeathering(int32_t v) {
  fAlphaEdgeFeathering = v;
  // The returned channel is not used; the call is made for its effect on the bitmap.
  if (fBitmap && !fBitmap->IsEmpty()) fBitmap->AlphaChannel();
  LayerChange(false, true);
}

// The two axes are decided separately, so a layer can have a set width and still take its height
// from the bitmap.
double TIEImageLayer::WidthD() const { return fResizedWidth == 0 ? double(fBitmap->Width()) : fResizedWidth; }
double TIEImageLayer::HeightD() const { return fResizedHeight == 0 ? double(fBitmap->Height()) : fResizedHeight; }
int32_t TIEImageLayer::OriginalWidth() const { return fBitmap->Width(); }
int32_t TIEImageLayer::OriginalHeight() const { return fBitmap->Height(); }

// A 640 x 480 bitmap gives 1.333. The result 0 means there is no ratio to keep: the bitmap has no
// height, or the magnifier is on and the layer does not show its own picture's shape.
double TIEImageLayer::PreferredAspectRatio() const {
  if (OriginalHeight() > 0 && !Magnify.Enabled) return double(OriginalWidth()) / OriginalHeight();
  return 0;
}

std::string TIEImageLayer::GetDescription() const {
  // Both sides must exceed 1, so the 1 x 1 bitmap that Clear makes for zero sizes counts as blank,
  // and so does one of 1 x 500.
  if (OriginalWidth() > 1 && OriginalHeight() > 1)
    return std::to_string(OriginalWidth()) + " x " + std::to_string(OriginalHeight()) + " " +
           LookupMessageWord(IEMsg_Pixels);
  return LookupMessageWord(IEMsg_Blank);
}

bool TIEImageLayer::SupportsFeature(TIELayerFeatures Feature) const {
  switch (Feature) {
    case ielfBorder:
    case ielfRotation:
    case ielfMoveRotationCenter:
      return true;
    case ielfAspectRatio: {
      // A layer whose height was never resized has fResizedHeight 0 and leaves here, which also
      // keeps the division below from dividing by zero.
      if (OriginalHeight() <= 0 || fResizedHeight <= 0) return false;
      // Ratios count as different when they differ after scaling by 50 and rounding.
      return IERound(fResizedWidth / fResizedHeight * 50) != IERound(double(OriginalWidth()) / OriginalHeight() * 50);
    }
    default:
      return false;
  }
}

// Source must be an image layer, as the cast is not checked. The pixels go into this layer's
// existing bitmap, so its pointer and free flag stay as they are.
void TIEImageLayer::AssignKind(TIELayer* Source) {
  auto* src = static_cast<TIEImageLayer*>(Source);
  waitForImage();
  fBitmap->AssignEx(src->fBitmap, false);
  Magnify = src->Magnify;
  fResampleFilter = src->fResampleFilter;
  fUseResampleFilter = src->fUseResampleFilter;
}

// Other must be an image layer too; nothing checks the cast.
void TIEImageLayer::SwapKind(TIELayer* Other) {
  auto* o = static_cast<TIEImageLayer*>(Other);
  fBitmap->Swap(o->fBitmap);
  std::swap(fFreeBitmapOnDestroy, o->fFreeBitmapOnDestroy);
  std::swap(Magnify, o->Magnify);
  std::swap(fResampleFilter, o->fResampleFilter);
  std::swap(fUseResampleFilter, o->fUseResampleFilter);
  if (fOwner && fOwner->IEBitmap() == o->fBitmap) fOwner->IE_SetBitmap(fBitmap, o->fBitmap);
}

void TIEImageLayer::CopyToBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                 bool EnableAlpha, bool UseDisplayAR) {
  RenderLayerBitmap(Dest, CreateWidth, CreateHeight, fOwner ? fOwner->LayersFastOutput() : false, EnableAlpha,
                    UseDisplayAR, 1, false);
}

void TIEImageLayer::RenderLayerBitmap(std::unique_ptr<TIEBitmap>& Dest, int32_t CreateWidth, int32_t CreateHeight,
                                      bool, bool EnableAlpha, bool UseDisplayAR, uint8_t Purpose, bool) {
  // For these two purposes Dest is left as it came, possibly null. CopyToBitmap passes 1 and so
  // gets past this.
  if (Purpose == 2 || Purpose == 3) return;
  waitForImage();
  // A size below 1 falls back to the bitmap's own pixels, not to the resized box of the layer.
  if (CreateWidth < 1) CreateWidth = OriginalWidth();
  if (CreateHeight < 1) CreateHeight = OriginalHeight();
  if (!Dest) {
    Dest = std::make_unique<TIEBitmap>();
    Dest->Allocate(1, 1, ie24RGB);
    Dest->Fill(double(clWhite));
  }
  if (fBitmap->IsEmpty())
    Dest->Allocate(0, 0, ie24RGB);
  else
    Dest->Assign(fBitmap);
  if (OriginalWidth() > 0 && OriginalHeight() > 0 && fBorderColor != clNone) {
    // Dest has just been assigned from fBitmap, so both ratios are 1 and the frame is fBorderWidth
    // bitmap pixels wide. The resampling below then scales it with the picture: 4 pixels become
    // about 2 when the output is half as large.
    const int64_t pw = IERound(std::min(double(Dest->Width()) / OriginalWidth(),
                                        double(Dest->Height()) / OriginalHeight()) * fBorderWidth);
    if (pw > 0) IEDrawLayerBorder(Dest.get(), 0, 0, Dest->Width(), Dest->Height(), int32_t(pw), fBorderColor);
  }
  if (UseDisplayAR) {
    // The shape comes from the layer's box, not from the bitmap: a layer of 200 x 100 asked for at
    // 100 x 100 is fitted to 100 x 50 and then centred by Resize.
    const TSize s = IEFitImageSize(Width(), Height(), CreateWidth, CreateHeight, true, false);
    Dest->Resample(s.cx, s.cy, fResampleFilter, false, false);
    // Comes before Resize, so that the bitmap already has its alpha channel when the margins are
    // added.
    if (EnableAlpha) Dest->AlphaChannel();
    Dest->Resize(CreateWidth, CreateHeight, 16777215, 0, iehCenter, ievCenter);
  } else {
    Dest->Resample(CreateWidth, CreateHeight, fResampleFilter, false, false);
  }
  if (!EnableAlpha) Dest->RemoveAlphaChannel(false, 0xFFFFFF);
  // Runs last, so the handler gets the picture at its final size and can still change what the
  // caller receives.
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(Dest.get(), LayerIndex());
}

std::string TIEImageLayer::GetAsSVG() {
  waitForImage();
  const int32_t format = fOwner ? fOwner->IO()->Params()->SVG_ImageCompression() : 8;
  // The SVG opacity joins both settings: a transparency of 128 with opacity 0.5 gives 128 / 255 *
  // 0.5, about 0.25.
  return SvgLink(SvgImage(fBitmap, format, PosX(), PosY(), Width(), Height(), fBorderWidth, fBorderColor, Rotate(),
                          fTransparency / 255.0 * fOpacity, fHint, fName),
                 fURL);
}

void TIEImageLayer::Clear(TColor FillColor, int32_t Width, int32_t Height) {
  waitForImage();
  fBitmap->Allocate(std::max(Width, 1), std::max(Height, 1), ie24RGB);
  fBitmap->Fill(double(FillColor));
  // Drops an earlier resize, which would otherwise stretch the new bitmap to the old box.
  fResizedWidth = fResizedHeight = 0;
  if (Width <= 1) fPosX = 1;
  if (Height <= 1) fPosY = 1;
  LayerChange(true, true);
}

bool TIEImageLayer::CropAlpha() {
  waitForImage();
  const TRect r = _IEGetNonTransparentRect(fBitmap);
  // A negative right or bottom edge is how the search reports that no pixel is visible.
  if (r.Right < 0 || r.Bottom < 0) return false;
  // Must be read before Crop changes the bitmap, since the scale is the old box divided by the old
  // pixel size.
  const int32_t oldW = fBitmap->Width(), oldH = fBitmap->Height();
  fBitmap->Crop(r, clWhite);
  // Turns cropped bitmap pixels into layer units. A 200 pixel wide bitmap shown at 400 has scale
  // 2: cutting 10 pixels on the left moves the layer by 20, and 150 remaining pixels get a width
  // of 150 * 400 / 200 = 300.
  const double sx = fResizedWidth > 0 ? fResizedWidth / oldW : 1;
  const double sy = fResizedHeight > 0 ? fResizedHeight / oldH : 1;
  fPosX += r.Left * sx;
  fPosY += r.Top * sy;
  if (fResizedWidth > 0) fResizedWidth = double(fBitmap->Width()) * fResizedWidth / oldW;
  if (fResizedHeight > 0) fResizedHeight = double(fBitmap->Height()) * fResizedHeight / oldH;
  LayerChange(true, true);
  return true;
}

void TIEImageLayer::RestoreSize() {
  fResizedWidth = 0;
  fResizedHeight = 0;
}

bool TIEImageLayer::ExecuteOpenDialog() {
  if (!fOwner) return false;
  waitForImage();
  const std::string file = fOwner->IO()->ExecuteOpenDialog(std::string(), std::string(), false, 0, std::string(),
                                                           std::string(), std::string(), iofDefault, iofDefault,
                                                           iesfImagesOnly);
  // Cancelling leaves before the undo entry is saved, so no empty entry appears.
  if (file.empty()) return false;
  TVevozAdProc* proc = fOwner->Proc();
  if (proc->AutoUndo() && fOwner->LayerOptions().Contains(loAutoUndoChangesByUser)) {
    // The picture and the box fitted to it change together: the entry keeps the layers whole,
    // so that undoing puts the old picture back in its own box.
    proc->SaveUndo(LookupMessageWord(IEMsg_SelectImage), ieuObjectsAndLayers, true, 999);
  }
  LayerChange(true, true);
  const bool ok = fBitmap->Read(file, nullptr, true);
  // Needs the new bitmap's dimensions, so it follows Read. This step and the update also run when
  // Read fails; the result is what tells the caller.
  RestoreAspectRatio(true);
  fOwner->Update();
  return ok;
}

// False until placeTurned has replaced the starting corners of -1, so when this is true
// PointInRotatedOutline has real corners to test.
bool TIEImageLayer::DrawingIsRotated() const {
  return Rotate() != 0 && fBitmap->Width() >= 1 && fBitmap->Height() >= 1 && RotatedClientAreaPts[0].X != -1 &&
         RotatedClientAreaPts[0].Y != -1;
}

bool TIEImageLayer::PointInRotatedOutline(int32_t x, int32_t y) const {
  return IEPointInPolygon(x, y, RotatedClientAreaPts, 4);
}

// ---- Painting ----

void TIEImageLayer::Magnifier(TIEBitmap* Source, TIEBitmap* DstBitmap, TResampleFilter Filter) {
  // Source can be the layer's own fBitmap: PaintTo passes it when the picture was neither turned
  // nor scaled beforehand. Its size and pixels are then replaced by the magnified view for good.
  if (fResizedWidth > 0) Source->SetWidth(int32_t(IERound(fResizedWidth)));
  if (fResizedHeight > 0) Source->SetHeight(int32_t(IERound(fResizedHeight)));
  if (Source->Width() < 1 || Source->Height() < 1) return;
  // Uses fOwner unchecked; PaintTo calls this only when there is an owner.
  const double zx = fOwner->ZoomX() / 100, zy = fOwner->ZoomY() / 100;
  // The screen area to enlarge is the layer's size on screen divided by the rate. At 100 % zoom
  // and rate 2, a 200 pixel wide layer reads the 100 pixels around its centre and spreads them
  // over its 200.
  const int32_t srcW = int32_t(IETrunc(Source->Width() * zx / Magnify.Rate));
  const int32_t srcH = int32_t(IETrunc(Source->Height() * zy / Magnify.Rate));
  const int32_t cx = fOwner->XBmp2Scr(PosX()) + int32_t(IETrunc(Source->Width() * zx / 2));
  const int32_t cy = fOwner->YBmp2Scr(PosY()) + int32_t(IETrunc(Source->Height() * zy / 2));
  const int32_t left = cx - srcW / 2, top = cy - srcH / 2, right = left + srcW, bottom = top + srcH;
  if (Magnify.Source == iemBackgroundLayer) {
    if (Source->PixelFormat() != ie24RGB) Source->SetPixelFormat(ie24RGB);
    TIEBitmap* bg = fOwner->GetLayer(0)->GetBitmap();
    // The area was worked out in screen pixels and is converted back here, because the background
    // is read in its own bitmap coordinates.
    const int32_t l = fOwner->XScr2Bmp(left), t = fOwner->YScr2Bmp(top);
    const int32_t w = fOwner->XScr2Bmp(right) - l + 1, h = fOwner->YScr2Bmp(bottom) - t + 1;
    // Past the background's edge the magnifier keeps what it showed last.
    if (l >= 0 && t >= 0 && l < bg->Width() - w && t < bg->Height() - h && w < bg->Width() && h < bg->Height()) {
      Source->Fill(0.0);
      bg->RenderToTIEBitmapEx(Source, 0, 0, Source->Width(), Source->Height(), l, t, w, h, true, 255, Filter,
                              ielNormal, 1.0);
    }
  } else {
    // Reads what DstBitmap holds right now, so the magnifier must run before this layer itself is
    // drawn there.
    Source->Canvas()->CopyRect(Rect(0, 0, Source->Width(), Source->Height()), DstBitmap->Canvas(),
                               Rect(left, top, right, bottom));
  }
  TIEBitmap* alpha = Source->AlphaChannel();
  if (Magnify.Style == iemRectangle) {
    alpha->Fill(255.0);
    alpha->SetFull(true);
  } else {
    // Starts fully transparent and then draws a filled white ellipse, so the corners outside it
    // stay invisible. The full flag is cleared because the mask is no longer 255 throughout.
    alpha->Fill(0.0);
    alpha->SetFull(false);
    TCanvas* cv = alpha->Canvas();
    cv->Pen()->SetStyle(psSolid);
    cv->Pen()->SetMode(pmCopy);
    cv->Pen()->SetWidth(1);
    cv->Pen()->SetColor(0xFFFFFF);
    cv->Brush()->SetStyle(bsSolid);
    cv->Brush()->SetColor(0xFFFFFF);
    cv->Ellipse(0, 0, Source->Width() - 1, Source->Height() - 1);
  }
}

void TIEImageLayer::PaintTo(TIEBitmap* DstBitmap, int32_t LyrIdx, int32_t* XLUT, int32_t* YLUT, const TRect* UpdRect,
                            int32_t xDst, int32_t yDst, int32_t dxDst, int32_t dyDst, int32_t xSrc, int32_t ySrc,
                            int32_t dxSrc, int32_t dySrc, bool EnableAlpha, bool SolidBackground,
                            TResampleFilter Filter, TIEAntialiasMode RotationFilter, bool) {
  waitForImage();
  // Frame width in screen pixels: 3 at 200 % zoom gives 6, while 1 at 10 % gives 0.1 and rounds to
  // 0.
  const int32_t PW = fOwner ? int32_t(IERound(fBorderWidth * fOwner->ZoomX() / 100)) : fBorderWidth;
  if (fOwner && fOwner->LayersFastDrawingActive()) {
    const TIELayerFastDrawingEffects fx = IEGlobalSettings()->LayerFastDrawingEffects();
    // Changes the parameter of this call only; the layer's settings stay.
    if (fx.Contains(ieleNoImageFilters)) Filter = rfNone;
    if (fx.Contains(ieleNoRotationFilter)) RotationFilter = ierNone;
  }
  // The rectangles and tables passed in describe the view's picture, so they fit just a lone layer
  // 0 at its own size, at the origin and unturned. The general route below works out its own
  // rectangles and passes null tables.
  const bool direct = fOwner && LyrIdx == 0 && fOwner->LayersCount() == 1 && !fOwner->LayerEditingMode() &&
                      fResizedWidth == 0 && fResizedHeight == 0 && PosX() == 0 && PosY() == 0 && Rotate() == 0 &&
                      !SoftShadow->Enabled && !InnerGlow->Enabled && !fOwner->HasBeforeDrawLayer();
  if (direct) {
    const TIEDrawingInfo d{xDst, yDst, dxDst, dyDst, xSrc, ySrc, dxSrc, dySrc};
    DrawLayerBitmap(DstBitmap, LyrIdx, fBitmap, false, XLUT, YLUT, UpdRect, d, EnableAlpha, SolidBackground, Filter);
    // Set by hand, since this route returns before CalcClientAreaBox.
    fClientAreaBox = Rect(xDst, yDst, xDst + dxDst, yDst + dyDst);
    fDrawingInfo = d;
    if (fBorderWidth > 0 && fBorderColor != clNone) IEDrawLayerBorder(DstBitmap, xDst, yDst, dxDst, dyDst, PW, fBorderColor);
    return;
  }
  if (Rotate() != 0 && paintTurnedDirect(DstBitmap, LyrIdx, UpdRect, EnableAlpha, Filter, RotationFilter, PW)) return;
  TIEBitmap* source = fBitmap;
  // Kept because the turned branch overwrites position and size with those of the turned box.
  const double rememberedPosX = PosX(), rememberedPosY = PosY();
  const double rememberedRW = fResizedWidth, rememberedRH = fResizedHeight;
  const int32_t W = Width(), H = Height();
  bool borderDrawn = false;
  std::unique_ptr<TIEBitmap> work, rotated, scaled;
  if (Rotate() != 0) {
    TIEBitmap* w = source;
    if (source->Width() != W || source->Height() != H || fBorderWidth >= 1) {
      // A copy takes the scaling and the frame, so fBitmap is not altered. The frame must be drawn
      // before turning to turn with the picture, and borderDrawn stops a second, upright one at
      // the end.
      work = std::make_unique<TIEBitmap>();
      work->Assign(source);
      work->Resample(W, H, rfNone, false, false);
      IEDrawLayerBorder(work.get(), 0, 0, W, H, PW, fBorderColor);
      borderDrawn = true;
      w = work.get();
    }
    if (RotationFilter == ierBilinear || RotationFilter == ierBicubic) {
      rotated = std::make_unique<TIEBitmap>();
      rotated->Assign(w);
      rotated->AlphaChannel();
      rotated->Rotate(Rotate(), RotationFilter, clNone);
      rotated->AlphaChannel()->SyncFull();
    } else {
      // A work copy is handed over to the rotated view, which then owns it. With no copy, w is
      // fBitmap itself and the last argument is false, so the view does not delete the layer's
      // bitmap.
      TIEBitmap* owned = work ? work.release() : nullptr;
      auto v = std::make_unique<TIEVirtualRotatedBitmap>(owned ? owned : w, Rotate(), 0, owned != nullptr);
      TIEBitmap* alphaSource = (owned ? owned : w)->AlphaChannel();
      // Never owns its source: the channel belongs to the bitmap under the colour view.
      auto va = std::make_unique<TIEVirtualRotatedBitmap>(alphaSource, Rotate(), 0, false);
      va->SetFull(false);
      v->ReplaceAlphaChannel(std::move(va));
      rotated = std::move(v);
    }
    work.reset();
    source = rotated.get();
    // CalcClientAreaBox and CalcDrawingRects work from the members, so these hold the turned size
    // until drawing is done; 100 x 50 turned by 90 degrees counts as 50 x 100.
    fResizedWidth = source->Width();
    fResizedHeight = source->Height();
    placeTurned(W, H, rememberedPosX, rememberedPosY);
  } else if (SoftShadow->Enabled && (source->Width() != W || source->Height() != H || fBorderWidth > 0)) {
    // Scaled and framed up front, so that the frame belongs to the picture drawn with the shadow.
    scaled = std::make_unique<TIEBitmap>();
    scaled->Assign(source);
    scaled->Resample(W, H, rfNone, false, false);
    IEDrawLayerBorder(scaled.get(), 0, 0, W, H, PW, fBorderColor);
    borderDrawn = true;
    source = scaled.get();
  }
  // Layer 0 is left out. Running before the event lets the handler see the magnified picture.
  if (LyrIdx > 0 && Magnify.Enabled && Magnify.Rate >= 1 && fOwner) Magnifier(source, DstBitmap, Filter);
  if (fOwner && fOwner->HasBeforeDrawLayer()) fOwner->DoBeforeDrawLayer(source, LyrIdx);
  CalcClientAreaBox(true);
  const TIEDrawingInfo d = CalcDrawingRects(source->Width(), source->Height());
  DrawLayerBitmap(DstBitmap, LyrIdx, source, source != fBitmap && !rotated, nullptr, nullptr, UpdRect, d, EnableAlpha,
                  SolidBackground, Filter);
  if (!borderDrawn && fBorderWidth > 0 && fBorderColor != clNone)
    IEDrawLayerBorder(DstBitmap, d.XDst, d.YDst, d.WidthDst, d.HeightDst, PW, fBorderColor);
  fDrawingInfo = d;
  // Only the turned branch replaced these members. The drawing rectangles were computed from the
  // turned values, so the restore has to wait until here.
  if (rotated) {
    fResizedWidth = rememberedRW;
    fResizedHeight = rememberedRH;
    fPosX = rememberedPosX;
    fPosY = rememberedPosY;
  }
}

// Takes the position as arguments because it overwrites fPosX and fPosY. For a 100 x 50 layer
// turned 90 degrees about its middle, the corners span x 25 to 75 and y -25 to 75, so the box
// starts 25 right of and 25 above the given position.
void TIEImageLayer::placeTurned(int32_t W, int32_t H, double PosX, double PosY) {
  TPoint pts[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  IERotatePoints(pts, 4, Rotate(), int32_t(IETrunc(W * fRotateCenterX)), int32_t(IETrunc(H * fRotateCenterY)));
  int32_t minX = pts[0].X, minY = pts[0].Y;
  for (const TPoint& p : pts) {
    minX = std::min(minX, p.X);
    minY = std::min(minY, p.Y);
  }
  fPosX = minX + PosX;
  fPosY = minY + PosY;
  // A layer with locked size ignores the zoom, so its corners are not scaled either.
  const bool locked = fScaleLocking.Contains(ieslSize);
  const double zx = (fOwner && !locked) ? fOwner->ZoomX() / 100 : 1, zy = (fOwner && !locked) ? fOwner->ZoomY() / 100 : 1;
  const int32_t offX = fOwner ? fOwner->OffX() - fOwner->ViewX() : 0, offY = fOwner ? fOwner->OffY() - fOwner->ViewY() : 0;
  // At 200 % zoom a corner at x 75 of a layer at x 10 lands on (75 + 10) * 2 = 170, plus the view
  // offset.
  for (int i = 0; i < 4; ++i)
    RotatedClientAreaPts[i] = TPoint{int32_t(IETrunc((pts[i].X + PosX) * zx)) + offX,
                                     int32_t(IETrunc((pts[i].Y + PosY) * zy)) + offY};
}

// Brings the hit test geometry up to date without painting. Unturned layers, and those with
// nothing to turn, need the plain box alone.
void TIEImageLayer::PlaceForHitTest() {
  const int32_t W = Width(), H = Height();
  if (!fOwner || Rotate() == 0 || W < 1 || H < 1 || fBitmap->Width() < 1 || fBitmap->Height() < 1) {
    CalcClientAreaBox(true);
    return;
  }
  // The box and corners the turned picture is drawn in (as paintTurnedDirect places it).
  placeTurnedBox(W, H, false);
}

// The client area box and the corners outlast this call; position and size are borrowed for the
// calculation and put back. The rectangles must be computed before that, while the members still
// describe the turned box.
TIEDrawingInfo TIEImageLayer::placeTurnedBox(int32_t W, int32_t H, bool Rects) {
  const double savedX = fPosX, savedY = fPosY, savedW = fResizedWidth, savedH = fResizedHeight;
  int32_t rw = 0, rh = 0;
  IEGetRotatedSize(W, H, Rotate(), rw, rh);
  fResizedWidth = rw;
  fResizedHeight = rh;
  placeTurned(W, H, PosX(), PosY());
  CalcClientAreaBox(true);
  const TIEDrawingInfo d = Rects ? CalcDrawingRects(rw, rh) : TIEDrawingInfo{};
  fPosX = savedX;
  fPosY = savedY;
  fResizedWidth = savedW;
  fResizedHeight = savedH;
  return d;
}

bool TIEImageLayer::canPaintTurnedDirect(TIEBitmap* DstBitmap, int32_t LyrIdx, bool EnableAlpha, int32_t PW) const {
  const TIEBitmap* b = fBitmap;
  auto inMemory = [](const TIEBitmap* m) {
    return !m->IsVirtual() && (m->Location() == ieMemory || m->Location() == ieTBitmap);
  };
  // Sampling reads the stored pixels as they are, so a bitmap with contrast, level, channel offset
  // or colour map settings has to take the other route to have them applied.
  const bool plain = b->PixelFormat() == ie24RGB && b->Width() >= 1 && b->Height() >= 1 && inMemory(b) &&
                     b->Contrast() == 0 && !b->EnableChannelOffset() && b->BlackValue() == 0 &&
                     b->WhiteValue() == 0 && b->ColorMap().empty();
  const TIEBitmap* a = b->AlphaChannelOpt();
  // One map addresses colour and alpha alike, so the channel must match the bitmap pixel for
  // pixel; having none is fine.
  const bool alphaOk = !a || (a->PixelFormat() == ie8g && a->Width() == b->Width() && a->Height() == b->Height() &&
                              inMemory(a));
  const TDrawingEffects fx = DrawingEffects(LyrIdx);
  const bool effects = fx.Feather || fx.Shadow || fx.Glow || fx.Smoothing || fFlip != fdNone ||
                       (LyrIdx > 0 && Magnify.Enabled && Magnify.Rate >= 1);
  // Whatever works on the turned picture itself (a frame drawn into it, effects, the magnifier,
  // the before-draw event) still goes the way of the turned bitmap.
  return fOwner && EnableAlpha && plain && alphaOk && DstBitmap && DstBitmap->PixelFormat() == ie24RGB && !effects &&
         (fBorderColor == clNone || PW < 1) && !fOwner->HasBeforeDrawLayer();
}

bool TIEImageLayer::paintTurnedDirect(TIEBitmap* DstBitmap, int32_t LyrIdx, const TRect* UpdRect, bool EnableAlpha,
                                      TResampleFilter Filter, TIEAntialiasMode RotationFilter, int32_t PW) {
  if (!canPaintTurnedDirect(DstBitmap, LyrIdx, EnableAlpha, PW)) return false;
  const int32_t W = Width(), H = Height();
  if (W < 1 || H < 1) return false;
  // The same place and drawing rectangles as the turned bitmap would get; only the pixels come
  // straight from the layer's bitmap.
  const TIEDrawingInfo d = placeTurnedBox(W, H, true);
  fDrawingInfo = d;
  int32_t rw = 0, rh = 0;
  IEGetRotatedSize(W, H, Rotate(), rw, rh);
  // True although nothing is drawn: the layer has no visible part, and false would send PaintTo
  // through the slower route for nothing.
  if (d.WidthDst < 1 || d.HeightDst < 1 || d.WidthSrc < 1 || d.HeightSrc < 1) return true;
  TIEAffineDrawParams p;
  p.Map = turnedMap(d, rw, rh, W, H);
  p.Clip = Rect(d.XDst, d.YDst, d.XDst + d.WidthDst, d.YDst + d.HeightDst);
  if (UpdRect) {
    // The update rectangle is inclusive.
    p.Clip.Left = std::max(p.Clip.Left, UpdRect->Left);
    p.Clip.Top = std::max(p.Clip.Top, UpdRect->Top);
    // Adding 1 turns the inclusive edge into the exclusive one of the clip; 64 bits keep that from
    // overflowing at the largest int32_t.
    p.Clip.Right = int32_t(std::min<int64_t>(p.Clip.Right, int64_t(UpdRect->Right) + 1));
    p.Clip.Bottom = int32_t(std::min<int64_t>(p.Clip.Bottom, int64_t(UpdRect->Bottom) + 1));
  }
  // Either filter is enough for smoothing, and bicubic is drawn as bilinear here. Nearest is left
  // for when both are off, as when fast drawing disables them.
  const bool smooth = RotationFilter == ierBilinear || RotationFilter == ierBicubic || Filter != rfNone;
  p.Sampling = smooth ? ieasBilinear : ieasNearest;
  p.Transparency = fTransparency;
  p.Opacity = fOpacity;
  p.Operation = fOperation;
  IEAffineDraw(fBitmap, DstBitmap, p);
  return true;
}

TIEAffineMap TIEImageLayer::turnedMap(const TIEDrawingInfo& d, int32_t RW, int32_t RH, int32_t W, int32_t H) const {
  // Destination pixel -> position in the turned box (as the renderer scales it) -> turned back
  // about the box's centre into the layer's W x H -> the bitmap's own pixels.
  const double kx = double(d.WidthSrc) / d.WidthDst, ky = double(d.HeightSrc) / d.HeightDst;
  const double a = Rotate() * std::numbers::pi / 180, cs = std::cos(a), sn = std::sin(a);
  // Bitmap pixels per layer unit, which undoes a resize: a 400 pixel wide bitmap in a 200 wide
  // layer gives 2.
  const double sx = double(fBitmap->Width()) / W, sy = double(fBitmap->Height()) / H;
  // Offset of the first destination pixel's centre, hence the 0.5, from the centre of the turned
  // box.
  const double ax = (0.5 - d.XDst) * kx + d.XSrc - RW / 2.0, ay = (0.5 - d.YDst) * ky + d.YSrc - RH / 2.0;
  TIEAffineMap m;
  // For a 100 x 50 bitmap at its own size, turned 90 degrees into 50 x 100 with no zoom and zero
  // origins, ax is -24.5 and ay is -49.5, so U0 = 99.5 and V0 = 0.5. The first pixel drawn is the
  // bitmap's top right one; a step right adds 1 to V, and a step down takes 1 from U.
  m.U0 = sx * (ax * cs - ay * sn + W / 2.0);
  m.Ux = sx * kx * cs;
  m.Uy = -sx * ky * sn;
  m.V0 = sy * (ax * sn + ay * cs + H / 2.0);
  m.Vx = sy * kx * sn;
  m.Vy = sy * ky * cs;
  return m;
}
