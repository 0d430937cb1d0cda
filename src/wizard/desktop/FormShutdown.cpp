#include "wizard/desktop/FormShutdown.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "convert/RunTexts.h"

namespace mediaconv::wizard {

// Builds the shutdown countdown dialog, with a QTimer that fires once a second. Each Tick asks the
// countdown whether it has run out: if so the dialog closes accepted, otherwise the time label
// takes the countdown's new text. The description is filled in each time the dialog is shown.
TFormShutdown::TFormShutdown(const QString& editionName, QWidget* parent)
    : QDialog(parent), editionName_(editionName) {
  setWindowTitle(convert::kShutdownCaption);
  // Takes away the title bar's help button.
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  auto* layout = new QVBoxLayout(this);
  auto* warning = new QLabel(convert::kShutdownWarning, this);
  QFont bold = warning->font();
  bold.setBold(true);
  warning->setFont(bold);
  description_ = new QLabel(this);
  // Shows the starting count before the first tick.
  timeLeft_ = new QLabel(QString::fromStdString(countdown_.LabelText()), this);
  auto* cancel = new QPushButton(convert::kShutdownCancel, this);
  cancel->setDefault(true);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  layout->addWidget(warning);
  layout->addWidget(description_);
  layout->addWidget(timeLeft_);
  layout->addWidget(cancel, 0, Qt::AlignHCenter);
  // The dialog resizes itself to fit its labels as their texts change.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &TFormShutdown::Tick);
  // The count runs from construction, not from the first show.
  timer_.start();
}

void TFormShutdown::showEvent(QShowEvent* event) {
  description_->setText(QString::fromStdString(convert::ShutdownText(editionName_.toStdString())));
  QDialog::showEvent(event);
}

QString TFormShutdown::TimeLeftText() const { return timeLeft_->text(); }
QString TFormShutdown::DescriptionText() const { return description_->text(); }

void TFormShutdown::Tick() {
  if (countdown_.Tick()) {
    // Stopping first means no tick arrives after the dialog is accepted.
    timer_.stop();
    accept();
    return;
  }
  timeLeft_->setText(QString::fromStdString(countdown_.LabelText()));
}

}  // namespace mediaconv::wizard
