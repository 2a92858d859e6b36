#include "LakeFigures_u.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Coverage_u.h"
#include "Lotvane_u.h"
#include "Shoreline_u.h"

namespace {

constexpr double CWgs84SemiMajor = 6378137;
constexpr double CWgs84Flattening = 1 / 298.257223563;

// The hypsometric sums over linear triangles. Depths are those of the
// triangle's corners; areas are signed, so that a polygon cut into a fan of
// triangles adds up to its own integrals whatever its shape.
//
// For a triangle of area T with corner depths a ≤ b ≤ c, the share of T
// deeper than d and the volume ∫ max(z − d, 0) dA are
//   d ≤ a:      T                              T·((a + b + c)/3 − d)
//   a < d ≤ b:  T·(1 − (d − a)²/((b − a)(c − a)))   T·((a + b + c)/3 − d + (d − a)³/(3(b − a)(c − a)))
//   b < d < c:  T·(c − d)²/((c − a)(c − b))         T·(c − d)³/(3(c − a)(c − b))
//   c ≤ d:      0                              0
// (the part below or above d is a small triangle with the same corner
// angles). Levels below a are many and alike: they are summed once per
// triangle into the level just below a and spread downwards at the end.
class THypsometry {
public:
  explicit THypsometry(double step) : FStep(step) {}

  void AddTriangle(double z0, double z1, double z2, double area) {
    double a = z0, b = z1, c = z2;
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    if (a > b) std::swap(a, b);
    if (!(c > 0)) return;  // dry (or not a number): deeper than no level
    int64_t k = 0;         // the first level deeper than a
    if (a >= 0) {
      k = static_cast<int64_t>(std::floor(a / FStep));
      while (static_cast<double>(k + 1) * FStep <= a) ++k;
      while (k >= 0 && static_cast<double>(k) * FStep > a) --k;
      ++k;
      Grow(k);
      FFullArea[static_cast<size_t>(k - 1)] += area;
      FFullAreaDepth[static_cast<size_t>(k - 1)] += area * ((a + b + c) / 3);
    }
    for (;; ++k) {
      const double d = static_cast<double>(k) * FStep;
      if (!(d < c)) break;
      Grow(k + 1);
      double share, volume;
      if (d <= b) {
        const double r = (d - a) * (d - a) / ((b - a) * (c - a));
        share = 1 - r;
        volume = (a + b + c) / 3 - d + r * (d - a) / 3;
      } else {
        share = (c - d) * (c - d) / ((c - a) * (c - b));
        volume = share * (c - d) / 3;
      }
      FArea[static_cast<size_t>(k)] += area * share;
      FVolume[static_cast<size_t>(k)] += area * volume;
    }
  }

  // Area and volume of every level from 0 on, each multiplied by scale.
  void Finish(double scale, std::vector<double>& areas, std::vector<double>& volumes) const {
    areas.assign(FArea.size(), 0);
    volumes.assign(FArea.size(), 0);
    double fullArea = 0, fullAreaDepth = 0;
    for (size_t k = FArea.size(); k-- > 0;) {
      fullArea += FFullArea[k];
      fullAreaDepth += FFullAreaDepth[k];
      const double d = static_cast<double>(k) * FStep;
      areas[k] = std::max(0.0, (FArea[k] + fullArea) * scale);
      volumes[k] = std::max(0.0, (FVolume[k] + fullAreaDepth - d * fullArea) * scale);
    }
  }

private:
  void Grow(int64_t levels) {
    if (static_cast<size_t>(levels) <= FArea.size()) return;
    FArea.resize(static_cast<size_t>(levels), 0);
    FVolume.resize(static_cast<size_t>(levels), 0);
    FFullArea.resize(static_cast<size_t>(levels), 0);
    FFullAreaDepth.resize(static_cast<size_t>(levels), 0);
  }

  double FStep;
  std::vector<double> FArea, FVolume;
  std::vector<double> FFullArea, FFullAreaDepth;
};

// The deepest point seen so far, in grid units.
struct TDeepest {
  bool Found = false;
  double Depth = 0;
  double U = 0, V = 0;

