/*
 * Builds the download page: a six-column tree list above a status group box of labels, a bar and a
 * percent label. Row and panel changes are buffered in pendingRows_ and pendingPanel_ and drawn by
 * Redraw at most once per kRedrawIntervalMs, with a single-shot timer catching the last change.
 * New rows, clearing and the final summary do not wait: they flush or drop the buffer at once.
 * Because pendingRows_ is keyed by index, only the latest change of each row is drawn.
 */
#include "wizard/pages/DownloadPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "ui/Palette.h"
#include "ui/Text.h"

namespace mediaconv::wizard {

namespace {

struct TColumnSpec {
  const char* Caption;
  int Width;
};

// Widths are in pixels, and the order must match the TColumn enum, since ShowRow and the tooltip
// column index into both.
constexpr TColumnSpec kColumns[TDownloadPage::kColumnCount] = {{"Name", 380}, {"Status", 250},  {"Size", 80},
                                                               {"Speed", 70}, {"Progress", 70}, {"URL", 600}};

using ui::Q;

}  // namespace

TDownloadPage::TDownloadPage(QWidget* parent) : QWidget(parent) {
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The last column does not stretch, so the fixed widths hold and the scroll bar appears when
  // they add up to more than the view.
  list_->header()->setStretchLastSection(false);
  QStringList captions;
  for (const TColumnSpec& column : kColumns) captions << column.Caption;
  list_->setHeaderLabels(captions);
  for (int column = 0; column < kColumnCount; ++column) list_->setColumnWidth(column, kColumns[column].Width);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ui::kPageMargin, 0, 2 * ui::kGrid, ui::kGrid);
  layout->setSpacing(ui::kGrid);
  layout->addWidget(list_, 1);
  layout->addWidget(CreateStatusPanel());

  redrawTimer_ = new QTimer(this);
  redrawTimer_->setSingleShot(true);
  // The timer fires once, and only after a redraw was put off by ScheduleRedraw.
  connect(redrawTimer_, &QTimer::timeout, this, &TDownloadPage::Redraw);
}

QWidget* TDownloadPage::CreateStatusPanel() {
  auto* panel = new QGroupBox("Status", this);
  auto* grid = new QGridLayout(panel);
  grid->setHorizontalSpacing(ui::kGrid);
  grid->setVerticalSpacing(ui::kGrid / 2);
  grid->setColumnStretch(1, 1);
  int row = 0;
  // Each call adds a caption in column 0 and a value label spanning columns 1 and 2 on the next
  // grid row, then moves the row counter on.
  auto value = [&](const char* caption) {
    auto* label = new QLabel(caption, panel);
    label->setProperty("role", ui::kRoleSecondary);
    auto* shown = new QLabel(download::kNoValue, panel);
    shown->setTextFormat(Qt::PlainText);  // titles are the service's text
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shown->setMinimumWidth(1);  // long titles must not widen the window
    grid->addWidget(label, row, 0);
    grid->addWidget(shown, row, 1, 1, 2);
    ++row;
    return shown;
  };
  currentFile_ = value("Current file:");
  status_ = value("Status:");
  speed_ = value("Speed:");
  elapsed_ = value("Elapsed time:");
  left_ = value("Time left:");
  quality_ = value("Quality:");
  // The progress row comes after the six value rows; the bar takes column 1 alone so that the
  // percent label fits in column 2.
  auto* progress = new QLabel("Progress:", panel);
  progress->setProperty("role", ui::kRoleSecondary);
  bar_ = new QProgressBar(panel);
  bar_->setRange(0, 100);
  bar_->setTextVisible(false);
  percent_ = new QLabel(download::kInitialProgress, panel);
  percent_->setMinimumWidth(5 * ui::kGrid);
  percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  grid->addWidget(progress, row, 0);
  grid->addWidget(bar_, row, 1);
  grid->addWidget(percent_, row, 2);
  return panel;
}

