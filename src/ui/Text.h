#pragma once
#include <QString>
#include <string_view>

namespace mediaconv::ui {

// The plain layers keep texts as UTF-8; this is the one way they become QStrings.
inline QString Q(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace mediaconv::ui
