/*
 * Turns text and numbers into JSON pieces and builds one flat object through chained calls, each
 * appending a key and its value to text_. Strings are escaped byte by byte, and bytes that are not
 * UTF-8 are kept in a reversible form. Negative counts, and numbers that are unknown or not
 * finite, become null.
 */
#include "cli/Json.h"

#include "cli/TerminalText.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace mediaconv::cli {

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Utf8Length gives the size of the character at i. The branches below treat 0 as a byte that
    // starts no valid UTF-8 character, and anything above 1 as a whole multibyte character.
    const size_t length = Utf8Length(text, i);
    if (length == 0) {
      // Not UTF-8 (a Linux name is any bytes): the byte as a lone low
      // surrogate U+DC80..U+DCFF, which a reader can turn back into it
      // (Python: name.encode("utf-8", "surrogateescape")).
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\udc%02x", c);
      out += escape;
      ++i;
      continue;
    }
    // A multibyte character needs no escaping in JSON, so it is copied whole.
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  return out + "\"";
}

std::string JsonCount(int64_t value) { return value < 0 ? "null" : std::to_string(value); }

std::string JsonNumber(double value, bool known) {
  // %.10g keeps ten significant digits, so 30000/1001 prints as 29.97002997.
  if (!known || !std::isfinite(value)) return "null";
  char text[40];
  std::snprintf(text, sizeof text, "%.10g", value);
  return text;
}

TJsonObject& TJsonObject::Key(const char* key) {
  // A comma is added only once text_ holds more than its opening character, so the first key needs
  // none.
  if (text_.size() > 1) text_ += ",";
  text_ += JsonString(key) + ":";
  return *this;
}

TJsonObject& TJsonObject::Text(const char* key, const std::string& value) {
  Key(key).text_ += JsonString(value);
  return *this;
}

TJsonObject& TJsonObject::TextOrNull(const char* key, const std::string& value) {
  Key(key).text_ += value.empty() ? "null" : JsonString(value);
  return *this;
}

TJsonObject& TJsonObject::Count(const char* key, int64_t value) {
  Key(key).text_ += JsonCount(value);
  return *this;
}

TJsonObject& TJsonObject::Number(const char* key, double value, bool known) {
  Key(key).text_ += JsonNumber(value, known);
  return *this;
}

TJsonObject& TJsonObject::Bool(const char* key, bool value) {
  Key(key).text_ += value ? "true" : "false";
  return *this;
}

// The value goes in as given, so it must already be valid JSON, such as an array the callers
// built.
TJsonObject& TJsonObject::Raw(const char* key, const std::string& json) {
  Key(key).text_ += json;
  return *this;
}

}  // namespace mediaconv::cli