  void Offer(double depth, double u, double v) {
    if (Found && !(depth > Depth)) return;
    Found = true;
    Depth = depth;
    U = u;
    V = v;
  }
};

// The two triangles of square (i, j), in grid units (a square has area 1).
void AddSquare(const TLinearTrianlesPlaneUnpackedModel& model, int32_t i, int32_t j, double weight,
               THypsometry& hypsometry) {
  const double ld = model.Node(i, j).val, lu = model.Node(i, j + 1).val;
  const double rd = model.Node(i + 1, j).val, ru = model.Node(i + 1, j + 1).val;
  hypsometry.AddTriangle(ld, lu, ru, 0.5 * weight);
  hypsometry.AddTriangle(ld, rd, ru, 0.5 * weight);
}

void OfferSquareNodes(const TLinearTrianlesPlaneUnpackedModel& model, int32_t i, int32_t j, TDeepest& deepest) {
  for (int32_t dj = 0; dj <= 1; ++dj)
    for (int32_t di = 0; di <= 1; ++di) deepest.Offer(model.Node(i + di, j + dj).val, i + di, j + dj);
}

// ---------------------------------------------------------------------------
// The shoreline, in grid units (node (i, j) at (i, j)), clipped square by square.

struct TGridPoint {
  double u = 0, v = 0;
  bool shore = false;      // on the shoreline itself (not a corner made by clipping)
  bool shoreEdge = false;  // the edge to the next point runs along the shoreline
};
using TGridRing = std::vector<TGridPoint>;
using TGridRings = std::vector<TGridRing>;

double SignedArea(const TGridRing& ring) {
  double twice = 0;
  for (size_t k = 0; k < ring.size(); ++k) {
    const TGridPoint& p = ring[k];
    const TGridPoint& q = ring[(k + 1) % ring.size()];
    twice += p.u * q.v - q.u * p.v;
  }
  return twice / 2;
}

// Sutherland-Hodgman against one half-plane, given by a function that is ≥ 0
// inside and a function giving the crossing point of an edge. On a polygon
// that is not convex it leaves edges along the cut line that cancel in every
// integral, so the integrals over the result are those over the part inside.
template <class TSide, class TCross>
void ClipRings(const TGridRings& rings, TSide side, TCross cross, TGridRings& out) {
  out.clear();
  for (const TGridRing& ring : rings) {
    TGridRing clipped;
    for (size_t k = 0; k < ring.size(); ++k) {
      const TGridPoint& s = ring[k];
      const TGridPoint& e = ring[(k + 1) % ring.size()];
      const bool sIn = side(s) >= 0, eIn = side(e) >= 0;
      if (eIn) {
        if (!sIn) {
          TGridPoint entry = cross(s, e);
          entry.shore = entry.shoreEdge = s.shoreEdge;
          clipped.push_back(entry);
        }
        clipped.push_back(e);
      } else if (sIn) {
        TGridPoint exit = cross(s, e);
        exit.shore = s.shoreEdge;
        exit.shoreEdge = false;  // from here the ring runs along the cut
        clipped.push_back(exit);
      }
    }
    // Repeated points (a vertex on the cut line) make edges of no length.
    TGridRing tidy;
    for (const TGridPoint& p : clipped)
      if (tidy.empty() || p.u != tidy.back().u || p.v != tidy.back().v) tidy.push_back(p);
    while (tidy.size() > 1 && tidy.front().u == tidy.back().u && tidy.front().v == tidy.back().v) tidy.pop_back();
    if (tidy.size() >= 3) out.push_back(std::move(tidy));
  }
}

// Keeps u ≤ c (below) or u ≥ c; crossings lie on u = c exactly.
void ClipU(const TGridRings& rings, double c, bool below, TGridRings& out) {
  ClipRings(
      rings, [c, below](const TGridPoint& p) { return below ? c - p.u : p.u - c; },
      [c](const TGridPoint& s, const TGridPoint& e) {
        return TGridPoint{c, s.v + (c - s.u) * (e.v - s.v) / (e.u - s.u)};
      },
      out);
}

void ClipV(const TGridRings& rings, double c, bool below, TGridRings& out) {
  ClipRings(
      rings, [c, below](const TGridPoint& p) { return below ? c - p.v : p.v - c; },
      [c](const TGridPoint& s, const TGridPoint& e) {
        return TGridPoint{s.u + (c - s.v) * (e.u - s.u) / (e.v - s.v), c};
      },
      out);
}

// Winding number of the rings around (u, v).
int WindingNumber(const TGridRings& rings, double u, double v) {
  int winding = 0;
  for (const TGridRing& ring : rings)
    for (size_t k = 0; k < ring.size(); ++k) {
      const TGridPoint& p = ring[k];
      const TGridPoint& q = ring[(k + 1) % ring.size()];
      const double side = (q.u - p.u) * (v - p.v) - (u - p.u) * (q.v - p.v);
      if (p.v <= v) {
        if (q.v > v && side > 0) ++winding;
      } else if (q.v <= v && side < 0) {
        --winding;
      }
    }
  return winding;
}

// Splits the rings into ever smaller blocks of squares: a block where every
// edge lies on its border is covered evenly (its winding number is constant
// inside) and is added whole; a single square that the shoreline crosses is
// clipped to its two triangles and integrated as a fan.
class TShoreIntegrator {
public:
  TShoreIntegrator(const TLinearTrianlesPlaneUnpackedModel& model, THypsometry& hypsometry)
      : FModel(model), FHypsometry(hypsometry) {}

