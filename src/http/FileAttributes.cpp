/*
 * Stores a set of file attributes on a Linux file and reads them back. Read-only is kept as the
 * absence of write bits, and every other attribute is kept by name in one user extended attribute.
 * Both directions share one name table, so the text SetFileAttributes writes is the text
 * GetFileAttributes parses.
 */
#include "http/FileAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <array>
#include <string_view>

namespace mediaconv::http {

namespace {

struct TAttributeName {
  TWinHTTPFileAttribute attribute;
  std::string_view name;
};

constexpr std::array<TAttributeName, 5> kXattrNames{{
    {atrArchive, "archive"},
    {atrHidden, "hidden"},
    {atrSystem, "system"},
    {atrTemporary, "temporary"},
    {atrOffline, "offline"},
}};

// Names follow the table's order, not the order they were added: temporary and archive give
// "archive,temporary". An empty set gives an empty text, which removes the attribute.
std::string XattrText(TWinHTTPFileAttributes attributes) {
  std::string text;
  for (const TAttributeName& row : kXattrNames) {
    if (!attributes.Has(row.attribute)) continue;
    if (!text.empty()) text += ',';
    text += row.name;
  }
  return text;
}

}  // namespace

bool SetFileAttributes(const std::string& fileName, TWinHTTPFileAttributes attributes) {
  // A link put in the file's place must not hand its target the attributes.
  struct stat info {};
  if (::lstat(fileName.c_str(), &info) != 0 || S_ISLNK(info.st_mode)) return false;
  mode_t mode = info.st_mode & 07777;
  // 0644 made read-only gives 0444. Clearing read-only gives back only the owner's bit, so 0444
  // becomes 0644.
  if (attributes.Has(atrReadOnly))
    mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  // When the mode is already right, fchmodat is skipped.
  if (mode != (info.st_mode & 07777) &&
      ::fchmodat(AT_FDCWD, fileName.c_str(), mode, AT_SYMLINK_NOFOLLOW) != 0)
    return false;
  // File systems without user attributes keep only the read-only bit.
  const std::string text = XattrText(attributes);
  if (text.empty())
    ::lremovexattr(fileName.c_str(), kAttributesXattr);
  else
    ::lsetxattr(fileName.c_str(), kAttributesXattr, text.data(), text.size(), 0);
  return true;
}

TWinHTTPFileAttributes GetFileAttributes(const std::string& fileName) {
  TWinHTTPFileAttributes attributes;
  struct stat info {};
  if (::stat(fileName.c_str(), &info) != 0) return attributes;
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes.Include(atrReadOnly);
  char buffer[256];
  const ssize_t size = ::getxattr(fileName.c_str(), kAttributesXattr, buffer, sizeof buffer);
  // A value longer than the buffer makes getxattr fail. Then only read-only is reported, as when
  // the attribute is absent.
  if (size <= 0) return attributes;
  const std::string_view text(buffer, size_t(size));
  size_t start = 0;
  // The <= reads the name after the last comma. Unknown or empty names match no row and are
  // skipped.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view name = text.substr(start, end - start);
    for (const TAttributeName& row : kXattrNames)
      if (row.name == name) attributes.Include(row.attribute);
    start = end + 1;
  }
  return attributes;
}

}  // namespace mediaconv::http
