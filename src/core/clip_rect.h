#pragma once
// The opening step of every engine that works on a rectangle of an image: cut the rectangle
// (x1, y1)-(x2, y2) to a Width x Height image and say whether anything is left to do.
//
// The engines read their rectangles in three ways, and each keeps its own:
//   ircExclusive  x2, y2 one past the last column and row (the processing engines, the frame);
//   ircInclusive  x2, y2 the last column and row (the bitmap's own rectangle routines);
//   ircClamped    x2, y2 inclusive, each corner moved into the image on its own, so a rectangle
//                 wholly past an edge still keeps that edge's column or row (the rectangle blur,
//                 the shadow and the fast resizer's update rectangle).
// Corners are taken in 64 bits so a caller may widen or shift them without overflow.
#include <cstdint>
#include <optional>

#include "platform/rtl/types.h"

enum TIERectCorners : int { ircExclusive = 0, ircInclusive = 1, ircClamped = 2 };

// The pixels of the rectangle inside the image, as a TRect whose Right and Bottom are the last
// column and row (inclusive, as the engines loop). No value when nothing is left: an image
// without pixels, a rectangle wholly outside (but see ircClamped) or reversed (x1 past x2).
std::optional<TRect> IEClipRect(int32_t Width, int32_t Height, int64_t x1, int64_t y1, int64_t x2, int64_t y2,
                                TIERectCorners Corners);

// The same, in place, for engines that go on with their own x1..y2: on true they hold the
// inclusive corners of what is left; on false (nothing left) they are unchanged.
bool IEClipRectInPlace(int32_t Width, int32_t Height, int32_t& x1, int32_t& y1, int32_t& x2, int32_t& y2,
                       TIERectCorners Corners);
