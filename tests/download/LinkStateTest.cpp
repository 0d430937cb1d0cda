// Every event in every state of a link: where it leads, or that it is
// ignored (a late answer, a step posted before the link ended).
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "download/LinkState.h"

namespace mediaconv::download {
namespace {

using enum TLinkState;
using enum TLinkEvent;

constexpr std::array kStates{Page, Resolve, Download, Join, Remux, Done, Failed};

// One row per event: the state it leads to from page, resolve, download,
// join, remux, done and failed; "-" where it is ignored.
struct TRow {
  TLinkEvent Event;
  std::array<const char*, 7> To;
};

const TRow kTable[] = {
    {VideoPage, {"download", "-", "-", "-", "-", "-", "-"}},
    {UnknownPage, {"resolve", "-", "-", "-", "-", "-", "-"}},
    {MediaAnswer, {"download", "-", "-", "-", "-", "-", "-"}},
    {StreamLink, {"download", "-", "-", "-", "-", "-", "-"}},
    {Resolved, {"-", "download", "-", "-", "-", "-", "-"}},
    {NextQuality, {"-", "-", "download", "-", "-", "-", "-"}},
    {SecondPart, {"-", "-", "download", "-", "-", "-", "-"}},
    {Retry, {"-", "-", "download", "-", "-", "-", "-"}},
    {JoinPair, {"-", "-", "join", "-", "-", "-", "-"}},
    {FileComplete, {"-", "-", "remux", "remux", "-", "-", "-"}},
    {Stored, {"-", "-", "-", "-", "done", "-", "-"}},
    {Fail, {"failed", "failed", "failed", "failed", "failed", "-", "-"}},
    {Cancel, {"failed", "failed", "failed", "failed", "failed", "-", "-"}},
};

TEST(LinkStateTest, EveryEventInEveryState) {
  ASSERT_EQ(std::size(kTable), static_cast<size_t>(Cancel) + 1) << "an event without a row";
  for (const TRow& row : kTable) {
    for (size_t i = 0; i < kStates.size(); ++i) {
      const auto next = NextLinkState(kStates[i], row.Event);
      EXPECT_EQ(next ? LinkStateName(*next) : "-", std::string(row.To[i]))
          << LinkEventName(row.Event) << " in " << LinkStateName(kStates[i]);
    }
  }
}

// A page's answer that comes after the link was stopped, or a fallback
// posted before its link failed, moves nothing.
TEST(LinkStateTest, LateAnswersAfterTheEndAreIgnored) {
  const auto stopped = NextLinkState(Page, Cancel);
  ASSERT_EQ(stopped, Failed);
  EXPECT_FALSE(NextLinkState(*stopped, VideoPage));
  EXPECT_FALSE(NextLinkState(*stopped, Fail)) << "a link fails once";
  EXPECT_FALSE(NextLinkState(Done, NextQuality));
  EXPECT_FALSE(NextLinkState(Done, Cancel)) << "a stored file stays a success";
}

}  // namespace
}  // namespace mediaconv::download
