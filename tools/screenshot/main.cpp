// lotvane-screenshot OUT.png [--fit] [--page N] [--seed N] [--check NAME]...
// [--view N] [--action TEXT] [--mouse STEPS] [--click NAME] [PATH...]: shows
// the window with the given data loaded, clicks the named check boxes,
// optionally fits the surface with the window's own command (from a given
// random seed), shows page N of the lower pages, shows view N of the map
// (0 the soundings, 1 the surface, 2 the difference, 3 its absolute value),
// chooses the map's left-click action by its text,
// plays mouse steps on the map, optionally clicks the named button (the
// picture then shows the dialog it opens, which is closed afterwards), and
// saves a PNG of the whole screen. The steps, separated by blanks, are in the
// map's pixels: "Lx,y" a left click, "Rx,y" a right click, "Mx,y" a move
// without a button, "Dx,y,x2,y2" a left drag. The fit's time goes to standard
// output.
#include <chrono>
#include <cstdio>
#include <iostream>

#include <QElapsedTimer>
#include <QMessageBox>
#include <QPixmap>
#include <QTimer>
#include <QCheckBox>
#include <QListWidget>
#include <QComboBox>
#include <QMouseEvent>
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

// Plays the mouse steps of --mouse on the map; false for a step it cannot read.
bool PlayMouse(QWidget& map, const QString& steps) {
  const auto send = [&map](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), map.mapToGlobal(QPointF(at)), button, held, {});
    QApplication::sendEvent(&map, &event);
    LetTheWindowSettle(30);
  };
  for (const QString& step : steps.split(u' ', Qt::SkipEmptyParts)) {
    QList<int> n;
    for (const QString& part : step.mid(1).split(u',')) n << part.toInt();
    const QChar kind = step.front();
    if ((kind == u'D' && n.size() != 4) || (kind != u'D' && n.size() != 2)) return false;
    const QPoint at(n[0], n[1]);
    if (kind == u'M') {
      send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    } else if (kind == u'L' || kind == u'R') {
      const Qt::MouseButton button = kind == u'L' ? Qt::LeftButton : Qt::RightButton;
      send(QEvent::MouseButtonPress, at, button, button);
      send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    } else if (kind == u'D') {
      const QPoint to(n[2], n[3]);
      send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
      send(QEvent::MouseMove, (at + to) / 2, Qt::NoButton, Qt::LeftButton);
      send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
      send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  TProjectUnitsScope units;
  TLotvaneApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.isEmpty() || args.front().startsWith(QStringLiteral("--"))) {
    std::cerr << "usage: lotvane-screenshot OUT.png [--fit] [--page N] [--seed N] [--check NAME]... [--view N] "
                 "[--action TEXT] [--mouse STEPS] [--click NAME] [PATH...]\n";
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
  const int view = takeNumber(QStringLiteral("--view"), -1);
  const auto takeText = [&args](const QString& option) {
    const qsizetype at = args.indexOf(option);
    if (at < 0 || at + 1 >= args.size()) return QString();
    const QString value = args[at + 1];
    args.remove(at, 2);
    return value;
  };
  const QString click = takeText(QStringLiteral("--click"));
  const QString action = takeText(QStringLiteral("--action"));
  const QString mouse = takeText(QStringLiteral("--mouse"));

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
  if (view >= 0) form.findChild<QListWidget*>(QStringLiteral("DrawModelModeList"))->setCurrentRow(view);
  LetTheWindowSettle(500);
  if (!action.isEmpty()) {
    auto* combo = form.findChild<QComboBox*>(QStringLiteral("LeftClickActionCombo"));
    const int index = combo->findText(action);
    if (index < 0) {
      std::cerr << "lotvane-screenshot: no left-click action " << action.toStdString() << "\n";
      return 2;
    }
    combo->setCurrentIndex(index);
  }
  if (!mouse.isEmpty()) {
    if (!PlayMouse(*form.findChild<QWidget*>(QStringLiteral("Image1")), mouse)) {
      std::cerr << "lotvane-screenshot: cannot read the mouse steps " << mouse.toStdString() << "\n";
      return 2;
    }
    LetTheWindowSettle(500);
  }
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
