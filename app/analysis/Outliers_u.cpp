#include "Outliers_u.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace {

// σ of a normal distribution per median absolute deviation.
constexpr double CMadToSigma = 1.4826;
// A window grid larger than this (16 MB of window starts) is refused: the
// windows would hold a sounding or none each, and no scale at all.
constexpr double CMaxWindows = double(1 << 22);

// The exact fit with the survey's model options otherwise; true when
// outproc stopped it.
bool FitExactly(TScanTrackData& data, const TPercentOutProc& outproc) {
  bool stopped = false;
  const TPercentOutProc watched = [&](double percent) {
    if (!stopped && outproc) stopped = outproc(percent);
    return stopped;
  };
  struct TRestoreSolver {
    TScanTrackOptions& options;
    const bool exact;
    ~TRestoreSolver() { options.FModelUseExactSolver = exact; }
  } restore{data.FOptions, data.FOptions.FModelUseExactSolver};
  data.FOptions.FModelUseExactSolver = true;
  data.ComputeModel(watched);
  return stopped;
}

// Floats in an order-keeping code: a < b exactly when Key(a) < Key(b), for
// every value but NaN (−0 and 0 aside, which compare equal anyway).
uint32_t Key(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  return bits & 0x80000000u ? ~bits : bits | 0x80000000u;
}
float FromKey(uint32_t key) { return std::bit_cast<float>(key & 0x80000000u ? key & 0x7FFFFFFFu : ~key); }

// Sorts the values of [begin, end) by their keys, a byte at a time (the
// sort in four counting passes is several times faster than comparing for
// the thousands of values of a window); `spare` is room for as many.
void SortByKeys(float* begin, float* end, std::vector<uint32_t>& keys, std::vector<uint32_t>& spare) {
  const size_t n = static_cast<size_t>(end - begin);
  if (n < 64) {
    std::sort(begin, end);
    return;
  }
  keys.resize(n);
  spare.resize(n);
  for (size_t i = 0; i < n; ++i) keys[i] = Key(begin[i]);
  for (int shift = 0; shift < 32; shift += 8) {
    size_t counts[257] = {};
    for (const uint32_t key : keys) ++counts[(key >> shift & 0xFF) + 1];
    for (size_t b = 0; b < 256; ++b) counts[b + 1] += counts[b];
    for (const uint32_t key : keys) spare[counts[key >> shift & 0xFF]++] = key;
    keys.swap(spare);
  }
  for (size_t i = 0; i < n; ++i) begin[i] = FromKey(keys[i]);
}

// Some sorted runs of values taken as one set: its medians found by halving
// the range of values, a few dozen binary searches in each run instead of
// copying and partitioning them all. The results are those of sorting the
// set: the median is the middle value, or the mean of the two middle values
// taken in float; the deviations are fabs(x − centre) taken in float.
class TSortedRuns {
public:
  void Clear() {
    FRuns.clear();
    FSize = 0;
  }
  void Add(const float* begin, const float* end) {
    if (begin == end) return;
    FRuns.emplace_back(begin, end);
    FSize += static_cast<size_t>(end - begin);
  }
  size_t Size() const { return FSize; }

  float Median() const {
    const auto count = [this](float v) {
      size_t n = 0;
      for (const auto& [begin, end] : FRuns) n += static_cast<size_t>(std::upper_bound(begin, end, v) - begin);
      return n;
    };
    uint32_t lo = UINT32_MAX, hi = 0;
    for (const auto& [begin, end] : FRuns) {
      lo = std::min(lo, Key(*begin));
      hi = std::max(hi, Key(*(end - 1)));
    }
    return MiddleOf(count, lo, hi);
  }

