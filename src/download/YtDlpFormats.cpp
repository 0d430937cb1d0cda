#include "download/YtDlpFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "download/TitleText.h"

namespace mediaconv::download {
namespace {

using nlohmann::json;

const json* Field(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string Text(const json& object, const char* key) {
  const json* value = Field(object, key);
  if (!value) return {};
  return value->is_string() ? value->get_ref<const std::string&>() : std::string();
}

// A format id written as a number is still the same id.
std::string Id(const json& object) {
  const json* value = Field(object, "format_id");
  if (value && value->is_number_unsigned()) return std::to_string(value->get<uint64_t>());
  return Text(object, "format_id");
}

double Number(const json& object, const char* key) {
  const json* value = Field(object, key);
  if (!value || !value->is_number()) return 0;
  const double number = value->get<double>();
  return std::isfinite(number) && number > 0 ? number : 0;
}

int WholeNumber(const json& object, const char* key) {
  const double number = Number(object, key);
  return number >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(number);
}

bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || c == ':') return false;
  }
  return true;
}

// A value that breaks a line would smuggle a header or a request of its own.
bool IsHeaderValue(const std::string& value) {
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Headers the transfer sets from its own state: a resolver's copy would
// make a short answer look whole, or send the request elsewhere.
bool IsFramingHeader(const std::string& name) {
  static constexpr std::string_view kFraming[] = {
      "range", "if-range", "host", "content-length", "transfer-encoding", "connection", "expect"};
  std::string lower = name;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(std::begin(kFraming), std::end(kFraming), lower) != std::end(kFraming);
}

std::vector<std::string> Headers(const json& object) {
  std::vector<std::string> headers;
  const json* value = Field(object, "http_headers");
  if (!value || !value->is_object()) return headers;
  for (const auto& [name, text] : value->items()) {
    if (!text.is_string() || !IsHeaderName(name) || IsFramingHeader(name)) continue;
    const std::string& line = text.get_ref<const std::string&>();
    if (IsHeaderValue(line)) headers.push_back(name + ": " + line);
  }
  return headers;
}

TYtDlpFormat ReadFormat(const json& object) {
  TYtDlpFormat format;
  format.Id = Id(object);
  format.Url = Text(object, "url");
  format.Ext = Text(object, "ext");
  format.Container = Text(object, "container");
  format.Note = Text(object, "format_note");
  format.Protocol = Text(object, "protocol");
  format.VideoCodec = Text(object, "vcodec");
  format.AudioCodec = Text(object, "acodec");
  format.Width = WholeNumber(object, "width");
  format.Height = WholeNumber(object, "height");
  format.Tbr = Number(object, "tbr");
  // Sound-only formats often give only their audio rate.
  if (format.Tbr == 0) format.Tbr = Number(object, "abr") + Number(object, "vbr");
  format.Headers = Headers(object);
  return format;
}

bool StartsWithNoCase(std::string_view text, std::string_view lead) {
  if (text.size() < lead.size()) return false;
  for (size_t i = 0; i < lead.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != lead[i]) return false;
  return true;
}

std::string_view FormatNumber(const TRanking& ranking, int attempt) {
  const std::string_view parameter = QualityFormats()[ranking[attempt - 1] % kQualityCount].Parameter;
  return parameter.substr(parameter.find('=') + 1);
}

}  // namespace

TYtDlpInfo ParseYtDlpJson(std::string_view text) {
  TYtDlpInfo info;
  json root = json::parse(text.begin(), text.end(), nullptr, false);
  if (!root.is_object()) return info;
  const json* video = &root;
  if (Text(root, "_type") == "playlist") {
    const json* entries = Field(root, "entries");
    if (entries && entries->is_array())
      for (const json& entry : *entries)
        if (entry.is_object()) {
          video = &entry;
          break;
        }
  }
  info.Valid = true;
  info.Title = ValidUtf8(Text(*video, "title"));
  const json* formats = Field(*video, "formats");
  if (formats && formats->is_array()) {
    for (const json& format : *formats)
      if (format.is_object()) info.Formats.push_back(ReadFormat(format));
  } else if (!Text(*video, "url").empty()) {
    info.Formats.push_back(ReadFormat(*video));
  }
  return info;
}

std::string FormatLabel(const TYtDlpFormat& format) {
  // Shown on a terminal: no control bytes, at most a short line.
  constexpr size_t kMaxPart = 40;
  const auto shown = [](const std::string& text) {
    std::string clean = ValidUtf8(text.substr(0, kMaxPart));
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    return clean;
  };
  const std::string id = shown(format.Id);
  const std::string note = shown(format.Note);
  return "[" + (id.empty() ? std::string("?") : id) + (note.empty() ? std::string() : " - " + note) + "]";
}

