#include "Crossings_u.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <span>
#include <tuple>
#include <utility>

#include "Cores_u.h"

namespace {

// A track's depth at a crossing is the median of at most this many of its soundings.
constexpr size_t CNearestSoundings = 5;
// How far along a track from its closest sounding the nearest ones are looked
// for: a boat that stood still leaves thousands in one place.
constexpr int32_t CMostAlongTrack = 256;

// Consecutive soundings First … Last of one track that lie in one cell, in
// the order of the tracks and along each track.
struct TRun {
  int64_t CellX, CellY;
  int32_t Track;
  int32_t First, Last;
  TVect2d Centre;  // of its soundings
};

// A run in the order of cells, with its centre beside it: the search for
// near runs reads a cell's runs one after another.
struct TCellRun {
  size_t Run;
  TVect2d Centre;
};

// A track's runs in one cell: FCellRuns[Begin … End).
struct TPresence {
  int64_t CellX, CellY;
  int32_t Track;
  size_t Begin, End;
};

// Where one pass of track B stays near a stretch of track A: the run of A
// and the run of B whose centres lie closest.
struct TStretch {
  int32_t TrackA, TrackB;
  size_t Run, OtherRun;
  double Gap2;
};

// Runs of one pass of a track lie at most this many runs apart along it
// while another track's consecutive runs stay near them: a track that comes
// back (the next line of an outing, just past its turn) is another pass,
// and crosses again. A pass that runs along the other track breaks into
// pieces that find one meeting, kept once.
constexpr size_t CPassRuns = 2;

// Where two tracks' soundings come closest, before what each reads there is
// looked up.
struct TMeeting {
  int32_t TrackA, TrackB;
  int32_t SoundingA, SoundingB;
  TVect2d Place;
};

double Distance2(const TVect2d& p, const TVect2d& q) { return (p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y); }

// Cells of the crossing distance: two soundings within it lie in the same
// cell or in neighbouring ones. A track's stretch near another is a
// sequence of its runs, each with the other track in its cell or a
// neighbouring one; the crossing is at the pair of soundings closest there.
class TCrossingFinder {
public:
  TCrossingFinder(const TScanTrackData& data, double distance, const TDepthOf& depthOf)
      : FData(data), FDistance(distance), FDepthOf(depthOf) {}

  std::vector<TCrossing> Find() {
    if (!(FDistance > 0) || !std::isfinite(FDistance)) return {};
    Locate();
    MakeRuns();
    MakePresences();
    // Each core takes every other track A; a track A's crossings are all
    // found by one, so the two shares only need to be merged by track A.
    std::vector<TCrossing> shares[2];
    OnEachCore([&](size_t part, size_t parts) { shares[part] = CrossingsAlong(part, parts); });
    std::vector<TCrossing> crossings;
    crossings.reserve(shares[0].size() + shares[1].size());
    std::merge(shares[0].begin(), shares[0].end(), shares[1].begin(), shares[1].end(), std::back_inserter(crossings),
               [](const TCrossing& a, const TCrossing& b) { return a.TrackA < b.TrackA; });
    return crossings;
  }

private:
  // Pieces of one meeting close in on one place: of the crossings of a pair
  // of tracks within half the distance of each other the one whose two
  // soundings lie closest is kept (the first in order when as close), so
  // that which track's runs were followed does not matter.
  // Appends those kept to `kept`.
  void OnceEach(const std::vector<TMeeting>& meetings, std::vector<TMeeting>& kept) const {
    const auto gap2 = [&](const TMeeting& m) { return Distance2(Place(m.SoundingA), Place(m.SoundingB)); };
    const double apart2 = FDistance * FDistance / 4;
    for (size_t begin = 0; begin < meetings.size();) {
      size_t end = begin;
      while (end < meetings.size() && meetings[end].TrackA == meetings[begin].TrackA &&
             meetings[end].TrackB == meetings[begin].TrackB)
        ++end;
      const size_t first = kept.size();
      for (size_t i = begin; i < end; ++i) {
        const TMeeting& c = meetings[i];
        const auto same = std::find_if(kept.begin() + static_cast<std::ptrdiff_t>(first), kept.end(),
                                       [&](const TMeeting& k) { return Distance2(k.Place, c.Place) <= apart2; });
        if (same == kept.end())
          kept.push_back(c);
        else if (gap2(c) < gap2(*same))
          *same = c;
      }
      begin = end;
    }
  }

