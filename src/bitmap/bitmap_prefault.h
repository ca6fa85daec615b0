#pragma once
// Faulting in a new bitmap's memory ahead of its first write, on a worker of the executor: a decoder
// that first decodes into a buffer of its library's and then copies the rows over starts this on
// the destination before the decode, so that zeroing the fresh pages (and compacting memory for
// huge pages) overlaps the decode instead of slowing the copy.
#include "platform/rtl/executor.h"

class TIEBitmap;

class TIEBitmapPrefault {
public:
  TIEBitmapPrefault() = default;
  TIEBitmapPrefault(const TIEBitmapPrefault&) = delete;
  TIEBitmapPrefault& operator=(const TIEBitmapPrefault&) = delete;
  ~TIEBitmapPrefault() { Join(); }
  // Starts on the bitmap's block (and its alpha channel's, when it has one) when they are single
  // blocks in memory; nothing for file or fragment storage, or without a thread to spare. The
  // bitmap must stay allocated, and untouched by the caller, until Join.
  void Start(TIEBitmap* Bitmap);
  // Waits for the worker; the pages are then the caller's to write.
  void Join();

private:
  TIEJob fJob;
};
