/*
 * Draws a depth profile as a chart and puts it in a small top-level window. SetProfile stores the
 * profile and derives the depth range and the tick steps of both axes. Plot and Place read those
 * values to map distance and depth to pixels. Paint does all the drawing and is shared by
 * paintEvent and Picture, so a saved picture matches what is on screen. The window only lays out
 * the chart and its two buttons; it connects no clicks itself and hands the buttons out through
 * accessors.
 */
#include "DepthProfileChart_u.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "CairoPage_u.h"
#include "GeneralHelpers_u.h"

namespace {

// Room for the figures and titles of the axes, in the chart's pixels.
constexpr double CLeft = 62, CRight = 14, CTop = 26, CBottom = 40;

const QColor CSurfaceColour(30, 80, 190);
const QColor CSoundingColour(225, 110, 0);

QString Text(const std::string& s) { return QString::fromStdString(s); }

// A tick's figure without the noise of a sum of steps (and never "-0").
QString TickText(double value, double step) { return Text(FloatToStr(std::round(value / step) * step + 0.0)); }

}  // namespace

TDepthProfileChart::TDepthProfileChart(QWidget* parent) : QWidget(parent) { setMinimumSize(320, 180); }

void TDepthProfileChart::SetProfile(TDepthProfile profile) {
  FProfile = std::move(profile);
  // These sentinels are replaced by the first finite depth. NaN and infinite depths never widen
  // the range.
  double shallowest = 1e300, deepest = -1e300;
  const auto take = [&](double depth) {
    if (!std::isfinite(depth)) return;
    shallowest = std::min(shallowest, depth);
    deepest = std::max(deepest, depth);
  };
  for (const TProfilePoint& p : FProfile.Surface) take(p.Depth);
  for (const TProfileSounding& s : FProfile.Soundings) take(s.Depth);
  // When no depth is finite, the sentinels are still crossed, so the axis collapses to 0 and is
  // then widened by the minimum span.
  if (shallowest > deepest) shallowest = deepest = 0;
  // At least half a metre of depth, and round figures at both ends.
  const double span = std::max(deepest - shallowest, 0.5);
  FDepthStep = NiceStep(span / 5);
  // The range is padded by 2% of the span at each end and then rounded outward to whole steps.
  // Example, if NiceStep gives 1 for depths 2.3 to 7.9: the top is floor(2.188) = 2 and the bottom
  // is ceil(8.012) = 9.
  FTopDepth = std::floor((shallowest - 0.02 * span) / FDepthStep) * FDepthStep;
  FBottomDepth = std::ceil((deepest + 0.02 * span) / FDepthStep) * FDepthStep;
  // A length below 1 m is treated as 1 m, so a zero-length line still gets a positive step.
  FDistanceStep = NiceStep(std::max(FProfile.Length, 1.0) / 6);
  update();
}

QRectF TDepthProfileChart::Plot(QSize size) const {
  // The plot keeps at least one pixel each way even when the widget is smaller than the margins.
  return QRectF(CLeft, CTop, std::max(size.width() - CLeft - CRight, 1.0), std::max(size.height() - CTop - CBottom, 1.0));
}

QPointF TDepthProfileChart::Place(QSize size, double distance, double depth) const {
  const QRectF plot = Plot(size);
  // A non-positive length is treated as 1 to avoid dividing by zero. Depth grows downward:
  // FTopDepth maps to the plot's top edge.
  const double length = FProfile.Length > 0 ? FProfile.Length : 1;
  return QPointF(plot.left() + plot.width() * distance / length,
                 plot.top() + plot.height() * (depth - FTopDepth) / (FBottomDepth - FTopDepth));
}

QImage TDepthProfileChart::Picture(QSize size) const {
  // No alpha channel. The white fill stands in for the white background that paintEvent paints on
  // screen.
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter p(&picture);
  p.setFont(font());
  Paint(p, size);
  return picture;
}

void TDepthProfileChart::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  Paint(p, size());
}

