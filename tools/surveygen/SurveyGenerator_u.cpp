#include "SurveyGenerator_u.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <cstdio>
#include <stdexcept>

namespace {

constexpr double CMetersInGr = 110600;
constexpr double CCentreLat = 60.1;
constexpr double CCentreLon = 30.1;
constexpr double CHalfLength = 750;  // east-west half axis of the lake, metres
constexpr double CHalfWidth = 500;   // north-south half axis
constexpr double CPi = 3.14159265358979323846;

// Portable draws: the standard distributions differ between library versions.
class TGenRandom {
public:
  explicit TGenRandom(uint64_t seed) : FEngine(seed) {}
  double Uniform() { return static_cast<double>(FEngine() >> 11) * 0x1.0p-53; }
  double Uniform(double lo, double hi) { return lo + (hi - lo) * Uniform(); }
  double Normal() {
    const double u1 = 1.0 - Uniform();
    const double u2 = Uniform();
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2 * CPi * u2);
  }

private:
  std::mt19937_64 FEngine;
};

double Gauss(double x, double y, double cx, double cy, double r) {
  const double dx = x - cx, dy = y - cy;
  return std::exp(-(dx * dx + dy * dy) / (2 * r * r));
}

// Inside the shore ellipse with a margin, so tracks keep off the bank.
bool InsideLake(double x, double y, double margin) {
  const double a = CHalfLength - margin, b = CHalfWidth - margin;
  return (x * x) / (a * a) + (y * y) / (b * b) < 1.0;
}

struct TTrackBuilder {
  TGenRandom& rnd;
  TGenTrack& track;
  const TSurveyGenOptions& options;
  double time = 0;  // of the last sounding
  double x = 0, y = 0;
  double lastX = 0, lastY = 0;

  void Sounding() {
    // The boat's clock runs along its path from the first sounding on.
    if (!track.Soundings.empty()) time += std::hypot(x - lastX, y - lastY) / options.BoatSpeed;
    lastX = x;
    lastY = y;
    double depth = LakeDepthAt(x, y) + 0.05 * rnd.Normal();
    const bool fish = rnd.Uniform() < 0.005;  // fish or weed under the boat
    if (fish) depth *= rnd.Uniform(0.2, 0.6);
    depth += track.Offset + TideLevelAt(time, options.TideAmplitude);
    const double lat = CCentreLat + y / CMetersInGr;
    const double lon = CCentreLon + x / (CMetersInGr * std::cos(CCentreLat * CPi / 180));
    track.Soundings.push_back(TGenSounding{lon, lat, static_cast<float>(std::max(depth, 0.3)), time,
                                           fish ? TGenSpike::Fish : TGenSpike::None});
  }
};

// Back and forth across the lake along north-south lines.
void Lawnmower(TTrackBuilder& b, int64_t count, double xStart, double lineGap) {
  b.x = xStart;
  double dir = 1;
  b.y = -CHalfWidth;
  while (!InsideLake(b.x, b.y, 20) && b.y < CHalfWidth) b.y += 1;
  for (int64_t i = 0; i < count; ++i) {
    b.Sounding();
    const double step = b.rnd.Uniform(0.5, 2.0);
    const double ny = b.y + dir * step;
    if (InsideLake(b.x, ny, 20)) {
      b.y = ny;
      continue;
    }
    // Turn at the bank and move one line over; at the end of the lake the
    // sweep turns back the other way.
    dir = -dir;
    if (!InsideLake(b.x + lineGap, 0, 20)) lineGap = -lineGap;
    b.x += lineGap;
    while (!InsideLake(b.x, b.y, 20)) b.y += b.y > 0 ? -1 : 1;
  }
}

