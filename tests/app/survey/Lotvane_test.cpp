/*
 * Exercises the survey store TScanTrackData through its public fields and methods: the .acu and
 * CSV readers, range and plane-metre computation, step reliability, removal of selected soundings,
 * and the folder and CSV exporters. Inputs are built as bytes by the helpers, written into a
 * per-fixture temporary folder and loaded into the store. Tests then check FTracks, whose items
 * each name a contiguous span of FTrackRecs by begtrackrec and lasttrackrec, against exact sizes
 * and values. A registry scope in the fixture lets some tests count memory blocks, objects and log
 * lines before and after a call. DetermineCurRangesAndAveVals is called before plane metres,
 * nearest-sounding search or reliability are asked for.
 */
#include "Lotvane_u.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <random>

#include "TestSupport.h"

namespace {

// One sounding as an .acu record stores it: latitude and longitude as 8-byte doubles at record
// offsets 0 and 8, depth as a 4-byte float at offset 16.
struct TAcuRecord {
  double lat, lon;
  float depth;
};

// An .acu file: N at byte 52, records of 32 bytes from byte 64; `length`
// cuts or pads the file (0: exactly 64 + 32 N bytes).
std::string AcuBytes(int32_t n, const std::vector<TAcuRecord>& records, int64_t length = 0) {
  // Filler byte 0x11 marks header and record bytes the reader is not given values for; with N = 3
  // the default size is 64 + 96 = 160 bytes.
  std::string bytes(64 + 32 * records.size(), '\x11');
  // The count is written as given, so a test can declare more or fewer records than it supplies,
  // or a negative count.
  std::memcpy(&bytes[52], &n, 4);
  for (size_t k = 0; k < records.size(); ++k) {
    std::memcpy(&bytes[64 + 32 * k], &records[k].lat, 8);
    std::memcpy(&bytes[72 + 32 * k], &records[k].lon, 8);
    std::memcpy(&bytes[80 + 32 * k], &records[k].depth, 4);
  }
  // A shorter length truncates the last record; 148 for three records is 64 + 64 + 20, which keeps
  // the last record's 20 bytes of position and depth and drops its 12 bytes of filler.
  if (length > 0) bytes.resize(static_cast<size_t>(length), '\0');
  return bytes;
}

void WriteFile(const std::string& name, const std::string& bytes) {
  // The temporary stream is flushed and closed at the end of the statement, so the file is
  // complete before the caller reads it.
  std::ofstream(name, std::ios::binary) << bytes;
}

// Record k lies at latitude 60 + 0.001 k, longitude 30 + 0.001 k and depth 5 + k metres; tests
// rely on depths 5, 6, 7… to tell records apart after loading or removal.
std::vector<TAcuRecord> Records(int n) {
  std::vector<TAcuRecord> r;
  for (int k = 0; k < n; ++k) r.push_back({60.0 + k * 0.001, 30.0 + k * 0.001, 5.0f + static_cast<float>(k)});
  return r;
}

class SurveyTest : public ::testing::Test {
protected:
  // Every call with the same name overwrites that file, so table tests reuse one path per case.
  std::string Acu(const std::string& name, const std::string& bytes) {
    const std::string file = dir.file(name);
    WriteFile(file, bytes);
    return file;
  }
  // Each call writes a new data<N>.csv, counting from 0, so earlier files stay on disk;
  // directory-count checks in the export tests include them.
  std::string Csv(const std::string& text) {
    const std::string file = dir.file("data" + std::to_string(csvCount++) + ".csv");
    WriteFile(file, text);
    return file;
  }
  // An empty track has lasttrackrec one below begtrackrec and so counts 0 here.
  std::vector<int32_t> TrackSizes() const {
    std::vector<int32_t> sizes;
    for (int32_t t = 0; t < data.FTracks.FCount; ++t)
      sizes.push_back(data.FTracks.FItems[t].lasttrackrec - data.FTracks.FItems[t].begtrackrec + 1);
    return sizes;
  }
  // Each track must begin at the sounding after the previous one ends; the first track may start
  // anywhere.
  void ExpectContiguousTracks() const {
    int32_t next = data.FTracks.FCount > 0 ? data.FTracks.FItems[0].begtrackrec : 0;
    for (int32_t t = 0; t < data.FTracks.FCount; ++t) {
      EXPECT_EQ(data.FTracks.FItems[t].begtrackrec, next) << t;
      next = data.FTracks.FItems[t].lasttrackrec + 1;
    }
  }

  // Declared before data so it is constructed first and destroyed last, which lets it see the
  // store's objects and blocks come and go.
  TRegistryScope registry;
  TTempDir dir;
  TScanTrackData data;
  // Counter for Csv file names; per fixture, so names restart in each test.
  int csvCount = 0;
};

using AcuReader = SurveyTest;

// A file is only read when it holds every declared record's 20 used bytes; 147 bytes for N = 3 or
// a huge N yields no track at all, while N of 0 or below yields one empty track.
TEST_F(AcuReader, RecordCountAgainstFileLength) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<int32_t> sizes;  // tracks it gives
  };
  const Case cases[] = {
      {"exactly 148 bytes for N = 3", AcuBytes(3, Records(3), 148), {3}},
      {"147 bytes for N = 3", AcuBytes(3, Records(3), 147), {}},
      {"full last record", AcuBytes(3, Records(3)), {3}},
      {"N = 0", AcuBytes(0, {}), {0}},
      {"negative N", AcuBytes(-5, {}, 64), {0}},
      {"huge N", AcuBytes(0x7FFFFFFF, Records(2)), {}},
      {"55 bytes", std::string(55, '\x03'), {}},
      {"empty file", "", {}},
  };
  // A fresh store per case, so tracks from one case never add to the next.
  for (const auto& c : cases) {
    TScanTrackData one;
    one.LoadFromFilesACU({Acu("case.acu", c.bytes)});
    std::vector<int32_t> sizes;
    for (int32_t t = 0; t < one.FTracks.FCount; ++t)
      sizes.push_back(one.FTracks.FItems[t].lasttrackrec - one.FTracks.FItems[t].begtrackrec + 1);
    EXPECT_EQ(sizes, c.sizes) << c.name;
    // FHasData stays true even when no track was added; only a failed open clears it, as the
    // missing-file test shows.
    EXPECT_TRUE(one.FHasData) << c.name;
  }
}

