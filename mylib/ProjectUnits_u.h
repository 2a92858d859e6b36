// Start and stop of the program-wide objects, in one explicit order: C++ does
// not order static initialisation across files. Both executables run this
// from main.
#pragma once

// Starts, in this order: the standard colour ramp, the random generator, the
// lifetime registry with its section, the debug helper, the fast tick source
// and the speed profiler.
void StartProjectUnits();
// Stops in reverse order, writing "speedreport.txt", "debugreport.txt" and
// "garbreport.txt" next to the executable. Never throws: a report that cannot
// be written is reported on standard error.
void StopProjectUnits();

// Runs StartProjectUnits on construction and StopProjectUnits on destruction.
class TProjectUnitsScope {
public:
  TProjectUnitsScope() { StartProjectUnits(); }
  ~TProjectUnitsScope() { StopProjectUnits(); }
  TProjectUnitsScope(const TProjectUnitsScope&) = delete;
  TProjectUnitsScope& operator=(const TProjectUnitsScope&) = delete;
};
