/*
 * Splits URLs into percent-decoded parts with libcurl's URL parser and builds request addresses
 * back from such parts, escaping the path and query again. CrackUrl goes through Split, which
 * reads each part with Part and then checks the length limits. RequestUrl joins the parts into one
 * text and lets libcurl parse it again before reading the whole address back. The other functions
 * work on plain text: they strip credentials for display, check for a host, and add or lowercase a
 * scheme.
 */
#include "http/HttpUrl.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "http/CurlHandles.h"

namespace mediaconv::http {

namespace {

// The limits of the parts, in characters.
constexpr size_t kMaxScheme = 32;
constexpr size_t kMaxHost = 256;
constexpr size_t kMaxCredential = 128;
// Signed links of content networks carry queries of several kilobytes.
constexpr size_t kMaxPath = 64 * 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string Escape(const std::string& text, std::string_view special) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, bytes of 128 and above, and bytes in special become %XY in upper case. A
    // blank, with " " in special, gives %20; the byte 0xC3 gives %C3.
    if (byte < 32 || byte >= 128 || special.find(c) != std::string_view::npos) {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 15];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// One part of a parsed URL as written (escapes kept); empty when absent.
std::string Part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  // A failing call and a null text both give an empty part, so a missing part looks the same as an
  // empty one.
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK || !text) return {};
  std::string part(text);
  curl_free(text);
  return part;
}

bool Split(const std::string& url, TUrlParts& parts) {
  // libcurl would take a bare host for a URL; an address here names its scheme.
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || schemeEnd == 0) return false;
  TCurlUrl handle(curl_url());
  if (!handle) return false;
  // The parts as written: dot segments kept, any scheme, blanks left for the
  // query's own escaping.
  constexpr unsigned kFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS | CURLU_ALLOW_SPACE;
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), kFlags) != CURLUE_OK) return false;
  CURLU* parsed = handle.get();
  parts.Scheme = Part(parsed, CURLUPART_SCHEME);
  std::string host = Part(parsed, CURLUPART_HOST);
  // An IPv6 host comes back as "[::1]". The brackets are taken off here, and RequestUrl puts them
  // back when the host holds a colon.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  parts.HostName = PercentDecode(host);
  // A port given must be one; a scheme without a known one has port 0.
  const std::string given = Part(parsed, CURLUPART_PORT);
  // Without a written port, the scheme's default is used: 443 for https. A scheme libcurl knows no
  // default for gives empty text, and Port stays 0.
  const std::string port = given.empty() ? Part(parsed, CURLUPART_PORT, CURLU_DEFAULT_PORT) : given;
  if (!port.empty()) {
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), parts.Port);
    // Trailing characters or a value too large for int fail. A written port of 0 fails too; a
    // defaulted one is not checked.
    if (error != std::errc() || end != port.data() + port.size() || (!given.empty() && parts.Port <= 0))
      return false;
  }
  parts.UserName = PercentDecode(Part(parsed, CURLUPART_USER));
  parts.Password = PercentDecode(Part(parsed, CURLUPART_PASSWORD));
  parts.UrlPath = PercentDecode(Part(parsed, CURLUPART_PATH));
  // libcurl gives "/" for a missing path; the address had none.
  const size_t authorityEnd = url.find_first_of("/?#", schemeEnd + 3);
  if (parts.UrlPath == "/" && (authorityEnd == std::string::npos || url[authorityEnd] != '/'))
    parts.UrlPath.clear();
  const size_t question = url.find('?', schemeEnd + 3);
  const size_t hash = url.find('#', schemeEnd + 3);
  // A "?" after the "#" belongs to the fragment, so the query is taken only when "?" comes first.
  // With no "#", hash is npos and any "?" counts.
  if (question < hash) parts.ExtraInfo = "?" + PercentDecode(Part(parsed, CURLUPART_QUERY));
  if (hash != std::string::npos) parts.ExtraInfo += "#" + PercentDecode(Part(parsed, CURLUPART_FRAGMENT));
  return parts.Scheme.size() <= kMaxScheme && parts.HostName.size() <= kMaxHost &&
         parts.UserName.size() <= kMaxCredential && parts.Password.size() <= kMaxCredential &&
         parts.UrlPath.size() <= kMaxPath && parts.ExtraInfo.size() <= kMaxPath;
}

}  // namespace

std::string PercentDecode(const std::string& text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += char(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

bool CrackUrl(const std::string& url, TUrlParts& parts) {
  TUrlParts split;
  // Split fills a local value, so on failure the caller's parts are reset as a whole and never
  // left half filled.
  if (!Split(url, split)) {
    parts = TUrlParts{};
    return false;
  }
  parts = std::move(split);
  return true;
}

std::string WithoutCredentials(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  size_t start = 0;
  for (size_t mark = text.find("://"); mark != std::string_view::npos; mark = text.find("://", start)) {
    const size_t authority = mark + 3;
    size_t end = text.find_first_of("/?#\\ \t\r\n\"'<>", authority);
    if (end == std::string_view::npos) end = text.size();
    // The last '@' before the authority's end is taken, so "a@b:c@host" loses all of "a@b:c@".
    // With no '@', the authority is copied whole.
    const size_t at = text.substr(authority, end - authority).rfind('@');
    shown.append(text, start, authority - start);
    start = at == std::string_view::npos ? authority : authority + at + 1;
  }
  shown.append(text, start, std::string_view::npos);
  return shown;
}

bool NamesHost(std::string_view url) {
  const size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return false;
  std::string_view authority = url.substr(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of("/?#\\"));
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // An IPv6 address in brackets holds colons of its own.
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    // "[]" has its bracket at 1 and names no host; an unclosed bracket names none either.
    return close != std::string_view::npos && close > 1;
  }
  return !authority.substr(0, authority.find(':')).empty();
}

std::string WithScheme(const std::string& url) {
  return url.find("://") == std::string::npos ? "http://" + url : url;
}

std::string SchemeOf(const std::string& url) {
  std::string scheme = url.substr(0, url.find(':'));
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return scheme;
}

// '?' is not in the set, so the leading mark of ExtraInfo stays as it is.
std::string EscapeExtraInfo(const std::string& extra) { return Escape(extra, " #%*+<>"); }

std::string EscapeUrlPath(const std::string& path) { return Escape(path, " #%?<>\""); }

std::string RequestUrl(const TUrlParts& parts) {
  std::string path = EscapeUrlPath(parts.UrlPath);
  // An empty path becomes "/". The port is always written out, even when it is the scheme's
  // default.
  if (path.empty() || path.front() != '/') path.insert(0, "/");
  const bool ipv6 = parts.HostName.find(':') != std::string::npos;
  const std::string host = ipv6 ? "[" + parts.HostName + "]" : parts.HostName;
  // Parsed whole: libcurl then checks it and keeps the escapes as they are
  // (setting the parts one by one would rewrite them in lower case).
  const std::string text = parts.Scheme + "://" + host + ":" + std::to_string(parts.Port) + path +
                           EscapeExtraInfo(parts.ExtraInfo);
  TCurlUrl url(curl_url());
  // Any text libcurl rejects makes the result empty.
  if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return {};
  return Part(url.get(), CURLUPART_URL);
}

}  // namespace mediaconv::http
