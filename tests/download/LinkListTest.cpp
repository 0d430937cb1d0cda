/*
 * Tests the splitting of pasted text, the two link checks, and TLinkList's adding, pasting,
 * removing and clearing against a scripted view. TScriptedView records every message, addition and
 * removal. It answers confirmations from a queue and returns OK once the queue is empty, so a test
 * stands for Cancel by queuing false. Refusal messages are expected as the entry, then
 * kMessageBreak, then the reason.
 */
#include <gtest/gtest.h>

#include <deque>

#include "download/LinkList.h"
#include "download/VideoService.h"

namespace mediaconv::download {
namespace {

using Entries = std::vector<std::string>;

// Answers the link messages from a script (OK when it runs out) and keeps them.
class TScriptedView : public TLinkListView {
 public:
  // The message is recorded before it is answered, so a cancelled one is counted too.
  bool ConfirmLinkMessage(const std::string& text) override {
    messages.push_back(text);
    if (answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  }
  void LinkAdded(int index, const std::string& link) override { added.emplace_back(index, link); }
  void LinkRemoved(int index) override { removed.push_back(index); }

  std::deque<bool> answers;
  Entries messages;
  std::vector<std::pair<int, std::string>> added;
  std::vector<int> removed;
};

struct TSplitCase {
  std::string text;
  Entries entries;
};
// Lets gtest name a failing case by its quoted text.
void PrintTo(const TSplitCase& c, std::ostream* os) { *os << ::testing::PrintToString(c.text); }

class SplitPastedTextTest : public ::testing::TestWithParam<TSplitCase> {};

TEST_P(SplitPastedTextTest, SplitsAtLineBreaksOutsideQuotes) {
  EXPECT_EQ(SplitPastedText(GetParam().text), GetParam().entries);
}

// Each of "\r\n", "\n" and "\r" ends an entry, and empty lines are dropped. A matched pair of one
// kind of quote keeps its line breaks inside a single entry.
INSTANTIATE_TEST_SUITE_P(Cases, SplitPastedTextTest,
                         ::testing::Values(TSplitCase{"", {}}, TSplitCase{"a", {"a"}},
                                           TSplitCase{"a\r\nb\nc\rd", {"a", "b", "c", "d"}},
                                           TSplitCase{"\r\n\r\na\n\n\nb\r\n", {"a", "b"}},
                                           // Blanks are kept: entries are not trimmed.
                                           TSplitCase{" a \n  \nb ", {" a ", "  ", "b "}},
                                           TSplitCase{"\"a\nb\"\nc", {"\"a\nb\"", "c"}},
                                           TSplitCase{"x'a\r\nb'y\nz", {"x'a\r\nb'y", "z"}},
                                           // Quotes of the other kind do not close a part.
                                           TSplitCase{"\"a'\nb\"", {"\"a'\nb\""}},
                                           // A quote without its partner is an ordinary character.
                                           TSplitCase{"a\"b\nc", {"a\"b", "c"}},
                                           TSplitCase{"\"\"\n''", {"\"\"", "''"}}));

// Case-insensitive test for "http" and the domain anywhere in the text, so a sentence holding both
// passes while a link without a scheme does not.
TEST(VideoServiceTest, ALinkHoldsHttpAndTheDomainInAnyCase) {
  EXPECT_TRUE(IsServiceLink("http://www.youtube.com/watch?v=abc"));
  EXPECT_TRUE(IsServiceLink("HTTPS://WWW.YOUTUBE.COM/watch?v=abc"));
  EXPECT_TRUE(IsServiceLink("see youtube.com at http"));
  EXPECT_FALSE(IsServiceLink("www.youtube.com/watch?v=abc"));
  EXPECT_FALSE(IsServiceLink("http://example.com/watch?v=abc"));
  EXPECT_FALSE(IsServiceLink(""));
}

struct TWebLinkCase {
  const char* text;
  bool web;
};

// Unlike IsServiceLink, the scheme must stand at the very start and be followed by "//".
TEST(VideoServiceTest, OnlyHttpAndHttpsLinksAreWebLinks) {
  const TWebLinkCase cases[] = {
      {"http://www.youtube.com/watch?v=abc", true},
      {"HTTPS://WWW.YOUTUBE.COM/watch?v=abc", true},
      // The link goes to the transfer as it is: a blank before it is no scheme.
      {" http://youtube.com/watch?v=abc", false},
      {"file:///etc/passwd?http://youtube.com", false},
      {"FILE:///dev/zero?http://www.youtube.com/", false},
      {"ftp://youtube.com/http", false},
      {"/home/me/youtube.com/http.html", false},
      {"see youtube.com at http", false},
      {"httpx://youtube.com", false},
      {"http:/youtube.com", false},
      {"", false},
  };
  for (const TWebLinkCase& c : cases) EXPECT_EQ(IsWebLink(c.text), c.web) << c.text;
}

class LinkListTest : public ::testing::Test {
 protected:
  TScriptedView view_;
  // Declared after view_, so the view exists before the list takes its reference.
  TLinkList list_{view_};
  const std::string first_ = "http://www.youtube.com/watch?v=first";
  const std::string third_ = "http://www.youtube.com/watch?v=third";
  const std::string notALink_ = "youtube.com/watch?v=clip";
};

struct TAddCase {
  const char* text;
  const char* message;  // null: added
};

// Any site's http(s) link is taken; another scheme and text that is no link
// at all are refused, each with its own words.
TEST_F(LinkListTest, WhatTheListTakes) {
  // Three refusals are told apart: another scheme gets kNotAWebLinkText, an http(s) link with an
  // empty host gets kNoHostText, and text with no scheme at the start gets kNotALinkText.
  const TAddCase cases[] = {
      {"http://www.youtube.com/watch?v=abc", nullptr},
      {"https://example.com/clip.mp4", nullptr},
      {"HTTP://EXAMPLE.ORG/page", nullptr},
      {"http://127.0.0.1:8080/a%20b.webm?x=1", nullptr},
      {"file:///etc/passwd?http://youtube.com", kNotAWebLinkText},
      {"FTP://example.com/clip.mp4", kNotAWebLinkText},
      {"mailto:someone@example.com", kNotAWebLinkText},
      {"http:/example.com/x", kNotAWebLinkText},
      {"http:///dev/zero?youtube.com", kNoHostText},
      {"HTTPS://:443/clip.mp4", kNoHostText},
      {"www.youtube.com/watch?v=abc", kNotALinkText},
      {"see youtube.com at http", kNotALinkText},
      {" http://example.com/x", kNotALinkText},
      {"just some words", kNotALinkText},
      {"http:", kNotALinkText},
      {"1http://example.com", kNotALinkText},
  };
  for (const TAddCase& c : cases) {
    view_.messages.clear();
    const size_t before = list_.Links().size();
    // AddLink returns true even on a refusal here, because the empty answer queue means OK was
    // chosen.
    EXPECT_TRUE(list_.AddLink(c.text));
    if (c.message == nullptr) {
      EXPECT_TRUE(view_.messages.empty()) << c.text;
      EXPECT_EQ(list_.Links().size(), before + 1) << c.text;
    } else {
      EXPECT_EQ(list_.Links().size(), before) << c.text;
      EXPECT_EQ(view_.messages, Entries{std::string(c.text) + kMessageBreak + c.message});
    }
  }
}

TEST_F(LinkListTest, NotALinkShowsItsMessageAndOkGoesOn) {
  // Paste returns the number of links added: two of the three lines.
  EXPECT_EQ(list_.Paste(first_ + "\r\n" + notALink_ + "\r\n" + third_), 2);
  EXPECT_EQ(list_.Links(), (Entries{first_, third_}));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], notALink_ + "\n\r\n\rThis is not a YouTube video link.");
}

TEST_F(LinkListTest, ALinkOfAnotherSchemeIsRefusedWithItsOwnMessage) {
  const std::string local = "file:///etc/passwd?http://youtube.com";
  const std::string ftp = "ftp://youtube.com/watch?v=x&http";
  EXPECT_EQ(list_.Paste(first_ + "\n" + local + "\n" + ftp + "\n" + third_), 2);
  EXPECT_EQ(list_.Links(), (Entries{first_, third_}));
  ASSERT_EQ(view_.messages.size(), 2u);
  EXPECT_EQ(view_.messages[0], local + "\n\r\n\rOnly http:// and https:// links can be downloaded.");
  // Cancel on the refusal stops the paste as on any other message.
  view_.answers = {false};
  // A fresh list on the same view. Cancel on the first refused entry stops the paste before
  // first_, so 0 links are added.
  TLinkList other(view_);
  EXPECT_EQ(other.Paste(ftp + "\n" + first_), 0);
}

// The engine saves a streaming playlist from any web server; from anywhere else it is no link.
TEST_F(LinkListTest, APlaylistOfAnyWebServerIsTaken) {
  const std::string hls = "https://cdn.example.com/show/master.m3u8?token=1";
  const std::string dash = "http://example.com/a/manifest.MPD";
  const std::string local = "file:///tmp/list.m3u8";
  EXPECT_EQ(list_.Paste(hls + "\n" + dash + "\n" + local), 2);
  EXPECT_EQ(list_.Links(), (Entries{hls, dash}));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], local + "\n\r\n\rOnly http:// and https:// links can be downloaded.");
}

