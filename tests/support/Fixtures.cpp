/*
 * Test helpers that run the ffmpeg and ffprobe command lines, compare text with golden files in
 * the source tree, and hand out temporary folders. RunCommand is the one path to the shell: it
 * folds standard error into the output and reports the exit code, and the probe helpers feed that
 * output through ParseKeyValues or SplitCsvLines. Folders from TempFolder go into one process-wide
 * list guarded by a mutex, and they are removed when that list is destroyed at exit.
 * GoldenMismatch either rewrites the golden file or returns a diff built by LineDiff, and
 * ExpectMatchesGolden turns a non-empty result into a gtest failure.
 */
#include "support/Fixtures.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/LogLines.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace mediaconv::test {
namespace {

// Reads one key=value pair per line and splits at the first '='. Lines without '=' are skipped,
// and for a repeated key the first value is kept. For "a=1\nb=x=y\na=2" the map holds a→"1" and
// b→"x=y".
std::map<std::string, std::string> ParseKeyValues(const std::string& text) {
  std::map<std::string, std::string> values;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    const size_t eq = line.find('=');
    if (eq != std::string::npos && !values.count(line.substr(0, eq)))
      values[line.substr(0, eq)] = line.substr(eq + 1);
    start = end + 1;
  }
  return values;
}

// Process-wide record of the folders made by TempFolder. Its destructor runs when the
// function-local static is destroyed at exit, and it removes each folder while ignoring errors.
struct TTempFolders {
  std::mutex mutex;
  std::vector<fs::path> folders;
  ~TTempFolders() {
    std::error_code ignored;
    for (const auto& folder : folders) fs::remove_all(folder, ignored);
  }
};

// A function-local static, so the list is built on first use.
TTempFolders& TempFolders() {
  static TTempFolders folders;
  return folders;
}

}  // namespace

// Wraps text in single quotes for the shell. Each embedded quote ends the quoting, adds an escaped
// quote and reopens it, so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// Appends 2>&1 so that standard error lands in output as well. If popen fails, exitCode stays -1
// and output stays empty. A command ended by a signal also reports -1.
TCommandResult RunCommand(const std::string& command) {
  TCommandResult result;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return result;
  std::array<char, 4096> buffer{};
  size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    result.output.append(buffer.data(), got);
  const int status = ::pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string BinDir() { return MEDIACONV_BIN_DIR; }

std::string SourceDir() { return MEDIACONV_SOURCE_DIR; }

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines that changed, as a diff of the longest common subsequence:
// golden lines marked "-", new ones "+", with two lines of context and at
// most kMaxShown lines in all.
std::string LineDiff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
  constexpr size_t kContext = 2;
  constexpr size_t kMaxShown = 60;
  const size_t n = want.size(), m = got.size();
  // common[i][j]: length of the common subsequence of want[i..] and got[j..].
  std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
  // Filled from the ends backwards, so each cell reads only the row below it and the cell to its
  // right, and both are already computed.
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      common[i][j] =
          want[i] == got[j] ? common[i + 1][j + 1] + 1 : std::max(common[i + 1][j], common[i][j + 1]);
  struct TLine {
    char Mark;
    size_t WantLine;
    const std::string* Text;
  };
  std::vector<TLine> lines;
  size_t i = 0, j = 0;
  // Walks both lists from the start. Equal lines become context. Otherwise it takes the side whose
  // skip keeps the longer common tail, and on a tie it prefers '-', so removals print before
  // additions.
  while (i < n || j < m) {
    if (i < n && j < m && want[i] == got[j]) {
      lines.push_back({' ', i, &want[i]});
      ++i, ++j;
    } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
      lines.push_back({'-', i, &want[i++]});
    } else {
      // A '+' line carries the golden index it would stand before, which the hunk header uses.
      lines.push_back({'+', i, &got[j++]});
    }
  }
  // Marks each changed line plus kContext lines on either side. With kContext 2, a change at index
  // 5 shows indices 3 to 7.
  std::vector<bool> shown(lines.size(), false);
  for (size_t k = 0; k < lines.size(); ++k)
    if (lines[k].Mark != ' ')
      for (size_t c = k > kContext ? k - kContext : 0; c < std::min(lines.size(), k + kContext + 1); ++c)
        shown[c] = true;
  std::ostringstream diff;
  size_t written = 0;
  for (size_t k = 0; k < lines.size() && written < kMaxShown; ++k) {
    if (!shown[k]) continue;
    // A new header starts wherever the shown lines have a gap, and it is numbered from 1.
    if (k == 0 || !shown[k - 1]) diff << "@@ golden line " << lines[k].WantLine + 1 << "\n";
    diff << ' ' << lines[k].Mark << ' ' << *lines[k].Text << "\n";
    ++written;
  }
  if (written == kMaxShown) diff << "(more differences left out)\n";
  return diff.str();
}

}  // namespace

