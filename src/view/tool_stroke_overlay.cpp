// The stroke engine of the brush-like tools: where the dabs go, how the overlay grows, how the
// live view shows it and how it is merged into the image.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bitmap/alpha_compose.h"
#include "bitmap/bitmap.h"
#include "bitmap/mesh_warp.h"
#include "components/vevozad_proc.h"
#include "core/message_words.h"
#include "core/message_words_ids.h"
#include "core/rounding.h"
#include "layers/layer.h"
#include "view/tool_cursor.h"
#include "view/vevozad_view.h"

namespace {
constexpr int32_t kOverlayMargin = 30;
// The empty rectangle reports that nothing was painted; kSomething below reports an effect without
// an exact area, such as a clone source chosen or a warp ended.
const TRect kNothing{0, 0, 0, 0};
const TRect kSomething{0, 0, 1, 1};
} // namespace

// ---- Start, continue ----

TRect TIECursorToolInteraction::BeginPaint(int32_t X, int32_t Y, bool Sample) {
  ClearOverlay();
  fSmudgePreviousPt = TPoint{-999, -999};
  fStartPaintPt = fLastPaintPt = TPoint{X, Y};
  // The lower limit is settled first because the next line uses it as its own lower bound: a pair
  // of 300 and 10 becomes 255 and 255.
  fBrushTextureAlphaMin = std::clamp(fBrushTextureAlphaMin, 0, 255);
  fBrushTextureAlphaMax = std::clamp(fBrushTextureAlphaMax, fBrushTextureAlphaMin, 255);
  if (Sample && isBrush() && CurrentBrushFill() == iebfSmartEraser) sampleEraserKey(X, Y);
  // Returns before the undo entry is saved, so a brush without a picture leaves no trace.
  if (isBrush() && fBrushFill == iebfImage && (!fBrushImage || fBrushImage->Width() == 0 || fBrushImage->Height() == 0))
    return kNothing;
  // The first press of a clone brush picks the source: no dab and no undo entry. The next press
  // finds ieclSourceSelected and starts painting.
  if (isClone() && fCloneState == ieclUnselected) {
    fCloneSourcePt = TPoint{X, Y};
    fCloneState = ieclSourceSelected;
    return kSomething;
  }
  TVevozAdProc* proc = fParent->Proc();
  // Saved before the first dab, since warp and inpainting change the image while the stroke runs
  // and not at its end.
  if (proc->AutoUndo() && fParent->LayerOptions().Contains(loAutoUndoChangesByUser)) {
    TMsgLanguageWords word = IEMsg_PaintBrush;
    int32_t code = 127;
    if (isClone()) {
      word = IEMsg_CloneBrushTool;
      code = 126;
    } else if (isRetouch()) {
      word = IEMsg_Retouch;
      code = 134;
    } else if (CurrentBrushFill() == iebfEraser || CurrentBrushFill() == iebfSmartEraser) {
      word = IEMsg_Eraser;
      code = 128;
    }
    proc->SaveUndo(LookupMessageWord(word), ieuImage, true, code);
  }
  if (isClone() && fCloneState == ieclSourceSelected) {
    // Source minus destination: a source at (100, 80) and a press at (300, 200) give (-200, -120).
    // Later strokes that find ieclDestSelected keep the offset.
    fCloneSourceOffset = TPoint{fCloneSourcePt.X - X, fCloneSourcePt.Y - Y};
    fCloneState = ieclDestSelected;
  }
  fLastPaintPt = TPoint{X, Y};
  TRect r = PaintTo(X, Y);
  // These modes commit within the same call, so the press is complete here; a continuous stroke
  // keeps its overlay and asks for a repaint.
  if (fPaintMode == iepmDiscrete || fPaintMode == iepmStamp)
    r = EndPaint();
  else if (fParent->HandleAllocated() && r.Right > r.Left && r.Bottom > r.Top)
    fParent->InvalidateRect(r);
  return r;
}