  const TVect2d& Place(int32_t k) const { return FPlace[k]; }
  bool Known(int32_t k) const { return std::isfinite(FPlace[k].x) && std::isfinite(FPlace[k].y); }

  // Every tracked sounding's plane position, and the cells' origin. The
  // survey's own positions serve when it keeps them for every sounding;
  // else they are found here.
  void Locate() {
    const size_t count = static_cast<size_t>(std::max(FData.FTrackRecs.FCount, 0));
    const std::span<const TVect2d> kept = FData.KeptPlanePositions();
    if (kept.size() >= count) {
      FPlace = kept.data();
    } else {
      FPlaces.assign(count, TVect2d{NAN, NAN});
      OnEachCore([&](size_t part, size_t parts) {
        ForEachTracked(part, parts, [&](int32_t k) {
          const TBasicTrackRec p = FData.GetBasTrackRec(k);
          FPlaces[static_cast<size_t>(k)] = TVect2d{p.x, p.y};
        });
      });
      FPlace = FPlaces.data();
    }
    double least[2][2] = {{INFINITY, INFINITY}, {INFINITY, INFINITY}};
    OnEachCore([&](size_t part, size_t parts) {
      double x0 = INFINITY, y0 = INFINITY;
      ForEachTracked(part, parts, [&](int32_t k) {
        if (!Known(k)) return;
        x0 = std::min(x0, Place(k).x);
        y0 = std::min(y0, Place(k).y);
      });
      least[part][0] = x0;
      least[part][1] = y0;
    });
    FX0 = std::min(least[0][0], least[1][0]);
    FY0 = std::min(least[0][1], least[1][1]);
  }

  // visit(k) for the soundings of every part-th track, from the part-th on.
  template <class TVisit>
  void ForEachTracked(size_t part, size_t parts, TVisit visit) const {
    for (int32_t t = static_cast<int32_t>(part); t < FData.FTracks.FCount; t += static_cast<int32_t>(parts)) {
      const TTrack& track = FData.FTracks.FItems[t];
      for (int32_t k = std::max(track.begtrackrec, 0); k <= track.lasttrackrec && k < FData.FTrackRecs.FCount; ++k) visit(k);
    }
  }

  void MakeRuns() {
    for (int32_t t = 0; t < FData.FTracks.FCount; ++t) {
      FTrackRuns.push_back(FRuns.size());
      const TTrack& track = FData.FTracks.FItems[t];
      bool open = false;
      for (int32_t k = std::max(track.begtrackrec, 0); k <= track.lasttrackrec && k < FData.FTrackRecs.FCount; ++k) {
        const TVect2d& p = Place(k);
        if (!Known(k)) {
          open = false;
          continue;
        }
        const int64_t cx = static_cast<int64_t>((p.x - FX0) / FDistance), cy = static_cast<int64_t>((p.y - FY0) / FDistance);
        if (open && FRuns.back().CellX == cx && FRuns.back().CellY == cy) {
          FRuns.back().Last = k;
        } else {
          FRuns.push_back(TRun{cx, cy, t, k, k, {}});
          open = true;
        }
      }
    }
    FTrackRuns.push_back(FRuns.size());
    OnEachCore([&](size_t part, size_t parts) {
      for (size_t r = FRuns.size() * part / parts; r < FRuns.size() * (part + 1) / parts; ++r)
        FRuns[r].Centre = Centre(FRuns[r].First, FRuns[r].Last);
    });
  }