// Record 1 has latitude 29.9; record 0 is kept and reading stops there, so the track holds one
// sounding.
TEST_F(AcuReader, ReadsFieldsAndStopsAtACoordinateBelowThirty) {
  auto records = Records(4);
  records[1].lat = 29.9;
  const std::string file = Acu("t1.acu", AcuBytes(4, records));
  data.LoadFromFilesACU({file});
  ASSERT_EQ(TrackSizes(), std::vector<int32_t>{1});
  const TTrack& track = data.FTracks.FItems[0];
  EXPECT_EQ(track.Name, "t1.acu");
  EXPECT_EQ(track.FileName, file);
  const TOriginalTrackRec& rec = data.FTrackRecs.FItems[0];
  EXPECT_EQ(rec.Latitudegry, 60.0);
  EXPECT_EQ(rec.Longitudegrx, 30.0);
  EXPECT_EQ(rec.Depthm, 5.0);
  // Loaded soundings start unselected, and loading leaves reliability marked as not computed.
  EXPECT_FALSE(rec.Selected);
  EXPECT_FALSE(data.FReliabilityCalculted);
}

// Depths run 5, 6, 7, 8, 9; records 1 and 2 are dropped for NaN and infinite depth, record 3 is
// kept, and record 4's infinite longitude stops the read, leaving depths 5 and 8.
TEST_F(AcuReader, NonFiniteValuesNeverReachTheSurvey) {
  auto records = Records(5);
  records[1].depth = std::numeric_limits<float>::quiet_NaN();
  records[2].depth = std::numeric_limits<float>::infinity();
  records[4].lon = std::numeric_limits<double>::infinity();
  data.LoadFromFilesACU({Acu("t.acu", AcuBytes(5, records))});
  // The records with a bad depth are left out; an infinite coordinate ends the file.
  ASSERT_EQ(TrackSizes(), std::vector<int32_t>{2});
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 5.0);
  EXPECT_EQ(data.FTrackRecs.FItems[1].Depthm, 8.0);
}

// What a reader makes of a damaged input: the soundings it keeps, the error
// it raises, and the input left as it was.
struct TDamagedInput {
  const char* name;
  std::string bytes;  // the file's content; a folder when `folder`
  bool folder;
  int32_t soundings;
  bool raises;  // "Cannot open file "<name>". Is a directory"
};

// Shared by both readers: each case recreates one input path as a file or a folder, reads it into
// a fresh store, and checks the sounding count, the error text, that the input was not altered,
// and that every kept sounding maps to finite plane coordinates.
void ExpectReaderOutcomes(const TTempDir& dir, const std::vector<TDamagedInput>& cases,
                          const std::function<void(TScanTrackData&, const std::string&)>& read) {
  for (const auto& c : cases) {
    const std::string file = dir.file(std::string("input_") + (c.folder ? "folder" : "file"));
    // Clears what the previous case left, since a file and a folder use different paths but the
    // same case may repeat.
    std::filesystem::remove_all(file);
    if (c.folder)
      std::filesystem::create_directory(file);
    else
      WriteFile(file, c.bytes);
    TScanTrackData one;
    std::string error;
    // Only EFOpenError is caught; any other exception fails the test through gtest.
    try {
      read(one, file);
    } catch (const EFOpenError& e) {
      error = e.what();
    }
    EXPECT_EQ(one.FTrackRecs.FCount, c.soundings) << c.name;
    EXPECT_EQ(error, c.raises ? "Cannot open file \"" + file + "\". Is a directory" : "") << c.name;
    if (c.folder)
      EXPECT_TRUE(std::filesystem::is_empty(file)) << c.name;
    else
      EXPECT_EQ(ReadFileBytes(file), c.bytes) << c.name;
    // What was kept lies on the globe, so the plane metres stay finite.
    one.DetermineCurRangesAndAveVals();
    for (int32_t k = 0; k < one.FTrackRecs.FCount; ++k)
      EXPECT_TRUE(std::isfinite(one.GetBasTrackRec(k).x) && std::isfinite(one.GetBasTrackRec(k).y)) << c.name << k;
  }
}

// Each damaged second record ends the file after record 0, so one sounding is kept; latitude
// exactly 90 and longitude exactly 360 are accepted and all three records are read.
TEST_F(AcuReader, DamagedInputsTable) {
  const auto withRecord1 = [](double lat, double lon) {
    auto records = Records(3);
    records[1].lat = lat;
    records[1].lon = lon;
    return AcuBytes(3, records);
  };
  // Garbage bytes where the second record's position should be: 0x5A5A… is
  // about 1.6e127 degrees.
  std::string garbage = AcuBytes(3, Records(3));
  // Bytes 96 to 111 are record 1's latitude and longitude, since record 1 starts at 64 + 32.
  for (size_t b = 96; b < 112; ++b) garbage[b] = '\x5A';
  const std::vector<TDamagedInput> cases = {
      {"latitude 1e305 ends the file", withRecord1(1e305, 30.1), false, 1, false},
      {"latitude 90.000001 ends the file", withRecord1(90.000001, 30.1), false, 1, false},
      {"longitude 400 ends the file", withRecord1(60.1, 400), false, 1, false},
      {"garbage position ends the file", garbage, false, 1, false},
      {"latitude 90 and longitude 360 are positions", withRecord1(90, 360), false, 3, false},
      {"a folder", "", true, 0, true},
  };
  ExpectReaderOutcomes(dir, cases, [](TScanTrackData& data, const std::string& file) { data.LoadFromFilesACU({file}); });
}

// The list a, b, a reads a twice into separate tracks, and a second call appends; tracks are 0–1,
// 2–4, 5–6 and 7, so sounding 5 repeats sounding 0 and sounding 6 repeats sounding 1.
TEST_F(AcuReader, AppendsAndReadsARepeatedNameTwice) {
  const std::string a = Acu("a.acu", AcuBytes(2, Records(2)));
  const std::string b = Acu("b.acu", AcuBytes(3, Records(3)));
  const std::string c = Acu("c.acu", AcuBytes(1, Records(1)));
  data.LoadFromFilesACU({a, b, a});
  data.LoadFromFilesACU({c});
  EXPECT_EQ(TrackSizes(), (std::vector<int32_t>{2, 3, 2, 1}));
  ExpectContiguousTracks();
  EXPECT_EQ(data.FTracks.FItems[3].Name, "c.acu");
  EXPECT_EQ(data.FTrackRecs.FItems[5].Depthm, data.FTrackRecs.FItems[0].Depthm);
  EXPECT_EQ(data.FTrackRecs.FItems[6].Latitudegry, data.FTrackRecs.FItems[1].Latitudegry);
}