  float MedianDeviation(float centre) const {
    // Within a sorted run the values within t of the centre are one stretch.
    const auto count = [this, centre](float t) {
      size_t n = 0;
      for (const auto& [begin, end] : FRuns) {
        const float* first = std::partition_point(begin, end, [&](float x) { return x < centre && std::fabs(x - centre) > t; });
        const float* last = std::partition_point(first, end, [&](float x) { return x < centre || std::fabs(x - centre) <= t; });
        n += static_cast<size_t>(last - first);
      }
      return n;
    };
    float widest = 0;
    for (const auto& [begin, end] : FRuns) widest = std::max({widest, std::fabs(*begin - centre), std::fabs(*(end - 1) - centre)});
    return MiddleOf(count, Key(0.0f), Key(widest));
  }

private:
  // The k-th smallest value (from 0), as the smallest v with more than k
  // values at or below it; count(v) gives that number, and the value lies
  // between the keys lo and hi.
  template <class TCount>
  static float Smallest(const TCount& count, size_t k, uint32_t lo, uint32_t hi) {
    while (lo < hi) {
      const uint32_t mid = lo + (hi - lo) / 2;
      if (count(FromKey(mid)) > k)
        hi = mid;
      else
        lo = mid + 1;
    }
    return FromKey(lo);
  }
  template <class TCount>
  float MiddleOf(const TCount& count, uint32_t lo, uint32_t hi) const {
    const size_t half = FSize / 2;
    const float upper = Smallest(count, half, lo, hi);
    if (FSize % 2 == 1) return upper;
    return 0.5f * (Smallest(count, half - 1, lo, Key(upper)) + upper);
  }

  std::vector<std::pair<const float*, const float*>> FRuns;
  size_t FSize = 0;
};

}  // namespace

void CheckOutlierOptions(const TOutlierOptions& options) {
  if (!(options.Sigma > 0 && std::isfinite(options.Sigma)))
    throw EBaseError("The outlier threshold must be a positive number of σ, not " + FloatToStr(options.Sigma));
  if (!(options.Floor >= 0 && std::isfinite(options.Floor)))
    throw EBaseError("The least outlier difference must be 0 m or more, not " + FloatToStr(options.Floor));
  if (!(options.Window > 0 && std::isfinite(options.Window)))
    throw EBaseError("The outlier window must be a positive number of metres, not " + FloatToStr(options.Window));
}

bool SurfaceFitsSurvey(const TScanTrackData& data) {
  const double fitted = data.FModelFrameAveLat, current = data.PlaneFrameLatitude();
  return data.FModel->FHasData && std::memcmp(&fitted, &current, sizeof fitted) == 0;
}

namespace {

// Each sounding's difference to the surface (NaN where it has no value), and
// the box of the soundings with a difference.
struct TDifferences {
  const TScanTrackData& Data;
  TBulkVector<double> D;
  double Begx = INFINITY, Begy = INFINITY, Lastx = -INFINITY, Lasty = -INFINITY;

  explicit TDifferences(const TScanTrackData& data)
      : Data(data), D(static_cast<size_t>(data.FTrackRecs.FCount), std::numeric_limits<double>::quiet_NaN()) {
    const TLinearTrianlesPlaneUnpackedModel& model = *data.FModel;
    for (int32_t k = 0; k < data.FTrackRecs.FCount; ++k) {
      const TBasicTrackRec p = data.GetBasTrackRec(k);
      double surface = 0;
      if (!model.CalculateValueForAlgorithm(p.x, p.y, surface)) continue;
      const double d = p.Depthm - surface;
      if (!std::isfinite(d)) continue;
      D[static_cast<size_t>(k)] = d;
      Begx = std::min(Begx, p.x);
      Lastx = std::max(Lastx, p.x);
      Begy = std::min(Begy, p.y);
      Lasty = std::max(Lasty, p.y);
    }
  }
  bool Valued(size_t k) const { return !std::isnan(D[k]); }
  TVect2d Place(size_t k) const {
    const int32_t at = static_cast<int32_t>(k);
    return TVect2d{Data.GetTrackRecPointMetersX(at), Data.GetTrackRecPointMetersY(at)};
  }
};

// Square windows laid over a box.
struct TWindowGrid {
  double Begx = 0, Begy = 0, Side = 1;
  int32_t Columns = 0, Rows = 0;