// A boat drifting about with a slowly changing heading.
void Wander(TTrackBuilder& b, int64_t count) {
  b.x = b.rnd.Uniform(-0.5, 0.5) * CHalfLength;
  b.y = b.rnd.Uniform(-0.5, 0.5) * CHalfWidth;
  double heading = b.rnd.Uniform(0, 2 * CPi);
  for (int64_t i = 0; i < count; ++i) {
    b.Sounding();
    heading += 0.05 * b.rnd.Normal();
    const double step = b.rnd.Uniform(0.5, 2.0);
    // Near the bank the boat turns back towards open water.
    if (!InsideLake(b.x + 40 * std::cos(heading), b.y + 40 * std::sin(heading), 20))
      heading = std::atan2(-b.y, -b.x) + b.rnd.Uniform(-1.0, 1.0);
    const double nx = b.x + step * std::cos(heading), ny = b.y + step * std::sin(heading);
    if (InsideLake(nx, ny, 20)) {
      b.x = nx;
      b.y = ny;
    }
  }
}

// Inserts the extra spikes, drawn from a generator of their own so that the
// survey's own soundings are the same with and without them.
void AddSpikes(std::vector<TGenTrack>& tracks, const TSurveyGenOptions& options) {
  int64_t total = 0;
  for (const TGenTrack& track : tracks) total += static_cast<int64_t>(track.Soundings.size());
  const int64_t count = std::llround(std::clamp(options.SpikesFraction, 0.0, 1.0) * static_cast<double>(options.SoundingsCount));
  if (total == 0 || count == 0) return;
  TGenRandom rnd(options.Seed ^ 0x5350494B45530000u);
  // The spikes of each track: after which of its soundings, and the sounding.
  std::vector<std::vector<std::pair<size_t, TGenSounding>>> spikes(tracks.size());
  for (int64_t s = 0; s < count; ++s) {
    int64_t at = std::min(static_cast<int64_t>(rnd.Uniform() * static_cast<double>(total)), total - 1);
    size_t t = 0;
    while (at >= static_cast<int64_t>(tracks[t].Soundings.size())) at -= static_cast<int64_t>(tracks[t++].Soundings.size());
    TGenSounding spike = tracks[t].Soundings[static_cast<size_t>(at)];
    bool surveyed = false;
    const double bottom = LakeDepthAtDegrees(spike.Longitude, spike.Latitude, surveyed);
    const double kind = rnd.Uniform();
    double depth;
    if (kind < 1.0 / 3) {
      spike.Spike = TGenSpike::DoubleEcho;
      depth = 2 * bottom * (1 + 0.03 * rnd.Normal());
    } else if (kind < 2.0 / 3) {
      spike.Spike = TGenSpike::SurfaceClutter;
      depth = rnd.Uniform(0.3, 1.0);
    } else {
      spike.Spike = TGenSpike::RandomDepth;
      depth = rnd.Uniform(0.3, 50.0);
    }
    spike.Depth = static_cast<float>(depth);
    spikes[t].emplace_back(static_cast<size_t>(at), spike);
  }
  for (size_t t = 0; t < tracks.size(); ++t) {
    if (spikes[t].empty()) continue;
    std::stable_sort(spikes[t].begin(), spikes[t].end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<TGenSounding>& soundings = tracks[t].Soundings;
    std::vector<TGenSounding> merged;
    merged.reserve(soundings.size() + spikes[t].size());
    size_t next = 0;
    for (size_t k = 0; k < soundings.size(); ++k) {
      merged.push_back(soundings[k]);
      for (; next < spikes[t].size() && spikes[t][next].first == k; ++next) merged.push_back(spikes[t][next].second);
    }
    soundings = std::move(merged);
  }
}

const char* SpikeName(TGenSpike spike) {
  switch (spike) {
    case TGenSpike::None: return "none";
    case TGenSpike::Fish: return "fish";
    case TGenSpike::DoubleEcho: return "double";
    case TGenSpike::SurfaceClutter: return "clutter";
    case TGenSpike::RandomDepth: return "random";
  }
  return "";
}

void PutInt32(std::vector<unsigned char>& buf, size_t pos, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) buf[pos + static_cast<size_t>(i)] = static_cast<unsigned char>(u >> (8 * i));
}

template <class TFloat, class TBits>
void PutFloat(std::vector<unsigned char>& buf, size_t pos, TFloat v) {
  TBits bits;
  std::memcpy(&bits, &v, sizeof bits);
  for (size_t i = 0; i < sizeof bits; ++i) buf[pos + i] = static_cast<unsigned char>(bits >> (8 * i));
}