// The missing second file raises before the third is read, so only the first track of two
// soundings stays, and FHasData is cleared.
TEST_F(AcuReader, MissingFileRaisesAndKeepsEarlierTracks) {
  const std::string a = Acu("a.acu", AcuBytes(2, Records(2)));
  const std::string missing = dir.file("missing.acu");
  try {
    data.LoadFromFilesACU({a, missing, a});
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + missing + "\". No such file or directory");
  }
  EXPECT_EQ(TrackSizes(), std::vector<int32_t>{2});
  EXPECT_FALSE(data.FHasData);
}

TEST_F(AcuReader, ReservationCostsNoResidentMemory) {
  // The second field of /proc/self/statm is the resident size in pages; multiplying by the page
  // size in kilobytes gives kilobytes.
  const auto residentKb = [] {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  };
  const long before = residentKb();
  data.LoadFromFilesACU({Acu("a.acu", AcuBytes(3, Records(3)))});
  // The sounding array is reserved to at least five million entries even for a three-record file.
  EXPECT_GE(data.FTrackRecs.FCapacity, 5000000);
  // 5,000,000 reserved soundings take 200 MB; only the pages written count.
  EXPECT_LT(residentKb() - before, 20 * 1024);
}

TEST_F(AcuReader, RandomBytesNeverCrash) {
  // A fixed seed makes the 200 random files the same in each run.
  std::mt19937 rnd(5);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(rnd() % 400, '\0');
    for (auto& b : bytes) b = static_cast<char>(rnd());
    // Half of the files long enough get a small N from 0 to 15, so some pass the length check and
    // records are actually parsed.
    if (bytes.size() >= 56 && i % 2 == 0) {
      const int32_t n = static_cast<int32_t>(rnd() % 16);
      std::memcpy(&bytes[52], &n, 4);
    }
    TScanTrackData one;
    one.LoadFromFilesACU({Acu("r.acu", bytes)});
    EXPECT_LE(one.FTracks.FCount, 1);
    if (one.FTracks.FCount == 1) {
      // The kept record count must stay under the file length's bound, so no sounding comes from
      // beyond the file.
      EXPECT_LE(one.FTracks.FItems[0].lasttrackrec + 1, (static_cast<int32_t>(bytes.size()) - 20) / 32);
    }
  }
}

using CsvReader = SurveyTest;

// The header line yields no sounding; CR LF, LF and lone CR each end a line. Names T1, T1, T2, T1
// make three tracks, since only consecutive equal names share one. CSV tracks carry no file name.
TEST_F(CsvReader, ConsecutiveNamesMakeTracks) {
  data.LoadFromFileCSV(Csv("Latitude,Longitude,Depth(m),\"Track Name\"\r\n"
                           "60.1,30.2,5.5,T1\r\n60.2,30.3,6.0,T1\n60.3,30.4,7.0,T2\r60.4,30.5,7.5,T1"));
  ASSERT_EQ(data.FTracks.FCount, 3);
  const std::pair<int32_t, int32_t> ranges[] = {{0, 1}, {2, 2}, {3, 3}};
  const char* names[] = {"T1", "T2", "T1"};
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(data.FTracks.FItems[t].begtrackrec, ranges[t].first);
    EXPECT_EQ(data.FTracks.FItems[t].lasttrackrec, ranges[t].second);
    EXPECT_EQ(data.FTracks.FItems[t].Name, names[t]);
    EXPECT_EQ(data.FTracks.FItems[t].FileName, "");
  }
  EXPECT_EQ(data.FTrackRecs.FItems[2].Latitudegry, 60.3);
  EXPECT_EQ(data.FTrackRecs.FItems[2].Longitudegrx, 30.4);
  EXPECT_EQ(data.FTrackRecs.FItems[2].Depthm, 7.0);
}

// The table expects empty items to be skipped, a line without four items to be ignored, and a line
// with no decimal point anywhere to be ignored: "60,30,5,T1" is skipped but "60,30,5,T.1" is read.
// A quoted name may hold commas; doubled quotes inside come back as "say  hi"; an unclosed quote
// is read only when no comma follows. Numbers must be plain and unquoted.
TEST_F(CsvReader, LineRulesTable) {
  struct Case {
    const char* line;
    bool read;
    double lat, lon, depth;
    const char* name;
  };
  const Case cases[] = {
      {"60.1,,30.2,5.5,T1", true, 60.1, 30.2, 5.5, "T1"},
      {",60.1,30.2,5.5,T1,", true, 60.1, 30.2, 5.5, "T1"},
      {"60,30,5,T1", false, 0, 0, 0, ""},
      {"60.1,30.2,5.5", false, 0, 0, 0, ""},
      {"60,30,5,T.1", true, 60, 30, 5, "T.1"},
      {"60.1,30.2,5.5,\"T1\"", true, 60.1, 30.2, 5.5, "T1"},
      {"60.1,30.2,5.5,   ", true, 60.1, 30.2, 5.5, ""},
      {"60.1,30.2,5.5,\"\"", true, 60.1, 30.2, 5.5, ""},
      {"60.1,30.2,5.5, \" \" ", true, 60.1, 30.2, 5.5, ""},
      {"60.1,30.2,5.5,\"say \"hi\"\"", true, 60.1, 30.2, 5.5, "say  hi"},
      {"60.1,30.2,5.5,\"Bay, north\"", true, 60.1, 30.2, 5.5, "Bay, north"},
      {"60.1,30.2,5.5,Bay, north", false, 0, 0, 0, ""},
      {"60.1,30.2,5.5,\"Bay, north", false, 0, 0, 0, ""},
      {"60.1,30.2,5.5,\"T1", true, 60.1, 30.2, 5.5, "T1"},
      {"60.1,30.2,x5.5,T1", false, 0, 0, 0, ""},
      {"\"60.1\",30.2,5.5,T1", false, 0, 0, 0, ""},
      {"60.1,30.2,nan.,T1", false, 0, 0, 0, ""},
  };
  for (const auto& c : cases) {
    TScanTrackData one;
    // Each case gets its own file and a fresh store.
    one.LoadFromFileCSV(Csv(std::string(c.line) + "\r\n"));
    ASSERT_EQ(one.FTrackRecs.FCount, c.read ? 1 : 0) << c.line;
    if (!c.read) continue;
    EXPECT_EQ(one.FTrackRecs.FItems[0].Latitudegry, c.lat) << c.line;
    EXPECT_EQ(one.FTrackRecs.FItems[0].Longitudegrx, c.lon) << c.line;
    EXPECT_EQ(one.FTrackRecs.FItems[0].Depthm, c.depth) << c.line;
    // A blank or empty name before any track leaves the sounding in no track.
    if (std::string(c.name).empty()) {
      EXPECT_EQ(one.FTracks.FCount, 0) << c.line;  // an empty name before any track belongs to none
    } else {
      ASSERT_EQ(one.FTracks.FCount, 1) << c.line;
      EXPECT_EQ(one.FTracks.FItems[0].Name, c.name) << c.line;
    }
  }
}

