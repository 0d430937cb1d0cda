/*
 * Builds a run's summary page: a title, a group box of count rows, a read-only error box, an "Open
 * folder" link, an empty extras container for derived pages, and a hint line at the bottom.
 * ShowCounts, ShowSkipped and ShowErrors refresh these widgets after a run. Of all the rows, only
 * the skipped row and the error box change their visibility.
 */
#include "wizard/pages/SummaryPage.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "convert/ConversionRun.h"
#include "convert/RunTexts.h"
#include "ui/LinkLabel.h"
#include "ui/Palette.h"

namespace mediaconv::wizard {

TSummaryPage::TSummaryPage(const QString& finishedText, const QString& hint, QWidget* parent)
    : QWidget(parent) {
  finished_ = new QLabel(finishedText, this);
  finished_->setFont(ui::TitleFont());
  finished_->setWordWrap(true);

  auto* box = new QGroupBox(convert::kSummaryTitle, this);
  auto* grid = new QGridLayout(box);
  grid->setHorizontalSpacing(3 * ui::kGrid);
  // caption always holds the caption label from the latest addRow call. After row 3 that is the
  // skipped caption, which must be hidden together with its value.
  QLabel* caption = nullptr;
  auto addRow = [&](int row, const char* text) {
    caption = new QLabel(text, box);
    grid->addWidget(caption, row, 0);
    auto* value = new QLabel("0", box);
    grid->addWidget(value, row, 1);
    return value;
  };
  total_ = addRow(0, convert::kTotalFilesLabel);
  succeeded_ = addRow(1, convert::kSucceededLabel);
  failed_ = addRow(2, convert::kFailedLabel);
  skipped_ = addRow(3, convert::kSkippedLabel);
  skippedCaption_ = caption;
  // ShowSkipped(0) hides the skipped row until a run reports some skipped files.
  ShowSkipped(0);
  // The empty, stretching column 2 keeps the numbers next to their captions instead of pushing
  // them to the far edge.
  grid->setColumnStretch(2, 1);

  errors_ = new QPlainTextEdit(this);
  errors_->setReadOnly(true);
  // A hidden widget takes no layout space, so the error box's stretch factor of 1 only claims room
  // once errors are shown.
  errors_->hide();
  errors_->setProperty("role", ui::kRoleError);

  openFolder_ = new ui::TLinkLabel("Open folder", this);
  openFolder_->SetKeyboardReachable(true);
  openFolder_->setProperty("role", ui::kRoleLink);

  extras_ = new QWidget(this);
  auto* extrasLayout = new QVBoxLayout(extras_);
  extrasLayout->setContentsMargins(0, 0, 0, 0);

  hint_ = new QLabel(hint, this);
  hint_->setWordWrap(true);
  hint_->setProperty("role", ui::kRoleSecondary);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(ui::kPageMargin, 2 * ui::kGrid, 3 * ui::kGrid, 2 * ui::kGrid);
  layout->setSpacing(2 * ui::kGrid);
  layout->addWidget(finished_);
  layout->addWidget(box);
  layout->addWidget(errors_, 1);
  layout->addWidget(openFolder_);
  layout->addWidget(extras_);
  // This stretch pushes the hint down to the bottom of the page.
  layout->addStretch(1);
  layout->addWidget(hint_);
}

void TSummaryPage::ShowCounts(int total, int succeeded, int failed) {
  total_->setText(QString::number(total));
  succeeded_->setText(QString::number(succeeded));
  failed_->setText(QString::number(failed));
}

void TSummaryPage::ShowSkipped(int skipped) {
  skipped_->setText(QString::number(skipped));
  // ShowSkipped(3) shows "3" together with its caption; ShowSkipped(0) still sets the text but
  // hides both labels.
  skippedCaption_->setVisible(skipped > 0);
  skipped_->setVisible(skipped > 0);
}

void TSummaryPage::ShowErrors(const QStringList& lines) {
  // An empty list gives an empty text and a hidden box; two lines are shown one per row.
  errors_->setPlainText(lines.join('\n'));
  errors_->setVisible(!lines.isEmpty());
}

}  // namespace mediaconv::wizard
