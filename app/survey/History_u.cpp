/*
 * Undo and redo move the boundary FDone between done and undone steps in FSteps, and Trim keeps
 * each change within the step and byte limits. A step that throws empties the whole history before
 * the error goes on. Every change, emptying included, increments FChanges.
 */
#include "History_u.h"

#include <algorithm>

std::string TSurveyHistory::UndoDescription() const { return CanUndo() ? FSteps[FDone - 1]->Description() : ""; }

std::string TSurveyHistory::RedoDescription() const { return CanRedo() ? FSteps[FDone]->Description() : ""; }

void TSurveyHistory::Undo() {
  if (!CanUndo()) return;
  try {
    FSteps[FDone - 1]->Undo();
  } catch (...) {
    Clear();
    throw;
  }
  --FDone;
  ++FChanges;
  Trim();
}

void TSurveyHistory::Redo() {
  if (!CanRedo()) return;
  try {
    FSteps[FDone]->Redo();
  } catch (...) {
    Clear();
    throw;
  }
  ++FDone;
  ++FChanges;
  Trim();
}

int64_t TSurveyHistory::Bytes() const {
  int64_t bytes = 0;
  for (const auto& step : FSteps) bytes += step->Bytes();
  return bytes;
}

void TSurveyHistory::SetLimits(int32_t maxsteps, int64_t maxbytes) {
  FMaxSteps = std::max(maxsteps, 0);
  FMaxBytes = std::max<int64_t>(maxbytes, 0);
  // With maxsteps 0 nothing may be kept, so the steps held so far are dropped at once.
  if (!Recording()) Clear();
  Trim();
}

void TSurveyHistory::Clear() {
  FSteps.clear();
  FDone = 0;
  ++FChanges;
}

void TSurveyHistory::Record(std::unique_ptr<THistoryStep> step) {
  if (!Keeps(step->Bytes())) {
    Clear();
    return;
  }
  // Drops every undone step above FDone.
  FSteps.resize(FDone);
  FSteps.push_back(std::move(step));
  FDone = FSteps.size();
  ++FChanges;
  Trim();
}

void TSurveyHistory::Trim() {
  const auto over = [this] { return FSteps.size() > static_cast<size_t>(FMaxSteps) || Bytes() > FMaxBytes; };
  // Done steps go from the front; for example, 101 steps against a limit of 100 lose the oldest,
  // leaving FDone at 100.
  while (FDone > 0 && over()) {
    FSteps.erase(FSteps.begin());
    --FDone;
  }
  while (FSteps.size() > FDone && over()) FSteps.pop_back();
}