std::string GoldenMismatch(const std::string& text, const std::string& goldenName) {
  const std::string path = SourceDir() + "/tests/golden/" + goldenName;
  // Only the exact value "1" switches to writing the file, and the text then counts as matching.
  if (const char* update = std::getenv("MEDIACONV_UPDATE_GOLDEN"); update && std::string(update) == "1") {
    std::ofstream(path, std::ios::binary) << text;
    return {};
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return path + " is missing; MEDIACONV_UPDATE_GOLDEN=1 writes it";
  // Read in binary so that line endings are compared exactly as stored.
  const std::string golden((std::istreambuf_iterator<char>(in)), {});
  if (golden == text) return {};
  return path + " (- golden, + now; MEDIACONV_UPDATE_GOLDEN=1 takes the new text)\n" +
         LineDiff(Lines(golden), Lines(text));
}

void ExpectMatchesGolden(const std::string& text, const std::string& goldenName) {
  const std::string mismatch = GoldenMismatch(text, goldenName);
  if (!mismatch.empty()) ADD_FAILURE() << mismatch;
}

std::string MediaFixture(const std::string& fileName, const std::string& ffmpegArgs) {
  const fs::path path = fs::path(MEDIACONV_FIXTURE_DIR) / fileName;
  // An existing file is reused as it is, so a changed ffmpegArgs takes effect only after the file
  // is deleted.
  if (fs::exists(path)) return path.string();
  // Made under a private name and renamed, so parallel tests never see half a file.
  const fs::path partial = path.parent_path() / (std::to_string(::getpid()) + ".part." + fileName);
  // The process id in the partial name keeps separate test processes from writing the same
  // temporary file.
  const TCommandResult made =
      RunCommand("ffmpeg -nostdin -y -v error " + ffmpegArgs + " " + ShellQuote(partial.string()));
  // On failure the partial file is removed and an empty path is returned.
  if (made.exitCode != 0) {
    fs::remove(partial);
    return {};
  }
  fs::rename(partial, path);
  return path.string();
}

// mkdtemp replaces the trailing XXXXXX in place, so pattern becomes the created path. On failure
// an empty string is returned and nothing is recorded for removal.
std::string TempFolder(const std::string& hint) {
  std::string pattern = (fs::temp_directory_path() / ("mediaconv-" + hint + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return {};
  // The list is shared by every thread that calls this, hence the lock.
  std::scoped_lock lock(TempFolders().mutex);
  TempFolders().folders.emplace_back(pattern);
  return pattern;
}

// Any hard-link error, not only a cross-device one, falls back to a copy. copy_file without an
// error code throws if that also fails.
void LinkOrCopy(const std::string& from, const std::string& to) {
  std::error_code crossDevice;
  fs::create_hard_link(from, to, crossDevice);
  if (crossDevice) fs::copy_file(from, to);
}

std::map<std::string, std::string> ProbeStream(const std::string& path, const std::string& selector) {
  return ParseKeyValues(RunCommand("ffprobe -v error -select_streams " + selector +
                                   " -show_entries stream -of default=nw=1 " + ShellQuote(path))
                            .output);
}

std::map<std::string, std::string> ProbeFormat(const std::string& path) {
  return ParseKeyValues(
      RunCommand("ffprobe -v error -show_entries format -of default=nw=1 " + ShellQuote(path)).output);
}

std::vector<std::vector<std::string>> ProbeCsv(const std::string& path, const std::string& arguments) {
  const TCommandResult result =
      RunCommand("ffprobe -v error " + arguments + " -of csv=p=0 " + ShellQuote(path) + " 2>/dev/null");
  // A nonzero exit from ffprobe gives no rows at all.
  return result.exitCode == 0 ? SplitCsvLines(result.output) : std::vector<std::vector<std::string>>{};
}

int CountFrames(const std::string& path, const std::string& selector) {
  const auto rows =
      ProbeCsv(path, "-count_frames -select_streams " + selector + " -show_entries stream=nb_read_frames");
  // The first field of the first row is the decoded frame count. The result is -1 when ffprobe
  // failed or printed nothing.
  return rows.empty() ? -1 : std::atoi(rows.front().front().c_str());
}

// Takes the largest pts_time plus duration_time over all packets, so packet order does not matter.
// Rows with fewer than two fields are skipped, and 0 is the result when there are none. Packets at
// 1.0 s and 1.5 s, each lasting 0.5 s, give 2.0.
double StreamEnd(const std::string& path, const std::string& selector) {
  double end = 0;
  for (const auto& fields :
       ProbeCsv(path, "-select_streams " + selector + " -show_entries packet=pts_time,duration_time")) {
    if (fields.size() >= 2) end = std::max(end, std::atof(fields[0].c_str()) + std::atof(fields[1].c_str()));
  }
  return end;
}

// Decodes into the null muxer. Success needs both a zero exit and empty output, since -v error
// prints only errors.
bool PlaysCleanly(const std::string& path) {
  const TCommandResult result = RunCommand("ffmpeg -nostdin -v error -i " + ShellQuote(path) + " -f null -");
  return result.exitCode == 0 && result.output.empty();
}

}  // namespace mediaconv::test