TRect TIECursorToolInteraction::AddToPaint(int32_t X, int32_t Y) {
  if (isClone()) {
    TIEBitmap* b = fParent->IEBitmap();
    const int32_t hw = BrushWidth() / 2, hh = BrushHeight() / 2;
    // The brush must touch the image. A skipped point does not move fLastPaintPt, so the stroke
    // resumes with a line from the last point painted.
    if (fCloneState != ieclDestSelected || X + hw < 0 || X - hw >= b->Width() || Y + hh < 0 ||
        Y - hh >= b->Height())
      return kNothing;
  }
  return PaintTo(X, Y);
}

int32_t TIECursorToolInteraction::SnapToBrushStep(int32_t V) const {
  int32_t c = 0;
  // Pixelizing imposes a step of its own, the block size capped by the brush: for a round 12-pixel
  // brush and blocks of 10 it is 6.
  if (inRetouchMode(iermPixelize)) {
    const int32_t m = std::min(CurrentBrushSizeX(), CurrentBrushSizeY());
    const TIECursorShape s = CurrentBrushShape();
    if (s == iecsCircle)
      c = std::min(fPixelizeBlockSize, m / 2);
    else if (s == iecsRectangle)
      c = std::min(fPixelizeBlockSize, m);
  }
  const int32_t step = std::max(fBrushStep, c);
  if (step < 2) return V;
  // The middle of the cell that holds V: with a step of 10, 37 becomes 30 + 5 = 35.
  return (V / step) * step + step / 2;
}

TRect TIECursorToolInteraction::bmpToScreen(int32_t x1, int32_t y1, int32_t x2, int32_t y2) const {
  TIELayer* l = fParent->CurrentLayer();
  if (!l) return kNothing;
  return TRect{l->ConvXBmp2Scr(x1), l->ConvYBmp2Scr(y1), l->ConvXBmp2Scr(x2), l->ConvYBmp2Scr(y2)};
}

