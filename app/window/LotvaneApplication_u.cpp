/*
 * Sets up the application object and its last-resort error handling. The constructor names the
 * application and installs an 8-point Tahoma window font, loading Wine's Tahoma files when they
 * are present. Own keeps windows alive until the application object is destroyed, or until the
 * application is about to quit when the instance is not a TLotvaneApplication. notify catches any
 * exception thrown while delivering an event and shows it with ShowApplicationError. UserErrorText
 * turns an exception pointer into that message text.
 */
#include "LotvaneApplication_u.h"

#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>

#include "GeneralHelpers_u.h"

namespace {

// Tahoma is not part of this platform; Wine's metric-compatible Tahoma is the
// free font closest to it (and covers Cyrillic). Without it fontconfig picks
// its default sans.
void LoadWindowFont() {
  // Each file is added only if it exists. Without them, the "Tahoma" family below is resolved by
  // the system's font substitution.
  for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
    if (QFile::exists(file)) QFontDatabase::addApplicationFont(file);
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSize(8);
  QApplication::setFont(font);
}

}  // namespace

TLotvaneApplication::TLotvaneApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("LotvaneAnalysis"));
  LoadWindowFont();
}

// The owned windows are freed in the destructor body, while the QApplication base object still
// exists.
TLotvaneApplication::~TLotvaneApplication() { FOwnedWindows.clear(); }

void TLotvaneApplication::Own(std::unique_ptr<QWidget> window) {
  // Only a TLotvaneApplication instance can keep the window. Any other instance gets it released
  // and deleted through deleteLater when aboutToQuit is emitted.
  if (auto* app = dynamic_cast<TLotvaneApplication*>(QCoreApplication::instance())) {
    app->FOwnedWindows.push_back(std::move(window));
    return;
  }
  QWidget* unowned = window.release();
  QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, unowned, &QObject::deleteLater);
}

bool TLotvaneApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // The error is shown and event delivery goes on; the false below reports the event as
    // unhandled.
    ShowApplicationError(UserErrorText(std::current_exception()));
  }
  return false;
}

std::string UserErrorText(std::exception_ptr error) {
  try {
    // The pointer is rethrown so the error can be told apart by type; anything not derived from
    // std::exception gets the fixed text below.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return ErrorMessageText(e);
  } catch (...) {
  }
  return "Unknown error";
}

void ShowApplicationError(const std::string& text) {
  // activeWindow is null when no window of the application is active, and the box then has no
  // parent.
  QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationName(), QString::fromStdString(text));
}
