// Fits the generated lake survey with the window's default model options and
// prints, per level, the square side, the iterations and the seconds, then
// the total time and the final Q, QR and QD.
//   fit_report [soundings ...]      (default: 100000 1000000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GeneralHelpers_u.h"
#include "LakeSurveyPoints.h"
#include "PlaneModels_u.h"
#include "ProjectUnits_u.h"

namespace {

using TClock = std::chrono::steady_clock;

double SecondsSince(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

void Report(int64_t soundingsCount) {
  TRiAnyStandardArray<TXYVYpoint> points = LakeSurveyPoints(soundingsCount);
  TLinearTrianlesPlaneUnpackedModel model;
  const TFitParams params;  // the window's defaults
  RandSeed(1);
  std::printf("%lld soundings: square %g m, start multiple %d, derivative order %d, coefficient %g\n",
              static_cast<long long>(soundingsCount), params.squarelen, params.initsquaremult, params.derivn,
              params.kderiv2);

  const TClock::time_point start = TClock::now();
  TModelFitRun run(model, points, params);
  std::printf("  set-up %.2f s, first grid %d x %d nodes\n", SecondsSince(start), model.FPXCount, model.FPYCount);
  std::printf("  %8s %10s %10s %8s %8s %12s\n", "side, m", "nodes", "iterations", "failed", "seconds", "ms/iteration");
  bool running = true;
  while (running) {
    const int32_t mult = run.CurSquareMult();
    const double side = model.FPSqLen;
    const int32_t nodes = model.FPXCount * model.FPYCount;
    int64_t iterations = 0, failed = 0;
    const TClock::time_point levelStart = TClock::now();
    while (running && run.CurSquareMult() == mult) {
      const double qBefore = model.FCurProcessData.Curq;
      running = run.Iterate(nullptr);
      ++iterations;
      failed += running && model.FCurProcessData.Curq == qBefore;  // a failed step publishes the old Q
    }
    const double seconds = SecondsSince(levelStart);
    std::printf("  %8g %10d %10lld %8lld %8.2f %12.2f\n", side, nodes, static_cast<long long>(iterations),
                static_cast<long long>(failed), seconds, seconds * 1000 / static_cast<double>(iterations));
    std::fflush(stdout);
  }
  const TFitProcessRec& state = model.FCurProcessData;
  std::printf("  total %.2f s; final Q %.10g, QR %.10g, QD %.10g; finished grid %d x %d, side %g m\n\n",
              SecondsSince(start), state.Curq, state.CurQR, state.CurQD, model.FPXCount, model.FPYCount,
              model.FPSqLen);
  points.Finalize();
}

}  // namespace

int main(int argc, char** argv) {
  StartProjectUnits();
  std::vector<int64_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::atoll(argv[i]));
  if (counts.empty()) counts = {100000, 1000000};
  for (const int64_t count : counts) Report(count);
  StopProjectUnits();
  return 0;
}
