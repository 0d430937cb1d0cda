/*
 * Checks the text helpers of a conversion run against fixed inputs: the add-dialog filter list,
 * the shutdown warning, the clock and time texts, the per-task percent and the sound picked at the
 * end. Each test calls one free function and compares its result with literal strings or numbers,
 * so these expectations fix the exact wording and rounding.
 */
#include <gtest/gtest.h>

#include "convert/Completion.h"
#include "convert/ProgressTexts.h"
#include "convert/RunTexts.h"

namespace mediaconv::convert {
namespace {

TEST(AddDialogFilter, FourEntriesWithTheirPatterns) {
  const std::vector<TFilterEntry> entries = AddDialogFilterEntries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].Caption, "All Supported Formats");
  EXPECT_EQ(entries[0].Patterns.size(), 42u);
  EXPECT_EQ(entries[0].Patterns.front(), "*.AVI");
  EXPECT_EQ(entries[0].Patterns.back(), "*.DTS");
  EXPECT_EQ(entries[1].Caption, "All Video Formats (all types)");
  EXPECT_EQ(entries[1].Patterns.size(), 22u);
  EXPECT_EQ(entries[2].Caption, "All Audio Formats (all types)");
  EXPECT_EQ(entries[2].Patterns.size(), 20u);
  EXPECT_EQ(entries[3].Caption, "All Files");
  EXPECT_EQ(entries[3].Patterns, std::vector<std::string>{"*.*"});
}

TEST(ShutdownText, ThreeLinesWithTheEditionName) {
  EXPECT_EQ(ShutdownText("Any Video Converter"),
            "If you don't press cancel now, \nAny Video Converter\nwill shut down the computer.");
}

TEST(RunTimeTexts, TenMinutesQueuedAQuarterDoneInThirtySeconds) {
  // Durations are in microseconds, as the test name's ten minutes shows: 150'000'000 of
  // 600'000'000 done in 30 s is 25 percent, so the whole is estimated at 30 / 0.25 = 120 s,
  // leaving 90 s.
  const TTimeTexts texts = RunTimeTexts(600'000'000, 0, 150'000'000, 30.0);
  EXPECT_EQ(texts.Estimated, "0:02:00");
  EXPECT_EQ(texts.Elapsed, "0:00:30");
  EXPECT_EQ(texts.Left, "0:01:30");
  EXPECT_EQ(texts.OverallPercent, 25);
}

TEST(RunTimeTexts, NothingOfKnownDurationQueuedHasNoEstimate) {
  const TTimeTexts texts = RunTimeTexts(0, 0, 150'000'000, 30.0);
  EXPECT_EQ(texts.Estimated, "N/A");
  EXPECT_EQ(texts.Left, "N/A");
  EXPECT_EQ(texts.Elapsed, "0:00:30");
  EXPECT_EQ(texts.OverallPercent, -1);
}

TEST(RunTimeTexts, MoreDoneThanQueuedNeverShowsNegativeTimeLeft) {
  // Durations that the probe under-reported: the output runs past them.
  const TTimeTexts texts = RunTimeTexts(60'000'000, 50'000'000, 40'000'000, 45.0);
  EXPECT_EQ(texts.Estimated, "0:00:45");
  EXPECT_EQ(texts.Left, "0:00:00");
  EXPECT_EQ(texts.OverallPercent, 100);
}

TEST(RunTimeTexts, FortyMinuteFilesAddUpPastThirtyTwoBits) {
  const int64_t forty = 2'400'000'000;
  // Three forty-minute files make 7'200'000'000, past 32 bits; forty plus half of forty done is 50
  // percent, and 600 s / 0.5 gives the 1200 s estimate.
  const TTimeTexts texts = RunTimeTexts(3 * forty, forty, forty / 2, 600.0);
  EXPECT_EQ(texts.Estimated, "0:20:00");
  EXPECT_EQ(texts.OverallPercent, 50);
}

TEST(ClockText, HoursWithoutLeadingZeroAndWithoutWrappingAtADay) {
  EXPECT_EQ(ClockText(0), "0:00:00");
  // Seconds are cut off, not rounded, and a negative time shows as zero.
  EXPECT_EQ(ClockText(59.999), "0:00:59");
  EXPECT_EQ(ClockText(3 * 3600 + 7 * 60 + 5), "3:07:05");
  EXPECT_EQ(ClockText(25 * 3600), "25:00:00");
  EXPECT_EQ(ClockText(-5), "0:00:00");
}

TEST(TaskPercent, IntegerDivisionClampedToTheBar) {
  // Integer division keeps 1'999'999 of 2'000'000 at 99, and anything outside 0 to 100 is clamped,
  // even a numerator near INT64_MAX.
  EXPECT_EQ(TaskPercent(1'999'999, 2'000'000), 99);
  EXPECT_EQ(TaskPercent(3'000'000, 2'000'000), 100);
  EXPECT_EQ(TaskPercent(-10, 2'000'000), 0);
  EXPECT_EQ(TaskPercent(INT64_MAX / 2, 2'000'000), 100);
}

TEST(CompletionSound, FailWhenAnyTaskDidNotSucceed) {
  EXPECT_EQ(CompletionSound(true, 1, 2, 0), "sounds/fail.wav");
  EXPECT_EQ(CompletionSound(true, 2, 2, 0), "sounds/done.wav");
  EXPECT_EQ(CompletionSound(false, 1, 2, 0), "");
}

TEST(CompletionSound, FailWhenAFileWasSkipped) {
  // Every file skipped: no task at all, which is no success.
  EXPECT_EQ(CompletionSound(true, 0, 0, 3), "sounds/fail.wav");
  EXPECT_EQ(CompletionSound(true, 2, 2, 1), "sounds/fail.wav");
  EXPECT_EQ(CompletionSound(false, 0, 0, 3), "");
}

}  // namespace
}  // namespace mediaconv::convert
