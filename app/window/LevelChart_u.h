// A small chart of the survey's water level against time, as the offsets'
// estimate found it: the user sees at a glance whether it follows a tide
// or wanders where no crossings tie it down.
#pragma once

#include <QString>
#include <QWidget>
#include <vector>

class TLevelChart : public QWidget {
  Q_OBJECT

public:
  explicit TLevelChart(QWidget* parent = nullptr);

  // The level in metres at strictly increasing times (seconds since 1970),
  // under a caption; without times the chart hides.
  void SetLevel(std::vector<double> times, std::vector<double> levels, const QString& caption);
  const QString& Caption() const { return FCaption; }

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<double> FTimes;
  std::vector<double> FLevels;
  QString FCaption;
};
