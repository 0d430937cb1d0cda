/*
 * Paints each file-list row as one slide. The style draws only the item panel, so selection and
 * hover look native. The thumbnail from the main-image column is centred vertically at the left,
 * four text lines come from other columns of the same row, and a dimmer tracks line is added when
 * that column has text. Every value is read through siblingAtColumn, so the result is the same
 * whichever column of the row the view passes in. sizeHint gives every row the model's slide
 * height.
 */
#include "wizard/pages/FileSlideDelegate.h"

#include <QApplication>
#include <QPainter>

#include "convert/FileList.h"
#include "ui/Text.h"
#include "wizard/pages/FileListModel.h"

namespace mediaconv::wizard {

void TFileSlideDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
  // The pen and font set below stay inside this save/restore pair, so later items start from the
  // painter's own state.
  painter->save();
  QStyleOptionViewItem background = option;
  initStyleOption(&background, index);
  // The copy keeps the style's selection and hover state but loses text, icon and decoration size,
  // so the panel primitive has no label of its own under the slide's text.
  background.text.clear();
  background.icon = {};
  background.decorationSize = {};
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

  const QRect slide = option.rect;
  const QPixmap thumbnail =
      index.siblingAtColumn(convert::fcMainImage).data(Qt::DecorationRole).value<QPixmap>();
  // Centres the thumbnail: with a slide 100 high and a thumbnail 80 high it is drawn 10 below the
  // slide's top.
  painter->drawPixmap(slide.left(), slide.top() + (slide.height() - TFileListModel::kThumbnailHeight) / 2,
                      thumbnail);

  const bool selected = option.state & QStyle::State_Selected;
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  constexpr int kColumns[4] = {convert::fcFileMinName, convert::fcDuration, convert::fcBitrate,
                               convert::fcDimension};
  for (int line = 0; line < 4; ++line) {
    QFont font = option.font;
    font.setBold(line == 0);
    painter->setFont(font);
    const QRect box(slide.left() + kTextLeft, slide.top() + kLineTops[line], slide.width() - kTextLeft,
                    QFontMetrics(font).height());
    const QString text = ui::OneLine(index.siblingAtColumn(kColumns[line]).data(Qt::DisplayRole).toString());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(font).elidedText(text, Qt::ElideMiddle, box.width()));
  }
  // The tracks, in the free line under the name, quieter than the facts.
  const QString tracks = ui::OneLine(index.siblingAtColumn(convert::fcTracks).data(Qt::DisplayRole).toString());
  // An empty tracks column draws nothing. Otherwise the normal or highlighted text colour at 70%
  // opacity is used, elided at the right end.
  if (!tracks.isEmpty()) {
    QColor quiet = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    quiet.setAlphaF(0.7);
    painter->setPen(quiet);
    painter->setFont(option.font);
    const QRect box(slide.left() + kTextLeft, slide.top() + kTracksTop, slide.width() - kTextLeft,
                    QFontMetrics(option.font).height());
    painter->drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(option.font).elidedText(tracks, Qt::ElideRight, box.width()));
  }
  painter->restore();
}

QSize TFileSlideDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // The width follows the view but never drops below kTextLeft + 255, so the text column keeps at
  // least 255 pixels. The height is fixed.
  return {std::max(option.rect.width(), kTextLeft + 255), TFileListModel::kSlideHeight};
}

}  // namespace mediaconv::wizard
