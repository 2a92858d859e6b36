// The window's own figures, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <QMouseEvent>

#include "GeneratedSurvey.h"
#include "LotvaneApplication_u.h"
#include "Lotvane_u.h"
#include "Main_U.h"
#include "ProjectUnits_u.h"
#include "RasterImage_u.h"

namespace {

void LoadGenerated(TScanTrackData& data, int64_t soundings) {
  AddGeneratedSurvey(data, TSurveyGenOptions{soundings, 100, 11});
  data.FHasData = true;
}

void SendMove(TRasterImage& image, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent move(QEvent::MouseMove, QPointF(at), image.mapToGlobal(QPointF(at)), Qt::NoButton, buttons, {});
  QApplication::sendEvent(&image, &move);
}

// One pan step with the right button held: the mouse move, the redraw of
// 1,000,000 soundings into a 1600 x 800 map, and its paint on the screen.
void BM_WindowPan1M(benchmark::State& state) {
  TMainForm form;
  form.show();
  auto& image = *form.findChild<TRasterImage*>(QStringLiteral("Image1"));
  form.resize(form.size() + (QSize(1600, 800) - image.size()));
  QCoreApplication::processEvents();
  LoadGenerated(form.ScanData(), 1000000);
  form.ScanData().FitDataForImage(image.DeviceSize().width(), image.DeviceSize().height());
  form.RedrawPicture();
  QCoreApplication::processEvents();

  const QPoint start(800, 400);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(start), image.mapToGlobal(QPointF(start)), Qt::RightButton,
                    Qt::RightButton, {});
  QApplication::sendEvent(&image, &press);
  int step = 0;
  for (auto _ : state) {
    // Back and forth by a few pixels, as a hand moves the map.
    SendMove(image, start + QPoint((step++ & 1) ? 0 : 3, 0), Qt::RightButton);
    QCoreApplication::processEvents();
  }
  state.counters["map_width"] = form.ImageWidth();
  state.counters["map_height"] = form.ImageHeight();
}
BENCHMARK(BM_WindowPan1M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  TProjectUnitsScope units;
  TLotvaneApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