TEST_F(CsvReader, DamagedInputsTable) {
  // Two valid soundings in one track, put before or after the damaged line.
  const std::string bay = "60.1,30.2,5.5,T\n60.2,30.3,6.0,T\n";
  const std::vector<TDamagedInput> cases = {
      {"latitude 1e305 skips its line", bay + "1e305,30.25,5.5,T\n", false, 2, false},
      {"longitude 1e305 skips its line", "60.15,1e305,5.5,T\n" + bay, false, 2, false},
      {"latitude 660.09 skips its line", bay + "660.09,30.4,7.0,T\n60.4,30.5,7.5,T\n", false, 3, false},
      {"longitude -360.5 skips its line", bay + "60.3,-360.5,7.0,T\n", false, 2, false},
      {"latitude ±90 and longitude ±360 are positions", "90.0,360.0,5.5,T\n-90.0,-360.0,6.5,T\n", false, 2, false},
      {"a line of 3 MB without end", std::string(3 << 20, '7') + "." + bay, false, 1, false},
      {"a folder", "", true, 0, true},
  };
  ExpectReaderOutcomes(dir, cases, [](TScanTrackData& data, const std::string& file) { data.LoadFromFileCSV(file); });
}

// The first load ends with track A; in the second, a line with an empty quoted name joins A,
// making it two soundings, and B then starts a new track.
TEST_F(CsvReader, NamelessLinesJoinTheLastTrackOfAnEarlierLoad) {
  data.LoadFromFileCSV(Csv("60.1,30.2,5.5,A\n"));
  data.LoadFromFileCSV(Csv("60.2,30.2,5.5,\"\"\n60.3,30.2,5.5,\n60.4,30.2,5.5,B\n"));
  ASSERT_EQ(data.FTrackRecs.FCount, 3);  // "60.3,30.2,5.5," has three items
  EXPECT_EQ(TrackSizes(), (std::vector<int32_t>{2, 1}));
  ExpectContiguousTracks();
}

TEST_F(CsvReader, EncodingsAndAwkwardFiles) {
  // UTF-16 little-endian with its byte-order mark, a Cyrillic track name.
  const std::u16string text = u"60.5,30.25,4.5,\u041e\u0437\u0435\u0440\u043e\r\n";
  // FF FE is the UTF-16 little-endian byte-order mark; each code unit then follows as low byte,
  // high byte.
  std::string utf16 = "\xFF\xFE";
  for (const char16_t ch : text) {
    utf16 += static_cast<char>(ch & 0xFF);
    utf16 += static_cast<char>(ch >> 8);
  }
  data.LoadFromFileCSV(Csv(utf16));
  ASSERT_EQ(data.FTracks.FCount, 1);
  EXPECT_EQ(data.FTracks.FItems[0].Name, "\xD0\x9E\xD0\xB7\xD0\xB5\xD1\x80\xD0\xBE");
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 4.5);

  // A UTF-8 byte-order mark is skipped, an empty file adds nothing, a 10 MB unfinished number line
  // is dropped while the next line is read, and 3 MB of leading commas are empty items before a
  // line with no final line end.
  data.LoadFromFileCSV(Csv("\xEF\xBB\xBF" "60.6,30.25,4.5,U8\n"));
  data.LoadFromFileCSV(Csv(""));
  data.LoadFromFileCSV(Csv(std::string(10 << 20, '7') + "." + "\n60.7,30.25,4.5,Long\n"));
  data.LoadFromFileCSV(Csv(std::string(3 << 20, ',') + "60.8,30.25,4.5,Commas"));
  EXPECT_EQ(TrackSizes(), (std::vector<int32_t>{1, 1, 1, 1}));
  EXPECT_EQ(data.FTracks.FItems[3].Name, "Commas");
  EXPECT_EQ(data.FTrackRecs.FItems[3].Latitudegry, 60.8);
}

TEST_F(CsvReader, MissingFileRaisesAndAppendsNothing) {
  // Baselines taken before the call, so the test checks only what this load adds.
  const int blocks = registry.finder().MemoryBlocksCount();
  const int logged = registry.finder().FullLogCount();
  EXPECT_THROW(data.LoadFromFileCSV(dir.file("none.csv")), EFOpenError);
  EXPECT_EQ(data.FTrackRecs.FCount, 0);
  EXPECT_FALSE(data.FHasData);
  // The reservations come first, as for a file that can be read.
  EXPECT_EQ(registry.LogTexts(logged),
            (std::vector<std::string>{
                "Memory block created: " + std::to_string(5000 * sizeof(TTrack)) + " bytes; N " + std::to_string(blocks + 1),
                "Memory block created: " + std::to_string(5000000 * sizeof(TOriginalTrackRec)) + " bytes; N " +
                    std::to_string(blocks + 2)}));
}

using Survey = SurveyTest;

// With no soundings the borders keep their 1e20 and -1e20 start values and the averages are 0.
TEST_F(Survey, RangesAndPlaneMetres) {
  data.DetermineCurRangesAndAveVals();
  EXPECT_EQ(data.FCurrentDataBorders.beglatid, 1e20);
  EXPECT_EQ(data.FCurrentDataBorders.lastdepth, -1e20);
  EXPECT_EQ(data.FCurrentDataBorders.Begx, 1e20);
  EXPECT_EQ(data.FCurrentDataBorders.AveLat, 0.0);

  data.LoadFromFileCSV(Csv("59.5,30,2,A\n60.5,31,8,A\n"));
  data.DetermineCurRangesAndAveVals();
  const TDataBorders& b = data.FCurrentDataBorders;
  // The averages are the means of the two soundings: (59.5 + 60.5) / 2 = 60 and (30 + 31) / 2 =
  // 30.5.
  EXPECT_EQ(b.AveLat, 60.0);
  EXPECT_EQ(b.AveLong, 30.5);
  EXPECT_EQ(b.begdepth, 2.0);
  EXPECT_EQ(b.lastdepth, 8.0);
  const TBasicTrackRec p = data.GetBasTrackRec(1);
  // y is -110600 metres per degree times latitude; x is 110600 times the cosine of the average
  // latitude times longitude, and cos 60° = 0.5 gives 0.5 × 110600 × 31 = 1714300.
  EXPECT_EQ(p.y, -110600 * 60.5);
  EXPECT_DOUBLE_EQ(p.x, 0.5 * 110600 * 31);
  EXPECT_EQ(p.Depthm, 8.0);
  // Sounding 0 has the smaller longitude and the smaller latitude, so it gives the least x and,
  // with y negated, the greatest y.
  EXPECT_EQ(b.Begx, data.GetTrackRecPointMetersX(0));
  EXPECT_EQ(b.Lasty, data.GetTrackRecPointMetersY(0));  // y grows southwards

  TScanTrackData at60;
  at60.LoadFromFileCSV(Csv("60.0,30,2,A\n"));
  at60.DetermineCurRangesAndAveVals();
  // -110600 × 60 = -6636000.
  EXPECT_EQ(at60.GetBasTrackRec(0).y, -6636000.0);
  EXPECT_DOUBLE_EQ(at60.GetBasTrackRec(0).x, 0.5 * 110600 * 30);
}

