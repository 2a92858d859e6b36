// The window's own figures, on Qt's offscreen platform.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <QLabel>
#include <QMouseEvent>

#include "BenchLakeSurface.h"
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

constexpr QSize CMapSize(1600, 800);

// The window with 1,000,000 soundings on a map of CMapSize, fitted to it;
// false, with the benchmark stopped by an error, when the screen does not let
// the window grow that large.
bool ShowGeneratedSurvey(TMainForm& form, benchmark::State& state) {
  form.show();
  LoadGenerated(form.ScanData(), 1000000);
  form.ScanData().FitDataForImage(form.ImageWidth(), form.ImageHeight());
  form.RedrawPicture();
  QCoreApplication::processEvents();
  // The window places itself once shown, and the lines under the map take
  // their height once they hold text: the size is asked for after that, and
  // the view is fitted to the map it gets.
  auto& image = *form.findChild<TRasterImage*>(QStringLiteral("Image1"));
  for (int attempt = 0; attempt < 5 && image.DeviceSize() != CMapSize; ++attempt) {
    form.resize(form.size() + (CMapSize - image.size()));
    QCoreApplication::processEvents();
  }
  if (image.DeviceSize() != CMapSize || form.ImageWidth() != CMapSize.width() ||
      form.ImageHeight() != CMapSize.height()) {
    const std::string error = "the map is " + std::to_string(form.ImageWidth()) + " x " +
                              std::to_string(form.ImageHeight()) + " pixels, not the " +
                              std::to_string(CMapSize.width()) + " x " + std::to_string(CMapSize.height()) +
                              " measured";
    state.SkipWithError(error.c_str());
    return false;
  }
  return true;
}

// One pan step with the right button held: the mouse move, the redraw of
// 1,000,000 soundings into a 1600 x 800 map, and its paint on the screen.
void BM_WindowPan1M(benchmark::State& state) {
  TMainForm form;
  if (!ShowGeneratedSurvey(form, state)) return;
  auto& image = *form.findChild<TRasterImage*>(QStringLiteral("Image1"));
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
  if (form.ImageWidth() != CMapSize.width() || form.ImageHeight() != CMapSize.height())
    state.SkipWithError("the map changed its size while it was panned");
  state.counters["map_width"] = form.ImageWidth();
  state.counters["map_height"] = form.ImageHeight();
}
BENCHMARK(BM_WindowPan1M)->Unit(benchmark::kMillisecond);

// One move of the pointer over the map without a button: the degrees and the
// surface's depth under it shown under the map, with 1,000,000 soundings and
// a surface fitted to them on a 10 m grid.
void BM_PointerReadout1M(benchmark::State& state) {
  TMainForm form;
  if (!ShowGeneratedSurvey(form, state)) return;
  auto& image = *form.findChild<TRasterImage*>(QStringLiteral("Image1"));
  TScanTrackData& data = form.ScanData();
  data.FOptions.FModelSqureLen = 10;
  data.FOptions.FModelInitSquareMult = 1;
  data.FOptions.FModelUseExactSolver = false;
  RandSeed(3);
  int calls = 0;
  data.ComputeModel([&](double) { return ++calls >= 20; });
  form.RedrawPicture();
  QCoreApplication::processEvents();

  const auto& label = *form.findChild<QLabel*>(QStringLiteral("PointerLabel"));
  const QPoint centre(CMapSize.width() / 2, CMapSize.height() / 2);
  SendMove(image, centre, Qt::NoButton);
  if (!label.text().contains(QStringLiteral("глубина"))) {
    state.SkipWithError(("no surface under the map's centre: " + label.text().toStdString()).c_str());
    return;
  }
  int step = 0;
  for (auto _ : state) {
    SendMove(image, centre + QPoint((step++ & 1) ? 0 : 3, 0), Qt::NoButton);
    QCoreApplication::processEvents();
  }
}
BENCHMARK(BM_PointerReadout1M)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // The offscreen platform's own screen (800 x 600) would hold the window
  // smaller than the maps measured: a larger one from a configuration file.
  const std::string screen = BenchTempFile("screen.json");
  {
    std::ofstream config(screen);
    config << R"({"screens": [{"name": "bench", "x": 0, "y": 0, "width": 2560, "height": 1600,)"
              R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  }
  qputenv("QT_QPA_PLATFORM", QByteArray::fromStdString("offscreen:configfile=" + screen));
  TProjectUnitsScope units;
  TLotvaneApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(screen);
  return 0;
}