TRect TIECursorToolInteraction::PaintTo(int32_t X, int32_t Y) {
  if (fBrushStep <= -2) {
    // A step of -2 or below spaces dabs by distance. With -10 and an anchor at 100, positions up
    // to 110 paint at 100; 111 still does, but clears the anchor, so the next point becomes the
    // new one.
    if (fLastStepPt.X == -1 || fLastStepPt.Y == -1) fLastStepPt = TPoint{X, Y};
    const TPoint anchor = fLastStepPt;
    if (std::abs(X - anchor.X) > -fBrushStep || std::abs(Y - anchor.Y) > -fBrushStep) fLastStepPt = TPoint{-1, -1};
    X = anchor.X;
    Y = anchor.Y;
  }
  const int32_t e = inRetouchMode(iermMotionBlur) ? fMotionBlurRadius : 0;
  int32_t w = CurrentBrushSizeX(), h = CurrentBrushSizeY();
  rotatedDabBox(w, h);
  TIEBitmap* bmp = fParent->IEBitmap();
  // A pointer far outside must not stretch the overlay after it: with an 800-pixel image and a
  // brush 50 wide, X stays within -50 to 850.
  X = std::clamp(X, -w, bmp->Width() + w);
  Y = std::clamp(Y, -h, bmp->Height() + h);
  int32_t dx = SnapToBrushStep(X - w / 2), dy = SnapToBrushStep(Y - h / 2);

  // The smart eraser and the warp work on the image itself and keep no overlay, so the origin is
  // (0, 0) and dab positions below are image positions.
  if (isBrush() && CurrentBrushFill() == iebfSmartEraser) {
    fCurrentOverlay.reset();
    fCurrentOverlayPos = TPoint{0, 0};
  } else if (inRetouchMode(iermWarp)) {
    fCurrentOverlay.reset();
    fCurrentOverlayPos = TPoint{0, 0};
    if (!fWarper)
      StartWarp(X, Y);
    else
      ContinueWarp(X, Y);
  } else if (!fCurrentOverlay) {
    // Starts without a size: AddDabToOverlay takes the first dab over as the overlay, which is why
    // the origin is that dab's corner.
    fCurrentOverlay = std::make_unique<TIEBitmap>();
    fCurrentOverlay->AlphaChannel();
    fCurrentOverlayPos = TPoint{dx, dy};
    ++fOverlayReallocations;
  } else {
    growOverlay(dx, dy, w, h, e);
  }
  // Read after growOverlay, which can move the origin to the left and up.
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;

  int32_t lx = SnapToBrushStep(fLastPaintPt.X - w / 2), ly = SnapToBrushStep(fLastPaintPt.Y - h / 2);
  const int32_t ax = std::abs(dx - lx), ay = std::abs(dy - ly);
  // One dab is enough when the snapped position has not moved, or when a brush step spaces the
  // dabs; otherwise a line of dabs closes the gap from the last point.
  if ((ax == 0 && ay == 0) || (fPaintMode == iepmContinuous && fBrushStep >= 2) ||
      (fBrushStep <= -2 && fPaintMode == iepmDiscrete)) {
    PaintDab(dx - px, dy - py, w + e, h + e);
  } else {
    const int32_t sx = dx < lx ? -1 : 1, sy = dy < ly ? -1 : 1;
    // The longer axis advances one pixel per dab, the other in proportion: over 10 by 5, dab 4
    // lies at (4, 2). The divisor is not 0, as the case of no movement was taken above.
    if (ax > ay) {
      for (int32_t i = 0; i <= ax; ++i) {
        const int32_t cx = lx + sx * i, cy = ly + sy * int32_t(IERound(double(i) / ax * ay));
        PaintDab(SnapToBrushStep(cx - px), SnapToBrushStep(cy - py), w, h);
      }
    } else {
      for (int32_t i = 0; i <= ay; ++i) {
        const int32_t cx = lx + sx * int32_t(IERound(double(i) / ay * ax)), cy = ly + sy * i;
        PaintDab(SnapToBrushStep(cx - px), SnapToBrushStep(cy - py), w, h);
      }
    }
  }
  // The effect is computed over the whole overlay, so a new dab can change pixels far from itself;
  // the returned rectangle is widened to all of it.
  if (isRetouch() && fCurrentOverlay && fCurrentOverlay->Width() > 0) {
    lx = fCurrentOverlayPos.X;
    ly = fCurrentOverlayPos.Y;
    dx = lx + fCurrentOverlay->Width();
    dy = ly + fCurrentOverlay->Height();
  }
  fLastPaintPt = TPoint{X, Y};
  // Inpainting changes the image itself, out to its range around the dabs.
  const int32_t m = inRetouchMode(iermZURidezoInpaint) && !smudges() ? fInpaintRangeSize : 0;
  // Spans the last and the new dab, so the strip between them is repainted too.
  return bmpToScreen(std::min(lx, dx) - m, std::min(ly, dy) - m, std::max(lx, dx) + w + m, std::max(ly, dy) + h + m);
}

