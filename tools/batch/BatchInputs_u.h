// The inputs of a run, loaded into one survey in the order given.
#pragma once

#include "BatchPlan_u.h"
#include "BatchReport_u.h"
#include "Lotvane_u.h"
#include "ProjectFile_u.h"

// Every input that cannot be read or gives no sounding is told on standard
// error and in the report's input errors, and the others still load. The
// report gets each imported file, the shoreline's soundings and the survey
// as loaded. A project gives what it keeps beside the survey.
void LoadInputs(const TBatchPlan& plan, TScanTrackData& data, TBatchReport& report, TProjectExtras& extras);
