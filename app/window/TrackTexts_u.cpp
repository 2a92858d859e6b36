/*
 * Formats UTC times and a track's bad stretches for the window. BadStretchText joins the track's
 * name, a span from SpanText, the sounding count and the median difference rounded by
 * CentimetresText. When either end's time is missing, SpanText falls back to the soundings'
 * numbers within the track.
 */
#include "TrackTexts_u.h"

#include <cmath>

#include <QDateTime>
#include <QTimeZone>

#include "BadStretches_u.h"

namespace {

QDateTime UtcTime(double seconds) {
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)), QTimeZone::utc());
}

QString SpanText(const TScanTrackData& data, const TBadStretch& stretch) {
  if (std::isfinite(stretch.FirstTime) && std::isfinite(stretch.LastTime)) {
    const QDateTime first = UtcTime(stretch.FirstTime), last = UtcTime(stretch.LastTime);
    // The end drops its date when both ends fall on the same UTC day.
    const QString lastFormat = first.date() == last.date() ? QStringLiteral("HH:mm:ss") : QStringLiteral("yyyy-MM-dd HH:mm:ss");
    return UtcTimeText(stretch.FirstTime) + QStringLiteral(" – ") + last.toString(lastFormat);
  }
  const int32_t begin = data.FTracks.FItems[stretch.Track].begtrackrec;
  // First and Last count over all soundings; subtracting the track's begtrackrec and adding 1
  // numbers them from 1 in the track, so begtrackrec 100 and First 104 give point 5.
  return QStringLiteral("точки %1–%2").arg(stretch.First - begin + 1).arg(stretch.Last - begin + 1);
}

}  // namespace

QString UtcTimeText(double seconds) { return UtcTime(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

QString CentimetresText(double metres) {
  const double rounded = std::round(metres * 100) / 100;
  // A value that rounds to zero is replaced by 0.0, so -0.001 prints "0.00" and not "-0.00".
  return QString::number(rounded == 0 ? 0.0 : rounded, 'f', 2);
}

QString BadStretchText(const TScanTrackData& data, const TBadStretch& stretch) {
  const QString median = CentimetresText(stretch.MedianDifference);
  return QStringLiteral("%1: %2, точек: %3, медиана разности %4 м")
      .arg(QString::fromStdString(data.FTracks.FItems[stretch.Track].Name), SpanText(data, stretch))
      .arg(stretch.Count())
      .arg(stretch.MedianDifference > 0 && median != QStringLiteral("0.00") ? QLatin1Char('+') + median : median);
}
