#pragma once
// Private to the JPEG codec: marker codes, the ICC chunk layout and the sizes the reader and
// writer share.
#include <cstddef>
#include <cstdint>

// ---- Marker codes (the byte after 0xFF) ----
inline constexpr uint8_t kJpegSOF0 = 0xC0;
inline constexpr uint8_t kJpegDHT = 0xC4;
inline constexpr uint8_t kJpegJPG = 0xC8;
inline constexpr uint8_t kJpegDAC = 0xCC;
inline constexpr uint8_t kJpegSOF15 = 0xCF;
inline constexpr uint8_t kJpegSOI = 0xD8;
inline constexpr uint8_t kJpegEOI = 0xD9;
inline constexpr uint8_t kJpegSOS = 0xDA;
inline constexpr uint8_t kJpegAPP0 = 0xE0;
inline constexpr uint8_t kJpegAPP1 = 0xE1;
inline constexpr uint8_t kJpegAPP2 = 0xE2;
inline constexpr uint8_t kJpegAPP13 = 0xED;
inline constexpr uint8_t kJpegAPP14 = 0xEE;
inline constexpr uint8_t kJpegAPP15 = 0xEF;
inline constexpr uint8_t kJpegCOM = 0xFE;

// A frame header: SOF0..SOF15 except DHT (C4), JPG (C8) and DAC (CC).
inline constexpr bool IsJpegFrameHeader(uint8_t m) {
  return m >= kJpegSOF0 && m <= kJpegSOF15 && m != kJpegDHT && m != kJpegJPG && m != kJpegDAC;
}

// ---- Sizes ----
// The stream managers move data through one buffer of this size.
inline constexpr size_t kJpegStreamBufferSize = 65536;
// The most a segment can carry behind its two length bytes.
inline constexpr size_t kJpegMaxSegmentPayload = 65533;
// How much libjpeg keeps of each saved APPn / COM marker (all of it).
inline constexpr unsigned kJpegSaveMarkerLimit = 0xFFFF;
// The most scans a datastream may have. Encoders make about ten for a progressive image; the
// decoder only warns about repeated scans, and each one costs a pass over the whole image.
inline constexpr int kJpegMaxScans = 500;

// ---- ICC profile chunks (APP2) ----
// "ICC_PROFILE" and its zero byte, then the sequence number (from 1) and the chunk count.
inline constexpr char kJpegIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
inline constexpr size_t kJpegIccHeaderSize = 14;
// Profile bytes per chunk; every chunk but the last is full.
inline constexpr size_t kJpegIccChunkData = 32000;
// The sequence and count bytes cannot number more chunks than this.
inline constexpr size_t kJpegIccMaxChunks = 255;