  TVect2d Centre(int32_t first, int32_t last) const {
    double x = 0, y = 0;
    for (int32_t k = first; k <= last; ++k) {
      x += Place(k).x;
      y += Place(k).y;
    }
    const double n = last - first + 1;
    return TVect2d{x / n, y / n};
  }

  void MakePresences() {
    std::vector<size_t> byCell(FRuns.size());
    std::iota(byCell.begin(), byCell.end(), size_t{0});
    std::sort(byCell.begin(), byCell.end(), [&](size_t a, size_t b) {
      const TRun &p = FRuns[a], &q = FRuns[b];
      return std::tie(p.CellY, p.CellX, p.Track, p.First) < std::tie(q.CellY, q.CellX, q.Track, q.First);
    });
    FCellRuns.reserve(byCell.size());
    for (const size_t r : byCell) FCellRuns.push_back(TCellRun{r, FRuns[r].Centre});
    for (size_t b = 0; b < byCell.size();) {
      const TRun& first = FRuns[byCell[b]];
      size_t e = b + 1;
      while (e < byCell.size() && FRuns[byCell[e]].CellX == first.CellX && FRuns[byCell[e]].CellY == first.CellY &&
             FRuns[byCell[e]].Track == first.Track)
        ++e;
      FPresences.push_back(TPresence{first.CellX, first.CellY, first.Track, b, e});
      b = e;
    }
  }

  // The presences of the cells cx0 … cx1 of row cy, as a range of FPresences.
  std::pair<size_t, size_t> PresencesIn(int64_t cx0, int64_t cx1, int64_t cy) const {
    const auto before = [](const TPresence& p, const std::pair<int64_t, int64_t>& cell) {
      return std::tie(p.CellY, p.CellX) < std::tie(cell.second, cell.first);
    };
    const auto b = std::lower_bound(FPresences.begin(), FPresences.end(), std::pair{cx0, cy}, before);
    auto e = b;
    while (e != FPresences.end() && e->CellY == cy && e->CellX <= cx1) ++e;
    return {static_cast<size_t>(b - FPresences.begin()), static_cast<size_t>(e - FPresences.begin())};
  }

  // The crossings of every part-th track A, from the part-th on, with each
  // later track: at each stretch of A near one pass of the other, the
  // meeting of the two soundings closest there, if they lie within the
  // distance; in order of the other track, then of the place along A.
  std::vector<TCrossing> CrossingsAlong(size_t part, size_t parts) const {
    std::vector<TMeeting> kept, meetings;
    std::vector<TStretch> stretches;
    // Per track B: the stretches still open along the current A, with the
    // last runs of A and of B in each.
    struct TOpen {
      size_t Stretch, LastRun, LastOtherRun;
    };
    std::vector<std::vector<TOpen>> open(static_cast<size_t>(FData.FTracks.FCount));
    std::vector<int32_t> touched;
    std::vector<TMeeting> sorted;
    std::vector<size_t> place(static_cast<size_t>(FData.FTracks.FCount), 0);  // per other track: its meetings' place in sorted
    for (size_t t = part; t + 1 < FTrackRuns.size(); t += parts) {
      for (const int32_t other : touched) open[static_cast<size_t>(other)].clear();
      touched.clear();
      stretches.clear();
      for (size_t r = FTrackRuns[t]; r < FTrackRuns[t + 1]; ++r) {
        const TRun& run = FRuns[r];
        for (int64_t dy = -1; dy <= 1; ++dy) {
          const auto [b, e] = PresencesIn(run.CellX - 1, run.CellX + 1, run.CellY + dy);
          for (size_t p = b; p < e; ++p) {
            const int32_t other = FPresences[p].Track;
            if (other <= run.Track) continue;
            std::vector<TOpen>& passes = open[static_cast<size_t>(other)];
            if (passes.empty()) touched.push_back(other);
            for (size_t i = FPresences[p].Begin; i < FPresences[p].End; ++i) {
              const size_t q = FCellRuns[i].Run;
              const double gap2 = Distance2(run.Centre, FCellRuns[i].Centre);
              const auto pass = std::find_if(passes.begin(), passes.end(), [&](const TOpen& o) {
                return o.LastRun + 1 >= r && q + CPassRuns >= o.LastOtherRun && q <= o.LastOtherRun + CPassRuns;
              });
              if (pass == passes.end()) {
                passes.push_back(TOpen{stretches.size(), r, q});
                stretches.push_back(TStretch{run.Track, other, r, q, gap2});
                continue;
              }
              TStretch& s = stretches[pass->Stretch];
              if (gap2 < s.Gap2) {
                s.Run = r;
                s.OtherRun = q;
                s.Gap2 = gap2;
              }
              pass->LastRun = r;
              pass->LastOtherRun = q;
            }
            // Passes that A has left are closed.
            std::erase_if(passes, [&](const TOpen& o) { return o.LastRun + 1 < r; });
          }
        }
      }
      meetings.clear();
      for (size_t i = 0; i < stretches.size(); ++i) {
        FetchAhead(stretches, i);
        const TMeeting m = MeetingAt(stretches[i]);
        if (Distance2(Place(m.SoundingA), Place(m.SoundingB)) <= FDistance * FDistance) meetings.push_back(m);
      }
      std::sort(touched.begin(), touched.end());
      touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
      SortByOtherTrack(meetings, touched, place, sorted);
      // Times and depths are read only where a crossing is kept: most
      // stretches are pieces of a meeting found from another run.
      OnceEach(sorted, kept);
    }
    return ReadAt(kept);
  }

