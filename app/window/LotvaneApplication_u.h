// The application object: the window font, and the last net for errors that
// escape a command.
#pragma once

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

class TLotvaneApplication : public QApplication {
public:
  TLotvaneApplication(int& argc, char** argv);
  ~TLotvaneApplication() override;
  // Windows that live until the program ends (the folder dialog): freed with
  // the application, before the toolkit goes.
  static void Own(std::unique_ptr<QWidget> window);
  // An error that escapes an event handler is shown in a message box; the
  // program goes on.
  bool notify(QObject* receiver, QEvent* event) override;

private:
  std::vector<std::unique_ptr<QWidget>> FOwnedWindows;
};

// What the user reads for an error that stopped a command: the error's own
// text, "Out of memory" when memory ran out (ErrorMessageText).
std::string UserErrorText(std::exception_ptr error);
// The application's error display outside a window's own dialogs.
void ShowApplicationError(const std::string& text);
