// The headless companion: the window's workflow from a command line.
// Arguments are read left to right: inputs are loaded first, in the order
// given; options change the state that the actions after them use; actions
// run in the order given.
#pragma once

#include <string>
#include <vector>

#include "BatchPlan_u.h"

// The usage with every option, as --help prints it.
std::string BatchUsageText();

// Raises EBatchUsage with a one-line message.
TBatchPlan ParseBatchArguments(const std::vector<std::string>& args);

// Runs the plan and returns the JSON summary. Raises the survey's errors
// (EFOpenError, EFCreateError, ...); files are only put in place when the
// whole run has succeeded, so a failed run overwrites nothing.
std::string RunBatch(const TBatchPlan& plan);
