// Shared pieces of the window tests: dialogs answered by the test, the
// program's start around each suite, and small surveys on disk.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>

#include "JpegFile_u.h"
#include "LotvaneApplication_u.h"
#include "Lotvane_u.h"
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
  std::deque<std::vector<std::string>> OpenManyAnswers;
  std::vector<QString> Messages;
  // The column dialog's answer for a file; unset: the import is cancelled.
  std::function<TColumnsChoice(const std::string&, const TLogPreview&, TLogImportOptions&)> ColumnsAnswer;
  std::vector<std::string> ColumnsAsked;
  // Each progress step's answer, true to cancel; unset: never.
  std::function<bool(double)> ProgressAnswer;
  std::vector<QString> ProgressTexts;
  std::vector<double> ProgressSteps;
  // Fills in and answers the window's own dialogs; unset, they are cancelled.
  std::function<bool(QDialog&)> OnDialog;
  // The answers to "Сохранить изменения в проекте?"; none left: "Не сохранять".
  std::deque<TSaveAnswer> SaveChangesAnswers;
  std::vector<QString> SaveChangesQuestions;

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
  std::vector<std::string> OpenFileNames(QWidget&, const QString& filter) override {
    Filters.push_back(filter);
    if (OpenManyAnswers.empty()) return {};
    std::vector<std::string> answer = OpenManyAnswers.front();
    OpenManyAnswers.pop_front();
    return answer;
  }
  void ShowMessage(QWidget&, const QString& text) override { Messages.push_back(text); }
  TColumnsChoice ChooseLogColumns(QWidget&, const std::string& filename, const TLogPreview& preview,
                                  TLogImportOptions& options) override {
    ColumnsAsked.push_back(filename);
    return ColumnsAnswer ? ColumnsAnswer(filename, preview, options) : TColumnsChoice{};
  }
  std::unique_ptr<TProgressDisplay> ShowProgress(QWidget&, const QString& text) override {
    ProgressTexts.push_back(text);
    return std::make_unique<TAnsweringProgress>(*this);
  }
  bool Exec(QDialog& dialog) override { return OnDialog && OnDialog(dialog); }
  TSaveAnswer AskSaveChanges(QWidget&, const QString& question) override {
    SaveChangesQuestions.push_back(question);
    if (SaveChangesAnswers.empty()) return TSaveAnswer::Discard;
    const TSaveAnswer answer = SaveChangesAnswers.front();
    SaveChangesAnswers.pop_front();
    return answer;
  }

private:
  class TAnsweringProgress : public TProgressDisplay {
  public:
    explicit TAnsweringProgress(TAnsweringDialogs& dialogs) : FDialogs(dialogs) {}
    bool Step(double percent) override {
      FDialogs.ProgressSteps.push_back(percent);
      return FDialogs.ProgressAnswer && FDialogs.ProgressAnswer(percent);
    }

  private:
    TAnsweringDialogs& FDialogs;
  };

  std::string Next(std::deque<std::string>& answers, const QString& filter) {
    Filters.push_back(filter);
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// The control of that name in a dialog or other widget; the test stops without one.
template <class T>
T* Child(QWidget& parent, const char* name) {
  T* w = parent.findChild<T*>(QString::fromLatin1(name));
  if (!w) qFatal("no control %s", name);
  return w;
}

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
    return Child<T>(*form, name);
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

// A coarse surface of a generated survey, fitted in the window: the surface
// shown in the model mode.
inline void FitCoarseSurface(TTestWindow& w, const TTempDir& dir) {
  w->LoadPaths({QString::fromStdString(WriteGeneratedCsv(dir, 2000))});
  w.Find<QLineEdit>("SqLenEdit")->setText(QStringLiteral("20"));
  w.Find<QLineEdit>("InitSqMultEdit")->setText(QStringLiteral("2"));
  w.Find<QPushButton>("ComputeModelButton")->click();
  QVERIFY(w->ScanData().FModel->FHasData);
}

// Runs a Qt Test object inside the program's start and stop, with the
// message boxes of the core recorded instead of shown.
// Each run has a home of its own: the settings and the recovery folder of
// one test are not seen by the same test run at once on another platform.
#define LOTVANE_GUI_TEST_MAIN(TestObject)                  \
  int main(int argc, char** argv) {                        \
    TTempDir home;                                         \
    setenv("HOME", home.path().c_str(), 1);                \
    TProjectUnitsScope units;                              \
    TLotvaneApplication app(argc, argv);                   \
    /* The user's settings and data stay the user's. */    \
    QStandardPaths::setTestModeEnabled(true);              \
    TMessageRecorder messages;                             \
    TestObject test;                                       \
    return QTest::qExec(&test, argc, argv);                \
  }
