// Speed profiler: code marks numbered points (tags) 0, 1, 2, ... in every run
// of a section; the profiler sums the time from each tag to the next over all
// runs and writes "speedreport.txt" at exit.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "GeneralHelpers_u.h"

constexpr int32_t MaxSessionTagsCount = 100;
inline constexpr const char* CSpeedReportHeader =
    "Tag nums               Activations                   Total time                   Time in each       Percent of all time";

struct TSpeedTagRec {
  int64_t RunsCount = -1;  // -1: never reached with a measured interval
  int64_t RunsSumTimeMs = 0;
  uint32_t LastTime = 0;
};

struct TSpeedSessionRec {
  int32_t CurTagsCount = 0;
  int32_t AllTagsCount = 0;
  TSpeedTagRec Tags[MaxSessionTagsCount];
  uint32_t SessionActivationTime = 0;
  uint32_t SessionFinalizationTime = 0;
};

struct TSpeedManager {
  TSpeedSessionRec FSession;
  bool FSessionFinalized = false;
  std::vector<std::string> FReport;
  std::string FReportFileName;

  // An empty name means "speedreport.txt" in the executable's folder.
  void Initialize(const std::string& reportfilename = "");
  inline void StartSession(int32_t alltagscount);
  inline void PlaceTag(int32_t tagnum);
  inline void FinalizeSession();
  // Writes the report; raises EFCreateError or EWriteError.
  void Finalize();
  void WriteSessionReport();
  void SaveReportToFile();

private:
  void ReportBadTag(int32_t tagnum, int32_t countbefore) const;
  void ReportBadFinalize() const;
};

extern TSpeedManager ProjectSpeedManager;

// Called several times per grid node in every fit iteration: no allocation,
// no text, one tick read.
inline void TSpeedManager::PlaceTag(int32_t tagnum) {
  const int32_t countbefore = FSession.CurTagsCount++;
  if (tagnum != countbefore || FSession.CurTagsCount > FSession.AllTagsCount) [[unlikely]]
    ReportBadTag(tagnum, countbefore);
  if (tagnum < 0 || tagnum >= MaxSessionTagsCount) [[unlikely]]
    return;
  const uint32_t now = GetTickCount();
  TSpeedTagRec& tag = FSession.Tags[tagnum];
  if (tagnum > 0) {
    tag.RunsCount = tag.RunsCount < 0 ? 1 : tag.RunsCount + 1;
    tag.RunsSumTimeMs += static_cast<uint32_t>(now - FSession.Tags[tagnum - 1].LastTime);
  }
  tag.LastTime = now;
}

// Sessions run once per grid node too: inline, like PlaceTag.
inline void TSpeedManager::StartSession(int32_t alltagscount) {
  FSession.CurTagsCount = 0;
  FSession.AllTagsCount = alltagscount;
  PlaceTag(0);
  FSessionFinalized = false;
  if (FSession.SessionActivationTime == 0) [[unlikely]]
    FSession.SessionActivationTime = GetTickCount();
}

inline void TSpeedManager::FinalizeSession() {
  if (FSessionFinalized) return;
  if (FSession.CurTagsCount > FSession.AllTagsCount) [[unlikely]]
    ReportBadFinalize();
  const int32_t last = FSession.AllTagsCount < MaxSessionTagsCount ? FSession.AllTagsCount : MaxSessionTagsCount;
  for (int32_t tag = FSession.CurTagsCount; tag < last; ++tag) PlaceTag(tag);
  FSessionFinalized = true;
  FSession.SessionFinalizationTime = GetTickCount();
}
