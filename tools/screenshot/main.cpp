// lotvane-screenshot OUT.png [--fit] [--page N] [--seed N] [--check NAME]...
// [--click NAME] [PATH...]: shows the window with the given data loaded,
// clicks the named check boxes, optionally fits the surface with the window's
// own command (from a given random seed), shows page N of the lower pages,
// optionally clicks the named button (the picture then shows the dialog it
// opens, which is closed afterwards), and saves a PNG of the whole screen.
// The fit's time goes to standard output.
#include <chrono>
#include <cstdio>
#include <iostream>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QCheckBox>
#include <QPushButton>
#include <QTabWidget>
#include <QScreen>
#include <QThread>

#include "GeneralHelpers_u.h"
#include "LotvaneApplication_u.h"
#include "Lotvane_u.h"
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
    std::cerr << "usage: lotvane-screenshot OUT.png [--fit] [--page N] [--seed N] [--check NAME]... [--click NAME] "
                 "[PATH...]\n";
    return 2;
  }
  const QString out = args.takeFirst();
  const bool fit = args.removeAll(QStringLiteral("--fit")) > 0;
  const auto takeNumber = [&args](const QString& option, int fallback) {
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size()) return fallback;
    const int value = args[at + 1].toInt();
    args.remove(at, 2);
    return value;
  };
  const int page = takeNumber(QStringLiteral("--page"), 0);
  QStringList checks;
  for (qsizetype at; (at = args.indexOf(QStringLiteral("--check"))) >= 0 && at + 1 < args.size();) {
    checks << args[at + 1];
    args.remove(at, 2);
  }
  const int seed = takeNumber(QStringLiteral("--seed"), -1);
  QString click;
  if (const qsizetype at = args.indexOf(QStringLiteral("--click")); at >= 0 && at + 1 < args.size()) {
    click = args[at + 1];
    args.remove(at, 2);
  }

  // A message the window shows while loading (an import's summary, an
  // error) would wait for a click that never comes: its text goes to
  // standard output and the box is closed.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      std::cout << "message: " << box->text().toStdString() << "\n";
      box->accept();
    }
  });
  closer.start(200);

  TMainForm form;
  form.show();
  LetTheWindowSettle(300);
  form.LoadPaths(args);
  for (const QString& name : checks) {
    auto* box = form.findChild<QCheckBox*>(name);
    if (!box) {
      std::cerr << "lotvane-screenshot: no check box " << name.toStdString() << "\n";
      return 2;
    }
    box->click();
  }
  form.findChild<QTabWidget*>(QStringLiteral("PageControl2"))->setCurrentIndex(page);
  if (fit) {
    if (seed >= 0) RandSeed(static_cast<uint64_t>(seed));
    const auto start = std::chrono::steady_clock::now();
    form.findChild<QPushButton*>(QStringLiteral("ComputeModelButton"))->click();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    const TFitProcessRec& state = form.ScanData().FModel->FCurProcessData;
    std::printf("fit: %.3f s, Q %.10g (%.10g/%.10g)\n", seconds.count(), state.Curq, state.CurQR, state.CurQD);
  }
  LetTheWindowSettle(500);
  const auto grab = [&out] { return QGuiApplication::primaryScreen()->grabWindow(0).save(out, "PNG"); };
  bool saved = false;
  if (!click.isEmpty()) {
    auto* button = form.findChild<QPushButton*>(click);
    if (!button) {
      std::cerr << "lotvane-screenshot: no button " << click.toStdString() << "\n";
      return 2;
    }
    // The dialog runs its own loop: the picture is taken from inside it.
    QTimer::singleShot(1000, [&] {
      saved = grab();
      if (QWidget* dialog = QApplication::activeModalWidget()) dialog->close();
    });
    button->click();
    LetTheWindowSettle(1200);
  } else {
    saved = grab();
  }
  if (!saved) {
    std::cerr << "lotvane-screenshot: cannot write " << out.toStdString() << "\n";
    return 1;
  }
  return 0;
}
