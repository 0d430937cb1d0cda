/*
 * Turns durations into clock text and reads typed durations back. SecondsText and MicrosecondsText
 * print the magnitude and add a leading "-" for negative values, while ParseDuration accepts
 * either colon fields or one count with an optional unit, capped at a year.
 */
#include "app/TimeText.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <vector>

namespace mediaconv::app {
namespace {

// The size of a signed value, exact even for the smallest one.
uint64_t Magnitude(int64_t value) {
  // Negating in unsigned arithmetic keeps the smallest int64 exact: its size 2^63 does not fit
  // int64 but fits uint64.
  return value < 0 ? 0u - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

std::string SecondsText(int32_t seconds) {
  const uint64_t s = Magnitude(seconds);
  char text[48];
  // 3725 prints as "01:02:05" and -90 as "-00:01:30".
  std::snprintf(text, sizeof text, "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64, seconds < 0 ? "-" : "",
                s / 3600, s % 3600 / 60, s % 60);
  return text;
}

std::string MicrosecondsText(int64_t microseconds) {
  const uint64_t t = Magnitude(microseconds);
  const uint64_t s = t / 1000000;
  char text[64];
  // 3723456789 microseconds is 3723 s and 456789 µs over, so the text is "01:02:03.456".
  std::snprintf(text, sizeof text, "%s%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%03" PRIu64,
                microseconds < 0 ? "-" : "", s / 3600, s / 60 % 60, s % 60, t % 1000000 / 1000);
  return text;
}

namespace {

constexpr int64_t kMaxDurationSeconds = 366LL * 24 * 3600;

// A run of 1 to 9 digits, no sign.
bool ParseCount(const std::string& text, int64_t& value) {
  // Nine digits at most keep the value below 10^9, so neither the digit loop nor a later
  // multiplication by 3600 or 60 can overflow int64.
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool ParseDuration(const std::string& text, int32_t& seconds) {
  static constexpr struct {
    char unit;
    int64_t seconds;
  } kUnits[] = {{'s', 1}, {'m', 60}, {'h', 3600}};
  int64_t total = 0;
  if (text.find(':') != std::string::npos) {
    std::vector<std::string> parts;
    // The added ":" makes a text that already ends in ":" yield an empty last field, which
    // ParseCount rejects; "1:30" gives the fields "1" and "30", so 90 seconds.
    std::istringstream fields(text + ":");
    for (std::string part; std::getline(fields, part, ':');) parts.push_back(part);
    if (parts.size() > 3) return false;
    for (size_t i = 0; i < parts.size(); ++i) {
      int64_t value = 0;
      // Minutes and seconds after the first field stay below 60.
      if (!ParseCount(parts[i], value) || (i > 0 && value >= 60)) return false;
      // The first field has no bound: "90:00" is 5400 seconds and "2:05:00" is 7500.
      total = total * 60 + value;
    }
  } else {
    std::string number = text;
    int64_t unit = 1;
    // Only one trailing unit is stripped: "4h" is 4 × 3600 = 14400, a bare "90" stays 90 seconds,
    // and "1hm" fails on "1h".
    for (const auto& row : kUnits)
      if (!number.empty() && number.back() == row.unit) {
        number.pop_back();
        unit = row.seconds;
        break;
      }
    if (!ParseCount(number, total)) return false;
    total *= unit;
  }
  // The cap of 31,622,400 seconds fits int32, so the cast below cannot wrap.
  if (total > kMaxDurationSeconds) return false;
  seconds = static_cast<int32_t>(total);
  return true;
}

}  // namespace mediaconv::app
