#include "CrossingAdjustment_u.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <cmath>

#include "GeneralHelpers_u.h"

namespace {

// A drift the crossings do not tell is held at 0 by this small weight
// against its square, relative to one crossing's.
constexpr double CDriftHold = 1e-9;

}  // namespace

std::vector<TAdjustedTrack> AdjustAtCrossings(const std::vector<TCrossingObservation>& crossings,
                                              const std::vector<TAdjustmentTrack>& tracks, int32_t reference) {
  const size_t n = tracks.size();
  std::vector<TAdjustedTrack> result(n);
  const auto takesPart = [&](int32_t t) { return t >= 0 && static_cast<size_t>(t) < n && tracks[static_cast<size_t>(t)].TakesPart; };
  // The offset left out: the reference's, or that of the track with the
  // most soundings; the others are measured from it.
  int32_t pinned = takesPart(reference) ? reference : -1;
  for (size_t t = 0; t < n && reference < 0; ++t)
    if (tracks[t].TakesPart && (pinned < 0 || tracks[t].Soundings > tracks[static_cast<size_t>(pinned)].Soundings))
      pinned = static_cast<int32_t>(t);
  if (pinned < 0) return result;

  std::vector<Eigen::Index> offsetColumn(n, -1), driftColumn(n, -1);
  Eigen::Index m = 0;
  for (size_t t = 0; t < n; ++t) {
    if (!tracks[t].TakesPart) continue;
    if (static_cast<int32_t>(t) != pinned) offsetColumn[t] = m++;
    if (std::isfinite(tracks[t].MidTime)) driftColumn[t] = m++;
  }
  Eigen::MatrixXd normal = Eigen::MatrixXd::Zero(m, m);
  Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m);
  for (const TCrossingObservation& c : crossings) {
    if (!takesPart(c.A) || !takesPart(c.B) || c.A == c.B || !std::isfinite(c.Difference)) continue;
    // difference = offset(A) + drift(A)·τA − offset(B) − drift(B)·τB
    Eigen::Index columns[4];
    double coefficients[4];
    int used = 0;
    const auto add = [&](int32_t t, double time, double sign) {
      const size_t k = static_cast<size_t>(t);
      if (offsetColumn[k] >= 0) {
        columns[used] = offsetColumn[k];
        coefficients[used++] = sign;
      }
      if (driftColumn[k] >= 0 && std::isfinite(time)) {
        columns[used] = driftColumn[k];
        coefficients[used++] = sign * (time - tracks[k].MidTime) / 3600;
      }
    };
    add(c.A, c.TimeA, 1);
    add(c.B, c.TimeB, -1);
    for (int i = 0; i < used; ++i) {
      rhs(columns[i]) += coefficients[i] * c.Difference;
      for (int j = 0; j < used; ++j) normal(columns[i], columns[j]) += coefficients[i] * coefficients[j];
    }
  }
  for (size_t t = 0; t < n; ++t)
    if (driftColumn[t] >= 0) normal(driftColumn[t], driftColumn[t]) += CDriftHold;
  const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
  if (ldlt.info() != Eigen::Success) throw EInvalidOp();
  const Eigen::VectorXd solved = m > 0 ? Eigen::VectorXd(ldlt.solve(rhs)) : Eigen::VectorXd();
  if (!solved.allFinite()) throw EInvalidOp();

  double weighted = 0, weights = 0;
  for (size_t t = 0; t < n; ++t) {
    if (!tracks[t].TakesPart) continue;
    TAdjustedTrack& a = result[t];
    a.Offset = offsetColumn[t] >= 0 ? solved(offsetColumn[t]) : 0;
    a.HasDrift = driftColumn[t] >= 0;
    a.Drift = a.HasDrift ? solved(driftColumn[t]) : 0;
    weighted += tracks[t].Soundings * a.Offset;
    weights += tracks[t].Soundings;
  }
  if (reference < 0 && weights > 0)
    for (size_t t = 0; t < n; ++t)
      if (tracks[t].TakesPart) result[t].Offset -= weighted / weights;
  return result;
}
