/*
 * Turns the JSON answer of yt-dlp into a TYtDlpInfo and picks formats from it. ParseYtDlpJson
 * mends lone surrogate escapes, then drives TAnswerReader through nlohmann's SAX parser, which
 * keeps only the fields the choice reads. The Field, Text and Number helpers then read that tree
 * into TYtDlpFormat values with filtered headers. The selectors return indexes into info.Formats,
 * and JoinedContainer names the container for a chosen pair.
 */
#include "download/YtDlpFormats.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "download/AsciiText.h"
#include "download/TitleText.h"

namespace mediaconv::download {
namespace {

using nlohmann::json;

// Gives null when the key is missing; nlohmann's find also gives end on a value that is not an
// object, so any json may be passed.
const json* Field(const json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string Text(const json& object, const char* key) {
  const json* value = Field(object, key);
  if (!value) return {};
  // A missing key, or a value of another type such as a number or null, reads as empty.
  return value->is_string() ? value->get_ref<const std::string&>() : std::string();
}

// A format id written as a number is still the same id.
std::string Id(const json& object) {
  const json* value = Field(object, "format_id");
  // Only an unsigned integer is turned into text, so 18 gives "18"; a negative or fractional id is
  // not a string either, so Text gives empty.
  if (value && value->is_number_unsigned()) return std::to_string(value->get<uint64_t>());
  return Text(object, "format_id");
}

double Number(const json& object, const char* key) {
  const json* value = Field(object, key);
  if (!value || !value->is_number()) return 0;
  const double number = value->get<double>();
  // Non-finite, zero and negative values all read as 0, the same as a missing field.
  return std::isfinite(number) && number > 0 ? number : 0;
}

int WholeNumber(const json& object, const char* key) {
  const double number = Number(object, key);
  // Clamped to INT_MAX so that the cast stays in range; the fraction is cut off, so 719.9 gives
  // 719.
  return number >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                   : static_cast<int>(number);
}

bool IsHeaderName(const std::string& name) {
  if (name.empty()) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Control bytes, the space, DEL, non-ASCII bytes and the colon that would end the name each
    // make the name invalid.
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
  // The name is compared in lower case, so "Content-Length" and "RANGE" are dropped as well.
  return std::find(std::begin(kFraming), std::end(kFraming), AsciiLower(name)) != std::end(kFraming);
}

std::vector<std::string> Headers(const json& object) {
  std::vector<std::string> headers;
  const json* value = Field(object, "http_headers");
  if (!value || !value->is_object()) return headers;
  for (const auto& [name, text] : value->items()) {
    // Lines follow the order in which items() visits the keys, which for nlohmann::json is sorted
    // by name.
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
  // The ranking entry is taken modulo kQualityCount, so it always indexes QualityFormats().
  // attempt must be at least 1, which RankedFormatIndex checks.
  const std::string_view parameter = QualityFormats()[ranking[attempt - 1] % kQualityCount].Parameter;
  // Takes the part after the first '=', or the whole parameter when there is none, since npos + 1
  // wraps to 0.
  return parameter.substr(parameter.find('=') + 1);
}

// Python writes half of a cut emoji as a lone surrogate escape ("\ud83d"),
// which the parser refuses: each such escape becomes U+FFFD, the same six
// bytes long, so one bad title does not lose the page. Whether one was
// replaced.
bool ReplaceLoneSurrogates(std::string& text) {
  bool replaced = false;
  auto codeAt = [&text](size_t at) -> int {
    // Gives -1 unless a backslash, a 'u' and four hex digits start at at.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    int code = 0;
    for (size_t i = at + 2; i < at + 6; ++i) {
      const int digit = std::isdigit(static_cast<unsigned char>(text[i]))
                            ? text[i] - '0'
                            : (std::tolower(static_cast<unsigned char>(text[i])) - 'a' + 10);
      // A byte that is not a hex digit maps outside 0..15: 'g' gives 16 and '/' a negative value.
      if (digit < 0 || digit > 15) return -1;
      code = code * 16 + digit;
    }
    return code;
  };
  auto isHigh = [](int code) { return code >= 0xD800 && code <= 0xDBFF; };
  auto isLow = [](int code) { return code >= 0xDC00 && code <= 0xDFFF; };
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\\') continue;
    const int code = codeAt(at);
    if (code < 0) {
      ++at;  // an escape of one character, maybe a backslash
      continue;
    }
    // A high escape directly followed by a low one is a valid pair: at += 11 plus the loop's ++at
    // skips all 12 bytes.
    if (isHigh(code) && isLow(codeAt(at + 6))) {
      at += 11;  // a whole pair
      continue;
    }
    if (isHigh(code) || isLow(code)) {
      text.replace(at, 6, "\\ufffd");
      replaced = true;
    }
    // Together with the loop's ++at, this steps past all six bytes of the escape just read; a
    // replacement keeps the same length, so the step still lines up.
    at += 5;
  }
  return replaced;
}

// A lone surrogate escape anywhere in text.
bool HasLoneSurrogate(std::string_view text) {
  for (size_t at = text.find("\\u"); at != std::string_view::npos; at = text.find("\\u", at + 1)) {
    std::string escape(text.substr(at, 12));
    // The window holds up to 12 bytes, so a high escape is judged together with the escape after
    // it. The result counts only when the escape at this position was replaced, not a later one in
    // the window.
    if (ReplaceLoneSurrogates(escape) && escape.compare(0, 6, "\\ufffd") == 0) return true;
  }
  return false;
}

// Builds from the parser's events only what the choice of a format reads:
// the video's fields, its formats (up to kMaxYtDlpFormats) with their
// headers, and the first entry of a playlist. Everything else (subtitles,
// thumbnails, fragments) is passed over unstored, and nesting deeper than
// kMaxYtDlpDepth ends the parse, so the memory stays near the answer's size.
class TAnswerReader : public nlohmann::json_sax<json> {
 public:
  const json& Root() const { return root_; }

  bool null() override {
    return Value([] { return json(nullptr); });
  }
  bool boolean(bool value) override {
    return Value([value] { return json(value); });
  }
  bool number_integer(number_integer_t value) override {
    return Value([value] { return json(value); });
  }
  bool number_unsigned(number_unsigned_t value) override {
    return Value([value] { return json(value); });
  }
  bool number_float(number_float_t value, const string_t&) override {
    return Value([value] { return json(value); });
  }
  bool string(string_t& value) override {
    return Value([&value] { return json(value); });
  }
  bool binary(binary_t&) override {
    return Value([] { return json(nullptr); });
  }
  bool start_object(std::size_t) override { return Open(true); }
  bool start_array(std::size_t) override { return Open(false); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& name) override {
    stack_.back().key.assign(name);  // keeps its buffer from key to key
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  // kVideo is the root object and kEntryVideo the first playlist entry; kFormats and kEntries are
  // the arrays under those keys, kHeaders is an http_headers object and kScalar a kept leaf.
  enum class TRole { kSkip, kVideo, kEntryVideo, kFormat, kHeaders, kFormats, kEntries, kScalar };
  struct TFrame {
    json* target = nullptr;  // null: passed over
    TRole role = TRole::kSkip;
    // The key last read in this object; the next value is stored under it.
    std::string key;
    size_t count = 0;
  };

  // The role of the next value under the open frame; kSkip drops it.
  TRole ChildRole(bool object, bool array) {
    // At the root, an object is the video. A scalar or array root is stored as kScalar, and
    // ParseYtDlpJson then rejects it as not an object.
    if (stack_.empty()) return object ? TRole::kVideo : TRole::kScalar;
    TFrame& parent = stack_.back();
    if (!parent.target) return TRole::kSkip;
    const size_t index = parent.count++;
    const bool scalar = !object && !array;
    switch (parent.role) {
      case TRole::kVideo:
      case TRole::kEntryVideo:
      case TRole::kFormat:
        if (scalar) return IsFieldKey(parent.key) ? TRole::kScalar : TRole::kSkip;
        if (object && parent.key == "http_headers") return TRole::kHeaders;
        // Format lists are read under the video or the first entry but never inside a format, and
        // entries are read only under the root, so playlists do not nest.
        if (array && parent.key == "formats" && parent.role != TRole::kFormat) return TRole::kFormats;
        if (array && parent.key == "entries" && parent.role == TRole::kVideo) return TRole::kEntries;
        return TRole::kSkip;
      case TRole::kHeaders:
        return scalar && index < kMaxHeaders ? TRole::kScalar : TRole::kSkip;
      case TRole::kFormats:
        // Formats past kMaxYtDlpFormats, and elements that are not objects, are dropped.
        return object && parent.target->size() < kMaxYtDlpFormats ? TRole::kFormat : TRole::kSkip;
      case TRole::kEntries:
        // Only the first object in entries is kept.
        return object && parent.target->empty() ? TRole::kEntryVideo : TRole::kSkip;
      default:
        return TRole::kSkip;
    }
  }

  // Stores value where the open frame takes it; null when it is passed over.
  json* Store(json&& value, TRole role) {
    if (role == TRole::kSkip) return nullptr;
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    TFrame& parent = stack_.back();
    if (parent.target->is_array()) {
      // The returned pointer becomes the child frame's target; the parent adds no sibling until
      // that frame is closed.
      parent.target->push_back(std::move(value));
      return &parent.target->back();
    }
    json& slot = (*parent.target)[parent.key];
    slot = std::move(value);
    return &slot;
  }

  // What is passed over is never built: no allocation for it.
  template <typename TMake>
  bool Value(TMake make) {
    const TRole role = ChildRole(false, false);
    if (role != TRole::kSkip) Store(make(), role);
    return true;
  }
  bool Open(bool object) {
    // Nesting that is too deep stops the parse: sax_parse then returns false and the answer is
    // invalid.
    if (stack_.size() >= kMaxYtDlpDepth) return false;
    const TRole role = ChildRole(object, !object);
    json* target = role == TRole::kSkip ? nullptr : Store(object ? json::object() : json::array(), role);
    // A frame is pushed even for a skipped value, so that Close pops the matching one.
    stack_.push_back({target, role, {}, 0});
    return true;
  }
  bool Close() {
    stack_.pop_back();
    return true;
  }

  static bool IsFieldKey(const std::string& key) {
    static constexpr std::string_view kFields[] = {
        "_type",  "title",  "url",   "format_id", "format_note", "ext", "container", "protocol",
        "vcodec", "acodec", "width", "height",    "tbr",         "abr", "vbr"};
    return std::find(std::begin(kFields), std::end(kFields), key) != std::end(kFields);
  }

  static constexpr size_t kMaxHeaders = 64;
  json root_;
  std::vector<TFrame> stack_;
};
}  // namespace

TYtDlpInfo ParseYtDlpJson(std::string_view text) {
  TYtDlpInfo info;
  // An answer over kMaxYtDlpAnswerBytes (64 MiB) gives Valid false without being parsed.
  if (text.size() > kMaxYtDlpAnswerBytes) return info;
  // Copied only when a surrogate needs mending: the answer may be large.
  std::string repaired;
  if (HasLoneSurrogate(text)) {
    repaired.assign(text);
    ReplaceLoneSurrogates(repaired);
    text = repaired;
  }
  TAnswerReader reader;
  // A syntax error or nesting past kMaxYtDlpDepth returns the empty, invalid info.
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return info;
  const json& root = reader.Root();
  if (!root.is_object()) return info;
  const json* video = &root;
  // The reader kept at most one object entry, so this loop finds it; a playlist without one falls
  // back to the root's own fields.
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

std::string_view WithoutLoneSurrogates(std::string_view text, std::string& storage) {
  if (!HasLoneSurrogate(text)) return text;
  storage.assign(text);
  ReplaceLoneSurrogates(storage);
  // The view points into storage when mending was needed, so storage must outlive it.
  return storage;
}

std::string FormatLabel(const TYtDlpFormat& format) {
  // Shown on a terminal: no control bytes, at most a short line.
  constexpr size_t kMaxPart = 40;
  const auto shown = [](const std::string& text) {
    // The text is cut at 40 bytes first; a multi-byte character split by the cut then becomes
    // U+FFFD under ValidUtf8.
    std::string clean = ValidUtf8(text.substr(0, kMaxPart));
    std::replace_if(
        clean.begin(), clean.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; },
        ' ');
    return clean;
  };
  const std::string id = shown(format.Id);
  const std::string note = shown(format.Note);
  // Id "137" with note "1080p" gives "[137 - 1080p]". An empty id shows as "?", and an empty note
  // drops its part.
  return "[" + (id.empty() ? std::string("?") : id) + (note.empty() ? std::string() : " - " + note) + "]";
}

std::string FormatFileExtension(const TYtDlpFormat& format) {
  const auto plainWord = [](const std::string& word) {
    // At most ten letters or digits, so no dot, slash or blank can reach the file name.
    return !word.empty() && word.size() <= 10 && std::all_of(word.begin(), word.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c));
    });
  };
  if (plainWord(format.Ext)) return "." + format.Ext;
  // The container up to its first '_': "webm_dash" gives "webm". Without a '_', find gives npos
  // and the whole name is kept.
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
  // Attempts out of range return -1 before FormatNumber reads ranking[attempt - 1].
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
      // Only a strictly higher picture, or an equal height with a strictly higher rate, replaces
      // the choice. Heights 720, 1080 and 1080 at rates 2000, 1500 and 1500 pick index 1.
      if (format.Height < chosen.Height || (format.Height == chosen.Height && format.Tbr <= chosen.Tbr))
        continue;
    }
    best = static_cast<int>(i);
  }
  return best;
}

// A missing codec reads as empty and so counts as present; only "none" rules picture or sound out.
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
  // The name before the first '.' is compared whole: "avc1.64001F" matches "avc1", while "avc10"
  // and an empty codec match nothing.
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
  // If either side is missing, both are emptied, so a pair is either complete or both -1.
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
  // Playlist is looked for only when Single and Pair are both unset, so at most one of the three
  // is chosen.
  if (offer.Single < 0 && offer.Pair.Video < 0) offer.Playlist = BestPlaylistIndex(info);
  return offer;
}

std::string JoinedContainer(const TYtDlpFormat& video, const TYtDlpFormat& audio) {
  // Both codecs must be in MP4's lists. A VP9 or Opus codec, or an unknown or empty one, makes the
  // pair Matroska.
  return CodecIn(video.VideoCodec, kMp4VideoCodecs) && CodecIn(audio.AudioCodec, kMp4AudioCodecs)
             ? "mp4"
             : "matroska";
}

}  // namespace mediaconv::download
