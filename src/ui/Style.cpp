/*
 * Builds the application's look from the palette constants: fonts, a Fusion-based proxy style, a
 * style sheet and a QPalette. The proxy style draws the check box and radio indicators itself, so
 * chosen ones show a tick or a dot. ApplicationStyleSheet assembles one sheet string block by
 * block with QString::arg. ApplyApplicationStyle installs the style, font, palette and sheet.
 */
#include "ui/Style.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>

#include "ui/Palette.h"

namespace mediaconv::ui {

QFont BodyFont() {
  QFont font(kFontFamily);
  font.setPointSize(kFontSize);
  return font;
}

QFont TitleFont(bool emphasised) {
  QFont font(kFontFamily);
  font.setPointSize(kLargeFontSize);
  if (emphasised) font.setWeight(kEmphasis);
  return font;
}

namespace {

// QColor::name gives the "#rrggbb" form that the style sheet accepts.
QString Hex(QRgb rgb) { return Colour(rgb).name(); }

constexpr int kIndicatorSize = 16;

// Check boxes and radio buttons drawn in the palette's colours. A style
// sheet can only fill a checked box; a box without its tick, or a radio
// button without its dot, does not read as chosen.
class TIndicatorStyle : public QProxyStyle {
 public:
  // Every element not overridden below is drawn by Fusion.
  TIndicatorStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    switch (metric) {
      case PM_IndicatorWidth:
      case PM_IndicatorHeight:
      case PM_ExclusiveIndicatorWidth:
      case PM_ExclusiveIndicatorHeight:
        // All four indicator metrics are the same 16 pixels, so check boxes and radio buttons line
        // up.
        return kIndicatorSize;
      default:
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    // Only the two indicator primitives are replaced; everything else goes to the base style.
    if (element == PE_IndicatorCheckBox || element == PE_IndicatorRadioButton)
      DrawIndicator(*option, *painter, element == PE_IndicatorRadioButton);
    else
      QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  static void DrawIndicator(const QStyleOption& option, QPainter& painter, bool round) {
    using namespace palette;
    // State_NoChange, the partly checked state of a tristate box, counts as on and later draws a
    // dash instead of a tick.
    const bool on = option.state & (State_On | State_NoChange);
    const bool enabled = option.state & State_Enabled;
    // Hover is ignored on disabled indicators, so they never take the hover accent.
    const bool hovered = enabled && (option.state & State_MouseOver);
    const QColor accent = Colour(hovered ? kAccentHover : kAccent);
    QColor fill = on ? accent : Colour(kWhite);
    QColor edge = on || hovered ? accent : Colour(kBorder);
    // A disabled chosen indicator is filled and edged in the border colour. A disabled unchosen
    // one keeps its white fill and border edge.
    if (!enabled && on) fill = edge = Colour(kBorder);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const int side = std::min(option.rect.width(), option.rect.height());
    // The box is a square of the shorter side, centred vertically. Example: a 16 by 20 rectangle
    // gives a 16-pixel square 2 pixels down, then inset half a pixel.
    const QRectF box = QRectF(option.rect.x(), option.rect.y() + (option.rect.height() - side) / 2.0, side, side)
                           .adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(edge, 1));
    painter.setBrush(fill);
    if (round)
      painter.drawEllipse(box);
    else
      painter.drawRoundedRect(box, 3, 3);
    if (on) DrawMark(painter, box, round, option.state & State_NoChange);
    painter.restore();
  }

