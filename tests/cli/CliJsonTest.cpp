/*
 * Runs the converter command line with --json and checks the stream it writes to standard output,
 * one JSON object per line: added, skipped, progress and ended events, then a final summary. The
 * human-readable lines still go to standard error. The fixture gives each test fresh config and
 * output folders. Its Run sends standard error into err.txt in the config folder, and Err reads
 * that file back after the run. Other tests here cover a run interrupted midway, parallel jobs
 * whose inputs share a name, and bad --jobs values rejected as usage errors.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "CliTestSupport.h"
#include "support/JsonLines.h"

namespace mediaconv::cli::test {
namespace {

namespace fs = std::filesystem;

class CliJsonTest : public ::testing::Test {
 protected:
  // SetUp runs before every test, including each parameter of CliJobsUsageTest, so each one starts
  // with empty folders.
  void SetUp() override {
    config_ = TempFolder("cli-json-config");
    out_ = TempFolder("cli-json-out");
  }
  // Standard output only; standard error is kept in err_.
  TCommandResult Run(const std::string& arguments) {
    // The redirect is added to the argument text, so the shell applies it to the CLI. Each call
    // overwrites err.txt, so Err only ever sees the latest run.
    return RunCli(arguments + " 2>" + ShellQuote(config_ + "/err.txt"), config_);
  }
  std::string Err() const {
    std::ifstream in(config_ + "/err.txt");
    // Reads the whole file. If Run was never called, the file is missing and the result is an
    // empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string config_, out_;
};

TEST_F(CliJsonTest, AThreeFileRunIsOneJsonObjectPerLineAndTheLinesForPeopleGoToStandardError) {
  const std::string junk = out_ + "/junk.mp3";
  std::ofstream(junk) << "not audio at all";
  const std::string tone = PresetTone();
  // A copy with the same file name in another folder, so both tones want the same output name in
  // one folder.
  const std::string other = TempFolder("cli-json-in") + "/cli_tone.wav";
  fs::copy_file(tone, other);
  const std::string out = out_ + "/mp3";
  const TCommandResult result = Run("convert --json --format MP3 --preset 2 --out " + ShellQuote(out) + " " +
                                    ShellQuote(tone) + " " + ShellQuote(junk) + " " + ShellQuote(other));
  EXPECT_EQ(result.exitCode, 1) << result.output << Err();  // a file was skipped

  const std::vector<QJsonObject> events = mediaconv::test::ParseJsonLines(result.output);
  ASSERT_FALSE(events.empty()) << Err();
  const auto added = mediaconv::test::Events(events, "added");
  ASSERT_EQ(added.size(), 2u);
  // Indexes count added files only. The junk file sits second on the command line but takes no
  // number, so the second tone is 2, not 3.
  EXPECT_EQ(added[0].value("index").toInt(), 1);
  EXPECT_EQ(mediaconv::test::Text(added[0], "file"), tone);
  EXPECT_EQ(added[1].value("index").toInt(), 2);
  // The second tone gets the (1) suffix because the first tone already claims cli_tone.mp3 in the
  // same folder.
  EXPECT_EQ(mediaconv::test::Text(added[1], "output"), out + "/cli_tone(1).mp3");
  EXPECT_EQ(added[1].value("duration").toInteger(), 2'000'000);

  const auto skipped = mediaconv::test::Events(events, "skipped");
  ASSERT_EQ(skipped.size(), 1u);
  EXPECT_EQ(mediaconv::test::Text(skipped[0], "file"), junk);
  // The reason only has to mention the file name somewhere; it is not matched whole.
  EXPECT_NE(mediaconv::test::Text(skipped[0], "reason").find("junk.mp3"), std::string::npos);

  for (const QJsonObject& progress : mediaconv::test::Events(events, "progress")) {
    // The defaults -1 and 101 both fall outside 0..100, so a missing or non-integer percent fails
    // one of these two checks instead of passing.
    EXPECT_GE(progress.value("percent").toInt(-1), 0);
    EXPECT_LE(progress.value("percent").toInt(101), 100);
    EXPECT_TRUE(progress.value("elapsed").isDouble());
    EXPECT_TRUE(progress.contains("left"));
  }

  const auto ended = mediaconv::test::Events(events, "ended");
  // There is one ended event per added file; the skipped junk file gets none.
  ASSERT_EQ(ended.size(), 2u);
  for (const QJsonObject& end : ended) {
    EXPECT_EQ(mediaconv::test::Text(end, "status"), "finished");
    EXPECT_TRUE(end.value("error").isNull());
    EXPECT_TRUE(fs::exists(mediaconv::test::Text(end, "output"))) << mediaconv::test::Text(end, "output");
  }

  ASSERT_EQ(mediaconv::test::Text(events.back(), "event"), "summary");
  const QJsonObject& summary = events.back();
  // total counts added files only. The skipped file is reported on its own, so total plus skipped
  // equals the three operands.
  EXPECT_EQ(summary.value("total").toInt(), 2);
  EXPECT_EQ(summary.value("succeeded").toInt(), 2);
  EXPECT_EQ(summary.value("failed").toInt(), 0);
  EXPECT_EQ(summary.value("skipped").toInt(), 1);
  // The default of true makes a missing cancelled key fail the check.
  EXPECT_FALSE(summary.value("cancelled").toBool(true));
  EXPECT_TRUE(summary.value("errors").toArray().isEmpty());

  const std::string err = Err();
  // Standard error still gets the plain-text totals and the [n/total] counter, while standard
  // output stays pure JSON.
  EXPECT_NE(err.find("Total files: 2\n"), std::string::npos) << err;
  EXPECT_NE(err.find("[2/2] "), std::string::npos) << err;
}

TEST_F(CliJsonTest, AStoppedFileIsReportedAsStoppedWithWhatItKept) {
  const std::string clip = MediaFixture("cli_json_long.mkv",
                                        "-f lavfi -i testsrc2=size=640x480:rate=25:duration=30 "
                                        "-f lavfi -i sine=duration=30 -c:v mpeg4 -q:v 5 -c:a mp2");
  // Standard output goes to this file because the CLI runs in the background while the shell polls
  // the file for a progress event. The poll gives up after 600 tries of 0.05 s, about 30 seconds,
  // and sends SIGINT either way.
  const std::string printed = config_ + "/printed.txt";
  // Interrupted once the first progress line is out.
  const TCommandResult result =
      RunCommand("{ XDG_CONFIG_HOME=" + ShellQuote(config_) + " HOME=" + ShellQuote(config_) + " " + Cli() +
                 " convert --json --format AVI --preset 1 --out " + ShellQuote(out_) + " " +
                 ShellQuote(clip) + " " + ShellQuote(clip) + " > " + ShellQuote(printed) +
                 " 2>/dev/null & pid=$!; " + "for i in $(seq 600); do grep -q progress " +
                 ShellQuote(printed) + " && break; sleep 0.05; done; kill -INT $pid; wait $pid; }");
  // The same clip is given twice, so a second file is still queued when the interrupt lands.
  EXPECT_EQ(result.exitCode, 1);
  std::ifstream in(printed);
  const std::vector<QJsonObject> events =
      mediaconv::test::ParseJsonLines(std::string(std::istreambuf_iterator<char>(in), {}));
  const auto ended = mediaconv::test::Events(events, "ended");
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(mediaconv::test::Text(ended[0], "status"), "stopped");
  // The interrupted file keeps its partial output on disk.
  EXPECT_TRUE(fs::exists(mediaconv::test::Text(ended[0], "output")));
  // The second file never started: it says so, and why, instead of "failed" with no error.
  EXPECT_EQ(mediaconv::test::Text(ended[1], "status"), "not started");
  EXPECT_EQ(mediaconv::test::Text(ended[1], "error"), "the run was stopped before this file started");
  EXPECT_TRUE(ended[1].value("output").isNull());
  ASSERT_FALSE(events.empty());
  // The summary is the last line, and it flags the whole run as cancelled.
  EXPECT_TRUE(events.back().value("cancelled").toBool());
}

TEST_F(CliJsonTest, SeveralJobsConvertEveryFileUnderItsOwnName) {
  // Four files, two of one name: the names are given before any task starts.
  const std::string in = TempFolder("cli-jobs-in");
  std::vector<std::string> files = {in + "/a.wav", in + "/b.wav", in + "/c.wav"};
  fs::create_directories(in + "/other");
  files.push_back(in + "/other/a.wav");
  std::string operands;
  for (const std::string& file : files) {
    fs::copy_file(PresetTone(), file);
    operands += " " + ShellQuote(file);
  }
  // --jobs 2 lets two conversions run at once, so ended events may arrive in any order. Collecting
  // the outputs into a set makes the check independent of that order.
  const TCommandResult result =
      Run("convert --json --jobs 2 --format MP3 --out " + ShellQuote(out_) + operands);
  ASSERT_EQ(result.exitCode, 0) << result.output << Err();
  const std::vector<QJsonObject> events = mediaconv::test::ParseJsonLines(result.output);
  std::set<std::string> outputs;
  for (const QJsonObject& end : mediaconv::test::Events(events, "ended")) {
    EXPECT_EQ(mediaconv::test::Text(end, "status"), "finished");
    outputs.insert(mediaconv::test::Text(end, "output"));
  }
  // The two a.wav inputs become a.mp3 and a(1).mp3. Four distinct names also show that no two jobs
  // wrote the same file.
  EXPECT_EQ(outputs,
            (std::set<std::string>{out_ + "/a.mp3", out_ + "/a(1).mp3", out_ + "/b.mp3", out_ + "/c.mp3"}));
  for (const std::string& output : outputs)
    EXPECT_NEAR(std::stod(ProbeFormat(output)["duration"]), 2.0, 0.1) << output;
  EXPECT_EQ(events.back().value("succeeded").toInt(), 4);
}

// Reuses the JSON fixture for its folders and takes each bad --jobs value as the test parameter.
class CliJobsUsageTest : public CliJsonTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CliJobsUsageTest, ANumberOutOfRangeIsAUsageError) {
  // 2>&1 folds standard error into the captured output, so the usage message can be searched.
  const TCommandResult result = RunCli(std::string("convert --jobs ") + GetParam() + " --out " +
                                           ShellQuote(out_) + " " + ShellQuote(PresetTone()) + " 2>&1",
                                       config_);
  EXPECT_EQ(result.exitCode, 2) << result.output;
  EXPECT_NE(result.output.find("--jobs"), std::string::npos) << result.output;
  // The output folder stays empty, so the bad value is rejected before any conversion starts.
  EXPECT_TRUE(fs::is_empty(out_));
}

// The values are a non-number, a negative, 65 (which must count as too large), an empty argument
// written as shell quotes '', and a number with trailing text.
INSTANTIATE_TEST_SUITE_P(Values, CliJobsUsageTest, ::testing::Values("x", "-1", "65", "''", "2x"));

}  // namespace
}  // namespace mediaconv::cli::test
