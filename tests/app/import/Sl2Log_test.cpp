#include <cstring>
#include <functional>

#include "ImportTestSupport.h"

namespace {

// Where the fields lie in a frame header (the public format notes).
struct TSlFields {
  int Format;
  const char* Extension;
  size_t Header, Size, Channel, Ping, Depth, X, Y, Millis, Date;
};
const TSlFields CSl2{2, ".sl2", 144, 28, 32, 36, 64, 108, 112, 140, 60};
const TSlFields CSl3{3, ".sl3", 168, 8, 12, 16, 48, 92, 96, 124, 40};

struct TFrame {
  uint16_t Channel = 0;
  uint32_t Ping = 0;
  float DepthFeet = 10;
  int32_t X = 3340000;  // about 30 E
  int32_t Y = 8400000;  // about 60 N
  uint32_t Millis = 0;
  uint32_t Date = 0;
};

void Put(std::string& bytes, size_t pos, const void* value, size_t size) { std::memcpy(&bytes[pos], value, size); }

// The file header and the frames back to back, each with 40 echo bytes;
// `starts` receives where each frame begins.
std::string SlLog(const TSlFields& f, const std::vector<TFrame>& frames, std::vector<size_t>* starts = nullptr) {
  std::string bytes(8, '\0');
  const uint16_t format = static_cast<uint16_t>(f.Format);
  Put(bytes, 0, &format, 2);
  for (const TFrame& frame : frames) {
    const size_t start = bytes.size();
    if (starts) starts->push_back(start);
    const uint16_t size = static_cast<uint16_t>(f.Header + 40);
    bytes.resize(start + size, '\x5A');
    const uint32_t own = static_cast<uint32_t>(start);
    Put(bytes, start, &own, 4);
    Put(bytes, start + f.Size, &size, 2);
    Put(bytes, start + f.Channel, &frame.Channel, 2);
    Put(bytes, start + f.Ping, &frame.Ping, 4);
    Put(bytes, start + f.Depth, &frame.DepthFeet, 4);
    Put(bytes, start + f.X, &frame.X, 4);
    Put(bytes, start + f.Y, &frame.Y, 4);
    Put(bytes, start + f.Millis, &frame.Millis, 4);
    Put(bytes, start + f.Date, &frame.Date, 4);
  }
  return bytes;
}

// Frames of one ping each on channel 0 with the depths given in feet.
std::vector<TFrame> Pings(std::vector<float> depths) {
  std::vector<TFrame> frames;
  for (size_t k = 0; k < depths.size(); ++k) frames.push_back(TFrame{0, static_cast<uint32_t>(k), depths[k]});
  return frames;
}

using SlLogTest = ImportTest;

TEST_F(SlLogTest, RulesOfTheReader) {
  using TDamage = std::function<void(std::string&, const std::vector<size_t>&, const TSlFields&)>;
  struct Case {
    const char* name;
    std::vector<TFrame> frames;
    TDamage damage;
    std::vector<double> depths;  // metres kept, in order
    TLogSkipCounts skipped;      // DamagedBytes beside whole frames
    int64_t damagedFrames = 0;   // frames of 40 echo bytes skipped as damage
  };
  const auto frame = [](uint16_t channel, uint32_t ping, float feet) { return TFrame{channel, ping, feet}; };
  const auto pings = [](uint16_t channel, uint32_t count, float feet) {
    std::vector<TFrame> frames;
    for (uint32_t ping = 0; ping < count; ++ping) frames.push_back(TFrame{channel, ping, feet});
    return frames;
  };
  const auto then = [](std::vector<TFrame> frames, const TFrame& last) {
    frames.push_back(last);
    return frames;
  };
  // Channels 0 and 1 sounding 100 pings, channel 0 without a depth at the last.
  std::vector<TFrame> beside;
  for (uint32_t ping = 0; ping < 100; ++ping) {
    beside.push_back(TFrame{0, ping, ping < 99 ? 10.0f : 0.0f});
    beside.push_back(TFrame{1, ping, 11});
  }
  const auto putSize = [](std::string& b, size_t start, const TSlFields& f, uint16_t size) {
    Put(b, start + f.Size, &size, 2);
  };
  const Case cases[] = {
      {"channel 0 over 1, 2 and side imaging",
       {frame(0, 0, 10), frame(1, 0, 11), frame(2, 0, 12), frame(3, 0, 13), frame(0, 1, 20), frame(5, 1, 21)},
       nullptr, {3.048, 6.096}, {.OtherChannels = 4}},
      {"without channel 0 the lowest of 1 and 2, taken back when 1 comes later",
       {frame(2, 0, 12), frame(4, 0, 14), frame(1, 0, 11), frame(2, 1, 12), frame(1, 1, 21)},
       nullptr, {11 * 0.3048, 21 * 0.3048}, {.OtherChannels = 3}},
      {"a stray channel 0 frame without a position after channel 1", then(pings(1, 100, 11), TFrame{0, 100, 10, 0, 0}),
       nullptr, std::vector<double>(100, 11 * 0.3048), {.OtherChannels = 1}},
      {"channel 0 beside 1 though it misses one depth", beside, nullptr, std::vector<double>(99, 3.048),
       {.NoDepth = 1, .OtherChannels = 100}},
      {"side imaging only", {frame(3, 0, 10), frame(4, 0, 10), frame(5, 0, 10)}, nullptr, {}, {.OtherChannels = 3}},
      {"one sounding per ping", {frame(0, 7, 10), frame(0, 7, 11), frame(0, 8, 12)}, nullptr,
       {3.048, 12 * 0.3048}, {.OtherChannels = 1}},
      {"depths that are none", Pings({0, -3, std::numeric_limits<float>::quiet_NaN(), 10}), nullptr, {3.048},
       {.NoDepth = 3}},
      {"x = y = 0 is no position",
       {TFrame{0, 0, 10, 0, 0}, TFrame{0, 1, 11, 0, 5}, TFrame{0, 2, 12, 5, 0}}, nullptr,
       {11 * 0.3048, 12 * 0.3048}, {.NoPosition = 1}},
      {"damaged frame header in the middle", Pings({10, 11, 12, 13}),
       [](std::string& b, const std::vector<size_t>& s, const TSlFields&) { std::memset(&b[s[1]], 0x33, 40); },
       {3.048, 12 * 0.3048, 13 * 0.3048}, {}, 1},
      {"impossible frame size", Pings({10, 11, 12}),
       [&](std::string& b, const std::vector<size_t>& s, const TSlFields& f) { putSize(b, s[1], f, 20); },
       {3.048, 12 * 0.3048}, {}, 1},
      {"frame size past the end", Pings({10, 11, 12}),
       [&](std::string& b, const std::vector<size_t>& s, const TSlFields& f) { putSize(b, s[1], f, 60000); },
       {3.048, 12 * 0.3048}, {}, 1},
      {"truncated last frame", Pings({10, 11, 12}),
       [](std::string& b, const std::vector<size_t>& s, const TSlFields&) { b.resize(s[2] + 100); },
       {3.048, 11 * 0.3048}, {.TruncatedFrames = 1}},
      {"junk after the last frame", Pings({10, 11}),
       [](std::string& b, const std::vector<size_t>&, const TSlFields&) { b += "0123456789"; },
       {3.048, 11 * 0.3048}, {.DamagedBytes = 10}},
  };
  for (const TSlFields& fields : {CSl2, CSl3}) {
    for (const Case& c : cases) {
      const std::string name = std::string(fields.Extension) + ": " + c.name;
      std::vector<size_t> starts;
      std::string bytes = SlLog(fields, c.frames, &starts);
      if (c.damage) c.damage(bytes, starts, fields);
      TScanTrackData survey;
      const TLogImportReport report = ImportInto(survey, Write(std::string("case") + fields.Extension, bytes));
      EXPECT_EQ(report.ErrorText, "") << name;
      EXPECT_EQ(report.Format, fields.Format == 2 ? lfSl2 : lfSl3) << name;
      std::vector<double> depths;
      for (const auto& s : Soundings(survey)) depths.push_back(s.Depth);
      ASSERT_EQ(depths.size(), c.depths.size()) << name;
      for (size_t k = 0; k < depths.size(); ++k) EXPECT_NEAR(depths[k], c.depths[k], 1e-5) << name << " " << k;
      const int64_t frameBytes = static_cast<int64_t>(fields.Header) + 40;
      EXPECT_EQ(report.Skipped.OtherChannels, c.skipped.OtherChannels) << name;
      EXPECT_EQ(report.Skipped.NoDepth, c.skipped.NoDepth) << name;
      EXPECT_EQ(report.Skipped.NoPosition, c.skipped.NoPosition) << name;
      EXPECT_EQ(report.Skipped.DamagedBytes, c.skipped.DamagedBytes + c.damagedFrames * frameBytes) << name;
      EXPECT_EQ(report.Skipped.TruncatedFrames, c.skipped.TruncatedFrames) << name;
      EXPECT_EQ(report.SoundingsKept, static_cast<int64_t>(c.depths.size())) << name;
      EXPECT_EQ(survey.FTracks.FCount, c.depths.empty() ? 0 : 1) << name;
    }
  }
}

TEST_F(SlLogTest, MercatorPositionsOnBothSidesAndTheDraft) {
  constexpr double R = 6356752.3142;
  const auto mercatorY = [&](double latitude) {
    return static_cast<int32_t>(std::lround(R * std::log(std::tan(std::numbers::pi / 4 + latitude * std::numbers::pi / 360))));
  };
  const auto mercatorX = [&](double longitude) { return static_cast<int32_t>(std::lround(longitude * std::numbers::pi / 180 * R)); };
  const std::vector<TFrame> frames = {TFrame{0, 0, 10, mercatorX(30.25), mercatorY(60.5)},
                                      TFrame{0, 1, 10, mercatorX(-70.125), mercatorY(-33.75)}};
  TLogImportOptions options;
  options.Draft = 0.4;
  Import(Write("both.sl2", SlLog(CSl2, frames)), options);
  const auto got = Soundings();
  ASSERT_EQ(got.size(), 2u);
  // One Mercator unit is at most a metre: 1e-5 degree is more than that.
  EXPECT_NEAR(got[0].Longitude, 30.25, 1e-5);
  EXPECT_NEAR(got[0].Latitude, 60.5, 1e-5);
  EXPECT_NEAR(got[1].Longitude, -70.125, 1e-5);
  EXPECT_NEAR(got[1].Latitude, -33.75, 1e-5);
  EXPECT_NEAR(got[1].Depth, 3.048 + 0.4, 1e-6);
}

TEST_F(SlLogTest, TimesFromTheFirstFramesDateAndTheClock) {
  struct Case {
    const char* name;
    uint32_t date;
    int32_t millis[3];
    std::vector<double> times;  // NaN: none
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"a date", 1700000000, {5000, 6500, 8250}, {1700000000, 1700000001.5, 1700000003.25}},
      {"a clock that starts negative", 1700000000, {-1500, 0, 1750}, {1700000000, 1700000001.5, 1700000003.25}},
      {"no date (a clock since start)", 123456, {5000, 6500, 8250}, {nan, nan, nan}},
  };
  for (const TSlFields& fields : {CSl2, CSl3})
    for (const Case& c : cases) {
      std::vector<TFrame> frames = Pings({10, 11, 12});
      for (size_t k = 0; k < 3; ++k) {
        frames[k].Millis = static_cast<uint32_t>(c.millis[k]);
        frames[k].Date = k == 0 ? c.date : 777;
      }
      TScanTrackData survey;
      ImportInto(survey, Write(std::string("t") + fields.Extension, SlLog(fields, frames)));
      const auto got = Soundings(survey);
      ASSERT_EQ(got.size(), 3u) << c.name;
      for (size_t k = 0; k < 3; ++k) {
        if (std::isnan(c.times[k]))
          EXPECT_TRUE(std::isnan(got[k].Time)) << c.name;
        else
          EXPECT_DOUBLE_EQ(got[k].Time, c.times[k]) << c.name << " " << fields.Extension;
      }
    }
}

