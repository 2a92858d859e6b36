/*
 * Turns the facts of a picked sounding into lines of text and shows them in a label laid over the
 * map. PickedSoundingLines builds lines for the track and place, the time, the depth against the
 * surface with the local scatter, the bad-stretch state and the nearest crossing. SetLines puts
 * those lines into the label, sizes it and pins it to the map's top-right corner. The label
 * filters its parent's events so that it keeps that corner when the map is resized, and it stays
 * hidden while it has no lines.
 */
#include "PickedSoundingBox_u.h"

#include <cmath>

#include <QDateTime>
#include <QEvent>

#include "GeneralHelpers_u.h"
#include "PickedSounding_u.h"
#include "ReadableNumbers_u.h"
#include "TrackTexts_u.h"

namespace {

QString Text(const std::string& s) { return QString::fromStdString(s); }

// Gap in pixels that FollowParent keeps between the box and the map's top and right edges.
constexpr int CMargin = 6;  // from the map's edges

// Metres to the centimetre with a sign before a difference: "+0.15", "-0.2", "0".
QString SignedMetres(double metres) {
  // The plus goes only on a positive value whose centimetre text is not "0", so 0.003 stays "0"
  // while 0.15 becomes "+0.15"; negative values get no added sign.
  const std::string text = CentimetreText(metres);
  return text != "0" && metres > 0 ? QLatin1Char('+') + Text(text) : Text(text);
}

QString TrackName(const TScanTrackData& data, int32_t track) {
  // Indexes FItems directly, so the track must be a valid index into the track list.
  return QStringLiteral("«%1»").arg(Text(data.FTracks.FItems[track].Name));
}

}  // namespace

QString LocalTimeText(double seconds) {
  // The seconds are floored before conversion, so 100.9 and 100.0 print alike; unlike UtcTimeText
  // the result is in local time.
  return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(seconds)))
      .toLocalTime()
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QStringList PickedSoundingLines(const TScanTrackData& data, const TPickedSoundingFacts& facts,
                                const std::vector<TBadStretch>& stretches, bool searched) {
  QStringList lines;
  // A negative Track marks a sounding outside every track, which gets its own line instead of a
  // place in a track.
  lines << (facts.Track >= 0 ? QStringLiteral("Трек %1: точка %2 из %3")
                                   .arg(TrackName(data, facts.Track))
                                   .arg(facts.PlaceInTrack)
                                   .arg(facts.TrackSoundings)
                             : QStringLiteral("Точка вне треков"));
  // A non-finite Time means no time was recorded for the sounding.
  lines << (std::isfinite(facts.Time) ? QStringLiteral("Время: %1").arg(LocalTimeText(facts.Time))
                                      : QStringLiteral("Время не записано"));
  // Without a surface at the sounding only the depth is shown, and no scatter line follows.
  if (facts.HasSurface) {
    lines << QStringLiteral("Глубина %1 м − поверхность %2 м = %3 м")
                 .arg(Text(CentimetreText(facts.Depth)), Text(CentimetreText(facts.Surface)),
                      SignedMetres(facts.DepthMinusSurface));
    // A non-finite LocalSigma stands for too few neighbours in the radius, and that branch still
    // reports their count.
    if (std::isfinite(facts.LocalSigma)) {
      QString sigma = QStringLiteral("σ рядом %1 м (%2 точек в %3 м)")
                          .arg(Text(CentimetreText(facts.LocalSigma)), Text(GroupedCount(facts.LocalCount)),
                               Text(FloatToStr(CLocalScatterRadius)));
      // The ratio is taken only for a positive sigma, so zero scatter never divides by zero; a
      // difference of 0.3 m against a sigma of 0.1 m gives a ratio of 3.
      if (facts.LocalSigma > 0)
        sigma += QStringLiteral(": разность %1σ").arg(Text(SignificantText(facts.DepthMinusSurface / facts.LocalSigma, 2)));
      lines << sigma;
    } else {
      lines << QStringLiteral("σ рядом: мало точек (%1 в %2 м)").arg(facts.LocalCount).arg(Text(FloatToStr(CLocalScatterRadius)));
    }
  } else {
    lines << QStringLiteral("Глубина %1 м; поверхности здесь нет").arg(Text(CentimetreText(facts.Depth)));
  }
  // BadStretch indexes `stretches`, which must be the result of the search that set it, and it is
  // read only when a search was made.
  if (!searched)
    lines << QStringLiteral("Плохие участки не искались");
  else if (facts.BadStretch >= 0)
    lines << QStringLiteral("В плохом участке: ") + BadStretchText(data, stretches[static_cast<size_t>(facts.BadStretch)]);
  else
    lines << QStringLiteral("Не в плохом участке");
  // A negative Crossing means no crossing nearby; otherwise OtherTrack names the other track and
  // TrackDeeperBy is signed as in SignedMetres.
  if (facts.Crossing >= 0)
    lines << QStringLiteral("Пересечение с треком %1 в %2 м: этот трек там глубже на %3 м")
                 .arg(TrackName(data, facts.OtherTrack), Text(SignificantText(facts.CrossingDistance, 2)),
                      SignedMetres(facts.TrackDeeperBy));
  else
    lines << QStringLiteral("Пересечений треков рядом нет");
  return lines;
}

TPickedSoundingBox::TPickedSoundingBox(QWidget& map) : QLabel(&map) {
  setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 255, 255, 225); border: 1px solid rgb(90, 90, 90); "
                               "padding: 4px; }"));
  setToolTip(QStringLiteral(
      "Выбранная точка. σ рядом — 1,4826 × медианное абсолютное отклонение разности «глубина − поверхность» у точек в "
      "радиусе %1 м вокруг неё: разброс, который отдельные выбросы не сдвигают. Плохие участки — найденные кнопкой "
      "«Найти плохие участки»; пересечение — ближайшее место, где трек точки проходит рядом с другим.")
                 .arg(Text(FloatToStr(CLocalScatterRadius))));
  // Routes the map's events through eventFilter so that map resizes move the box.
  map.installEventFilter(this);
  hide();
}

void TPickedSoundingBox::SetLines(const QStringList& lines) {
  // Does nothing only when the text is unchanged and the visibility already matches it, so a box
  // hidden elsewhere with the same lines is still shown again.
  if (lines == FLines && isVisible() == !lines.isEmpty()) return;
  FLines = lines;
  setText(lines.join(u'\n'));
  // The size is set before FollowParent because the position depends on the new width.
  adjustSize();
  FollowParent();
  setVisible(!lines.isEmpty());
}

void TPickedSoundingBox::FollowParent() {
  // On an 800-pixel-wide map, a 200-pixel box goes to x 594, y 6.
  if (const QWidget* parent = parentWidget()) move(parent->width() - width() - CMargin, CMargin);
}

bool TPickedSoundingBox::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FollowParent();
  // Returning false lets the map receive every event, the resize included.
  return false;
}
