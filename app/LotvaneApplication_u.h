// The application object: the window font, and the last net for errors that
// escape a command.
#pragma once

#include <exception>
#include <string>

#include <QApplication>

class TLotvaneApplication : public QApplication {
public:
  TLotvaneApplication(int& argc, char** argv);
  // An error that escapes an event handler is shown in a message box; the
  // program goes on.
  bool notify(QObject* receiver, QEvent* event) override;
};

// What the user reads for an error that stopped a command: the error's own
// text, "Out of memory" when memory ran out.
std::string UserErrorText(std::exception_ptr error);
// The application's error display outside a window's own dialogs.
void ShowApplicationError(const std::string& text);
