// The inputs of a run, loaded into one survey in the order given.
#pragma once

#include "BatchPlan_u.h"
#include "BatchReport_u.h"
#include "Lotvane_u.h"
#include "ProjectFile_u.h"

// Every input that gave no sounding is told on standard error; when none gave
// any and an action is asked for, the run stops with the last such message.
// The report gets each imported file, the shoreline's soundings and the
// survey as loaded. A project gives what it keeps beside the survey.
void LoadInputs(const TBatchPlan& plan, TScanTrackData& data, TBatchReport& report, TProjectExtras& extras);