  size_t Count() const { return static_cast<size_t>(Columns) * static_cast<size_t>(Rows); }
  size_t At(int32_t i, int32_t j) const { return static_cast<size_t>(j) * static_cast<size_t>(Columns) + static_cast<size_t>(i); }
  size_t Of(const TVect2d& p) const {
    return At(static_cast<int32_t>(std::clamp((p.x - Begx) / Side, 0.0, Columns - 1.0)),
              static_cast<int32_t>(std::clamp((p.y - Begy) / Side, 0.0, Rows - 1.0)));
  }
  // Calls visit(w) for every window within `span` windows of window (i, j).
  template <class TVisit>
  void Around(int32_t i, int32_t j, int32_t span, TVisit visit) const {
    for (int32_t nj = std::max(j - span, 0); nj <= std::min(j + span, Rows - 1); ++nj)
      for (int32_t ni = std::max(i - span, 0); ni <= std::min(i + span, Columns - 1); ++ni) visit(At(ni, nj));
  }
};

// Each window's threshold max(K × σ, floor), σ from the window and its
// neighbours, on windows laid over the soundings with a difference.
struct TWindowScales {
  TWindowGrid Grid;
  std::vector<double> Thresholds;
};

TWindowScales MeasureScales(const TDifferences& differences, const TOutlierOptions& options) {
  TWindowScales scales;
  TWindowGrid& grid = scales.Grid;
  if (!(differences.Begx <= differences.Lastx)) return scales;
  const double columns = std::floor((differences.Lastx - differences.Begx) / options.Window) + 1;
  const double rows = std::floor((differences.Lasty - differences.Begy) / options.Window) + 1;
  if (!(columns * rows <= CMaxWindows))
    throw EBaseError("An outlier window of " + FloatToStr(options.Window) + " m cuts this survey into more than " +
                     FloatToStr(CMaxWindows) + " windows; take a larger window");
  grid = TWindowGrid{differences.Begx, differences.Begy, options.Window, static_cast<int32_t>(columns),
                     static_cast<int32_t>(rows)};
  // The differences sorted into their windows (a counting sort), then within
  // each window, as floats: half the memory to go through for the medians,
  // and more than enough digits for a scale. Those of window w are
  // values[start[w]] … values[start[w + 1] − 1].
  const size_t n = differences.D.size();
  TBulkVector<int32_t> windowOf(n, -1);
  std::vector<int32_t> start(grid.Count() + 1, 0);
  for (size_t k = 0; k < n; ++k) {
    if (!differences.Valued(k)) continue;
    windowOf[k] = static_cast<int32_t>(grid.Of(differences.Place(k)));
    ++start[static_cast<size_t>(windowOf[k]) + 1];
  }
  for (size_t w = 0; w < grid.Count(); ++w) start[w + 1] += start[w];
  TBulkVector<float> values(static_cast<size_t>(start[grid.Count()]));
  {
    std::vector<int32_t> fill(start.begin(), start.end() - 1);
    for (size_t k = 0; k < n; ++k)
      if (windowOf[k] >= 0) values[static_cast<size_t>(fill[static_cast<size_t>(windowOf[k])]++)] = static_cast<float>(differences.D[k]);
  }
  std::vector<uint32_t> keys, spare;
  for (size_t w = 0; w < grid.Count(); ++w) SortByKeys(values.data() + start[w], values.data() + start[w + 1], keys, spare);
  scales.Thresholds.assign(grid.Count(), 0);
  TSortedRuns around;
  for (int32_t j = 0; j < grid.Rows; ++j)
    for (int32_t i = 0; i < grid.Columns; ++i) {
      if (start[grid.At(i, j)] == start[grid.At(i, j) + 1]) continue;
      around.Clear();
      grid.Around(i, j, 1, [&](size_t other) { around.Add(values.data() + start[other], values.data() + start[other + 1]); });
      const double sigma = CMadToSigma * around.MedianDeviation(around.Median());
      scales.Thresholds[grid.At(i, j)] = std::max(options.Sigma * sigma, options.Floor);
    }
  return scales;
}

// Selects the soundings beyond their window's threshold, and nothing else.
// A large error pulls the surface towards it, so that its neighbours differ
// the other way: a sounding beyond the threshold with one at least twice as
// far off the other way within `reach` is left for a later look.
TOutlierResult SelectBeyond(TScanTrackData& data, const TDifferences& differences, const TWindowScales& scales,
                            double reach) {
  TOutlierResult result;
  const size_t n = differences.D.size();
  for (size_t k = 0; k < n; ++k) data.FTrackRecs.FItems[k].Selected = false;
  const TWindowGrid& grid = scales.Grid;
  if (grid.Count() == 0) return result;
  // The soundings beyond sorted by cells of side `reach`: the pull of each
  // is looked for in the 3 x 3 cells around it.
  struct TBeyond {
    int64_t row, column;
    double d;
    TVect2d place;
    int32_t k;
    bool operator<(const TBeyond& other) const {
      return row != other.row ? row < other.row : column < other.column;
    }
  };
  std::vector<TBeyond> beyond;
  for (size_t k = 0; k < n; ++k) {
    const double d = differences.D[k];
    if (!differences.Valued(k)) continue;
    const TVect2d p = differences.Place(k);
    if (!(std::fabs(d) > scales.Thresholds[grid.Of(p)])) continue;
    beyond.push_back(TBeyond{static_cast<int64_t>((p.y - grid.Begy) / reach), static_cast<int64_t>((p.x - grid.Begx) / reach),
                             d, p, static_cast<int32_t>(k)});
  }
  std::sort(beyond.begin(), beyond.end());
  for (const TBeyond& c : beyond) {
    bool masked = false;
    for (int64_t row = c.row - 1; row <= c.row + 1 && !masked; ++row) {
      const TBeyond from{row, c.column - 1, 0, {}, 0}, to{row, c.column + 1, 0, {}, 0};
      for (auto o = std::lower_bound(beyond.begin(), beyond.end(), from); o != beyond.end() && !(to < *o) && !masked; ++o) {
        if (!(o->d * c.d < 0 && std::fabs(o->d) > 2 * std::fabs(c.d))) continue;
        const double dx = o->place.x - c.place.x, dy = o->place.y - c.place.y;
        masked = dx * dx + dy * dy <= reach * reach;
      }
    }
    if (masked) continue;
    data.FTrackRecs.FItems[c.k].Selected = true;
    ++result.Count;
    result.MaxAbsDifference = std::max(result.MaxAbsDifference, std::fabs(c.d));
  }
  return result;
}

// How far a sounding pulls the surface: two squares of the fit's grid
// (the finest level's side is half the finished grid's).
double PullReach(const TScanTrackData& data) { return 4 * data.FModel->FPSqLen; }

}  // namespace

