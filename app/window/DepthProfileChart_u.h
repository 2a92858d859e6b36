// The depth profile along a line drawn on the map: the surface as a line and
// the soundings near it as dots, distance in metres along the line across,
// depth downwards; in a small window of its own that saves it as PNG or CSV.
#pragma once

#include <QImage>
#include <QWidget>

#include "MapMeasures_u.h"

class QPainter;
class QPushButton;

class TDepthProfileChart : public QWidget {
  Q_OBJECT
public:
  explicit TDepthProfileChart(QWidget* parent = nullptr);

  void SetProfile(TDepthProfile profile);
  const TDepthProfile& Profile() const { return FProfile; }
  // The depths at the axis's top and bottom: round values around every
  // depth of the profile.
  double TopDepth() const { return FTopDepth; }
  double BottomDepth() const { return FBottomDepth; }
  // Where a distance along the line and a depth lie on a chart of `size`.
  QPointF Place(QSize size, double distance, double depth) const;
  // The chart drawn on a white picture of `size`, as it is saved.
  QImage Picture(QSize size) const;

  QSize sizeHint() const override { return QSize(640, 300); }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void Paint(QPainter& p, QSize size) const;
  QRectF Plot(QSize size) const;

  TDepthProfile FProfile;
  double FTopDepth = 0, FBottomDepth = 1, FDepthStep = 1;
  double FDistanceStep = 1;
};

// "Профиль глубин": the chart over its two buttons.
class TDepthProfileWindow : public QWidget {
  Q_OBJECT
public:
  explicit TDepthProfileWindow(QWidget* parent);

  TDepthProfileChart& Chart() { return *FChart; }
  QPushButton& SavePngButton() { return *FSavePng; }
  QPushButton& SaveCsvButton() { return *FSaveCsv; }

private:
  TDepthProfileChart* FChart;
  QPushButton* FSavePng;
  QPushButton* FSaveCsv;
};
