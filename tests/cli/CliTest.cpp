/*
 * Runs the mediaconv-cli program as a shell command in each test and checks its exit code, printed
 * text, written files and log. SetUp gives every test a configuration folder, handed to the
 * program as its configuration home, and an output folder. Several tests write a system.dat into
 * the configuration folder first, to steer the program's default format and preset. The exit codes
 * checked are 0 for success, 1 when some file failed or the run was stopped, 2 for a usage error
 * and 3 when the libraries cannot load.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "CliTestSupport.h"
#include "app/EditionProfile.h"
#include "app/FileNameHelpers.h"
#include "engine/loader/FFLoader.h"

namespace mediaconv::cli::test {
namespace {

namespace fs = std::filesystem;

// Walks a regex iterator to the default-constructed end iterator, so non-overlapping matches are
// counted. Patterns here begin with (^|\n), which ties each match to the start of a line.
int CountMatches(const std::string& text, const std::regex& pattern) {
  return static_cast<int>(std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), {}));
}

// Yields an empty string when the file cannot be opened, because nothing is streamed from the
// unopened buffer.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // config_ becomes the program's configuration home through RunCli; out_ holds fixtures and
    // outputs written by the tests.
    config_ = TempFolder("cli-config");
    out_ = TempFolder("cli-out");
  }
  TCommandResult Run(const std::string& arguments) { return RunCli(arguments, config_); }
  // Shows that a command wrote no settings: the configuration home must still hold nothing after
  // the run.
  bool ConfigStaysEmpty() const { return fs::is_empty(config_); }

  std::string config_, out_;
};

class UsageErrorTest : public CliTest, public ::testing::WithParamInterface<const char*> {};

// Every malformed command line must exit 2, print a message prefixed with the program name and
// create nothing in the configuration home.
TEST_P(UsageErrorTest, ExitsTwoWithAMessage) {
  const TCommandResult result = Run(GetParam());
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find("mediaconv-cli: "), std::string::npos) << result.output;
  EXPECT_TRUE(ConfigStaysEmpty());
}

// "--preset 4" for MP3 is out of range because MP3 lists 4 presets, numbered 0 to 3. "one" and
// "-1" are not preset numbers. "AVI" is not an audio format, and "ALL" for --tracks fails even
// though "MP3" passes as a format name.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsageErrorTest,
    ::testing::Values("", "frobnicate", "presets --bogus", "presets extra", "presets --class sound",
                      "presets --class audio --format AVI", "presets --format", "probe",
                      "probe --format AVI x.mp4", "convert", "convert --format XYZ a.wav",
                      "convert --format MP3 --preset 4 a.wav", "convert --format mp3 --preset one a.wav",
                      "convert --format mp3 --preset -1 a.wav", "convert --join=yes a.wav", "convert --out",
                      "--log", "convert --tracks some a.wav", "convert --tracks ALL a.wav",
                      "convert --tracks a.wav"));

TEST_F(CliTest, HelpListsTheCommandsAndEachCommandsOptions) {
  TCommandResult result = Run("--help");
  EXPECT_EQ(result.exitCode, 0);
  for (const char* text : {"presets", "probe", "convert", "--log FILE"})
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  result = Run("convert --help");
  EXPECT_EQ(result.exitCode, 0);
  for (const char* text : {"--format NAME", "--preset N", "--out DIR", "--join", "--quiet", "--log FILE"})
    EXPECT_NE(result.output.find(text), std::string::npos) << text;
  // The short form -h also counts as a help request and exits 0.
  EXPECT_EQ(Run("probe -h").exitCode, 0);
}

TEST_F(CliTest, PresetsListEveryCaptionAndMarkTheSettingsChoice) {
  TCommandResult result = Run("presets");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // A preset row is a star or space, up to two spaces, the number and two spaces. For example, "*
  // 2  Normal Quality - MP3" matches with '*', two spaces, '2' and two spaces. The catalogue's
  // preset total is 177 + 3 + 5 + 4 + 3 + 5 = 197, so there is one row per preset.
  EXPECT_EQ(CountMatches(result.output, std::regex(R"((^|\n)[* ] {0,2}\d+  )")), 197);
  // Only the marked rows begin with a star, so this counts the choices the listing marks.
  EXPECT_EQ(CountMatches(result.output, std::regex(R"((^|\n)\*)")), 28);
  // On a first run the format's default is marked; nothing is written.
  result = Run("presets --format mp3");
  EXPECT_NE(result.output.find("audio MP3 (.mp3), 4 presets\n"), std::string::npos) << result.output;
  EXPECT_NE(result.output.find("\n*  2  Normal Quality - MP3"), std::string::npos) << result.output;
  // Listing only reads the defaults; it must not create a settings file on the way.
  EXPECT_TRUE(ConfigStaysEmpty());

  // The wizard's settings choose the marked preset.
  const app::EditionProfile edition = app::ReadEditionProfile(app::EditionFilePath(BinDir()));
  std::string folder = app::WithTrailingSeparator(config_);
  if (!edition.Name.empty()) folder += edition.Name + "/";
  fs::create_directories(folder);
  // Storing MP3 preset 0 must move the mark away from the default preset 2.
  std::ofstream(folder + "system.dat") << "[System]\nOutputMP3Preset=0\n";
  const auto before = fs::last_write_time(folder + "system.dat");
  result = Run("presets --class audio");
  EXPECT_NE(result.output.find("\n*  0  For Mobile - MP3"), std::string::npos) << result.output;
  // Filtering by the audio class leaves out every video format.
  EXPECT_EQ(result.output.find("video AVI"), std::string::npos);
  // The listing only reads system.dat: both its content and its modification time stay as written.
  EXPECT_EQ(ReadFile(folder + "system.dat"), "[System]\nOutputMP3Preset=0\n");
  EXPECT_EQ(fs::last_write_time(folder + "system.dat"), before);
}

TEST_F(CliTest, ProbeJsonGivesOneObjectPerFileAndTheErrorOfAnUnreadableOne) {
  const std::string clip = PresetClip(), tone = PresetTone();
  const std::string junk = out_ + "/junk.mp4";
  // Four bytes of text that no reader can open as media.
  std::ofstream(junk) << "junk";
  const std::string json = out_ + "/probe.json";
  // Standard output goes to the JSON file, while the load error on standard error still reaches
  // result.output because RunCli groups the command.
  const TCommandResult result = Run("probe --json " + ShellQuote(clip) + " " + ShellQuote(tone) + " " +
                                    ShellQuote(junk) + " > " + ShellQuote(json));
  // Exits 1 because one of the three files failed, yet the JSON still holds three objects, the
  // third carrying the file name and its error.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("File load error: " + junk), std::string::npos) << result.output;
  // An independent reader checks the values.
  const TCommandResult read = RunCommand(
      "python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); a, b, c = d; "
      "print(a[\"duration\"], a[\"width\"], a[\"height\"], a[\"frameRate\"], a[\"channels\"], "
      "a[\"sampleRate\"], "
      "a[\"videoCodec\"].split(\"(\")[0], a[\"audioCodec\"].split(\"(\")[0], a[\"audioBitRate\"]); "
      "print(b[\"audioOnly\"], b[\"width\"], b[\"videoCodec\"], b[\"frameRate\"], b[\"sampleRate\"]); "
      "print(c[\"file\"] == sys.argv[2], c[\"error\"].startswith(sys.argv[2]))' " +
      ShellQuote(json) + " " + ShellQuote(junk));
  ASSERT_EQ(read.exitCode, 0) << read.output << ReadFile(json);
  // The clip's duration 2000000 matches RealDuration for 2 s. Its audio bit rate is 48000 Hz × 2
  // channels × 16 bits = 1536000. The audio-only tone has null width, video codec and frame rate,
  // which Python prints as None.
  EXPECT_EQ(read.output,
            "2000000 320 240 25 2 48000 mpeg4 pcm_s16le 1536000\n"
            "True None None None 48000\n"
            "True True\n");
}

TEST_F(CliTest, ProbeTextShowsTheCellsOfTheFileList) {
  const TCommandResult result = Run("probe " + ShellQuote(PresetClip()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // "Bit rate: 1536 Kbps" is the 1536000 bit/s of 16-bit stereo at 48 kHz, divided by 1000.
  for (const char* text : {"  Duration: 00:00:02.000\n", "  Dimension: 320 x 240\n", "  Channels: 2\n",
                           "  Sample rate: 48000 Hz\n", "  Bit rate: 1536 Kbps\n", "  Frame rate: 25.00\n",
                           "  RealDuration: 2000000\n", "  Audio encoder: pcm_s16le"})
    EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
}

TEST_F(CliTest, ConvertSkipsAnUnreadableFileLogsAndSummarises) {
  const std::string tone = PresetTone();
  const std::string junk = out_ + "/junk.wav";
  std::ofstream(junk) << "junk";
  const std::string folder = out_ + "/mp3";
  const std::string log = out_ + "/run.log";
  const TCommandResult result =
      Run("convert --format mp3 --preset 0 --out " + ShellQuote(folder) + " --log " + ShellQuote(log) + " " +
          ShellQuote(tone) + " " + ShellQuote(junk) + " " + ShellQuote(tone));
  // Exits 1 because of the junk file, although the summary says Failed: 0: only the two tones were
  // added, so only they are counted.
  EXPECT_EQ(result.exitCode, 1) << result.output;
  for (const char* text : {"Total files: 2\n", "Successed: 2\n", "Failed: 0\n", "File load error: "})
    EXPECT_NE(result.output.find(text), std::string::npos) << text << "\n" << result.output;
  // Preset 0 resamples the 48 kHz tone to 44100 Hz.
  EXPECT_EQ(ProbeStream(folder + "/cli_tone.mp3", "a:0")["sample_rate"], "44100");
  // The second copy of the same input gets a "(1)" suffix instead of overwriting the first output.
  EXPECT_EQ(ProbeStream(folder + "/cli_tone(1).mp3", "a:0")["codec_name"], "mp3");
  const std::string text = ReadFile(log);
  // Log lines start with a number and a level from 0 to 7, as in "#3.4: ".
  EXPECT_TRUE(std::regex_search(text, std::regex(R"((^|\n)#\d+\.[0-7]: )"))) << text.substr(0, 400);
  EXPECT_NE(text.find("\nFile load error: " + junk), std::string::npos);
  EXPECT_EQ(CountMatches(text, std::regex("File has been added to convert list.")), 2);
  // Options given on the command line are not stored as settings.
  EXPECT_TRUE(ConfigStaysEmpty());
}

TEST_F(CliTest, ConvertEveryFileQuietlyExitsZeroAndPrintsNothing) {
  const TCommandResult result = Run("convert --quiet --format WAV --preset 0 --out " + ShellQuote(out_) +
                                    " " + ShellQuote(PresetTone()));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // --quiet suppresses the summary and progress as well, as long as every file converts.
  EXPECT_EQ(result.output, "");
  EXPECT_TRUE(fs::exists(out_ + "/cli_tone.wav"));
}

TEST_F(CliTest, ConvertWithoutFormatUsesTheSettingsChoice) {
  const app::EditionProfile edition = app::ReadEditionProfile(app::EditionFilePath(BinDir()));
  std::string folder = app::WithTrailingSeparator(config_);
  if (!edition.Name.empty()) folder += edition.Name + "/";
  fs::create_directories(folder);
  // No --format or --out is given, so the stored format class, format, MP2 preset and output
  // folder decide the run. The probe expects mp2 in out_.
  std::ofstream(folder + "system.dat")
      << "[System]\nOutputFormatClass=2\nOutputAudioFormat=7\nOutputMP2Preset=1\n"
      << "OutputFileDir=" << out_ << "/\n";
  const TCommandResult result = Run("convert " + ShellQuote(PresetTone()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(ProbeStream(out_ + "/cli_tone.mp2", "a:0")["codec_name"], "mp2");
}

TEST_F(CliTest, AStoredPresetBeyondTheListNamesAndMarksTheDefaultItUses) {
  const app::EditionProfile edition = app::ReadEditionProfile(app::EditionFilePath(BinDir()));
  std::string folder = app::WithTrailingSeparator(config_);
  if (!edition.Name.empty()) folder += edition.Name + "/";
  fs::create_directories(folder);
  // Preset 9 lies beyond MP3's four presets.
  std::ofstream(folder + "system.dat") << "[System]\nOutputFormatClass=2\nOutputAudioFormat=1\nOutputMP3Preset=9\n"
                                       << "OutputFileDir=" << out_ << "/\n";
  TCommandResult result = Run("presets --format MP3");
  // The listing falls back to preset 2 and marks it, and that row alone.
  EXPECT_NE(result.output.find("\n*  2  Normal Quality - MP3"), std::string::npos) << result.output;
  EXPECT_EQ(CountMatches(result.output, std::regex(R"((^|\n)\*)")), 1) << result.output;
  result = Run("convert " + ShellQuote(PresetTone()));
  ASSERT_EQ(result.exitCode, 0) << result.output;
  // The first printed line names the preset actually used and the output folder.
  EXPECT_EQ(result.output.substr(0, result.output.find('\n')), "MP3 preset 2 into " + out_ + "/");
  // Preset 2's bit rate, compared only by its first three digits, as in "256000".
  EXPECT_EQ(ProbeStream(out_ + "/cli_tone.mp3", "a:0")["bit_rate"].substr(0, 3), "256");
}

TEST_F(CliTest, AFileWithoutSoundForAnAudioFormatIsSummedUpAsSuch) {
  // A video-only fixture with no audio stream.
  const std::string silent =
      MediaFixture("cli_video_only.mkv", "-f lavfi -i testsrc2=size=160x120:rate=10:duration=1 -c:v mpeg4");
  const TCommandResult result =
      Run("convert --format MP3 --out " + ShellQuote(out_) + " " + ShellQuote(silent) + " " +
          ShellQuote(PresetTone()));
  // Exits 1, and the file without sound is reported under its own reason, not as a read or write
  // failure. The tone beside it is still converted.
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.output.find("Not converted: 1 file(s) have no audio for the audio format"),
            std::string::npos)
      << result.output;
  EXPECT_EQ(result.output.find("could not be written"), std::string::npos) << result.output;
  EXPECT_EQ(result.output.find("could not be read or added"), std::string::npos) << result.output;
  EXPECT_TRUE(fs::exists(out_ + "/cli_tone.mp3"));
}

TEST_F(CliTest, JoinWritesOneMergedOutput) {
  const std::string clip = PresetClip();
  // The same 2-second clip twice, joined into one file.
  const TCommandResult result = Run("convert --join --format AVI --preset 3 --out " + ShellQuote(out_) + " " +
                                    ShellQuote(clip) + " " + ShellQuote(clip));
  EXPECT_EQ(result.exitCode, 0) << result.output;
  EXPECT_NE(result.output.find("Total files: 1\n"), std::string::npos) << result.output;
  const auto format = ProbeFormat(out_ + "/Output_Merge.avi");
  ASSERT_TRUE(format.count("duration")) << result.output;
  // 2 s + 2 s gives about 4 s, with 0.2 s allowed for the container's rounding.
  EXPECT_NEAR(std::stod(format.at("duration")), 4.0, 0.2);
}

TEST_F(CliTest, OnATerminalProgressIsOneLiveLine) {
  if (!TerminalAvailable()) GTEST_SKIP() << "no terminal for script(1): not installed, or no pseudo-terminal";
  const std::string clip = MediaFixture("cli_ten.mkv",
                                        "-f lavfi -i testsrc2=size=640x480:rate=25:duration=10 "
                                        "-f lavfi -i sine=duration=10 -c:v mpeg4 -q:v 5 -c:a mp2");
  // script gives the program a terminal of its own.
  const std::string command = "XDG_CONFIG_HOME=" + ShellQuote(config_) + " " + Cli() +
                              " convert --format MP4 --preset 1 --out " + ShellQuote(out_) + " " +
                              ShellQuote(clip);
  // script runs the command under a pseudo-terminal: -q drops its own messages, -e returns the
  // child's exit code, and /dev/null receives the typescript, so only the terminal output is
  // captured.
  const TCommandResult result = RunCommand("script -qec " + ShellQuote(command) + " /dev/null");
  EXPECT_EQ(result.exitCode, 0) << result.output;
  // The live line is redrawn in place with a carriage return and an erase-line escape, for example
  // "\r\x1b[K[1/1] cli_ten.mkv  37%  elapsed 0:00:04  left ".
  EXPECT_TRUE(std::regex_search(
      result.output, std::regex(R"(\r\x1b\[K\[1/1\] cli_ten\.mkv  \d+%  elapsed \d:\d\d:\d\d  left )")))
      << result.output;
  // The live line is cleared before a line that stays.
  EXPECT_NE(result.output.find("\r\x1b[K[1/1] " + clip + ": Finish. -> "), std::string::npos)
      << result.output;
  EXPECT_NE(result.output.find("Total files: 1"), std::string::npos);
}

TEST_F(CliTest, InterruptStopsTheRunWithATrailerAndExitsOne) {
  const std::string clip = MediaFixture("cli_long.mkv",
                                        "-f lavfi -i testsrc2=size=640x480:rate=25:duration=30 "
                                        "-f lavfi -i sine=duration=30 -c:v mpeg4 -q:v 5 -c:a mp2");
  // Standard output and standard error go to this file, so the shell can watch it while the
  // program runs.
  const std::string printed = out_ + "/printed.txt";
  // The run prints a line when the first file starts converting; then Ctrl+C.
  const TCommandResult result = RunCommand(
      "XDG_CONFIG_HOME=" + ShellQuote(config_) + " " + Cli() + " convert --format AVI --preset 1 --out " +
      ShellQuote(out_) + " " + ShellQuote(clip) + " " + ShellQuote(clip) + " > " + ShellQuote(printed) +
      " 2>&1 & pid=$!; for i in $(seq 600); do grep -q Converting " + ShellQuote(printed) +
      " && break; sleep 0.1; done; kill -INT $pid; wait $pid; echo status=$?");
  const std::string text = ReadFile(printed);
  EXPECT_NE(result.output.find("status=1"), std::string::npos) << result.output << text;
  // Both files count as failed: the one interrupted and the one that never started.
  for (const char* line : {"Conversion stopped.\n", "Total files: 2\n", "Successed: 0\n", "Failed: 2\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  const auto format = ProbeFormat(out_ + "/cli_long.avi");
  ASSERT_TRUE(format.count("duration")) << text;
  // The interrupted output exists but stops short of the 30-second input.
  EXPECT_LT(std::stod(format.at("duration")), 30.0);
}

TEST_F(CliTest, LibrariesThatCannotLoadExitThreeWithTheLoadersReason) {
  // A copy of the program beside a lib folder whose avutil is no library.
  const std::string folder = TempFolder("cli-nolib");
  // Only the binary is copied, so the program looks for its libraries in the lib folder beside it.
  fs::copy_file(BinDir() + "/mediaconv-cli", folder + "/mediaconv-cli");
  fs::create_directories(folder + "/lib");
  // A text file under the platform's avutil library name, which the loader must reject.
  std::ofstream(folder + "/lib/" + engine::TFFLoader::LibraryFileName(engine::lkAvutil)) << "not a library";
  // Both commands that need the libraries must exit 3 and report the loader's reason, starting
  // with "Load library ".
  for (const char* command : {"probe x.wav", "convert --format mp3 --out /tmp x.wav"}) {
    const TCommandResult result = RunCommand("XDG_CONFIG_HOME=" + ShellQuote(config_) + " " +
                                             ShellQuote(folder + "/mediaconv-cli") + " " + command);
    EXPECT_EQ(result.exitCode, 3) << command << "\n" << result.output;
    EXPECT_NE(result.output.find("Load library "), std::string::npos) << result.output;
  }
}

}  // namespace
}  // namespace mediaconv::cli::test
