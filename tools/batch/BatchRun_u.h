// The headless companion: the window's workflow from a command line.
// Arguments are read left to right: inputs are loaded first, in the order
// given; options change the state that the actions after them use; actions
// run in the order given.
#pragma once

#include <string>

#include "BatchOptions_u.h"
#include "BatchPlan_u.h"

// Runs the plan and returns the JSON summary. Raises the survey's errors
// (EFOpenError, EFCreateError, ...); files are only put in place when the
// whole run has succeeded, so a failed run overwrites nothing.
std::string RunBatch(const TBatchPlan& plan);
