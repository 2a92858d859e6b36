/*
 * Implements the debug helper: numbered integer and floating-point counters that grow on their
 * Init, a log of lines with a size cap, and saving that log to the report file. Counters reach the
 * log only through their Finalize calls, which append one line each. The report is written by
 * WriteReportToFile, or at the latest by the destructor.
 */
#include "DebugHelper_u.h"

#include <iostream>

std::unique_ptr<TDebugHelper> ProjectDebugHelper;

namespace {

template <class T>
void InitCounter(TRiAnyStandardArray<T>& counters, int32_t counternum) {
  // A negative number is ignored. Otherwise the array grows to hold the counter, and a second Init
  // of a counter already there resets it to 0.
  if (counternum < 0) return;
  if (counters.FCount <= counternum) {
    if (counters.FCapacity < counternum + 1) counters.SetCapacity(counternum + 1);
    counters.SetCount(counternum + 1);
  }
  counters.FItems[counternum] = 0;
}

}  // namespace

TDebugHelper::TDebugHelper(const std::string& repfilename)
    : FSaveRepFileName(repfilename.empty() ? ExeDir() + "debugreport.txt" : repfilename) {
  FIntCounters.Initialize();
  FExtCounters.Initialize();
}

TDebugHelper::~TDebugHelper() {
  FIntCounters.Finalize();
  // A failure to write goes to standard error, so the destructor never throws.
  try {
    WriteReportToFile();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  FExtCounters.Finalize();
}

bool TDebugHelper::ValidCounter(int32_t counternum, int32_t count) const {
  const bool valid = counternum >= 0 && counternum < count;
  MY_ASSERT(valid);
  return valid;
}

void TDebugHelper::InitIntCounter(int32_t counternum) { InitCounter(FIntCounters, counternum); }

void TDebugHelper::IncIntCounter(int32_t counternum, int32_t addval) {
  if (ValidCounter(counternum, FIntCounters.FCount)) FIntCounters.FItems[counternum] += addval;
}

void TDebugHelper::FinalizeIntCounter(int32_t counternum) {
  if (!ValidCounter(counternum, FIntCounters.FCount)) return;
  AddToLog("Integrer counter N" + std::to_string(counternum) + ": " + std::to_string(FIntCounters.FItems[counternum]));
}

void TDebugHelper::InitExtCounter(int32_t counternum) { InitCounter(FExtCounters, counternum); }

void TDebugHelper::IncExtCounter(int32_t counternum, double addval) {
  if (ValidCounter(counternum, FExtCounters.FCount)) FExtCounters.FItems[counternum] += addval;
}

void TDebugHelper::FinalizeExtCounter(int32_t counternum) {
  if (!ValidCounter(counternum, FExtCounters.FCount)) return;
  AddToLog("Extented counter N" + std::to_string(counternum) + ": " + FormatFixed(FExtCounters.FItems[counternum], 18));
}

void TDebugHelper::AddToLog(const std::string& str) {
  // The check comes before the push, so the log holds at most dhMaxLogSise + 1 lines: at 50000
  // lines one more is taken, at 50001 none.
  if (static_cast<int>(FLog.size()) > dhMaxLogSise) return;
  FLog.push_back(str);
}

void TDebugHelper::AddExtValToLog(double val) { AddToLog("Value shown in log: " + FormatFixed(val, 18)); }

void TDebugHelper::WriteIntegerInLog(int32_t val) { AddToLog(std::to_string(val)); }

void TDebugHelper::WriteDoubleInLog(double val) { AddToLog(FloatToStr(val)); }

void TDebugHelper::SaveCurReportFile() { SaveLinesToFile(FLog, FSaveRepFileName); }

void TDebugHelper::WriteReportToFile() {
  FinalizeLog();
  SaveCurReportFile();
}

void TDebugHelper::PrevSaveReport() {
  // Saves only the first time, and only once the log has a line; later calls leave the file to
  // WriteReportToFile.
  if (FLog.empty() || FLogSavedFirst) return;
  SaveCurReportFile();
  FLogSavedFirst = true;
}