  // One track A's meetings in order of the other track (`others`, ascending,
  // holds every other track among them), then along A: gathered track by
  // track into `sorted`, and each other track's sorted by itself. `place`
  // holds a 0 per track, as it is left.
  static void SortByOtherTrack(const std::vector<TMeeting>& meetings, const std::vector<int32_t>& others,
                               std::vector<size_t>& place, std::vector<TMeeting>& sorted) {
    for (const TMeeting& m : meetings) ++place[static_cast<size_t>(m.TrackB)];
    size_t filled = 0;
    for (const int32_t other : others) {
      const size_t count = place[static_cast<size_t>(other)];
      place[static_cast<size_t>(other)] = filled;
      filled += count;
    }
    sorted.resize(meetings.size());
    for (const TMeeting& m : meetings) sorted[place[static_cast<size_t>(m.TrackB)]++] = m;
    for (size_t begin = 0; const int32_t other : others) {
      const size_t end = std::exchange(place[static_cast<size_t>(other)], 0);
      std::sort(sorted.begin() + static_cast<std::ptrdiff_t>(begin), sorted.begin() + static_cast<std::ptrdiff_t>(end),
                [](const TMeeting& a, const TMeeting& b) { return std::tie(a.SoundingA, a.SoundingB) < std::tie(b.SoundingA, b.SoundingB); });
      begin = end;
    }
  }

  // The other tracks' runs of the stretches lie all over the survey: their
  // soundings are asked of the memory a few stretches ahead, so that they
  // are at hand when the meeting is looked for.
  void FetchAhead(const std::vector<TStretch>& stretches, size_t i) const {
    constexpr size_t CRunsAhead = 16, CPlacesAhead = 8;
    if (i + CRunsAhead < stretches.size()) __builtin_prefetch(&FRuns[stretches[i + CRunsAhead].OtherRun]);
    if (i + CPlacesAhead < stretches.size()) {
      const TRun& run = FRuns[stretches[i + CPlacesAhead].OtherRun];
      __builtin_prefetch(&Place(run.First));
      __builtin_prefetch(&Place(run.Last));
    }
  }