// The overlay grows only when the dab does not fit, and then by a margin, so that a stroke
// enlarges it once every margin's length of travel and not at every move.
void TIECursorToolInteraction::growOverlay(int32_t dx, int32_t dy, int32_t w, int32_t h, int32_t e) {
  TIEBitmap* o = fCurrentOverlay.get();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y, ow = o->Width(), oh = o->Height();
  if (ow == 0 || oh == 0) return;
  // A dab 5 pixels over the edge asks for 35, one that fits asks for 0, so growth on one side
  // leaves the others alone.
  const auto need = [](int32_t Over) { return Over > 0 ? Over + kOverlayMargin : 0; };
  int32_t left = need(px - dx + e), top = need(py - dy + e);
  int32_t right = need(dx + e + w - px - ow), bottom = need(dy + e + h - py - oh);
  if (!isBrush()) {
    // The overlay of a clone or retouch stroke stays over the bitmap.
    TIEBitmap* b = fParent->IEBitmap();
    left = std::min(left, std::max(0, px));
    top = std::min(top, std::max(0, py));
    right = std::min(right, std::max(0, b->Width() - px - ow));
    bottom = std::min(bottom, std::max(0, b->Height() - py - oh));
  }
  if (left == 0 && top == 0 && right == 0 && bottom == 0) return;
  const double bg = CurrentBrushFill() == iebfSolid ? double(fBrushColor) : double(fParent->Background());
  o->Resize(left, top, right, bottom, bg, 0);
  ++fOverlayReallocations;
  // Columns and rows added on the left and top move the origin back by as much, which keeps old
  // paint over the same image pixels.
  fCurrentOverlayPos = TPoint{px - left, py - top};
  if (!smudges()) return;
  // The new strips show the image under them.
  TIEBitmap* b = fParent->IEBitmap();
  const int32_t nx = fCurrentOverlayPos.X, ny = fCurrentOverlayPos.Y, nw = o->Width(), nh = o->Height();
  // Left and right strips take the full height, top and bottom just the width between them, so the
  // corners are copied once.
  const TRect strips[4] = {{0, 0, left, nh}, {nw - right, 0, nw, nh}, {left, 0, nw - right, top},
                           {left, nh - bottom, nw - right, nh}};
  for (const TRect& s : strips)
    if (s.Right > s.Left && s.Bottom > s.Top)
      b->CopyToEx(o, nx + s.Left, ny + s.Top, s.Left, s.Top, s.Right - s.Left, s.Bottom - s.Top, false,
                  iemmReplaceWithSrc, false);
}

// ---- Dabs ----

namespace {
// The blend of a dab into the overlay in one pass, for the 24-bit pictures with 8-bit alpha both
// always are: the alpha takes the larger of the two, the colour moves toward the dab's by the
// dab's alpha (the renderer's mix). False, nothing done, for any other pair.
bool blendDab(TIEBitmap* Dab, TIEBitmap* O, int32_t X, int32_t Y) {
  TIEBitmap* da = Dab->AlphaChannelOpt();
  TIEBitmap* oa = O->AlphaChannelOpt();
  if (Dab->PixelFormat() != ie24RGB || O->PixelFormat() != ie24RGB || !da || !oa || da->PixelFormat() != ie8g ||
      oa->PixelFormat() != ie8g || da->Width() != Dab->Width() || da->Height() != Dab->Height() ||
      oa->Width() != O->Width() || oa->Height() != O->Height())
    return false;
  // The part of the dab over the overlay, in dab coordinates: at X = -5 the loop starts with the
  // dab's column 5, so the row pointers moved by X below are not used before column 0.
  const int32_t x0 = std::max(0, -X), y0 = std::max(0, -Y);
  const int32_t x1 = std::min(Dab->Width(), O->Width() - X), y1 = std::min(Dab->Height(), O->Height() - Y);
  for (int32_t y = y0; y < y1; ++y) {
    const TRGB* s = static_cast<const TRGB*>(Dab->GetScanLine(y));
    const uint8_t* sa = static_cast<const uint8_t*>(da->GetScanLine(y));
    TRGB* d = static_cast<TRGB*>(O->GetScanLine(Y + y)) + X;
    uint8_t* dalpha = static_cast<uint8_t*>(oa->GetScanLine(Y + y)) + X;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t a = sa[x];
      if (a == 0) continue;
      d[x].b = IEComposeOnBackground(s[x].b, d[x].b, a);
      d[x].g = IEComposeOnBackground(s[x].g, d[x].g, a);
      d[x].r = IEComposeOnBackground(s[x].r, d[x].r, a);
      // The larger value and not the sum, so dabs overlapping within a stroke do not build up
      // opacity.
      dalpha[x] = std::max(dalpha[x], uint8_t(a));
    }
  }
  O->Changed();
  return true;
}
} // namespace

