// Debug counters and a bounded log, written to "debugreport.txt" at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "UniversalArrays_u.h"

constexpr int dhMaxLogSise = 50000;

class TDebugHelper {
public:
  // An empty name means "debugreport.txt" in the executable's folder.
  explicit TDebugHelper(const std::string& repfilename = "");
  // Writes the log; a file that cannot be written is reported, not thrown.
  ~TDebugHelper();
  TDebugHelper(const TDebugHelper&) = delete;
  TDebugHelper& operator=(const TDebugHelper&) = delete;

  void InitIntCounter(int32_t counternum);
  void IncIntCounter(int32_t counternum, int32_t addval = 1);
  void FinalizeIntCounter(int32_t counternum);
  void InitExtCounter(int32_t counternum);
  void IncExtCounter(int32_t counternum, double addval);
  void FinalizeExtCounter(int32_t counternum);
  void AddToLog(const std::string& str);
  void AddExtValToLog(double val);
  void WriteIntegerInLog(int32_t val);
  void WriteDoubleInLog(double val);
  void FinalizeLog() {}
  void SaveCurReportFile();
  void WriteReportToFile();
  void PrevSaveReport();

  const std::vector<std::string>& Log() const { return FLog; }
  int64_t IntCounter(int32_t counternum) const { return FIntCounters.GetItem(counternum); }
  double ExtCounter(int32_t counternum) const { return FExtCounters.GetItem(counternum); }
  int32_t IntCountersCount() const { return FIntCounters.FCount; }

private:
  // Counters are used only after their Init; a number never initialised is
  // reported and ignored rather than written outside the array.
  bool ValidCounter(int32_t counternum, int32_t count) const;

  TRiAnyStandardArray<int64_t> FIntCounters;
  TRiAnyStandardArray<double> FExtCounters;
  std::vector<std::string> FLog;
  std::string FSaveRepFileName;
  bool FLogSavedFirst = false;
};

extern std::unique_ptr<TDebugHelper> ProjectDebugHelper;