  // Two close soundings of the stretch's run and presence, then moved along
  // both tracks while that brings them closer: two tracks that cross are
  // found at their soundings nearest to the crossing, wherever the cells'
  // edges lie.
  TMeeting MeetingAt(const TStretch& stretch) const {
    // The run's sounding nearest to the other run's centre, the other's
    // nearest to it, and the run's nearest to that.
    const auto nearestOf = [&](const TRun& run, const TVect2d& to) {
      int32_t nearest = run.First;
      double nearest2 = Distance2(Place(nearest), to);
      for (int32_t k = run.First + 1; k <= run.Last; ++k)
        if (const double d2 = Distance2(Place(k), to); d2 < nearest2) {
          nearest = k;
          nearest2 = d2;
        }
      return nearest;
    };
    const TRun &run = FRuns[stretch.Run], &other = FRuns[stretch.OtherRun];
    int32_t a = nearestOf(run, other.Centre);
    int32_t b = nearestOf(other, Place(a));
    a = nearestOf(run, Place(b));
    double best2 = Distance2(Place(a), Place(b));
    const TTrack &ta = FData.FTracks.FItems[stretch.TrackA], &tb = FData.FTracks.FItems[stretch.TrackB];
    for (bool moved = true; moved;) {
      moved = false;
      for (const int32_t step : {-1, 1}) {
        if (const int32_t k = a + step; k >= ta.begtrackrec && k <= ta.lasttrackrec && Known(k))
          if (const double d2 = Distance2(Place(k), Place(b)); d2 < best2) {
            best2 = d2;
            a = k;
            moved = true;
          }
        if (const int32_t k = b + step; k >= tb.begtrackrec && k <= tb.lasttrackrec && Known(k))
          if (const double d2 = Distance2(Place(a), Place(k)); d2 < best2) {
            best2 = d2;
            b = k;
            moved = true;
          }
      }
    }
    return TMeeting{stretch.TrackA, stretch.TrackB, a, b, MeetingPlace(ta, a, tb, b)};
  }

  // The crossings at the meetings, in their order: when each track passed
  // the place, and what it reads there. Both are looked up in the order of
  // the soundings: the meetings lie all over the survey, and in their own
  // order nearly every look would wait for the memory.
  std::vector<TCrossing> ReadAt(const std::vector<TMeeting>& meetings) const {
    std::vector<TCrossing> crossings(meetings.size());
    std::vector<uint64_t> looks;  // the sounding, then the meeting and its side (0: A, 1: B)
    looks.reserve(2 * meetings.size());
    for (size_t i = 0; i < meetings.size(); ++i) {
      const TMeeting& m = meetings[i];
      TCrossing& c = crossings[i];
      c.TrackA = m.TrackA;
      c.TrackB = m.TrackB;
      c.X = m.Place.x;
      c.Y = m.Place.y;
      c.SoundingA = m.SoundingA;
      c.SoundingB = m.SoundingB;
      looks.push_back(static_cast<uint64_t>(m.SoundingA) << 32 | i << 1);
      looks.push_back(static_cast<uint64_t>(m.SoundingB) << 32 | i << 1 | 1);
    }
    std::sort(looks.begin(), looks.end());
    for (const uint64_t look : looks) {
      const size_t i = (look & 0xFFFFFFFFu) >> 1;
      const bool sideB = look & 1;
      const int32_t track = sideB ? meetings[i].TrackB : meetings[i].TrackA, k = static_cast<int32_t>(look >> 32);
      (sideB ? crossings[i].TimeB : crossings[i].TimeA) = TimeAt(FData.FTracks.FItems[track], k, meetings[i].Place);
      (sideB ? crossings[i].DepthB : crossings[i].DepthA) = DepthNear(track, k, meetings[i].Place);
    }
    return crossings;
  }

