#pragma once
// JPEG datastream tools that work at the marker level without decoding the image: finding and
// measuring a datastream, replacing its IPTC or EXIF block, estimating the quality it was saved
// with. The lossless transforms live in codecs/jpeg_tools_lossless.h.
//
// Segment lengths are never trusted: a length below 2 (it counts its own two bytes) is corrupt
// and stops the routine; an empty segment (length 2) copies nothing.
#include <cstdint>
#include <vector>

#include "core/progress.h"

class TStream;
class TIEIPTCInfoList;
class TIOParams;

// The position of the first FF D8 FF at the current position or (with Search) at one of the 149
// positions after it; -1 when none. The stream position is restored; the caller seeks.
int64_t FindJpegStart(TStream* Stream, bool Search);

// The bytes from the current position to the end of the first end-of-image marker (inclusive),
// or to the end of the stream (or of the last readable segment) when there is none. The position
// is restored.
int64_t GetJpegStreamLength(TStream* Stream);

// Copies the datastream from InputStream's position to OutputStream with the IPTC block of IPTC
// (APP13 "Photoshop 3.0" resource) in place of the old one: behind the run of APP0..APP12 markers,
// in place of the first APP13, or in front of the first DQT, whichever comes first; other APP13
// markers are dropped, and an empty list only removes the old block. True when the copy reached
// the end without an unexpected marker code or a corrupt segment length and the block was
// handled. What was written before a stop stays in the output. A block that does not fit one
// segment (over 65533 bytes) raises EIEException before anything is written for it. Progress
// gets percentages of the input read; an abort request does not stop the copy. Stream errors
// pass to the caller.
bool InjectJpegIptcMarker(TStream* InputStream, TStream* OutputStream, TIEIPTCInfoList* IPTC,
                          TProgressRec& Progress);

// The same for the EXIF block of Params: an old "Exif" APP1 is dropped and the new block goes
// behind the first APP0 or APP1. A datastream without APP0 or APP1 gets nothing and answers false.
// Parameters without EXIF data only remove the old block.
bool InjectJpegExifMarker(TStream* InputStream, TStream* OutputStream, TIOParams* Params, TProgressRec& Progress);

// Estimates, for each quantisation table with id 0 (luminance) or 1 (chrominance) defined before
// the first scan, the IJG quality setting that made it (100 for tables of ones); tables of other
// ids count for nothing. All DQT segments up to the first scan are read (libjpeg writes one table
// per segment). Qualities gets 15 entries (zero beyond the count); the answer is the count of
// estimates (0..15). A stream without DQT before its end or end-of-image marker answers 0; a DQT
// cut short ends the scan with the estimates made so far. The position is left where the scan
// stopped. On an exception Qualities is emptied.
int32_t EstimateJpegQuality(TStream* Stream, std::vector<int32_t>& Qualities);
