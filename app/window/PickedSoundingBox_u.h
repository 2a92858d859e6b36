// The facts of the sounding picked on the map, in a small box in the map's
// top-right corner: its track and place there, when it was measured, how
// far it lies off the surface against its neighbours' scatter, and whether
// it lies in a bad stretch or at a crossing. A widget over the map, so that
// the pictures saved from the raster never hold it.
#pragma once

#include <QLabel>
#include <QStringList>

class TScanTrackData;
struct TBadStretch;
struct TPickedSoundingFacts;

// Seconds since 1970 as the local "yyyy-MM-dd HH:mm:ss".
QString LocalTimeText(double seconds);

// The box's lines for the facts. `stretches` are those the facts' index
// points into; `searched` tells whether bad stretches were looked for at all.
QStringList PickedSoundingLines(const TScanTrackData& data, const TPickedSoundingFacts& facts,
                                const std::vector<TBadStretch>& stretches, bool searched);

class TPickedSoundingBox : public QLabel {
  Q_OBJECT
public:
  explicit TPickedSoundingBox(QWidget& map);

  // Shows the lines (hidden when there are none).
  void SetLines(const QStringList& lines);
  const QStringList& Lines() const { return FLines; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FollowParent();
  QStringList FLines;
};
