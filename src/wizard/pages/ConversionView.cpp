/*
 * Connects the conversion run's view callbacks to the progress page, the summary page, the run
 * window, the dialogs and the session services, converting each std::string to a QString on the
 * way. Progress rows are appended to the list as they arrive and later rewritten by index. For a
 * shutdown, RunShutdownCountdown shows a modal countdown, and Shutdown lets the window write its
 * state before the session powers off. ShowSummary releases sleep, switches to the summary page,
 * fills it, and sends a desktop notice only when the window is not active.
 */
#include "wizard/pages/ConversionView.h"

#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>

#include "convert/RunTexts.h"
#include "ui/Text.h"
#include "wizard/Dialogs.h"
#include "wizard/desktop/FormShutdown.h"
#include "wizard/desktop/SessionServices.h"
#include "wizard/pages/ProgressPage.h"
#include "wizard/pages/SummaryPage.h"

namespace mediaconv::wizard {
namespace {

using ui::Q;

// The order is caption, duration, status, progress, path; ShowRunLayout retitles columns 2 and 3,
// so those positions must stay status and progress.
QStringList Columns(const convert::TProgressRow& row) {
  // Names are the file system's bytes, shown on one line each.
  return {ui::OneLine(ui::FileNameText(row.Caption)), Q(row.Duration), Q(row.Status), Q(row.Progress),
          ui::OneLine(ui::FileNameText(row.Path))};
}

}  // namespace

QString RunEndedNotice(const convert::TSummary& summary) {
  // With 10 files, 8 succeeded and 2 failed, the text is the total label then 10, the succeeded
  // label then 8, and the failed label then 2, joined by commas.
  return QString("%1 %2, %3 %4, %5 %6")
      .arg(convert::kTotalFilesLabel)
      .arg(summary.TotalFiles)
      .arg(convert::kSucceededLabel)
      .arg(summary.SucceededCount)
      .arg(convert::kFailedLabel)
      .arg(summary.FailedCount);
}

TConversionView::TConversionView(TRunWindow& window, TProgressPage& progress, TSummaryPage& summary,
                                 TDialogs& dialogs, TSessionServices& session, QString editionName)
    : window_(window),
      progress_(progress),
      summary_(summary),
      dialogs_(dialogs),
      session_(session),
      editionName_(std::move(editionName)) {}

void TConversionView::AppendLog(const std::string& line) { window_.AppendRunLog(Q(line)); }

void TConversionView::ShowRunLayout(const convert::TRunLayout& layout) {
  QTreeWidgetItem* header = progress_.ProgressList()->headerItem();
  header->setText(2, Q(layout.StatusTitle));
  header->setText(3, Q(layout.ProgressTitle));
  progress_.CurrentFileCaption()->setText(Q(layout.CurrentFileLabel));
}

void TConversionView::ProgressListCleared() { progress_.ClearProgressList(); }

// The index is not used and the row always goes to the end, so the nth row added is the one
// ProgressRowChanged later finds at index n-1.
void TConversionView::ProgressRowAdded(int, const convert::TProgressRow& row) {
  progress_.ProgressList()->addTopLevelItem(new QTreeWidgetItem(Columns(row)));
}

void TConversionView::ProgressRowChanged(int index, const convert::TProgressRow& row) {
  QTreeWidgetItem* item = progress_.ProgressList()->topLevelItem(index);
  // An index with no item, for example after the list was cleared, is ignored.
  if (!item) return;
  const QStringList columns = Columns(row);
  for (int i = 0; i < columns.size(); ++i) item->setText(i, columns[i]);
}

void TConversionView::ShowCurrentFile(const std::string& text) { progress_.CurrentFile()->setText(Q(text)); }

void TConversionView::ShowProgress(const convert::TProgressDisplay& display) {
  progress_.Bar()->setValue(display.BarPosition);
  progress_.Percent()->setText(Q(display.PercentText));
  progress_.Estimated()->setText(Q(display.Times.Estimated));
  progress_.Elapsed()->setText(Q(display.Times.Elapsed));
  progress_.TimeLeft()->setText(Q(display.Times.Left));
}

void TConversionView::PlaySound(const std::string& path) { session_.PlaySound(Q(path)); }

bool TConversionView::RunShutdownCountdown() {
  TFormShutdown form(editionName_, window_.RunWindow());
  // Only an accepted dialog returns true; rejecting or closing it returns false.
  return dialogs_.ShowModal(form) == QDialog::Accepted;
}

void TConversionView::Shutdown() {
  // A refusal is not reported: the summary follows as usual.
  window_.BeforePowerOff();
  session_.PowerOff();
}

void TConversionView::ShowSummary(const convert::TSummary& summary) {
  // Sleep is released first, so it happens on every call, whatever the summary holds.
  session_.ReleaseSleep();
  window_.ShowSummaryPage();
  QStringList errors;
  for (const std::string& line : summary.ErrorLines) errors << Q(line);
  summary_.ShowErrors(errors);
  summary_.ShowCounts(summary.TotalFiles, summary.SucceededCount, summary.FailedCount);
  summary_.ShowSkipped(summary.SkippedFiles);
  QWidget* window = window_.RunWindow();
  // No notice is sent when there is no window or when the window is active.
  if (window && !window->isActiveWindow()) session_.Notify(editionName_, RunEndedNotice(summary));
}

}  // namespace mediaconv::wizard
