#include "CrossingAdjustment_u.h"

#include <Eigen/Cholesky>
#include <Eigen/Dense>
#include <algorithm>
#include <cmath>

#include "GeneralHelpers_u.h"

namespace {

// Weights of the level's terms against one crossing's: its bends (second
// differences of its knots) keep it smooth; a small one against its steps
// keeps it level where no crossing ties it down, so that it cannot trade a
// trend inside a span for offsets that grow across the survey. No crossing
// tells the level's own constant: its knots' mean is held at 0.
constexpr double CBendWeight = 1;
constexpr double CStepWeight = 0.01;
// With a level, a small weight against the offsets' spread about their
// mean: a track crossed only by tracks run at one other time cannot tell
// its offset from the level during it, and then the smooth part goes to
// the level and the rest to the offset.
constexpr double CSpreadWeight = 0.01;

// Huber's loss: a crossing further off than this many robust σ counts in
// proportion to its distance, not its square.
constexpr double CHuberSigmas = 1.345;
// Below it the crossings' scatter is taken as noise of the sounder, so that
// a survey that agrees almost exactly is not reweighted by its rounding.
constexpr double CMinSigma = 0.01;
constexpr int CMaxReweightings = 50;

// One crossing as a row of the least-squares system: up to two offsets and
// two knots on each side.
struct TRow {
  int32_t Columns[6];
  double Coefficients[6];
  int32_t Used = 0;
  double Difference = 0;
  // Its terms of the normal equations' lower triangle, in the order they
  // are added: i · 8 + j for the entry (Columns[i], Columns[j]).
  uint8_t Terms[36];
  int32_t TermCount = 0;

  void FindTerms() {
    TermCount = 0;
    for (int i = 0; i < Used; ++i)
      for (int j = 0; j < Used; ++j)
        if (Columns[i] >= Columns[j]) Terms[TermCount++] = static_cast<uint8_t>(i * 8 + j);
  }

