// Streams that already fit the chosen preset come out as they went in: the
// same packets, read back with the preset's codecs and sizes.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliTestSupport.h"
#include "support/JsonLines.h"

namespace mediaconv::cli::test {
namespace {

namespace fs = std::filesystem;

// What the iPod Classic Standard preset (5) makes: H.264 Main at level 3.0,
// 320x240 at 24 fps under 1000 kb/s; AAC stereo at 44100 Hz, 128 kb/s.
std::string FittingClip() {
  // The recipe makes H.264 Main at level 3.0 and 400 kb/s with AAC stereo at 44100 Hz, so every
  // stream fits preset 5, and two seconds at 24 fps give 48 video packets.
  return MediaFixture("copy_fits_ipod.mp4",
                      "-f lavfi -i testsrc2=size=320x240:rate=24:duration=2 "
                      "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 "
                      "-c:v libx264 -profile:v main -level 3.0 -b:v 400k -pix_fmt yuv420p "
                      "-c:a aac -b:a 128k");
}

// The same picture, with sound at 48000 Hz, which the preset does not set.
std::string FittingVideoOtherAudio() {
  // Only the sine's sample rate differs from FittingClip, so the video still fits the preset while
  // the sound does not.
  return MediaFixture("copy_fits_video_only.mp4",
                      "-f lavfi -i testsrc2=size=320x240:rate=24:duration=2 "
                      "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
                      "-c:v libx264 -profile:v main -level 3.0 -b:v 400k -pix_fmt yuv420p "
                      "-c:a aac -b:a 128k");
}

// Size and checksum of every video packet, in order (time stamps differ
// with the time base a muxer picks, the packets themselves must not).
std::vector<std::string> VideoPackets(const std::string& path) {
  // framemd5 with -c copy hashes each packet as it is stored, without decoding, so two files with
  // the same packets give the same lines whatever encoder made them.
  const TCommandResult result =
      RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -map 0:v:0 -c copy -f framemd5 -");
  std::vector<std::string> packets;
  std::istringstream lines(result.output);
  for (std::string line; std::getline(lines, line);) {
    // Blank lines and the "#" header lines, which describe the stream rather than a packet, are
    // skipped.
    if (line.empty() || line[0] == '#') continue;
    // A data line ends in "..., size, checksum"; the last two commas bound those fields, so "0, 0,
    // 0, 1, 1234, <md5>" keeps " 1234, <md5>" and drops the index and time stamps before them.
    const size_t hashAt = line.rfind(',');
    const size_t sizeAt = line.rfind(',', hashAt - 1);
    packets.push_back(line.substr(sizeAt + 1));
  }
  return packets;
}

// Each test has its own configuration folder and output folder; Convert runs the command with
// config_, and Log reads the run log it wrote into the output folder.
class StreamCopyCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = TempFolder("copy-config");
    out_ = TempFolder("copy-out");
  }
  // Converts with the iPod preset 5; returns the "ended" event of the file.
  QJsonObject Convert(const std::string& input, const std::string& copy, const std::string& out) {
    // Standard error is thrown away, so result.output holds only the JSON lines that
    // ParseJsonLines reads; the log is written into the output folder where Log finds it.
    const TCommandResult result =
        RunCli("convert --json --format iPod --preset 5 --copy " + copy + " --out " + ShellQuote(out) +
                   " --log " + ShellQuote(out + "/run.log") + " " + ShellQuote(input) + " 2>/dev/null",
               config_);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The first "ended" event is returned; without one the test fails and an empty object comes
    // back, whose "output" and "copied" then read as empty.
    for (const QJsonObject& event : ParseJsonLines(result.output))
      if (event["event"].toString() == "ended") return event;
    ADD_FAILURE() << "no ended event in " << result.output;
    return {};
  }
  // A missing run.log reads as an empty string, so a find on it reports npos.
  std::string Log(const std::string& out) const {
    std::ifstream in(out + "/run.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The "copied" array becomes its stream kinds in order, for example {"video", "audio"}; a
  // missing array gives an empty list.
  static std::vector<std::string> Copied(const QJsonObject& ended) {
    std::vector<std::string> streams;
    for (const QJsonValue& value : ended["copied"].toArray()) streams.push_back(value.toString().toStdString());
    return streams;
  }

  std::string config_, out_;
};

TEST_F(StreamCopyCliTest, AnInputThatFitsIsCopiedPacketForPacket) {
  const std::string input = FittingClip();
  ASSERT_FALSE(input.empty());
  // With "auto" each stream that already fits the preset is copied instead of encoded.
  const QJsonObject ended = Convert(input, "auto", out_);
  EXPECT_EQ(Copied(ended), (std::vector<std::string>{"video", "audio"}));
  const std::string output = ended["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(output));

  const std::vector<std::string> in = VideoPackets(input), out = VideoPackets(output);
  // 2 s at 24 fps is 48 packets; another count means the fixture is not what the test assumes.
  ASSERT_EQ(in.size(), 48u);
  EXPECT_EQ(out, in);
  const auto video = ProbeStream(output, "v:0");
  EXPECT_EQ(video.at("codec_name"), "h264");
  EXPECT_EQ(video.at("width") + "x" + video.at("height"), "320x240");
  const auto audio = ProbeStream(output, "a:0");
  EXPECT_EQ(audio.at("codec_name"), "aac");
  EXPECT_EQ(audio.at("sample_rate"), "44100");
  EXPECT_EQ(audio.at("channels"), "2");
  // The copied streams start and end where the input's do.
  for (const char* stream : {"v:0", "a:0"}) {
    const auto before = ProbeStream(input, stream), after = ProbeStream(output, stream);
    // ffprobe's values are compared as text, so the copy must keep the exact start and duration.
    EXPECT_EQ(after.at("start_time"), before.at("start_time")) << stream;
    EXPECT_EQ(after.at("duration"), before.at("duration")) << stream;
  }
  EXPECT_NEAR(StreamEnd(output, "v:0"), 2.0, 0.1);
  EXPECT_TRUE(PlaysCleanly(output));
  const std::string log = Log(out_);
  // The log names each copied stream with its codec and parameters; what follows "at " is not
  // checked.
  EXPECT_NE(log.find("video copied: h264 320x240 at "), std::string::npos) << log;
  EXPECT_NE(log.find("audio copied: aac 44100 Hz 2 ch at "), std::string::npos) << log;
}

TEST_F(StreamCopyCliTest, NeverEncodesEvenWhatFits) {
  const std::string input = FittingClip();
  ASSERT_FALSE(input.empty());
  // "never" forces both streams through the encoders, so the packets must differ even though the
  // input already fits.
  const QJsonObject ended = Convert(input, "never", out_);
  EXPECT_TRUE(Copied(ended).empty());
  const std::string output = ended["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(output));
  EXPECT_NE(VideoPackets(output), VideoPackets(input));
  EXPECT_EQ(ProbeStream(output, "v:0").at("codec_name"), "h264");
  EXPECT_TRUE(PlaysCleanly(output));
  // No stream of any kind is reported as copied in the log.
  EXPECT_EQ(Log(out_).find(" copied: "), std::string::npos);
}

TEST_F(StreamCopyCliTest, FittingVideoIsCopiedWhileTheSoundIsEncoded) {
  const std::string input = FittingVideoOtherAudio();
  ASSERT_FALSE(input.empty());
  const QJsonObject ended = Convert(input, "auto", out_);
  // Only the video is listed, because the sound's 48000 Hz does not match the preset.
  EXPECT_EQ(Copied(ended), (std::vector<std::string>{"video"}));
  const std::string output = ended["output"].toString().toStdString();
  EXPECT_EQ(VideoPackets(output), VideoPackets(input));
  // The encoded sound is resampled to the preset's 44100 Hz.
  EXPECT_EQ(ProbeStream(output, "a:0").at("sample_rate"), "44100");
  EXPECT_TRUE(PlaysCleanly(output));
  EXPECT_NE(Log(out_).find("audio encoded: 48000 Hz, the preset sets 44100 Hz"), std::string::npos);
}

TEST_F(StreamCopyCliTest, APresetsOwnOutputFitsItAgain) {
  // A clip the preset must change (640x480 at 30 fps, 48000 Hz sound).
  const std::string input =
      MediaFixture("copy_needs_encode.mkv",
                   "-f lavfi -i testsrc2=size=640x480:rate=30:duration=2 "
                   "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=2 -ac 2 "
                   "-c:v mpeg4 -q:v 3 -c:a pcm_s16le");
  ASSERT_FALSE(input.empty());
  // Size, frame rate, codec and sound all differ from the preset, so the first pass copies
  // nothing.
  const QJsonObject first = Convert(input, "auto", out_);
  EXPECT_TRUE(Copied(first).empty());
  const std::string once = first["output"].toString().toStdString();
  ASSERT_TRUE(fs::exists(once));

  const std::string again = TempFolder("copy-again");
  // The second pass reads the first output and writes into another folder, so the file being read
  // is not overwritten; both streams must now fit the preset and be copied.
  const QJsonObject second = Convert(once, "auto", again);
  EXPECT_EQ(Copied(second), (std::vector<std::string>{"video", "audio"})) << Log(again);
  // The second output carries exactly the packets the first pass encoded.
  EXPECT_EQ(VideoPackets(second["output"].toString().toStdString()), VideoPackets(once));
}

}  // namespace
}  // namespace mediaconv::cli::test
