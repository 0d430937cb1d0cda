/*
 * Picks the format a sound-only download takes from a page's formats, and how the sound is stored.
 * A fixed table maps a codec name, cut at its first dot and lowered, to the container that holds
 * it unchanged and to the file extensions that are already that container. ChooseSoundFormat first
 * looks for the highest-rate plain-http format with sound and no picture, and falls back to any
 * such format with sound. The table then sets the stored extension and whether a stream copy is
 * needed. SoundContainer asks the same table for a codec name alone, and gives Matroska for any
 * name it lacks.
 */
#include "download/SoundFormat.h"

#include <algorithm>
#include <iterator>

#include "download/AsciiText.h"

namespace mediaconv::download {
namespace {

struct TCodecContainer {
  std::string_view Codec;  // yt-dlp's name before its first dot, or the engine's
  TSoundContainer Container;
  // Files of these extensions hold it in that container already: stored
  // under its extension without a copy.
  std::string_view Fits[2];
};

// Some codecs have two rows under two spellings ("ac-3" and "ac3") with the same container. An
// empty Fits slot never matches, because the extension is only compared when it is not empty.
constexpr TCodecContainer kCodecContainers[] = {
    {"mp4a", {".m4a", "ipod"}, {".m4a", ".mp4"}}, {"aac", {".m4a", "ipod"}, {".m4a", ".mp4"}},
    {"alac", {".m4a", "ipod"}, {".m4a", ".mp4"}}, {"opus", {".opus", "opus"}, {".opus", ".ogg"}},
    {"mp3", {".mp3", "mp3"}, {".mp3", ""}},       {"vorbis", {".ogg", "ogg"}, {".ogg", ".oga"}},
    {"flac", {".flac", "flac"}, {".flac", ""}},   {"ac-3", {".ac3", "ac3"}, {".ac3", ""}},
    {"ac3", {".ac3", "ac3"}, {".ac3", ""}},       {"ec-3", {".eac3", "eac3"}, {".eac3", ""}},
    {"eac3", {".eac3", "eac3"}, {".eac3", ""}},
};
constexpr TSoundContainer kAnySound = {".mka", "matroska"};

const TCodecContainer* FindCodec(std::string_view codec) {
  // "mp4a.40.2" becomes "mp4a" and "Opus" becomes "opus"; with no dot, find gives npos and substr
  // keeps the whole name.
  const std::string name = AsciiLower(codec.substr(0, codec.find('.')));
  for (const TCodecContainer& entry : kCodecContainers)
    if (entry.Codec == name) return &entry;
  return nullptr;
}

// A sound file's extension of a format whose codec is not named.
bool IsSoundExtension(const std::string& extension) {
  // Only the container extensions count, not Fits: ".m4a" is a sound extension here and ".mp4" is
  // not. The caller passes the extension already lowered.
  for (const TCodecContainer& entry : kCodecContainers)
    if (entry.Container.Extension == extension) return true;
  return false;
}

// Only the literal "none" means the stream is absent; any other value, an empty one included,
// counts as present.
bool HasSound(const TYtDlpFormat& format) { return format.AudioCodec != "none"; }
bool HasPicture(const TYtDlpFormat& format) { return format.VideoCodec != "none"; }

// The highest rate of the formats that pass; the first of equals.
template <typename TTest>
int HighestRate(const TYtDlpInfo& info, TTest passes) {
  int best = -1;
  for (size_t i = 0; i < info.Formats.size(); ++i) {
    const TYtDlpFormat& format = info.Formats[i];
    // The strict ">" keeps the first of equal rates: rates 128, 160, 160 give index 1. The result
    // is -1 when no format passes.
    if (passes(format) && (best < 0 || format.Tbr > info.Formats[best].Tbr)) best = static_cast<int>(i);
  }
  return best;
}

}  // namespace

TSoundContainer SoundContainer(std::string_view codec) {
  const TCodecContainer* entry = FindCodec(codec);
  return entry ? entry->Container : kAnySound;
}

TSoundChoice ChooseSoundFormat(const TYtDlpInfo& info) {
  TSoundChoice choice;
  choice.Index = HighestRate(info, [](const TYtDlpFormat& format) {
    return IsPlainHttpFormat(format) && HasSound(format) && !HasPicture(format);
  });
  // Records which pass found the format; a format with a picture always needs its sound copied
  // out.
  choice.SoundOnly = choice.Index >= 0;
  if (!choice.SoundOnly)
    choice.Index = HighestRate(
        info, [](const TYtDlpFormat& format) { return IsPlainHttpFormat(format) && HasSound(format); });
  // A default choice: Index -1, no copy, empty extension.
  if (choice.Index < 0) return {};

  const TYtDlpFormat& format = info.Formats[choice.Index];
  const std::string extension = AsciiLower(FormatFileExtension(format));
  const TCodecContainer* codec = FindCodec(format.AudioCodec);
  if (codec) {
    choice.Extension = codec->Container.Extension;
    const bool fits = !extension.empty() && std::find(std::begin(codec->Fits), std::end(codec->Fits),
                                                      extension) != std::end(codec->Fits);
    // Opus in a ".webm" file gets Extension ".opus"; ".webm" is not among {".opus", ".ogg"}, so
    // NeedsCopy is set. A sound-only AAC ".m4a" is stored as it is.
    choice.NeedsCopy = !choice.SoundOnly || !fits;
  } else if (choice.SoundOnly && IsSoundExtension(extension)) {
    choice.Extension = extension;
  } else {
    // Extension stays empty, so the copy takes the container of the codec it finds in the file.
    choice.NeedsCopy = true;
  }
  return choice;
}

}  // namespace mediaconv::download
