#pragma once
#include <QStyledItemDelegate>

namespace mediaconv::wizard {

// Draws a progress-list cell that holds a percentage ("42%") as a bar with
// that text on it; any other text (empty, "N/A", a joined run's aspect
// ratio) is drawn as text.
class TProgressBarDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // 0..100 for a percentage text, -1 for any other.
  static int ProgressValue(const QString& text);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace mediaconv::wizard
