// Encoders that print straight to standard error (SVT-AV1) are heard in the
// log, never on the terminal, where they would break the progress line.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "CliTestSupport.h"

namespace mediaconv::cli::test {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EncoderChatterTest, SvtNotesReachTheLogNotTheTerminal) {
  const std::string out = TempFolder("chatter");
  const std::string log = out + "/run.log";
  // Its notes on the settings, as a system whose encoder warns at every start.
  const TCommandResult result =
      RunCommand("{ SVT_LOG=3 XDG_CONFIG_HOME=" + ShellQuote(out) + " HOME=" + ShellQuote(out) + " " + Cli() +
                 " convert --quiet --copy never --format MKV --preset 2 --out " + ShellQuote(out) +
                 " --log " + ShellQuote(log) + " " + ShellQuote(PresetClip()) + "; }");
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(result.output, "");
  const std::string logged = ReadAll(log);
  EXPECT_NE(logged.find("Svt[info]: SVT [version]"), std::string::npos) << logged;
}

}  // namespace
}  // namespace mediaconv::cli::test
