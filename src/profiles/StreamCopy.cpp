/*
 * Decides, stream by stream, whether an input can go into the output unchanged instead of being
 * encoded, and rewrites the output options to match that decision. TargetOf turns the options into
 * a TTarget (muxer, codecs, size, rates and the profile, level and pixel-format lines of the
 * option text). DecideVideo and DecideAudio then test the probed facts against that target in a
 * fixed order and return either the first reason to encode or a copy choice carrying any bitstream
 * filter the muxer needs. DecideJoinCopy runs the same test for every input of a join and keeps a
 * copy only where all of the inputs agree. ApplyCopyDecision then sets "copy", drops the encoder
 * settings and appends the filter lines.
 */
#include "profiles/StreamCopy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "profiles/PresetTable.h"

namespace mediaconv::profiles {
namespace {

using engine::TOutputOptions;

// An encode at a target rate lands near the target rather than under it.
constexpr double kBitrateHeadroom = 1.10;
constexpr double kAspectTolerance = 0.01;

// One row of a Lookup table; From is compared exactly, so case matters.
struct TNamePair {
  std::string_view From;
  std::string_view To;
};

// Encoder names of the presets and the codec each one makes.
constexpr TNamePair kEncoderCodecs[] = {
    {"libx264", "h264"},     {"libfaac", "aac"},      {"libfdk_aac", "aac"}, {"libmp3lame", "mp3"},
    {"libvorbis", "vorbis"}, {"libtheora", "theora"}, {"libx265", "hevc"},   {"libsvtav1", "av1"},
    {"libvpx-vp9", "vp9"},   {"libopus", "opus"},
};

// The muxer an output extension selects.
constexpr TNamePair kExtensionMuxers[] = {
    {".mp4", "mp4"},   {".m4a", "ipod"}, {".mov", "mov"},      {".3gp", "3gp"},   {".avi", "avi"},
    {".flv", "flv"},   {".swf", "swf"},  {".mpg", "mpeg"},     {".rm", "rm"},     {".wmv", "asf"},
    {".wma", "asf"},   {".wav", "wav"},  {".mp3", "mp3"},      {".ogg", "ogg"},   {".aac", "adts"},
    {".flac", "flac"}, {".mp2", "mp2"},  {".mkv", "matroska"}, {".webm", "webm"}, {".opus", "opus"},
};

// Codecs a muxer uses when the options leave the codec open; only those
// muxers whose default never depends on the library build.
struct TMuxerDefaults {
  std::string_view Muxer;
  std::string_view Video;
  std::string_view Audio;
};
// An empty Video entry makes CodecOf return "", so a video stream going to that muxer is encoded
// with the "leaves the codec to the container" reason.
constexpr TMuxerDefaults kMuxerDefaults[] = {
    {"ipod", "h264", "aac"},
    {"mp3", "", "mp3"},
    {"mp2", "", "mp2"},
    {"adts", "", "aac"},
};

// Bitstream filters a muxer needs for a stream in the form its source
// container keeps it.
struct TBitstreamRule {
  std::string_view Codec;
  std::array<std::string_view, 3> Sources;  // demuxer names (first name of the list)
  std::array<std::string_view, 7> Muxers;
  std::string_view Filter;
};
// A rule applies when the codec matches, the container's first demuxer name is among Sources and
// the target muxer is among Muxers; for example, aac from the "aac" demuxer into "mp4" gets
// aac_adtstoasc.
constexpr TBitstreamRule kBitstreamRules[] = {
    // ADTS headers are not allowed inside MP4-family files.
    {"aac", {"aac", "mpegts", ""}, {"mp4", "ipod", "psp", "mov", "3gp", "flv", ""}, "aac_adtstoasc"},
    // MP4-family and Matroska keep H.264 length-prefixed; AVI and MPEG need start codes.
    {"h264", {"mov", "matroska", "flv"}, {"avi", "mpeg", "mpegts", "", "", "", ""}, "h264_mp4toannexb"},
};

// Muxers that write an edit list, so a copy keeps the frames that only serve
// to decode the first shown one hidden; any other muxer shows them again.
constexpr std::string_view kEditListMuxers[] = {"mp4", "mov", "ipod", "psp", "3gp", "3g2"};

// Elementary-stream demuxers give no time stamps a muxer can keep.
constexpr std::string_view kRawVideoSources[] = {"h264", "hevc", "m4v", "mpegvideo", "h263", "rawvideo"};

// The profiles of 8-bit 4:2:0 pictures, which is what the presets' encodes
// make (their own output must fit them again), by codec; a preset that names
// a profile takes that one and those below it.
struct TProfileRule {
  std::string_view Codec;
  std::string_view PresetProfile;  // the option text's "profile", empty for any
  std::array<std::string_view, 4> Profiles;
  std::string_view Names;  // as the log says them
};
// Rows match on the codec and on the exact lower-cased profile text, so an h264 preset whose
// profile text has no row here (for example "baseline") matches no rule, and ProfileMismatch then
// accepts any input profile.
constexpr TProfileRule kProfileRules[] = {
    {"h264", "", {"Baseline", "Constrained Baseline", "Main", "High"}, "Baseline, Main or High"},
    {"h264", "high", {"Baseline", "Constrained Baseline", "Main", "High"}, "Baseline, Main or High"},
    {"h264", "main", {"Baseline", "Constrained Baseline", "Main", ""}, "Baseline or Main"},
    {"hevc", "", {"Main", "", "", ""}, "Main"},
    {"vp9", "", {"Profile 0", "", "", ""}, "Profile 0"},
};

// Option text lines that change a picture or a sound, or split the encode.
constexpr std::string_view kPictureLines[] = {"croptop", "cropbottom", "cropleft", "cropright", "padtop",
                                              "padbottom", "padleft", "padright", "vf", "vfilters",
                                              "deinterlace", "vhook"};
// Both this list and the next are matched by HasLine on the line name alone, whatever the value.
constexpr std::string_view kTimeCutLines[] = {"ss", "t"};
constexpr std::string_view kTwoPassLines[] = {"pass"};

// Linear first-match search; when no row matches, fallback is returned, so CodecOf can hand back
// an unknown encoder's own name as its codec.
std::string_view Lookup(std::span<const TNamePair> table, std::string_view from, std::string_view fallback) {
  for (const TNamePair& pair : table)
    if (pair.From == from) return pair.To;
  return fallback;
}

// "mov,mp4,m4a,3gp,3g2,mj2" becomes "mov"; a name without a comma is returned whole.
std::string_view FirstName(std::string_view list) { return list.substr(0, list.find(',')); }

std::string Lower(std::string_view text) {
  std::string lower(text);
  // Each byte goes through unsigned char, so std::tolower receives a valid argument even for bytes
  // above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The option text's lines as name and value pairs.
std::vector<std::pair<std::string, std::string>> OptionLines(std::string text) {
  // The literal "<CRLF>" marker becomes a newline before the split; the search resumes at the
  // replaced spot, and the inserted "\n" can never match the marker again.
  for (std::size_t at = text.find("<CRLF>"); at != std::string::npos; at = text.find("<CRLF>", at))
    text.replace(at, 6, "\n");
  std::vector<std::pair<std::string, std::string>> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    // Both \r and \n end a line, so "\r\n" leaves an empty line between them, which the empty
    // check below drops.
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const std::size_t equals = line.find('=');
    // The name ends at the first '=', so "vf=scale=2" gives ("vf", "scale=2"), and a line without
    // '=' such as "deinterlace" gives ("deinterlace", "").
    if (!line.empty()) lines.emplace_back(line.substr(0, equals), equals == std::string::npos ? "" : line.substr(equals + 1));
    start = end + 1;
  }
  return lines;
}

// Only names are compared, so "pass=1" and even "pass=" both count as a two-pass line.
bool HasLine(const std::string& text, std::span<const std::string_view> names) {
  for (const auto& [name, value] : OptionLines(text))
    if (std::find(names.begin(), names.end(), name) != names.end()) return true;
  return false;
}

// What the options make, in the terms of the input's facts.
struct TTarget {
  std::string Muxer;
  std::string VideoCodec;
  std::string AudioCodec;
  // Every limit of TTarget is applied only when it is set (above 0), so -1 or 0 means the preset
  // puts no bound on it.
  int32_t Width = 0;  // 0: the input's size
  int32_t Height = 0;
  double Aspect = 0;     // 0: any
  double FrameRate = 0;  // 0: any
  std::string FrameRateText;
  int32_t VideoBitrate = -1;
  std::string Tag;
  int32_t MaxLevel = -1;
  std::string Profile;      // the option text's "profile", lower case
  std::string PixelFormat;  // the option text's "pix_fmt"
  int32_t MaxHeight = -1;
  int32_t SampleRate = -1;
  int32_t Channels = -1;
  int32_t AudioBitrate = -1;
};

// Returns 0 for text stod cannot parse and for a zero or negative denominator, and callers read 0
// as "any"; "30000/1001" gives 29.97 and "16:9" gives 1.778.
double ParseRatio(const std::string& text, char separator) {
  const std::size_t at = text.find(separator);
  try {
    if (at == std::string::npos) return std::stod(text);
    const double denominator = std::stod(text.substr(at + 1));
    return denominator > 0 ? std::stod(text.substr(0, at)) / denominator : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

std::string MuxerOf(const TOutputOptions& options) {
  // An explicit container format wins. Otherwise the extension, or the file name's text from its
  // last dot, is lower-cased and mapped, so ".MP4" gives "mp4"; an unknown extension gives "".
  if (!options.FileFormat.empty()) return options.FileFormat;
  std::string ext = options.FileExt;
  if (ext.empty()) {
    const std::size_t dot = options.FileName.rfind('.');
    if (dot != std::string::npos) ext = options.FileName.substr(dot);
  }
  return std::string(Lookup(kExtensionMuxers, Lower(ext), ""));
}

std::string CodecOf(const std::string& encoder, const std::string& muxer, bool video) {
  // A named encoder maps to the codec it makes ("libx264" gives "h264"), or stays as it is named
  // ("mpeg4"). With no encoder, the muxer's fixed default is used, else "", which later forces an
  // encode.
  if (!encoder.empty()) return std::string(Lookup(kEncoderCodecs, encoder, encoder));
  for (const TMuxerDefaults& defaults : kMuxerDefaults)
    if (defaults.Muxer == muxer) return std::string(video ? defaults.Video : defaults.Audio);
  return "";
}

TTarget TargetOf(const TOutputOptions& options) {
  TTarget target;
  target.Muxer = MuxerOf(options);
  target.VideoCodec = CodecOf(options.VideoCodec, target.Muxer, true);
  target.AudioCodec = CodecOf(options.AudioCodec, target.Muxer, false);
  // atoi stops at the 'x', so "640x480" gives 640 and 480; a size without 'x' leaves both at 0,
  // meaning the input's size.
  if (const std::size_t x = options.FrameSize.find('x'); x != std::string::npos) {
    target.Width = std::atoi(options.FrameSize.c_str());
    target.Height = std::atoi(options.FrameSize.c_str() + x + 1);
  }
  if (!options.FrameAspectRatio.empty())
    target.Aspect = ParseRatio(options.FrameAspectRatio, ':');
  else if (target.Width > 0 && target.Height > 0)
    target.Aspect = double(target.Width) / target.Height;
  target.FrameRate = options.FrameRate.empty() ? 0 : ParseRatio(options.FrameRate, '/');
  target.FrameRateText = options.FrameRate;
  target.VideoBitrate = options.VideoBitrate;
  target.Tag = options.VideoTag;
  // A later line of the same name overwrites an earlier one; "level=31" becomes 31, which
  // LevelText prints as 3.1.
  for (const auto& [name, value] : OptionLines(options.ExtOptions))
    if (name == "level")
      target.MaxLevel = std::atoi(value.c_str());
    else if (name == "profile")
      target.Profile = Lower(value);
    else if (name == "pix_fmt")
      target.PixelFormat = value;
  target.MaxHeight = options.MaxFrameHeight;
  target.SampleRate = options.AudioSampleRate;
  target.Channels = options.AudioChannels;
  target.AudioBitrate = options.AudioBitrate;
  return target;
}

// Rounds to the nearest kb/s: 479500 gives "480 kb/s".
std::string Kbps(int64_t bitRate) { return std::to_string((bitRate + 500) / 1000) + " kb/s"; }

// 31 gives "3.1" and 40 gives "4.0".
std::string LevelText(int32_t level) { return std::to_string(level / 10) + "." + std::to_string(level % 10); }

std::string RateText(double rate) {
  char text[32];
  // Three significant digits: 29.97 prints as "30" and 1.7777 prints as "1.78".
  std::snprintf(text, sizeof(text), "%.3g", rate);
  return text;
}

double FrameRateOf(const TCopyStreamFacts& facts) {
  // 0 when either part is unknown (-1) or zero, which the frame-rate check treats as failing any
  // set limit.
  return facts.FrameRateNum > 0 && facts.FrameRateDen > 0 ? double(facts.FrameRateNum) / facts.FrameRateDen : 0;
}

double AspectOf(const TCopyStreamFacts& facts) {
  // The stored display aspect comes first; otherwise the coded size gives it, and 0 when that too
  // is unknown.
  if (facts.AspectRatio > 0) return facts.AspectRatio;
  return facts.Width > 0 && facts.Height > 0 ? double(facts.Width) / facts.Height : 0;
}

// The file's rate less the other stream's, -1 when either is unknown.
int64_t MeasuredBitRate(const TCopyInputFacts& input, const TCopyStreamFacts* other) {
  if (input.FileSize <= 0 || input.DurationUs <= 0) return -1;
  // DurationUs is in microseconds, hence the factor 8e6: 6,000,000 bytes over 60,000,000 us gives
  // 800,000 b/s.
  const int64_t fileRate = int64_t(double(input.FileSize) * 8e6 / double(input.DurationUs));
  // With no other stream nothing is subtracted; an other stream with an unknown rate makes the
  // split impossible, giving -1.
  const int64_t otherRate = other ? (other->BitRate > 0 ? other->BitRate : -1) : 0;
  if (otherRate < 0) return -1;
  return fileRate - otherRate > 0 ? fileRate - otherRate : -1;
}

// The stream's bit rate as the container gives it, unless the file holds more
// than the streams' rates together by more than the headroom (metadata
// written before the encode knew its rate): then, as when the container gives
// none, what the file's size leaves for the stream. A file smaller than its
// rates say keeps the higher figure, which never lets a copy through.
int64_t BitRateOf(const TCopyInputFacts& input, const TCopyStreamFacts& facts,
                  const TCopyStreamFacts* other) {
  const int64_t measured = MeasuredBitRate(input, other);
  // When either figure is missing, the other one is used; when both are missing the result is not
  // positive, which the callers treat as unknown.
  if (facts.BitRate <= 0 || measured <= 0) return facts.BitRate > 0 ? facts.BitRate : measured;
  // The other stream's share is in both figures, so the totals are compared.
  const int64_t otherRate = other ? other->BitRate : 0;
  // Example: the container says 500 kb/s video beside 128 kb/s audio (628 in all), while the file
  // measures 800 (672 left for video). 800 > 628 x 1.1 = 690.8, so 672 kb/s is used.
  const bool understated =
      double(measured + otherRate) > double(facts.BitRate + otherRate) * kBitrateHeadroom;
  return understated ? measured : facts.BitRate;
}

// An unset limit always fits; otherwise the value must be known and at most 10% over, so a
// 1,000,000 limit accepts up to 1,100,000.
bool Fits(int64_t value, int32_t limit) { return limit <= 0 || (value > 0 && value <= limit * kBitrateHeadroom); }

std::string BitstreamFilterFor(const std::string& codec, const std::string& container, const std::string& muxer) {
  // The first matching rule wins; "" when no rule applies.
  const std::string_view source = FirstName(container);
  for (const TBitstreamRule& rule : kBitstreamRules) {
    if (rule.Codec != codec) continue;
    const bool fromSource = std::find(rule.Sources.begin(), rule.Sources.end(), source) != rule.Sources.end();
    const bool toMuxer = std::find(rule.Muxers.begin(), rule.Muxers.end(), muxer) != rule.Muxers.end();
    if (fromSource && toMuxer) return std::string(rule.Filter);
  }
  return "";
}

// Why the input's profile does not fit, or empty when it does.
std::string ProfileMismatch(const TCopyStreamFacts& v, const TTarget& target) {
  for (const TProfileRule& rule : kProfileRules) {
    // Only the row for this codec and this preset profile counts; a known input profile that is
    // listed fits, and an unknown one never does. A codec with no row always fits.
    if (rule.Codec != v.Codec || rule.PresetProfile != target.Profile) continue;
    if (!v.Profile.empty() &&
        std::find(rule.Profiles.begin(), rule.Profiles.end(), v.Profile) != rule.Profiles.end())
      return "";
    return "profile " + (v.Profile.empty() ? std::string("unknown") : v.Profile) + ", the preset takes " +
           std::string(rule.Names);
  }
  return "";
}

TStreamChoice Encoded(std::string_view kind, const std::string& why) {
  // The stream is present and encoded, with no filter; the reason is prefixed with the kind for
  // the log.
  return {true, false, "", std::string(kind) + " encoded: " + why};
}

// Reasons no stream of the kind is copied whatever the input is.
std::string ForbiddenBy(const TOutputOptions& options, bool video) {
  // These tests come before any look at the input's facts, so an option-wide reason is always the
  // one logged.
  if (HasLine(options.ExtOptions, kTwoPassLines)) return "the preset encodes in two passes";
  // Either an explicit start or duration in the options, or an ss or t line in the option text,
  // counts as a cut.
  if (options.StartTime != engine::kNoTimestamp || options.RecordingTime != engine::kNoTimestamp ||
      HasLine(options.ExtOptions, kTimeCutLines))
    return "a time cut";
  if (options.Target != engine::kTargetNone) return "the preset's target sets the stream";
  if (video) {
    if (!options.VideoFilters.empty() || HasLine(options.ExtOptions, kPictureLines) || options.VideoInputHook ||
        options.VideoOutputHook)
      return "a filter changes the picture";
  } else {
    // A negative AudioVolume counts as unset; any other value but 256 forces an encode.
    if ((options.AudioVolume >= 0 && options.AudioVolume != 256) || options.AudioHook)
      return "a volume change";
  }
  return "";
}

TStreamChoice DecideVideo(const TCopyInputFacts& input, const TTarget& target, const TOutputOptions& options) {
  // The caller has checked that Video holds a value. The checks below run in a fixed order, and
  // the first one that fails gives the logged reason.
  const TCopyStreamFacts& v = *input.Video;
  if (const std::string why = ForbiddenBy(options, true); !why.empty()) return Encoded("video", why);
  if (target.VideoCodec.empty()) return Encoded("video", "the preset leaves the codec to the container");
  if (v.Codec != target.VideoCodec) return Encoded("video", v.Codec + ", the preset sets " + target.VideoCodec);
  const std::string_view source = FirstName(input.Container);
  // Matched on the container's first demuxer name only.
  if (std::find(std::begin(kRawVideoSources), std::end(kRawVideoSources), source) != std::end(kRawVideoSources))
    return Encoded("video", "a bare " + std::string(source) + " stream has no time stamps to keep");
  if (const std::string why = ProfileMismatch(v, target); !why.empty()) return Encoded("video", why);
  if (!target.PixelFormat.empty() && v.PixelFormat != target.PixelFormat)
    return Encoded("video", "pixel format " +
                                (v.PixelFormat.empty() ? std::string("unknown") : v.PixelFormat) +
                                ", the preset sets " + target.PixelFormat);
  if (target.MaxLevel > 0) {
    // When the preset sets a level, an unknown input level fails as well as a higher one.
    if (v.Level <= 0 || v.Level > target.MaxLevel)
      return Encoded("video", "level " + (v.Level > 0 ? LevelText(v.Level) : std::string("unknown")) +
                                  ", the preset sets " + LevelText(target.MaxLevel));
  }
  // Tags are compared case-insensitively, so "AVC1" matches "avc1".
  if (!target.Tag.empty() && Lower(v.Tag) != Lower(target.Tag))
    return Encoded("video", "tag " + (v.Tag.empty() ? std::string("none") : v.Tag) + ", the preset sets " +
                                target.Tag);
  const std::string size = std::to_string(v.Width) + "x" + std::to_string(v.Height);
  // Any declared size other than the current one, even one seen only in the header, forces an
  // encode.
  for (const auto& [width, height] : v.DeclaredSizes)
    if (width != v.Width || height != v.Height)
      return Encoded("video", size + ", its size changes midway to " + std::to_string(width) + "x" +
                                  std::to_string(height));
  // Only the muxers listed in kEditListMuxers keep a copied stream's hidden leading frames; any
  // other muxer, or an unknown one, forces an encode.
  if (v.LeadingFramesDiscarded && std::find(std::begin(kEditListMuxers), std::end(kEditListMuxers),
                                            target.Muxer) == std::end(kEditListMuxers))
    return Encoded("video", "an edit list hides its first frames, which " +
                                (target.Muxer.empty() ? std::string("the container") : target.Muxer) +
                                " cannot keep hidden");
  // An input no larger than the preset's size in both directions is copied as it is; an unknown
  // size fails.
  if (target.Width > 0 && (v.Width <= 0 || v.Height <= 0 || v.Width > target.Width || v.Height > target.Height))
    return Encoded("video", size + ", the preset sets " + std::to_string(target.Width) + "x" +
                                std::to_string(target.Height));
  // An unknown input aspect gives a ratio of 0, which is off by 1.0 and so always forces an
  // encode.
  if (target.Aspect > 0 && std::abs(AspectOf(v) / target.Aspect - 1.0) > kAspectTolerance)
    return Encoded("video", "aspect " + RateText(AspectOf(v)) + ", the preset's is " + RateText(target.Aspect));
  if (target.MaxHeight > 0 && (v.Height <= 0 || v.Height > target.MaxHeight))
    return Encoded("video", size + ", the preset keeps the height to " + std::to_string(target.MaxHeight));
  const double rate = FrameRateOf(v);
  // A 0.1% slack: a 25 fps limit accepts inputs up to 25.025 fps; an unknown input rate fails a
  // set limit.
  if (target.FrameRate > 0 && (rate <= 0 || rate > target.FrameRate * 1.001))
    return Encoded("video", RateText(rate) + " fps, the preset sets " + RateText(target.FrameRate) + " fps");
  // The audio stream, when there is one, is passed so that its share is taken off the file's
  // measured rate.
  const int64_t bitRate = BitRateOf(input, v, input.Audio ? &*input.Audio : nullptr);
  if (target.VideoBitrate > 0 && bitRate <= 0) return Encoded("video", "its bit rate is not known");
  if (!Fits(bitRate, target.VideoBitrate))
    return Encoded("video", Kbps(bitRate) + ", the preset sets " + Kbps(target.VideoBitrate));
  // The copy choice carries whatever filter the muxer needs for a stream kept in this container's
  // form.
  TStreamChoice choice{true, true, BitstreamFilterFor(v.Codec, input.Container, target.Muxer), ""};
  choice.Reason = "video copied: " + v.Codec + " " + size + (bitRate > 0 ? " at " + Kbps(bitRate) : "") + " fits";
  return choice;
}

TStreamChoice DecideAudio(const TCopyInputFacts& input, const TTarget& target, const TOutputOptions& options) {
  // The caller has checked that Audio holds a value; sample rate and channels must match exactly
  // when the preset sets them.
  const TCopyStreamFacts& a = *input.Audio;
  if (const std::string why = ForbiddenBy(options, false); !why.empty()) return Encoded("audio", why);
  if (target.AudioCodec.empty()) return Encoded("audio", "the preset leaves the codec to the container");
  if (a.Codec != target.AudioCodec) return Encoded("audio", a.Codec + ", the preset sets " + target.AudioCodec);
  if (target.SampleRate > 0 && a.SampleRate != target.SampleRate)
    return Encoded("audio", std::to_string(a.SampleRate) + " Hz, the preset sets " +
                                std::to_string(target.SampleRate) + " Hz");
  if (target.Channels > 0 && a.Channels != target.Channels)
    return Encoded("audio", std::to_string(a.Channels) + " channels, the preset sets " +
                                std::to_string(target.Channels));
  // The video stream is the other stream here, so its share is taken off the file's measured rate.
  const int64_t bitRate = BitRateOf(input, a, input.Video ? &*input.Video : nullptr);
  if (target.AudioBitrate > 0 && bitRate <= 0) return Encoded("audio", "its bit rate is not known");
  if (!Fits(bitRate, target.AudioBitrate))
    return Encoded("audio", Kbps(bitRate) + ", the preset sets " + Kbps(target.AudioBitrate));
  TStreamChoice choice{true, true, BitstreamFilterFor(a.Codec, input.Container, target.Muxer), ""};
  choice.Reason = "audio copied: " + a.Codec + " " + std::to_string(a.SampleRate) + " Hz " +
                  std::to_string(a.Channels) + " ch" + (bitRate > 0 ? " at " + Kbps(bitRate) : "") + " fits";
  return choice;
}

// The parameters that must agree between the inputs of a join.
bool SameParameters(const TCopyStreamFacts& a, const TCopyStreamFacts& b) {
  // Aspect and frame rate may differ by under 0.001, tags only in case, and everything else must
  // be equal; bit rates are not compared, as each input's own fit is tested separately.
  return a.Codec == b.Codec && a.Profile == b.Profile && a.Level == b.Level && Lower(a.Tag) == Lower(b.Tag) &&
         a.Width == b.Width && a.Height == b.Height && std::abs(AspectOf(a) - AspectOf(b)) < 1e-3 &&
         std::abs(FrameRateOf(a) - FrameRateOf(b)) < 1e-3 && a.SampleRate == b.SampleRate &&
         a.Channels == b.Channels && a.PixelFormat == b.PixelFormat;
}

}  // namespace

TCopyDecision DecideStreamCopy(const TCopyInputFacts& input, const TOutputOptions& options, bool allowCopy) {
  TCopyDecision decision;
  // A stream that is absent, or disabled by the options, keeps the default choice: not present and
  // not copied.
  const bool hasVideo = input.Video.has_value() && !options.DisableVideo;
  const bool hasAudio = input.Audio.has_value() && !options.DisableAudio;
  if (!allowCopy) {
    if (hasVideo) decision.Video = Encoded("video", "stream copy is off");
    if (hasAudio) decision.Audio = Encoded("audio", "stream copy is off");
    return decision;
  }
  // Built once and shared by both streams' decisions.
  const TTarget target = TargetOf(options);
  if (hasVideo) decision.Video = DecideVideo(input, target, options);
  if (hasAudio) decision.Audio = DecideAudio(input, target, options);
  return decision;
}

TCopyDecision DecideJoinCopy(std::span<const TCopyInputFacts> inputs, const TOutputOptions& options,
                             bool allowCopy) {
  // With no inputs, both choices stay at their defaults.
  if (inputs.empty()) return {};
  TCopyDecision joined = DecideStreamCopy(inputs[0], options, allowCopy);
  // Once a kind is encoded it stays encoded; a later input that must encode passes on its own
  // reason, and two copies that differ in parameters or filter, or an input lacking the stream,
  // turn the joined choice into an encode.
  const auto merge = [&](TStreamChoice& into, const TStreamChoice& next, std::string_view kind,
                         const std::optional<TCopyStreamFacts>& first, const std::optional<TCopyStreamFacts>& facts) {
    if (!into.Copy) return;
    if (!next.Copy) {
      into = next;
    } else if (!facts || !first || !SameParameters(*first, *facts) || next.BitstreamFilter != into.BitstreamFilter) {
      into = Encoded(kind, "the joined files differ");
    }
  };
  for (std::size_t i = 1; i < inputs.size(); ++i) {
    const TCopyDecision next = DecideStreamCopy(inputs[i], options, allowCopy);
    merge(joined.Video, next.Video, "video", inputs[0].Video, inputs[i].Video);
    merge(joined.Audio, next.Audio, "audio", inputs[0].Audio, inputs[i].Audio);
  }
  return joined;
}

void ApplyCopyDecision(TOutputOptions& options, const TCopyDecision& decision) {
  const auto addLine = [&options](const std::string& line) {
    // Lines are joined with "\r\n", which OptionLines splits again; nothing is inserted into empty
    // text or after a trailing newline.
    if (!options.ExtOptions.empty() && options.ExtOptions.back() != '\n') options.ExtOptions += "\r\n";
    options.ExtOptions += line;
  };
  if (decision.Video.Copy) {
    options.VideoCodec = "copy";
    options.VideoPreset.clear();
    options.FrameSize.clear();
    options.FrameRate.clear();
    options.FrameAspectRatio.clear();
    options.VideoBitrate = options.VideoMaxRate = options.VideoMinRate = -1;
    options.VideoBufSize = options.VideoBitrateTolerance = options.GOPSize = -1;
    options.MaxFrameHeight = -1;
    // The H.264 option blocks only tune the encoder that is no longer used.
    if (options.ExtOptions == kOptionBlockA || options.ExtOptions == kOptionBlockB) options.ExtOptions.clear();
    // For example "vbsf=h264_mp4toannexb" for H.264 from a Matroska source into an AVI muxer.
    if (!decision.Video.BitstreamFilter.empty()) addLine("vbsf=" + decision.Video.BitstreamFilter);
  }
  if (decision.Audio.Copy) {
    options.AudioCodec = "copy";
    options.AudioPreset.clear();
    options.AudioChannels = options.AudioSampleRate = options.AudioBitrate = -1;
    options.AudioBitrateTolerance = -1;
    // For example "absf=aac_adtstoasc" for AAC from an ADTS source into an MP4-family muxer.
    if (!decision.Audio.BitstreamFilter.empty()) addLine("absf=" + decision.Audio.BitstreamFilter);
  }
}

}  // namespace mediaconv::profiles
