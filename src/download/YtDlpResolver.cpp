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
#include <functional>
#include <utility>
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

// How long what yt-dlp left in its pipes is read once it has ended, and how
// often a silent yt-dlp is looked at for its end.
constexpr auto kDrainTime = std::chrono::milliseconds(500);
constexpr int64_t kExitPollMs = 100;

// Whether the child has ended, leaving it to be reaped: until then its pid
// and group id stay its own.
bool HasExited(pid_t child) {
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
         info.si_pid == child;
}

// What yt-dlp writes: its answer on standard output, and its message lines,
// which go to the log a batch at a time (one hand-over per read) and up to
// kMaxLogBytes in all, so a yt-dlp that warns without end costs neither
// memory nor the main thread's time.
class TChildOutput {
 public:
  using TPost = std::function<void(std::vector<std::string>)>;
  explicit TChildOutput(TPost post) : post_(std::move(post)) {}

  // False once the answer is larger than kMaxAnswerBytes.
  bool TakeAnswer(const char* data, size_t size) {
    if (answer_.size() + size > TYtDlpResolver::kMaxAnswerBytes) return false;
    answer_.append(data, size);
    return true;
  }
  void TakeErrors(const char* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') {
        TakeLine();
      } else if (line_.size() < TYtDlpResolver::kMaxLogLineBytes) {
        line_.push_back(data[i]);
      }
    }
  }
  void PostLog() {
    if (!batch_.empty()) post_(std::exchange(batch_, {}));
  }
  void Finish() {
    TakeLine();
    if (leftOut_ > 0)
      batch_.push_back("yt-dlp: " + std::to_string(leftOut_) + " more lines left out of the log");
    PostLog();
  }
  const std::string& Answer() const { return answer_; }
  // The message of yt-dlp's last "ERROR:" line, without the lead.
  std::string LastError() const { return lastError_; }

 private:
  void TakeLine() {
    std::string line = std::exchange(line_, {});
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) return;
    if (line.starts_with("ERROR: ")) lastError_ = line.substr(7);
    if (logged_ + line.size() > TYtDlpResolver::kMaxLogBytes) {
      ++leftOut_;
      return;
    }
    logged_ += line.size();
    batch_.push_back("yt-dlp: " + line);
  }

  TPost post_;
  std::string answer_;
  std::string line_;
  std::string lastError_;
  std::vector<std::string> batch_;
  size_t logged_ = 0;
  uint64_t leftOut_ = 0;
};

// Starts yt-dlp in a process group of its own, its output into out and err;
// the spawn's error number, 0 when it started.
int Spawn(const std::string& program, const std::string& link, const TYtDlpQuery& query, int out, int err,
          pid_t& child) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out, 1);
  posix_spawn_file_actions_adddup2(&actions, err, 2);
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
  std::vector<std::string> arguments = {program, "-J"};
  if (!query.Playlist) {
    arguments.push_back("--no-playlist");
  } else {
    arguments.push_back("--flat-playlist");
    if (query.PlaylistLimit != 0)
      arguments.insert(arguments.end(), {"-I", PlaylistItemsArgument(query.PlaylistLimit)});
  }
  arguments.insert(arguments.end(), {"--ignore-config", "--no-cache-dir", "--", link});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const int error = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error;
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
                           std::chrono::milliseconds limit, const TYtDlpQuery& query) {
  if (worker_.joinable()) worker_.join();
  worker_ = std::thread(&TYtDlpResolver::Run, this, program, link, limit, query);
}

void TYtDlpResolver::Cancel() {
  if (shared_->cancelWrite < 0) return;
  const char byte = 1;
  // The pipe stays readable once written; a full one is already cancelled.
  [[maybe_unused]] const ssize_t written = ::write(shared_->cancelWrite, &byte, 1);
}

void TYtDlpResolver::Run(std::string program, std::string link, std::chrono::milliseconds limit,
                         TYtDlpQuery query) {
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
  auto postLog = [&](std::vector<std::string> lines) {
    mainThread.Post([shared, lines = std::move(lines)] {
      if (!shared->alive || !shared->log) return;
      for (const std::string& line : lines) shared->log(line);
    });
  };

  TFd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(outRead, outWrite) || !MakePipe(errRead, errWrite) || shared->cancelRead < 0)
    return failed(std::string("yt-dlp could not be started: ") + std::strerror(errno));

  pid_t child = -1;
  const int spawnError = Spawn(program, link, query, outWrite.Get(), errWrite.Get(), child);
  outWrite.Close();
  errWrite.Close();
  if (spawnError != 0)
    return failed("yt-dlp could not be started: " + std::string(std::strerror(spawnError)));

  const auto deadline = std::chrono::steady_clock::now() + limit;
  TChildOutput output(postLog);
  std::string stopReason;
  bool cancelled = false;
  bool exited = false;
  std::chrono::steady_clock::time_point drainEnd{};
  char buffer[65536];
  // Until yt-dlp has ended (not only closed its output), and its output is read.
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      stopReason = "yt-dlp gave no answer within " + std::to_string(limit.count() / 1000) + " s";
      break;
    }
    // Once yt-dlp is gone, what it left in the pipes is read; a child of its
    // that still holds them is not waited for.
    if (!exited && HasExited(child)) {
      exited = true;
      drainEnd = now + kDrainTime;
    }
    const bool pipesOpen = outRead.Get() >= 0 || errRead.Get() >= 0;
    if (exited && (!pipesOpen || now >= drainEnd)) break;
    pollfd fds[3] = {{shared->cancelRead, POLLIN, 0}, {outRead.Get(), POLLIN, 0}, {errRead.Get(), POLLIN, 0}};
    const int ready =
        ::poll(fds, 3, exited ? 0 : static_cast<int>(std::min<int64_t>(left.count(), kExitPollMs)));
    if (ready < 0 && errno != EINTR) {
      stopReason = std::string("yt-dlp could not be read: ") + std::strerror(errno);
      break;
    }
    if (ready == 0 && exited) break;
    if (ready <= 0) continue;
    if (fds[0].revents != 0) {
      cancelled = true;
      break;
    }
    if (fds[1].revents != 0) {
      const ssize_t got = ::read(outRead.Get(), buffer, sizeof buffer);
      if (got > 0) {
        if (!output.TakeAnswer(buffer, static_cast<size_t>(got))) {
          stopReason = "yt-dlp's answer is larger than " + std::to_string(kMaxAnswerBytes >> 20) + " MiB";
          break;
        }
      } else if (got == 0 || errno != EINTR) {
        outRead.Close();
      }
    }
    if (fds[2].revents != 0) {
      const ssize_t got = ::read(errRead.Get(), buffer, sizeof buffer);
      if (got > 0)
        output.TakeErrors(buffer, static_cast<size_t>(got));
      else if (got == 0 || errno != EINTR)
        errRead.Close();
    }
    output.PostLog();
  }
  output.Finish();
  // The whole group ends, whatever yt-dlp started, also what it left running
  // when it ended: as a zombie until reaped it keeps its group id.
  ::kill(-child, SIGKILL);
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
    const std::string error = output.LastError();
    return failed(error.empty() ? "yt-dlp ended with code " + std::to_string(code) : error);
  }
  TYtDlpAnswer result;
  result.Info = ParseYtDlpJson(output.Answer());
  if (!result.Info.Valid) return failed("yt-dlp's answer is not a JSON object");
  result.Page = ParsePageInfo(output.Answer());
  result.Playlist = ParseYtDlpPage(output.Answer(), query.PlaylistLimit);
  result.Kind = TYtDlpAnswer::akFormats;
  finish(std::move(result));
}

}  // namespace mediaconv::download
