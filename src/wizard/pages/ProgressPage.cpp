/*
 * Builds the conversion progress page: a flat tree list whose headers come from kProgressColumns,
 * a status grid of caption and value labels with an overall bar, and two completion check boxes
 * tied to the settings. Other code fills these widgets through the header's accessors; this file
 * only lays them out and keeps the column widths fitted to the list's font. The check boxes write
 * the settings when clicked, and LoadCompletionOptions copies the settings back into them.
 */
#include "wizard/pages/ProgressPage.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "app/AppSettings.h"
#include "convert/ConversionRun.h"
#include "convert/RunTexts.h"
#include "ui/Palette.h"
#include "wizard/pages/ProgressBarDelegate.h"

namespace mediaconv::wizard {

TProgressPage::TProgressPage(app::AppSettings& settings, QWidget* parent)
    : QWidget(parent), settings_(settings) {
  list_ = new QTreeWidget(this);
  list_->setRootIsDecorated(false);
  list_->setTextElideMode(Qt::ElideMiddle);
  QStringList titles;
  for (const auto& column : convert::kProgressColumns) titles << column.Title;
  list_->setHeaderLabels(titles);
  // Parented to the list, so the list owns and deletes the delegate.
  list_->setItemDelegateForColumn(kProgressColumn, new TProgressBarDelegate(list_));
  FitColumns();

  auto* status = new QGroupBox(this);
  auto* grid = new QGridLayout(status);
  grid->setHorizontalSpacing(2 * ui::kGrid);
  grid->setVerticalSpacing(ui::kGrid / 2);
  // Each value spans columns 1 and 2, so it lines up with the bar and its percentage label, which
  // share row 4.
  auto addRow = [&](int row, const QString& caption) {
    auto* label = new QLabel(caption, status);
    auto* value = new QLabel(status);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1, 1, 2);
    return std::pair{label, value};
  };
  // This is the only row whose caption label is kept as well as its value.
  std::tie(currentFileCaption_, currentFile_) = addRow(0, "Current file:");
  estimated_ = addRow(1, convert::kStatusLabels[0]).second;
  elapsed_ = addRow(2, convert::kStatusLabels[1]).second;
  timeLeft_ = addRow(3, convert::kStatusLabels[2]).second;
  grid->addWidget(new QLabel(convert::kStatusLabels[3], status), 4, 0);
  bar_ = new QProgressBar(status);
  bar_->setRange(0, 100);
  // The bar shows no text because the percent_ label beside it carries the number.
  bar_->setTextVisible(false);
  percent_ = new QLabel("0%", status);
  grid->addWidget(bar_, 4, 1);
  grid->addWidget(percent_, 4, 2);
  grid->setColumnStretch(1, 1);

  auto* options = new QGroupBox("Post-Progress Options", this);
  playSound_ = new QCheckBox("&Play a sound when conversion is finished", options);
  shutDown_ = new QCheckBox("&Shut down the computer after all tasks are finished", options);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(playSound_);
  optionsLayout->addWidget(shutDown_);
  // A change made while the run goes takes effect at its end.
  connect(playSound_, &QCheckBox::clicked, this, [this](bool on) { settings_.PlayASoundWhenFinished = on; });
  connect(shutDown_, &QCheckBox::clicked, this, [this](bool on) { settings_.ShutDownWhenFinished = on; });

  auto* layout = new QVBoxLayout(this);
  // There is no top margin, so the list starts right at the page's top edge.
  layout->setContentsMargins(ui::kPageMargin, 0, 2 * ui::kGrid, ui::kGrid);
  layout->setSpacing(ui::kGrid);
  layout->addWidget(list_, 1);
  layout->addWidget(status);
  layout->addWidget(options);
}

void TProgressPage::FitColumns() {
  // Duration, status and progress as wide as their longest text in the
  // list's font; name and path share the rest, so the list never scrolls sideways.
  const QFontMetrics metrics(list_->font());
  // This padding is added to every measured width and to the minimum section size.
  const int padding = 2 * ui::kGrid;
  auto widest = [&](std::initializer_list<const char*> texts) {
    int width = 0;
    for (const char* text : texts) width = std::max(width, metrics.horizontalAdvance(QString(text)));
    return width + padding;
  };
  QHeaderView* header = list_->header();
  header->setStretchLastSection(false);
  // Even the narrowest column keeps room for "...", so a middle-elided name or path still shows
  // the ellipsis.
  header->setMinimumSectionSize(metrics.horizontalAdvance("...") + padding);
  // The array is indexed by column number, and -1 marks a column that stretches. If the longest
  // status text measures 70 pixels, the status column is 70 + 2*kGrid wide. The progress column is
  // never narrower than 10*kGrid, so the bar stays visible even when its texts are short.
  const int fixed[] = {-1, widest({"Duration", "00:00:30.000"}),
                       widest({"Status", "Width x Height", convert::kStatusWaiting,
                               convert::kStatusConverting, convert::kStatusFinished, convert::kStatusFailed}),
                       std::max(widest({"Progress", "Aspect Ratio", "100%"}), 10 * ui::kGrid), -1};
  for (int column = 0; column < list_->columnCount(); ++column) {
    if (fixed[column] < 0) {
      header->setSectionResizeMode(column, QHeaderView::Stretch);
    } else {
      header->setSectionResizeMode(column, QHeaderView::Fixed);
      header->resizeSection(column, fixed[column]);
    }
  }
  // The fixed and stretched sections together fill the viewport, so a horizontal scroll bar would
  // never be needed.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TProgressPage::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A font change alters text widths, so the columns are refitted after the base class has handled
  // the event.
  if (event->type() == QEvent::FontChange) FitColumns();
}

// setChecked does not emit clicked, so loading the boxes here does not write the settings back.
void TProgressPage::LoadCompletionOptions() {
  playSound_->setChecked(settings_.PlayASoundWhenFinished);
  shutDown_->setChecked(settings_.ShutDownWhenFinished);
}

// This deletes every row item; the headers and the fitted column widths stay as they are.
void TProgressPage::ClearProgressList() { list_->clear(); }

}  // namespace mediaconv::wizard
