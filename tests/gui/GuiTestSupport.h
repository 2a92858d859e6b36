// Shared pieces of the window tests: dialogs answered by the test, the
// program's start around each suite, and small surveys on disk.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>

#include "JpegFile_u.h"
#include "LotvaneApplication_u.h"
#include "Main_U.h"
#include "ProjectUnits_u.h"
#include "SurveyGenerator_u.h"
#include "TestSupport.h"

// Answers the window's dialogs from queues; an empty queue answers "cancel".
class TAnsweringDialogs : public TMainFormDialogs {
public:
  std::deque<std::string> OpenAnswers;
  std::deque<std::string> SaveAnswers;
  std::deque<std::string> DirAnswers;
  std::deque<bool> ConfirmAnswers;
  std::vector<QString> Questions;
  std::vector<QString> Filters;
  std::vector<std::string> Errors;
  std::vector<QString> Messages;

  std::string OpenFileName(QWidget&, const QString& filter) override { return Next(OpenAnswers, filter); }
  std::string SaveFileName(QWidget&, const QString& filter) override { return Next(SaveAnswers, filter); }
  bool GetDir(QWidget&, std::string& dir) override {
    dir = Next(DirAnswers, QString());
    return !dir.empty();
  }
  void ShowError(QWidget&, const std::string& text) override { Errors.push_back(text); }
  bool Confirm(QWidget&, const QString& question) override {
    Questions.push_back(question);
    if (ConfirmAnswers.empty()) return false;
    const bool answer = ConfirmAnswers.front();
    ConfirmAnswers.pop_front();
    return answer;
  }
  void ShowMessage(QWidget&, const QString& text) override { Messages.push_back(text); }

private:
  std::string Next(std::deque<std::string>& answers, const QString& filter) {
    Filters.push_back(filter);
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A window with answering dialogs; `dialogs` stays valid as long as the window.
struct TTestWindow {
  TTestWindow() : form(std::make_unique<TMainForm>()) {
    auto answering = std::make_unique<TAnsweringDialogs>();
    dialogs = answering.get();
    form->SetDialogs(std::move(answering));
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("the window was not shown");
  }
  TMainForm* operator->() { return form.get(); }
  template <class T>
  T* Find(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    return w;
  }
  std::unique_ptr<TMainForm> form;
  TAnsweringDialogs* dialogs = nullptr;
};

// The gradient descent instead of the exact fit, which the window starts
// with: a fit of many calls back that a test can stop or close in the middle.
inline void UseTheDescent(TTestWindow& w) { w.Find<QCheckBox>("ExactSolverCheck")->setChecked(false); }

// The width and height a JPEG file decodes to.
inline QSize DecodedJpegSize(const std::string& filename) {
  const std::string bytes = ReadFileBytes(filename);
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  DecodeJpeg(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), pixels, width, height);
  return QSize(width, height);
}

// A .csv file of a generated lake survey.
inline std::string WriteGeneratedCsv(const TTempDir& dir, int64_t soundings, const std::string& name = "survey.csv") {
  const std::string file = dir.file(name);
  WriteCsvFile(GenerateLakeSurvey(TSurveyGenOptions{soundings, 4, 5}), file);
  return file;
}

// Runs a Qt Test object inside the program's start and stop, with the
// message boxes of the core recorded instead of shown.
#define LOTVANE_GUI_TEST_MAIN(TestObject)                  \
  int main(int argc, char** argv) {                        \
    TProjectUnitsScope units;                              \
    TLotvaneApplication app(argc, argv);                   \
    TMessageRecorder messages;                             \
    TestObject test;                                       \
    return QTest::qExec(&test, argc, argv);                \
  }
