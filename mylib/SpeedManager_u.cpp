/*
 * Defines the global profiler's session setup, its checks for a bad tag order, and the report that
 * Finalize writes. For each interval between consecutive tags, the report gives the run count, the
 * summed time, the mean and the share of the total. It ends with that total in minutes and its
 * ratio to the span from the first session start to the last finalization.
 */
#include "SpeedManager_u.h"

#include <algorithm>

TSpeedManager ProjectSpeedManager;

void TSpeedManager::Initialize(const std::string& reportfilename) {
  // Resets every tag to RunsCount −1 and the activation time to 0, so the next StartSession stamps
  // a fresh start.
  FSession = TSpeedSessionRec{};
  FSessionFinalized = false;
  FReport.clear();
  FReportFileName = reportfilename.empty() ? ExeDir() + "speedreport.txt" : reportfilename;
}

void TSpeedManager::ReportBadTag(int32_t tagnum, int32_t countbefore) const {
  MY_ASSERT(tagnum == countbefore);
  MY_ASSERT(countbefore + 1 <= FSession.AllTagsCount);
}

void TSpeedManager::ReportBadFinalize() const { MY_ASSERT(FSession.CurTagsCount <= FSession.AllTagsCount); }

void TSpeedManager::Finalize() {
  WriteSessionReport();
  FReport.clear();
}

void TSpeedManager::WriteSessionReport() {
  FReport.push_back("Program speed report:");
  FReport.push_back(std::to_string(FSession.AllTagsCount) + " tags in session");
  FReport.push_back(CSpeedReportHeader);
  // Clamped so that a negative or oversized tag count reads no entry outside Tags. Tag 0 only
  // stamps a time, so intervals start at 1.
  const int32_t tagsCount = std::clamp(FSession.AllTagsCount, 0, MaxSessionTagsCount);
  int64_t sum = 0;
  for (int32_t q = 1; q < tagsCount; ++q) sum += FSession.Tags[q].RunsSumTimeMs;
  for (int32_t q = 1; q < tagsCount; ++q) {
    const TSpeedTagRec& tag = FSession.Tags[q];
    std::string line = std::to_string(q - 1) + "-" + std::to_string(q);
    line = InsertDigitToStr(line, std::to_string(tag.RunsCount), 30);
    line = InsertDigitToStr(line, std::to_string(tag.RunsSumTimeMs), 60);
    line = InsertDigitToStr(
        line, tag.RunsCount > 0 ? FloatToStr(static_cast<double>(tag.RunsSumTimeMs) / static_cast<double>(tag.RunsCount)) : "---",
        90);
    // With every interval below the tick resolution no tag has a share.
    const double share = sum > 0 ? static_cast<double>(tag.RunsSumTimeMs) / static_cast<double>(sum) : 0.0;
    line = InsertDigitToStr(line, FloatToStr(share), 120);
    FReport.push_back(line);
  }
  FReport.push_back("");
  FReport.push_back("Summary session time, min: " + FloatToStr(static_cast<double>(sum) / 1000 / 60));
  // Unsigned subtraction keeps the span right even if the tick counter wraps between start and
  // finalization. A zero span leaves the line without a number.
  const uint32_t span = FSession.SessionFinalizationTime - FSession.SessionActivationTime;
  std::string percentLine = "Percent of all work inside the session: ";
  if (span != 0) percentLine += FloatToStr(static_cast<double>(sum) / span);
  FReport.push_back(percentLine);
  SaveReportToFile();
}

void TSpeedManager::SaveReportToFile() { SaveLinesToFile(FReport, FReportFileName); }
