#pragma once
// What the bitmaps ask of the floors above them (core/service_record.h tells how the record
// arrives): the view floor provides it.
#include <functional>

class TObject;

struct TIEBitmapServices {
  // Refreshes a bitmap's owner (IE_Owner, the view that shows it) for TIEBitmap::UpdateOwner;
  // an owner that is no view is left alone.
  std::function<void(TObject* Owner)> UpdateOwner;
};

// The part the library's start-up handed over (read-only).
const TIEBitmapServices& IEBitmapServices();
// For the library's start-up alone (library/init.cpp): Services stays its own and must outlive
// the next hand-over.
void IEHandOverBitmapServices(const TIEBitmapServices* Services);
