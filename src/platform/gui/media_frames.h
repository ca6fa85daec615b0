#pragma once
// Inside pixmora-media.so only: video files read frame by frame with FFmpeg's libraries
// (media_frames_module.cpp). No event loop and no GUI: any thread may call, one call at a time per
// file (each file holds a lock of its own). Times are in 100-nanosecond units from the first frame.
#include <cstdint>
#include <string>
#include <vector>

namespace iemedia {

struct TFrames;

// Opens FileName: a container of video files (AVI, QuickTime/MP4, MPEG, ASF/WMV, Matroska, ...)
// with a video stream FFmpeg decodes. MaxPixels (0: no limit of ours) bounds the frames the decoder
// may make. Null with the reason in Why.
TFrames* FramesOpen(const std::string& FileName, int64_t MaxPixels, std::string& Why);
void FramesClose(TFrames* F);
// The length of the video; 0 when the file does not tell it.
int64_t FramesDuration(TFrames* F);
// The average time of a frame, from the stream's frame rate; 0 when the file does not tell it.
int64_t FramesTimePerFrame(TFrames* F);
// The frame size the stream declares.
void FramesSize(TFrames* F, int32_t* Width, int32_t* Height);
// Decodes the frame shown at Position (the last one starting no later than half a frame after it)
// and keeps it; its size and start time. False, with the reason in Why, before the start, at or
// past the end, or when no frame decodes there.
bool FramesDecodeAt(TFrames* F, int64_t Position, int32_t* Width, int32_t* Height, int64_t* FrameTime,
                    std::string& Why);
// The frame FramesDecodeAt kept, as rows of Width x 3 bytes (blue, green, red), top first.
bool FramesCopy(TFrames* F, std::vector<uint8_t>* BGR, std::string& Why);

} // namespace iemedia