void TIECursorToolInteraction::PaintDab(int32_t X, int32_t Y, int32_t W, int32_t H) {
  if (W == 0 || H == 0) return;
  // AddDabToOverlay reads the position from these fields, not from its arguments, so they are set
  // before a dab is made.
  fDabX = X;
  fDabY = Y;
  ++fDabCount;
  const TIEBrushFill f = CurrentBrushFill();
  if (isBrush() && f == iebfSmartEraser) return smartEraserDab(X, Y, W, H);
  if (inRetouchMode(iermWarp)) return;
  if (isClone()) return CloneDab(X, Y, W, H);
  // Must be asked before the inpainting line: inpainting without the vision module is a smudge and
  // may not reach inpaintDab.
  if (smudges()) return smudgeDab(X, Y, W, H);
  if (inRetouchMode(iermZURidezoInpaint)) return inpaintDab(X, Y, W, H);
  if (isBrush() && f == iebfImage) return paintImageDab();
  // A solid brush needs the drawn shape only when it is turned or has smoothed edges; otherwise
  // the plain dab does.
  if (isBrush() && (f == iebfGradient || (f == iebfSolid && (fBrushRotate != 0 || antiAliasOn()))))
    return paintShapeDab(CurrentBrushSizeX(), CurrentBrushSizeY());
  paintPlainDab(X, Y, W, H);
}

void TIECursorToolInteraction::AddDabToOverlay(TIEBitmap* Dab) {
  TIEBitmap* o = fCurrentOverlay.get();
  if (!o || !Dab) return;
  if (o->Width() == 0) {
    o->Assign(Dab);
    o->AlphaChannel();
    return;
  }
  const TIEBrushFill f = CurrentBrushFill();
  // Dabs with partly transparent pixels are mixed in; copying them would punch their clear corners
  // into paint already laid. The rest overwrite the overlay.
  const bool blend =
      fPaintMode == iepmContinuous &&
      (smudges() ||
       (isBrush() && (f == iebfGradient || f == iebfImage || (f == iebfSolid && (fBrushRotate != 0 || antiAliasOn())))));
  const int32_t w = Dab->Width(), h = Dab->Height();
  if (blend && blendDab(Dab, o, fDabX, fDabY)) {
    o->AlphaChannel()->SetFull(false);
  } else if (blend) {
    Dab->MergeAlphaRectTo(o, 0, 0, fDabX, fDabY, w, h, iemmMax, 0.5);
    Dab->RenderToTIEBitmapEx(o, fDabX, fDabY, w, h, 0, 0, w, h, true, 255, rfNone, ielNormal);
    o->AlphaChannel()->SetFull(false);
  } else {
    Dab->CopyToEx(o, 0, 0, fDabX, fDabY, w, h, true, iemmReplaceWithSrc, false);
  }
}

// ---- End ----

TRect TIECursorToolInteraction::overlayScreenRect() const {
  TIEBitmap* b = fParent->IEBitmap();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;
  return bmpToScreen(std::max(px, 0), std::max(py, 0), std::min(px + fCurrentOverlay->Width(), b->Width()),
                     std::min(py + fCurrentOverlay->Height(), b->Height()));
}

TRect TIECursorToolInteraction::EndPaint() {
  TRect r = kNothing;
  const bool special = (isBrush() && CurrentBrushFill() == iebfSmartEraser) || inRetouchMode(iermWarp);
  if (!fCurrentOverlay && !special) return r;
  fOwnChanges = true;
  try {
    // Inpainting with the vision module leaves its overlay empty: the dabs changed the image.
    if (fCurrentOverlay && fCurrentOverlay->Width() > 0) {
      // The effect runs on the overlay itself here, once, as the overlay is dropped after the
      // merge. Feathering follows and softens the edge towards the untouched image.
      if (isRetouch()) ApplyRetouch(fCurrentOverlay.get());
      if (fFeathering > 0 && !special) fCurrentOverlay->FeatherAlphaEdges(fFeathering, false);
    }
    if (inRetouchMode(iermWarp)) {
      r = kSomething;
      fActive = false;
      Refresh();
      fWarper.reset();
    } else if (special) {
      r = kSomething;
    } else {
      commitOverlay();
    }
    if (fCurrentOverlay) r = overlayScreenRect();
    fParent->Update();
    fParent->ImageChange(iechgImage);
  } catch (...) {
    // A failed merge must not leave the stroke or the own-change flag behind.
    ClearOverlay();
    fOwnChanges = false;
    throw;
  }
  ClearOverlay();
  fOwnChanges = false;
  return r;
}

