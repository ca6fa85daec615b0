#pragma once
// The pictures the thumbnail view shows for entries that hold none. They are drawn with shapes
// only, so that they need neither installed resources nor the application's GUI object (text
// drawing needs it; a paint of fake or unreadable files must not).
#include <cstdint>

class TIEBitmap;

// A document page on white, in a square of the largest side that fits W x H. Missing adds a blue
// question mark over a grey shadow on the page.
void IEDrawDocumentIcon(TIEBitmap* Dest, int32_t W, int32_t H, bool Missing);
// W x H of white with a blue question mark over a grey shadow, as tall as fits.
void IEDrawQuestionMark(TIEBitmap* Dest, int32_t W, int32_t H);
