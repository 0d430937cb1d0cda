#include "profiles/ContainerTraits.h"

#include <array>

#include "profiles/FormatCatalogue.h"

namespace mediaconv::profiles {
namespace {

using enum TTagScheme;
constexpr TCoverStore kPicture = TCoverStore::kAttachedPicture;
constexpr TCoverStore kOggPicture = TCoverStore::kOggPictureComment;
constexpr TCoverStore kAttachment = TCoverStore::kMatroskaAttachment;

// What the muxers of the library write, as read back by an independent
// reader. Where a format could hold more than the muxer writes, the row says
// what the muxer writes: MOV's muxer drops a cover (covr only in MP4 mode),
// 3GP's tag boxes are not read back by anything, the PSP muxer takes one
// picture and one sound stream and no tags, and Ogg Vorbis and FLAC get no
// chapter comments from it (Opus does).
constexpr std::string_view kJpegPng[] = {"mjpeg", "png"};
constexpr std::string_view kMovText[] = {"mov_text"};
constexpr std::string_view kWebVtt[] = {"webvtt"};
constexpr std::string_view kMatroskaSubtitles[] = {
    "subrip", "ass", "ssa", "text", "webvtt", "dvd_subtitle", "hdmv_pgs_subtitle", "dvb_subtitle"};

struct TTraitsRow {
  int ClassId;
  int FormatId;
  TContainerTraits Traits;
};

// A format that holds a picture, one sound and nothing else.
constexpr TContainerTraits Bare(std::string_view name, TTagScheme tags = kNone, bool chapters = false) {
  return {.Name = name, .Tags = tags, .Chapters = chapters};
}

// MP4 as the devices' players take it: one sound track.
constexpr TContainerTraits DeviceMp4(std::string_view name) {
  return {.Name = name,
          .Tags = kMp4Atoms,
          .Cover = kPicture,
          .CoverCodecs = kJpegPng,
          .SubtitleCodecs = kMovText,
          .TextSubtitlesAs = "mov_text",
          .Chapters = true};
}

// clang-format off
constexpr std::array<TTraitsRow, kFormatCount> kTraits = {{
    {0, 0, Bare("AVI", kRiffInfo)},
    {0, 1, {.Name = "MP4", .Tags = kMp4Atoms, .Cover = kPicture, .CoverCodecs = kJpegPng,
            .SeveralAudioTracks = true, .SubtitleCodecs = kMovText, .TextSubtitlesAs = "mov_text", .Chapters = true}},
    {0, 2, Bare("FLV", kFlvMetadata)},
    {0, 3, Bare("SWF")},
    {0, 4, Bare("MPEG")},
    {0, 5, Bare("RM", kRealMedia)},
    {0, 6, Bare("WMV", kAsf, true)},
    {0, 7, {.Name = "MOV", .Tags = kMp4Atoms, .SeveralAudioTracks = true, .SubtitleCodecs = kMovText,
            .TextSubtitlesAs = "mov_text", .Chapters = true}},
    {0, 8, {.Name = "3GP", .SubtitleCodecs = kMovText, .TextSubtitlesAs = "mov_text", .Chapters = true}},
    {0, 9, {.Name = "MKV", .Tags = kMatroska, .Cover = kAttachment, .CoverCodecs = kJpegPng,
            .SeveralAudioTracks = true, .SubtitleCodecs = kMatroskaSubtitles, .TextSubtitlesAs = "subrip",
            .Chapters = true}},
    {0, 10, {.Name = "WebM", .Tags = kMatroska, .SeveralAudioTracks = true, .SubtitleCodecs = kWebVtt,
             .TextSubtitlesAs = "webvtt", .Chapters = true}},
    {1, 0, DeviceMp4("iPod")},
    {1, 1, DeviceMp4("iPhone")},
    {1, 2, DeviceMp4("Apple TV")},
    {1, 3, Bare("PSP")},
    {1, 4, DeviceMp4("BlackBerry")},
    {1, 5, DeviceMp4("mobile phone")},
    {1, 6, DeviceMp4("iPad")},
    {1, 7, DeviceMp4("Android")},
    {2, 0, Bare("WAV", kRiffInfo)},
    {2, 1, {.Name = "MP3", .Tags = kId3v2, .Cover = kPicture, .CoverCodecs = kJpegPng, .Chapters = true}},
    {2, 2, Bare("WMA", kAsf, true)},
    {2, 3, {.Name = "OGG", .Tags = kVorbisComment, .Cover = kOggPicture, .CoverCodecs = kJpegPng}},
    // The engine writes ID3v2 in front of ADTS when it keeps the tags.
    {2, 4, Bare("AAC", kId3v2)},
    {2, 5, {.Name = "M4A", .Tags = kMp4Atoms, .Cover = kPicture, .CoverCodecs = kJpegPng, .Chapters = true}},
    {2, 6, {.Name = "FLAC", .Tags = kVorbisComment, .Cover = kPicture, .CoverCodecs = kJpegPng}},
    {2, 7, Bare("MP2")},
    {2, 8, {.Name = "Opus", .Tags = kVorbisComment, .Cover = kOggPicture, .CoverCodecs = kJpegPng,
            .Chapters = true}},
}};
// clang-format on

// Class by class in id order, as the catalogue: lookups index directly.
constexpr std::array<int, kClassCount> kClassSizes = {11, 8, 9};
constexpr bool TraitsInCatalogueOrder() {
  std::size_t row = 0;
  for (int c = 0; c < kClassCount; ++c)
    for (int f = 0; f < kClassSizes[c]; ++f, ++row)
      if (row >= kTraits.size() || kTraits[row].ClassId != c || kTraits[row].FormatId != f) return false;
  return row == kTraits.size();
}
static_assert(TraitsInCatalogueOrder());

}  // namespace

const TContainerTraits* FindContainerTraits(int classId, int formatId) {
  const TFormatInfo* format = FindFormat(classId, formatId);
  return format ? &kTraits[format->CatalogueIndex].Traits : nullptr;
}

}  // namespace mediaconv::profiles