void WriteBytes(const std::string& filename, const void* data, size_t size) {
  std::ofstream out(filename, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  if (!out) throw std::runtime_error("cannot write " + filename);
}

}  // namespace

double LakeDepthAt(double eastm, double northm) {
  const double r = std::sqrt((eastm / CHalfLength) * (eastm / CHalfLength) + (northm / CHalfWidth) * (northm / CHalfWidth));
  if (r >= 1) return 2;
  double depth = 2 + 9 * (1 - r * r);
  depth += 7 * 0.5 * (1 + std::tanh((0.62 - r) / 0.04));                  // the main drop-off
  depth += 5 * 0.5 * (1 + std::tanh((0.3 - std::hypot(eastm + 250, northm - 60) / 200) / 0.08));  // a deep hole
  depth -= 8 * Gauss(eastm, northm, 200, -120, 60);                       // a hump
  depth -= 5 * Gauss(eastm, northm, -380, 180, 45);                       // a smaller hump near the shore
  return std::clamp(depth, 2.0, 25.0);
}

double LakeDepthAtDegrees(double longitude, double latitude, bool& surveyed) {
  const double east = (longitude - CCentreLon) * (CMetersInGr * std::cos(CCentreLat * CPi / 180));
  const double north = (latitude - CCentreLat) * CMetersInGr;
  surveyed = InsideLake(east, north, 20);
  return LakeDepthAt(east, north);
}

void WriteBottomAt(const std::string& pointsfile, const std::string& filename) {
  std::ifstream in(pointsfile);
  if (!in) throw std::runtime_error("cannot read " + pointsfile);
  std::string text, line;
  char tail[64];
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text += line;
    double longitude = 0, latitude = 0;
    // Blanks or commas between the fields; what is appended takes the line's own.
    if (std::sscanf(line.c_str(), "%lf%*[ \t,]%lf", &longitude, &latitude) == 2) {
      bool surveyed = false;
      const double depth = LakeDepthAtDegrees(longitude, latitude, surveyed);
      const char separator = line.find(',') != std::string::npos ? ',' : ' ';
      std::snprintf(tail, sizeof tail, "%c%.17g%c%d", separator, depth, separator, surveyed ? 1 : 0);
      text += tail;
    }
    text += "\n";
  }
  WriteBytes(filename, text.data(), text.size());
}

double TideLevelAt(double time, double amplitude) {
  constexpr double semidiurnal = 12.42 * 3600, diurnal = 23.93 * 3600;
  return amplitude * (0.8 * std::sin(2 * CPi * time / semidiurnal) + 0.2 * std::sin(2 * CPi * time / diurnal + 1));
}

std::vector<TGenTrack> GenerateLakeSurvey(const TSurveyGenOptions& options) {
  TGenRandom rnd(options.Seed);
  // Offsets and outings draw from generators of their own: the soundings
  // stay the same whatever is asked of them.
  TGenRandom offsets(options.Seed * 0x9E3779B97F4A7C15ULL + 1), outings(options.Seed * 0x9E3779B97F4A7C15ULL + 2);
  double start = options.StartTime;
  const int32_t tracksCount = std::max(options.TracksCount, 1);
  std::vector<TGenTrack> tracks(static_cast<size_t>(tracksCount));
  const int64_t perTrack = options.SoundingsCount / tracksCount;
  const int64_t rest = options.SoundingsCount % tracksCount;
  const int32_t mowers = (tracksCount + 1) / 2;
  for (int32_t t = 0; t < tracksCount; ++t) {
    TGenTrack& track = tracks[static_cast<size_t>(t)];
    char name[32];
    std::snprintf(name, sizeof name, "track_%03d", t + 1);
    track.Name = name;
    const int64_t count = perTrack + (t < rest ? 1 : 0);
    track.Soundings.reserve(static_cast<size_t>(count));
    track.Offset = options.TrackOffsetsRms * offsets.Normal();
    TTrackBuilder builder{rnd, track, options, start};
    if (t < mowers) {
      const double xStart = -CHalfLength * 0.8 + (t + 0.5) * (CHalfLength * 1.6 / mowers);
      Lawnmower(builder, count, xStart, std::max(5.0, CHalfLength * 1.6 / mowers / 4));
    } else {
      Wander(builder, count);
    }
    start = builder.time + outings.Uniform(1, 30) * 3600;
  }
  AddSpikes(tracks, options);
  return tracks;
}

