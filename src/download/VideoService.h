#pragma once
#include <string>
#include <string_view>

namespace mediaconv::download {

// The video service's domain: what makes a text a link of the service, and
// the host of the media address.
inline constexpr std::string_view kServiceDomain = "youtube.com";

// A link of the service: its lower-cased form holds "http" and the domain.
bool IsServiceLink(std::string_view text);

// Text that is a link at all: a scheme (a letter, then letters, digits, "+",
// "-" or ".") and ":" at its start, something after it.
bool IsLinkText(std::string_view text);

// A link that may enter a download: "http://" or "https://" (any case) at
// its start. Nothing else is ever fetched: a "file:" link would read this
// machine's files.
bool IsWebLink(std::string_view text);

}  // namespace mediaconv::download
