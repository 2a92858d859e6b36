#include "MessageSinks_u.h"

#include <QApplication>
#include <QMessageBox>

#include "GeneralHelpers_u.h"

void InstallMessageBoxSink() {
  SetMessageBoxSink([](const std::string& caption, const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
  });
}

void RemoveMessageBoxSink() { SetMessageBoxSink(nullptr); }
