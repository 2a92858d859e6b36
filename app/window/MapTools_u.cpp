/*
 * Two child widgets drawn over the map, plus a formatter for lengths. Both widgets ignore the
 * mouse and use an event filter on the map's Resize to keep their place. TMapScaleBar sizes itself
 * from its bar and end texts and sits in the map's bottom-right corner. TMapSketch covers the
 * whole map and draws a line through raster pixels. Both convert raster pixels to widget units by
 * dividing by the device pixel ratio.
 */
#include "MapTools_u.h"

#include <cmath>

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "GeneralHelpers_u.h"

namespace {

constexpr int CMargin = 6;  // from the map's edges and inside the box
constexpr int CBarHeight = 6;

QString Text(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

TMapScaleBar::TMapScaleBar(QWidget& map) : QWidget(&map) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  map.installEventFilter(this);
  hide();
}

void TMapScaleBar::SetBar(double metres, int parts, double pixels) {
  FMetres = metres;
  FParts = parts;
  FPixels = pixels;
  // From 1000 m the end text is in kilometres: 2500 m is written as 2500 / 1000 with " км".
  const bool kilometres = metres >= 1000;
  FEndText = Text(FloatToStr(kilometres ? metres / 1000 : metres)) + (kilometres ? QStringLiteral(" км") : QStringLiteral(" м"));
  // The text and values are stored even when the bar is hidden, so the getters reflect the last
  // call.
  if (parts <= 0) {
    hide();
    return;
  }
  // Resizes first, because FollowParent places the bar using its own width and height.
  resize(sizeHint());
  FollowParent();
  show();
  update();
}

QSize TMapScaleBar::sizeHint() const {
  const QFontMetrics metrics(font());
  // The bar length is in raster pixels: 200 pixels at a ratio of 2 take 100 widget units.
  const double bar = FPixels / devicePixelRatioF();
  // Half of the end text and half of "0" stick out past the bar's ends, because both texts are
  // centred on those ends.
  const int width = static_cast<int>(std::ceil(bar)) + metrics.horizontalAdvance(FEndText) / 2 +
                    metrics.horizontalAdvance(QStringLiteral("0")) / 2 + 2 * CMargin;
  return QSize(width, metrics.height() + CBarHeight + 2 * CMargin + 2);
}

void TMapScaleBar::FollowParent() {
  if (const QWidget* map = parentWidget()) move(map->width() - width() - CMargin, map->height() - height() - CMargin);
}

bool TMapScaleBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
  // Returns false, so the map still receives its own resize.
  return false;
}

void TMapScaleBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(QColor(255, 255, 255, 225));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  const QFontMetrics metrics(font());
  const double bar = FPixels / devicePixelRatioF();
  // The bar starts half a "0" in from the margin, so the "0" can be centred on its left end.
  const double left = CMargin + metrics.horizontalAdvance(QStringLiteral("0")) / 2.0;
  const double top = CMargin + metrics.height() + 2;
  p.setPen(QPen(Qt::black, 1));
  for (int part = 0; part < FParts; ++part) {
    // Parts alternate black and white, starting with black.
    p.setBrush(part % 2 == 0 ? Qt::black : Qt::white);
    p.drawRect(QRectF(left + bar * part / FParts, top, bar / FParts, CBarHeight));
  }
  const double textWidth = metrics.horizontalAdvance(FEndText);
  p.drawText(QRectF(left - 20, CMargin, 40, metrics.height()), Qt::AlignHCenter | Qt::AlignVCenter, QStringLiteral("0"));
  p.drawText(QRectF(left + bar - textWidth / 2, CMargin, textWidth + 1, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
             FEndText);
}

QString MapLengthText(double metres) {
  // Kilometres with two decimals from 10000 m; below that, metres with one decimal, so 9999 m
  // stays in metres.
  if (metres >= 10000) return Text(FormatFixed(metres / 1000, 2)) + QStringLiteral(" км");
  return Text(FormatFixed(metres, 1)) + QStringLiteral(" м");
}

TMapSketch::TMapSketch(QWidget& map) : QWidget(&map) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(map.rect());
  map.installEventFilter(this);
}

void TMapSketch::SetLine(std::vector<QPointF> pixels, const QString& text) {
  FPixels = std::move(pixels);
  FText = text;
  update();
}

bool TMapSketch::eventFilter(QObject* watched, QEvent* event) {
  // Keeps covering the whole map after a resize; returns false so the map still receives the
  // event.
  if (watched == parentWidget() && event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
  return false;
}

void TMapSketch::paintEvent(QPaintEvent*) {
  if (FPixels.empty()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The raster is shown one of its pixels to one device pixel.
  const double ratio = devicePixelRatioF();
  QPainterPath path;
  for (size_t k = 0; k < FPixels.size(); ++k) {
    // Adds 0.5 to reach the centre of the raster pixel, then divides by the ratio to get widget
    // units.
    const QPointF at((FPixels[k].x() + 0.5) / ratio, (FPixels[k].y() + 0.5) / ratio);
    if (k == 0)
      path.moveTo(at);
    else
      path.lineTo(at);
  }
  // A white edge keeps the line seen over dark colours and black isobaths.
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setPen(QPen(QColor(200, 0, 120), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(path);
  p.setBrush(Qt::white);
  p.setPen(QPen(QColor(200, 0, 120), 1.5));
  for (const QPointF& pixel : FPixels) p.drawEllipse(QPointF((pixel.x() + 0.5) / ratio, (pixel.y() + 0.5) / ratio), 3, 3);
  if (FText.isEmpty()) return;
  const QFontMetrics metrics(font());
  const QPointF last((FPixels.back().x() + 0.5) / ratio, (FPixels.back().y() + 0.5) / ratio);
  QRectF box(0, 0, metrics.horizontalAdvance(FText) + 8, metrics.height() + 4);
  box.moveTopLeft(last + QPointF(10, -box.height() - 6));
  // Kept inside the map when the point lies near its right or top edge.
  if (box.right() > width()) box.moveRight(last.x() - 10);
  // Near the top edge the box is placed below the last point.
  if (box.top() < 0) box.moveTop(last.y() + 6);
  p.setPen(QColor(90, 90, 90));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRect(box);
  p.setPen(Qt::black);
  p.drawText(box, Qt::AlignCenter, FText);
}
