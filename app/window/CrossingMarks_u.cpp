/*
 * Colours crossing marks by a signed depth difference and draws them as outlined dots on a child
 * widget laid over the map. The widget watches its parent's events so that it keeps the map's size
 * after every resize, and it lets mouse events pass through to the map. SetMarks replaces the
 * whole list and asks for a repaint. Mark positions are raster pixels and are turned into the
 * widget's coordinates only when painting.
 */
#include "CrossingMarks_u.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QPainter>

namespace {

constexpr double CMarkRadius = 4;  // in the window's pixels
constexpr double CFullColourAt = 1;  // metres

// Linear interpolation of one channel, rounded to the nearest integer: a share of 0 gives `from`
// and a share of 1 gives `to`.
int Blend(int from, int to, double share) { return static_cast<int>(std::lround(from + (to - from) * share)); }

QColor Blend(const QColor& from, const QColor& to, double share) {
  return QColor(Blend(from.red(), to.red(), share), Blend(from.green(), to.green(), share),
                Blend(from.blue(), to.blue(), share));
}

}  // namespace

QColor CrossingDifferenceColour(double metres) {
  // A NaN or infinite difference gets neutral mid grey instead of a blend.
  if (!std::isfinite(metres)) return QColor(128, 128, 128);
  const QColor agree(235, 235, 235), shallower(30, 70, 220), deeper(215, 30, 30);
  // Example: -0.5 m gives a share of 0.5 toward blue, which is (133, 153, 228). At -3 m the share
  // is clamped to 1, which is full blue. A difference of exactly 0 takes the deeper branch, but a
  // share of 0 leaves it at the agreeing grey.
  const double share = std::min(std::fabs(metres) / CFullColourAt, 1.0);
  return Blend(agree, metres < 0 ? shallower : deeper, share);
}

TCrossingMarks::TCrossingMarks(QWidget& map) : QWidget(&map) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(map.rect());
  map.installEventFilter(this);
}

void TCrossingMarks::SetMarks(std::vector<TCrossingMark> marks) {
  FMarks = std::move(marks);
  update();
}

bool TCrossingMarks::eventFilter(QObject* watched, QEvent* event) {
  // Returning false lets the map handle its own resize as well.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void TCrossingMarks::paintEvent(QPaintEvent*) {
  if (FMarks.empty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QColor(40, 40, 40), 1));
  // The raster is shown one of its pixels to one device pixel.
  const double ratio = devicePixelRatioF();
  for (const TCrossingMark& mark : FMarks) {
    painter.setBrush(mark.Colour);
    // Adding 0.5 centres the dot in the raster pixel, and dividing converts device pixels to
    // logical ones. For example, pixel (10, 20) at ratio 2 is drawn at (5.25, 10.25).
    painter.drawEllipse(QPointF((mark.Pixel.x() + 0.5) / ratio, (mark.Pixel.y() + 0.5) / ratio), CMarkRadius,
                        CMarkRadius);
  }
}
