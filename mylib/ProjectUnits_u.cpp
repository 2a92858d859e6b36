/*
 * Brings up the program-wide objects in one fixed order and stops them in the reverse order.
 */
#include "ProjectUnits_u.h"

#include <iostream>

#include "DebugHelper_u.h"
#include "GeneralHelpers_u.h"
#include "SpeedManager_u.h"
#include "bitmap32_u.h"
#include "custommanagers_u.h"

void StartProjectUnits() {
  StandColorMapRec.SetStandMap();
  Randomize();
  ProjectGarbageFinder = std::make_unique<TGarbageFinder>();
  ProjectGarbageFinder->StartSection();
  ProjectDebugHelper = std::make_unique<TDebugHelper>();
  StartFastTickSource();
  ProjectSpeedManager.Initialize();
}

void StopProjectUnits() {
  // A failed speed report is caught here so that the tick source, debug helper and lifetime
  // registry still stop.
  try {
    ProjectSpeedManager.Finalize();
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
  }
  StopFastTickSource();
  ProjectDebugHelper.reset();
  if (ProjectGarbageFinder) ProjectGarbageFinder->FinishSection();
  ProjectGarbageFinder.reset();
}
