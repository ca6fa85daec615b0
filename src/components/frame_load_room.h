#pragma once
// The room the frames of one multi-frame load may take in an image collection. A file's frames can
// take far more than the file: a video's headers claim its frame count and frame size, a few KB of
// GIF can place a hundred one-pixel frames on a 4000 x 4000 screen (each one composed to the
// screen's size), and a TIFF's pages can all point at one small strip. Loading every frame of such
// a file would fill the memory, or the temporary folder once the collection's store spills into a
// file. So every multi-frame load counts the bytes its frames take as stored against the
// MaxFramesLoadSize setting and against what the store can still hold: before the first frame is
// stored when the frames' count and size are known (a video's headers, a GIF's screen, a DICOM
// file's frames), and as frames come in every case, since a decoder may give frames of another
// size than the headers say and most formats give each frame a size of its own.
//
// What the store can hold: a store kept in memory grows in memory (the memory available bounds
// it); one that may spill into a file grows in memory up to the MinFileSize of stores, then moves
// whole into a file (the temporary folder's free space, less the disk's reserve, bounds it); one
// in a file already grows there.
#include <cstdint>
#include <string>

class TIECustomMultiBitmap;

class TIEFrameLoadRoom {
public:
  // What names the file in the reasons ("AVI", "TIFF Image", a file name); Target is the
  // collection the frames go into (its store is asked for its room; null: only the setting holds).
  TIEFrameLoadRoom(std::string What, TIECustomMultiBitmap* Target);

  // Count frames of Width x Height, FrameBytes each as the collection stores them: "" when they
  // fit, else the reason, naming the frame count, the frame size and the limit.
  std::string Check(int64_t Count, int32_t Width, int32_t Height, int64_t FrameBytes);
  // Frame Index (0 first) came as Width x Height and takes Bytes as stored: "" while it fits, else
  // the reason, naming the frame, the bytes and the limit. After a Check, the frames taken and
  // those still to come (at the size Check was given) must fit what Check found; without one, the
  // frames taken so far must fit the room the store had at the first frame.
  std::string Take(int64_t Index, int32_t Width, int32_t Height, int64_t Bytes);
  // Whether Check was called (and what it found holds for the frames to come).
  bool Checked() const { return fChecked; }

  // Count entries of EntryBytes each, for a listing of the frames to load on demand: "" when
  // they fit the setting and the memory available, else the reason.
  std::string CheckEntries(int64_t Count, int64_t EntryBytes);

private:
  // The most bytes Need more bytes may be, and the words of the reason when they are more.
  struct TBound {
    int64_t Bytes = INT64_MAX;
    std::string Words; // "the limit of N bytes (MaxFramesLoadSize)", "the N bytes of memory available", ...
  };
  TBound Bound(int64_t Need, bool Stored) const;

  std::string fWhat;
  TIECustomMultiBitmap* fTarget;
  bool fChecked = false;
  bool fBounded = false; // fBound is found (by Check, or by the first Take)
  int64_t fCount = 0;
  int64_t fFrameBytes = 0;
  int64_t fTaken = 0;
  TBound fBound;
};
