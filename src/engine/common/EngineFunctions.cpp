/*
 * Helpers that turn codec ids, error codes, durations and metadata into text, read a whole file,
 * and work out picture sizes and frame rates. The functions do not depend on one another's state.
 * Each call through a loaded library function pointer first checks the pointer and has a fallback
 * when it is absent.
 */
#include "engine/common/EngineFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "engine/loader/Av.h"

namespace mediaconv::engine {
namespace {

// Null or all-whitespace text gives an empty string.
std::string Trimmed(const char* text) {
  if (!text) return {};
  std::string value(text);
  const auto first = value.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const auto last = value.find_last_not_of(" \t\r\n");
  return value.substr(first, last - first + 1);
}

// Tries in turn the codec's name with its long name in parentheses, "mpeg2ts", the descriptor's
// name, and finally the tag. A tag whose bytes, lowest first, are 'a','b','c','d' (0x64636261)
// prints "abcd / 0x64636261"; a tag with an unprintable byte prints as hex alone.
std::string Describe(AVCodecID id, unsigned int tag, bool encoder) {
  const AVCodec* codec = nullptr;
  if (encoder && av::avcodec_find_encoder) codec = av::avcodec_find_encoder(id);
  if (!encoder && av::avcodec_find_decoder) codec = av::avcodec_find_decoder(id);
  if (codec) {
    const std::string longName = Trimmed(codec->long_name);
    return longName.empty() ? std::string(codec->name) : std::string(codec->name) + "(" + longName + ")";
  }
  if (id == AV_CODEC_ID_MPEG2TS) return "mpeg2ts";
  // The codec name a context once carried is the codec id's name now.
  if (id != AV_CODEC_ID_NONE && av::avcodec_descriptor_get) {
    if (const AVCodecDescriptor* descriptor = av::avcodec_descriptor_get(id)) {
      const std::string name = Trimmed(descriptor->name);
      if (!name.empty()) return name;
    }
  }
  // Large enough for four characters, " / 0x", eight hex digits and the terminator.
  char text[32];
  const unsigned char bytes[4] = {uint8_t(tag), uint8_t(tag >> 8), uint8_t(tag >> 16), uint8_t(tag >> 24)};
  bool printable = true;
  for (unsigned char byte : bytes) printable = printable && byte >= 32 && byte <= 126;
  if (printable)
    std::snprintf(text, sizeof text, "%c%c%c%c / 0x%04X", bytes[0], bytes[1], bytes[2], bytes[3], tag);
  else
    std::snprintf(text, sizeof text, "0x%04x", tag);
  return text;
}

// Texts of the engine's own error codes.
constexpr std::pair<int, const char*> kEngineErrors[] = {
    {kErrorNamedPipe, "Not a regular file (named pipe)"},
    {kErrorCharacterDevice, "Not a regular file (character device)"},
    {kErrorBlockDevice, "Not a regular file (block device)"},
    {kErrorSocket, "Not a regular file (socket)"},
};

}  // namespace

// Known codes get fixed texts, then the library's own text when av_strerror is loaded and
// succeeds, then a generic number; each result starts with the file name.
std::string ErrorText(const std::string& fileName, int code) {
  const char* known = nullptr;
  switch (code) {
    case AVERROR(ENOENT):
      known = "No such file or directory";
      break;
    case AVERROR(EIO):
      known = "I/O error";
      break;
    case AVERROR(ENOMEM):
      known = "Not enough memory";
      break;
    case AVERROR_INVALIDDATA:
      known = "Invalid data found when processing input";
      break;
    case AVERROR_EOF:
      known = "End of file";
      break;
    case AVERROR(EDOM):
      known = "Number syntax expected in filename";
      break;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_MUXER_NOT_FOUND:
      known = "Unknown format";
      break;
    case AVERROR_PROTOCOL_NOT_FOUND:
      known = "Unsupported network protocol";
      break;
    case AVERROR_PATCHWELCOME:
      known = "Not yet implemented in FFmpeg";
      break;
    default:
      // Codes of the engine's own that the switch does not list.
      for (const auto& [engineCode, text] : kEngineErrors)
        if (code == engineCode) known = text;
      break;
  }
  if (known) return fileName + ": " + known;
  char text[256];
  if (av::av_strerror && av::av_strerror(code, text, sizeof text) == 0) return fileName + ": " + text;
  std::snprintf(text, sizeof text, "Error number %d occurred", code);
  return fileName + ": " + text;
}

// 3723456789 microseconds gives seconds 3723 and prints "01:02:03.456"; hours are not wrapped, so
// 100 hours prints as "100".
std::string FormatDuration(int64_t microseconds) {
  if (microseconds == AV_NOPTS_VALUE) return "N/A";
  // Unsigned so that the most negative value other than "no value" still negates.
  const bool negative = microseconds < 0;
  const uint64_t t = negative ? 0 - uint64_t(microseconds) : uint64_t(microseconds);
  const uint64_t seconds = t / 1000000;
  char text[64];
  std::snprintf(text, sizeof text, "%s%.2" PRIu64 ":%.2" PRIu64 ":%.2" PRIu64 ".%.3" PRIu64,
                negative ? "-" : "", seconds / 3600, seconds / 60 % 60, seconds % 60, t / 1000 % 1000);
  return text;
}

std::string MediaTypeName(int type) {
  switch (type) {
    case AVMEDIA_TYPE_VIDEO:
      return "Video";
    case AVMEDIA_TYPE_AUDIO:
      return "Audio";
    case AVMEDIA_TYPE_DATA:
      return "Data";
    case AVMEDIA_TYPE_SUBTITLE:
      return "Subtitle";
    case AVMEDIA_TYPE_ATTACHMENT:
      return "Attachment";
    default:
      return "Unknown";
  }
}

// A null context or parameters gives an empty string.
std::string CodecDescription(const AVCodecContext* context, bool encoder) {
  if (!context) return {};
  return Describe(context->codec_id, context->codec_tag, encoder);
}

std::string CodecDescription(const AVCodecParameters* parameters, bool encoder) {
  if (!parameters) return {};
  return Describe(parameters->codec_id, parameters->codec_tag, encoder);
}

std::string MetadataValue(const AVDictionary* metadata, const std::string& key,
                          const std::string& defaultValue) {
  // A missing dictionary, unloaded function, absent key or null value all give defaultValue; the
  // first matching entry wins.
  if (!metadata || !av::av_dict_get) return defaultValue;
  const AVDictionaryEntry* entry = av::av_dict_get(metadata, key.c_str(), nullptr, 0);
  return entry && entry->value ? std::string(entry->value) : defaultValue;
}

// Returns 0 and replaces contents only after the whole file was read. Failing to open or read
// gives -1, and running out of memory gives AVERROR(ENOMEM); in every failure contents is
// untouched and the file is closed by the unique_ptr.
int ReadWholeFile(const std::string& name, std::string& contents) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(name.c_str(), "rb"), &std::fclose);
  if (!file) return -1;
  std::string data;
  try {
    char chunk[65536];
    for (std::size_t count; (count = std::fread(chunk, 1, sizeof chunk, file.get())) > 0;)
      data.append(chunk, count);
  } catch (const std::bad_alloc&) {
    return AVERROR(ENOMEM);
  } catch (const std::length_error&) {
    return AVERROR(ENOMEM);
  }
  if (std::ferror(file.get())) return -1;
  contents = std::move(data);
  return 0;
}