// Tracks of soundings placed at plane x positions along one latitude.
class ReliabilityTest : public SurveyTest {
protected:
  // Each x is turned into a longitude offset at latitude 60, where one degree is 110600 × 0.5 =
  // 55300 metres; the average latitude is then exactly 60, so plane x equals x plus the constant
  // 55300 × 30 and steps keep their lengths. Each inner list becomes one track named T0, T1…
  void LoadTracks(const std::vector<std::vector<double>>& tracks) {
    std::string text;
    const double metresPerDegree = 110600 * std::cos(M_PI * 60 / 180);
    for (size_t t = 0; t < tracks.size(); ++t)
      for (const double x : tracks[t])
        text += FormatFixed(60, 1) + "," + FormatFixed(30 + x / metresPerDegree, 15) + ",5.0,T" + std::to_string(t) + "\n";
    data.LoadFromFileCSV(Csv(text));
    data.DetermineCurRangesAndAveVals();
  }
  double Rel(int k) const { return data.FTrackRecs.FItems[k].Reliability; }
};

// Steps are 3 and 1 in T0 and 0 and 0.5 in T2; the longest is 3. The expectations match 1 − (step
// / longest)^0.1, so the 3 m step gives 0 and the 1 m step gives 1 − (1/3)^0.1 ≈ 0.104.
TEST_F(ReliabilityTest, StepLengthsAgainstTheLongest) {
  LoadTracks({{0, 3, 4}, {100}, {200, 200, 200.5}});
  data.DetermineReliability();
  EXPECT_NEAR(Rel(1), 0.0, 1e-6);
  EXPECT_NEAR(Rel(2), 1 - std::pow(1.0 / 3.0, 0.1), 1e-6);
  EXPECT_NEAR(Rel(2), 0.104, 5e-4);
  // A track's first sounding takes the value of the one after it.
  EXPECT_EQ(Rel(0), Rel(1));
  // T1 has one sounding and gets 0.5.
  EXPECT_EQ(Rel(3), 0.5);
  EXPECT_EQ(Rel(5), 1.0);  // the same position as the sounding before
  EXPECT_EQ(Rel(4), Rel(5));
  EXPECT_TRUE(data.FReliabilityCalculted);
}

// With no steps at all every sounding gets 0.5 and reliability is not marked as computed.
TEST_F(ReliabilityTest, OneSoundingTracksOnly) {
  LoadTracks({{0}, {10}});
  data.DetermineReliability();
  EXPECT_EQ(Rel(0), 0.5);
  EXPECT_EQ(Rel(1), 0.5);
  EXPECT_FALSE(data.FReliabilityCalculted);
}

// Every step has length 0, so the step-to-longest ratio is 0/0 and EInvalidOp is raised; the
// stepped soundings are left at 0, the one-sounding track at 0.5, and the flag stays false.
TEST_F(ReliabilityTest, AllStepsOfZeroLengthRaiseInvalidOperation) {
  LoadTracks({{5, 5}, {7}});
  try {
    data.DetermineReliability();
    FAIL();
  } catch (const EInvalidOp& e) {
    EXPECT_STREQ(e.what(), "Invalid floating point operation");
  }
  EXPECT_EQ(Rel(0), 0.0);
  EXPECT_EQ(Rel(1), 0.0);
  EXPECT_EQ(Rel(2), 0.5);
  EXPECT_FALSE(data.FReliabilityCalculted);
}

using Editing = SurveyTest;

// Tracks are a (soundings 0–2), e (empty) and b (3–4); selecting 1, 3 and 4 leaves a with
// soundings 0 and 2 renumbered 0 and 1, drops the emptied b and the empty e, and clears the
// selected-sounding index.
TEST_F(Editing, RemoveSelectedRenumbersAndDropsEmptiedTracks) {
  data.LoadFromFilesACU({Acu("a.acu", AcuBytes(3, Records(3))), Acu("e.acu", AcuBytes(0, {})),
                         Acu("b.acu", AcuBytes(2, Records(2)))});
  data.DetermineCurRangesAndAveVals();
  for (int k : {1, 3, 4}) data.FTrackRecs.FItems[k].Selected = true;
  data.FTrackRecs.FItems[2].Reliability = 0.7;
  data.FSelectedTrackRec = 4;
  data.RemoveSelectedPoints();
  ASSERT_EQ(data.FTracks.FCount, 1);
  EXPECT_EQ(data.FTracks.FItems[0].Name, "a.acu");
  EXPECT_EQ(data.FTracks.FItems[0].begtrackrec, 0);
  EXPECT_EQ(data.FTracks.FItems[0].lasttrackrec, 1);
  ASSERT_EQ(data.FTrackRecs.FCount, 2);
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 5.0);
  EXPECT_EQ(data.FTrackRecs.FItems[1].Depthm, 7.0);
  // The reliability set on sounding 2 moves with it to index 1.
  EXPECT_EQ(data.FTrackRecs.FItems[1].Reliability, 0.7);
  EXPECT_EQ(data.FSelectedTrackRec, -1);
  EXPECT_EQ(data.FCurrentDataBorders.lastdepth, 7.0);  // ranges recomputed
}

