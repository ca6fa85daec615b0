#pragma once
// The conversation between the HD Photo reader and its decoding helper (pixmora-hdp,
// hdp_helper_main.cpp) over the stream socket that is the helper's standard input. Fixed records
// in this machine's byte order (both ends are built together):
//
//   reader -> helper: TIEHDPRequest (Kind hdprOpen, Size bytes of file follow), then any number
//                     of TIEHDPRequest (Kind hdprDecode, Frame); closing the socket ends the helper.
//   helper -> reader: one TIEHDPAnswer for an open. For a decode, two: the frame's layout (Width,
//                     Height, Alpha, Stride) before it decodes, so that the reader knows how long
//                     the frame may take, then the result once it has decoded; when the result's
//                     Status is hdpsOk, Stride x Rows bytes of pixels follow it: Rows is Height
//                     rounded up to 16, Stride the row of Width pixels (3 bytes, 4 with alpha)
//                     rounded up to 16. A failed layout has no result after it.
//
// A failure in the helper is an answer with a Status other than hdpsOk and a reason; a helper that
// ends, answers what was not asked, stops working or works past the time its file or frame may
// take is what a damaged file does to the library.
#include <cstdint>

#include "platform/rtl/helper_socket.h"

inline constexpr uint32_t kIEHDPMagic = 0x31504448; // "HDP1"

enum TIEHDPRequestKind : uint32_t { hdprOpen = 1, hdprDecode = 2 };
enum TIEHDPStatus : int32_t { hdpsOk = 0, hdpsFailed = 1 };

struct TIEHDPRequest {
  uint32_t Magic = kIEHDPMagic;
  uint32_t Kind = hdprOpen;
  uint64_t Size = 0;      // hdprOpen: the bytes of the file that follow
  int64_t MaxPixels = 0;  // hdprOpen: the most pixels a frame may have (0: no limit)
  int32_t Frame = 0;      // hdprDecode: the frame to decode
  int32_t Reserved = 0;
};

struct TIEHDPAnswer {
  uint32_t Magic = kIEHDPMagic;
  int32_t Status = hdpsOk;
  int32_t Frames = 0;     // hdprOpen: the frame count
  int32_t Width = 0;      // hdprOpen: of frame 0 (0 when unknown); hdprDecode: of the frame (both answers)
  int32_t Height = 0;
  int32_t Alpha = 0;      // 1 when the frame decodes to 32-bit BGRA, else 24-bit BGR
  int64_t Stride = 0;     // hdprDecode: bytes a row of the pixels that follow
  double DpiX = 0, DpiY = 0;
  char Reason[240] = {};  // Status not hdpsOk: why, zero-terminated
};

// The rows the helper sends for a frame: the converter works on whole macroblock rows.
inline int64_t IEHDPStride(int32_t Width, bool Alpha) { return (int64_t(Width) * (Alpha ? 4 : 3) + 15) / 16 * 16; }
inline int64_t IEHDPRows(int32_t Height) { return (int64_t(Height) + 15) / 16 * 16; }
