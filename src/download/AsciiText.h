#pragma once
// Header names, charset labels and media types compare without regard to
// case, in ASCII only: a locale must not change what they mean.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace mediaconv::download {

inline std::string AsciiLower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

}  // namespace mediaconv::download
