// Every text the terminal view and the JSON view print for a scripted run,
// against the listings in tests/golden/run-views/. A deliberate change of
// wording is taken in with MEDIACONV_UPDATE_GOLDEN=1 (then review the diff).
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <thread>

#include "cli/CliLog.h"
#include "cli/Console.h"
#include "cli/JsonViews.h"
#include "cli/TerminalView.h"
#include "support/RunViewScript.h"

namespace mediaconv::cli {
namespace {

using convert::test::RunViewScenes;
using convert::test::TRunViewScript;

struct TPrinted {
  std::string Out;
  std::string Err;
};

std::string ReadAll(FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
  return text;
}

// Runs play with standard output and standard error taken into files, or
// standard output on a terminal of 80 columns (a pseudo-terminal in raw
// mode, so that what is written arrives unchanged).
TPrinted Capture(bool terminal, const std::function<void()>& play) {
  int master = -1;
  int slave = -1;
  if (terminal) {
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 80;
    if (::openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no pseudo-terminal";
      return {};
    }
    termios mode{};
    ::tcgetattr(slave, &mode);
    ::cfmakeraw(&mode);
    ::tcsetattr(slave, TCSANOW, &mode);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const int savedOut = ::dup(STDOUT_FILENO);
  const int savedErr = ::dup(STDERR_FILENO);
  FILE* err = std::tmpfile();
  FILE* out = nullptr;
  std::string fromTerminal;
  std::thread reader;
  ::dup2(::fileno(err), STDERR_FILENO);
  if (terminal) {
    ::dup2(slave, STDOUT_FILENO);
    ::close(slave);
    // Read while the run writes: the terminal's buffer is small.
    reader = std::thread([master, &fromTerminal] {
      char buffer[4096];
      for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) fromTerminal.append(buffer, n);
    });
  } else {
    out = std::tmpfile();
    ::dup2(::fileno(out), STDOUT_FILENO);
  }
  play();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  TPrinted printed;
  if (terminal) {
    // The last writer is gone: the reader sees the end.
    reader.join();
    ::close(master);
    printed.Out = fromTerminal;
  } else {
    printed.Out = ReadAll(out);
    std::fclose(out);
  }
  printed.Err = ReadAll(err);
  std::fclose(err);
  return printed;
}

// A line drawn over the current one starts a line of its own here, with
// the control characters spelt out.
std::string Readable(std::string text) {
  const std::string redraw = "\r\033[K";
  for (size_t at = text.find(redraw); at != std::string::npos; at = text.find(redraw, at))
    text.replace(at, redraw.size(), "\n\\r\\e[K");
  std::string shown;
  for (char c : text) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\033')
      shown += "\\e";
    else
      shown += c;
  }
  if (!shown.empty() && shown.back() != '\n') shown += "\\no-newline\n";
  return shown;
}

enum TMode { mLines, mTerminal, mQuiet, mJson };

// One scene through the views the convert command sets up for the mode.
TPrinted PlayScene(TRunViewScript& script, const std::string& scene, TMode mode) {
  bool completed = false;
  TPrinted printed = Capture(mode == mTerminal, [&] {
    TConsole console;
    console.SetJsonOutput(mode == mJson);
    TCliLog log(console);
    TTerminalView lines(console, log, mode == mQuiet);
    TJsonRunView json(console, lines);
    convert::TRunView& view = mode == mJson ? static_cast<convert::TRunView&>(json) : lines;
    completed = script.Play(scene, view);
  });
  EXPECT_TRUE(completed) << scene;
  return printed;
}

std::string Transcript(TMode mode) {
  TRunViewScript script;
  EXPECT_TRUE(script.Ready());
  std::string text;
  for (const std::string& scene : RunViewScenes()) {
    const TPrinted printed = PlayScene(script, scene, mode);
    text += "=== " + scene + "\n--- stdout\n" + Readable(script.Normalised(printed.Out));
    text += "--- stderr\n" + Readable(script.Normalised(printed.Err));
  }
  return text;
}

struct TModeCase {
  TMode Mode;
  const char* Golden;
};

// Names the case in test lists by its listing, not by its bytes.
void PrintTo(const TModeCase& each, std::ostream* out) { *out << each.Golden; }

std::string CaseName(const ::testing::TestParamInfo<TModeCase>& info) {
  static const char* const kNames[] = {"Lines", "Terminal", "Quiet", "Json"};
  return kNames[info.param.Mode];
}

class RunViewsGoldenTest : public ::testing::TestWithParam<TModeCase> {};

TEST_P(RunViewsGoldenTest, PrintsWhatTheListingSays) {
  mediaconv::test::ExpectMatchesGolden(Transcript(GetParam().Mode), GetParam().Golden);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunViewsGoldenTest,
                         ::testing::Values(TModeCase{mLines, "run-views/terminal-lines.txt"},
                                           TModeCase{mTerminal, "run-views/terminal-live.txt"},
                                           TModeCase{mQuiet, "run-views/terminal-quiet.txt"},
                                           TModeCase{mJson, "run-views/json.txt"}),
                         CaseName);

}  // namespace
}  // namespace mediaconv::cli
