#pragma once
// The room a video's frames may take in an image collection. A video's headers claim its frame
// count and frame size; loading every frame of two hours of film would fill the memory, or the
// temporary folder once the collection's store spills into a file. So the frames a file claims,
// times the bytes one of them takes as stored, are checked before the first frame is read against
// the MaxVideoLoadSize setting and against what the store can still hold; and again as frames
// come, since a decoder may give frames of another size than the headers say.
//
// What the store can hold: a store kept in memory grows in memory (the memory available bounds
// it); one that may spill into a file grows in memory up to the MinFileSize of stores, then moves
// whole into a file (the temporary folder's free space, less the disk's reserve, bounds it); one
// in a file already grows there.
#include <cstdint>
#include <string>

class TIECustomMultiBitmap;

class TIEVideoLoadRoom {
public:
  // What names the video in the reasons ("Media file", "AVI", a file name); Target is the
  // collection the frames go into (its store is asked for its room; null: only the setting holds).
  TIEVideoLoadRoom(std::string What, TIECustomMultiBitmap* Target);

  // Count frames of Width x Height, FrameBytes each as the collection stores them: "" when they
  // fit, else the reason, naming the frame count, the frame size and the limit.
  std::string Check(int64_t Count, int32_t Width, int32_t Height, int64_t FrameBytes);
  // Frame Index (0 first) came as Width x Height and took Bytes: "" while the frames taken and
  // those still to come (at the size Check was given) fit what Check found, else the reason.
  // Without a Check before, everything fits.
  std::string Take(int64_t Index, int32_t Width, int32_t Height, int64_t Bytes);

  // Count entries of EntryBytes each, for a listing of the frames to load on demand: "" when
  // they fit the setting and the memory available, else the reason.
  std::string CheckEntries(int64_t Count, int64_t EntryBytes);

private:
  // The most bytes Need more bytes may be, and the words of the reason when they are more.
  struct TBound {
    int64_t Bytes = INT64_MAX;
    std::string Words; // "the limit of N bytes (MaxVideoLoadSize)", "the N bytes of memory available", ...
  };
  TBound Bound(int64_t Need, bool Stored) const;

  std::string fWhat;
  TIECustomMultiBitmap* fTarget;
  int64_t fCount = 0;
  int64_t fFrameBytes = 0;
  int64_t fTaken = 0;
  TBound fBound;
};
