// What lies over the map besides the legend: a scale bar in metres, and the
// line a measuring action draws with its length. Both are widgets over the
// map, not part of its raster, so that the pictures saved from the raster
// never hold them; the window places them anew at every redraw.
#pragma once

#include <vector>

#include <QPointF>
#include <QString>
#include <QWidget>

class TMapScaleBar : public QWidget {
  Q_OBJECT
public:
  // In the map's bottom-right corner; the map keeps every click and drag.
  explicit TMapScaleBar(QWidget& map);

  // A bar of `metres` true metres drawn `pixels` raster pixels long, cut
  // into `parts`; hidden for a bar of no parts.
  void SetBar(double metres, int parts, double pixels);
  double Metres() const { return FMetres; }
  int Parts() const { return FParts; }
  double Pixels() const { return FPixels; }
  // The texts at the bar's ends: "0" and the length with its unit.
  const QString& EndText() const { return FEndText; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void FollowParent();

  double FMetres = 0;
  int FParts = 0;
  double FPixels = 0;
  QString FEndText;
};

// A length of true metres as the map shows it: "12.3 м", "1.25 км" from 10 km.
QString MapLengthText(double metres);

// A line over the map through raster pixels, its text by its last point.
class TMapSketch : public QWidget {
  Q_OBJECT
public:
  // Covers the map, which keeps every click and drag.
  explicit TMapSketch(QWidget& map);

  void SetLine(std::vector<QPointF> pixels, const QString& text);
  void Clear() { SetLine({}, QString()); }
  const std::vector<QPointF>& Pixels() const { return FPixels; }
  const QString& Text() const { return FText; }

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  std::vector<QPointF> FPixels;
  QString FText;
};
