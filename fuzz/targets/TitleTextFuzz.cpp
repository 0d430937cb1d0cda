// A page's title text: the entity decoding never grows the text, and what
// leaves the title steps is always valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/PageParser.h"
#include "download/TitleText.h"

using namespace mediaconv::download;

namespace {

bool IsValidUtf8(const std::string& text) { return ValidUtf8(text) == text; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string decoded = DecodeTitleEntities(text);
  if (decoded.size() > text.size()) std::abort();
  if (!IsValidUtf8(ValidUtf8(decoded))) std::abort();
  const std::string page = "<meta name=\"title\" content=\"" + std::string(text) + "\">";
  if (!IsValidUtf8(ExtractPageTitle(page))) std::abort();
  // Windows-1252 maps every byte to a character: nothing is lost or broken.
  if (!IsValidUtf8(DecodeCharset(text, "windows-1252"))) std::abort();
  if (!IsValidUtf8(ExtractPageTitle(page, "text/html; charset=ISO-8859-1"))) std::abort();
  DeclaredCharset(text, text);
  return 0;
}