std::string FormatFileExtension(const TYtDlpFormat& format) {
  const auto plainWord = [](const std::string& word) {
    return !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    });
  };
  if (plainWord(format.Ext)) return "." + format.Ext;
  const std::string container = format.Container.substr(0, format.Container.find('_'));
  return plainWord(container) ? "." + container : std::string();
}

bool IsPlainHttpFormat(const TYtDlpFormat& format) {
  const bool httpProtocol =
      format.Protocol.empty() || format.Protocol == "http" || format.Protocol == "https";
  return httpProtocol &&
         (StartsWithNoCase(format.Url, "http://") || StartsWithNoCase(format.Url, "https://"));
}

int RankedFormatIndex(const TYtDlpInfo& info, const TRanking& ranking, int attempt) {
  if (attempt < 1 || attempt > kLastAttempt) return -1;
  const std::string_view number = FormatNumber(ranking, attempt);
  for (size_t i = 0; i < info.Formats.size(); ++i)
    if (info.Formats[i].Id == number && IsPlainHttpFormat(info.Formats[i])) return static_cast<int>(i);
  return -1;
}

namespace {

// The highest picture, then the highest rate, of the formats that pass; the
// first of equals.
template <typename TTest>
int BestIndex(const TYtDlpInfo& info, TTest passes) {
  int best = -1;
  for (size_t i = 0; i < info.Formats.size(); ++i) {
    const TYtDlpFormat& format = info.Formats[i];
    if (!passes(format)) continue;
    if (best >= 0) {
      const TYtDlpFormat& chosen = info.Formats[best];
      if (format.Height < chosen.Height || (format.Height == chosen.Height && format.Tbr <= chosen.Tbr))
        continue;
    }
    best = static_cast<int>(i);
  }
  return best;
}

bool HasPicture(const TYtDlpFormat& format) { return format.VideoCodec != "none"; }
bool HasSound(const TYtDlpFormat& format) { return format.AudioCodec != "none"; }

bool IsHlsFormat(const TYtDlpFormat& format) {
  return (format.Protocol == "m3u8" || format.Protocol == "m3u8_native") &&
         (StartsWithNoCase(format.Url, "http://") || StartsWithNoCase(format.Url, "https://"));
}

// Codecs that MP4 holds as they are, by the names yt-dlp gives them ("avc1.64001F", "mp4a.40.2").
constexpr std::string_view kMp4VideoCodecs[] = {"avc1", "avc3", "h264", "hev1", "hvc1", "hevc", "h265"};
constexpr std::string_view kMp4AudioCodecs[] = {"mp4a", "aac", "mp3", "ac-3", "ac3", "ec-3", "eac3"};

template <size_t N>
bool CodecIn(const std::string& codec, const std::string_view (&family)[N]) {
  const std::string_view name = std::string_view(codec).substr(0, codec.find('.'));
  for (const std::string_view member : family)
    if (name.size() == member.size() && StartsWithNoCase(name, member)) return true;
  return false;
}

}  // namespace

int BestFormatIndex(const TYtDlpInfo& info) {
  return BestIndex(info, [](const TYtDlpFormat& format) {
    return IsPlainHttpFormat(format) && HasPicture(format) && HasSound(format);
  });
}

TFormatPair BestSeparatePair(const TYtDlpInfo& info) {
  TFormatPair pair;
  pair.Video = BestIndex(info, [](const TYtDlpFormat& format) {
    return IsPlainHttpFormat(format) && HasPicture(format) && !HasSound(format);
  });
  pair.Audio = BestIndex(info, [](const TYtDlpFormat& format) {
    return IsPlainHttpFormat(format) && HasSound(format) && !HasPicture(format);
  });
  if (pair.Video < 0 || pair.Audio < 0) return {};
  return pair;
}

int BestPlaylistIndex(const TYtDlpInfo& info) {
  return BestIndex(info, [](const TYtDlpFormat& format) {
    return IsHlsFormat(format) && HasPicture(format) && HasSound(format);
  });
}

TBestOffer BestOffer(const TYtDlpInfo& info) {
  TBestOffer offer;
  offer.Single = BestFormatIndex(info);
  const TFormatPair pair = BestSeparatePair(info);
  // Sites give their higher pictures apart from the sound.
  if (pair.Video >= 0 &&
      (offer.Single < 0 || info.Formats[pair.Video].Height > info.Formats[offer.Single].Height)) {
    offer.Single = -1;
    offer.Pair = pair;
  }
  if (offer.Single < 0 && offer.Pair.Video < 0) offer.Playlist = BestPlaylistIndex(info);
  return offer;
}

std::string JoinedContainer(const TYtDlpFormat& video, const TYtDlpFormat& audio) {
  return CodecIn(video.VideoCodec, kMp4VideoCodecs) && CodecIn(audio.AudioCodec, kMp4AudioCodecs) ? "mp4"
                                                                                                  : "matroska";
}

}  // namespace mediaconv::download
