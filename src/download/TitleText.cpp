/*
 * Turns text taken from a page title into UTF-8. DecodeCharset maps each byte of a Windows-1252
 * family label to its character. DecodeTitleEntities replaces numeric and named character
 * references, and ValidUtf8 replaces each byte that starts no well-formed sequence. Each function
 * takes and returns whole strings and keeps no state.
 */
#include "download/TitleText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include "download/AsciiText.h"

namespace mediaconv::download {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// No entity name of the table is longer.
constexpr size_t kLongestName = 8;

struct TNamedEntity {
  std::string_view Name;
  char32_t Code;
};

// The four of old (besides "&amp;"), typography seen in titles, and Latin-1.
constexpr TNamedEntity kNamedEntities[] = {
    {"gt", '>'},         {"lt", '<'},         {"quot", '"'},       {"nbsp", ' '},       {"apos", '\''},
    {"hellip", 0x2026},  {"mdash", 0x2014},   {"ndash", 0x2013},   {"lsquo", 0x2018},   {"rsquo", 0x2019},
    {"sbquo", 0x201A},   {"ldquo", 0x201C},   {"rdquo", 0x201D},   {"bdquo", 0x201E},   {"bull", 0x2022},
    {"trade", 0x2122},   {"euro", 0x20AC},    {"dagger", 0x2020},  {"prime", 0x2032},   {"larr", 0x2190},
    {"rarr", 0x2192},    {"hearts", 0x2665},  {"iexcl", 0xA1},     {"cent", 0xA2},      {"pound", 0xA3},
    {"curren", 0xA4},    {"yen", 0xA5},       {"brvbar", 0xA6},    {"sect", 0xA7},      {"uml", 0xA8},
    {"copy", 0xA9},      {"ordf", 0xAA},      {"laquo", 0xAB},     {"not", 0xAC},       {"shy", 0xAD},
    {"reg", 0xAE},       {"macr", 0xAF},      {"deg", 0xB0},       {"plusmn", 0xB1},    {"sup2", 0xB2},
    {"sup3", 0xB3},      {"acute", 0xB4},     {"micro", 0xB5},     {"para", 0xB6},      {"middot", 0xB7},
    {"cedil", 0xB8},     {"sup1", 0xB9},      {"ordm", 0xBA},      {"raquo", 0xBB},     {"frac14", 0xBC},
    {"frac12", 0xBD},    {"frac34", 0xBE},    {"iquest", 0xBF},    {"Agrave", 0xC0},    {"Aacute", 0xC1},
    {"Acirc", 0xC2},     {"Atilde", 0xC3},    {"Auml", 0xC4},      {"Aring", 0xC5},     {"AElig", 0xC6},
    {"Ccedil", 0xC7},    {"Egrave", 0xC8},    {"Eacute", 0xC9},    {"Ecirc", 0xCA},     {"Euml", 0xCB},
    {"Igrave", 0xCC},    {"Iacute", 0xCD},    {"Icirc", 0xCE},     {"Iuml", 0xCF},      {"ETH", 0xD0},
    {"Ntilde", 0xD1},    {"Ograve", 0xD2},    {"Oacute", 0xD3},    {"Ocirc", 0xD4},     {"Otilde", 0xD5},
    {"Ouml", 0xD6},      {"times", 0xD7},     {"Oslash", 0xD8},    {"Ugrave", 0xD9},    {"Uacute", 0xDA},
    {"Ucirc", 0xDB},     {"Uuml", 0xDC},      {"Yacute", 0xDD},    {"THORN", 0xDE},     {"szlig", 0xDF},
    {"agrave", 0xE0},    {"aacute", 0xE1},    {"acirc", 0xE2},     {"atilde", 0xE3},    {"auml", 0xE4},
    {"aring", 0xE5},     {"aelig", 0xE6},     {"ccedil", 0xE7},    {"egrave", 0xE8},    {"eacute", 0xE9},
    {"ecirc", 0xEA},     {"euml", 0xEB},      {"igrave", 0xEC},    {"iacute", 0xED},    {"icirc", 0xEE},
    {"iuml", 0xEF},      {"eth", 0xF0},       {"ntilde", 0xF1},    {"ograve", 0xF2},    {"oacute", 0xF3},
    {"ocirc", 0xF4},     {"otilde", 0xF5},    {"ouml", 0xF6},      {"divide", 0xF7},    {"oslash", 0xF8},
    {"ugrave", 0xF9},    {"uacute", 0xFA},    {"ucirc", 0xFB},     {"uuml", 0xFC},      {"yacute", 0xFD},
    {"thorn", 0xFE},     {"yuml", 0xFF},      {"OElig", 0x152},    {"oelig", 0x153},    {"Scaron", 0x160},
    {"scaron", 0x161},   {"Yuml", 0x178},     {"Zcaron", 0x17D},   {"zcaron", 0x17E},   {"fnof", 0x192},
};

// 0xE9 gives C3 A9 and 0x2026 gives E2 80 A6. Callers pass only checked code points, table entries
// or single bytes.
void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += char(code);
  } else if (code < 0x800) {
    out += char(0xC0 | (code >> 6));
    out += char(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += char(0xE0 | (code >> 12));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  } else {
    out += char(0xF0 | (code >> 18));
    out += char(0x80 | ((code >> 12) & 0x3F));
    out += char(0x80 | ((code >> 6) & 0x3F));
    out += char(0x80 | (code & 0x3F));
  }
}