TPictureSize FitToHeight(TPictureSize source, int maxHeight) {
  if (source.Width <= 0 || source.Height <= 0 || maxHeight <= 0) return source;
  // Height is the smaller of source and limit, made even and at least 2.
  const int height = std::max(2, std::min(source.Height, maxHeight) & ~1);
  // Width keeps the proportions, rounded to an even number: 1920x1080 with maxHeight 720 gives
  // 2*lround(640) = 1280.
  int width = 2 * int(std::lround(double(source.Width) * height / source.Height / 2));
  // Rounding up can pass the source: 641x480 gives 2*lround(320.5) = 642, cut back to 640.
  if (width > source.Width) width -= 2;
  return {std::max(2, width), height};
}

TPictureSize MeetChromaRule(TPictureSize size, int log2ChromaWidth, int log2ChromaHeight) {
  // Each side is floored to a multiple of 2^log2, with log2 clamped to 0..4, and is at least one
  // step: 1281 with log2 1 gives 1280 and 1 gives 2; a side of 0 or less is returned unchanged.
  const auto cut = [](int side, int log2) {
    const int step = 1 << std::clamp(log2, 0, 4);
    return side <= 0 ? side : std::max(step, side / step * step);
  };
  return {cut(size.Width, log2ChromaWidth), cut(size.Height, log2ChromaHeight)};
}

TFrameRate UsableFrameRate(TFrameRate guessed, TFrameRate average, TFrameRate timeBase) {
  const auto valid = [](TFrameRate rate) {
    // Widened to 64 bits so Num against kMaxFrameRate*Den cannot overflow.
    return rate.Num > 0 && rate.Den > 0 && int64_t(rate.Num) <= int64_t(kMaxFrameRate) * rate.Den;
  };
  // An unusable or equal average leaves the guess as it is.
  if (!valid(average) || guessed == average) return guessed;
  if (!valid(guessed)) return average;
  // True when the guess is just the reciprocal of the time base: a guess of 90000/1 with time base
  // 1/90000 gives 90000*1 == 1*90000.
  const bool fromTimeBase =
      guessed.Num > 0 && int64_t(guessed.Num) * timeBase.Num == int64_t(guessed.Den) * timeBase.Den;
  // A time base that is the true rate (AVI, 1/25) agrees with the average.
  const double ratio = double(guessed.Num) * average.Den / (double(guessed.Den) * average.Num);
  // Beyond 1% the average wins over a time-base guess: 90000/1 against an average of 25/1 gives
  // ratio 3600, so 25/1 is returned.
  const bool disagrees = std::abs(ratio - 1.0) > 0.01;
  return fromTimeBase && disagrees ? average : guessed;
}

}  // namespace mediaconv::engine