TEST_F(LinkListTest, CancelDropsTheRestOfThePaste) {
  view_.answers = {false};
  // first_ goes in, Cancel on notALink_ ends the paste, and third_ is never tried: 1.
  EXPECT_EQ(list_.Paste(first_ + "\n" + notALink_ + "\n" + third_), 1);
  EXPECT_EQ(list_.Links(), Entries{first_});
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST_F(LinkListTest, ALinkInOtherLetterCaseIsAddedTheSameOneIsRefused) {
  ASSERT_TRUE(list_.AddLink(first_));
  const std::string upper = "http://www.youtube.com/watch?v=FIRST";
  EXPECT_TRUE(list_.AddLink(upper));
  EXPECT_TRUE(view_.messages.empty());
  // The entry that matches only without case is passed over; the exact one is found behind it.
  TLinkList reversed(view_);
  ASSERT_TRUE(reversed.AddLink(upper));
  ASSERT_TRUE(reversed.AddLink(first_));
  view_.answers = {false};
  EXPECT_FALSE(reversed.AddLink(first_));
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0], first_ + "\n\r\n\rThis video is already in the download list.");
  EXPECT_EQ(reversed.Links(), (Entries{upper, first_}));
}

TEST_F(LinkListTest, DuplicateWithOkGoesOnWithTheNextEntry) {
  ASSERT_TRUE(list_.AddLink(first_));
  // OK on the duplicate message skips that entry and goes on, so only third_ is added.
  EXPECT_EQ(list_.Paste(first_ + "\n" + third_), 1);
  EXPECT_EQ(list_.Links(), (Entries{first_, third_}));
  EXPECT_EQ(view_.messages.size(), 1u);
}

