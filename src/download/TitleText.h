#pragma once
#include <string>
#include <string_view>

namespace mediaconv::download {

// A title as a page writes it, as shown and stored: "&amp;" decoded first
// (so "&amp;quot;" ends as a double quote), then in one pass "&gt;",
// "&lt;", "&quot;", "&nbsp;" (a blank), the numeric references ("&#39;",
// "&#x41;") and the common named entities ("&apos;", "&hellip;", the
// Latin-1 letters, ...). A reference to no character becomes U+FFFD; an
// unknown name stays as it is.
std::string DecodeTitleEntities(std::string_view text);

// Text in the named charset turned into UTF-8. Latin-1 and Windows-1252
// (and the labels browsers read as them, "us-ascii" among them) are
// decoded as Windows-1252; any other charset, UTF-8 included, is left as
// it is for ValidUtf8 to mend.
std::string DecodeCharset(std::string_view text, std::string_view charset);

// The text with every byte that does not belong to a well-formed UTF-8
// sequence replaced by U+FFFD, so that it survives every later conversion
// unchanged.
std::string ValidUtf8(std::string_view text);

}  // namespace mediaconv::download