  // Where the two tracks meet: where the lines through their neighbours of
  // soundings a and b cross, when that lies within the distance of both,
  // else midway between a and b. Both tracks' depths are then read at one
  // place that lies on both, so that a sloping bottom does not enter the
  // difference.
  TVect2d MeetingPlace(const TTrack& ta, int32_t a, const TTrack& tb, int32_t b) const {
    const TVect2d midway{(Place(a).x + Place(b).x) / 2, (Place(a).y + Place(b).y) / 2};
    const auto way = [&](const TTrack& t, int32_t k) {
      const int32_t before = k > t.begtrackrec && Known(k - 1) ? k - 1 : k;
      const int32_t after = k < t.lasttrackrec && Known(k + 1) ? k + 1 : k;
      return Place(after) - Place(before);
    };
    const TVect2d u = way(ta, a), v = way(tb, b), w = Place(b) - Place(a);
    const double cross = u.x * v.y - u.y * v.x;
    // Nearly parallel tracks meet nowhere in particular.
    if (!(std::fabs(cross) > 0.1 * std::hypot(u.x, u.y) * std::hypot(v.x, v.y))) return midway;
    const double s = (w.x * v.y - w.y * v.x) / cross;
    const TVect2d meet{Place(a).x + s * u.x, Place(a).y + s * u.y};
    const double reach2 = FDistance * FDistance;
    return Distance2(meet, Place(a)) <= reach2 && Distance2(meet, Place(b)) <= reach2 ? meet : midway;
  }

  // When `track` passed the place: between sounding k and its neighbour on
  // the place's side, in proportion along the way between them, so that the
  // time does not depend on which of two soundings equally near was taken.
  double TimeAt(const TTrack& track, int32_t k, const TVect2d& place) const {
    const auto time = [&](int32_t i) { return FData.FTrackRecExtras[static_cast<size_t>(i)].Time; };
    const auto share = [&](int32_t from, int32_t to) {
      const TVect2d way = Place(to) - Place(from), off = place - Place(from);
      const double length2 = way.x * way.x + way.y * way.y;
      return length2 > 0 ? (off.x * way.x + off.y * way.y) / length2 : 0.0;
    };
    const bool ahead = k < track.lasttrackrec && Known(k + 1) && share(k, k + 1) > 0;
    const bool behind = !ahead && k > track.begtrackrec && Known(k - 1) && share(k, k - 1) > 0;
    if (!ahead && !behind) return time(k);
    const int32_t other = ahead ? k + 1 : k - 1;
    return time(k) + std::min(1.0, share(k, other)) * (time(other) - time(k));
  }

  // The depth of `track` at the place, from its soundings nearest to it:
  // from sounding k outwards along the track, in each direction while they
  // stay within the distance and come nearer than the farthest of those
  // kept. Their depths are fitted by a line along the track through them
  // (Theil and Sen's: the median of the slopes between pairs, then the
  // median intercept), so that on a sloping bottom the depth is the one at
  // the place and not at the nearest soundings, and one stray echo among
  // them does not decide it.
  double DepthNear(int32_t track, int32_t k, const TVect2d& place) const {
    const TTrack& t = FData.FTracks.FItems[track];
    std::pair<double, int32_t> near[CNearestSoundings];  // squared distance, sounding; nearest first
    size_t n = 0;
    const auto take = [&](int32_t s) {
      const double d2 = Distance2(Place(s), place);
      if (!(d2 <= FDistance * FDistance) || (n == CNearestSoundings && d2 >= near[n - 1].first)) return false;
      size_t at = std::min(n, CNearestSoundings - 1);
      for (; at > 0 && near[at - 1].first > d2; --at)
        if (at < CNearestSoundings) near[at] = near[at - 1];
      near[at] = {d2, s};
      n = std::min(n + 1, CNearestSoundings);
      return true;
    };
    take(k);
    for (int32_t s = k - 1; s >= t.begtrackrec && k - s <= CMostAlongTrack && take(s); --s) {
    }
    for (int32_t s = k + 1; s <= t.lasttrackrec && s - k <= CMostAlongTrack && take(s); ++s) {
    }
    if (n == 0) return Depth(k);
    // Along the track: from its first to its last sounding kept.
    int32_t first = near[0].second, last = near[0].second;
    for (size_t m = 1; m < n; ++m) {
      first = std::min(first, near[m].second);
      last = std::max(last, near[m].second);
    }
    const TVect2d way{Place(last).x - Place(first).x, Place(last).y - Place(first).y};
    const double length = std::hypot(way.x, way.y);
    double along[CNearestSoundings], depths[CNearestSoundings];
    for (size_t m = 0; m < n; ++m) {
      const TVect2d p = Place(near[m].second);
      along[m] = length > 0 ? ((p.x - place.x) * way.x + (p.y - place.y) * way.y) / length : 0;
      depths[m] = Depth(near[m].second);
    }
    double slopes[CNearestSoundings * (CNearestSoundings - 1) / 2];
    size_t pairs = 0;
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n; ++j)
        if (along[j] != along[i]) slopes[pairs++] = (depths[j] - depths[i]) / (along[j] - along[i]);
    const double slope = pairs > 0 ? MedianOf(slopes, pairs) : 0;
    for (size_t m = 0; m < n; ++m) depths[m] -= slope * along[m];
    return MedianOf(depths, n);
  }