TEST_F(Editing, ExtrasStayInStepWithTheSoundings) {
  // Readers give unknown times; soundings appended straight into the array
  // get theirs at the next sync, and a removal compacts them with the records.
  data.LoadFromFilesACU({Acu("a.acu", AcuBytes(3, Records(3)))});
  ASSERT_EQ(data.FTrackRecExtras.size(), 3u);
  EXPECT_TRUE(std::isnan(data.FTrackRecExtras[0].Time));
  for (int k = 0; k < 3; ++k) data.FTrackRecExtras[static_cast<size_t>(k)].Time = 100.0 + k;
  // Added straight into the array, so no extra exists for it until the store next brings the
  // extras in step.
  data.FTrackRecs.Add(TOriginalTrackRec{30.5, 60.5, 9, 0, false});
  // Stretches track a over the new sounding; without this it would belong to no track and be
  // dropped on removal.
  data.FTracks.FItems[0].lasttrackrec = 3;
  data.DetermineCurRangesAndAveVals();
  data.FTrackRecs.FItems[1].Selected = true;
  data.RemoveSelectedPoints();
  ASSERT_EQ(data.FTrackRecs.FCount, 3);
  ASSERT_EQ(data.FTrackRecExtras.size(), 3u);
  // Removing sounding 1 shifts the 102 time of sounding 2 down to index 1, and the added
  // sounding's extra keeps an unknown time.
  EXPECT_EQ(data.FTrackRecExtras[0].Time, 100.0);
  EXPECT_EQ(data.FTrackRecExtras[1].Time, 102.0);
  EXPECT_TRUE(std::isnan(data.FTrackRecExtras[2].Time));
  EXPECT_EQ(data.FTrackRecs.FItems[2].Depthm, 9.0);
}

TEST_F(Editing, RemoveWithNothingSelectedKeepsOrderAndDropsEmptyTracks) {
  // The first line's empty name puts sounding 0 in no track; A holds sounding 1, B soundings 2 and
  // 3, and the .acu load adds an empty track.
  data.LoadFromFileCSV(Csv("60.0,30.0,1,\"\"\n60.1,30.0,2,A\n60.2,30.0,3,B\n60.3,30.0,4,B\n"));
  data.LoadFromFilesACU({Acu("e.acu", AcuBytes(0, {}))});
  data.DetermineCurRangesAndAveVals();
  data.RemoveSelectedPoints();
  // The sounding in no track goes; the rest stays in order.
  EXPECT_EQ(TrackSizes(), (std::vector<int32_t>{1, 2}));
  ASSERT_EQ(data.FTrackRecs.FCount, 3);
  EXPECT_EQ(data.FTrackRecs.FItems[0].Depthm, 2.0);
  EXPECT_EQ(data.FTrackRecs.FItems[2].Depthm, 4.0);
  ExpectContiguousTracks();
  EXPECT_EQ(data.FTracks.FItems[0].begtrackrec, 0);
  // The mean latitude of the three kept soundings 60.1, 60.2 and 60.3 is 60.2, so ranges are
  // recomputed after removal.
  EXPECT_DOUBLE_EQ(data.FCurrentDataBorders.AveLat, 60.2);
}

TEST_F(Editing, RemovalRebuildsTheTracksAndReportsItsCopies) {
  data.LoadFromFileCSV(Csv("60.0,30.0,1,A\n60.001,30.0,2,A\n60.002,30.0,3,A\n60.003,30.0,4,B\n60.004,30,5,B\n"));
  data.DetermineCurRangesAndAveVals();
  data.FTrackRecs.FItems[0].Selected = true;
  data.ExcludeSelectionByOuterTracks();  // marks track A and selects all of it
  // Leaves soundings 0 and 1 of A selected, so A keeps one sounding and B keeps both.
  data.FTrackRecs.FItems[2].Selected = false;
  const int blocks = registry.finder().MemoryBlocksCount();
  const int logged = registry.finder().FullLogCount();
  data.RemoveSelectedPoints();

  ASSERT_EQ(TrackSizes(), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(data.FTracks.FItems[0].Selected);  // a kept track is a fresh record
  // The logged block numbers show the order: the track copy is created, a block is released before
  // the track list is reserved again under the same number, then the soundings copy is created; at
  // the end the block count is back to the baseline.
  EXPECT_EQ(data.FTracks.FCapacity, 2);  // reserved anew for as many tracks as there were
  // The copy of the tracks, the track list reserved anew, the copy of the
  // soundings; releases are not logged.
  const std::string tracks = std::to_string(2 * sizeof(TTrack)), soundings = std::to_string(5 * sizeof(TOriginalTrackRec));
  EXPECT_EQ(registry.LogTexts(logged), (std::vector<std::string>{
                                           "Memory block created: " + tracks + " bytes; N " + std::to_string(blocks + 1),
                                           "Memory block created: " + tracks + " bytes; N " + std::to_string(blocks + 1),
                                           "Memory block created: " + soundings + " bytes; N " + std::to_string(blocks + 2),
                                       }));
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), blocks);
}

TEST_F(Editing, WholeTracksAndNearestSounding) {
  // Soundings 0 and 5 share one position; 2 and 3 form track B.
  data.LoadFromFileCSV(Csv("60.0,30.0,1,A\n60.001,30.0,2,A\n60.002,30.0,3,B\n60.003,30.0,4,B\n60.004,30,5,C\n60.0,30.0,9,D\n"));
  data.DetermineCurRangesAndAveVals();
  data.FTrackRecs.FItems[3].Selected = true;
  // Selecting sounding 3 extends the selection to all of track B and marks only B, the second
  // track.
  data.ExcludeSelectionByOuterTracks();
  const bool expected[] = {false, false, true, true, false, false};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(data.FTrackRecs.FItems[k].Selected, expected[k]) << k;
  EXPECT_FALSE(data.FTracks.FItems[0].Selected);
  EXPECT_TRUE(data.FTracks.FItems[1].Selected);
  EXPECT_FALSE(data.FTracks.FItems[2].Selected);

  const TBasicTrackRec p0 = data.GetBasTrackRec(0), p1 = data.GetBasTrackRec(1);
  // One metre away from sounding 0 and equally from sounding 5.
  EXPECT_EQ(data.FindNearestTrackRec(p0.x, p0.y - 1), 0);  // sounding 5 lies as near: the lower index wins
  EXPECT_EQ(data.FindNearestTrackRec(p1.x + 3, p1.y), 1);
  // 150 km from the nearest sounding gives -1, as does a store with no soundings.
  EXPECT_EQ(data.FindNearestTrackRec(p0.x + 150000, p0.y), -1);
  TScanTrackData empty;
  EXPECT_EQ(empty.FindNearestTrackRec(0, 0), -1);
}

using Export = SurveyTest;