  void Block(const TGridRings& rings, int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
    if (rings.empty()) return;
    if (AllOnBorder(rings, i0, i1, j0, j1)) {
      double area = 0;
      for (const TGridRing& ring : rings) area += SignedArea(ring);
      const double squares = static_cast<double>(i1 - i0) * static_cast<double>(j1 - j0);
      const double weight = std::round(area / squares);
      if (weight == 0) return;
      FRegionArea += weight * squares;
      for (int32_t j = j0; j < j1; ++j)
        for (int32_t i = i0; i < i1; ++i) {
          AddSquare(FModel, i, j, weight, FHypsometry);
          if (weight > 0) OfferSquareNodes(FModel, i, j, Deepest);
        }
      return;
    }
    if (i1 - i0 == 1 && j1 - j0 == 1) {
      Square(rings, i0, j0);
      return;
    }
    TGridRings low, high;
    if (i1 - i0 >= j1 - j0) {
      const int32_t m = i0 + (i1 - i0) / 2;
      ClipU(rings, m, true, low);
      ClipU(rings, m, false, high);
      Block(low, i0, m, j0, j1);
      Block(high, m, i1, j0, j1);
    } else {
      const int32_t m = j0 + (j1 - j0) / 2;
      ClipV(rings, m, true, low);
      ClipV(rings, m, false, high);
      Block(low, i0, i1, j0, m);
      Block(high, i0, i1, m, j1);
    }
  }

  double RegionArea() const { return FRegionArea; }
  // The squares the shoreline crosses: their nodes may lie inside or outside.
  const std::vector<std::pair<int32_t, int32_t>>& CrossedSquares() const { return FCrossed; }

  TDeepest Deepest;

private:
  static bool AllOnBorder(const TGridRings& rings, double u0, double u1, double v0, double v1) {
    for (const TGridRing& ring : rings)
      for (size_t k = 0; k < ring.size(); ++k) {
        const TGridPoint& p = ring[k];
        const TGridPoint& q = ring[(k + 1) % ring.size()];
        const bool onBorder = (p.u == u0 && q.u == u0) || (p.u == u1 && q.u == u1) || (p.v == v0 && q.v == v0) ||
                              (p.v == v1 && q.v == v1);
        if (!onBorder) return false;
      }
    return true;
  }

