// The crossings of the tracks on the map: small marks over the map's picture,
// coloured by how much the two tracks disagree there. They are a widget over
// the map, not part of its raster, so the pictures saved from the raster never
// hold them; the window places them anew at every redraw, so they follow the
// view.
#pragma once

#include <vector>

#include <QColor>
#include <QPoint>
#include <QWidget>

// A diverging scale of a difference in metres: blue where the first track
// reads shallower, light grey where both agree, red where it reads deeper;
// full colour from 1 m on. Mid grey for an unknown difference.
QColor CrossingDifferenceColour(double metres);

struct TCrossingMark {
  QPoint Pixel;  // the raster's pixel
  QColor Colour;
};

class TCrossingMarks : public QWidget {
  Q_OBJECT
public:
  // Covers the map, which keeps every click and drag.
  explicit TCrossingMarks(QWidget& map);

  void SetMarks(std::vector<TCrossingMark> marks);
  const std::vector<TCrossingMark>& Marks() const { return FMarks; }

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::vector<TCrossingMark> FMarks;
};