double PassageDepthAt(double eastm, double northm) {
  const double x = eastm / 1000, y = northm / 1000;  // km
  return 5 + 55 * (0.5 + 0.5 * std::sin(0.11 * x + 0.2) * std::cos(0.07 * y - 0.4)) +
         3 * std::sin(0.9 * x) * std::sin(0.8 * y);
}

std::vector<TGenTrack> GeneratePassageSurvey(const TPassageGenOptions& options) {
  TGenRandom rnd(options.Seed);
  const int32_t tracksCount = std::max(options.TracksCount, 1);
  std::vector<TGenTrack> tracks(static_cast<size_t>(tracksCount));
  const double width = options.WidthKm * 1000, height = options.HeightKm * 1000;
  const double spacing = options.LengthKm * 1000 / static_cast<double>(std::max<int64_t>(options.SoundingsCount, 1));
  const double metresPerLongitude = CMetersInGr * std::cos(60.0 * CPi / 180);
  double time = options.StartTime;
  for (int32_t t = 0; t < tracksCount; ++t) {
    TGenTrack& track = tracks[static_cast<size_t>(t)];
    char name[32];
    std::snprintf(name, sizeof name, "leg_%03d", t + 1);
    track.Name = name;
    const int64_t count = options.SoundingsCount / tracksCount + (t < options.SoundingsCount % tracksCount ? 1 : 0);
    track.Soundings.reserve(static_cast<size_t>(count));
    double x = rnd.Uniform(0.1, 0.9) * width, y = rnd.Uniform(0.1, 0.9) * height;
    double heading = rnd.Uniform(0, 2 * CPi), turn = 0;
    for (int64_t k = 0; k < count; ++k) {
      const double depth = PassageDepthAt(x, y) + 0.1 * rnd.Normal();
      track.Soundings.push_back(TGenSounding{30 + x / metresPerLongitude, 60 + y / CMetersInGr,
                                             static_cast<float>(depth), time});
      time += spacing / options.BoatSpeed;
      // A course that changes slowly (its rate of turn is correlated over a
      // kilometre, about a radian in ten), turned back into the box at its edge.
      turn = std::exp(-spacing / 1000) * turn + 4e-6 * std::sqrt(spacing) * rnd.Normal();
      heading += turn * spacing;
      double nx = x + spacing * std::cos(heading), ny = y + spacing * std::sin(heading);
      if (nx < 0 || nx > width) heading = CPi - heading, nx = x + spacing * std::cos(heading);
      if (ny < 0 || ny > height) heading = -heading, ny = y + spacing * std::sin(heading);
      x = std::clamp(nx, 0.0, width);
      y = std::clamp(ny, 0.0, height);
    }
    time += 3600;
  }
  return tracks;
}

void WriteSpikesFile(const std::vector<TGenTrack>& tracks, const std::string& filename) {
  std::string text = "# track index kind depth bottom\n";
  char line[160];
  for (const auto& track : tracks)
    for (size_t k = 0; k < track.Soundings.size(); ++k) {
      const TGenSounding& s = track.Soundings[k];
      if (s.Spike == TGenSpike::None) continue;
      bool surveyed = false;
      const double bottom = LakeDepthAtDegrees(s.Longitude, s.Latitude, surveyed);
      std::snprintf(line, sizeof line, "%s %zu %s %.9g %.17g\n", track.Name.c_str(), k, SpikeName(s.Spike),
                    static_cast<double>(s.Depth), bottom);
      text += line;
    }
  WriteBytes(filename, text.data(), text.size());
}