  void Square(const TGridRings& rings, int32_t i, int32_t j) {
    FCrossed.emplace_back(i, j);
    const double ld = FModel.Node(i, j).val, lu = FModel.Node(i, j + 1).val;
    const double rd = FModel.Node(i + 1, j).val, ru = FModel.Node(i + 1, j + 1).val;
    // f = ky − kx: above the diagonal (the upper-left triangle) f ≥ 0.
    const auto diagonal = [i, j](const TGridPoint& p) { return (p.v - j) - (p.u - i); };
    const auto cross = [&diagonal](const TGridPoint& s, const TGridPoint& e) {
      const double fs = diagonal(s), fe = diagonal(e);
      const double t = fs / (fs - fe);
      return TGridPoint{s.u + t * (e.u - s.u), s.v + t * (e.v - s.v)};
    };
    TGridRings part;
    for (const bool upper : {true, false}) {
      if (upper)
        ClipRings(rings, diagonal, cross, part);
      else
        ClipRings(rings, [&diagonal](const TGridPoint& p) { return -diagonal(p); }, cross, part);
      const auto depth = [&](const TGridPoint& p) {
        const double kx = p.u - i, ky = p.v - j;
        return upper ? (1 - ky) * ld + (ky - kx) * lu + kx * ru : (1 - kx) * ld + (kx - ky) * rd + ky * ru;
      };
      for (const TGridRing& ring : part) {
        const double z0 = depth(ring[0]);
        double previous = depth(ring[1]);
        for (size_t k = 2; k < ring.size(); ++k) {
          const double z = depth(ring[k]);
          const TGridPoint &p0 = ring[0], &p1 = ring[k - 1], &p2 = ring[k];
          const double area = ((p1.u - p0.u) * (p2.v - p0.v) - (p2.u - p0.u) * (p1.v - p0.v)) / 2;
          FHypsometry.AddTriangle(z0, previous, z, area);
          FRegionArea += area;
          previous = z;
        }
        for (const TGridPoint& p : ring)
          if (p.shore) Deepest.Offer(depth(p), p.u, p.v);
      }
    }
  }

  const TLinearTrianlesPlaneUnpackedModel& FModel;
  THypsometry& FHypsometry;
  double FRegionArea = 0;
  std::vector<std::pair<int32_t, int32_t>> FCrossed;
};

bool HasSurface(const TLinearTrianlesPlaneUnpackedModel& model) {
  return model.FHasData && model.FPXCount >= 2 && model.FPYCount >= 2;
}

// An upper bound of the levels the table can reach: every value of the
// surface lies between its nodes' values.
void CheckLevelCount(const TLinearTrianlesPlaneUnpackedModel& model, double step) {
  double deepest = 0;
  model.ForEachHeldNode([&](int32_t i, int32_t j) { deepest = std::max(deepest, model.Node(i, j).val); });
  if (deepest / step >= static_cast<double>(CMaxLakeLevels))
    throw EBaseError("A step of " + FloatToStr(step) + " m gives more than " + std::to_string(CMaxLakeLevels) +
                     " rows down to " + FloatToStr(deepest) + " m");
}

}  // namespace

// ---------------------------------------------------------------------------

void Wgs84MetresPerDegree(double latitude, double& perlatitude, double& perlongitude) {
  const double e2 = CWgs84Flattening * (2 - CWgs84Flattening);
  const double phi = latitude * std::numbers::pi / 180;
  const double s = std::sin(phi);
  const double w = std::sqrt(1 - e2 * s * s);
  const double meridian = CWgs84SemiMajor * (1 - e2) / (w * w * w);  // radius of curvature along the meridian
  const double normal = CWgs84SemiMajor / w;                         // ... across it
  perlatitude = meridian * std::numbers::pi / 180;
  perlongitude = normal * std::cos(phi) * std::numbers::pi / 180;
}

TTrueMetres TrueMetresOfPlaneFrame(double framelatitude, double meanlatitude) {
  double perLatitude, perLongitude;
  Wgs84MetresPerDegree(meanlatitude, perLatitude, perLongitude);
  const double frameLongitude = CLongLatMetersInGr * std::cos(framelatitude * std::numbers::pi / 180);
  return TTrueMetres{perLongitude / frameLongitude, perLatitude / CLongLatMetersInGr};
}

void CheckStatsStep(double step) {
  if (!(step > 0 && std::isfinite(step)))
    throw EBaseError("The depth step of the lake's table must be a positive number of metres, not " +
                     FloatToStr(step));
}

