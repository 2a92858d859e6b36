// Undo and redo of the survey's changes. Each change of the soundings or
// tracks records one step holding only what it changed: a removal the
// soundings it took out with their places and the track list before, an
// append the counts before it, a change in place the old soundings of the
// ranges it changes. Undoing a step puts back what it holds and keeps what it
// takes away, so that redoing it puts that back: round trips are exact, field
// for field. The surface, the view, the options and the selection of the
// soundings still in the survey are no part of a step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lotvane_u.h"

class THistoryStep;

// The counts of the survey before an append and what else it may change.
struct TAppendMark {
  int32_t Soundings = 0;
  int32_t Tracks = 0;
  // A .csv load may lengthen the last track held before it.
  bool HasLastTrack = false;
  TTrack LastTrack;
  TSurveyState State;
};

class TSurveyHistory {
public:
  static constexpr int32_t CMaxSteps = 100;
  static constexpr int64_t CMaxBytes = int64_t(1) << 30;

  explicit TSurveyHistory(TScanTrackData& data);
  ~TSurveyHistory();
  TSurveyHistory(const TSurveyHistory&) = delete;
  TSurveyHistory& operator=(const TSurveyHistory&) = delete;

  bool CanUndo() const { return FDone > 0; }
  bool CanRedo() const { return FDone < FSteps.size(); }
  // The step's own words for a tooltip, "удаление 5 525 точек"; empty when
  // there is none.
  std::string UndoDescription() const;
  std::string RedoDescription() const;
  // Nothing happens when there is nothing to undo or redo. A step that
  // fails (out of memory) raises, and the history is emptied, as its steps
  // may no longer fit the survey.
  void Undo();
  void Redo();

  int32_t UndoCount() const { return static_cast<int32_t>(FDone); }
  int32_t RedoCount() const { return static_cast<int32_t>(FSteps.size() - FDone); }
  // Memory the steps hold.
  int64_t Bytes() const;
  // The oldest steps go beyond maxsteps or maxbytes; with 0 steps nothing is
  // recorded (a batch run needs no history).
  void SetLimits(int32_t maxsteps, int64_t maxbytes);
  void Clear();

  // For the survey's changing operations.
  bool Recording() const { return FMaxSteps > 0; }
  // Whether a step holding this much would be kept.
  bool Keeps(int64_t bytes) const { return Recording() && bytes <= FMaxBytes; }
  // A change that is not recorded: the steps no longer fit the survey.
  void ChangeNotRecorded() { Clear(); }
  // After RemoveSelectedPoints: what it took out, the tracks and state before.
  void RecordRemoval(TRemovedSoundings removed, std::vector<TTrack> tracksbefore, const TSurveyState& before);
  // Before the survey is cleared: takes its soundings and tracks into a step
  // (the survey is left without them) unless they would not be kept.
  void RecordClear();
  // Before the depths (with `levels` also the level corrections) of the
  // soundings of `ranges` (in any order, overlapping or not) and any fields of
  // the tracks are changed in place: keeps them as they are now. Nothing else
  // of a sounding may change.
  void RecordDepthsChange(const std::vector<TSoundingRange>& ranges, const std::string& description, bool levels);
  // Around an append of soundings and tracks at the end (TRecordedAppend does
  // both). Appends inside an open append are part of it.
  TAppendMark BeginAppend();
  // Records "<noun> N точек" unless nothing was appended.
  void EndAppend(const TAppendMark& mark, const std::string& noun);

private:
  void Record(std::unique_ptr<THistoryStep> step);
  // Drops the oldest steps beyond the limits; redo steps only beyond the
  // byte limit, and never the next one, which holds what the user took away.
  void Trim();

  TScanTrackData& FData;
  std::vector<std::unique_ptr<THistoryStep>> FSteps;  // oldest first
  size_t FDone = 0;                                    // steps below this are done
  int32_t FMaxSteps = CMaxSteps;
  int64_t FMaxBytes = CMaxBytes;
  int32_t FAppendDepth = 0;
};

// Makes everything appended to the survey while it lives one undo step,
// also when an error ends the append halfway ("загрузка 40 000 точек" with
// the noun "загрузка").
class TRecordedAppend {
public:
  TRecordedAppend(TScanTrackData& data, std::string noun);
  ~TRecordedAppend();
  TRecordedAppend(const TRecordedAppend&) = delete;
  TRecordedAppend& operator=(const TRecordedAppend&) = delete;

private:
  TSurveyHistory& FHistory;
  std::string FNoun;
  TAppendMark FMark;
};

// "удаление 5 525 точек", "удаление 1 точки": the noun, the count with its
// thousands set apart, "точки" or "точек" as the count asks.
std::string SoundingsPhrase(const std::string& noun, int64_t count);
