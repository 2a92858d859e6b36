// The headless companion: the window's workflow from a command line.
// Arguments are read left to right: inputs are loaded first, in the order
// given; options change the state that the actions after them use; actions
// run in the order given.
#pragma once

#include <string>

#include "BatchOptions_u.h"
#include "BatchPlan_u.h"

struct TBatchOutcome {
  std::string Json;  // the summary
  bool InputFailed = false;  // an input could not be read or gave no sounding
};

// Runs the plan and returns the JSON summary. An input that fails is told and
// the run goes on with the others; when none gave a sounding, no action runs.
// Raises the steps' errors (EFCreateError, ...); files are only put in place
// when every action has succeeded, so a failed run overwrites nothing.
TBatchOutcome RunBatch(const TBatchPlan& plan);
