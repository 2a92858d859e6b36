// The automatic cleaning of a generated lake survey with extra spikes: what
// each pass finds, which of the wrong soundings it takes and which good ones,
// and how far the cleaned survey's surface lies from the true bottom next to
// the surfaces of the same survey without the extra spikes and without any
// sounding the generator flags (exact fits, the window's model options, the
// default outlier options).
//   outlier_report [soundings [spikes fraction [passes]]]   (default: 1000000 0.01 5)
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "GeneratedSurvey.h"
#include "History_u.h"
#include "Outliers_u.h"
#include "ProjectUnits_u.h"

namespace {

using TClock = std::chrono::steady_clock;

// Wall-clock seconds on the steady clock since start; it times both whole fits and single cleaning
// passes below.
double SecondsSince(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// Every generated sounding, appended as the readers append, and what is
// known about it.
struct TGeneratedSounding {
  // The kind of spike the generator gave this sounding; TGenSpike::None marks an ordinary one.
  TGenSpike spike;
  bool wrong;  // flagged by the generator
  bool off;    // more than 0.5 m from the true bottom
};

// Returns one entry per generated sounding, in the order the tracks and their soundings are
// appended to data, so entry k describes FTrackRecs.FItems[k] for as long as nothing has been
// removed from data.
std::vector<TGeneratedSounding> Load(TScanTrackData& data, const TSurveyGenOptions& options) {
  const std::vector<TGenTrack> tracks = GenerateLakeSurvey(options);
  AddGeneratedTracks(data, tracks);
  std::vector<TGeneratedSounding> known;
  for (const TGenTrack& track : tracks)
    for (const TGenSounding& s : track.Soundings) {
      bool surveyed = false;
      const double bottom = LakeDepthAtDegrees(s.Longitude, s.Latitude, surveyed);
      // wrong is set for any spike kind but None, while off is measured against the noise-free
      // bottom for every sounding; below, off is only read for flagged soundings.
      known.push_back(TGeneratedSounding{s.Spike, s.Spike != TGenSpike::None, std::fabs(s.Depth - bottom) > 0.5});
    }
  data.SyncSoundingExtras();
  data.DetermineCurRangesAndAveVals();
  // All three surveys in Report are fitted with the exact solver, so their RMS figures differ only
  // by the soundings they hold.
  data.FOptions.FModelUseExactSolver = true;
  return known;
}

// RMS of the surface against the noise-free bottom over the nodes in the
// surveyed part of the lake, and their count.
double BottomRms(const TScanTrackData& data, int64_t& nodes) {
  // Reads the fitted grid, so ComputeModel must have run on data first.
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  // Model x is longitude in metres scaled by the cosine of the frame's mean latitude, and y is
  // negated latitude in metres; the call below divides both back into degrees. At 60° latitude,
  // for example, kx is half of CLongLatMetersInGr.
  const double kx = std::cos(M_PI * data.FModelFrameAveLat / 180) * CLongLatMetersInGr;
  double sum = 0;
  nodes = 0;
  for (int32_t j = 0; j < m.FPYCount; ++j)
    for (int32_t i = 0; i < m.FPXCount; ++i) {
      const double x = m.FPXBeg + i * m.FPSqLen, y = m.FPYBeg + j * m.FPSqLen;
      bool surveyed = false;
      const double bottom = LakeDepthAtDegrees(x / kx, -y / CLongLatMetersInGr, surveyed);
      // Nodes outside the surveyed part of the lake are left out; if none remain, nodes is 0 and
      // the RMS returned is 0.
      if (!surveyed) continue;
      const double e = m.Node(i, j).val - bottom;
      sum += e * e;
      ++nodes;
    }
  return nodes > 0 ? std::sqrt(sum / static_cast<double>(nodes)) : 0;
}

void Report(int64_t soundings, double fraction, int32_t passes) {
  const TSurveyGenOptions plain{soundings, 20, 1};
  TSurveyGenOptions spiked = plain;
  spiked.SpikesFraction = fraction;

  // The reference survey has no extra spikes, so the flags Load returns are not needed.
  TScanTrackData reference;
  Load(reference, plain);
  TClock::time_point start = TClock::now();
  reference.ComputeModel(nullptr);
  int64_t nodes = 0;
  const double referenceRms = BottomRms(reference, nodes);
  std::printf("%lld soundings without extra spikes: exact fit %.2f s, surface RMS against the bottom %.4f m (%lld nodes)\n",
              static_cast<long long>(reference.FTrackRecs.FCount), SecondsSince(start), referenceRms,
              static_cast<long long>(nodes));

  TScanTrackData ideal;
  const std::vector<TGeneratedSounding> flags = Load(ideal, spiked);
  // Indices still match one to one here because nothing has been removed from ideal; Selected
  // marks the flagged soundings for RemoveSelectedPoints.
  for (size_t k = 0; k < flags.size(); ++k) ideal.FTrackRecs.FItems[k].Selected = flags[k].wrong;
  ideal.RemoveSelectedPoints();
  ideal.ComputeModel(nullptr);
  const double idealRms = BottomRms(ideal, nodes);
  std::printf("%lld soundings left when every flagged one is removed: surface RMS %.4f m\n",
              static_cast<long long>(ideal.FTrackRecs.FCount), idealRms);

  TScanTrackData data;
  const std::vector<TGeneratedSounding> known = Load(data, spiked);
  start = TClock::now();
  data.ComputeModel(nullptr);
  std::printf("%lld soundings with %g of them extra spikes: exact fit %.2f s, surface RMS %.4f m\n",
              static_cast<long long>(data.FTrackRecs.FCount), fraction, SecondsSince(start), BottomRms(data, nodes));

  // The generated index of every sounding still in the survey.
  std::vector<int32_t> ids(known.size());
  // ids starts as the identity: position k in FTrackRecs holds generated sounding k.
  for (size_t k = 0; k < ids.size(); ++k) ids[k] = static_cast<int32_t>(k);
  std::vector<bool> taken(known.size(), false);
  start = TClock::now();
  TClock::time_point passStart = start;
  // After each pass the callback walks ids in step with FTrackRecs. It relies on that pass's
  // selected soundings still being present with Selected set, and on their removal keeping the
  // others in order. For example, with ids {0,1,2,3} and positions 1 and 3 selected, taken[1] and
  // taken[3] become true and ids is compacted to {0,2}.
  const TAutoCleanResult result = AutoClean(data, TOutlierOptions{}, passes, nullptr, [&](const TCleanPass& pass) {
    size_t kept = 0;
    int64_t wrong = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
      const int32_t id = ids[k];
      if (data.FTrackRecs.FItems[k].Selected) {
        taken[static_cast<size_t>(id)] = true;
        // Counts how many of this pass's removals the generator flagged.
        wrong += known[static_cast<size_t>(id)].wrong;
      } else {
        ids[kept++] = id;
      }
    }
    ids.resize(kept);
    std::printf("  pass %d: %d found (%lld flagged wrong), largest |d| %.3f m, %.2f s since the pass before\n", pass.Pass,
                pass.Found, static_cast<long long>(wrong), pass.MaxAbsDifference, SecondsSince(passStart));
    // Restarting passStart here makes the next pass's time include everything since this callback,
    // its printing too.
    passStart = TClock::now();
  });
  const double seconds = SecondsSince(start);

  // Tallies over generated indices: flagged soundings against good ones, and which of each the
  // cleaning took.
  int64_t wrongOff = 0, wrongOffTaken = 0, wrongTaken = 0, wrongCount = 0, good = 0, goodTaken = 0;
  for (size_t k = 0; k < known.size(); ++k) {
    if (known[k].wrong) {
      ++wrongCount;
      wrongTaken += taken[k];
      wrongOff += known[k].off;
      wrongOffTaken += known[k].off && taken[k];
    } else {
      ++good;
      goodTaken += taken[k];
    }
  }
  const double cleanedRms = BottomRms(data, nodes);
  std::printf("auto-clean: %zu passes, %d removed, %.2f s\n", result.Passes.size(), result.Removed, seconds);
  std::printf("  wrong soundings more than 0.5 m off: %lld, taken %lld (%.2f %%)\n", static_cast<long long>(wrongOff),
              static_cast<long long>(wrongOffTaken), 100.0 * static_cast<double>(wrongOffTaken) / static_cast<double>(wrongOff));
  std::printf("  all wrong soundings: %lld, taken %lld\n", static_cast<long long>(wrongCount), static_cast<long long>(wrongTaken));
  // TGenSpike::None is not listed, so these per-kind lines cover only flagged soundings.
  const std::pair<TGenSpike, const char*> kinds[] = {{TGenSpike::Fish, "fish and weed of the survey"},
                                                     {TGenSpike::DoubleEcho, "double echoes"},
                                                     {TGenSpike::SurfaceClutter, "surface clutter"},
                                                     {TGenSpike::RandomDepth, "random depths"}};
  for (const auto& [kind, name] : kinds) {
    int64_t count = 0, off = 0, offTaken = 0, allTaken = 0;
    for (size_t k = 0; k < known.size(); ++k) {
      if (known[k].spike != kind) continue;
      ++count;
      off += known[k].off;
      offTaken += known[k].off && taken[k];
      allTaken += taken[k];
    }
    std::printf("    %s: %lld, %lld of them more than 0.5 m off, taken %lld of those and %lld in all\n", name,
                static_cast<long long>(count), static_cast<long long>(off), static_cast<long long>(offTaken),
                static_cast<long long>(allTaken));
  }
  std::printf("  good soundings: %lld, taken %lld (%.3f %%)\n", static_cast<long long>(good), static_cast<long long>(goodTaken),
              100.0 * static_cast<double>(goodTaken) / static_cast<double>(good));
  // A value of 100 % means the cleaned surface lies as close to the bottom as the reference it is
  // compared with.
  std::printf("  surface RMS against the bottom %.4f m: %.1f %% of the survey's without extra spikes, %.1f %% of the "
              "survey's without any flagged sounding\n\n",
              cleanedRms, 100.0 * cleanedRms / referenceRms, 100.0 * cleanedRms / idealRms);
}

}  // namespace

int main(int argc, char** argv) {
  StartProjectUnits();
  // Positional arguments, each optional; a later one is read only if every earlier one is given.
  const int64_t soundings = argc > 1 ? std::atoll(argv[1]) : 1000000;
  const double fraction = argc > 2 ? StrToFloat(argv[2]) : 0.01;
  const int32_t passes = argc > 3 ? StrToInt(argv[3]) : 5;
  Report(soundings, fraction, passes);
  StopProjectUnits();
  return 0;
}
