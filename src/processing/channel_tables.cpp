// The channel-table mapper shared by the colour engines.
#include "processing/channel_tables.h"

#include "bitmap/bitmap.h"
#include "core/clip_rect.h"
#include "core/settings.h"
#include "processing/row_progress.h"

TIEChannelTables TIEChannelTables::Identity() {
  TIEChannelTables t;
  // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never reach
  // 256.
  for (int32_t i = 0; i < 256; ++i)
    t.R[size_t(i)] = t.G[size_t(i)] = t.B[size_t(i)] = uint8_t(i);
  return t;
}

// When IEGlobalSettings returns null, the weights keep their defaults of 21, 71 and 8.
TIEGrayWeights TIEGrayWeights::FromSettings() {
  TIEGrayWeights w;
  if (TIEGlobalSettings* s = IEGlobalSettings()) {
    w.R = s->RedToGrayCoef();
    w.G = s->GreenToGrayCoef();
    w.B = s->BlueToGrayCoef();
  }
  return w;
}

// Row counts from 0, so the last of 200 rows gives 19900 / 200, cut to 99. The product is taken in
// 64 bits, and a height below 1 returns before the division.
void TIEHeightProgress::Row(int32_t Row) {
  if (!fOnProgress || fHeight < 1) return;
  ReportProgress(fSender, int32_t(int64_t(Row) * 100 / fHeight), fLast, fOnProgress);
}

bool IEMapChannels(TIEBitmap* Bitmap, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const TIEChannelTables& T,
                   TIERowReport Report, const TIEProgressEvent& OnProgress, TObject* Sender) {
  if (!Bitmap || Bitmap->IsEmpty()) return false;
  const TIEPixelFormat pf = Bitmap->PixelFormat();
  if (pf != ie24RGB && pf != ie32RGB) return false;
  if (!IEClipRectInPlace(Bitmap->Width(), Bitmap->Height(), x1, y1, x2, y2, ircExclusive)) return false;
  const int32_t step = pf == ie24RGB ? 3 : 4;
  // Clipping has rewritten the bounds as inclusive ones, hence the + 1: columns 10 to 19 make 10
  // pixels.
  const int64_t n = int64_t(x2) - x1 + 1;
  TIERowProgress rect(Sender, OnProgress, int64_t(y2) - y1 + 1);
  TIEHeightProgress height(Sender, OnProgress, Bitmap->Height());
  const uint8_t *tb = T.B.data(), *tg = T.G.data(), *tr = T.R.data();
  for (int32_t y = y1; y <= y2; ++y) {
    uint8_t* p = static_cast<uint8_t*>(Bitmap->GetScanLine(y)) + int64_t(x1) * step;
    for (int64_t i = 0; i < n; ++i, p += step) {
      p[0] = tb[p[0]];
      p[1] = tg[p[1]];
      p[2] = tr[p[2]];
    }
    // The rectangle form counts finished rows from 1; the height form takes the bitmap's own row
    // number, so a rectangle lower down starts above 0 percent.
    if (Report == iertRectangle) rect.Row(int64_t(y) - y1 + 1);
    else height.Row(y);
  }
  return true;
}
