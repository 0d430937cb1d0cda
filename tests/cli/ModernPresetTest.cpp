// The constant-quality presets of today's formats, through mediaconv-cli on
// a 16:9 and a 4:3 picture too tall for 720p, on a small 4:3 one and on one
// of odd sides, checked
// with ffprobe: container, codecs, tag, profile, pixel format, the size
// (height limited, aspect kept, never enlarged, square pixels), sound, and
// a clean decode. The format names are typed in several letter cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "CliTestSupport.h"
#include "profiles/FormatCatalogue.h"

namespace mediaconv::cli::test {
namespace {

struct TInputCase {
  const char* Name;
  const char* Size;  // of the picture; the sound is mono 44.1 kHz
  const char* Picture;  // source and encoder of the picture
};

// A few frames are enough for every encoder to show what it makes.
std::string Input(const TInputCase& input) {
  return MediaFixture(
      // Named by its recipe too, so that a build tree never reuses an older one.
      std::string("modern_") + input.Name + "_" + input.Picture + ".mkv",
      std::string("-f lavfi -i ") + input.Picture + "=size=" + input.Size +
          ":rate=25:duration=0.2 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.2 "
          "-ac 1 -c:a pcm_s16le " +
          (input.Picture == std::string("testsrc") ? "-pix_fmt yuv420p -c:v ffv1" : "-c:v mpeg4 -q:v 4"));
}

constexpr TInputCase kWide{"wide", "1920x1080", "testsrc2"};
constexpr TInputCase kFourThree{"fourthree", "1440x1080", "testsrc2"};
constexpr TInputCase kSmall{"small", "320x240", "testsrc2"};
// 4:2:0 encoders refuse odd sides. testsrc2 and MPEG-4 would round the size
// to 320x240; testsrc and FFV1 keep it.
constexpr TInputCase kOdd{"odd", "321x241", "testsrc"};

struct TModernCase {
  const char* Typed;  // the format name as typed
  int Preset;
  const char* Extension;
  const char* Container;  // ffprobe's format_name
  const char* Video;      // ffprobe's codec name
  const char* Tag;        // codec_tag_string; empty: not checked
  const char* Profile;    // empty: not checked
  int HeightLimit;        // 0: the original size
  const char* Audio;
  bool FastStart;  // the index before the media data
};

constexpr const char* kMp4 = "mov,mp4,m4a,3gp,3g2,mj2";
constexpr const char* kMatroska = "matroska,webm";

const TModernCase kCases[] = {
    {"MP4", 19, ".mp4", kMp4, "hevc", "hvc1", "Main", 0, "aac", false},
    {"mp4", 20, ".mp4", kMp4, "av1", "av01", "Main", 0, "aac", false},
    {"Mp4", 21, ".mp4", kMp4, "h264", "avc1", "High", 0, "aac", true},
    {"mkv", 0, ".mkv", kMatroska, "h264", "", "", 0, "aac", false},
    {"MKV", 1, ".mkv", kMatroska, "hevc", "", "Main", 0, "aac", false},
    {"Mkv", 2, ".mkv", kMatroska, "av1", "", "Main", 0, "opus", false},
    {"mKv", 3, ".mkv", kMatroska, "h264", "", "", 1080, "aac", false},
    {"mkV", 4, ".mkv", kMatroska, "h264", "", "", 720, "aac", false},
    {"WEBM", 0, ".webm", kMatroska, "vp9", "", "Profile 0", 0, "opus", false},
    {"webm", 1, ".webm", kMatroska, "av1", "", "Main", 0, "opus", false},
    {"WebM", 2, ".webm", kMatroska, "vp9", "", "Profile 0", 1080, "opus", false},
    {"wEBm", 3, ".webm", kMatroska, "vp9", "", "Profile 0", 720, "opus", false},
    {"android", 0, ".mp4", kMp4, "h264", "avc1", "High", 1080, "aac", false},
    {"ANDROID", 1, ".mp4", kMp4, "h264", "avc1", "Main", 720, "aac", false},
    {"Android", 2, ".mp4", kMp4, "hevc", "hvc1", "Main", 1080, "aac", false},
};

// What each input becomes under a height limit (0: none).
std::string ExpectedSize(const TInputCase& input, int limit) {
  if (std::string(input.Name) == kOdd.Name) return "320x240";
  if (limit != 720 || std::string(input.Name) == kSmall.Name) return input.Size;
  return std::string(input.Name) == kWide.Name ? "1280x720" : "960x720";
}

struct TRun {
  const TModernCase* Case;
  TInputCase Input;
};

void PrintTo(const TRun& run, std::ostream* os) {
  *os << run.Case->Typed << " preset " << run.Case->Preset << " on " << run.Input.Size;
}

std::vector<TRun> AllRuns() {
  std::vector<TRun> runs;
  for (const TModernCase& c : kCases)
    for (const TInputCase& input : {kWide, kFourThree, kSmall, kOdd}) runs.push_back({&c, input});
  return runs;
}

// Whether the file's index ("moov") comes before its media data ("mdat").
bool IndexFirst(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t index = bytes.find("moov");
  return index != std::string::npos && index < bytes.find("mdat");
}

// Converts input with the format and preset; the output's path, empty on failure.
std::string Convert(const std::string& typed, int preset, const std::string& input,
                    const std::string& extension) {
  const std::string out = TempFolder("modern");
  const TCommandResult result =
      RunCli("convert --quiet --copy never --format " + typed + " --preset " + std::to_string(preset) +
                 " --out " + ShellQuote(out) + " " + ShellQuote(input),
             out);
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // Nothing of the encoders' own chatter reaches the terminal.
  EXPECT_EQ(result.output, "");
  const std::string output = out + "/" + std::filesystem::path(input).stem().string() + extension;
  return std::filesystem::exists(output) ? output : "";
}

class ModernPresetTest : public ::testing::TestWithParam<TRun> {};

TEST_P(ModernPresetTest, ReadsBackAsThePresetSays) {
  const TModernCase& c = *GetParam().Case;
  const TInputCase& inputCase = GetParam().Input;
  const std::string input = Input(inputCase);
  ASSERT_FALSE(input.empty());
  const auto source = ProbeStream(input, "v:0");
  ASSERT_EQ(source.at("width") + "x" + source.at("height"), inputCase.Size);
  const std::string output = Convert(c.Typed, c.Preset, input, c.Extension);
  ASSERT_FALSE(output.empty());

  EXPECT_EQ(ProbeFormat(output)["format_name"], c.Container);
  auto video = ProbeStream(output, "v:0");
  ASSERT_FALSE(video.empty());
  EXPECT_EQ(video["codec_name"], c.Video);
  if (*c.Tag) {
    EXPECT_EQ(video["codec_tag_string"], c.Tag);
  }
  if (*c.Profile) {
    EXPECT_EQ(video["profile"], c.Profile);
  }
  EXPECT_EQ(video["pix_fmt"], "yuv420p");
  EXPECT_EQ(video["width"] + "x" + video["height"], ExpectedSize(inputCase, c.HeightLimit));
  EXPECT_EQ(video["sample_aspect_ratio"], "1:1");
  auto audio = ProbeStream(output, "a:0");
  ASSERT_FALSE(audio.empty());
  EXPECT_EQ(audio["codec_name"], c.Audio);
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], "2");
  if (c.Extension == std::string(".mp4")) {
    EXPECT_EQ(IndexFirst(output), c.FastStart);
  }
  EXPECT_TRUE(PlaysCleanly(output));
}