TEST_F(Export, FolderCopiesAreByteIdenticalAndNeverOverwrite) {
  const std::string a = Acu("a.acu", AcuBytes(3, Records(3)));
  // 130 bytes, two more than the 128 two records need, so the copy test sees a file that is not
  // exactly the record layout.
  const std::string b = Acu("b.acu", AcuBytes(2, Records(2), 130));
  // A copy keeps the source's permission bits and modification time.
  ASSERT_EQ(::chmod(a.c_str(), 0640), 0);
  // utimensat takes access time first and modification time second; only the second is checked on
  // the copy.
  const timespec sourceTimes[2] = {timespec{1000000000, 0}, timespec{1000000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), sourceTimes, 0), 0);
  data.LoadFromFilesACU({a, b});
  data.LoadFromFileCSV(Csv("60.1,30.2,5.5,FromCsv\n"));
  // Soundings 3 and 4 are all of b.acu, so its track is emptied and dropped and b.acu is not
  // exported; sounding 0 is removed from a.acu's track, which remains.
  for (int k = 3; k <= 4; ++k) data.FTrackRecs.FItems[k].Selected = true;
  data.FTrackRecs.FItems[0].Selected = true;
  data.RemoveSelectedPoints();

  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  data.SaveTracksToFolder(out.string() + "/");
  EXPECT_EQ(ReadFileBytes((out / "a.acu").string()), ReadFileBytes(a));  // removed soundings stay in the copy
  struct stat copied {};
  ASSERT_EQ(::stat((out / "a.acu").c_str(), &copied), 0);
  EXPECT_EQ(copied.st_mode & 07777, 0640u);
  EXPECT_EQ(copied.st_mtim.tv_sec, sourceTimes[1].tv_sec);
  EXPECT_EQ(copied.st_mtim.tv_nsec, sourceTimes[1].tv_nsec);
  EXPECT_FALSE(std::filesystem::exists(out / "b.acu"));
  // Only a.acu is written; the CSV track has no source file to copy.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);

  // A file already in the target folder is never overwritten by a later save.
  WriteFile((out / "a.acu").string(), "user's own file");
  data.SaveTracksToFolder(out.string());  // without a trailing separator too
  EXPECT_EQ(ReadFileBytes((out / "a.acu").string()), "user's own file");
}

// Each source file is copied once however many tracks it gave; what was
// copied, what was already there, what could not be read and the tracks
// without a file come back to the caller.
TEST_F(Export, FolderCopiesTellWhatTheyDid) {
  const std::string a = Acu("a.acu", AcuBytes(3, Records(3)));
  const std::string b = Acu("b.acu", AcuBytes(2, Records(2), 130));
  // a.acu gives two tracks but is copied once; b.acu is deleted after loading, so its copy fails
  // and its source path is reported.
  data.LoadFromFilesACU({a, b, a});
  data.LoadFromFileCSV(Csv("60.1,30.2,5.5,FromCsv\n"));
  std::filesystem::remove(b);  // gone since it was loaded
  const std::filesystem::path out = dir.path() / "out";
  std::filesystem::create_directories(out);
  const std::string copy = (out / "a.acu").string();

  const TTrackCopies first = data.SaveTracksToFolder(out.string());
  EXPECT_EQ(first.Copied, std::vector<std::string>{copy});
  EXPECT_TRUE(first.Existing.empty());
  EXPECT_EQ(first.Failed, std::vector<std::string>{b});
  // The CSV track has no file name and is only counted.
  EXPECT_EQ(first.WithoutFile, 1);
  EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(a));

  const TTrackCopies again = data.SaveTracksToFolder(out.string());
  EXPECT_TRUE(again.Copied.empty());
  EXPECT_EQ(again.Existing, std::vector<std::string>{copy});
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), {}), 1);
}

TEST_F(Export, CsvLineFormatAndRoundTrip) {
  // Depth is written with two decimals, so 4.567 becomes 4.57; -1.005 has a binary value just
  // above -1.005 and rounds to -1.00. Coordinates get thirteen decimals and names are always
  // quoted.
  data.LoadFromFileCSV(Csv("60.5,30.25,4.567,T1\n-0.5,30,-1.005,\"Bay, north\"\n61.0,31,2,T1\n"));
  const std::string file = dir.file("saved.csv");
  data.SaveTracksToCsv(file);
  EXPECT_EQ(ReadFileBytes(file),
            "Latitude,Longitude,Depth(m),\"Track Name\"\r\n"
            "60.5000000000000,30.2500000000000,4.57,\"T1\"\r\n"
            "-0.5000000000000,30.0000000000000,-1.00,\"Bay, north\"\r\n"
            "61.0000000000000,31.0000000000000,2.00,\"T1\"\r\n");

  TScanTrackData back;
  back.LoadFromFileCSV(file);
  ASSERT_EQ(back.FTracks.FCount, 3);
  EXPECT_EQ(back.FTracks.FItems[1].Name, "Bay, north");
  ASSERT_EQ(back.FTrackRecs.FCount, 3);
  EXPECT_EQ(back.FTrackRecs.FItems[0].Depthm, 4.57);
  EXPECT_EQ(back.FTrackRecs.FItems[1].Latitudegry, -0.5);
  EXPECT_EQ(back.FTrackRecs.FItems[2].Longitudegrx, 31.0);
  // Only data0.csv and saved.csv remain in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);  // no temporary left
}

// Tracks of one name one after another (several tracks of one log, files of
// one name from two folders) come back as tracks of their own; names the
// reader would take as one (they differ only in blanks at their ends) too.
TEST_F(Export, CsvKeepsTracksOfOneNameApart) {
  // Each load makes one two-sounding track; the two "log" tracks and the two "other" tracks are
  // adjacent with equal names.
  for (const char* name : {"log", "log", "log (2)", "other", "other"})
    data.LoadFromFileCSV(Csv(std::string("60.1,30.2,5.5,") + name + "\n60.2,30.2,5.6," + name + "\n"));
  ASSERT_EQ(data.FTracks.FCount, 5);
  // With blanks around it the name matches "other" once trimmed, as the reader compares names.
  data.FTracks.FItems[4].Name = " other ";
  const std::string file = dir.file("saved.csv");
  data.SaveTracksToCsv(file);

  TScanTrackData back;
  back.LoadFromFileCSV(file);
  ASSERT_EQ(back.FTracks.FCount, 5);
  // Each name equal to the previous track's written name gets " (2)": the second "log" becomes
  // "log (2)", which then clashes with the third track's "log (2)", giving "log (2) (2)"; " other
  // " becomes " other  (2)", read back trimmed as "other  (2)".
  const char* expected[] = {"log", "log (2)", "log (2) (2)", "other", "other  (2)"};
  for (int32_t t = 0; t < 5; ++t) {
    EXPECT_EQ(back.FTracks.FItems[t].begtrackrec, 2 * t) << t;
    EXPECT_EQ(back.FTracks.FItems[t].Name, expected[t]) << t;
  }
}

