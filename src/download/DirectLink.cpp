/*
 * Tells whether an HTTP answer is a media file and names the file to save. IsMediaAnswer refuses
 * playlist types, takes any video or audio type, and for generic byte types asks for a media
 * extension in the Content-Disposition name or the link's path. MediaFileName takes the
 * disposition name first, then the link's last path segment, and splits off a plain extension or
 * picks one from the content type. All case folding is ASCII only.
 */
#include "download/DirectLink.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>

#include "download/AsciiText.h"
#include "http/HttpUrl.h"

namespace mediaconv::download {
namespace {

// Lower-case extensions without dots; IsMediaExtension lowers its argument before the lookup, so
// "MP4" matches too.
constexpr std::array<std::string_view, 27> kMediaExtensions = {
    "3g2", "3gp",  "aac", "avi", "f4v", "flac", "flv",  "m2ts", "m4a", "m4v",  "mka", "mkv", "mov", "mp3",
    "mp4", "mpeg", "mpg", "oga", "ogg", "ogv",  "opus", "ts",   "wav", "webm", "wma", "wmv", "mts"};

// Types whose answer is a file of any kind: the name must tell.
constexpr std::array<std::string_view, 4> kByteTypes = {"application/octet-stream", "binary/octet-stream",
                                                        "application/x-download",
                                                        "application/force-download"};

// Playlists are text that a stream player follows, not the media.
constexpr std::array<std::string_view, 4> kPlaylistMarks = {"mpegurl", "dash+xml", "x-scpls", "smil"};

// Extensions by content type, for a name that has none.
struct TTypeExtension {
  std::string_view type;
  std::string_view extension;
};
constexpr std::array<TTypeExtension, 16> kTypeExtensions = {{
    {"video/mp4", ".mp4"},
    {"video/webm", ".webm"},
    {"video/x-matroska", ".mkv"},
    {"video/quicktime", ".mov"},
    {"video/x-msvideo", ".avi"},
    {"video/x-flv", ".flv"},
    {"video/mpeg", ".mpg"},
    {"video/mp2t", ".ts"},
    {"video/3gpp", ".3gp"},
    {"video/ogg", ".ogv"},
    {"audio/mpeg", ".mp3"},
    {"audio/mp4", ".m4a"},
    {"audio/ogg", ".ogg"},
    {"audio/webm", ".weba"},
    {"audio/flac", ".flac"},
    {"audio/wav", ".wav"},
}};

// A longer tail after the last dot, such as a hash or an id, is not taken as an extension.
constexpr size_t kMaxExtensionLetters = 8;

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  // A carriage return is dropped only at the end, where HeaderValue leaves it after splitting
  // lines on "\n".
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// "video/mp4; codecs=..." -> "video/mp4".
std::string MediaType(std::string_view contentType) {
  return AsciiLower(Trim(contentType.substr(0, contentType.find(';'))));
}

// Latin-1 bytes as UTF-8.
std::string Latin1ToUtf8(std::string_view text) {
  std::string utf8;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      utf8 += c;
    } else {
      // Each byte from 0x80 up becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
      utf8 += static_cast<char>(0xC0 | (byte >> 6));
      utf8 += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return utf8;
}

// A name from a server may carry a path: only its last part names the file.
std::string LastSegment(std::string_view name) {
  // Both kinds of slash split, so "dir\a.mp4" and "dir/a.mp4" both give "a.mp4".
  const size_t slash = name.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The path of a link: after the host, before "?" or "#".
std::string_view LinkPath(std::string_view link) {
  const size_t scheme = link.find("://");
  size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = link.find_first_of("?#", start);
  link = link.substr(0, end);
  const size_t slash = link.find('/', start);
  return slash == std::string_view::npos ? std::string_view() : link.substr(slash);
}

// The extension of a name without its dot, when it is a plain short word.
std::string PlainExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // No extension for a leading dot, as in ".hidden", or for a trailing one.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {};
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() > kMaxExtensionLetters) return {};
  // Only letters and digits, so a tail such as "mp4~" or "gz-1" gives no extension.
  if (!std::all_of(extension.begin(), extension.end(),
                   [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
    return {};
  return std::string(extension);
}

bool IsMediaExtension(const std::string& extension) {
  const std::string lower = AsciiLower(extension);
  return std::find(kMediaExtensions.begin(), kMediaExtensions.end(), lower) != kMediaExtensions.end();
}

// A parameter's value in a header value: "name=value" or name="value" after a ";".
bool ParameterValue(std::string_view value, std::string_view name, std::string& found) {
  // Each part after a ";" is tried in turn; name must be lower-case, since only the part's start
  // is lowered before comparing. A search for "filename" skips "filename*=" because the character
  // after the name is not "=". The part before the first ";" is never read.
  size_t at = 0;
  while (at < value.size()) {
    const size_t semicolon = value.find(';', at);
    if (semicolon == std::string_view::npos) return false;
    at = semicolon + 1;
    std::string_view rest = Trim(value.substr(at));
    if (rest.size() <= name.size() || AsciiLower(rest.substr(0, name.size())) != name) continue;
    rest = Trim(rest.substr(name.size()));
    if (rest.empty() || rest.front() != '=') continue;
    rest = Trim(rest.substr(1));
    found.clear();
    if (!rest.empty() && rest.front() == '"') {
      // In a quoted value a backslash takes the next character as it is; the value ends at the
      // closing quote or at the end of the text.
      for (size_t i = 1; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        found += rest[i];
      }
    } else {
      found = std::string(Trim(rest.substr(0, rest.find(';'))));
    }
    return true;
  }
  return false;
}

}  // namespace

bool HasMediaExtension(std::string_view link) { return IsMediaExtension(PlainExtension(LinkFileName(link))); }

bool IsMediaAnswer(std::string_view contentType, std::string_view link, std::string_view dispositionName) {
  const std::string type = MediaType(contentType);
  for (const std::string_view mark : kPlaylistMarks)
    if (type.find(mark) != std::string::npos) return false;
  if (type.starts_with("video/") || type.starts_with("audio/")) return true;
  // Any other type, such as "text/html", is not media; the byte types depend on a media extension
  // in the disposition name or the link.
  if (std::find(kByteTypes.begin(), kByteTypes.end(), type) == kByteTypes.end()) return false;
  return IsMediaExtension(PlainExtension(dispositionName)) || HasMediaExtension(link);
}

std::string HeaderValue(std::string_view rawHeaders, std::string_view name) {
  const std::string wanted = AsciiLower(name);
  size_t start = 0;
  // Lines are split on "\n"; the first header whose name matches wins, and an absent one gives an
  // empty string.
  while (start < rawHeaders.size()) {
    size_t end = rawHeaders.find('\n', start);
    if (end == std::string_view::npos) end = rawHeaders.size();
    const std::string_view line = rawHeaders.substr(start, end - start);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && AsciiLower(Trim(line.substr(0, colon))) == wanted)
      return std::string(Trim(line.substr(colon + 1)));
    start = end + 1;
  }
  return {};
}

std::string DispositionFileName(std::string_view value) {
  std::string name;
  // The encoded "filename*" is preferred; with fewer than two quotes, a charset other than UTF-8
  // or ISO-8859-1, or an empty last segment, the plain "filename" is used instead.
  if (ParameterValue(value, "filename*", name)) {
    // charset'language'percent-encoded
    const size_t first = name.find('\'');
    const size_t second = first == std::string::npos ? std::string::npos : name.find('\'', first + 1);
    if (second != std::string::npos) {
      const std::string charset = AsciiLower(name.substr(0, first));
      const std::string decoded = http::PercentDecode(std::string(name.substr(second + 1)));
      std::string result;
      if (charset == "utf-8")
        result = decoded;
      else if (charset == "iso-8859-1")
        result = Latin1ToUtf8(decoded);
      result = LastSegment(result);
      if (!result.empty()) return result;
    }
  }
  if (ParameterValue(value, "filename", name)) return LastSegment(name);
  return {};
}

std::string LinkFileName(std::string_view link) {
  const std::string_view path = LinkPath(link);
  const size_t slash = path.rfind('/');
  return LastSegment(
      http::PercentDecode(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1))));
}

TMediaFileName MediaFileName(std::string_view disposition, std::string_view link,
                             std::string_view contentType) {
  std::string name = DispositionFileName(disposition);
  if (name.empty()) name = LinkFileName(link);
  TMediaFileName result;
  const std::string extension = PlainExtension(name);
  if (!extension.empty()) {
    // For "clip.MP4" the stem is "clip" and the extension ".MP4", with its case kept.
    result.Stem = name.substr(0, name.size() - extension.size() - 1);
    result.Extension = "." + extension;
    return result;
  }
  result.Stem = name;
  const std::string type = MediaType(contentType);
  result.Extension = ".bin";
  // Without a plain extension, "watch" with "video/webm; codecs=vp9" gets ".webm"; an unknown type
  // leaves ".bin".
  for (const TTypeExtension& known : kTypeExtensions)
    if (known.type == type) result.Extension = std::string(known.extension);
  return result;
}

}  // namespace mediaconv::download
