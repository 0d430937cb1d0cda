#include "download/YtDlpResolver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char** environ;

namespace mediaconv::download {

std::string FindProgramOnPath(const std::string& name, const std::string& path) {
  if (name.empty() || name.find('/') != std::string::npos) return {};
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string folder = path.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    const std::string candidate = folder + "/" + name;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

bool IsExecutableFile(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string FindYtDlp() {
  const char* path = std::getenv("PATH");
  return FindProgramOnPath(kYtDlpProgram, path ? path : "");
}

struct TYtDlpResolver::TShared {
  TLogLine log;
  TDone done;
  std::atomic<bool> alive{true};
  int cancelRead = -1;
  int cancelWrite = -1;

  ~TShared() {
    if (cancelRead >= 0) ::close(cancelRead);
    if (cancelWrite >= 0) ::close(cancelWrite);
  }
};

namespace {

// The pipe ends of one child, closed when they go.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int fd) : fd_(fd) {}
  ~TFd() { Close(); }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void Reset(int fd) {
    Close();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool MakePipe(TFd& read, TFd& write) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  read.Reset(ends[0]);
  write.Reset(ends[1]);
  return true;
}

// The message of yt-dlp's last "ERROR:" line, without the lead.
std::string LastError(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    if (line->starts_with("ERROR: ")) return line->substr(7);
  return {};
}

}  // namespace

TYtDlpResolver::TYtDlpResolver(app::TMainThread& mainThread, TLogLine log, TDone done)
    : mainThread_(mainThread), shared_(std::make_shared<TShared>()) {
  shared_->log = std::move(log);
  shared_->done = std::move(done);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    shared_->cancelRead = ends[0];
    shared_->cancelWrite = ends[1];
  }
}

TYtDlpResolver::~TYtDlpResolver() {
  shared_->alive = false;
  Cancel();
  if (worker_.joinable()) worker_.join();
}

void TYtDlpResolver::Start(const std::string& program, const std::string& link,
                           std::chrono::milliseconds limit) {
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread(&TYtDlpResolver::Run, this, program, link, limit);
}

void TYtDlpResolver::Cancel() {
  if (shared_->cancelWrite < 0) return;
  const char byte = 1;
  // The pipe stays readable once written; a full one is already cancelled.
  [[maybe_unused]] const ssize_t written = ::write(shared_->cancelWrite, &byte, 1);
}

void TYtDlpResolver::Run(std::string program, std::string link, std::chrono::milliseconds limit) {
  const std::shared_ptr<TShared> shared = shared_;
  app::TMainThread& mainThread = mainThread_;
  auto finish = [&](TYtDlpAnswer answer) {
    mainThread.Post([shared, answer = std::move(answer)] {
      if (shared->alive) shared->done(answer);
    });
  };
  auto failed = [&](std::string error) {
    TYtDlpAnswer answer;
    answer.Error = std::move(error);
    finish(std::move(answer));
  };
  auto log = [&](std::string line) {
    mainThread.Post([shared, line = std::move(line)] {
      if (shared->alive && shared->log) shared->log(line);
    });
  };

  TFd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) || shared->cancelRead < 0)
    return failed(std::string("yt-dlp could not be started: ") + std::strerror(errno));

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.Get(), 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so a kill reaches whatever it started too.
  posix_spawnattr_setpgroup(&attributes, 0);
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&attributes, &signals);
  sigaddset(&signals, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &signals);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // No user configuration: it could add a download or an output file to the
  // question. The link comes after "--", so it is never an option.
  std::vector<std::string> arguments = {program, "-J", "--no-playlist", "--ignore-config", "--no-cache-dir",
                                        "--",    link};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  const int spawnError = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  outWrite.Close();
  errWrite.Close();
  if (spawnError != 0)
    return failed("yt-dlp could not be started: " + std::string(std::strerror(spawnError)));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::string answer;
  std::string errorLine;
  std::vector<std::string> errorLines;
  std::string stopReason;
  bool cancelled = false;
  auto takeLine = [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    log("yt-dlp: " + line);
    errorLines.push_back(line);
    if (errorLines.size() > 64) errorLines.erase(errorLines.begin());
  };
  char buffer[65536];
  while (outRead.Get() >= 0 || errRead.Get() >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      stopReason = "yt-dlp gave no answer within " + std::to_string(limit.count() / 1000) + " s";
      break;
    }
    pollfd fds[3] = {{shared->cancelRead, POLLIN, 0}, {outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    const int ready = ::poll(fds, 3, static_cast<int>(std::min<int64_t>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) {
      stopReason = std::string("yt-dlp could not be read: ") + std::strerror(errno);
      break;
    }
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      cancelled = true;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(outRead.Get(), buffer, sizeof buffer);
      if (got > 0) {
        answer.append(buffer, static_cast<size_t>(got));
        if (answer.size() > kMaxAnswerBytes) {
          stopReason = "yt-dlp's answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
          break;
        }
      } else if (got == 0 || errno != EINTR) {
        outRead.Close();
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t got = ::read(errRead.Get(), buffer, sizeof buffer);
      if (got > 0) {
        for (ssize_t i = 0; i < got; ++i) {
          if (buffer[i] == '\n') {
            takeLine(std::move(errorLine));
            errorLine.clear();
          } else if (errorLine.size() < kMaxLogLineBytes) {
            errorLine.push_back(buffer[i]);
          }
        }
      } else if (got == 0 || errno != EINTR) {
        errRead.Close();
      }
    }
  }
  takeLine(std::move(errorLine));
  const bool stopped = cancelled || !stopReason.empty();
  if (stopped) ::kill(-child, SIGKILL);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (cancelled) {
    TYtDlpAnswer result;
    result.Kind = TYtDlpAnswer::akCancelled;
    return finish(std::move(result));
  }
  if (!stopReason.empty()) return failed(stopReason);
  if (WIFSIGNALED(status)) return failed("yt-dlp was killed by signal " + std::to_string(WTERMSIG(status)));
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code != 0) {
    const std::string error = LastError(errorLines);
    return failed(error.empty() ? "yt-dlp ended with code " + std::to_string(code) : error);
  }
  TYtDlpAnswer result;
  result.Info = ParseYtDlpJson(answer);
  if (!result.Info.Valid) return failed("yt-dlp's answer is not a JSON object");
  result.Kind = TYtDlpAnswer::akFormats;
  finish(std::move(result));
}

}  // namespace mediaconv::download
