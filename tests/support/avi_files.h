#pragma once
// Uncompressed AVI files built by hand, for the loaders of videos: a few frames of pixel data, and
// empty chunks (each of which repeats the frame before it) to claim many frames in a small file.
#include <cstddef>
#include <cstdint>
#include <string>

namespace pixtest {

namespace avi_detail {

inline void Le(std::string& Out, uint32_t V, int Bytes) {
  for (int i = 0; i < Bytes; ++i)
    Out.push_back(char((V >> (8 * i)) & 0xFF));
}

inline std::string Chunk(const std::string& Id, const std::string& Data) {
  std::string c = Id;
  Le(c, uint32_t(Data.size()), 4);
  c += Data;
  if (Data.size() & 1) c.push_back('\0');
  return c;
}

} // namespace avi_detail

// An uncompressed 24-bit AVI of Width x Height at 10 frames a second: Frames frames of pixel data
// (frame i all of grey 40 + 50 i), then Repeats empty chunks, each of which repeats the frame
// before it.
inline std::string MakeAvi(int32_t Width, int32_t Height, int32_t Frames, int32_t Repeats) {
  using avi_detail::Chunk;
  using avi_detail::Le;
  std::string strh = "vids";
  strh.resize(56, '\0');
  std::string rate;
  Le(rate, 1, 4);
  Le(rate, 10, 4);
  strh.replace(20, 8, rate);
  std::string strf;
  for (uint32_t v : {40u, uint32_t(Width), uint32_t(Height)})
    Le(strf, v, 4);
  Le(strf, 1, 2);
  Le(strf, 24, 2);
  Le(strf, 0, 4); // uncompressed
  strf.resize(40, '\0');
  const size_t row = (size_t(Width) * 3 + 3) / 4 * 4;
  std::string movi = "movi";
  for (int32_t i = 0; i < Frames; ++i)
    movi += Chunk("00db", std::string(row * size_t(Height), char(40 + 50 * i)));
  for (int32_t i = 0; i < Repeats; ++i)
    movi += Chunk("00db", "");
  const std::string hdrl = "hdrl" + Chunk("LIST", "strl" + Chunk("strh", strh) + Chunk("strf", strf));
  return Chunk("RIFF", "AVI " + Chunk("LIST", hdrl) + Chunk("LIST", movi));
}

} // namespace pixtest
