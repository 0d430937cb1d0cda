#pragma once
#include <string>
#include <string_view>

namespace mediaconv::download {

// A link whose answer is the media file itself rather than a page.

// The link's path (no query, no fragment) ends in an extension of a media
// file (".mp4", ".webm", ".mp3", ...; any case).
bool HasMediaExtension(std::string_view link);

// The answer is the file to store: an audio or video type, or a type that
// only says "bytes" (application/octet-stream and the like) while the name
// the answer gives or the link's path has a media extension. Playlists of
// streams are no files.
bool IsMediaAnswer(std::string_view contentType, std::string_view link, std::string_view dispositionName);

// The value of a header in a raw header block ("Name: value" lines); empty
// when absent. The name in any case.
std::string HeaderValue(std::string_view rawHeaders, std::string_view name);

// The file name a Content-Disposition value gives: filename* (UTF-8 or
// Latin-1, percent-encoded) before filename; only its last path segment.
// Empty when it gives none.
std::string DispositionFileName(std::string_view value);

// The last segment of the link's path, percent-decoded; empty when the path
// ends in "/".
std::string LinkFileName(std::string_view link);

// The name of a stored media file split for storing: the stem (made safe
// later, as titles are) and the extension with its dot. The name comes from
// the Content-Disposition value, else from the link's path; an extension
// that is no plain short word is left in the stem, and a name without one
// takes the Content-Type's (".mp4" for video/mp4), else ".bin".
struct TMediaFileName {
  std::string Stem;
  std::string Extension;
};
TMediaFileName MediaFileName(std::string_view disposition, std::string_view link,
                             std::string_view contentType);

}  // namespace mediaconv::download
