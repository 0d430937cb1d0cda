/*
 * Checks which entry ChooseSoundFormat picks from a parsed format list, whether that pick has
 * sound alone, whether its sound is expected to go through a copy step, and which file extension
 * it gets. It also checks the muxer and extension SoundContainer names for single codecs. Each
 * TChoiceCase row runs through the one parameterized test, which puts the row's formats into a
 * TYtDlpInfo marked valid and compares all four fields of the choice.
 */
#include <gtest/gtest.h>

#include <string>

#include "download/SoundFormat.h"

namespace mediaconv::download {
namespace {

// Builds one format entry. As the cases use them, "none" in vcodec marks a format without a
// picture, "none" in acodec one without sound, and an empty codec one whose codec is unnamed. The
// default url is an https link, so only the case that passes another scheme exercises the link
// filter.
TYtDlpFormat Format(const char* id, const char* ext, const char* vcodec, const char* acodec, double tbr,
                    const char* url = "https://media.example/f") {
  TYtDlpFormat format;
  format.Id = id;
  format.Ext = ext;
  format.VideoCodec = vcodec;
  format.AudioCodec = acodec;
  format.Tbr = tbr;
  format.Url = url;
  return format;
}

// One table row: the index expected into formats (-1 when none has sound), the sound-only flag,
// whether a copy step is expected, and the expected extension, which is empty where the container
// is left to the copy to decide.
struct TChoiceCase {
  const char* name;
  std::vector<TYtDlpFormat> formats;
  int index;
  bool soundOnly;
  bool needsCopy;
  const char* extension;
};

class SoundChoiceTest : public ::testing::TestWithParam<TChoiceCase> {};

TEST_P(SoundChoiceTest, TakesTheBestSoundAndItsOwnContainer) {
  const TChoiceCase& c = GetParam();
  TYtDlpInfo info;
  info.Valid = true;
  // Only the formats differ between rows; Valid is true in every case, so no row covers an invalid
  // info.
  info.Formats = c.formats;
  const TSoundChoice choice = ChooseSoundFormat(info);
  EXPECT_EQ(choice.Index, c.index);
  EXPECT_EQ(choice.SoundOnly, c.soundOnly);
  EXPECT_EQ(choice.NeedsCopy, c.needsCopy);
  EXPECT_EQ(choice.Extension, c.extension);
}

// The name generator turns each row's name into the instance name, so a failure reads as, for
// example, Formats/SoundChoiceTest.OpusInWebmIsCopiedIntoOgg.
INSTANTIATE_TEST_SUITE_P(
    Formats, SoundChoiceTest,
    ::testing::Values(
        // The highest sound-only rate wins over any format with a picture.
        TChoiceCase{
            "SoundOnlyAacAsM4a",
            {Format("18", "mp4", "avc1.42001E", "mp4a.40.2", 600),
             Format("139", "m4a", "none", "mp4a.40.5", 48), Format("140", "m4a", "none", "mp4a.40.2", 129)},
            2,
            true,
            false,
            ".m4a"},
        TChoiceCase{
            "OpusInWebmIsCopiedIntoOgg",
            {Format("140", "m4a", "none", "mp4a.40.2", 129), Format("251", "webm", "none", "opus", 135)},
            1,
            true,
            true,
            ".opus"},
        TChoiceCase{
            "Mp3KeepsItsFile", {Format("mp3-128", "mp3", "none", "mp3", 128)}, 0, true, false, ".mp3"},
        TChoiceCase{"VorbisAsOgg", {Format("a", "webm", "none", "vorbis", 128)}, 0, true, true, ".ogg"},
        TChoiceCase{"FlacKeepsItsFile", {Format("a", "flac", "none", "FLAC", 900)}, 0, true, false, ".flac"},
        TChoiceCase{"AacInAnMp4FileIsRenamedOnly",
                    {Format("a", "mp4", "none", "mp4a.40.2", 128)},
                    0,
                    true,
                    false,
                    ".m4a"},
        TChoiceCase{
            "UnknownCodecInASoundFile", {Format("a", "m4a", "none", "", 128)}, 0, true, false, ".m4a"},
        TChoiceCase{"UnknownCodecInAnyOtherFileIsLeftToTheCopy",
                    {Format("a", "webm", "none", "", 128)},
                    0,
                    true,
                    true,
                    ""},
        TChoiceCase{
            "OtherCodecIsLeftToTheCopy", {Format("a", "mka", "none", "dtse", 1500)}, 0, true, true, ""},
        // No sound-only format: the best format with sound, its sound copied out.
        TChoiceCase{
            "SoundCopiedOutOfAVideo",
            {Format("v", "mp4", "avc1", "none", 2000), Format("18", "mp4", "avc1.42001E", "mp4a.40.2", 600),
             Format("22", "mp4", "avc1.64001F", "mp4a.40.2", 1200)},
            2,
            false,
            true,
            ".m4a"},
        // yt-dlp's page reader names no codec at all.
        TChoiceCase{"UnnamedCodecsOfAPageVideo", {Format("0", "mp4", "", "", 0)}, 0, false, true, ""},
        TChoiceCase{"OnlyHttpFormatsCount",
                    {Format("hls", "m4a", "none", "mp4a.40.2", 300, "rtmp://x/a"),
                     Format("140", "m4a", "none", "mp4a.40.2", 129)},
                    1,
                    true,
                    false,
                    ".m4a"},
        TChoiceCase{"NoSoundAtAll", {Format("v", "mp4", "avc1", "none", 2000)}, -1, false, false, ""},
        TChoiceCase{"NoFormats", {}, -1, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Codec names match regardless of case ("Opus" gets the opus muxer, and both "mp4a.40.2" and "aac"
// map to the ipod muxer and ".m4a"). A codec without its own container, such as pcm_s16le, falls
// to matroska, and the empty name gets ".mka".
TEST(SoundContainerTest, NamesTheMuxerOfEachCodec) {
  EXPECT_EQ(SoundContainer("mp4a.40.2").Muxer, "ipod");
  EXPECT_EQ(SoundContainer("aac").Extension, ".m4a");
  EXPECT_EQ(SoundContainer("Opus").Muxer, "opus");
  EXPECT_EQ(SoundContainer("vorbis").Muxer, "ogg");
  EXPECT_EQ(SoundContainer("mp3").Muxer, "mp3");
  EXPECT_EQ(SoundContainer("flac").Muxer, "flac");
  EXPECT_EQ(SoundContainer("pcm_s16le").Muxer, "matroska");
  EXPECT_EQ(SoundContainer("").Extension, ".mka");
}

}  // namespace
}  // namespace mediaconv::download
