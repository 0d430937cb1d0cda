/*
 * Paints progress-list cells. ProgressValue decides from a cell's display text whether it is a
 * percentage; if so, paint draws the item's background without text and then a style progress bar
 * on top, otherwise it leaves the cell to the default drawing.
 */
#include "wizard/pages/ProgressBarDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

namespace mediaconv::wizard {

// "42%" loses its last character and parses to 42. "101%" and "-3%" fall outside 0..100, and "%"
// leaves an empty string that fails to parse, so all three give -1.
int TProgressBarDelegate::ProgressValue(const QString& text) {
  if (!text.endsWith('%')) return -1;
  bool number = false;
  const int value = text.chopped(1).toInt(&number);
  return number && value >= 0 && value <= 100 ? value : -1;
}

void TProgressBarDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  const QString text = index.data(Qt::DisplayRole).toString();
  const int value = ProgressValue(text);
  if (value < 0) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The background is drawn with its text cleared so selection and hover still show, but the
  // percentage is not painted a second time under the bar.
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  background.text.clear();
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

  QStyleOptionProgressBar bar;
  // The bar is inset 2 pixels on every side, so the row's background shows around it.
  bar.rect = option.rect.adjusted(2, 2, -2, -2);
  bar.minimum = 0;
  bar.maximum = 100;
  bar.progress = value;
  bar.text = text;
  bar.textVisible = true;
  bar.textAlignment = Qt::AlignCenter;
  bar.state = option.state | QStyle::State_Horizontal;
  bar.palette = option.palette;
  bar.fontMetrics = option.fontMetrics;
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}

}  // namespace mediaconv::wizard