TOutlierResult SelectOutliers(TScanTrackData& data, const TOutlierOptions& options, const TPercentOutProc& outproc) {
  CheckOutlierOptions(options);
  if (!SurfaceFitsSurvey(data) && FitExactly(data, outproc)) {
    TOutlierResult stopped;
    stopped.Stopped = true;
    return stopped;
  }
  const TDifferences differences(data);
  return SelectBeyond(data, differences, MeasureScales(differences, options), PullReach(data));
}

TAutoCleanResult AutoClean(TScanTrackData& data, const TOutlierOptions& options, int32_t maxpasses,
                           const TPercentOutProc& outproc, const std::function<void(const TCleanPass&)>& passfound) {
  CheckOutlierOptions(options);
  TAutoCleanResult result;
  if (maxpasses < 1) return result;
  TBadStretchResult bad = SelectBadStretches(data, TBadStretchOptions{}, outproc);
  if (bad.Stopped) {
    result.Stopped = true;
    return result;
  }
  if (bad.Selected > 0) {
    const int32_t before = data.FTrackRecs.FCount;
    data.RemoveSelectedPoints();
    result.Removed += before - data.FTrackRecs.FCount;
    result.BadStretches = std::move(bad.Stretches);
    if (FitExactly(data, outproc)) {
      result.Stopped = true;
      return result;
    }
  }
  if (!SurfaceFitsSurvey(data) && FitExactly(data, outproc)) {
    result.Stopped = true;
    return result;
  }
  // The scales are measured once, on the survey as the cleaning finds it:
  // measured again after every removal they would narrow pass by pass, and
  // every pass would take the new tails of good soundings.
  std::optional<TWindowScales> scales;
  for (int32_t pass = 1; pass <= maxpasses; ++pass) {
    const TDifferences differences(data);
    if (!scales) scales = MeasureScales(differences, options);
    const TOutlierResult found = SelectBeyond(data, differences, *scales, PullReach(data));
    const TCleanPass cleaned{pass, found.Count, found.MaxAbsDifference};
    result.Passes.push_back(cleaned);
    if (passfound) passfound(cleaned);
    if (found.Count == 0) break;
    if (outproc && outproc(100.0 * pass / maxpasses)) {
      result.Stopped = true;
      break;
    }
    const int32_t before = data.FTrackRecs.FCount;
    data.RemoveSelectedPoints();
    result.Removed += before - data.FTrackRecs.FCount;
    if (FitExactly(data, outproc)) {
      result.Stopped = true;
      break;
    }
  }
  return result;
}