std::string RunName(const ::testing::TestParamInfo<TRun>& info) {
  return std::string(info.param.Case->Typed) + "_" + std::to_string(info.param.Case->Preset) + "_" +
         info.param.Input.Name;
}

INSTANTIATE_TEST_SUITE_P(Presets, ModernPresetTest, ::testing::ValuesIn(AllRuns()), RunName);

// Every constant-quality video preset of the catalogue has its row above.
TEST(ModernPresetCases, CoverEveryAppendedVideoPreset) {
  int appended = 0;
  for (const char* name : {"MKV", "WebM", "Android"})
    appended += static_cast<int>(profiles::FindFormatByName(name)->Captions.size());
  appended += static_cast<int>(profiles::FindFormatByName("MP4")->Captions.size()) - 19;
  EXPECT_EQ(static_cast<int>(std::size(kCases)), appended);
}

TEST(ModernOpusPresets, AreStereo48kHzOpusInAnOggFile) {
  const std::string input = Input(kWide);
  ASSERT_FALSE(input.empty());
  for (int preset = 0; preset < 5; ++preset) {
    const std::string output = Convert(preset % 2 ? "opus" : "OPUS", preset, input, ".opus");
    ASSERT_FALSE(output.empty()) << preset;
    EXPECT_EQ(ProbeFormat(output)["format_name"], "ogg") << preset;
    EXPECT_TRUE(ProbeStream(output, "v:0").empty()) << preset;
    auto audio = ProbeStream(output, "a:0");
    EXPECT_EQ(audio["codec_name"], "opus") << preset;
    EXPECT_EQ(audio["sample_rate"], "48000") << preset;
    EXPECT_EQ(audio["channels"], "2") << preset;
    EXPECT_TRUE(PlaysCleanly(output)) << preset;
  }
}

}  // namespace
}  // namespace mediaconv::cli::test