// Zero and the surrogate range are excluded, as is anything past the last code point.
bool IsScalarValue(uint32_t code) { return code != 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

int DigitValue(char c, int base) {
  if (c >= '0' && c <= '9') return c - '0';
  if (base == 16 && c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (base == 16 && c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// "&#39;" or "&#x41;" at text[at]: the code point (U+FFFD for none) and the
// reference's length; nothing when it is no complete reference.
std::optional<char32_t> NumericReference(std::string_view text, size_t at, size_t& length) {
  // text[at] is '&' and text[at + 1] is '#', as checked by ReferenceAt, so the digits start at at
  // + 2.
  size_t i = at + 2;
  const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
  const int base = hex ? 16 : 10;
  if (hex) ++i;
  const size_t firstDigit = i;
  uint32_t value = 0;
  // Stops at the first character that is no digit of the base; hex digits are accepted in either
  // case.
  for (int digit = 0; i < text.size() && (digit = DigitValue(text[i], base)) >= 0; ++i)
    // Saturates: anything past the last code point is no character either.
    value = std::min<uint32_t>(value * uint32_t(base) + uint32_t(digit), 0x110000);
  // At least one digit and a ';' right after it are needed: "&#;" and "&#x;" are not references,
  // and neither is "&#39" at the end of the text.
  if (i == firstDigit || i >= text.size() || text[i] != ';') return std::nullopt;
  length = i + 1 - at;
  // "&#x41;" gives 0x41 with length 6. "&#0;" and "&#xD800;" are complete references, but they
  // give U+FFFD.
  return IsScalarValue(value) ? char32_t(value) : char32_t(0xFFFD);
}

std::optional<char32_t> NamedReference(std::string_view text, size_t at, size_t& length) {
  size_t i = at + 1;
  while (i < text.size() && i - at <= kLongestName && IsNameCharacter(text[i])) ++i;
  // The name ends at the first character that is not a letter or digit, and that character must be
  // ';'. A name of more than 8 characters stops on a letter, not on ';', and is refused.
  if (i >= text.size() || text[i] != ';') return std::nullopt;
  const std::string_view name = text.substr(at + 1, i - at - 1);
  // The match is exact and case-sensitive: "Auml" and "auml" are two entries, and "AMP" is none.
  const auto* found = std::find_if(std::begin(kNamedEntities), std::end(kNamedEntities),
                                   [name](const TNamedEntity& entity) { return entity.Name == name; });
  if (found == std::end(kNamedEntities)) return std::nullopt;
  length = i + 1 - at;
  return found->Code;
}

// The character of the reference at text[at] ("&...;"), and its length.
std::optional<char32_t> ReferenceAt(std::string_view text, size_t at, size_t& length) {
  // A '#' after the '&' selects a numeric reference; anything else is tried as a name.
  if (at + 1 < text.size() && text[at + 1] == '#') return NumericReference(text, at, length);
  return NamedReference(text, at, length);
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size());
  size_t start = 0;
  // Matches are found left to right and never overlap, because the search goes on after each
  // replaced match.
  for (size_t at = text.find(from); at != std::string_view::npos; at = text.find(from, start)) {
    out.append(text, start, at - start);
    out.append(to);
    start = at + from.size();
  }
  out.append(text, start, std::string_view::npos);
  return out;
}

// Length of the well-formed UTF-8 sequence at text[i], 0 when there is none.
size_t SequenceLength(std::string_view text, size_t i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return 1;
  size_t length = 0;
  // Only the second byte has a narrowed range; each later byte just needs the form 10xxxxxx.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  // Leads 0xC0 and 0xC1 would only start overlong forms, and 0x80..0xBF or 0xF5 and above start
  // nothing, so all of these give 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // E0 80 80 is refused here, because its second byte is below 0xA0.
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text gives 0.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  return length;
}

// The characters of bytes 0x80..0x9F in Windows-1252; the five it leaves
// out stay the control characters of the same number.
constexpr char16_t kWindows1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                           0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// The labels browsers decode as Windows-1252.
constexpr std::string_view kWindows1252Labels[] = {
    "windows-1252", "cp1252",      "x-cp1252", "iso-8859-1", "iso8859-1",       "iso_8859-1",
    "iso88591",     "latin1",      "latin-1",  "l1",         "cp819",           "ibm819",
    "iso-ir-100",   "csisolatin1", "us-ascii", "ascii",      "iso_8859-1:1987", "ansi_x3.4-1968"};

}  // namespace

std::string DecodeCharset(std::string_view text, std::string_view charset) {
  // Only the listed labels, after lowering, are decoded; any other label, UTF-8 included, returns
  // the text unchanged.
  const std::string label = AsciiLower(charset);
  if (std::find(std::begin(kWindows1252Labels), std::end(kWindows1252Labels), label) ==
      std::end(kWindows1252Labels))
    return std::string(text);
  std::string out;
  // Each byte becomes at most three bytes, so the reservation is only a starting size.
  out.reserve(text.size() * 2);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes below 0x80 and from 0xA0 up are their own code points (0xE9 gives C3 A9); only
    // 0x80..0x9F go through the table.
    AppendUtf8(out, byte >= 0x80 && byte <= 0x9F ? char32_t(kWindows1252High[byte - 0x80]) : char32_t(byte));
  }
  return out;
}

std::string DecodeTitleEntities(std::string_view text) {
  // "&amp;" is undone first, so a doubly escaped "&amp;lt;" becomes "&lt;" and then "<".
  const std::string unescaped = ReplaceAll(text, "&amp;", "&");
  std::string out;
  out.reserve(unescaped.size());
  size_t start = 0;
  for (size_t at = unescaped.find('&'); at != std::string::npos; at = unescaped.find('&', start)) {
    out.append(unescaped, start, at - start);
    size_t length = 0;
    if (const std::optional<char32_t> code = ReferenceAt(unescaped, at, length)) {
      AppendUtf8(out, *code);
      start = at + length;
    } else {
      // An '&' that starts no known reference is kept as it is, and the scan resumes right after
      // it.
      out += '&';
      start = at + 1;
    }
  }
  out.append(unescaped, start, std::string::npos);
  return out;
}

std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    if (length == 0) {
      // Each bad byte is replaced on its own, and the scan resumes at the next byte, so a lead
      // byte cut short by '(' gives one replacement followed by "(".
      out += kReplacement;
      ++i;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

}  // namespace mediaconv::download