TEST_F(SlLogTest, OldSlgIsRefusedAndAShortFileHasNoFrames) {
  std::string slg = SlLog(CSl2, Pings({10}));
  slg[0] = 1;
  const TLogImportReport refused = Import(Write("old.slg", slg));
  EXPECT_EQ(refused.ErrorText, "Unsupported log format (.slg): " + dir.file("old.slg"));
  EXPECT_THROW(std::rethrow_exception(refused.Error), ELogFormatError);

  // A header and the start of a first frame: named .sl2, it is one, cut short.
  const TLogImportReport cut = Import(Write("cut.sl2", SlLog(CSl2, Pings({10})).substr(0, 60)));
  EXPECT_EQ(cut.ErrorText, "");
  EXPECT_EQ(cut.SoundingsKept, 0);
  EXPECT_EQ(cut.Skipped.TruncatedFrames, 1);
  EXPECT_EQ(data.FTracks.FCount, 0);
}

TEST_F(SlLogTest, RoundTripThroughTheWriter) {
  const std::vector<TLogSounding> written = RoundTripSoundings();
  for (const int format : {2, 3}) {
    const std::string name = format == 2 ? "trip.sl2" : "trip.sl3";
    WriteSlLog(dir.file(name), written, TSlWriteOptions{format, {2, 0, 3}, 300});
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, dir.file(name));
    EXPECT_EQ(report.RecordsRead, static_cast<int64_t>(3 * written.size())) << name;
    EXPECT_EQ(report.Skipped.OtherChannels, static_cast<int64_t>(2 * written.size())) << name;
    ExpectSameSoundings(Soundings(survey), written, 1.0, 0.001, name);
  }
}

}  // namespace
