// yt-dlp's answer about a page: any bytes must read as some (maybe empty)
// list of formats, and the choice over it must stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "download/YtDlpFormats.h"

using namespace mediaconv::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TYtDlpInfo info = ParseYtDlpJson(std::string_view(reinterpret_cast<const char*>(data), size));
  const int count = static_cast<int>(info.Formats.size());
  for (int attempt = 0; attempt <= kLastAttempt + 1; ++attempt) {
    const int index = RankedFormatIndex(info, kDefaultRanking, attempt);
    if (index < -1 || index >= count) std::abort();
  }
  const int best = BestFormatIndex(info);
  if (best < -1 || best >= count) std::abort();
  return 0;
}
