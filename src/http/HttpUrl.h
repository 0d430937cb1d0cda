#pragma once
#include <string>
#include <string_view>

namespace mediaconv::http {

// The parts of a URL with their percent-escapes decoded.
struct TUrlParts {
  std::string Scheme;
  std::string HostName;
  int Port = 0;
  std::string UserName;
  std::string Password;
  std::string UrlPath;
  std::string ExtraInfo;  // the query with its "?" (and any "#..."); empty when none
};

// Splits url with libcurl's URL parser; false (parts left empty) when it
// has no "://", a part is longer than its limit (a host of 256, a path or
// a query of 64 KiB), or the port is no number.
bool CrackUrl(const std::string& url, TUrlParts& parts);

// "http://" in front of a URL that names no scheme.
std::string WithScheme(const std::string& url);

// The query escaped again before it is sent: blank, "#", "%", "*", "+", "<",
// ">", control bytes and bytes of 128 and above.
std::string EscapeExtraInfo(const std::string& extra);
// The decoded path made fit for a request line again.
std::string EscapeUrlPath(const std::string& path);
// The address a request goes to: scheme, host and port with the path and
// the extra part escaped again; empty when the parts make none.
std::string RequestUrl(const TUrlParts& parts);
// The scheme of an address in lower case (up to its first ":").
std::string SchemeOf(const std::string& url);

std::string PercentDecode(const std::string& text);

// The text with the user name and password taken out of every address in
// it ("http://alice:pw@host/x" shows as "http://host/x"), for whatever is
// shown or logged.
std::string WithoutCredentials(std::string_view text);

inline constexpr const char* kNoHostText = "This is not a link: it names no host.";
// Whether the address after "scheme://" names a host before its path:
// "http:///dev/zero" names none, though libcurl would take "dev" for it.
bool NamesHost(std::string_view url);

}  // namespace mediaconv::http