void TDepthProfileChart::Paint(QPainter& p, QSize size) const {
  const QRectF plot = Plot(size);
  const QFontMetrics metrics(p.font());
  p.setRenderHint(QPainter::Antialiasing);

  // The grid and the figures of both axes.
  p.setPen(QPen(QColor(225, 225, 225), 1));
  // The tolerance of a millionth of a step keeps the last line, at FBottomDepth, despite rounding
  // in the additions. The pen alternates between grid grey for lines and black for figures.
  for (double depth = FTopDepth; depth <= FBottomDepth + FDepthStep * 1e-6; depth += FDepthStep) {
    const double y = Place(size, 0, depth).y();
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(Qt::black);
    p.drawText(QRectF(0, y - metrics.height() / 2.0, CLeft - 6, metrics.height()), Qt::AlignRight | Qt::AlignVCenter,
               TickText(depth, FDepthStep));
    p.setPen(QPen(QColor(225, 225, 225), 1));
  }
  // Distance ticks start at 0. The last one lies at or just before the line's length, so the right
  // edge may have no figure.
  for (double distance = 0; distance <= FProfile.Length + FDistanceStep * 1e-6; distance += FDistanceStep) {
    const double x = Place(size, distance, FTopDepth).x();
    p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    p.setPen(Qt::black);
    p.drawText(QRectF(x - 40, plot.bottom() + 2, 80, metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
               TickText(distance, FDistanceStep));
    p.setPen(QPen(QColor(225, 225, 225), 1));
  }
  p.setPen(QPen(QColor(90, 90, 90), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
  p.setPen(Qt::black);
  p.drawText(QRectF(plot.left(), size.height() - metrics.height() - 2, plot.width(), metrics.height()), Qt::AlignHCenter,
             QStringLiteral("Расстояние, м"));
  p.save();
  // After the translation and the -90° rotation, x runs upward along the plot's height, so the
  // rectangle centred on 0 centres the title vertically.
  p.translate(4, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-plot.height() / 2, 0, plot.height(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
             QStringLiteral("Глубина, м"));
  p.restore();

  // The soundings under the surface's line, which they are compared with.
  p.setClipRect(plot.adjusted(-4, -4, 4, 4));
  p.setPen(Qt::NoPen);
  p.setBrush(CSoundingColour);
  // Soundings go down first so that the surface line is painted over them.
  for (const TProfileSounding& s : FProfile.Soundings) p.drawEllipse(Place(size, s.Distance, s.Depth), 2.2, 2.2);
  QPainterPath surface;
  bool drawing = false;
  for (const TProfilePoint& sample : FProfile.Surface) {
    // A non-finite depth ends the current subpath. The next finite sample starts a new one with
    // moveTo, so gaps in the surface are never bridged.
    if (!std::isfinite(sample.Depth)) {
      drawing = false;
      continue;
    }
    const QPointF at = Place(size, sample.Distance, sample.Depth);
    if (drawing)
      surface.lineTo(at);
    else
      surface.moveTo(at);
    drawing = true;
  }
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(CSurfaceColour, 2));
  p.drawPath(surface);
  // Clipping is turned off before the legend, which lies in the top margin outside the clip.
  p.setClipping(false);

  // What each mark is, above the plot.
  const QString surfaceText = QStringLiteral("поверхность");
  const QString soundingsText = QStringLiteral("промеры в %1 м от линии: %2")
                                    .arg(Text(FloatToStr(FProfile.Corridor)))
                                    .arg(FProfile.Soundings.size());
  // The legend sits in the middle of the top margin, and x moves past each symbol and text by its
  // measured width.
  const double y = CTop / 2;
  double x = plot.left();
  p.setPen(QPen(CSurfaceColour, 2));
  p.drawLine(QPointF(x, y), QPointF(x + 18, y));
  x += 22;
  p.setPen(Qt::black);
  p.drawText(QRectF(x, y - metrics.height() / 2.0, metrics.horizontalAdvance(surfaceText) + 2, metrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter, surfaceText);
  x += metrics.horizontalAdvance(surfaceText) + 16;
  p.setPen(Qt::NoPen);
  p.setBrush(CSoundingColour);
  p.drawEllipse(QPointF(x + 4, y), 2.5, 2.5);
  x += 12;
  p.setPen(Qt::black);
  p.drawText(QRectF(x, y - metrics.height() / 2.0, metrics.horizontalAdvance(soundingsText) + 2, metrics.height()),
             Qt::AlignLeft | Qt::AlignVCenter, soundingsText);
}

// Qt::Window makes it a separate top-level window although it has a parent.
TDepthProfileWindow::TDepthProfileWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName(QStringLiteral("DepthProfileWindow"));
  setWindowTitle(QStringLiteral("Профиль глубин"));
  FChart = new TDepthProfileChart(this);
  FChart->setObjectName(QStringLiteral("DepthProfileChart"));
  FSavePng = new QPushButton(QStringLiteral("Сохранить PNG…"), this);
  FSavePng->setObjectName(QStringLiteral("SaveProfilePngButton"));
  FSaveCsv = new QPushButton(QStringLiteral("Сохранить CSV…"), this);
  FSaveCsv->setObjectName(QStringLiteral("SaveProfileCsvButton"));
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(FSavePng);
  buttons->addWidget(FSaveCsv);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FChart, 1);
  layout->addLayout(buttons);
  resize(680, 360);
}
