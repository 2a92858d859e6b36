// lotvane-screenshot OUT.png [--fit] [PATH...]: shows the window with the
// given data loaded, optionally fits the surface with the window's own
// command, and saves a PNG of the whole screen. The fit's time goes to
// standard output.
#include <chrono>
#include <cstdio>
#include <iostream>

#include <QElapsedTimer>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include "LotvaneApplication_u.h"
#include "Main_U.h"
#include "ProjectUnits_u.h"

namespace {

void LetTheWindowSettle(int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < milliseconds) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TProjectUnitsScope units;
  TLotvaneApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.front().startsWith(QStringLiteral("--"))) {
    std::cerr << "usage: lotvane-screenshot OUT.png [--fit] [PATH...]\n";
    return 2;
  }
  const QString out = args.takeFirst();
  const bool fit = args.removeAll(QStringLiteral("--fit")) > 0;

  TMainForm form;
  form.show();
  LetTheWindowSettle(300);
  form.LoadPaths(args);
  if (fit) {
    const auto start = std::chrono::steady_clock::now();
    form.findChild<QPushButton*>(QStringLiteral("ComputeModelButton"))->click();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::printf("fit: %.3f s\n", seconds.count());
  }
  LetTheWindowSettle(500);
  if (!QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG")) {
    std::cerr << "lotvane-screenshot: cannot write " << out.toStdString() << "\n";
    return 1;
  }
  return 0;
}
