/*
 * Holds the line drawings for each TPictogram as painter paths in a 24-unit box and strokes them
 * at any size. Path builds each drawing by adding small pieces (rounded rectangles, circles,
 * lines, polylines, keypad dots) into one unscaled path. DrawPictogram maps that path into the
 * target box with a transform. It then strokes the result with round caps and joins and no fill.
 * Because the path is transformed rather than the painter, the pen width stays in device pixels
 * whatever the box size.
 */
#include "Pictograms.h"

#include <QPainterPath>
#include <QTransform>

namespace assetgen {
namespace {

// The same radius r is used on both axes, so corners are circular.
QPainterPath RoundRect(double x, double y, double w, double h, double r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  return path;
}

QPainterPath Circle(double cx, double cy, double r) {
  QPainterPath path;
  path.addEllipse(QPointF(cx, cy), r, r);
  return path;
}

// An open two-point subpath that is stroked, never filled.
QPainterPath Line(double x1, double y1, double x2, double y2) {
  QPainterPath path(QPointF(x1, y1));
  path.lineTo(x2, y2);
  return path;
}

// The first point starts the subpath and the rest extend it; an empty list gives an empty path,
// and closed adds the segment from the last point back to the first.
QPainterPath Polyline(std::initializer_list<QPointF> points, bool closed = false) {
  QPainterPath path;
  bool first = true;
  for (const QPointF& point : points) {
    if (first)
      path.moveTo(point);
    else
      path.lineTo(point);
    first = false;
  }
  if (closed) path.closeSubpath();
  return path;
}

// Keys of a keypad: short dashes on a grid.
QPainterPath Keys(double left, double top, int columns, int rows, double pitchX, double pitchY) {
  QPainterPath path;
  // For example, Keys(9, 15, 3, 2, 3, 3) puts 6 dots at x 9, 12, 15 and y 15, 18.
  for (int row = 0; row < rows; ++row)
    for (int column = 0; column < columns; ++column) {
      const double x = left + column * pitchX, y = top + row * pitchY;
      // A dash 0.01 long is stroked with a round cap, so it shows as a dot one pen width across.
      path.addPath(Line(x, y, x + 0.01, y));
    }
  return path;
}

// Coordinates are pictogram units in the 24 by 24 box; the same pieces combined differently give
// each drawing.
QPainterPath Path(TPictogram pictogram) {
  QPainterPath path;
  switch (pictogram) {
    case pgVideo:
      path.addPath(RoundRect(2, 4, 20, 16, 3));
      // Closed, so the play triangle's third side is stroked too.
      path.addPath(Polyline({{10, 8.5}, {15.5, 12}, {10, 15.5}}, true));
      break;
    case pgFilm:
      path.addPath(RoundRect(3, 3, 18, 18, 3));
      path.addPath(Line(8, 3, 8, 21));
      path.addPath(Line(16, 3, 16, 21));
      path.addPath(Line(3, 12, 21, 12));
      path.addPath(Line(3, 7.5, 8, 7.5));
      path.addPath(Line(3, 16.5, 8, 16.5));
      path.addPath(Line(16, 7.5, 21, 7.5));
      path.addPath(Line(16, 16.5, 21, 16.5));
      break;
    case pgAudio:
      path.addPath(Polyline({{9, 18}, {9, 5}, {21, 3}, {21, 16}}));
      path.addPath(Circle(6, 18, 3));
      path.addPath(Circle(18, 16, 3));
      break;
    case pgWave:
      path.addPath(Line(3, 10, 3, 14));
      path.addPath(Line(7, 6, 7, 18));
      path.addPath(Line(11, 3, 11, 21));
      path.addPath(Line(15, 8, 15, 16));
      path.addPath(Line(19, 5, 19, 19));
      path.addPath(Line(23, 10, 23, 14));
      // The bars run from x 3 to 23, centred on 13; shifting by -1 puts them at 2 to 22, centred
      // on 12 like the other drawings.
      path.translate(-1, 0);
      break;
    case pgPlayer:
      path.addPath(RoundRect(5, 2, 14, 20, 3));
      path.addPath(RoundRect(8, 5, 8, 5, 1));
      path.addPath(Circle(12, 16, 3));
      break;
    case pgPhone:
      path.addPath(RoundRect(6, 2, 12, 20, 3));
      path.addPath(Line(11, 18, 13, 18));
      break;
    case pgTv:
      path.addPath(RoundRect(2, 4, 20, 13, 2));
      path.addPath(Line(8, 21, 16, 21));
      path.addPath(Line(12, 17, 12, 21));
      break;
    case pgHandheld:
      // A radius of 6 is half the 12-unit height, so both ends are fully rounded.
      path.addPath(RoundRect(1, 6, 22, 12, 6));
      path.addPath(RoundRect(7.5, 8.5, 9, 7, 1));
      path.addPath(Line(3.5, 12, 5.5, 12));
      // Two near-zero lines stroke as the two button dots on the right.
      path.addPath(Line(19.5, 11, 19.51, 11));
      path.addPath(Line(19.5, 13.5, 19.51, 13.5));
      break;
    case pgKeyPhone:
      path.addPath(RoundRect(5, 2, 14, 20, 3));
      path.addPath(RoundRect(8, 5, 8, 6, 1));
      path.addPath(Keys(9, 15, 3, 2, 3, 3));
      break;
    case pgMobile:
      path.addPath(RoundRect(7, 2, 10, 20, 3));
      path.addPath(RoundRect(10, 5, 4, 4, 0.5));
      // Four dots at x 10, 14 and y 13, 17.
      path.addPath(Keys(10, 13, 2, 2, 4, 4));
      break;
    case pgTablet:
      path.addPath(RoundRect(4, 2, 16, 20, 2.5));
      path.addPath(Line(11, 18, 13, 18));
      break;
    case pgRobot: {
      // A domed head with antennae over a rounded body.
      QPainterPath head;
      head.moveTo(5, 10);
      // The rectangle spans x 5 to 19 and y 3 to 17 (centre (12, 10), radius 7); starting at 180
      // degrees, which is (5, 10) where moveTo left the pen, a -180 sweep runs clockwise over the
      // top to (19, 10), and closeSubpath draws the flat bottom of the dome.
      head.arcTo(QRectF(5, 3, 14, 14), 180, -180);
      head.closeSubpath();
      path.addPath(head);
      path.addPath(Line(8, 4.6, 6.6, 2.4));
      path.addPath(Line(16, 4.6, 17.4, 2.4));
      path.addPath(Circle(9.5, 7.2, 0.6));
      path.addPath(Circle(14.5, 7.2, 0.6));
      path.addPath(RoundRect(5, 12, 14, 9, 2.5));
      break;
    }
    case pgDownload:
      path.addPath(Line(12, 3, 12, 15));
      path.addPath(Polyline({{7, 10}, {12, 15}, {17, 10}}));
      path.addPath(Polyline({{3, 15}, {3, 19}, {4, 21}, {20, 21}, {21, 19}, {21, 15}}));
      break;
    case pgConvert: {
      // The ring has centre (12, 12) and radius 8; the upper arc runs from 180 degrees to 30
      // degrees, ending at about (18.9, 8), where the first arrowhead's corner sits.
      const QRectF ring(4, 4, 16, 16);
      QPainterPath upper;
      // arcMoveTo starts the subpath on the ring, so no line is drawn from the path's origin.
      upper.arcMoveTo(ring, 180);
      upper.arcTo(ring, 180, -150);
      path.addPath(upper);
      path.addPath(Polyline({{14.6, 6.8}, {18.9, 8}, {20.1, 3.6}}));
      QPainterPath lower;
      lower.arcMoveTo(ring, 0);
      // The lower arc runs from 0 degrees to 210 degrees, ending at about (5.1, 16), the second
      // arrowhead's corner.
      lower.arcTo(ring, 0, -150);
      path.addPath(lower);
      path.addPath(Polyline({{9.4, 17.2}, {5.1, 16}, {3.9, 20.4}}));
      break;
    }
    case pgLink:
      // Two pill shapes, each with radius 4 on an 8-unit height, overlap from x 11 to 13 to look
      // linked.
      path.addPath(RoundRect(2, 8, 11, 8, 4));
      path.addPath(RoundRect(11, 8, 11, 8, 4));
      break;
    case pgMinimize:
      path.addPath(Line(6, 12, 18, 12));
      break;
    case pgClose:
      path.addPath(Line(6.5, 6.5, 17.5, 17.5));
      path.addPath(Line(17.5, 6.5, 6.5, 17.5));
      break;
    case pgCheck:
      path.addPath(Polyline({{5, 12.5}, {10, 17.5}, {19, 7}}));
      break;
  }
  return path;
}

}  // namespace

void DrawPictogram(QPainter& painter, TPictogram pictogram, const QRectF& box, const QColor& colour,
                   double stroke) {
  // Applied to a point, the scale acts before the translation, so unit (12, 12) drawn into box
  // (41, 21, 36, 36) of the 24-unit box lands at (41 + 18, 21 + 18) = (59, 39).
  QTransform toBox;
  toBox.translate(box.left(), box.top());
  toBox.scale(box.width() / kPictogramBox, box.height() / kPictogramBox);
  // The caller's pen and brush come back after restore.
  painter.save();
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Mapping the path rather than setting the transform on the painter is what keeps the stroke
  // width unscaled.
  painter.drawPath(toBox.map(Path(pictogram)));
  painter.restore();
}

}  // namespace assetgen