  static double MedianOf(double* values, size_t n) {
    std::sort(values, values + n);
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  }

  double Depth(int32_t k) const { return FDepthOf ? FDepthOf(k) : FData.FTrackRecs.FItems[k].Depthm; }

  const TScanTrackData& FData;
  const double FDistance;
  const TDepthOf& FDepthOf;
  const TVect2d* FPlace = nullptr;  // per sounding
  std::vector<TVect2d> FPlaces;     // the copy, when one is needed
  double FX0 = INFINITY, FY0 = INFINITY;
  std::vector<TRun> FRuns;
  std::vector<size_t> FTrackRuns;  // track t's runs are FRuns[FTrackRuns[t] … FTrackRuns[t + 1])
  std::vector<TCellRun> FCellRuns;  // by cell, track and place along the track
  std::vector<TPresence> FPresences;
};

}  // namespace

double DefaultCrossingDistance(const TScanTrackData& data) {
  // The finished surface's squares are half the fit's square: two of them
  // are one of the fit's.
  return std::max(data.FOptions.FModelSqureLen, data.FOptions.FModelMaxFilledDist);
}

std::vector<TCrossing> FindCrossings(const TScanTrackData& data, double distance, const TDepthOf& depthOf) {
  MY_ASSERT(data.FTrackRecExtras.size() == static_cast<size_t>(data.FTrackRecs.FCount));
  if (data.FTrackRecExtras.size() != static_cast<size_t>(data.FTrackRecs.FCount)) return {};
  return TCrossingFinder(data, distance, depthOf).Find();
}

std::vector<TTrackCrossings> CrossingsByTrack(const std::vector<TCrossing>& crossings, int32_t tracks) {
  std::vector<std::vector<double>> differences(static_cast<size_t>(std::max(tracks, 0)));
  for (const TCrossing& c : crossings) {
    if (c.TrackA < 0 || c.TrackB < 0 || c.TrackA >= tracks || c.TrackB >= tracks) continue;
    differences[static_cast<size_t>(c.TrackA)].push_back(c.Difference());
    differences[static_cast<size_t>(c.TrackB)].push_back(-c.Difference());
  }
  std::vector<TTrackCrossings> result(differences.size());
  for (size_t t = 0; t < differences.size(); ++t) {
    std::vector<double>& d = differences[t];
    result[t].Count = static_cast<int32_t>(d.size());
    if (d.empty()) {
      result[t].MedianDifference = NAN;
      continue;
    }
    std::sort(d.begin(), d.end());
    result[t].MedianDifference = d.size() % 2 == 1 ? d[d.size() / 2] : (d[d.size() / 2 - 1] + d[d.size() / 2]) / 2;
  }
  return result;
}
