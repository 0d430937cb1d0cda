/*
 * Classifies text as a link. IsServiceLink looks for "http" and the service domain anywhere in a
 * lower-cased copy, IsLinkText checks the shape of a scheme before the first colon, and IsWebLink
 * accepts only an http or https prefix in any case.
 */
#include "download/VideoService.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

namespace mediaconv::download {
namespace {

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char c) {
           return std::tolower(static_cast<unsigned char>(c)) == wanted;
         });
}

}  // namespace

bool IsServiceLink(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("http") != std::string::npos && lower.find(kServiceDomain) != std::string::npos;
}

bool IsLinkText(std::string_view text) {
  const size_t colon = text.find(':');
  // A colon that comes first, is absent or comes last fails, so "a:b" passes while ":b" and "a:"
  // do not.
  if (colon == 0 || colon == std::string_view::npos || colon + 1 == text.size()) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  return std::all_of(text.begin() + 1, text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

bool IsWebLink(std::string_view text) {
  return StartsWithNoCase(text, "http://") || StartsWithNoCase(text, "https://");
}

}  // namespace mediaconv::download
