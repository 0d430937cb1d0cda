// yt-dlp's answer about a page: any bytes must read as some (maybe empty)
// list of formats within the reader's bounds (formats kept, nesting, lone
// surrogates replaced), and the choice over it must stay in bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "download/YtDlpFormats.h"

using namespace mediaconv::download;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const TYtDlpInfo info = ParseYtDlpJson(std::string_view(reinterpret_cast<const char*>(data), size));
  const int count = static_cast<int>(info.Formats.size());
  // The reader's bounds hold for any input.
  if (info.Formats.size() > kMaxYtDlpFormats) std::abort();
  if (!info.Valid && count != 0) std::abort();
  for (int attempt = 0; attempt <= kLastAttempt + 1; ++attempt) {
    const int index = RankedFormatIndex(info, kDefaultRanking, attempt);
    if (index < -1 || index >= count) std::abort();
  }
  const int best = BestFormatIndex(info);
  if (best < -1 || best >= count) std::abort();
  const TBestOffer offer = BestOffer(info);
  for (const int index : {offer.Single, offer.Pair.Video, offer.Pair.Audio, offer.Playlist})
    if (index < -1 || index >= count) std::abort();
  // One choice at most, and a pair is whole.
  if ((offer.Single >= 0) + (offer.Pair.Video >= 0) + (offer.Playlist >= 0) > 1) std::abort();
  if ((offer.Pair.Video >= 0) != (offer.Pair.Audio >= 0)) std::abort();
  if (offer.Pair.Video >= 0) {
    const std::string container = JoinedContainer(info.Formats[offer.Pair.Video], info.Formats[offer.Pair.Audio]);
    if (container != "mp4" && container != "matroska") std::abort();
  }
  return 0;
}
