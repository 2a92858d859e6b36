/*
 * Draws one water-level series as a line chart. SetLevel stores the times, levels and caption, and
 * shows the widget only when both series are non-empty and of equal length; paintEvent repeats
 * that check before drawing. The vertical range is centred on the levels and is at least 4 cm
 * tall. The horizontal axis counts logged time, with each pause capped at CLongestShownGap seconds
 * and drawn dashed. A dotted zero line appears when the levels cross zero, and the first and last
 * times are printed in UTC.
 */
#include "LevelChart_u.h"

#include <QDateTime>
#include <QTimeZone>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "TrackTexts_u.h"

namespace {

// A pause between two knots longer than this is drawn as this long, dashed:
// a survey of several days is then not mostly nights.
constexpr double CLongestShownGap = 1800;

// Seconds become milliseconds in UTC, truncated toward zero. For example, 90061 s is 2 January
// 1970 01:01:01, which prints as "02.01 01:01" with the date and "01:01" without it.
QString ShortTime(double seconds, bool withDate) {
  const QDateTime time = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(seconds * 1000), QTimeZone::utc());
  return time.toString(withDate ? QStringLiteral("dd.MM HH:mm") : QStringLiteral("HH:mm"));
}

}  // namespace

TLevelChart::TLevelChart(QWidget* parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  // Four text lines is the least room for the caption, the plot and the time labels under it.
  setMinimumSize(200, 4 * fontMetrics().height());
  // The widget stays hidden until SetLevel gives it a series it can draw.
  hide();
}

void TLevelChart::SetLevel(std::vector<double> times, std::vector<double> levels, const QString& caption) {
  FTimes = std::move(times);
  FLevels = std::move(levels);
  FCaption = caption;
  // Unequal lengths hide the chart as an empty series does, so paintEvent never indexes past
  // either vector.
  setVisible(!FTimes.empty() && FTimes.size() == FLevels.size());
  setToolTip(FCaption + QStringLiteral(": уровень воды всей съёмки по времени, на сколько глубже он показывал промеры. "
                                       "Оценку применяет \"Применить\" вместе с поправками треков; "
                                       "пунктир — перерыв в записи."));
  update();
}

QSize TLevelChart::sizeHint() const { return {240, 6 * fontMetrics().height()}; }

void TLevelChart::paintEvent(QPaintEvent*) {
  // The same rule as SetLevel: both vectors must be non-empty and of equal length before the min,
  // max and front/back calls below.
  if (FTimes.empty() || FTimes.size() != FLevels.size()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), palette().base());
  const QFontMetrics metrics = fontMetrics();
  const int line = metrics.height();
  painter.setPen(palette().text().color());
  painter.drawText(QRect(4, 0, width() - 8, line), Qt::AlignLeft | Qt::AlignVCenter, FCaption);

  const auto [lowest, highest] = std::minmax_element(FLevels.begin(), FLevels.end());
  // Never narrower than a few centimetres, so that a flat level stays flat.
  const double middle = (*lowest + *highest) / 2, half = std::max(0.02, (*highest - *lowest) / 2);
  // The labels give the edges of the shown range, not of the data. Levels of -0.01 and 0.01 give
  // half = max(0.02, 0.01) = 0.02, so the labels read 0.02 and -0.02.
  const QString top = CentimetresText(middle + half) + QStringLiteral(" м"),
                bottom = CentimetresText(middle - half) + QStringLiteral(" м");
  // The label column is as wide as the wider label plus 6 px, and the plot starts right after it.
  const int labels = std::max(metrics.horizontalAdvance(top), metrics.horizontalAdvance(bottom)) + 6;
  // The plot is at least 10 px each way. Its height leaves one text line for the caption above and
  // one for the time labels below.
  const QRectF plot(labels, line + 4, std::max(10, width() - labels - 6), std::max(10, height() - 2 * line - 8));
  painter.drawText(QRectF(0, plot.top() - line / 2.0, labels - 4, line), Qt::AlignRight | Qt::AlignVCenter, top);
  painter.drawText(QRectF(0, plot.bottom() - line / 2.0, labels - 4, line), Qt::AlignRight | Qt::AlignVCenter, bottom);
  painter.setPen(QPen(palette().mid().color(), 1));
  painter.drawRect(plot);

  // The time axis counts logged time: every pause is at most one knot wide.
  std::vector<double> along(FTimes.size(), 0);
  // Each knot's x is the running sum of the gaps, each capped at 1800 s. Times 0, 600 and 10000
  // give positions 0, 600 and 2400.
  for (size_t k = 1; k < FTimes.size(); ++k) along[k] = along[k - 1] + std::min(FTimes[k] - FTimes[k - 1], CLongestShownGap);
  // A single knot has along.back() = 0; the 1 s floor keeps the division in at() finite.
  const double span = std::max(along.back(), 1.0);
  // x is the knot's share of the drawn time. y runs linearly from the plot's bottom at middle -
  // half to its top at middle + half.
  const auto at = [&](size_t k) {
    return QPointF(plot.left() + plot.width() * along[k] / span,
                   plot.bottom() - plot.height() * (FLevels[k] - (middle - half)) / (2 * half));
  };
  // The zero line appears only when zero lies strictly between the lowest and highest level.
  if (*lowest < 0 && *highest > 0) {
    const double zero = plot.bottom() - plot.height() * (0 - (middle - half)) / (2 * half);
    painter.setPen(QPen(palette().mid().color(), 1, Qt::DotLine));
    painter.drawLine(QPointF(plot.left(), zero), QPointF(plot.right(), zero));
  }
  const QColor curve(0, 90, 200);
  painter.setPen(QPen(curve, 2));
  // One knot has no segment, so it is shown as a small dot.
  if (FTimes.size() == 1) painter.drawEllipse(at(0), 2, 2);
  for (size_t k = 1; k < FTimes.size(); ++k) {
    // The dash follows the real gap, not the capped one, so a shortened pause still reads as a
    // pause.
    painter.setPen(QPen(curve, 2, FTimes[k] - FTimes[k - 1] > CLongestShownGap ? Qt::DashLine : Qt::SolidLine));
    painter.drawLine(at(k - 1), at(k));
  }

  painter.setPen(palette().text().color());
  // Whole days since 1970 are compared by integer division by 86400. When the first and last times
  // fall on different UTC days, both labels carry the date.
  const bool days = static_cast<qint64>(FTimes.front() / 86400) != static_cast<qint64>(FTimes.back() / 86400);
  const QRectF axis(plot.left(), plot.bottom() + 2, plot.width(), line);
  painter.drawText(axis, Qt::AlignLeft | Qt::AlignTop, ShortTime(FTimes.front(), days));
  // Only the right-hand label names the time zone; both are UTC.
  painter.drawText(axis, Qt::AlignRight | Qt::AlignTop, ShortTime(FTimes.back(), days) + QStringLiteral(" UTC"));
}
