#pragma once
// What the TVevozAdMIO sources share: the description of a format for the loading frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/file_types.h"
#include "core/progress.h"
#include "components/vevozad_mio.h"

class TIEFrameLoadRoom;

// What differs per format in the loading frame.
struct TVevozAdMIO::TFrameSource {
  int32_t Id = iofUnknown;
  // What names the file in the room's reasons; empty: the format's full name ("TIFF Image").
  std::string Name;
  // The frame count before the loop; empty: learned from frame 0 (ReadFrame's Count).
  std::function<int32_t(TStream*)> CountFrames;
  // Reads frame Params->ImageIndex() into Bitmap and Params; a failure sets *Progress.Aborting.
  // Count receives the frame count the reader reports. Mask, when the reader makes one, becomes
  // the bitmap's alpha.
  std::function<void(TStream*, TIEBitmap*, TIOParams*, TProgressRec&, std::unique_ptr<TIEMask>&, int32_t& Count)>
      ReadFrame;
  bool FixDpi = true;     // a missing resolution becomes the settings' default
  bool AdjustDpi = true;  // AutoAdjustDPI applies
  bool Malformed = false; // AllowMalformedPages keeps a failed page
  // Turns the frame read into the picture stored (GIF composition); empty: stored as read.
  std::function<TIEBitmap*(TIEBitmap* Frame, TIOParams* Params, int32_t Count)> Compose;
  // The delay and background of the stored image; empty: 100 ms.
  std::function<void(int32_t Idx, TIOParams* Params)> Describe;
  // Once the frame count is known (CountFrames), before any frame is inserted: the frames the file
  // claims checked against the load's room (TIEFrameLoadRoom::Check); a reason ends the load with
  // the collection unchanged. Empty: nothing is checked before the frames.
  std::function<std::string(TIEFrameLoadRoom& Room, int32_t Count)> BeforeFrames;
  // Every picture stored takes the size of the first (frames composed on a GIF's screen, the frames
  // of a DICOM file): the whole count is checked against the room at the first frame, before it is
  // stored. Otherwise, and in every case after that, each frame is taken as it comes.
  bool FramesShareASize = false;
};

