#pragma once
// How the thumbnail view draws its cells (TIECustomMView keeps one, fLook; the painting in
// browser/mview_paint*.cpp and the styles in mview_style.cpp read it): backgrounds, borders, the
// selection's look, how pictures are fitted and the texts' backgrounds. The view's properties set
// it; a change repaints or lays out again there.
#include <cstdint>

#include "browser/mview_paint_types.h"
#include "core/defs.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics.h"

struct TIEMLook {
  // ---- Cells ----
  TColor ThumbnailsBackground = clNone;
  TColor ThumbnailsBackgroundSelected = TColor(0xFCEADA);
  TColor ThumbnailsBackgroundHover = TColor(0xFFF3E5);
  bool FillThumbnail = true;
  TIEBackgroundStyle ThumbnailsBackgroundStyle = iebsSolid;
  int32_t ThumbnailsBorderWidth = 1;
  TColor ThumbnailsBorderColor = clBtnFace;
  bool ThumbnailsBorderCurved = true;
  // A one-pixel line around the picture itself (not around icons).
  bool ThumbnailsInternalBorder = false;
  TColor ThumbnailsInternalBorderColor = clBlack;
  // ---- The selection ----
  int32_t SelectionWidth = 1;
  TColor SelectionColor = TColor(0xCEA27D);
  bool VisibleSelection = true;
  bool HideSelectionOnDefocus = false;
  // ---- Pictures ----
  TResampleFilter ThumbnailDisplayFilter = rfNone;
  int32_t ThumbnailClipping = 0;
  int32_t ThumbsRounded = 0;
  TIEVevozAdMViewIconSize IconSize = ieicStretchHD;
  bool EnableAlphaChannel = true;
  // A file's annotations (its parameters' VevozAdAnnot and imaging annotations) drawn into its
  // thumbnail, unless the view keeps reduced thumbnails (StoreType ietThumb).
  bool AnnotationsVisible = false;
  // ---- Texts ----
  TBrushStyle TextBackgroundStyle = bsClear;
  TColor TextBackgroundColor = clBtnFace;
  TIEMTruncSide TextTruncSide = iemtsLeft;
  TColor SelectedFontColor = clNone;
};
