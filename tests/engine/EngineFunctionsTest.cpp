/*
 * Checks the engine's helper functions against tables that pair an input with its exact expected
 * output. The helpers cover error text, durations, media type names, codec descriptions, metadata
 * lookup, whole-file reads, and the picture size and frame rate rules. Each table is walked by one
 * loop that streams the input into the assertion, so a failure names its case. Tests under the
 * EngineFunctions fixture rely on library data such as error strings, codec contexts and
 * dictionaries.
 */
#include "engine/common/EngineFunctions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "engine/common/AvHandles.h"
#include "engine/loader/Av.h"
#include "engine/loader/FFLoader.h"
#include "support/Fixtures.h"

using namespace mediaconv::engine;

namespace {

class EngineFunctions : public ::testing::Test {};

TEST_F(EngineFunctions, ErrorTextNamesTheFileAndTheCode) {
  // Codes above the "Other codes" line get the engine's own wording. Examples are a filename
  // numbering hint for EDOM, and one "Unknown format" for both a missing demuxer and a missing
  // muxer. Later codes take the library's string, and a code known to neither gives "Error number
  // N occurred".
  const std::pair<int, const char*> cases[] = {
      {AVERROR(ENOENT), "No such file or directory"},
      {AVERROR(EIO), "I/O error"},
      {AVERROR(ENOMEM), "Not enough memory"},
      {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
      {AVERROR_EOF, "End of file"},
      {AVERROR(EDOM), "Number syntax expected in filename"},
      {AVERROR_DEMUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_MUXER_NOT_FOUND, "Unknown format"},
      {AVERROR_PROTOCOL_NOT_FOUND, "Unsupported network protocol"},
      {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg"},
      // Other codes: the library's own text.
      {AVERROR(EACCES), "Permission denied"},
      {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
      {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
      // No text anywhere.
      {-123456, "Error number -123456 occurred"},
  };
  // The path holds a space, which shows it is copied verbatim, without quoting, ahead of ": ".
  for (const auto& [code, text] : cases)
    EXPECT_EQ(ErrorText("/media/in put.avi", code), std::string("/media/in put.avi: ") + text) << code;
}

TEST(EngineFunctionsPure, FormatDurationWritesHoursMinutesSecondsMilliseconds) {
  // Input is in microseconds and the fraction is cut, not rounded, so 999 gives .000. 3723004000
  // is 3723 s and 4 ms, which gives 01:02:03.004. Only AV_NOPTS_VALUE itself is "N/A". One above
  // it is minus INT64_MAX, which is 9223372036854 s and 775 ms, or 2562047788 h, 0 min and 54 s.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "00:00:00.000"},
      {999, "00:00:00.000"},
      {1000, "00:00:00.001"},
      {3723004000, "01:02:03.004"},
      {59999999, "00:00:59.999"},
      {int64_t(100) * 3600 * 1000000, "100:00:00.000"},
      {-1500000, "-00:00:01.500"},
      {AV_NOPTS_VALUE, "N/A"},
      {AV_NOPTS_VALUE + 1, "-2562047788:00:54.775"},
      {INT64_MAX, "2562047788:00:54.775"},
  };
  for (const auto& [t, text] : cases) EXPECT_EQ(FormatDuration(t), text) << t;
}

TEST(EngineFunctionsPure, MediaTypeNames) {
  // Values outside the named types, AVMEDIA_TYPE_NB and 1000 included, must all come back as
  // "Unknown".
  const std::pair<int, const char*> cases[] = {{AVMEDIA_TYPE_VIDEO, "Video"},
                                               {AVMEDIA_TYPE_AUDIO, "Audio"},
                                               {AVMEDIA_TYPE_DATA, "Data"},
                                               {AVMEDIA_TYPE_SUBTITLE, "Subtitle"},
                                               {AVMEDIA_TYPE_ATTACHMENT, "Attachment"},
                                               {AVMEDIA_TYPE_UNKNOWN, "Unknown"},
                                               {AVMEDIA_TYPE_NB, "Unknown"},
                                               {1000, "Unknown"}};
  for (const auto& [type, name] : cases) EXPECT_EQ(MediaTypeName(type), name) << type;
}

TEST_F(EngineFunctions, CodecDescriptionForContextsAndParameters) {
  struct TCase {
    AVCodecID id;
    unsigned tag;
    bool encoder;
    const char* text;
  };
  // Each case runs through a codec context and through codec parameters, and both must give the
  // same text. A known id gives its name plus the long name of the codec the flag selects. With no
  // such codec, only the id's name is left. With AV_CODEC_ID_NONE the tag decides. MKTAG puts the
  // first letter in the low byte, so "XVID" is 0x44495658, shown both ways when every byte prints.
  // Otherwise the tag appears in hex only, padded as in 0x0001.
  const TCase cases[] = {
      {AV_CODEC_ID_H264, 0, false, "h264(H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10)"},
      {AV_CODEC_ID_MP2, 0, true, "mp2(MP2 (MPEG audio layer 2))"},
      // No encoder for VP6 in the libraries: the codec id's own name.
      {AV_CODEC_ID_VP6, 0, true, "vp6"},
      {AV_CODEC_ID_MPEG2TS, 0, false, "mpeg2ts"},
      {AV_CODEC_ID_NONE, MKTAG('X', 'V', 'I', 'D'), false, "XVID / 0x44495658"},
      {AV_CODEC_ID_NONE, 0x00000001, false, "0x0001"},
      {AV_CODEC_ID_NONE, MKTAG('a', 'b', 'c', 0x7f), false, "0x7f636261"},
  };
  for (const TCase& c : cases) {
    TCodecContextPtr context = MakeCodecContext(nullptr);
    ASSERT_TRUE(context);
    context->codec_id = c.id;
    context->codec_tag = c.tag;
    EXPECT_EQ(CodecDescription(context.get(), c.encoder), c.text) << c.id;
    TCodecParametersPtr parameters = MakeCodecParameters();
    parameters->codec_id = c.id;
    parameters->codec_tag = c.tag;
    EXPECT_EQ(CodecDescription(parameters.get(), c.encoder), c.text) << c.id;
  }
}

TEST_F(EngineFunctions, MetadataValueFindsTheFirstEntry) {
  TDictionaryPtr metadata;
  av::av_dict_set(OutPtr(metadata), "title", "First", 0);
  av::av_dict_set(OutPtr(metadata), "artist", "Someone", 0);
  // AV_DICT_MULTIKEY adds a second "title" instead of replacing it, so the lookup must return the
  // earliest entry. The upper-case key still matches.
  av::av_dict_set(OutPtr(metadata), "title", "Second", AV_DICT_MULTIKEY);
  EXPECT_EQ(MetadataValue(metadata.get(), "title", "-"), "First");
  EXPECT_EQ(MetadataValue(metadata.get(), "TITLE", "-"), "First");
  EXPECT_EQ(MetadataValue(metadata.get(), "album", "none"), "none");
  EXPECT_EQ(MetadataValue(nullptr, "title", "none"), "none");
}

TEST(EngineFunctionsPure, ReadWholeFileReadsEveryByte) {
  const std::string folder = mediaconv::test::TempFolder("read");
  std::string binary;
  // Stepping by 7, which shares no factor with 256, walks through all 256 byte values, zero
  // included.
  for (int i = 0; i < 200000; ++i) binary += char(i * 7 % 256);
  std::ofstream(folder + "/stats.log", std::ios::binary) << binary;
  std::ofstream(folder + "/empty.log", std::ios::binary).flush();

  std::string contents = "old";
  ASSERT_EQ(ReadWholeFile(folder + "/stats.log", contents), 0);
  EXPECT_EQ(contents, binary);
  ASSERT_EQ(ReadWholeFile(folder + "/empty.log", contents), 0);
  EXPECT_EQ(contents, "");

  // On failure the result is -1 and the string keeps its earlier value.
  contents = "kept";
  EXPECT_EQ(ReadWholeFile(folder + "/missing.log", contents), -1);
  EXPECT_EQ(ReadWholeFile(folder, contents), -1);  // a folder opens but does not read
  EXPECT_EQ(contents, "kept");
}

// The width follows the height's scale and is made even. 1366x768 under 720 gives 1280.625, kept
// as 1280, and 720x1280 gives 405, moved to 406. A picture already within the limit is only cut
// down to even sides.
TEST(EngineFunctionsPure, FitToHeightKeepsTheAspectAndNeverEnlarges) {
  const struct {
    TPictureSize source;
    int limit;
    TPictureSize fitted;
  } cases[] = {
      {{1920, 1080}, 720, {1280, 720}},                                   // 16:9
      {{1440, 1080}, 720, {960, 720}},                                    // 4:3
      {{1920, 1080}, 1080, {1920, 1080}}, {{320, 240}, 720, {320, 240}},  // never enlarged
      {{1366, 768}, 720, {1280, 720}},                                    // 1280.6 to the nearest even width
      {{321, 241}, 720, {320, 240}},                                      // odd sides made even, downwards
      {{720, 1280}, 720, {406, 720}},                                     // portrait: 405 to an even width
      {{3840, 1600}, 1080, {2592, 1080}}, {{0, 0}, 720, {0, 0}},          // unknown size: left to the encoder
      {{1920, 1080}, 0, {1920, 1080}},                                    // no limit
      {{1920, 1080}, -1, {1920, 1080}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FitToHeight(c.source, c.limit), c.fitted)
        << c.source.Width << "x" << c.source.Height << " under " << c.limit;
}

// Each side is cut down to a multiple of 2 to the given power, so 323 at power 2 becomes 320. A
// side is never cut below one sample, so 1x1 at 4:2:0 rises to 2x2, while 0 stays 0.
TEST(EngineFunctionsPure, MeetChromaRuleCutsToWholeChromaSamples) {
  const struct {
    TPictureSize source;
    int log2Width, log2Height;
    TPictureSize cut;
  } cases[] = {
      {{321, 241}, 1, 1, {320, 240}},                          // 4:2:0
      {{321, 241}, 1, 0, {320, 241}},                          // 4:2:2
      {{321, 241}, 0, 0, {321, 241}},                          // 4:4:4 and RGB
      {{321, 241}, 2, 2, {320, 240}},                          // 4:1:0
      {{323, 243}, 2, 2, {320, 240}}, {{1, 1}, 1, 1, {2, 2}},  // never below one chroma sample
      {{0, 0}, 1, 1, {0, 0}},                                  // unknown: left to the encoder
  };
  for (const auto& c : cases)
    EXPECT_EQ(MeetChromaRule(c.source, c.log2Width, c.log2Height), c.cut)
        << c.source.Width << "x" << c.source.Height << " at " << c.log2Width << "," << c.log2Height;
}

// The guess gives way to the average only above 240 fps, or when it equals the time base's rate
// and is far from the average, as 120 against 30. 30000/1001 meets neither test and is kept. A 0/0
// average keeps the guess.
TEST(EngineFunctionsPure, UsableFrameRateReplacesOnlyAGuessByTheAverage) {
  const struct {
    TFrameRate guessed, average, timeBase, usable;
  } cases[] = {
      {{1000, 1}, {1, 1}, {1, 1000}, {1, 1}},               // one Matroska frame: the time base's rate
      {{90000, 1}, {25, 1}, {1, 90000}, {25, 1}},           // above 240 fps
      {{300, 1}, {30, 1}, {1, 600}, {30, 1}},               // above 240 fps, not the time base
      {{120, 1}, {30, 1}, {1, 120}, {30, 1}},               // the time base's rate, far from the average
      {{25, 1}, {25, 1}, {1, 25}, {25, 1}},                 // AVI: the time base is the rate
      {{25, 1}, {2497, 100}, {1, 25}, {25, 1}},             // a dropped frame changes the average a little
      {{30000, 1001}, {29, 1}, {1, 90000}, {30000, 1001}},  // a true rate is kept
      {{1000, 1}, {0, 0}, {1, 1000}, {1000, 1}},            // nothing measured: nothing better to give
      {{0, 0}, {24, 1}, {1, 1000}, {24, 1}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UsableFrameRate(c.guessed, c.average, c.timeBase), c.usable)
        << c.guessed.Num << "/" << c.guessed.Den << " with average " << c.average.Num << "/" << c.average.Den;
}

}  // namespace
