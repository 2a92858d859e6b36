#include <functional>

#include "ImportTestSupport.h"

namespace {

// A sentence with its checksum.
std::string S(const std::string& body) {
  unsigned sum = 0;
  for (const char c : body) sum ^= static_cast<unsigned char>(c);
  char tail[8];
  std::snprintf(tail, sizeof tail, "*%02X", sum);
  return "$" + body + tail + "\r\n";
}

// A fix at 60°30' N, 30°15' E at the time of day given ("hhmmss").
std::string Gga(const std::string& time, const std::string& quality = "1") {
  return S("GPGGA," + time + ".00,6030.0000,N,03015.0000,E," + quality + ",08,0.9,10.0,M,16.0,M,,");
}

// `count` fixes a second apart from 10:00:00, each followed by `after`.
std::string Fixes(int count, const std::string& after) {
  std::string log;
  for (int k = 0; k < count; ++k) {
    char time[8];
    std::snprintf(time, sizeof time, "10%02d%02d", k / 60 % 60, k % 60);
    log += Gga(time) + after;
  }
  return log;
}

using NmeaLogTest = ImportTest;

TEST_F(NmeaLogTest, DepthSentencesOffsetsUnitsAndPairing) {
  struct Case {
    const char* name;
    std::string log;
    std::vector<double> depths;  // metres kept, the draft of 0.5 m included where it applies
    TLogSkipCounts skipped = {};
  };
  const Case cases[] = {
      {"DBT metres below the transducer", Gga("100000") + S("SDDBT,32.8,f,10.0,M,5.5,F"), {10.5}},
      {"DBT feet without metres", Gga("100000") + S("SDDBT,10.0,f,,M,,F"), {3.548}},
      {"DBT fathoms only", Gga("100000") + S("SDDBT,,f,,M,2.0,F"), {3.6576 + 0.5}},
      {"DBS as it stands", Gga("100000") + S("SDDBS,,f,10.0,M,,F"), {10.0}},
      {"DBK below the keel", Gga("100000") + S("SDDBK,,f,10.0,M,,F"), {10.5}},
      {"DPT with a positive offset", Gga("100000") + S("SDDPT,10.0,1.2"), {11.2}},
      {"DPT with offset 0", Gga("100000") + S("SDDPT,10.0,0.0,100"), {10.5}},
      {"DPT with a negative (keel) offset", Gga("100000") + S("SDDPT,10.0,-0.8"), {10.5}},
      {"DPT preferred over DBT in the same log",
       Gga("100000") + S("SDDBT,,f,9.0,M,,F") + S("SDDPT,10.0,1.0") + S("SDDBT,,f,9.0,M,,F") + S("SDDPT,12.0,1.0"),
       {11.0, 13.0}, {.OtherChannels = 2}},
      {"a stray DPT without a depth after the DBT soundings", Fixes(100, S("SDDBT,,f,10.0,M,,F")) + S("SDDPT,,"),
       std::vector<double>(100, 10.5), {.OtherChannels = 1}},
      {"DPT beside DBT though it misses one depth", Fixes(99, S("SDDPT,10.0,0") + S("SDDBT,,f,9.0,M,,F")) +
       Fixes(1, S("SDDPT,,") + S("SDDBT,,f,9.0,M,,F")), std::vector<double>(99, 10.5), {.NoDepth = 1, .OtherChannels = 100}},
      {"DPT beside DBT though a plotter lost some of it to bad checksums",
       Fixes(95, S("SDDPT,10.0,0") + S("SDDBT,,f,9.0,M,,F")) + Fixes(5, "$SDDPT,10.0,0*00\r\n" + S("SDDBT,,f,9.0,M,,F")),
       std::vector<double>(95, 10.5), {.BadChecksum = 5, .OtherChannels = 100}},
      {"a depth without any field", Gga("100000") + S("SDDBT,,f,,M,,F"), {}, {.NoDepth = 1}},
      {"a checksum that does not match", Gga("100000") + "$SDDPT,10.0,0.0*00\r\n" + S("SDDPT,11.0,0.0"), {11.5},
       {.BadChecksum = 1}},
      {"no checksum is accepted", Gga("100000") + "$SDDPT,10.0,0.0\r\n", {10.5}},
      {"paired up to 2 s later", Gga("100000") + Gga("100002", "0") + S("SDDPT,10.0,0"), {10.5}, {.NoPosition = 1}},
      {"paired across midnight", Gga("235959") + Gga("000001", "0") + S("SDDPT,10.0,0"), {10.5}, {.NoPosition = 1}},
      {"unpaired after more than 2 s", Gga("100000") + Gga("100003", "0") + S("SDDPT,10.0,0"), {},
       {.NoPosition = 1, .Unpaired = 1}},
      {"fix quality 0 gives no position", Gga("100000", "0") + S("SDDPT,10.0,0"), {}, {.NoPosition = 1, .Unpaired = 1}},
      {"RMC status V gives no position", S("GPRMC,100000.00,V,6030.0,N,03015.0,E,,,010623,,,N") + S("SDDPT,10.0,0"), {},
       {.NoPosition = 1, .Unpaired = 1}},
      {"a depth before any position", S("SDDPT,10.0,0") + Gga("100000"), {}, {.Unpaired = 1}},
      {"without times, the latest position in sentence order",
       S("GPGLL,6030.0000,N,03015.0000,E,,A") + S("SDDPT,10.0,0") + S("SDDPT,11.0,0"), {10.5, 11.5}},
      {"text before the $: time stamps and tag blocks",
       "12:00:00.123 " + Gga("100000") + "\\s:sounder,c:1685613600*5B\\" + S("SDDPT,10.0,0"), {10.5}},
      {"a position that does not parse", S("GPGGA,100000,60x0.0,N,03015.0,E,1,08,,,,,,,") + S("SDDPT,10.0,0"), {},
       {.Unpaired = 1, .Unreadable = 1}},
  };
  for (const Case& c : cases) {
    TScanTrackData survey;
    TLogImportOptions options;
    options.Draft = 0.5;
    const TLogImportReport report = ImportInto(survey, Write("case.nmea", c.log), options);
    EXPECT_EQ(report.Format, lfNmea) << c.name;
    const auto got = Soundings(survey);
    ASSERT_EQ(got.size(), c.depths.size()) << c.name;
    for (size_t k = 0; k < got.size(); ++k) {
      EXPECT_NEAR(got[k].Depth, c.depths[k], 1e-9) << c.name;
      EXPECT_NEAR(got[k].Latitude, 60.5, 1e-12) << c.name;
      EXPECT_NEAR(got[k].Longitude, 30.25, 1e-12) << c.name;
    }
    EXPECT_EQ(report.Skipped.OtherChannels, c.skipped.OtherChannels) << c.name;
    EXPECT_EQ(report.Skipped.NoDepth, c.skipped.NoDepth) << c.name;
    EXPECT_EQ(report.Skipped.NoPosition, c.skipped.NoPosition) << c.name;
    EXPECT_EQ(report.Skipped.BadChecksum, c.skipped.BadChecksum) << c.name;
    EXPECT_EQ(report.Skipped.Unpaired, c.skipped.Unpaired) << c.name;
    EXPECT_EQ(report.Skipped.Unreadable, c.skipped.Unreadable) << c.name;
  }
}

TEST_F(NmeaLogTest, AGpsGoneSilentServesItsLastFixNoLonger) {
  // Ten fixes a second apart with two depths each, then 300 depths and no fix.
  const std::string dbt = S("SDDBT,,f,10.0,M,,F");
  const std::string fixes = Fixes(10, dbt + dbt);
  std::string silent = fixes;
  for (int k = 0; k < 300; ++k) silent += dbt;
  // The same with every line stamped by the logger: the fixes at 0 to 9 s,
  // their depths 0.25 s and 0.5 s later, then a depth every 0.25 s.
  const auto stamped = [&](const std::function<std::string(double)>& stamp) {
    std::string log;
    for (int k = 0; k < 10; ++k) {
      char time[8];
      std::snprintf(time, sizeof time, "1000%02d", k);
      log += stamp(k) + Gga(time) + stamp(k + 0.25) + dbt + stamp(k + 0.5) + dbt;
    }
    for (int k = 0; k < 300; ++k) log += stamp(9.75 + 0.25 * k) + dbt;
    return log;
  };
  const auto ofDay = [](double seconds) {
    char text[16];
    std::snprintf(text, sizeof text, "10:00:%05.2f ", seconds);
    return std::string(text);
  };
  const auto tagBlock = [](double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "\\s:sounder,c:%.2f*00\\", 1685613600 + seconds);
    return std::string(text);
  };
  std::string zda = fixes;
  for (int k = 10; k < 40; ++k) {
    char body[48];
    std::snprintf(body, sizeof body, "GPZDA,1000%02d.00,01,06,2023,00,00", k);
    zda += S(body);
    for (int d = 0; d < 10; ++d) zda += dbt;
  }
  const struct {
    const char* name;
    std::string log;
    int64_t kept;
  } cases[] = {
      // The log's own count: two depths a fix, so three on the last.
      {"no clock but the positions'", silent, 9 * 2 + 3},
      // Depths up to 2 s after the last fix (9.75 s to 11 s).
      {"time stamps of the day before the $", stamped(ofDay), 10 * 2 + 6},
      {"tag blocks with seconds since 1970", stamped(tagBlock), 10 * 2 + 6},
      // ZDA at 10 s and 11 s each followed by ten depths; from 12 s on too old.
      {"ZDA going on", zda, 10 * 2 + 20},
  };
  for (const auto& c : cases) {
    TScanTrackData survey;
    const TLogImportReport report = ImportInto(survey, Write("silent.nmea", c.log));
    EXPECT_EQ(report.SoundingsKept, c.kept) << c.name;
    EXPECT_EQ(report.Skipped.Unpaired, 320 - c.kept) << c.name;
  }
}

