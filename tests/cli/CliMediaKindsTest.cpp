// Files whose streams do not fit the chosen output: covers, files without the
// sound or picture the format needs, joins of unlike files, undecodable data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <string>
#include <vector>

#include "CliTestSupport.h"

namespace mediaconv::cli::test {
namespace {

// A tone with a small PNG cover, as music files carry it.
std::string CoverMp3() {
  return MediaFixture("cli_cover.mp3",
                      "-f lavfi -i sine=duration=1 -f lavfi -i color=c=red:size=32x32:duration=0.04 -map 0 "
                      "-map 1 -c:a libmp3lame -c:v png -frames:v 1 -disposition:v attached_pic");
}

// A one-second MPEG-4 video with no audio stream. It is used where a format needs sound, or where
// a join mixes unlike files.
std::string VideoOnly() {
  return MediaFixture("cli_video_only.mp4",
                      "-f lavfi -i testsrc2=size=160x120:rate=25:duration=1 -c:v mpeg4");
}

// Returns the whole file as text; a missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// "codec[:cover]" of every stream of a file, in order.
std::vector<std::string> Streams(const std::string& path) {
  std::vector<std::string> streams;
  for (const auto& fields :
       ProbeCsv(path, "-show_entries stream=codec_name:stream_disposition=attached_pic")) {
    // Rows without exactly two fields are dropped. A row png,1 becomes png:cover, and a row aac,0
    // becomes plain aac.
    if (fields.size() == 2) streams.push_back(fields[0] + (fields[1] == "1" ? ":cover" : ""));
  }
  return streams;
}

class CliMediaKindsTest : public ::testing::Test {
 protected:
  // Members are initialised once per test, because gtest builds a new fixture object for every
  // test.
  TCommandResult Run(const std::string& arguments) { return RunCli(arguments, config_); }
  std::string config_ = TempFolder("cli-config");
  std::string out_ = TempFolder("cli-out");
};

TEST_F(CliMediaKindsTest, MusicWithACoverConvertsToEveryFormatAndKeepsTheCoverWhereItFits) {
  const std::string source = CoverMp3();
  ASSERT_FALSE(source.empty());
  // Each case gives the format, the expected output file name, and the expected codecs in stream
  // order, with covers tagged.
  const struct {
    const char* format;
    const char* file;
    std::vector<std::string> streams;
  } cases[] = {
      {"MP4", "cli_cover.mp4", {"aac", "png:cover"}},
      {"iPod", "cli_cover(1).mp4", {"aac", "png:cover"}},
      {"3GP", "cli_cover.3gp", {"aac"}},
      {"AVI", "cli_cover.avi", {"mp3"}},
      {"MOV", "cli_cover.mov", {"mp3"}},
      {"MP3", "cli_cover.mp3", {"mp3", "png:cover"}},
      {"M4A", "cli_cover.m4a", {"aac", "png:cover"}},
      {"FLAC", "cli_cover.flac", {"flac", "png:cover"}},
  };
  // Every case writes into the same folder, so order matters: iPod expects cli_cover(1).mp4 only
  // because the MP4 case already wrote cli_cover.mp4. Covers survive in MP4, iPod, MP3, M4A and
  // FLAC, and are dropped in 3GP, AVI and MOV.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TCommandResult result = Run(std::string("convert --quiet --format ") + c.format + " --out " +
                                      ShellQuote(out_) + " " + ShellQuote(source));
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Whole vectors are compared, so an extra or missing stream fails just as a wrong codec does.
    EXPECT_EQ(Streams(out_ + "/" + c.file), c.streams);
  }
}

TEST_F(CliMediaKindsTest, AFileWithoutSoundToAnAudioFormatSaysItHasNoAudioOnScreenAndInTheLog) {
  const std::string video = VideoOnly();
  ASSERT_FALSE(video.empty());
  const std::string log = config_ + "/run.log";
  const TCommandResult result = Run("convert --format MP3 --out " + ShellQuote(out_) + " --log " +
                                    ShellQuote(log) + " " + ShellQuote(video));
  // Exit 1 means a failed conversion, not a usage error. The same reason must appear on screen and
  // in the --log file, the raw demuxer message must not appear, and no output is left.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  const std::string reason = video + ": the file has no audio to convert";
  EXPECT_NE(result.output.find(reason), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("does not contain any stream"), std::string::npos) << result.output;
  EXPECT_NE(ReadFile(log).find(reason), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST_F(CliMediaKindsTest, AJoinOfAFileWithoutPictureAndAVideoIsRefusedNamingTheFile) {
  const std::string tone = PresetTone(), video = VideoOnly();
  const TCommandResult result = Run("convert --join --format MP4 --out " + ShellQuote(out_) + " " +
                                    ShellQuote(tone) + " " + ShellQuote(video));
  // The refusal names the audio-only input and comes before anything is written.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("Cannot join: " + tone + " has no video"), std::string::npos) << result.output;
  EXPECT_TRUE(std::filesystem::is_empty(out_));
}

TEST_F(CliMediaKindsTest, RandomBytesNamedMp3FailInEveryFormatInsteadOfFinishing) {
  const std::string noise = config_ + "/noise.mp3";
  {
    // A fixed seed makes the bytes identical on every run, so the expected reasons stay stable.
    std::mt19937 generator(15);
    std::string bytes(100000, '\0');
    // Keeps the low eight bits of each 32-bit draw, one byte per character, 100000 bytes in all.
    for (char& byte : bytes) byte = char(generator() & 0xFF);
    std::ofstream(noise, std::ios::binary) << bytes;
  }
  // The audio formats find nothing to read; the video formats refuse it first,
  // as the MP3 demuxer finds no picture in it.
  const std::string unread = "Nothing was converted: no audio or video could be read from the input";
  const std::string noPicture = noise + ": the file has no picture to convert";
  const struct {
    const char* format;
    const std::string& reason;
  } cases[] = {{"MP3", unread}, {"MP4", noPicture}, {"WAV", unread}, {"AVI", noPicture}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const TCommandResult result = Run(std::string("convert --format ") + c.format + " --out " +
                                      ShellQuote(out_) + " " + ShellQuote(noise));
    EXPECT_EQ(result.exitCode, 1) << result.output;
    // No format may print Finish., which would mean the noise was turned into an output.
    EXPECT_EQ(result.output.find("Finish."), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(c.reason), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace mediaconv::cli::test