void TIECursorToolInteraction::mergeOverlayInto(TIEBitmap* T, int32_t OriginX, int32_t OriginY) {
  TIEBitmap* o = fCurrentOverlay.get();
  // T begins at the given origin within the image. An overlay at 120 comes with origin 120 and
  // gets x = 0; one at -10 comes with origin 0 and gets x = -10.
  const int32_t x = fCurrentOverlayPos.X - OriginX, y = fCurrentOverlayPos.Y - OriginY;
  const int32_t ow = o->Width(), oh = o->Height();
  if (isBrush() && CurrentBrushFill() == iebfEraser) {
    // Erasing takes the stroke's alpha away from the image's; the colour is touched only if an
    // eraser colour is set.
    o->MergeAlphaRectTo(T, 0, 0, x, y, ow, oh, iemmSubtract, fEraserOpacity);
    if (fEraserColor != IEEraserNoColor)
      o->RenderToTIEBitmapEx(T, x, y, ow, oh, 0, 0, ow, oh, true, int32_t(IERound(fEraserOpacity * 255)), rfNone,
                             fOperation);
    T->AlphaChannel()->SetFull(false);
  } else if (fTransparencyMode == ietmCompositing) {
    T->MergeWithAlpha(o, x, y, -1, -1, fTransparency, rfNone, fOperation, false, 0, 0, 1.0);
  } else {
    // Replacing stores the strength in the alpha, 128 giving about half, and writes the colour at
    // full weight.
    o->MergeAlphaRectTo(T, 0, 0, x, y, ow, oh, iemmReplaceWithSrc, fTransparency / 255.0);
    o->RenderToTIEBitmapEx(T, x, y, ow, oh, 0, 0, ow, oh, true, 255, rfNone, fOperation);
    if (fTransparency < 255) T->AlphaChannel()->SetFull(false);
  }
}

