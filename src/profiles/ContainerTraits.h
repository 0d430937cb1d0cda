#pragma once
#include <span>
#include <string_view>

namespace mediaconv::profiles {

// How a container writes a file's tags. kFlvMetadata: FLV's onMetaData
// strings; kRealMedia: RealMedia's content description (title, copyright,
// comment).
enum class TTagScheme {
  kNone,
  kId3v2,
  kMp4Atoms,
  kVorbisComment,
  kMatroska,
  kAsf,
  kRiffInfo,
  kFlvMetadata,
  kRealMedia
};

// Where a container keeps a cover picture.
enum class TCoverStore { kNone, kAttachedPicture, kOggPictureComment, kMatroskaAttachment };

// What one output format of the catalogue can hold besides its picture and
// sound: what a conversion keeps of the input, and what it has to leave out.
struct TContainerTraits {
  std::string_view Name{};  // the format's name, as log lines say it: "MP4"
  TTagScheme Tags = TTagScheme::kNone;
  TCoverStore Cover = TCoverStore::kNone;
  std::span<const std::string_view> CoverCodecs{};  // pictures kept as they are; any other is made JPEG
  bool SeveralAudioTracks = false;
  std::span<const std::string_view> SubtitleCodecs{};  // subtitle codecs copied as they are
  std::string_view TextSubtitlesAs{};                  // other text subtitles become this; empty: left out
  bool Chapters = false;
};

// nullptr for a class or format id outside the catalogue.
const TContainerTraits* FindContainerTraits(int classId, int formatId);

}  // namespace mediaconv::profiles