  static void DrawMark(QPainter& painter, const QRectF& box, bool round, bool partly) {
    const QColor mark = Colour(palette::kWhite);
    // u maps a 16-unit design grid onto the box. A 16-pixel indicator gives a 15-pixel box after
    // the inset, so u is 0.9375 and the dot radius is about 2.8 pixels.
    const double u = box.width() / 16.0;
    if (round) {
      painter.setPen(Qt::NoPen);
      painter.setBrush(mark);
      painter.drawEllipse(box.center(), 3 * u, 3 * u);
      return;
    }
    QPen pen(mark, 2 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QPointF o = box.topLeft();
    if (partly) {
      painter.drawLine(o + QPointF(4 * u, 8 * u), o + QPointF(12 * u, 8 * u));
      return;
    }
    // The three points form a tick: down to the lower middle, then up to the right.
    const QPointF tick[] = {o + QPointF(4 * u, 8.5 * u), o + QPointF(7 * u, 11.5 * u), o + QPointF(12 * u, 5 * u)};
    painter.drawPolyline(tick, 3);
  }
};

}  // namespace

// QApplication::setStyle takes ownership of the style it is given.
QStyle* CreateApplicationStyle() { return new TIndicatorStyle; }

// Each block fills %1, %2 and so on from its arg list in order; one placeholder may appear several
// times.
QString ApplicationStyleSheet() {
  using namespace palette;
  const QString text = Hex(kText), border = Hex(kBorder), accent = Hex(kAccent), hover = Hex(kAccentHover),
                secondary = Hex(kSecondary), white = Hex(kWhite), surface = Hex(kSurface);
  const QString radius = QString::number(kRadius) + "px";
  QString sheet;
  // Roles for labels whose colour carries meaning; the palette colours the rest.
  sheet += QString(
               "QLabel[role=\"link\"] { color: %1; }\n"
               "QLabel[role=\"secondary\"] { color: %2; }\n"
               "QPlainTextEdit[role=\"error\"] { color: %3; }\n")
               .arg(accent, secondary, Hex(kError));
  // Selected items take the accent background with white text, because %1 is white in both
  // properties.
  sheet += QString(
               "QListView, QListWidget, QTreeView, QTreeWidget, QPlainTextEdit, QTextEdit {"
               " background: %1; border: 1px solid %2; border-radius: %3;"
               " selection-background-color: %4; selection-color: %1; }\n")
               .arg(white, border, radius, accent);
  sheet += "QListWidget::item { padding: 4px 8px; }\n";
  sheet += QString(
               "QHeaderView::section { background: %1; color: %2; border: none;"
               " border-bottom: 1px solid %3; padding: 4px 8px; }\n")
               .arg(surface, secondary, border);
  sheet += QString(
               "QLineEdit, QComboBox { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: 4px 8px; min-height: 16px; }\n"
               "QLineEdit:focus, QComboBox:focus { border-color: %4; }\n"
               "QComboBox::drop-down { border: none; width: 20px; }\n"
               "QComboBox QAbstractItemView { background: %1; border: 1px solid %2;"
               " selection-background-color: %4; selection-color: %1; }\n")
               .arg(white, border, radius, accent);
  sheet += QString(
               "QGroupBox { border: 1px solid %1; border-radius: %2; margin-top: 12px; padding: 8px; }\n"
               "QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 4px; color: %3; }\n")
               .arg(border, radius, secondary);
  sheet += QString(
               "QCheckBox, QRadioButton { spacing: 8px; }\n");
  // The default button is filled with the accent and white text, and turns to the accent hover
  // colour under the mouse.
  sheet += QString(
               "QPushButton { background: %1; border: 1px solid %2; border-radius: %3;"
               " padding: 4px 16px; min-height: 18px; }\n"
               "QPushButton:hover { border-color: %4; }\n"
               "QPushButton:pressed { background: %2; }\n"
               "QPushButton:disabled { color: %5; }\n"
               "QPushButton:default { background: %4; border-color: %4; color: %1; }\n"
               "QPushButton:default:hover { background: %6; }\n")
               .arg(white, border, radius, accent, secondary, hover);
  sheet += QString(
               "QProgressBar { border: 1px solid %1; border-radius: %2; background: %3;"
               " text-align: center; height: 14px; }\n"
               "QProgressBar::chunk { background: %4; border-radius: %2; }\n")
               .arg(border, radius, white, accent);
  sheet += QString(
               "QMenu { background: %1; border: 1px solid %2; padding: 4px 0; }\n"
               "QMenu::item { padding: 6px 24px 6px 16px; }\n"
               "QMenu::item:selected { background: %3; color: %1; }\n"
               "QMenu::separator { height: 1px; background: %2; margin: 4px 8px; }\n")
               .arg(white, border, accent);
  // Add-line and sub-line of zero size remove the arrow buttons, leaving only the handle.
  sheet +=
      QString(
          "QScrollBar:vertical { width: 10px; background: transparent; }\n"
          "QScrollBar:horizontal { height: 10px; background: transparent; }\n"
          "QScrollBar::handle { background: %1; border-radius: 4px; min-height: 24px; min-width: 24px; }\n"
          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n")
          .arg(border);
  return sheet;
}

void ApplyApplicationStyle(QApplication& app) {
  // The style is installed before the sheet, which is drawn on top of it.
  app.setStyle(CreateApplicationStyle());
  app.setFont(BodyFont());
  // Starting from the current palette keeps every role not set below.
  QPalette pal = app.palette();
  pal.setColor(QPalette::Window, Colour(palette::kSurface));
  pal.setColor(QPalette::WindowText, Colour(palette::kText));
  pal.setColor(QPalette::Base, Colour(palette::kWhite));
  pal.setColor(QPalette::Text, Colour(palette::kText));
  pal.setColor(QPalette::Button, Colour(palette::kWhite));
  pal.setColor(QPalette::ButtonText, Colour(palette::kText));
  pal.setColor(QPalette::Highlight, Colour(palette::kAccent));
  pal.setColor(QPalette::HighlightedText, Colour(palette::kWhite));
  pal.setColor(QPalette::Link, Colour(palette::kAccent));
  pal.setColor(QPalette::PlaceholderText, Colour(palette::kSecondary));
  app.setPalette(pal);
  app.setStyleSheet(ApplicationStyleSheet());
}

}  // namespace mediaconv::ui
