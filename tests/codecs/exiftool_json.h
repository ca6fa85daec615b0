#pragma once
// The output of exiftool -j read back: one map per file, from "Group:Tag" to the value's text.
#include <map>
#include <string>
#include <vector>

namespace pixtest {

// The flat objects of exiftool -j: "Group:Tag" to the value's text (numbers as written).
using TTagMap = std::map<std::string, std::string>;

inline std::vector<TTagMap> ParseExiftoolJson(const std::string& J) {
  std::vector<TTagMap> out;
  size_t i = 0;
  auto str = [&]() {
    std::string s;
    for (++i; i < J.size() && J[i] != '"'; ++i) {
      if (J[i] != '\\') {
        s += J[i];
        continue;
      }
      const char c = J[++i];
      if (c == 'n')
        s += '\n';
      else if (c == 't')
        s += '\t';
      else if (c == 'u') {
        const unsigned cp = unsigned(std::stoul(J.substr(i + 1, 4), nullptr, 16));
        i += 4;
        if (cp < 0x80)
          s += char(cp);
        else if (cp < 0x800)
          s += char(0xC0 | cp >> 6), s += char(0x80 | (cp & 63));
        else
          s += char(0xE0 | cp >> 12), s += char(0x80 | (cp >> 6 & 63)), s += char(0x80 | (cp & 63));
      } else
        s += c;
    }
    ++i;
    return s;
  };
  for (; i < J.size(); ++i) {
    if (J[i] != '{') continue;
    TTagMap m;
    while (i < J.size() && J[i] != '}') {
      if (J[i] != '"') {
        ++i;
        continue;
      }
      const std::string key = str();
      while (J[i] == ' ' || J[i] == ':')
        ++i;
      std::string value;
      if (J[i] == '"') {
        value = str();
      } else if (J[i] == '[') {
        // Lists (repeated tags) are not compared.
        while (J[i] != ']')
          ++i;
        value = "[list]";
      } else {
        while (i < J.size() && J[i] != ',' && J[i] != '\n' && J[i] != '}')
          value += J[i++];
      }
      m[key] = value;
    }
    out.push_back(m);
  }
  return out;
}

} // namespace pixtest
