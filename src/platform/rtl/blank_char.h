#pragma once
// The blanks that trimming and quoting treat as space: every byte up to and including ' ' (the
// control characters and the space itself).

inline bool IsBlankChar(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}