void WriteAcuFolder(const std::vector<TGenTrack>& tracks, const std::string& folder) {
  std::filesystem::create_directories(folder);
  for (const auto& track : tracks) {
    const size_t n = track.Soundings.size();
    std::vector<unsigned char> buf(64 + 32 * n, 0);
    std::memcpy(buf.data(), "SOUNDTRK", 8);
    PutInt32(buf, 52, static_cast<int32_t>(n));
    for (size_t k = 0; k < n; ++k) {
      const TGenSounding& s = track.Soundings[k];
      PutFloat<double, uint64_t>(buf, 64 + 32 * k, s.Latitude);
      PutFloat<double, uint64_t>(buf, 72 + 32 * k, s.Longitude);
      PutFloat<float, uint32_t>(buf, 80 + 32 * k, s.Depth);
      PutInt32(buf, 84 + 32 * k, static_cast<int32_t>(k));  // a record number, as loggers write
    }
    WriteBytes(folder + "/" + track.Name + ".acu", buf.data(), buf.size());
  }
}

void WriteCsvFile(const std::vector<TGenTrack>& tracks, const std::string& filename) {
  std::string text = "Latitude,Longitude,Depth(m),\"Track Name\"\r\n";
  char line[160];
  for (const auto& track : tracks)
    for (const auto& s : track.Soundings) {
      std::snprintf(line, sizeof line, "%.13f,%.13f,%.2f,\"%s\"\r\n", s.Latitude, s.Longitude, static_cast<double>(s.Depth),
                    track.Name.c_str());
      text += line;
    }
  WriteBytes(filename, text.data(), text.size());
}

namespace {

// "2024-06-01T07:00:00.000Z" for a time in seconds since 1970.
std::string IsoTime(double time) {
  const int64_t millis = static_cast<int64_t>(std::llround(time * 1000));
  const int64_t days = (millis >= 0 ? millis : millis - 86399999) / 86400000;
  const int64_t dayMillis = millis - days * 86400000;
  // The civil date of a day number (days since 1970-01-01).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t dayOfEra = z - era * 146097;
  const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[120];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(dayMillis / 3600000),
                static_cast<long long>(dayMillis / 60000 % 60), static_cast<long long>(dayMillis / 1000 % 60),
                static_cast<long long>(dayMillis % 1000));
  return text;
}

}  // namespace

void WriteTimedCsvFile(const std::vector<TGenTrack>& tracks, const std::string& filename) {
  std::string text = "Time,Latitude,Longitude,Depth(m),Track Name\r\n";
  char line[200];
  for (const auto& track : tracks)
    for (const auto& s : track.Soundings) {
      std::snprintf(line, sizeof line, "%s,%.13f,%.13f,%.2f,%s\r\n", IsoTime(s.Time).c_str(), s.Latitude, s.Longitude,
                    static_cast<double>(s.Depth), track.Name.c_str());
      text += line;
    }
  WriteBytes(filename, text.data(), text.size());
}

void WriteTrackOffsets(const std::vector<TGenTrack>& tracks, const std::string& filename) {
  std::string text = "Track,Offset(m)\n";
  char line[120];
  for (const auto& track : tracks) {
    std::snprintf(line, sizeof line, "%s,%.6f\n", track.Name.c_str(), track.Offset);
    text += line;
  }
  WriteBytes(filename, text.data(), text.size());
}

void WriteWaterLevelTable(const std::vector<TGenTrack>& tracks, double amplitude, const std::string& filename) {
  double first = INFINITY, last = -INFINITY;
  for (const auto& track : tracks)
    for (const auto& s : track.Soundings) {
      first = std::min(first, s.Time);
      last = std::max(last, s.Time);
    }
  std::string text = "Time,Level(m)\n";
  char line[80];
  constexpr double step = 600;
  for (double t = std::floor(first / step) * step - 3600; first <= last && t <= last + 3600; t += step) {
    std::snprintf(line, sizeof line, "%s,%.4f\n", IsoTime(t).c_str(), TideLevelAt(t, amplitude));
    text += line;
  }
  WriteBytes(filename, text.data(), text.size());
}