TLakeFigures ComputeLakeFigures(const TLinearTrianlesPlaneUnpackedModel& model, const TTrueMetres& metres,
                                double step, const TPlaneRings* shoreline) {
  CheckStatsStep(step);
  if (!HasSurface(model)) throw EBaseError("No surface has been fitted yet: there is nothing to measure");
  CheckLevelCount(model, step);

  TLakeFigures figures;
  figures.Step = step;
  figures.ByShoreline = shoreline != nullptr;
  THypsometry hypsometry(step);
  TDeepest deepest;
  double regionSquares = 0;
  const int32_t squaresX = model.FPXCount - 1, squaresY = model.FPYCount - 1;
  if (shoreline == nullptr) {
    for (int32_t j = 0; j < squaresY; ++j)
      for (int32_t i = 0; i < squaresX; ++i) {
        if (!(model.Node(i, j).visible && model.Node(i + 1, j).visible && model.Node(i, j + 1).visible &&
              model.Node(i + 1, j + 1).visible))
          continue;
        AddSquare(model, i, j, 1, hypsometry);
        OfferSquareNodes(model, i, j, deepest);
        regionSquares += 1;
      }
  } else {
    TGridRings rings;
    double shorelineArea = 0;
    for (const TPlaneRing& planeRing : *shoreline) {
      TGridRing& ring = rings.emplace_back();
      for (const TVect2d& p : planeRing)
        ring.push_back(TGridPoint{(p.x - model.FPXBeg) / model.FPSqLen, (p.y - model.FPYBeg) / model.FPSqLen, true, true});
      shorelineArea += SignedArea(ring);
    }
    figures.ShorelineArea = std::max(0.0, shorelineArea) * model.FPSqLen * model.FPSqLen * metres.PerPlaneSquare();
    TGridRings cut, onGrid;
    ClipU(rings, 0, false, cut);
    ClipU(cut, squaresX, true, onGrid);
    ClipV(onGrid, 0, false, cut);
    ClipV(cut, squaresY, true, onGrid);
    TShoreIntegrator integrator(model, hypsometry);
    integrator.Block(onGrid, 0, squaresX, 0, squaresY);
    regionSquares = integrator.RegionArea();
    deepest = integrator.Deepest;
    // A node of a square the shoreline crosses counts where it lies inside.
    for (const auto& [i, j] : integrator.CrossedSquares())
      for (int32_t dj = 0; dj <= 1; ++dj)
        for (int32_t di = 0; di <= 1; ++di) {
          const double depth = model.Node(i + di, j + dj).val;
          if ((!deepest.Found || depth > deepest.Depth) && WindingNumber(rings, i + di, j + dj) > 0)
            deepest.Offer(depth, i + di, j + dj);
        }
  }

  const double squareArea = model.FPSqLen * model.FPSqLen * metres.PerPlaneSquare();
  figures.RegionArea = std::max(0.0, regionSquares) * squareArea;
  std::vector<double> areas, volumes;
  hypsometry.Finish(squareArea, areas, volumes);
  figures.HasMaxDepth = deepest.Found;
  if (deepest.Found) {
    figures.MaxDepth = deepest.Depth;
    figures.MaxDepthAt = TVect2d{model.FPXBeg + deepest.U * model.FPSqLen, model.FPYBeg + deepest.V * model.FPSqLen};
  }
  figures.Area = areas.empty() ? 0 : areas[0];
  figures.Volume = volumes.empty() ? 0 : volumes[0];
  figures.MeanDepth = figures.Area > 0 ? figures.Volume / figures.Area : 0;

  // Rows down to the maximum depth; the sums never reach further.
  int64_t rows = 1;
  if (figures.MaxDepth > 0) {
    rows = static_cast<int64_t>(std::floor(figures.MaxDepth / step));
    while (static_cast<double>(rows + 1) * step <= figures.MaxDepth) ++rows;
    while (rows > 0 && static_cast<double>(rows) * step > figures.MaxDepth) --rows;
    ++rows;
  }
  figures.Levels.resize(static_cast<size_t>(rows));
  for (size_t k = 0; k < figures.Levels.size(); ++k) {
    TLakeLevel& level = figures.Levels[k];
    level.Depth = static_cast<double>(k) * step;
    level.Area = k < areas.size() ? areas[k] : 0;
    level.Volume = k < volumes.size() ? volumes[k] : 0;
    level.AreaPercent = figures.Area > 0 ? level.Area / figures.Area * 100 : 0;
    level.VolumePercent = figures.Volume > 0 ? level.Volume / figures.Volume * 100 : 0;
  }
  return figures;
}

