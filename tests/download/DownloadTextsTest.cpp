/*
 * Checks the transfer rate estimator and the texts shown for download rows and the panel. A table
 * of rate cases is fed sample by sample into TTransferRate, and each case then compares the known
 * flag, the per-second figure and the seconds left with its expected values. A negative
 * expectation means the estimator must itself return a negative value. A name generator turns each
 * case into a readable test name. The other tests compare every formatter, and the row and panel
 * text bundles, with exact strings, including the "..." shown for values not yet known.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "download/DownloadRun.h"
#include "download/DownloadTexts.h"
#include "download/TransferRate.h"

namespace mediaconv::download {
namespace {

// One measure fed to the rate: amount so far and seconds since the start.
struct TSample {
  double Amount;
  double Seconds;
};

// One parameterised rate case. MinAmount goes to the TTransferRate constructor, Samples go to
// Update in order, and Done and Total go to SecondsLeft once all samples are in.
struct TRateCase {
  const char* Name;
  double MinAmount;
  std::vector<TSample> Samples;
  double Done, Total;  // asked of SecondsLeft after the samples
  double Rate;         // below 0: not known
  double Left;         // below 0: not known
};

// Lets the byte amounts below read in KiB: 100 * kKiB is 102400 bytes.
const double kKiB = 1024;

// Worked figures: "one second" gets 10 KiB in 1 s, so 10 KiB/s, and (30 - 10) KiB left at that
// pace is 2 s. "256 KiB early" gets 512 KiB in 0.5 s, so 1024 KiB/s, and 1024 KiB left takes 1 s.
// "resumed" gets 20 KiB in 2 s, so 10 KiB/s, and 600 - 520 = 80 KiB left takes 8 s.
const TRateCase kRateCases[] = {
    {"no sample", TTransferRate::kMinBytes, {}, 0, 1000, -1, -1},
    {"zero time", TTransferRate::kMinBytes, {{4096, 0}}, 4096, 8192, -1, -1},
    {"first milliseconds", TTransferRate::kMinBytes, {{100 * kKiB, 0.2}}, 100 * kKiB, 400 * kKiB, -1, -1},
    // Enough bytes make a figure before the first second.
    {"256 KiB early", TTransferRate::kMinBytes, {{512 * kKiB, 0.5}}, 512 * kKiB, 1536 * kKiB, 1024 * kKiB, 1},
    {"one second", TTransferRate::kMinBytes, {{10 * kKiB, 1}}, 10 * kKiB, 30 * kKiB, 10 * kKiB, 2},
    {"unknown size", TTransferRate::kMinBytes, {{10 * kKiB, 1}}, 10 * kKiB, 0, 10 * kKiB, -1},
    {"all received", TTransferRate::kMinBytes, {{10 * kKiB, 1}}, 10 * kKiB, 10 * kKiB, 10 * kKiB, 0},
    {"zero rate", TTransferRate::kMinBytes, {{0, 2}}, 0, 1000, 0, -1},
    // A steady speed stays what it is through the smoothing.
    {"steady", TTransferRate::kMinBytes, {{1000, 1}, {2000, 2}, {3000, 3}}, 3000, 6000, 1000, 3},
    // A step from 1000 to 4000 a second, one second later: a third of the
    // way there (1 - e^(-1/3)), not the whole jump.
    {"smoothed",
     TTransferRate::kMinBytes,
     {{1000, 1}, {5000, 2}},
     5000,
     5000 + 2 * (1000 + 3000 * (1 - std::exp(-1.0 / 3))),
     1000 + 3000 * (1 - std::exp(-1.0 / 3)),
     2},
    // No time passed, or the count went back: the measure is ignored.
    {"same time again", TTransferRate::kMinBytes, {{1000, 1}, {9000, 1}}, 1000, 3000, 1000, 2},
    {"count went back", TTransferRate::kMinBytes, {{1000, 1}, {500, 2}}, 1000, 3000, 1000, 2},
    // A resumed download: this attempt's bytes make the speed, the whole
    // file's count what is left.
    {"resumed", TTransferRate::kMinBytes, {{20 * kKiB, 2}}, 500 * kKiB + 20 * kKiB, 600 * kKiB, 10 * kKiB, 8},
    // Media seconds of a saved stream: no amount threshold, the first
    // measure counts; 10 s of media in 4 s, 50 s left at that pace.
    {"media seconds", 0, {{10, 4}}, 10, 60, 2.5, 20},
    {"media not begun", 0, {{0, 4}}, 0, 60, 0, -1},
    {"media live", 0, {{10, 4}}, 10, 0, 2.5, -1},
};

class TransferRateTest : public testing::TestWithParam<TRateCase> {};

TEST_P(TransferRateTest, RateAndTimeLeft) {
  const TRateCase& c = GetParam();
  TTransferRate rate(c.MinAmount);
  // Samples go in table order, because the smoothing and the ignoring of stale measures depend on
  // what came before.
  for (const TSample& sample : c.Samples) rate.Update(sample.Amount, sample.Seconds);
  EXPECT_EQ(rate.Known(), c.Rate >= 0);
  if (c.Rate >= 0)
    EXPECT_NEAR(rate.PerSecond(), c.Rate, 1e-6);
  else
    EXPECT_LT(rate.PerSecond(), 0);
  // Asked after every sample. Done and Total are whole-file counts, so they can differ from the
  // amounts in the samples, as in the resumed case.
  const double left = rate.SecondsLeft(c.Done, c.Total);
  if (c.Left >= 0)
    EXPECT_NEAR(left, c.Left, 1e-6);
  else
    EXPECT_LT(left, 0);
  // Reset must drop the figure in every case, including those that never had one.
  rate.Reset();
  EXPECT_FALSE(rate.Known());
}

// gtest parameter names may hold only letters, digits and underscores, so every other character
// becomes '_': "256 KiB early" becomes "256_KiB_early". The table's names stay distinct after
// this.
INSTANTIATE_TEST_SUITE_P(Cases, TransferRateTest, testing::ValuesIn(kRateCases),
                         [](const testing::TestParamInfo<TRateCase>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// With a threshold of 0, one sample of 1 unit in 0.1 s already gives a figure. Getting one again
// after Reset shows that Reset clears the samples but keeps the MinAmount given to the
// constructor.
TEST(TransferRateTest, ResetKeepsTheThreshold) {
  TTransferRate media(0);
  media.Update(1, 0.1);
  media.Reset();
  media.Update(1, 0.1);
  EXPECT_TRUE(media.Known());
}

// Each formatter is called while the array is built; the loop only compares. Worked values:
// 1572864 / 1048576 = 1.5 gives "1.50MB", 20000 / 1024 = 19.53 gives "KB/s", and 3725 s is 1 h 2
// min 5 s. The column forms show "0 KB" and "0 KB/s" for nothing, where SizeText shows "0.00MB".
TEST(DownloadTextsTest, ValuesToTexts) {
  struct TCase {
    std::string Shown, Expected;
  };
  const TCase cases[] = {
      {SizeText(1572864), "1.50MB"},
      {SizeText(0), "0.00MB"},
      {SizeText(5000), "0.00MB"},
      {SizeColumnText(0), "0 KB"},
      {SizeColumnText(10000), "0.01MB"},
      {RateText(20000), "19.53 KB/s"},
      {RateText(0), "0.00 KB/s"},
      {SpeedText(-1), "..."},
      {SpeedText(0), "0.00 KB/s"},
      {SpeedText(2048), "2.00 KB/s"},
      {SpeedColumnText(std::nullopt), "0 KB/s"},
      {SpeedColumnText(-1.0), "..."},
      {SpeedColumnText(10240.0), "10.00 KB/s"},
      {PercentText(-1), "0%"},
      {PercentText(0), "0%"},
      {PercentText(40), "40%"},
      {PercentText(100), "100%"},
      {DurationText(-1), "..."},
      {DurationText(0), "00:00:00"},
      {DurationText(3), "00:00:03"},
      {DurationText(3725), "01:02:05"},
      {ValueText(""), "..."},
      {ValueText("[HQ5]"), "[HQ5]"},
      {PanelStateText(std::nullopt), "..."},
      {PanelStateText(TRowState::Page), "Getting real YouTube URLs, please wait..."},
      {RowStateText(TRowState::Waiting), "Waiting..."},
      {RowStateText(TRowState::Analyzed), "Analyzing finished, ready to download..."},
      {RowStateText(TRowState::Downloading), "Downloading..."},
      {RowStateText(TRowState::Finished), "Finish."},
      {RowStateText(TRowState::Failed), "Failed."},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Shown, c.Expected);
}

TEST(DownloadTextsTest, RowAndPanel) {
  // A row with only a caption set must show the zero column texts and "..." for its URL.
  TDownloadRow waiting;
  waiting.Caption = "http://a/v";
  const TDownloadRowTexts fresh = RowTexts(waiting);
  EXPECT_EQ(fresh.Caption, "http://a/v");
  EXPECT_EQ(fresh.Status, "Waiting...");
  EXPECT_EQ(fresh.Size, "0 KB");
  EXPECT_EQ(fresh.Speed, "0 KB/s");
  EXPECT_EQ(fresh.Progress, "0%");
  EXPECT_EQ(fresh.URL, "...");

  // Built with aggregate order. 100000 bytes is about 0.095 MB, which is shown rounded as
  // "0.10MB".
  TDownloadRow row{"Tom", "http://a/get", "", TRowState::Downloading, 100000, 20000.0, 40};
  const TDownloadRowTexts shown = RowTexts(row);
  EXPECT_EQ(shown.Status, "Downloading...");
  EXPECT_EQ(shown.Size, "0.10MB");
  EXPECT_EQ(shown.Speed, "19.53 KB/s");
  EXPECT_EQ(shown.Progress, "40%");
  EXPECT_EQ(shown.URL, "http://a/get");

  // A default panel shows "..." in every text field, and a 0% bar at position 0.
  const TDownloadPanelTexts empty = PanelTexts(TDownloadPanel{});
  for (const std::string* text :
       {&empty.CurrentFile, &empty.Status, &empty.Speed, &empty.Elapsed, &empty.Left, &empty.Quality})
    EXPECT_EQ(*text, "...");
  EXPECT_EQ(empty.Percent, "0%");
  EXPECT_EQ(empty.BarPosition, 0);

  // With values set, the bar position follows Percent (40 gives 40), and the elapsed and left
  // seconds come out as hh:mm:ss.
  TDownloadPanel panel;
  panel.CurrentFile = "Tom";
  panel.Quality = "[Default Quality - HQ5]";
  panel.State = TRowState::Downloading;
  panel.BytesPerSecond = 20000;
  panel.ShownElapsed = 2;
  panel.ShownLeft = 3;
  panel.Percent = 40;
  const TDownloadPanelTexts texts = PanelTexts(panel);
  EXPECT_EQ(texts.CurrentFile, "Tom");
  EXPECT_EQ(texts.Status, "Downloading...");
  EXPECT_EQ(texts.Speed, "19.53 KB/s");
  EXPECT_EQ(texts.Elapsed, "00:00:02");
  EXPECT_EQ(texts.Left, "00:00:03");
  EXPECT_EQ(texts.Quality, "[Default Quality - HQ5]");
  EXPECT_EQ(texts.Percent, "40%");
  EXPECT_EQ(texts.BarPosition, 40);
}

}  // namespace
}  // namespace mediaconv::download
