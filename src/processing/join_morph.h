#pragma once
// Joining two pictures side by side or one above the other (optionally removing the strip in
// which they overlap), and the line-field morph that moves one set of lines onto another.
// Plain routines; the caller keeps ownership of every bitmap passed in.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/progress.h"
#include "platform/gui/colors.h"
#include "platform/rtl/types.h"

class TIEBitmap;
class TObject;

// Dest becomes an ie24RGB picture of S1 and S2 side by side (S1 left) or, with JoinVertically,
// S1 above S2, each centred across on a BGColor background (alpha 255); a source with an alpha
// channel is blended over it. With StripOverlap the shorter (narrower) source is first padded
// with BGColor to the other's height (width), and strips of ov = lo + 1 .. hi columns (rows),
// lo and hi being MinOverlapRate and MaxOverlapRate of the smaller side, are compared, the last
// ov of S1 against the first ov of S2 by _IECompareRectWith (grey, subsampled by Coverage, which
// must be above 0); the first whose similarity reaches MinEquality is cut from S1 and its width
// (height) returned.
// Returns 0 when nothing was cut. The sources are never changed, and either may be Dest.
// Progress (percent of the strip search) only while searching.
int32_t _IEJoinBitmapsEngine(TIEBitmap* Dest, TIEBitmap* S1, TIEBitmap* S2, bool JoinVertically,
                             TColor BGColor, bool StripOverlap, double MinEquality, double MinOverlapRate,
                             double MaxOverlapRate, double Coverage, const TIEProgressEvent& OnProgress,
                             TObject* Sender);

// Warps the ie24RGB Bitmap step by step so that the lines (left, top)-(right, bottom) of
// SourceRects move onto those of DestRects (Beier-Neely field warp, a = 0.001, b = 2, p = 0.75).
// Appends FramesCount - 1 new frames (t = 1 / FramesCount .. (FramesCount - 1) / FramesCount) to
// Frames; none for FramesCount <= 1 or another format. Lines of length 0 (at the source or in
// the frame) pull nothing; a pixel no line pulls keeps its place. Warped positions outside the
// image take the nearest border pixel. Only the first min(sizes) pairs of lines are used.
void _IEMorphEngine(TIEBitmap* Bitmap, std::span<const TRect> SourceRects, std::span<const TRect> DestRects,
                    int32_t FramesCount, std::vector<std::unique_ptr<TIEBitmap>>& Frames);
