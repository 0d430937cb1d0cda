/*
 * Paints a button from one pixmap per state, or draws it from the palette when there is none.
 * Enter and leave events keep hovered_ up to date, and focusInEvent records whether the mouse gave
 * the focus. CurrentState turns those flags and QAbstractButton's enabled, checked and down flags
 * into one state. paintEvent draws one of three things: the state's image, the fallback box or
 * glyph, or for transparent buttons only a highlight. Then it draws the focus ring when ShowsFocus
 * allows it, and last the caption.
 */
#include "ui/ImageButton.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>

#include "ui/Palette.h"

namespace mediaconv::ui {

// WA_Hover gives the widget hover events. With no images yet, the resize takes the fallback size
// of 88 by 30.
TImageButton::TImageButton(QWidget* parent) : QAbstractButton(parent) {
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  resize(sizeHint());
}

// The normal image sets the size, so replacing the images can change the button's geometry.
void TImageButton::SetImages(const std::array<QPixmap, kStateCount>& images) {
  images_ = images;
  resize(sizeHint());
  update();
}

// This only changes the size while the normal image is null; otherwise sizeHint ignores it.
void TImageButton::SetFallbackSize(QSize size) {
  fallbackSize_ = size;
  resize(sizeHint());
}

void TImageButton::SetGlyph(TGlyph glyph) {
  glyph_ = glyph;
  update();
}

void TImageButton::SetTransparent(bool transparent) {
  transparent_ = transparent;
  update();
}

// The order sets priority: a disabled checked button reads bsDisabled, and a checked button held
// down stays bsSelected.
TImageButton::TState TImageButton::CurrentState() const {
  if (!isEnabled()) return bsDisabled;
  if (isChecked()) return bsSelected;
  if (isDown()) return bsPressed;
  if (hovered_) return bsHover;
  return bsNormal;
}

// The window's WA_KeyboardFocusChange attribute is set once focus has moved by keyboard.
// focusByMouse_ hides the ring after a click even so.
bool TImageButton::ShowsFocus() const {
  return hasFocus() && !focusByMouse_ && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void TImageButton::focusInEvent(QFocusEvent* event) {
  // Recorded before the base handler runs, so the repaint it causes already sees the reason.
  focusByMouse_ = event->reason() == Qt::MouseFocusReason;
  QAbstractButton::focusInEvent(event);
}

QSize TImageButton::sizeHint() const {
  // The device-independent size divides out the pixel ratio: a 176 by 60 pixmap at ratio 2 gives
  // 88 by 30.
  return images_[bsNormal].isNull() ? fallbackSize_ : images_[bsNormal].deviceIndependentSize().toSize();
}

void TImageButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const TState state = CurrentState();
  if (!transparent_) {
    TState shown = state;
    // The fallback chain: selected without its own image shows pressed; any null image shows
    // normal. Example: checked with only a normal image gives bsSelected, then bsPressed (null),
    // then normal.
    if (shown == bsSelected && images_[bsSelected].isNull()) shown = bsPressed;
    const QPixmap& image = images_[shown].isNull() ? images_[bsNormal] : images_[shown];
    // PaintFallback gets the real state, not the substituted one, so its selected look stays
    // distinct.
    if (image.isNull())
      PaintFallback(painter, state);
    else
      painter.drawPixmap(rect(), image);
  } else if (state == bsHover || state == bsPressed || state == bsSelected) {
    // A soft highlight keeps the state readable on the dark band.
    painter.setPen(Qt::NoPen);
    // Pressed gets the stronger alpha of 56; hover and selected share 32.
    painter.setBrush(QColor(255, 255, 255, state == bsPressed ? 56 : 32));
    // The half-pixel inset keeps the antialiased edge inside the widget rectangle.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  }
  // Drawn after the background so the ring lies over any image.
  if (ShowsFocus()) PaintFocusRing(painter);
  if (text().isEmpty()) return;
  QFont font = BodyFont();
  font.setWeight(kEmphasis);
  painter.setFont(font);
  QColor colour = transparent_ ? Colour(palette::kWhite) : Colour(palette::kText);
  // A disabled caption keeps its colour at alpha 110, so it fades on light and dark backgrounds
  // alike.
  if (state == bsDisabled) colour.setAlpha(110);
  painter.setPen(colour);
  QRect textRect = rect();
  // Shifting the text down one pixel makes the caption follow the press.
  if (state == bsPressed) textRect.translate(0, 1);
  // TextShowMnemonic underlines the letter marked with & instead of showing the ampersand.
  painter.drawText(textRect, Qt::AlignCenter | Qt::TextShowMnemonic, text());
}

void TImageButton::PaintFallback(QPainter& painter, TState state) {
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (glyph_ != bgNone) {
    // Window glyphs sit on the dark frame band: white strokes, a soft
    // highlight under the mouse, the error colour behind a pressed close.
    if (state == bsHover || state == bsPressed) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(glyph_ == bgClose && state == bsPressed
                           ? Colour(palette::kError)
                           : QColor(255, 255, 255, state == bsPressed ? 56 : 32));
      painter.drawRoundedRect(box, kRadius, kRadius);
    }
    painter.setPen(QPen(Colour(palette::kWhite), 1.5, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = box.center();
    // Any glyph other than bgMinimize reaches the else branch, which draws the close cross: two
    // 10-pixel diagonals through the centre.
    if (glyph_ == bgMinimize) {
      painter.drawLine(QPointF(c.x() - 5, c.y() + 4), QPointF(c.x() + 5, c.y() + 4));
    } else {
      painter.drawLine(QPointF(c.x() - 5, c.y() - 5), QPointF(c.x() + 5, c.y() + 5));
      painter.drawLine(QPointF(c.x() - 5, c.y() + 5), QPointF(c.x() + 5, c.y() - 5));
    }
    return;
  }
  QColor fill = Colour(palette::kWhite);
  QColor line = Colour(palette::kBorder);
  if (state == bsHover) line = Colour(palette::kAccent);
  // Pressed and selected use the accent at alpha 28 as a tint, with a full accent edge.
  if (state == bsPressed || state == bsSelected) {
    fill = QColor(palette::kAccent);
    fill.setAlpha(28);
    line = Colour(palette::kAccent);
  }
  // The disabled check comes last so it overrides the fill; the edge stays the border colour,
  // because disabled is never hover.
  if (state == bsDisabled) fill = Colour(palette::kSurface);
  painter.setPen(QPen(line, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(box, kRadius, kRadius);
}

void TImageButton::PaintFocusRing(QPainter& painter) {
  // The accent colour on light buttons; white where the button sits on the
  // dark frame band (transparent captions, window glyphs).
  // A selected button is filled with the accent: there the ring is white,
  // a little further in.
  const bool onDark = transparent_ || glyph_ != bgNone;
  // onAccent only applies to light buttons in the selected state, which the fallback and images
  // fill with accent.
  const bool onAccent = !onDark && CurrentState() == bsSelected;
  QColor ring = onDark || onAccent ? Colour(palette::kWhite) : Colour(palette::kAccent);
  ring.setAlpha(onDark ? 200 : 230);
  // The deeper inset for selected buttons moves the ring off the accent edge. The radius shrinks
  // with the inset so the ring follows the corners.
  const qreal inset = onAccent ? 3.0 : 1.5;
  // save and restore keep this pen and brush from leaking into the caption drawing that follows in
  // paintEvent.
  painter.save();
  painter.setPen(QPen(ring, 2));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kRadius - inset + 0.5,
                          kRadius - inset + 0.5);
  painter.restore();
}

void TImageButton::keyPressEvent(QKeyEvent* event) {
  // Enter on a focused button presses it, as Space does.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    // A disabled button still accepts Enter, so the key is not passed on to the parent.
    event->accept();
    if (isEnabled()) click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void TImageButton::enterEvent(QEnterEvent* event) {
  // hovered_ feeds CurrentState; the update repaints in the new state.
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void TImageButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void TImageButton::changeEvent(QEvent* event) {
  // The enabled state changes the look through CurrentState, so the button repaints.
  if (event->type() == QEvent::EnabledChange) update();
  QAbstractButton::changeEvent(event);
}

}  // namespace mediaconv::ui
