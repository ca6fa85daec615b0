#pragma once
// Symmetric-nearest-neighbour smoothing (edges kept) and pixelize of ie24RGB images. Neither
// touches the alpha channel; other formats are left unchanged.
#include <cstdint>

#include "core/defs.h"
#include "core/progress.h"
#include "core/thread_pool.h"

class TIEBitmap;
class TIEMask;
class TObject;

// Every pixel becomes the mean of the (Radius + 1)^2 pixels kept from the pairs of its window
// mirrored through it (upper-left quarter and the axes against the lower-right), each pair giving
// the one closer in colour (ties: the second); pixels outside the image are black. Rows run in
// bands on the thread pool; the result does not depend on the number of workers. Radius 0 or
// less: no change.
void _IESymmetricNearestNeighbour(TIEBitmap* Bitmap, int32_t Radius, TObject* Sender, const TIEProgressEvent& OnProgress);

// Fills the rectangle (x1, y1 inclusive, x2, y2 exclusive) with BlockSize x BlockSize blocks of
// their mean colour (blocks at the right and bottom count pixels up to their end or the image's
// edge); with a non-empty Mask only pixels inside it change. BlockSize below 2: no change.
void _IEPixelize(TIEBitmap* Bitmap, TIEMask* Mask, int32_t BlockSize, TObject* Sender,
                 const TIEProgressEvent& OnProgress, int32_t x1, int32_t y1, int32_t x2, int32_t y2);

// One band of rows y1..y2 (inclusive) of the smoothing. Reads the extended copy (read only,
// Radius pixels of black around the image) and writes its own rows of Bitmap.
class TSNNThread : public TIEExecutor {
public:
  TSNNThread(bool useThread, int32_t Radius_, const TRGB* oldbmp_, TIEBitmap* Bitmap_, int32_t y1_, int32_t y2_,
             const TIEProgressEvent& OnProgress_, TObject* Sender_, int32_t threadIndex_);
  void Execute() override;

  int32_t Radius;
  const TRGB* oldbmp;
  TIEBitmap* Bitmap;
  int32_t y1, y2;
  int32_t threadIndex;
  int32_t percentage = -1;
  TIEProgressEvent OnProgress;
  TObject* Sender;

private:
  bool fInCallingThread;
};
