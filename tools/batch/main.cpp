// lotvane-batch: the survey workflow from a command line, for scripts and for
// machines without a screen. Prints one JSON object on standard output.
#include <iostream>

#include "BatchRun_u.h"
#include "ProjectUnits_u.h"

int main(int argc, char** argv) {
  TProjectUnitsScope units;
  try {
    const TBatchPlan plan = ParseBatchArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (plan.Help) {
      std::cout << BatchUsageText() << std::flush;
      return 0;
    }
    // A failed input still gives the summary of what the others gave.
    const TBatchOutcome outcome = RunBatch(plan);
    std::cout << outcome.Json << std::flush;
    return outcome.InputFailed ? 1 : 0;
  } catch (const EBatchUsage& e) {
    std::cerr << "lotvane-batch: " << e.what() << "\n";
    return 2;
  } catch (const EConvertError& e) {
    std::cerr << "lotvane-batch: " << e.what() << "\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "lotvane-batch: " << ErrorMessageText(e) << "\n";
    return 1;
  }
}
