#pragma once
#include <cstddef>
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
  std::string Container;   // "mp4_dash", "webm_dash", ...
  std::string Note;        // "720p", "medium", "Default"
  std::string Protocol;    // "https", "m3u8_native", ...
  std::string VideoCodec;  // "none": the format has no picture
  std::string AudioCodec;  // "none": the format has no sound
  int Width = 0;
  int Height = 0;
  double Tbr = 0;  // total bit rate, kbit/s
  // "Name: value", as the transfer's extra headers take them; never one
  // that frames the request (Range, Host, Content-Length, ...): the
  // transfer sets those itself.
  std::vector<std::string> Headers;
};

struct TYtDlpInfo {
  bool Valid = false;  // the answer was a JSON object
  std::string Title;   // valid UTF-8
  std::vector<TYtDlpFormat> Formats;
};

// Bounds of an answer that is read: larger is no answer about one page;
// formats past the first kMaxYtDlpFormats are left out; nesting deeper than
// kMaxYtDlpDepth makes the answer invalid.
inline constexpr size_t kMaxYtDlpAnswerBytes = 64u << 20;
inline constexpr size_t kMaxYtDlpFormats = 4096;
inline constexpr size_t kMaxYtDlpDepth = 64;

// Reads the answer of "yt-dlp -J". Any bytes are taken: an answer that is
// not JSON, or not an object, gives Valid false; a field of the wrong type
// counts as missing; a lone surrogate escape reads as U+FFFD. A single
// video without a format list is its own one format; a playlist gives its
// first video.
TYtDlpInfo ParseYtDlpJson(std::string_view text);

// text with each lone surrogate escape replaced by U+FFFD, as ParseYtDlpJson
// reads it; a view of text itself when there is none, else of storage.
std::string_view MendLoneSurrogates(std::string_view text, std::string& storage);

// How the run shows the format: "[137 - 1080p]", "[18]".
std::string FormatLabel(const TYtDlpFormat& format);
// The stored file's extension, with its dot: the format's "ext", else its
// container's ("mp4_dash" gives ".mp4"); empty when neither is a plain
// word of letters and digits.
std::string FormatFileExtension(const TYtDlpFormat& format);

// Whether the run can fetch the format as one file: an http(s) address.
bool IsPlainHttpFormat(const TYtDlpFormat& format);

// The format of attempt 1..8 of the ranking: the one whose id is that
// code's format number ("18" for [HQ18]); -1 when not offered or not
// fetched as one file.
int RankedFormatIndex(const TYtDlpInfo& info, const TRanking& ranking, int attempt);

// The best format offered as one file with picture and sound: the highest
// picture, then the highest bit rate; the first of equals. -1 when none.
int BestFormatIndex(const TYtDlpInfo& info);

// The best picture without sound and the best sound without picture, each
// one file over http(s); both -1 unless the page gives both.
struct TFormatPair {
  int Video = -1;
  int Audio = -1;
};
TFormatPair BestSeparatePair(const TYtDlpInfo& info);

// The best HLS playlist with picture and sound; -1 when none.
int BestPlaylistIndex(const TYtDlpInfo& info);

// What the run takes when no ranked format is: the best single file, or a
// pair to join when its picture is higher or there is no single file, or
// else an HLS playlist. All -1 when the page offers nothing of these.
struct TBestOffer {
  int Single = -1;
  TFormatPair Pair;
  int Playlist = -1;
};
TBestOffer BestOffer(const TYtDlpInfo& info);

// The engine's container for a joined pair: "mp4" when MP4 holds both
// codecs as they are, else "matroska" (VP9 or AV1 with Opus).
std::string JoinedContainer(const TYtDlpFormat& video, const TYtDlpFormat& audio);

}  // namespace mediaconv::download
