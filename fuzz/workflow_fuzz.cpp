// What a user does next with any file: reliability, the view fit, the map
// with track lines, a short coarse fit and the model and difference views.
// Each step may raise only the errors documented for it (the user then sees a
// message box and goes on); any other error, an assertion or a surface that
// is not finite is a finding.
//
// Input: byte 0 chooses the reader (bit 0: .acu, else .csv), the exact fit
// (bit 1), isobaths over the map (bit 2) and the tracks' offsets estimated
// and applied before the fit (bit 3), byte 1 the model options a user could
// type, the rest is the file.
#include <cmath>
#include <cstdio>

#include "GisExport_u.h"
#include "Lotvane_u.h"
#include "ReaderFuzz.h"
#include "SpeedManager_u.h"
#include "WaterLevel_u.h"

namespace {

[[noreturn]] void Finding(const char* what) {
  std::fprintf(stderr, "workflow_fuzz: %s\n", what);
  __builtin_trap();
}

TScanTrackOptions ModelOptions(uint8_t bits) {
  static constexpr double smoothing[8] = {0.05, 0, 0.5, 1, -0.5, 1.5, 0.05, 0.05};
  TScanTrackOptions o;
  o.FModelDerivN = 1 + (bits & 1);
  o.FModelSmoothCoef = smoothing[bits >> 1 & 7];
  o.FModelUseStepFit = (bits & 0x10) == 0;
  o.FModelUseMaxFilledDist = (bits & 0x20) != 0;
  o.FModelMaxFilledDist = (bits & 0x40) != 0 ? 1e6 : 20;
  o.FModelSqureLen = (bits & 0x80) != 0 ? 0.01 : 3;
  return o;
}

void Draw(TScanTrackData& survey, TDrawModelMode mode, bool lines) {
  survey.FOptions.DrawModelMode = mode;
  survey.FOptions.DrawLines = lines;
  survey.DrawOnBitmap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StandColorMapRec.SetStandMap();
  ProjectSpeedManager.Initialize("/dev/null");
  SetMessageBoxSink([](const std::string&, const std::string& text) { Finding(text.c_str()); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const TMemoryFile file(data + 2, size - 2);
  TScanTrackData survey;
  if (data[0] & 1)
    survey.LoadFromFilesACU({file.Name()});
  else
    survey.LoadFromFileCSV(file.Name());
  survey.DetermineCurRangesAndAveVals();

  try {
    survey.DetermineReliability();
  } catch (const EInvalidOp&) {
  }
  try {
    survey.FitDataForImage(64, 48);
  } catch (const EZeroDivide&) {
  } catch (const EInvalidOp&) {
  }
  Draw(survey, dmmNoDrawModel, true);

  survey.FOptions = ModelOptions(data[1]);
  survey.FOptions.FModelUseExactSolver = (data[0] & 2) != 0;
  RandSeed(data[1]);
  if (data[0] & 8) {
    try {
      const TOffsetEstimate estimate = EstimateTrackOffsets(survey, TOffsetEstimateOptions{}, nullptr);
      std::vector<TTrackCorrection> corrections;
      for (const TTrackOffset& track : estimate.Tracks) corrections.push_back(track.Correction);
      ApplyTrackCorrections(survey, corrections);
    } catch (const EGridTooLarge&) {
    } catch (const EInvalidOp&) {
    }
    for (int32_t k = 0; k < survey.FTrackRecs.FCount; ++k)
      if (!std::isfinite(survey.FTrackRecs.FItems[k].Depthm)) Finding("a corrected depth is not finite");
  }
  int iterations = 0;
  try {
    survey.ComputeModel([&](double) { return ++iterations == 5; });
  } catch (const EGridTooLarge&) {
  } catch (const EInvalidOp&) {
  }
  // A tiled surface has no value where it was not fitted; every value it has is finite.
  const TLinearTrianlesPlaneUnpackedModel& model = *survey.FModel;
  model.ForEachHeldNode([&](int32_t i, int32_t j) {
    const TModelPointRec& node = model.Node(i, j);
    if (!std::isfinite(node.val) && (!model.Tiled() || node.visible)) Finding("a node of the surface is not finite");
  });
  Draw(survey, dmmDrawModel, false);
  Draw(survey, dmmDrawDifference, true);
  if (data[0] & 4) {
    survey.FOptions.DrawIsobaths = true;
    try {
      Draw(survey, dmmDrawModel, false);
    } catch (const EBaseError&) {
      // More isobaths than the limit: the window shows the message once.
    }
  }
  return 0;
}