namespace {

// The figures inside the shoreline's rings, with the part the survey covers.
TLakeFigures ShorelineFigures(const TScanTrackData& data, double step, const TShoreline& shoreline,
                              const std::vector<uint8_t>& covered) {
  const double frame = data.FModelFrameAveLat;
  const TTrueMetres metres = TrueMetresOfPlaneFrame(frame, frame);
  const TPlaneRings rings = ShorelineToPlane(shoreline, frame);
  TLakeFigures figures = ComputeLakeFigures(*data.FModel, metres, step, &rings);
  const TLinearTrianlesPlaneUnpackedModel& m = *data.FModel;
  const std::vector<uint8_t> inside = RingsMask(rings, TNodeGrid{m.FPXCount, m.FPYCount, m.FPXBeg, m.FPYBeg, m.FPSqLen});
  int64_t nodes = 0;
  for (size_t n = 0; n < inside.size() && n < covered.size(); ++n) nodes += inside[n] && covered[n];
  figures.CoveredArea = static_cast<double>(nodes) * m.FPSqLen * m.FPSqLen * metres.PerPlaneSquare();
  return figures;
}

void AddMaxDepthPosition(double frame, TLakeFigures& figures) {
  if (figures.HasMaxDepth)
    PlaneToLongLat(frame, figures.MaxDepthAt.x, figures.MaxDepthAt.y, figures.MaxDepthLongitude,
                   figures.MaxDepthLatitude);
}

void AppendLevels(std::string& text, const std::vector<TLakeLevel>& levels, const std::string& lake) {
  for (const TLakeLevel& level : levels) {
    if (!lake.empty()) text += lake + ',';
    text += FloatToStr(level.Depth);
    text += ',';
    AppendFixed(text, level.Area, 2);
    text += ',';
    AppendFixed(text, level.AreaPercent, 4);
    text += ',';
    AppendFixed(text, level.Volume, 2);
    text += ',';
    AppendFixed(text, level.VolumePercent, 4);
    text += "\r\n";
  }
}

}  // namespace

TLakeFigures ComputeLakeFigures(const TScanTrackData& data, double step, const TShoreline* shoreline) {
  const double frame = data.FModelFrameAveLat;
  if (shoreline == nullptr) {
    TLakeFigures figures = ComputeLakeFigures(*data.FModel, TrueMetresOfPlaneFrame(frame, frame), step, nullptr);
    AddMaxDepthPosition(frame, figures);
    return figures;
  }
  if (!data.FModel->FHasData) throw EBaseError("No surface has been fitted yet: there is nothing to measure");
  const std::vector<uint8_t> covered = data.SoundingsCoverage();
  TLakeFigures figures = ShorelineFigures(data, step, *shoreline, covered);
  AddMaxDepthPosition(frame, figures);
  if (shoreline->Polygons.size() > 1)
    for (const TShorelinePolygon& polygon : shoreline->Polygons) {
      TLakeFigures& lake = figures.Lakes.emplace_back(ShorelineFigures(data, step, TShoreline{shoreline->Name, {polygon}}, covered));
      AddMaxDepthPosition(frame, lake);
    }
  return figures;
}

std::string LakeFiguresCsv(const TLakeFigures& figures) {
  const bool lakes = !figures.Lakes.empty();
  std::string text = std::string(lakes ? "lake," : "") + "depth_m,area_m2,area_percent,volume_m3,volume_percent\r\n";
  for (size_t k = 0; k < figures.Lakes.size(); ++k) AppendLevels(text, figures.Lakes[k].Levels, std::to_string(k + 1));
  AppendLevels(text, figures.Levels, lakes ? "all" : "");
  return text;
}

void SaveLakeFiguresCsv(const TLakeFigures& figures, const std::string& filename) {
  const std::string text = LakeFiguresCsv(figures);
  ReplaceFileWith(filename, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