TEST_F(Export, FailedWriteKeepsTheOldFile) {
  std::string text;
  // 2000 lines of 17 bytes make a file well past the 4096-byte limit set below.
  for (int i = 0; i < 2000; ++i) text += "60.1,30.2,5.5,T1\n";
  data.LoadFromFileCSV(Csv(text));
  const std::string file = dir.file("keep.csv");
  WriteFile(file, "old content");

  // A file size limit makes the write fail midway, as a full disk would.
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  // Ignoring SIGXFSZ turns writing past the limit into a failed write instead of ending the test
  // process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit small = old;
  small.rlim_cur = 4096;
  setrlimit(RLIMIT_FSIZE, &small);
  try {
    data.SaveTracksToCsv(file);
    ADD_FAILURE() << "the write did not fail";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + file + "\". ", 0), 0u);
  }
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(ReadFileBytes(file), "old content");
  // Only data0.csv and keep.csv remain.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);

  EXPECT_THROW(data.SaveTracksToCsv(dir.file("no/such/folder.csv")), EFCreateError);
}

TEST_F(Export, CsvSaveReplacesWhatALinkPointsToAndKeepsItsPermissionBits) {
  data.LoadFromFileCSV(Csv("60.5,30.25,4.567,T1\n"));
  const std::string saved = "Latitude,Longitude,Depth(m),\"Track Name\"\r\n60.5000000000000,30.2500000000000,4.57,\"T1\"\r\n";
  namespace fs = std::filesystem;
  fs::create_directory(dir.path() / "real");
  const std::string real = dir.file("real/survey.csv");
  WriteFile(real, "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  // Relative targets resolve inside the temporary folder; the dangling link names a file that does
  // not exist yet.
  fs::create_symlink("real/survey.csv", dir.path() / "link.csv");
  fs::create_symlink("real/new.csv", dir.path() / "dangling.csv");

  // Through the link, real/survey.csv gets the new content and keeps 0640; through the dangling
  // link, real/new.csv is created; both links stay links.
  data.SaveTracksToCsv(dir.file("link.csv"));
  data.SaveTracksToCsv(dir.file("dangling.csv"));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "link.csv"));
  EXPECT_EQ(ReadFileBytes(real), saved);
  EXPECT_EQ(fs::status(real).permissions(), fs::perms(0640));
  EXPECT_TRUE(fs::is_symlink(dir.path() / "dangling.csv"));
  EXPECT_EQ(ReadFileBytes(dir.file("real/new.csv")), saved);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() / "real"), {}), 2);  // no temporary left

  // A pipe (like a device) is written to, never replaced by a file.
  const std::string pipe = dir.file("pipe.csv");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A non-blocking read end is opened first so that the save can open the pipe for writing.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  data.SaveTracksToCsv(pipe);
  // One byte more than expected, so any extra output would show as a mismatch.
  std::string received(saved.size() + 1, '\0');
  // A failed read returns -1, clamped to an empty result.
  received.resize(static_cast<size_t>(std::max<ssize_t>(::read(reader, received.data(), received.size()), 0)));
  ::close(reader);
  EXPECT_EQ(received, saved);
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Runs `work` in a child process as a user without privileges (root passes
// every permission check) and returns its result: "saved" or the error text.
std::string SaveAsUnprivilegedUser(const TScanTrackData& data, const std::string& csvfile) {
  int fds[2];
  if (::pipe(fds) != 0) return "no pipe";
  // A child process so that dropping to user and group 65534 cannot affect the test process.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    std::string result = "saved";
    // Group is changed before user, since after setuid the process may no longer change its group.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      result = "cannot leave root";
    } else {
      try {
        data.SaveTracksToCsv(csvfile);
      } catch (const std::exception& e) {
        result = e.what();
      }
    }
    if (::write(fds[1], result.data(), result.size()) < 0) ::_exit(1);
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string result;
  char buf[512];
  // Reads until the child closes its end, so the whole result text is collected.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) result.append(buf, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return result;
}

// The read-only file sits in a writable folder and must still be refused; the writable file sits
// in a folder the user cannot write, so it is rewritten in place with its mode kept; a new file
// there cannot be created. The temporary folder gets 0755 so user 65534 can reach both folders.
TEST_F(Export, CsvSaveRefusesWhatTheUserMayNotWriteAndWritesInPlaceWhereTheFolderIsClosed) {
  data.LoadFromFileCSV(Csv("60.5,30.25,4.567,T1\n"));
  namespace fs = std::filesystem;
  const fs::path open = dir.path() / "open", closed = dir.path() / "closed";
  fs::create_directory(open);
  fs::create_directory(closed);
  const std::string readOnly = (open / "readonly.csv").string(), writable = (closed / "writable.csv").string();
  WriteFile(readOnly, "keep");
  WriteFile(writable, "replace");
  ASSERT_EQ(::chmod(readOnly.c_str(), 0444), 0);
  ASSERT_EQ(::chmod(writable.c_str(), 0666), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(closed.c_str(), 0555), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);

  EXPECT_EQ(SaveAsUnprivilegedUser(data, readOnly), "Cannot create file \"" + readOnly + "\". Permission denied");
  EXPECT_EQ(ReadFileBytes(readOnly), "keep");
  EXPECT_EQ(SaveAsUnprivilegedUser(data, writable), "saved");
  EXPECT_EQ(SplitCrLfLines(ReadFileBytes(writable)).size(), 2u);
  EXPECT_EQ(fs::status(writable).permissions(), fs::perms(0666));
  const std::string fresh = (closed / "new.csv").string();
  EXPECT_EQ(SaveAsUnprivilegedUser(data, fresh), "Cannot create file \"" + fresh + "\". Permission denied");
  // No temporary or new file is left in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(closed), {}), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(open), {}), 1);
  // Restores write access to the closed folder for whatever removes the temporary directory.
  ASSERT_EQ(::chmod(closed.c_str(), 0755), 0);
}

TEST_F(Export, ObjectAndBuffersAreReleased) {
  const int objects = registry.finder().ObjectsCount();
  const int blocks = registry.finder().MemoryBlocksCount();
  {
    TScanTrackData one;
    one.LoadFromFileCSV(Csv("60.1,30.2,5.5,T1\n"));
    // FromEnd searches the registry from the newest entry; the store must be found at or after the
    // objects counted before it was made.
    EXPECT_GE(registry.finder().FindObject(&one, FromEnd), objects);
    EXPECT_STREQ(registry.finder().Object(registry.finder().FindObject(&one, FromEnd)).ClassName, "TScanTrackData");
  }
  // Once the store is out of scope its object entry and every memory block it reserved are gone.
  EXPECT_EQ(registry.finder().ObjectsCount(), objects);
  EXPECT_EQ(registry.finder().MemoryBlocksCount(), blocks);
}

}  // namespace
