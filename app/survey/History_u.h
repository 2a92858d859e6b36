// Undo and redo as a list of steps under a limit of steps and of memory.
// Each step holds only what its change changed and knows how to undo and
// redo itself; the history keeps the steps in order and drops the oldest
// beyond the limits. The survey's changing operations make their own steps
// (Lotvane_u_Steps.cpp) and hand them over, so this unit knows nothing of
// soundings or tracks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One change, undone and redone in turn. Undoing puts back what the step
// holds and keeps what it takes away, so that redoing puts that back.
class THistoryStep {
public:
  explicit THistoryStep(std::string description) : FDescription(std::move(description)) {}
  virtual ~THistoryStep() = default;
  THistoryStep(const THistoryStep&) = delete;
  THistoryStep& operator=(const THistoryStep&) = delete;

  const std::string& Description() const { return FDescription; }
  virtual int64_t Bytes() const = 0;
  virtual void Undo() = 0;
  virtual void Redo() = 0;

private:
  std::string FDescription;
};

class TSurveyHistory {
public:
  static constexpr int32_t CMaxSteps = 100;
  static constexpr int64_t CMaxBytes = int64_t(1) << 30;

  TSurveyHistory() = default;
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
  // may no longer fit what they change.
  void Undo();
  void Redo();

  int32_t UndoCount() const { return static_cast<int32_t>(FDone); }
  // The step that the k-th undo from now would undo (0: the next one).
  const THistoryStep& DoneStep(int32_t k) const { return *FSteps[FDone - 1 - static_cast<size_t>(k)]; }
  int32_t RedoCount() const { return static_cast<int32_t>(FSteps.size() - FDone); }
  // Counts every change the history has seen (a step recorded, undone or
  // redone, the history emptied): what a caller compares to know whether
  // anything changed since it last looked.
  int64_t Changes() const { return FChanges; }
  // Memory the steps hold.
  int64_t Bytes() const;
  // The oldest steps go beyond maxsteps or maxbytes; with 0 steps nothing is
  // recorded (a batch run needs no history).
  void SetLimits(int32_t maxsteps, int64_t maxbytes);
  void Clear();

  // For the changing operations.
  bool Recording() const { return FMaxSteps > 0; }
  // Whether a step holding this much would be kept.
  bool Keeps(int64_t bytes) const { return Recording() && bytes <= FMaxBytes; }
  // A change that is not recorded: the steps no longer fit what they change.
  void ChangeNotRecorded() { Clear(); }
  // A new change: the undone steps no longer apply. A step beyond the limits
  // empties the history instead.
  void Record(std::unique_ptr<THistoryStep> step);

private:
  // Drops the oldest steps beyond the limits, then the redo steps from the
  // last while the steps still hold more than the byte limit: a redo must
  // not keep a whole import in memory that the limit leaves no room for.
  void Trim();

  std::vector<std::unique_ptr<THistoryStep>> FSteps;  // oldest first
  size_t FDone = 0;                                    // steps below this are done
  int64_t FChanges = 0;
  int32_t FMaxSteps = CMaxSteps;
  int64_t FMaxBytes = CMaxBytes;
};