void TDownloadPage::ClearDownloadList() {
  // Pending rows are dropped, so a later Redraw cannot write old data onto new rows at the same
  // indices.
  pendingRows_.clear();
  list_->clear();
}

void TDownloadPage::ShowRow(int index, const download::TDownloadRow& row) {
  QTreeWidgetItem* item = list_->topLevelItem(index);
  // Indices with no item are skipped.
  if (!item) return;
  const std::string* texts[kColumnCount] = {&row.Caption, &row.Status,   &row.Size,
                                            &row.Speed,   &row.Progress, &row.URL};
  for (int column = 0; column < kColumnCount; ++column) {
    const QString text = Q(*texts[column]);
    // Unchanged cells cost no repaint.
    if (item->text(column) != text) item->setText(column, text);
  }
  // Why a link failed, where its status says only "Failed.".
  const QString why = row.State == download::TRowState::Failed ? Q(row.Error) : QString();
  // Rows that are not failed get an empty tooltip, which clears any reason left from an earlier
  // failure.
  if (item->toolTip(dcStatus) != why) item->setToolTip(dcStatus, why);
}

void TDownloadPage::ShowPanel(const download::TDownloadPanel& panel) {
  currentFile_->setText(Q(panel.CurrentFile));
  status_->setText(Q(panel.Status));
  speed_->setText(Q(panel.Speed));
  elapsed_->setText(Q(panel.Elapsed));
  left_->setText(Q(panel.Left));
  quality_->setText(Q(panel.Quality));
  bar_->setValue(panel.BarPosition);
  percent_->setText(Q(panel.PercentText));
}

void TDownloadPage::ScheduleRedraw() {
  // The first call, or one at least 100 ms after the last redraw, draws at once. Otherwise, if the
  // last redraw was 30 ms ago, the timer starts for the remaining 70 ms, and later calls in that
  // window leave the running timer alone.
  if (!lastRedraw_.isValid() || lastRedraw_.elapsed() >= kRedrawIntervalMs) return Redraw();
  if (!redrawTimer_->isActive())
    redrawTimer_->start(static_cast<int>(kRedrawIntervalMs - lastRedraw_.elapsed()));
}

void TDownloadPage::Redraw() {
  redrawTimer_->stop();
  // Restarting the clock here makes every redraw, timed or direct, count as the last one.
  lastRedraw_.start();
  // Rows are drawn in ascending index order, each with its latest buffered state.
  for (const auto& [index, row] : pendingRows_) ShowRow(index, row);
  pendingRows_.clear();
  if (pendingPanel_) ShowPanel(*pendingPanel_);
  pendingPanel_.reset();
}

void TDownloadPage::DownloadRowAdded(int index, const download::TDownloadRow& row) {
  // Pending rows keep their indices.
  if (!pendingRows_.empty()) Redraw();
  // An empty item is inserted at index, shifting later items down by one, and is filled at once
  // without waiting for the throttle.
  list_->insertTopLevelItem(index, new QTreeWidgetItem);
  ShowRow(index, row);
}

void TDownloadPage::DownloadRowChanged(int index, const download::TDownloadRow& row) {
  // A second change to the same row before the redraw replaces the first.
  pendingRows_[index] = row;
  ScheduleRedraw();
}

void TDownloadPage::StatusPanelChanged(const download::TDownloadPanel& panel) {
  pendingPanel_ = panel;
  ScheduleRedraw();
}

void TDownloadPage::DownloadListCleared() { ClearDownloadList(); }

void TDownloadPage::ShowDownloadSummary(const download::TDownloadSummary& summary) {
  // The summary page follows: the panel ends reset, as the run left it.
  Redraw();
  // The signal goes out only after Redraw, so the list and panel show the last reported state.
  emit DownloadFinished(summary);
}

void TDownloadPage::AppendLog(const std::string& line) { emit LogLine(Q(line)); }

}  // namespace mediaconv::wizard
