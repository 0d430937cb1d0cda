#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "download/QualityTable.h"

namespace mediaconv::download {

// One format of a page as yt-dlp offers it. Every field may be missing from
// its answer: texts are then empty and numbers 0.
struct TYtDlpFormat {
  std::string Id;  // "18"
  std::string Url;
  std::string Ext;         // "mp4", without the dot
  std::string Protocol;    // "https", "m3u8_native", ...
  std::string VideoCodec;  // "none": the format has no picture
  std::string AudioCodec;  // "none": the format has no sound
  int Width = 0;
  int Height = 0;
  double Tbr = 0;  // total bit rate, kbit/s
  // "Name: value", as the transfer's extra headers take them.
  std::vector<std::string> Headers;
};

struct TYtDlpInfo {
  bool Valid = false;  // the answer was a JSON object
  std::string Title;   // valid UTF-8
  std::vector<TYtDlpFormat> Formats;
};

// Reads the answer of "yt-dlp -J". Any bytes are taken: an answer that is
// not JSON, or not an object, gives Valid false; a field of the wrong type
// counts as missing. A single video without a format list is its own one
// format; a playlist gives its first video.
TYtDlpInfo ParseYtDlpJson(std::string_view text);

// Whether the run can fetch the format as one file: an http(s) address.
bool IsPlainHttpFormat(const TYtDlpFormat& format);

// The format of attempt 1..8 of the ranking: the one whose id is that
// code's format number ("18" for [HQ18]); -1 when not offered or not
// fetched as one file.
int RankedFormatIndex(const TYtDlpInfo& info, const TRanking& ranking, int attempt);

// The best format offered as one file with picture and sound: the highest
// picture, then the highest bit rate; the first of equals. -1 when none.
int BestFormatIndex(const TYtDlpInfo& info);

}  // namespace mediaconv::download