TEST_F(NmeaLogTest, PositionsOfEverySentenceAndHemisphere) {
  const std::string log = S("GPRMC,100000.00,A,3345.1200,S,07007.5000,W,0.5,90.0,010623,,,A") + S("SDDPT,5.0,0") +
                          S("GNGLL,0130.0000,N,00030.0000,W,100001.00,A,A") + S("SDDPT,6.0,0") +
                          S("INGGA,100002.00,0000.6000,S,17959.4000,E,2,08,0.9,1,M,1,M,,") + S("SDDPT,7.0,0");
  Import(Write("hemispheres.txt", log));
  const auto got = Soundings();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NEAR(got[0].Latitude, -(33 + 45.12 / 60), 1e-12);
  EXPECT_NEAR(got[0].Longitude, -(70 + 7.5 / 60), 1e-12);
  EXPECT_NEAR(got[1].Latitude, 1.5, 1e-12);
  EXPECT_NEAR(got[1].Longitude, -0.5, 1e-12);
  EXPECT_NEAR(got[2].Latitude, -0.01, 1e-12);
  EXPECT_NEAR(got[2].Longitude, 179.99, 1e-12);
}

TEST_F(NmeaLogTest, TimesFromTheRmcDateAcrossMidnight) {
  const std::string log = Gga("235959") + S("SDDPT,5.0,0") +
                          S("GPRMC,235959.50,A,6030.0,N,03015.0,E,,,310523,,,A") + S("SDDPT,6.0,0") + Gga("000000") +
                          S("SDDPT,7.0,0") + S("GPRMC,000001.00,A,6030.0,N,03015.0,E,,,010623,,,A") +
                          S("SDDPT,8.0,0");
  Import(Write("midnight.nmea", log));
  const auto got = Soundings();
  ASSERT_EQ(got.size(), 4u);
  const double may31 = 1685491200;  // 2023-05-31T00:00:00Z
  EXPECT_TRUE(std::isnan(got[0].Time));  // no date before the first RMC
  EXPECT_DOUBLE_EQ(got[1].Time, may31 + 86399.5);
  EXPECT_DOUBLE_EQ(got[2].Time, may31 + 86400);
  EXPECT_DOUBLE_EQ(got[3].Time, may31 + 86401);
}

TEST_F(NmeaLogTest, RoundTripThroughTheWriter) {
  const std::vector<TLogSounding> written = RoundTripSoundings();
  WriteNmeaLog(dir.file("trip.nmea"), written);
  const TLogImportReport report = Import(dir.file("trip.nmea"));
  EXPECT_EQ(report.RecordsRead, static_cast<int64_t>(3 * written.size()));
  // 0.0001 minute of latitude is 0.19 m.
  ExpectSameSoundings(Soundings(), written, 0.19, 0.01, "nmea");
}

}  // namespace
