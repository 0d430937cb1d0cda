// Every text the terminal and JSON download views print for scripted
// download runs, against the listings in tests/golden/download-views/. A
// deliberate change of wording is taken in with MEDIACONV_UPDATE_GOLDEN=1
// (then review the diff).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "cli/CliLog.h"
#include "cli/Console.h"
#include "cli/JsonViews.h"
#include "cli/TerminalDownloadView.h"
#include "support/DownloadViewScript.h"
#include "support/Fixtures.h"

namespace mediaconv::cli {
namespace {

using download::test::DownloadViewScenes;
using download::test::TDownloadViewScript;

// Rewinds first, because the write position is at the end after capture, then appends in 4096-byte
// chunks until fread returns 0.
std::string ReadAll(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// What play writes to standard output and standard error (both files, so
// the views print their lines, not a live line).
std::pair<std::string, std::string> Capture(const std::function<void()>& play) {
  // Flushes text buffered before the redirection, so it is written to the real streams and not to
  // the capture files.
  std::fflush(stdout);
  std::fflush(stderr);
  // Keeps the original descriptors so that they can be put back after play.
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  // tmpfile makes anonymous files that are removed once closed.
  FILE* out = std::tmpfile();
  FILE* err = std::tmpfile();
  ::dup2(::fileno(out), STDOUT_FILENO);
  ::dup2(::fileno(err), STDERR_FILENO);
  play();
  // Flushes again so that everything play printed reaches the temporary files before the
  // descriptors are restored.
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  // Read before fclose, because closing a tmpfile deletes it.
  std::pair<std::string, std::string> printed{ReadAll(out), ReadAll(err)};
  std::fclose(out);
  std::fclose(err);
  return printed;
}

enum TMode { mLines, mQuiet, mJson };

std::string Transcript(TMode mode) {
  std::string text;
  for (const std::string& scene : DownloadViewScenes()) {
    bool played = false;
    // The console, log and views are built inside play, so all their output goes to the redirected
    // descriptors.
    const auto [out, err] = Capture([&] {
      TConsole console;
      console.SetJsonOutput(mode == mJson);
      TCliLog log(console);
      // The quiet flag is set only in mQuiet mode. In mJson mode the JSON view is the one played,
      // on a console switched to JSON output.
      TTerminalDownloadView lines(console, log, mode == mQuiet);
      TJsonDownloadView json(console, lines);
      download::TDownloadView& view = mode == mJson ? static_cast<download::TDownloadView&>(json) : lines;
      TDownloadViewScript script;
      played = script.Play(scene, view);
    });
    EXPECT_TRUE(played) << scene;
    // Each scene adds a header, then its standard output and standard error under separate
    // markers. This is the layout of the golden listings.
    text += "=== " + scene + "\n--- stdout\n" + out + "--- stderr\n" + err;
  }
  return text;
}

struct TModeCase {
  TMode Mode;
  const char* Golden;
};

// Makes gtest show a case by its golden file path.
void PrintTo(const TModeCase& each, std::ostream* out) { *out << each.Golden; }

std::string CaseName(const ::testing::TestParamInfo<TModeCase>& info) {
  // The names are indexed by TMode, so their order must follow the enumerators.
  static const char* const kNames[] = {"Lines", "Quiet", "Json"};
  return kNames[info.param.Mode];
}

class DownloadViewsGoldenTest : public ::testing::TestWithParam<TModeCase> {};

TEST_P(DownloadViewsGoldenTest, PrintsWhatTheListingSays) {
  mediaconv::test::ExpectMatchesGolden(Transcript(GetParam().Mode), GetParam().Golden);
}

INSTANTIATE_TEST_SUITE_P(Modes, DownloadViewsGoldenTest,
                         ::testing::Values(TModeCase{mLines, "download-views/terminal-lines.txt"},
                                           TModeCase{mQuiet, "download-views/terminal-quiet.txt"},
                                           TModeCase{mJson, "download-views/json.txt"}),
                         CaseName);

}  // namespace
}  // namespace mediaconv::cli
