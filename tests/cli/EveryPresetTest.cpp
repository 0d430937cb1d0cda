// Every preset of the catalogue converts through mediaconv-cli, and ffprobe
// reads the output with the container, codecs, picture and sound the preset
// table asks for. The expectations come from the preset table itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "CliTestSupport.h"
#include "engine/tasks/TaskRecords.h"
#include "profiles/ContainerTraits.h"
#include "profiles/FormatCatalogue.h"
#include "profiles/OptionBuilder.h"

namespace mediaconv::cli::test {
namespace {

using profiles::TFormatInfo;

enum class TInputKind { Clip, Tone, OddClip };

struct TPresetCase {
  const TFormatInfo* Format;
  int Preset;
  TInputKind Input;
  bool Copy;  // --copy auto (the inputs fit no preset, or only as the checks below allow) or never
};

void PrintTo(const TPresetCase& c, std::ostream* os) {
  *os << c.Format->Name << " preset " << c.Preset
      << (c.Input == TInputKind::Tone ? " (audio-only input)" : "")
      << (c.Input == TInputKind::OddClip ? " (321x241 input)" : "") << (c.Copy ? "" : " (copy never)");
}

std::vector<TPresetCase> AllPresets() {
  std::vector<TPresetCase> cases;
  for (const TFormatInfo& format : profiles::AllFormats())
    for (int preset = 0; preset < static_cast<int>(format.Captions.size()); ++preset) {
      for (const bool copy : {true, false}) {
        cases.push_back({&format, preset, TInputKind::Clip, copy});
        if (format.ClassId == profiles::kClassAudio)
          cases.push_back({&format, preset, TInputKind::Tone, copy});
      }
      // Nothing of the catalogue copies FFV1, so one run with copy allowed is enough.
      if (format.ClassId != profiles::kClassAudio)
        cases.push_back({&format, preset, TInputKind::OddClip, true});
    }
  return cases;
}

// ffprobe's name of what an encoder writes; encoders missing from current
// builds are replaced as the engine replaces them.
std::string CodecName(const std::string& encoder) {
  static const std::map<std::string, std::string> names = {
      {"libx264", "h264"},     {"libfaac", "aac"},      {"libmp3lame", "mp3"},
      {"libvorbis", "vorbis"}, {"libtheora", "theora"}, {"libx265", "hevc"},
      {"libsvtav1", "av1"},    {"libvpx-vp9", "vp9"},   {"libopus", "opus"}};
  const auto found = names.find(encoder);
  return found == names.end() ? encoder : found->second;
}

// What a container writes when the preset leaves a codec to it: the muxer's
// default, or for 3GP (whose AMR-NB has no encoder here) the substitute.
struct TDefaultCodecs {
  std::string Video, Audio;
};
const TDefaultCodecs* DefaultCodecs(std::string_view format) {
  static const std::map<std::string, TDefaultCodecs, std::less<>> defaults = {
      {"FLV", {"flv1", "mp3"}}, {"SWF", {"flv1", "mp3"}}, {"RM", {"rv10", "ac3"}}, {"3GP", {"h263", "aac"}}};
  const auto found = defaults.find(format);
  return found == defaults.end() ? nullptr : &found->second;
}

// The demuxer ffprobe names for a file with the output extension.
std::string ContainerName(std::string_view extension) {
  static const std::map<std::string, std::string, std::less<>> names = {{".avi", "avi"},
                                                                        {".mp4", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                                        {".mov", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                                        {".3gp", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                                        {".m4a", "mov,mp4,m4a,3gp,3g2,mj2"},
                                                                        {".flv", "flv"},
                                                                        {".swf", "swf"},
                                                                        {".mpg", "mpeg"},
                                                                        {".rm", "rm"},
                                                                        {".wmv", "asf"},
                                                                        {".wma", "asf"},
                                                                        {".wav", "wav"},
                                                                        {".mp3", "mp3"},
                                                                        {".mp2", "mp3"},
                                                                        {".ogg", "ogg"},
                                                                        {".aac", "aac"},
                                                                        {".flac", "flac"},
                                                                        {".mkv", "matroska,webm"},
                                                                        {".webm", "matroska,webm"},
                                                                        {".opus", "ogg"}};
  const auto found = names.find(extension);
  return found == names.end() ? "?" : found->second;
}

std::string RateText(const std::string& rate) {
  return rate.find('/') == std::string::npos ? rate + "/1" : rate;
}

// A picture of odd sides, as browser screen recordings have: FFV1 keeps the
// size (testsrc2 and most encoders would round it to 320x240), and the size is
// checked below. Short, as it only has to open every encoder, yet long enough
// for ASF's millisecond time stamps to show 30000/1001 fps.
std::string OddClip() {
  return MediaFixture("cli_odd_clip.mkv",
                      "-f lavfi -i testsrc=size=321x241:rate=25:duration=0.6 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=0.6 -ac 2 "
                      "-pix_fmt yuv420p -c:v ffv1 -c:a pcm_s16le");
}

// The 2-second clip with two sound tracks (eng, deu) and two SRT subtitle
// tracks (eng, fre): streams 0 video, 1 and 2 audio, 3 and 4 subtitles.
std::string TracksClip() {
  const std::string folder = TempFolder("cues");
  for (const char* language : {"eng", "fre"}) {
    std::ofstream cues(folder + "/" + language + ".srt");
    cues << "1\n00:00:00,200 --> 00:00:01,500\n" << language << " line\n";
  }
  return MediaFixture("cli_clip_mpeg4_pcm_2a_2srt.mkv",
                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 "
                      "-f lavfi -i sine=frequency=660:sample_rate=48000:duration=2 -i " +
                          ShellQuote(folder + "/eng.srt") + " -i " + ShellQuote(folder + "/fre.srt") +
                          " -map 0:v -map 1:a -map 2:a -map 3:s -map 4:s -ac 2 -c:v mpeg4 -q:v 3 "
                          "-c:a pcm_s16le -c:s subrip -metadata:s:a:0 language=eng -metadata:s:a:1 "
                          "language=deu -metadata:s:s:0 language=eng -metadata:s:s:1 language=fre");
}

std::string InputOf(TInputKind kind) {
  switch (kind) {
    case TInputKind::Tone:
      return PresetTone();
    case TInputKind::OddClip:
      return OddClip();
    case TInputKind::Clip:
      break;
  }
  return TracksClip();
}

int CountStreams(const std::string& path, const char* type) {
  int count = 0;
  for (const auto& fields : ProbeCsv(path, "-show_entries stream=codec_type"))
    count += !fields.empty() && fields[0] == type;
  return count;
}

// The tracks of the clip the output keeps, as its format's traits say (a
// preset that writes a PSP file, as MP4's PS3 ones do, holds what PSP holds),
// and the log lines of those it leaves out.
void ExpectTracksOfTheClip(const TFormatInfo& format, const engine::TOutputOptions& preset,
                           const std::string& output, const std::string& logText) {
  const profiles::TContainerTraits* traits =
      preset.FileFormat == "psp" ? profiles::FindContainerTraits(profiles::kClassDevice, 3)
                                 : profiles::FindContainerTraits(format.ClassId, format.FormatId);
  ASSERT_NE(traits, nullptr) << format.Name;
  const int audio = traits->SeveralAudioTracks ? 2 : 1;
  EXPECT_EQ(CountStreams(output, "audio"), audio);
  if (audio == 1) {
    EXPECT_NE(logText.find("audio 2 (pcm_s16le, deu) left out: "), std::string::npos) << logText;
  }
  const auto& codecs = traits->SubtitleCodecs;
  const bool subtitles =
      !traits->TextSubtitlesAs.empty() || std::find(codecs.begin(), codecs.end(), "subrip") != codecs.end();
  EXPECT_EQ(CountStreams(output, "subtitle"), subtitles ? 2 : 0);
  if (!subtitles) {
    EXPECT_NE(logText.find("subtitle 3 (subrip, eng) left out: "), std::string::npos) << logText;
    EXPECT_NE(logText.find("subtitle 4 (subrip, fre) left out: "), std::string::npos) << logText;
  }
}

// An odd-sized picture kept at its size, cut down to whole chroma samples of
// the pixel format the output has.
std::string KeptOddSize(const std::string& pixelFormat) {
  static const std::map<std::string, std::pair<int, int>, std::less<>> steps = {
      {"yuv420p", {2, 2}}, {"yuvj420p", {2, 2}}, {"nv12", {2, 2}},     {"yuv410p", {4, 4}},
      {"yuv411p", {4, 1}}, {"yuv422p", {2, 1}},  {"yuvj422p", {2, 1}}, {"yuyv422", {2, 1}}};
  const auto found = steps.find(pixelFormat);
  const auto [w, h] = found == steps.end() ? std::pair{1, 1} : found->second;
  return std::to_string(321 / w * w) + "x" + std::to_string(241 / h * h);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class EveryPresetTest : public ::testing::TestWithParam<TPresetCase> {};

TEST_P(EveryPresetTest, ConvertsAndReadsBackAsThePresetSays) {
  const TPresetCase& c = GetParam();
  const TFormatInfo& format = *c.Format;
  const std::string input = InputOf(c.Input);
  ASSERT_FALSE(input.empty());
  if (c.Input == TInputKind::OddClip) {
    const auto source = ProbeStream(input, "v:0");
    ASSERT_EQ(source.at("width") + "x" + source.at("height"), "321x241");
  }
  const std::string out = TempFolder("preset");
  const std::string log = out + "/run.log";
  const TCommandResult result =
      RunCli("convert --copy " + std::string(c.Copy ? "auto" : "never") + " --format " +
                 std::string(format.Name) + " --preset " + std::to_string(c.Preset) +
                 " --out " + ShellQuote(out) + " --log " + ShellQuote(log) + " " + ShellQuote(input),
             out);
  const std::string stem = std::filesystem::path(input).stem().string();
  const std::string output = out + "/" + stem + std::string(format.Extension);
  ASSERT_EQ(result.exitCode, 0) << format.Captions[c.Preset] << "\n" << result.output;
  ASSERT_TRUE(std::filesystem::exists(output)) << result.output;

  engine::TOutputOptions expected;
  profiles::ApplyOutputProfile(expected, format.ClassId, format.FormatId, c.Preset);
  const auto container = ProbeFormat(output);
  EXPECT_EQ(container.count("format_name") ? container.at("format_name") : "",
            ContainerName(format.Extension));
  const std::string logText = ReadFile(log);

  const auto video = ProbeStream(output, "v:0");
  if (expected.DisableVideo || c.Input == TInputKind::Tone) {
    EXPECT_TRUE(video.empty()) << "video stream "
                               << (video.count("codec_name") ? video.at("codec_name") : "");
  } else {
    ASSERT_FALSE(video.empty()) << "no video stream";
    if (!expected.VideoCodec.empty()) {
      EXPECT_EQ(video.at("codec_name"), CodecName(expected.VideoCodec));
    } else if (const TDefaultCodecs* defaults = DefaultCodecs(format.Name)) {
      EXPECT_EQ(video.at("codec_name"), defaults->Video);
    }
    std::string size = expected.FrameSize;
    std::string rate = expected.FrameRate;
    // A copied picture keeps the input's size and rate (no larger, no faster
    // than the preset's, or it would not have been copied).
    if (c.Input == TInputKind::OddClip && size.empty() && expected.Target == engine::kTargetNone)
      size = KeptOddSize(video.at("pix_fmt"));
    if (logText.find("video copied: ") != std::string::npos) {
      EXPECT_TRUE(c.Copy);
      size = "320x240";
      rate = "25";
    }
    if (expected.Target == engine::kTargetDvd) {
      const bool pal = expected.TargetNorm == engine::kTargetNormPal;
      size = pal ? "720x576" : "720x480";
      if (rate.empty()) rate = pal ? "25" : "30000/1001";
    }
    if (!size.empty()) {
      EXPECT_EQ(video.at("width") + "x" + video.at("height"), size);
    }
    if (!rate.empty()) {
      EXPECT_TRUE(video.at("r_frame_rate") == RateText(rate) || video.at("avg_frame_rate") == RateText(rate))
          << "r_frame_rate " << video.at("r_frame_rate") << ", avg_frame_rate " << video.at("avg_frame_rate")
          << ", wanted " << rate;
    }
  }

  if (c.Input == TInputKind::Clip) ExpectTracksOfTheClip(format, expected, output, logText);

  const auto audio = ProbeStream(output, "a:0");
  ASSERT_FALSE(audio.empty()) << "no audio stream";
  if (!expected.AudioCodec.empty()) {
    EXPECT_EQ(audio.at("codec_name"), CodecName(expected.AudioCodec));
  } else if (const TDefaultCodecs* defaults = DefaultCodecs(format.Name)) {
    EXPECT_EQ(audio.at("codec_name"), defaults->Audio);
    if (format.Name == "3GP") {
      EXPECT_NE(logText.find(".4: No encoder for the default audio codec amr_nb of 3gp, using aac"),
                std::string::npos);
    }
  }
  if (logText.find("audio copied: ") != std::string::npos) {
    // The input's sound already was what the preset sets.
    EXPECT_TRUE(c.Copy);
    EXPECT_EQ(audio.at("sample_rate"), "48000");
    EXPECT_EQ(audio.at("channels"), "2");
  } else if (expected.AudioChannels > 0) {
    EXPECT_EQ(audio.at("channels"), std::to_string(expected.AudioChannels));
  }
  if (expected.AudioSampleRate > 0 && audio.at("sample_rate") != std::to_string(expected.AudioSampleRate)) {
    // The encoder does not take the rate: the nearest one it takes, with a warning.
    const std::string warning =
        "Requested sampling rate unsupported using closest supported (" + audio.at("sample_rate") + ")";
    const size_t at = logText.find(warning);
    ASSERT_NE(at, std::string::npos) << "sample rate " << audio.at("sample_rate") << " for "
                                     << expected.AudioSampleRate << " without the warning";
    const size_t lineStart = logText.rfind('\n', at);
    EXPECT_NE(logText.substr(lineStart + 1, at - lineStart).find(".4: "), std::string::npos)
        << "not at warning level";
  }
}

std::string CaseName(const ::testing::TestParamInfo<TPresetCase>& info) {
  const TPresetCase& c = info.param;
  return std::string(c.Format->Name) + "_" + std::to_string(c.Preset) +
         (c.Input == TInputKind::Tone ? "_AudioOnly" : "") + (c.Input == TInputKind::OddClip ? "_Odd" : "") +
         (c.Copy ? "" : "_NoCopy");
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryPresetTest, ::testing::ValuesIn(AllPresets()), CaseName);

// The first 177, then MP4's three constant-quality ones and those of MKV,
// WebM, Android and Opus.
TEST(EveryPresetCount, TheCatalogueHasAllPresets) {
  EXPECT_EQ(profiles::TotalPresetCount(), 177 + 3 + 5 + 4 + 3 + 5);
}

}  // namespace
}  // namespace mediaconv::cli::test