TEST_F(LinkListTest, TrailingBlankStaysInTheLink) {
  list_.Paste(first_ + " \n");
  EXPECT_EQ(list_.Links(), Entries{first_ + " "});
  // With the blank it is another caption than without.
  EXPECT_TRUE(list_.AddLink(first_));
  EXPECT_EQ(list_.Links().size(), 2u);
}

TEST_F(LinkListTest, RemoveFocusesTheEntryNowAtItsPlaceElseTheLast) {
  for (const char* id : {"a", "b", "c"}) list_.AddLink(std::string("http://youtube.com/watch?v=") + id);
  // Remove returns the index to focus. Removing 1 of three gives 1, since c now sits there.
  // Removing 1 of two gives 0, the last entry. Removing the only entry gives -1. The view gets 1,
  // 1, 0.
  EXPECT_EQ(list_.Remove(1), 1);
  EXPECT_EQ(list_.Links().back(), "http://youtube.com/watch?v=c");
  EXPECT_EQ(list_.Remove(1), 0);
  EXPECT_EQ(list_.Remove(0), -1);
  EXPECT_EQ(view_.removed, (std::vector<int>{1, 1, 0}));
  EXPECT_FALSE(list_.CanRemove(0));
  EXPECT_FALSE(list_.CanEmpty());
}

TEST_F(LinkListTest, EmptyClearsEverything) {
  list_.AddLink(first_);
  list_.AddLink(third_);
  EXPECT_TRUE(list_.CanEmpty());
  EXPECT_TRUE(list_.CanRemove(1));
  // An index equal to the number of entries cannot be removed.
  EXPECT_FALSE(list_.CanRemove(2));
  list_.Clear();
  EXPECT_TRUE(list_.Empty());
}

}  // namespace
}  // namespace mediaconv::download
