/*
 * Keeps the list of links to download and reports each change to a view. Pasted text is split into
 * entries and each is checked in turn, and every rejected entry asks the view whether to go on.
 * The view is told of each add, removal and clearing right after the vector changes, so the
 * indices it receives match the list.
 */
#include "download/LinkList.h"

#include <algorithm>

#include "download/VideoService.h"

namespace mediaconv::download {
namespace {

bool IsLineBreak(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// A quote runs to the next quote of the same kind and is copied whole, line breaks inside
// included; a quote with no match is an ordinary character. e.g. "a\n'b\nc'" gives "a" and
// "'b\nc'".
std::vector<std::string> SplitPastedText(std::string_view text) {
  std::vector<std::string> entries;
  std::string entry;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (IsLineBreak(c)) {
      if (!entry.empty()) entries.push_back(std::move(entry));
      // The moved-from string is cleared so that it can be filled again.
      entry.clear();
      ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      const size_t close = text.find(c, i + 1);
      if (close != std::string_view::npos) {
        entry.append(text.substr(i, close - i + 1));
        i = close + 1;
        continue;
      }
    }
    entry += c;
    ++i;
  }
  if (!entry.empty()) entries.push_back(std::move(entry));
  return entries;
}

bool TLinkList::AddLink(const std::string& link) {
  // Any site's http(s) link is taken: its page or its media file is fetched.
  if (!IsLinkText(link)) return view_.ConfirmLinkMessage(link + kMessageBreak + kNotALinkText);
  // Checks run in order (link text, http(s) scheme, host); the first that fails returns the user's
  // answer without adding.
  if (!IsWebLink(link)) return view_.ConfirmLinkMessage(link + kMessageBreak + kNotAWebLinkText);
  if (!http::NamesHost(link)) return view_.ConfirmLinkMessage(link + kMessageBreak + kNoHostText);
  // Entries that differ only in letter case are other links: a video id is
  // case-sensitive.
  for (const std::string& entry : links_)
    if (entry == link) return view_.ConfirmLinkMessage(link + kMessageBreak + kAlreadyListedText);
  // The new entry is last, so the index the view receives is size - 1.
  links_.push_back(link);
  view_.LinkAdded(static_cast<int>(links_.size()) - 1, link);
  return true;
}

int TLinkList::Paste(std::string_view text) {
  int added = 0;
  for (const std::string& entry : SplitPastedText(text)) {
    const size_t before = links_.size();
    const bool goOn = AddLink(entry);
    // Counted by the change in size, because AddLink also returns true when the user pressed OK on
    // a rejected entry.
    if (links_.size() > before) ++added;
    if (!goOn) break;
  }
  return added;
}

int TLinkList::Remove(int index) {
  // An invalid index changes nothing: the caller keeps its focus, or gets -1 when the list is
  // empty.
  if (!CanRemove(index)) return links_.empty() ? -1 : index;
  links_.erase(links_.begin() + index);
  view_.LinkRemoved(index);
  if (links_.empty()) return -1;
  // e.g. removing index 2 of 3 entries leaves 2, so the focus moves to index 1.
  return std::min(index, static_cast<int>(links_.size()) - 1);
}

void TLinkList::Clear() {
  links_.clear();
  view_.LinksCleared();
}

}  // namespace mediaconv::download
