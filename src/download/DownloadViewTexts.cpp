/*
 * Builds the texts of one download-list row and of the status panel from their state, using the
 * formatting helpers of DownloadTexts. The panel also gets its percent clamped to 0..100 for the
 * progress bar, so 130 becomes 100 there while the percent text still reads "130%".
 */
#include <algorithm>

#include "download/DownloadRun.h"

namespace mediaconv::download {

TDownloadRowTexts RowTexts(const TDownloadRow& row) {
  return {row.Caption,
          RowStateText(row.State),
          SizeColumnText(row.Size),
          SpeedColumnText(row.BytesPerSecond),
          PercentText(row.Percent),
          ValueText(row.URL)};
}

TDownloadPanelTexts PanelTexts(const TDownloadPanel& panel) {
  return {ValueText(panel.CurrentFile),     PanelStateText(panel.State),      SpeedText(panel.BytesPerSecond),
          DurationText(panel.ShownElapsed), DurationText(panel.ShownLeft),    ValueText(panel.Quality),
          PercentText(panel.Percent),       std::clamp(panel.Percent, 0, 100)};
}

}  // namespace mediaconv::download
