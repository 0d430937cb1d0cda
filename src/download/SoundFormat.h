#pragma once
#include <string>
#include <string_view>

#include "download/YtDlpFormats.h"

namespace mediaconv::download {

// The container that holds a sound codec as it is: its file extension, with
// the dot, and the engine's muxer.
struct TSoundContainer {
  std::string_view Extension;
  std::string_view Muxer;
};

// By the codec's name as yt-dlp ("mp4a.40.2", "opus") or the engine ("aac",
// "vorbis") gives it, in any case; Matroska's sound file for any other.
TSoundContainer SoundContainer(std::string_view codec);

// What a download of the sound alone takes of a page's formats.
struct TSoundChoice {
  int Index = -1;  // -1: no format over http(s) has sound
  // The format has no picture; else its sound is copied out of it.
  bool SoundOnly = false;
  // The stored file comes from a stream copy of the sound: the picture is
  // dropped, or the format's container is not its codec's own (Opus in
  // WebM); never an encoding.
  bool NeedsCopy = false;
  // The stored file's extension, with its dot; empty when the codec is not
  // one of the known sound codecs: the copy then takes the container of the
  // codec it finds in the file.
  std::string Extension;
};

// The best sound-only format (the highest bit rate, the first of equals),
// else the best format with sound to copy it out of.
TSoundChoice ChooseSoundFormat(const TYtDlpInfo& info);

}  // namespace mediaconv::download
