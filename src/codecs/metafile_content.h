#pragma once
// Content tests of Windows metafiles for format detection: a WMF (plain or after a placeable
// header) and an enhanced metafile. Both leave the stream where they found it; a stream too short
// for the header they read is not recognised.
class TStream;

// The 18-byte metafile header (at the start, or 22 bytes in after a placeable header) with type 1
// (a memory metafile), a header of 9 words and no parameters.
bool TryWMFStream(TStream* Stream);
// The 108-byte enhanced header: record type 1 and the signature " EMF" at byte 40.
bool TryEMFStream(TStream* Stream);
