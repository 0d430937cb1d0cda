/*
 * Makes a QLabel act as a link: hover or keyboard focus underlines it, and a left release inside
 * it or Enter or Space emits Clicked.
 */
#include "ui/LinkLabel.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace mediaconv::ui {

TLinkLabel::TLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

void TLinkLabel::SetUnderline(bool underline) {
  QFont f = font();
  f.setUnderline(underline);
  setFont(f);
}

void TLinkLabel::SetKeyboardReachable(bool reachable) {
  setFocusPolicy(reachable ? Qt::StrongFocus : Qt::NoFocus);
}

void TLinkLabel::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  SetUnderline(true);
  QLabel::enterEvent(event);
}

void TLinkLabel::leaveEvent(QEvent* event) {
  hovered_ = false;
  // The underline stays while the label still has keyboard focus.
  SetUnderline(hasFocus());
  QLabel::leaveEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Keys only click when SetKeyboardReachable gave the label a focus policy; held keys do not
  // repeat the click.
  if (focusPolicy() != Qt::NoFocus &&
      (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()) {
    event->accept();
    emit Clicked();
    return;
  }
  QLabel::keyPressEvent(event);
}

void TLinkLabel::focusInEvent(QFocusEvent* event) {
  SetUnderline(true);
  QLabel::focusInEvent(event);
}

void TLinkLabel::focusOutEvent(QFocusEvent* event) {
  // The underline stays while the mouse is still over the label.
  SetUnderline(hovered_);
  QLabel::focusOutEvent(event);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // A release outside the rectangle does not click, so dragging off the label cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit Clicked();
  QLabel::mouseReleaseEvent(event);
}

}  // namespace mediaconv::ui