namespace {
// The palette entry nearest to C (squared distance; the first of equals).
uint8_t nearestEntry(TIEBitmap* B, TRGB C) {
  // At most 256 entries, since the index is a byte; when none is reported as used, the first is
  // still tried if the palette has one.
  const int32_t n = std::min(256, std::min(B->GetPaletteLen(), std::max(1, B->GetPaletteUsed())));
  int64_t best = INT64_MAX;
  uint8_t index = 0;
  for (int32_t i = 0; i < n; ++i) {
    const TRGB p = B->GetPalette(i);
    const int64_t db = int64_t(p.b) - C.b, dg = int64_t(p.g) - C.g, dr = int64_t(p.r) - C.r;
    const int64_t d = db * db + dg * dg + dr * dr;
    if (d < best) {
      best = d;
      index = uint8_t(i);
    }
  }
  return index;
}

bool sameRGB(TRGB a, TRGB b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

// Writes the pixels of Merged (ie24RGB, the rectangle at (X, Y) of B) that differ from Before into
// B in B's own format: a palette image takes the nearest entry of its own palette, a 1-bit image
// the nearer of black and white; every other pixel of B stays as it was.
void writeBackChanged(TIEBitmap* B, TIEBitmap* Merged, TIEBitmap* Before, int32_t X, int32_t Y) {
  const TIEPixelFormat pf = B->PixelFormat();
  std::unique_ptr<TIEBitmap> native;
  // Converted as a whole for the other formats. Palette and 1-bit images are matched pixel by
  // pixel below, so B's palette stays as it is.
  if (pf != ie8p && pf != ie1g) {
    native = std::make_unique<TIEBitmap>(Merged);
    native->SetPixelFormat(pf);
  }
  const int32_t bytes = pf == ie1g || pf == ie8p ? 1 : B->BitCount() / 8;
  for (int32_t r = 0; r < Merged->Height(); ++r) {
    const TRGB* m = static_cast<const TRGB*>(Merged->GetScanLine(r));
    std::vector<TRGB> mrow(m, m + Merged->Width());
    const TRGB* b = static_cast<const TRGB*>(Before->GetScanLine(r));
    std::vector<TRGB> brow(b, b + Before->Width());
    std::vector<uint8_t> nrow;
    if (native) {
      const uint8_t* n = static_cast<const uint8_t*>(native->GetScanLine(r));
      nrow.assign(n, n + size_t(bytes) * size_t(Merged->Width()));
    }
    uint8_t* d = static_cast<uint8_t*>(B->GetScanLine(Y + r));
    for (int32_t i = 0; i < Merged->Width(); ++i) {
      if (sameRGB(mrow[size_t(i)], brow[size_t(i)])) continue;
      const int32_t x = X + i;
      if (pf == ie8p) {
        d[x] = nearestEntry(B, mrow[size_t(i)]);
      } else if (pf == ie1g) {
        const TRGB c = mrow[size_t(i)];
        // The leftmost pixel is the highest bit: x = 10 is bit 0x20 of byte 1.
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        // A mean of 128 or more is white: (200, 100, 90) sums to 390, over 384.
        if (int32_t(c.r) + c.g + c.b >= 3 * 128)
          d[x >> 3] |= bit;
        else
          d[x >> 3] &= uint8_t(~bit);
      } else {
        std::memcpy(d + size_t(x) * size_t(bytes), nrow.data() + size_t(i) * size_t(bytes), size_t(bytes));
      }
    }
  }
  B->Changed();
}
} // namespace

// The merge runs on a 24-bit copy of the overlay's rectangle of the image only. A 24-bit image
// takes that rectangle back whole; any other format only the pixels the merge changed, so that the
// rest of the image (and of the rectangle) keeps its exact values and a palette image its palette.
// The alpha channel is written back when the image had one or the stroke made the rectangle
// translucent.
void TIECursorToolInteraction::writeBackRegion(TIEBitmap* B, TIEBitmap* Region, TIEBitmap* Before, int32_t X,
                                               int32_t Y) {
  if (Region->PixelFormat() == B->PixelFormat()) {
    Region->CopyRectTo(B, 0, 0, X, Y, Region->Width(), Region->Height(), false);
    B->Changed();
  } else {
    writeBackChanged(B, Region, Before, X, Y);
  }
}

void TIECursorToolInteraction::commitOverlay() {
  TIEBitmap* b = fParent->IEBitmap();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;
  const int32_t x1 = std::max(px, 0), y1 = std::max(py, 0);
  const int32_t x2 = std::min(px + fCurrentOverlay->Width(), b->Width());
  const int32_t y2 = std::min(py + fCurrentOverlay->Height(), b->Height());
  if (x2 <= x1 || y2 <= y1) return;
  const bool hadAlpha = b->HasAlphaChannel();
  // Asked before the merge, and AlphaChannel only if there is one, because the call can create a
  // channel.
  const bool wasFull = !hadAlpha || b->AlphaChannel()->Full();
  TIEBitmap rect(b, TRect{x1, y1, x2 - 1, y2 - 1});
  if (b->PixelFormat() == ie24RGB) {
    mergeOverlayInto(&rect, x1, y1);
    rect.CopyRectTo(b, 0, 0, x1, y1, rect.Width(), rect.Height(), false);
  } else {
    rect.SetPixelFormat(ie24RGB);
    TIEBitmap before(&rect);
    mergeOverlayInto(&rect, x1, y1);
    writeBackChanged(b, &rect, &before, x1, y1);
  }
  TIEBitmap* ra = rect.AlphaChannelOpt();
  if (!ra) return;
  const bool rectFull = ra->SyncFull();
  if (!hadAlpha && rectFull) return;
  TIEBitmap* ba = b->AlphaChannel();
  ra->CopyRectTo(ba, 0, 0, x1, y1, ra->Width(), ra->Height(), false);
  // A rectangle left opaque keeps what was known of the whole; scanning it all again is not needed.
  ba->SetFull(wasFull && rectFull);
  b->Changed();
}

// ---- Live view ----

bool TIECursorToolInteraction::NeedBackBufferUpdate() { return fCurrentOverlay || inRetouchMode(iermWarp); }

void TIECursorToolInteraction::PaintBackBuffer(TIEBitmap* BackBuffer) {
  TIEBitmap* o = fCurrentOverlay.get();
  if (!o || o->Width() == 0 || !BackBuffer) return;
  TIEBitmap* b = fParent->IEBitmap();
  const int32_t px = fCurrentOverlayPos.X, py = fCurrentOverlayPos.Y;
  // The visible part in image pixels; sx and sy below are the same corner within the overlay, so
  // an origin of -10 gives bx1 = 0 and sx = 10.
  const int32_t bx1 = std::max(px, 0), by1 = std::max(py, 0);
  const int32_t bx2 = std::min(px + o->Width(), b->Width()), by2 = std::min(py + o->Height(), b->Height());
  if (bx2 <= bx1 || by2 <= by1) return;
  const int32_t sx = bx1 - px, sy = by1 - py, sw = bx2 - bx1, sh = by2 - by1;
  const int32_t dx1 = fParent->XBmp2Scr(bx1, true), dy1 = fParent->YBmp2Scr(by1, true);
  const int32_t dx2 = fParent->XBmp2Scr(bx2, true), dy2 = fParent->YBmp2Scr(by2, true);
  if (dx2 <= dx1 || dy2 <= dy1) return;

  // With delayed selection display, feathering waits until the selection is stable, which spares
  // its cost while things still change.
  const bool featherNow = fFeathering > 0 && (!fParent->DelayDisplaySelection() || fParent->IE_SelIsStable());
  std::unique_ptr<TIEBitmap> copy;
  if (featherNow || isRetouch()) {
    // Feathering and effect go into a copy, as the overlay itself must stay raw for the dabs that
    // follow.
    copy = std::make_unique<TIEBitmap>(o);
    if (featherNow) copy->FeatherAlphaEdges(fFeathering, false);
    if (isRetouch()) ApplyRetouch(copy.get());
    o = copy.get();
  }
  if (isBrush() && CurrentBrushFill() == iebfEraser) {
    // The eraser's stroke is drawn as paint at its strength: 0.4 gives 102 of 255.
    o->RenderToTIEBitmapEx(BackBuffer, dx1, dy1, dx2 - dx1, dy2 - dy1, sx, sy, sw, sh, true,
                           int32_t(IERound(255 * fEraserOpacity)), rfNone, ielNormal);
  } else if (fTransparencyMode == ietmReplace) {
    // Paint that will replace the image at partial strength is shown over white.
    TIEBitmap white(o);
    white.Fill(16777215.0);
    // The strength is used up here, mixing the paint into white; the next call therefore draws
    // with 255.
    o->RenderToTIEBitmapEx(&white, 0, 0, o->Width(), o->Height(), 0, 0, o->Width(), o->Height(), true,
                           fTransparency, rfNone, ielNormal);
    white.RenderToTIEBitmapEx(BackBuffer, dx1, dy1, dx2 - dx1, dy2 - dy1, sx, sy, sw, sh, true, 255, rfNone,
                              fOperation);
  } else {
    o->RenderToTIEBitmapEx(BackBuffer, dx1, dy1, dx2 - dx1, dy2 - dy1, sx, sy, sw, sh, true, fTransparency,
                           rfNone, fOperation);
  }
}
