#include "engine/log/EncoderChatter.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "engine/loader/Av.h"
#include "engine/log/FFLogger.h"

namespace mediaconv::engine {
namespace {

struct TChatterLevel {
  std::string_view tag;
  int level;
};

constexpr TChatterLevel kChatterLevels[] = {
    {"Svt[fatal]", AV_LOG_FATAL}, {"Svt[error]", AV_LOG_ERROR}, {"Svt[warn]", AV_LOG_WARNING},
    {"Svt[info]", AV_LOG_INFO},   {"Svt[debug]", AV_LOG_DEBUG},
};

// Notes on the encoder's settings, unless the user asks for more.
constexpr const char* kDefaultChatterLevel = "2";

void LogLine(int level, const char* format, ...) {
  va_list args;
  va_start(args, format);
  TFFLogger::LibraryLogCallback(nullptr, level, format, args);
  va_end(args);
}

// Reads the pipe for the life of the process; its write end never closes.
void ForwardLines(int readEnd) {
  std::string pending;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer, static_cast<size_t>(got));
    for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty()) LogLine(EncoderChatterLevel(line), "%s\n", line.c_str());
    }
  }
  ::close(readEnd);
}

}  // namespace

void FlushEncoderChatter() {
  // The stream is the library's own, unreachable by name: flush them all.
  std::fflush(nullptr);
}

int EncoderChatterLevel(std::string_view line) {
  for (const TChatterLevel& item : kChatterLevels)
    if (line.starts_with(item.tag)) return item.level;
  return AV_LOG_WARNING;
}

void RouteEncoderChatterToLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    ::setenv("SVT_LOG", kDefaultChatterLevel, 0);
    if (std::getenv("SVT_LOG_FILE")) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    // Named by this process's id, not "self": a child that inherits the
    // variable (the ffmpeg tool, say) writes to this log or, once this
    // process has ended, to its own standard error; never into a file of
    // its own that has the same number.
    const std::string path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(ends[1]);
    ::setenv("SVT_LOG_FILE", path.c_str(), 1);
    std::thread(ForwardLines, ends[0]).detach();
  });
}

}  // namespace mediaconv::engine
