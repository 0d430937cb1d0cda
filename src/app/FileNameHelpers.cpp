/*
 * Builds and checks file names and folders: trailing separators, a typed "~" turned into the home
 * folder, forbidden characters replaced, and the executable's folder read from /proc/self/exe.
 * UniqueFileName pairs NumberedFileName with an lstat probe to find a free name.
 */
#include "app/FileNameHelpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>
#include <vector>

#include "app/OutputFile.h"

namespace mediaconv::app {
namespace {

bool EntryExists(const std::string& path) {
  struct stat info {};
  // lstat, not stat, so a dangling link still counts as taken.
  return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

std::string WithTrailingSeparator(const std::string& path) {
  if (path.empty() || path.back() == '/') return path;
  return path + '/';
}

std::string ExpandHomeFolder(const std::string& typed, const std::string& home) {
  if (home.empty() || !typed.starts_with('~')) return typed;
  if (typed.size() == 1) return home;
  if (typed[1] != '/') return typed;  // "~user" and "~x" are not ours to read
  std::string base = home;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return (base == "/" ? std::string() : base) + typed.substr(1);
}

std::string UniqueFileName(const std::string& name, const std::string& folder) {
  const std::string prefix = WithTrailingSeparator(folder.empty() ? std::string(".") : folder);
  // Counting goes on for as long as names are taken: a user's file is never
  // handed out as free.
  for (long long n = 0;; ++n) {
    std::string candidate = NumberedFileName(name, n);
    if (!EntryExists(prefix + candidate)) return candidate;
  }
}

std::string SafeFileName(const std::string& text) {
  // The explicit length of 10 keeps the NUL in the set; without it the view would end before it.
  static constexpr std::string_view kForbidden("\\/:*?\"<>|\0", 10);
  std::string safe = text;
  for (char& c : safe)
    if (kForbidden.find(c) != std::string_view::npos) c = '_';
  return safe;
}

std::string ExecutableFolder() {
  std::vector<char> buffer(4096);
  while (true) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    // A result that fills the buffer may be cut short, so the buffer doubles and readlink runs
    // again.
    if (static_cast<size_t>(n) < buffer.size()) {
      const std::string path(buffer.data(), static_cast<size_t>(n));
      const size_t slash = path.rfind('/');
      return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace mediaconv::app