  void Add(Eigen::Index column, double coefficient) {
    if (column < 0 || coefficient == 0) return;
    Columns[Used] = static_cast<int32_t>(column);
    Coefficients[Used++] = coefficient;
  }
  double Residual(const Eigen::VectorXd& x) const {
    double r = Difference;
    for (int i = 0; i < Used; ++i) r -= Coefficients[i] * x(Columns[i]);
    return r;
  }
};

// The normal equations are kept in their lower triangle only, which is all
// the factorisation reads.
template <class TColumn>
void AddTerm(Eigen::MatrixXd& normal, const TColumn* columns, const double* coefficients, int used, double weight) {
  for (int i = 0; i < used; ++i)
    for (int j = 0; j < used; ++j)
      if (columns[i] >= columns[j]) normal(columns[i], columns[j]) += weight * coefficients[i] * coefficients[j];
}

// The level's terms, in the columns from `first` on. Its steps and bends
// count per knot, not per time: across a pause in the logging the level
// holds unless crossings on both sides tell it otherwise, so that an outing
// that crosses only itself takes no level of its own against its offset.
void AddLevelTerms(Eigen::MatrixXd& normal, Eigen::Index first, Eigen::Index knots) {
  normal.block(first, first, knots, knots).array() += 1.0 / static_cast<double>(knots * knots);
  for (Eigen::Index i = 0; i + 1 < knots; ++i) {
    const Eigen::Index columns[2] = {first + i, first + i + 1};
    const double coefficients[2] = {-1, 1};
    AddTerm(normal, columns, coefficients, 2, CStepWeight);
  }
  for (Eigen::Index i = 1; i + 1 < knots; ++i) {
    const Eigen::Index columns[3] = {first + i - 1, first + i, first + i + 1};
    const double coefficients[3] = {1, -2, 1};
    AddTerm(normal, columns, coefficients, 3, CBendWeight);
  }
}

// The knot at or before `time` and the share of the next one; the end knot
// alone outside the knots' span.
void KnotShare(const std::vector<double>& knots, double time, size_t& knot, double& share) {
  if (time <= knots.front()) {
    knot = 0;
    share = 0;
    return;
  }
  if (time >= knots.back()) {
    knot = knots.size() - 1;
    share = 0;
    return;
  }
  knot = static_cast<size_t>(std::upper_bound(knots.begin(), knots.end(), time) - knots.begin()) - 1;
  share = (time - knots[knot]) / (knots[knot + 1] - knots[knot]);
}

double Median(std::vector<double> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

}  // namespace

std::vector<double> LevelKnots(std::vector<std::pair<double, double>> spans, double spacing) {
  std::sort(spans.begin(), spans.end());
  std::vector<double> knots;
  for (size_t s = 0; s < spans.size();) {
    const double first = spans[s].first;
    double last = spans[s].second;
    for (++s; s < spans.size() && spans[s].first - last < spacing; ++s) last = std::max(last, spans[s].second);
    const double steps = std::ceil((last - first) / spacing);
    for (double k = 0; k <= steps; ++k) knots.push_back(first + k * spacing);
  }
  return knots;
}

TCrossingAdjustment AdjustAtCrossings(const std::vector<TCrossingObservation>& crossings,
                                      const std::vector<TAdjustmentTrack>& tracks, int32_t reference,
                                      const std::vector<double>& knots) {
  const size_t n = tracks.size();
  TCrossingAdjustment result;
  result.Offsets.assign(n, 0);
  result.Levels.assign(knots.size(), 0);
  const auto takesPart = [&](int32_t t) { return t >= 0 && static_cast<size_t>(t) < n && tracks[static_cast<size_t>(t)].TakesPart; };
  // The offset left out: the reference's, or that of the track with the
  // most soundings; the others are measured from it.
  int32_t pinned = takesPart(reference) ? reference : -1;
  for (size_t t = 0; t < n && reference < 0; ++t)
    if (tracks[t].TakesPart && (pinned < 0 || tracks[t].Soundings > tracks[static_cast<size_t>(pinned)].Soundings))
      pinned = static_cast<int32_t>(t);
  if (pinned < 0) return result;

  std::vector<Eigen::Index> offsetColumn(n, -1);
  Eigen::Index m = 0;
  for (size_t t = 0; t < n; ++t)
    if (tracks[t].TakesPart && static_cast<int32_t>(t) != pinned) offsetColumn[t] = m++;
  const Eigen::Index firstKnot = m;
  m += static_cast<Eigen::Index>(knots.size());

  std::vector<TRow> rows;
  rows.reserve(crossings.size());
  for (const TCrossingObservation& c : crossings) {
    if (!takesPart(c.A) || !takesPart(c.B) || c.A == c.B || !std::isfinite(c.Difference)) continue;
    TRow& row = rows.emplace_back();
    row.Difference = c.Difference;
    const auto add = [&](int32_t t, double time, double sign) {
      row.Add(offsetColumn[static_cast<size_t>(t)], sign);
      if (knots.empty() || !std::isfinite(time)) return;
      size_t knot = 0;
      double share = 0;
      KnotShare(knots, time, knot, share);
      row.Add(firstKnot + static_cast<Eigen::Index>(knot), sign * (1 - share));
      if (share > 0) row.Add(firstKnot + static_cast<Eigen::Index>(knot) + 1, sign * share);
    };
    add(c.A, c.TimeA, 1);
    add(c.B, c.TimeB, -1);
    row.FindTerms();
  }

  Eigen::MatrixXd level = Eigen::MatrixXd::Zero(m, m);
  if (!knots.empty()) {
    AddLevelTerms(level, firstKnot, static_cast<Eigen::Index>(knots.size()));
    // The spread Σ(o − mean)² = Σo² − (Σo)²/n over the tracks that take
    // part, the pinned one's offset being 0.
    double parts = 0;
    for (size_t t = 0; t < n; ++t) parts += tracks[t].TakesPart ? 1 : 0;
    level.topLeftCorner(firstKnot, firstKnot).array() -= CSpreadWeight / parts;
    level.topLeftCorner(firstKnot, firstKnot).diagonal().array() += CSpreadWeight;
  }
  std::vector<double> weights(rows.size(), 1.0), residuals(rows.size());
  Eigen::VectorXd solved = Eigen::VectorXd::Zero(m);
  for (int pass = 0; pass < CMaxReweightings && m > 0; ++pass) {
    Eigen::MatrixXd normal = level;
    Eigen::VectorXd rhs = Eigen::VectorXd::Zero(m);
    for (size_t r = 0; r < rows.size(); ++r) {
      const TRow& row = rows[r];
      for (int t = 0; t < row.TermCount; ++t) {
        const int i = row.Terms[t] / 8, j = row.Terms[t] % 8;
        normal(row.Columns[i], row.Columns[j]) += weights[r] * row.Coefficients[i] * row.Coefficients[j];
      }
      for (int i = 0; i < row.Used; ++i) rhs(row.Columns[i]) += weights[r] * row.Coefficients[i] * row.Difference;
    }
    const Eigen::LDLT<Eigen::MatrixXd> ldlt(normal);
    if (ldlt.info() != Eigen::Success) throw EInvalidOp();
    solved = ldlt.solve(rhs);
    if (!solved.allFinite()) throw EInvalidOp();
    if (rows.empty()) break;

    for (size_t r = 0; r < rows.size(); ++r) residuals[r] = std::fabs(rows[r].Residual(solved));
    const double sigma = std::max(CMinSigma, 1.4826 * Median(residuals));
    double change = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
      const double w = residuals[r] <= CHuberSigmas * sigma ? 1 : CHuberSigmas * sigma / residuals[r];
      change = std::max(change, std::fabs(w - weights[r]));
      weights[r] = w;
    }
    if (change < 1e-9) break;
  }

  double weighted = 0, soundings = 0;
  for (size_t t = 0; t < n; ++t) {
    if (!tracks[t].TakesPart) continue;
    result.Offsets[t] = offsetColumn[t] >= 0 ? solved(offsetColumn[t]) : 0;
    weighted += tracks[t].Soundings * result.Offsets[t];
    soundings += tracks[t].Soundings;
  }
  for (size_t i = 0; i < knots.size(); ++i) result.Levels[i] = solved(firstKnot + static_cast<Eigen::Index>(i));
  if (reference < 0 && soundings > 0)
    for (size_t t = 0; t < n; ++t)
      if (tracks[t].TakesPart) result.Offsets[t] -= weighted / soundings;
  return result;
}
