// Inputs whose headers do not tell the whole story: a cut that an edit list
// hides, a picture that changes size midway, a bit rate the file belies, a
// frame rate guessed from the time base, and sound without a picture given to
// a video format. Each fixture is checked with ffprobe for the property.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "CliTestSupport.h"

namespace mediaconv::cli::test {
namespace {

// An H.264 clip with a single key frame, cut at 1.5 s without encoding: the
// MP4 keeps the frames from the key frame on and an edit list hides those
// before 1.5 s (the demuxer flags them to be discarded).
std::string TrimmedClip() {
  const std::string source = MediaFixture(
      "awkward_uncut.mp4",
      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -f lavfi -i sine=sample_rate=48000:duration=4 "
      "-ac 2 -c:v libx264 -preset ultrafast -g 250 -pix_fmt yuv420p -c:a aac");
  if (source.empty()) return "";
  return MediaFixture("awkward_trimmed.mp4", "-ss 1.5 -i " + ShellQuote(source) + " -c copy");
}

// 1280x720 for 30 frames, then 1920x1080 for 5: the second part's parameter
// sets travel in-band. The first part is long enough for the header to be
// written from it alone.
std::string SizeChangingClip() {
  const auto part = [](const std::string& name, const std::string& size, const std::string& duration) {
    return MediaFixture(name, "-f lavfi -i testsrc2=size=" + size + ":rate=25:duration=" + duration +
                                  " -c:v libx264 -preset ultrafast -pix_fmt yuv420p -f h264");
  };
  const std::string first = part("awkward_720.h264", "1280x720", "1.2");
  const std::string second = part("awkward_1080.h264", "1920x1080", "0.2");
  if (first.empty() || second.empty()) return "";
  return MediaFixture("awkward_size_change.mkv",
                      "-framerate 25 -i " + ShellQuote("concat:" + first + "|" + second) + " -c copy");
}

// An FLV whose metadata says 100 kb/s of picture, written from the encoder's
// rate setting, while constant quality 1 makes some 1.8 Mb/s.
std::string UnderstatedRateFlv() {
  return MediaFixture("awkward_understated.flv",
                      "-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 "
                      "-f lavfi -i sine=sample_rate=44100:duration=2 -c:v libx264 -preset ultrafast -crf 1 "
                      "-b:v 100k -pix_fmt yuv420p -c:a aac -b:a 64k");
}

// One Motion JPEG frame and a second of sound in Matroska: no frame duration
// to measure, so the library's guess of the frame rate is the time base's
// 1000/1, while the average over the stream is 1/1.
std::string OneFrameClip() {
  return MediaFixture("awkward_one_frame.mkv",
                      "-f lavfi -i testsrc2=size=320x240:rate=1:duration=1 "
                      "-f lavfi -i sine=sample_rate=48000:duration=1 -ac 2 -frames:v 1 -c:v mjpeg "
                      "-c:a pcm_s16le -bsf:v setts=duration=0");
}

// The height of each frame ffprobe decodes from the first video stream.
std::vector<std::string> FrameHeights(const std::string& path) {
  std::vector<std::string> heights;
  for (const auto& fields : ProbeCsv(path, "-select_streams v:0 -show_entries frame=height"))
    if (!fields.empty() && !fields.front().empty()) heights.push_back(fields.front());
  return heights;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class AwkwardInputCliTest : public ::testing::Test {
 protected:
  // Converts with --copy auto; the output's path, empty when the run failed.
  std::string Convert(const std::string& format, int preset, const std::string& input,
                      const std::string& extension) {
    const std::string out = TempFolder("awkward-out");
    log_ = out + "/run.log";
    const TCommandResult result =
        RunCli("convert --quiet --copy auto --format " + format + " --preset " + std::to_string(preset) +
                   " --out " + ShellQuote(out) + " --log " + ShellQuote(log_) + " " + ShellQuote(input),
               config_);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    const std::string output = out + "/" + std::filesystem::path(input).stem().string() + extension;
    return std::filesystem::exists(output) ? output : "";
  }
  std::string Log() const { return ReadFile(log_); }

  std::string config_ = TempFolder("awkward-config");
  std::string log_;
};

TEST_F(AwkwardInputCliTest, ATrimmedClipStaysTrimmedInEveryContainer) {
  const std::string input = TrimmedClip();
  ASSERT_FALSE(input.empty());
  const auto flags = ProbeCsv(input, "-select_streams v:0 -show_entries packet=flags");
  ASSERT_FALSE(flags.empty());
  ASSERT_NE(flags.front().front().find('D'), std::string::npos) << "the fixture has no edit list";
  const struct {
    const char* Format;
    int Preset;
    const char* Extension;
    const char* Decision;
  } cases[] = {
      {"MKV", 0, ".mkv", "video encoded: an edit list hides its first frames"},
      {"AVI", 8, ".avi", "video encoded: an edit list hides its first frames"},
      {"MP4", 21, ".mp4", "video copied: "},
      {"MOV", 0, ".mov", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const std::string output = Convert(c.Format, c.Preset, input, c.Extension);
    ASSERT_FALSE(output.empty());
    EXPECT_NE(Log().find(c.Decision), std::string::npos) << Log();
    // 2.5 s at 25 fps; the hidden 1.5 s would make it 100 frames.
    EXPECT_NEAR(CountFrames(output, "v:0"), 63, 2);
    // An MP3 encode pads the sound by a few frames; the hidden part is 1.5 s.
    EXPECT_NEAR(std::stod(ProbeFormat(output)["duration"]), 2.5, 0.2);
  }
}

TEST_F(AwkwardInputCliTest, APictureThatChangesSizeMidwayIsEncodedToThePresetsSize) {
  const std::string input = SizeChangingClip();
  ASSERT_FALSE(input.empty());
  const auto header = ProbeStream(input, "v:0");
  ASSERT_EQ(header.at("width") + "x" + header.at("height"), "1280x720");
  const std::vector<std::string> frames = FrameHeights(input);
  ASSERT_EQ(frames.size(), 35u);
  ASSERT_EQ(frames.back(), "1080") << "the fixture keeps one size";

  for (const auto& [format, preset] : {std::pair{"MKV", 4}, std::pair{"Android", 1}}) {
    SCOPED_TRACE(format);
    const std::string output = Convert(format, preset, input, std::string(format) == "MKV" ? ".mkv" : ".mp4");
    ASSERT_FALSE(output.empty());
    EXPECT_NE(Log().find("video encoded: 1280x720, its size changes midway to 1920x1080"), std::string::npos)
        << Log();
    const std::vector<std::string> heights = FrameHeights(output);
    EXPECT_EQ(heights.size(), 35u);
    EXPECT_EQ(std::count(heights.begin(), heights.end(), "720"), 35);
  }
}

TEST_F(AwkwardInputCliTest, ABitRateTheFileBeliesIsMeasuredFromItsSize) {
  const std::string input = UnderstatedRateFlv();
  ASSERT_FALSE(input.empty());
  ASSERT_EQ(ProbeStream(input, "v:0").at("bit_rate"), "100000");
  ASSERT_GT(std::stoll(ProbeFormat(input).at("bit_rate")), 1500000);
  // FLV 0: H.264 at the input's size, 1200 kb/s.
  const std::string output = Convert("FLV", 0, input, ".flv");
  ASSERT_FALSE(output.empty());
  EXPECT_NE(Log().find("video encoded: "), std::string::npos) << Log();
  EXPECT_EQ(Log().find("video copied: "), std::string::npos) << Log();
  EXPECT_LT(std::stoll(ProbeFormat(output).at("bit_rate")), 1500000);
}

TEST_F(AwkwardInputCliTest, AGuessedFrameRateGivesWayToTheMeasuredOneAndTheDurationStays) {
  const std::string input = OneFrameClip();
  ASSERT_FALSE(input.empty());
  const auto source = ProbeStream(input, "v:0");
  ASSERT_EQ(source.at("r_frame_rate"), "1000/1");
  ASSERT_EQ(source.at("avg_frame_rate"), "1/1");
  const struct {
    const char* Format;
    int Preset;
    const char* Extension;
  } cases[] = {{"MKV", 0, ".mkv"}, {"MKV", 2, ".mkv"}, {"WebM", 0, ".webm"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Format) + " " + std::to_string(c.Preset));
    const std::string output = Convert(c.Format, c.Preset, input, c.Extension);
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(CountFrames(output, "v:0"), 1);
    EXPECT_NEAR(StreamEnd(output, "v:0"), 1.0, 0.05);
  }
}

TEST_F(AwkwardInputCliTest, SoundWithoutAPictureIsRefusedByTheVideoFormats) {
  const std::string tone = PresetTone();
  ASSERT_FALSE(tone.empty());
  ASSERT_TRUE(ProbeStream(tone, "v:0").empty());
  const struct {
    const char* Format;
    int Preset;
  } cases[] = {{"MKV", 0}, {"WebM", 0}, {"Android", 0}, {"MP4", 19}, {"AVI", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format);
    const std::string out = TempFolder("awkward-out");
    const TCommandResult result =
        RunCli(std::string("convert --format ") + c.Format + " --preset " + std::to_string(c.Preset) +
                   " --out " + ShellQuote(out) + " " + ShellQuote(tone),
               config_);
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find(tone + ": the file has no picture to convert"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Not converted: 1 file(s) have no picture for the video format"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(std::filesystem::is_empty(out));
  }
}

}  // namespace
}  // namespace mediaconv::cli::test
