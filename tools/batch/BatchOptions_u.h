// The command line: its options, read left to right into a plan, and the
// usage that lists them. Both come from one table, so that every option the
// parser takes is in the usage.
#pragma once

#include <string>
#include <vector>

#include "BatchPlan_u.h"

// The usage with every option, as --help prints it.
std::string BatchUsageText();

// Raises EBatchUsage with a one-line message.
TBatchPlan ParseBatchArguments(const std::vector<std::string>& args);
